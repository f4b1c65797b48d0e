/*
 * Checks a lock that processes share by name, backed by a file in the folder that
 * STRIVEL_RUNTIME_DIR names. Because a hold must be visible from other processes, the tests fork
 * children that call the same functions and report through an exit code or a pipe. The variable
 * has to be set before a fork, since a child gets its copy of the environment at that moment. Each
 * helper waits for its child before it lets the test go on, so the checks do not depend on timing.
 */
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "Platform/NamedMutex.h"
#include "Platform/tests/PlatformTestUtil.h"

namespace fs = std::filesystem;
using platform::NamedMutex;
using Result = NamedMutex::Result;

namespace {

// Every test gets a runtime folder of its own, so that runs never meet.
class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable string, and it
        // creates the folder with mode 0700.
        std::string t = (fs::temp_directory_path() / "strivel-mutex-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(t.data()));
        m_folder = t;
        ::setenv("STRIVEL_RUNTIME_DIR", t.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("STRIVEL_RUNTIME_DIR");
        // The overload with an error code does not throw when the removal fails, so cleaning up
        // cannot break a test.
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }
    fs::path m_folder;
};

// A child process that reports `Result` of its own Create as its exit code.
int ResultInChildProcess(const char* name) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        Result result = Result::Failed;
        // The child leaves through _exit, which runs no destructors and none of the test
        // framework's exit work; a lock it got goes when the process ends.
        auto mutex = NamedMutex::Create(name, &result);
        ::_exit(int(result));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code; -1 lies outside the range 0 to 255 and so
    // matches no Result that a child reported.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child process that takes the mutex and holds it until killed.
class HolderProcess {
public:
    // Returns only after the child has tried to take the mutex, so the test can rely on the hold
    // without sleeping.
    explicit HolderProcess(const char* name) {
        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            Result result = Result::Failed;
            auto mutex = NamedMutex::Create(name, &result);
            const char report = char(result);
            if (::write(ready[1], &report, 1) != 1) ::_exit(2);
            // pause returns after a handled signal, hence the loop. Never leaving this scope is
            // what keeps mutex alive.
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char report = -1;
        // The parent's write end is closed by now, so if the child dies before reporting, read
        // returns 0 instead of blocking and the result stays Failed.
        if (::read(ready[0], &report, 1) == 1) m_result = Result(report);
        ::close(ready[0]);
    }
    ~HolderProcess() { Kill(); }

