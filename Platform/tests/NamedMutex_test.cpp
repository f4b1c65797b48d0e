#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "Platform/NamedMutex.h"

namespace fs = std::filesystem;
using platform::NamedMutex;
using Result = NamedMutex::Result;

namespace {

// Every test gets a runtime folder of its own, so that runs never meet.
class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "strivel-mutex-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(t.data()));
        m_folder = t;
        ::setenv("STRIVEL_RUNTIME_DIR", t.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("STRIVEL_RUNTIME_DIR");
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
        auto mutex = NamedMutex::Create(name, &result);
        ::_exit(int(result));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child process that takes the mutex and holds it until killed.
class HolderProcess {
public:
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
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char report = -1;
        if (::read(ready[0], &report, 1) == 1) m_result = Result(report);
        ::close(ready[0]);
    }
    ~HolderProcess() { Kill(); }

    Result ChildResult() const { return m_result; }
    // A crash, not an orderly end: nothing of the holder's own cleanup runs.
    void Kill() {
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
    EXPECT_TRUE(fs::exists(m_folder / "StrivelLogic.lock")) << "the file stays, the lock goes";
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
    EXPECT_FALSE(NamedMutex::Exists("Guard")) << "the probe itself holds nothing";
    EXPECT_TRUE(NamedMutex::Create("Guard"));
}

TEST_F(NamedMutexTest, NamesThatAreNoSingleComponentAreRefused) {
    const char* names[] = {"", "a/b", "/abs", "..", "a..b", "line\nbreak", "bell\x07", "del\x7F"};
    for (const char* name : names) {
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

}  // namespace