    Result ChildResult() const { return m_result; }
    // A crash, not an orderly end: nothing of the holder's own cleanup runs.
    void Kill() {
        // Lets the destructor run after an explicit Kill. It also matters because kill with a pid
        // of -1 would signal every process the caller may reach.
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    Result m_result = Result::Failed;
};

TEST_F(NamedMutexTest, SecondProcessSeesAlreadyExistsWhileFirstHoldsAndCreatedAfterItEnds) {
    HolderProcess holder("StrivelLogic");
    ASSERT_EQ(holder.ChildResult(), Result::Created);

    Result result = Result::Failed;
    EXPECT_EQ(NamedMutex::Create("StrivelLogic", &result), nullptr);
    EXPECT_EQ(result, Result::AlreadyExists);
    EXPECT_TRUE(NamedMutex::Exists("StrivelLogic"));

    // Kill also waits for the child, so the kernel has closed its files before the next question
    // is asked.
    holder.Kill();
    EXPECT_FALSE(NamedMutex::Exists("StrivelLogic")) << "a crashed holder leaves no lock behind";
    auto mutex = NamedMutex::Create("StrivelLogic", &result);
    EXPECT_TRUE(mutex);
    EXPECT_EQ(result, Result::Created);
}

TEST_F(NamedMutexTest, ChildProcessSeesOurMutexUntilWeLetItGo) {
    auto mutex = NamedMutex::Create("StrivelBigMessageBox");
    ASSERT_TRUE(mutex);
    EXPECT_EQ(ResultInChildProcess("StrivelBigMessageBox"), int(Result::AlreadyExists));
    // The first child has already been waited for, so this object is the last holder and the
    // second child finds the lock free.
    mutex.reset();
    EXPECT_EQ(ResultInChildProcess("StrivelBigMessageBox"), int(Result::Created));
}

TEST_F(NamedMutexTest, SecondCreateInThisProcessSeesAlreadyExists) {
    Result result = Result::Failed;
    auto first = NamedMutex::Create("StrivelLogic", &result);
    ASSERT_TRUE(first);
    EXPECT_EQ(result, Result::Created);
    EXPECT_EQ(first->Path(), m_folder / "StrivelLogic.lock");

    EXPECT_EQ(NamedMutex::Create("StrivelLogic", &result), nullptr);
    EXPECT_EQ(result, Result::AlreadyExists);

    first.reset();
    // A lock file on disk therefore does not mean that the mutex is held; only Exists or Create
    // can tell.
    EXPECT_TRUE(fs::exists(m_folder / "StrivelLogic.lock")) << "the file stays, the lock goes";
    // The returned pointer is a temporary, so this lock is let go again at the end of the
    // statement.
    EXPECT_TRUE(NamedMutex::Create("StrivelLogic", &result));
    EXPECT_EQ(result, Result::Created);
}

TEST_F(NamedMutexTest, ExistsTellsWhetherSomeoneHoldsItAndTakesNothing) {
    EXPECT_FALSE(NamedMutex::Exists("Guard")) << "never created";
    auto mutex = NamedMutex::Create("Guard");
    ASSERT_TRUE(mutex);
    EXPECT_TRUE(NamedMutex::Exists("Guard"));
    mutex.reset();
    EXPECT_FALSE(NamedMutex::Exists("Guard")) << "released";
    // Asking twice would expose a probe that took the lock and kept it.
    EXPECT_FALSE(NamedMutex::Exists("Guard")) << "the probe itself holds nothing";
    EXPECT_TRUE(NamedMutex::Create("Guard"));
}

TEST_F(NamedMutexTest, NamesThatAreNoSingleComponentAreRefused) {
    // Besides separators and control characters, any name containing two dots in a row is refused,
    // even a..b, which is a single component.
    const char* names[] = {"", "a/b", "/abs", "..", "a..b", "line\nbreak", "bell\x07", "del\x7F"};
    for (const char* name : names) {
        // Starts with the opposite value, so the check passes only if Create really writes Failed.
        Result result = Result::Created;
        EXPECT_EQ(NamedMutex::Create(name, &result), nullptr) << name;
        EXPECT_EQ(result, Result::Failed) << name;
        EXPECT_FALSE(NamedMutex::Exists(name)) << name;
    }
    EXPECT_TRUE(fs::is_empty(m_folder)) << "a refused name creates no file";
}

TEST_F(NamedMutexTest, NullResultIsAllowed) {
    auto mutex = NamedMutex::Create("NoResult", nullptr);
    EXPECT_TRUE(mutex);
    EXPECT_EQ(NamedMutex::Create("NoResult", nullptr), nullptr);
}

// A process of another user, with its own umask, that takes, lets go of and
// probes one mutex when told through a pipe.
class LockUser {
public:
    // The child obeys one-letter orders: c takes the mutex, r lets go of it, e asks whether it is
    // held. It answers each with one byte.
    LockUser(uid_t uid, gid_t gid, std::vector<gid_t> groups, mode_t umask, const char* name) {
        int orders[2], replies[2];
        if (::pipe(orders) != 0 || ::pipe(replies) != 0) throw std::runtime_error("pipe failed");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(orders[1]);
            ::close(replies[0]);
            ::alarm(60);
            ::umask(umask);
            // The order matters: once setuid has given up root, the process may no longer change
            // its groups.
            if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(90);
            // Lives outside the loop so that a hold lasts from one order to the next.
            std::unique_ptr<NamedMutex> held;
            char order = 0;
            while (::read(orders[0], &order, 1) == 1) {
                char reply = 0;
                if (order == 'c') {
                    Result result = Result::Failed;
                    // Create runs before the assignment drops the old pointer, and a refused
                    // Create leaves held null. An order to take must therefore follow a release,
                    // not a hold.
                    held = NamedMutex::Create(name, &result);
                    reply = char(result);
                } else if (order == 'r') {
                    held.reset();
                } else if (order == 'e') {
                    reply = NamedMutex::Exists(name) ? 1 : 0;
                }
                // The answer is sent after the work is done, so when Release returns in the parent
                // the lock is already gone.
                if (::write(replies[1], &reply, 1) != 1) ::_exit(91);
            }
            ::_exit(0);
        }
        ::close(orders[0]);
        ::close(replies[1]);
        m_orders = orders[1];
        m_replies = replies[0];
    }
    // Closing the order pipe ends the child's loop. A later child also inherits the parent's end
    // of an earlier one's pipe, so the users must be destroyed in reverse order, as locals are;
    // otherwise the wait here would last until the later child ends.
    ~LockUser() {
        ::close(m_orders);
        ::close(m_replies);
        if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    }
    // A copy would close the same descriptors and wait for the same child a second time.
    LockUser(const LockUser&) = delete;
    LockUser& operator=(const LockUser&) = delete;

    Result Create() { return Result(Ask('c')); }
    void Release() { Ask('r'); }
    bool Exists() { return Ask('e') == 1; }

private:
    int Ask(char order) {
        char reply = -1;
        if (::write(m_orders, &order, 1) != 1 || ::read(m_replies, &reply, 1) != 1) return -1;
        return reply;
    }
    pid_t m_pid = -1;
    int m_orders = -1, m_replies = -1;
};

// The unit's runtime folder (root's, the strivel group's, set-group-id, 2770):
// the logic service and an operator who is in its group as a further group
// take the same mutex (a log set in use), whoever made its lock file first,
// each seeing the other's hold. The operator's umask is the usual 022.
TEST(NamedMutexOfTheUnit, TheServiceAndAnOperatorOfItsGroupTakeAndSeeEachOthersLocks) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as other users";
    // Bare numbers are enough; these users and groups need no entry in the system's user database.
    constexpr gid_t kGroup = 46220;
    constexpr uid_t kService = 46221, kOperator = 46222, kStranger = 46223;
    // mkdtemp gives the folder mode 0700, so it is opened to 0755 for the other users to reach the
    // run folder inside.
    platformtest::TempFolder temp;
    ::chmod(temp.Path().c_str(), 0755);
    const fs::path folder = temp.Path() / "run";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(folder.c_str(), 0, kGroup), 0);
    // chmod is not cut by the umask as mkdir is. The leading 2 makes new files take the folder's
    // group instead of their creator's.
    ASSERT_EQ(::chmod(folder.c_str(), 02770), 0);
    platformtest::EnvGuard runtime("STRIVEL_RUNTIME_DIR", folder.string());
    const char* name = "-var-lib-strivel-StrivelAutoLogs-2026-12-17";
    LockUser service(kService, kGroup, {}, 007, name);
    // With a umask of 022, a file asked for with 0660 ends up as 0640, without write permission
    // for the group; the service must be able to lock it all the same.
    LockUser op(kOperator, kOperator, {kGroup}, 022, name);
    // The operator comes first, so the operator creates the lock file and the second case reuses
    // it. The owner check after the loop depends on this order.
    struct Case {
        const char* what;
        LockUser& holder;
        LockUser& other;
    } cases[] = {
        {"the operator holds, the service waits", op, service},
        {"the service holds, the operator waits", service, op},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.holder.Create(), Result::Created) << c.what;
        EXPECT_TRUE(c.other.Exists()) << c.what;
        EXPECT_EQ(c.other.Create(), Result::AlreadyExists) << c.what;
        c.holder.Release();
        EXPECT_FALSE(c.other.Exists()) << c.what;
        // The roles are now swapped: the former holder has to see the other's lock, which is
        // released at the end so that the next case starts free.
        EXPECT_EQ(c.other.Create(), Result::Created) << c.what << ": after the holder let go";
        EXPECT_TRUE(c.holder.Exists()) << c.what;
        c.other.Release();
    }
    struct stat st {};
    ASSERT_EQ(::stat((folder / (std::string(name) + ".lock")).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOperator) << "the operator made the file";
    EXPECT_EQ(st.st_gid, kGroup) << "the folder's group";
    // Mode 02770 gives others no access to the folder, so the answer must be Failed and not
    // AlreadyExists.
    LockUser stranger(kStranger, kStranger, {}, 022, name);
    EXPECT_EQ(stranger.Create(), Result::Failed) << "a user of none of its groups";
}

// A folder others may write is no runtime folder: no lock is made in it.
TEST_F(NamedMutexTest, NoLockInARuntimeFolderOthersMayWrite) {
    ASSERT_EQ(::chmod(m_folder.c_str(), 0777), 0);
    Result result = Result::Created;
    EXPECT_EQ(NamedMutex::Create("StrivelLogic", &result), nullptr);
    EXPECT_EQ(result, Result::Failed);
    EXPECT_FALSE(NamedMutex::Exists("StrivelLogic"));
    EXPECT_TRUE(fs::is_empty(m_folder));
    // The same name works once the mode is back to 0700, which shows that the mode alone caused
    // the refusal.
    ASSERT_EQ(::chmod(m_folder.c_str(), 0700), 0);
    EXPECT_TRUE(NamedMutex::Create("StrivelLogic", &result));
}

}  // namespace
