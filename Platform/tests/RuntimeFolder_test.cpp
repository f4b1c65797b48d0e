/*
 * Checks where the runtime folder lies, that it is created with private rights, and whose folders
 * are accepted. Most tests set the two environment variables and look at what RuntimeFolder()
 * returns and leaves on disk; the table test gives RuntimeFolderFor the same inputs as arguments,
 * so it can name installed paths without touching them. The last test needs root: it changes a
 * folder's owner and mode and asks, from child processes running as other users, whether it is
 * used.
 */
#include <gtest/gtest.h>

#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "Platform/RuntimeFolder.h"
#include "Platform/tests/PlatformTestUtil.h"

namespace fs = std::filesystem;

namespace {

using platformtest::EnvGuard;
using platformtest::TempFolder;

// The mask keeps the set-id and sticky bits, so an expected 0700 also says that none of them is
// set. A path that can't be read gives 0, which matches no expected mode.
unsigned ModeOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

TEST(RuntimeFolder, StrivelRuntimeDirWinsAndIsCreatedWithParents0700) {
    TempFolder temp;
    // Neither "a" nor "b" exists yet, so both levels have to be made, and both with 0700.
    // XDG_RUNTIME_DIR is set as well, to show which variable wins.
    EnvGuard own("STRIVEL_RUNTIME_DIR", (temp.Path() / "a" / "b").string());
    EnvGuard xdg("XDG_RUNTIME_DIR", temp.Path().string());
    EXPECT_EQ(platform::RuntimeFolder(), temp.Path() / "a" / "b");
    EXPECT_TRUE(fs::is_directory(temp.Path() / "a" / "b"));
    EXPECT_EQ(ModeOf(temp.Path() / "a"), 0700u);
    EXPECT_EQ(ModeOf(temp.Path() / "a" / "b"), 0700u);
}

TEST(RuntimeFolder, XdgRuntimeDirHoldsStrivelFolder) {
    TempFolder temp;
    EnvGuard own("STRIVEL_RUNTIME_DIR", std::nullopt);
    EnvGuard xdg("XDG_RUNTIME_DIR", temp.Path().string());
    EXPECT_EQ(platform::RuntimeFolder(), temp.Path() / "strivel");
    EXPECT_EQ(ModeOf(temp.Path() / "strivel"), 0700u);
}

TEST(RuntimeFolder, EmptyVariablesCountAsUnset) {
    TempFolder temp;
    EnvGuard own("STRIVEL_RUNTIME_DIR", "");
    EnvGuard xdg("XDG_RUNTIME_DIR", temp.Path().string());
    EXPECT_EQ(platform::RuntimeFolder(), temp.Path() / "strivel");
}

TEST(RuntimeFolder, WithoutVariablesIsTmpFolderOfTheUser) {
    EnvGuard own("STRIVEL_RUNTIME_DIR", std::nullopt);
    EnvGuard xdg("XDG_RUNTIME_DIR", std::nullopt);
    // For user 1000 this is /tmp/strivel-1000. The test works on the real /tmp, not on a temporary
    // folder.
    const fs::path expected = "/tmp/strivel-" + std::to_string(::getuid());
    EXPECT_EQ(platform::RuntimeFolder(), expected);
    EXPECT_TRUE(fs::is_directory(expected));
}

// Which folder is chosen, from the variables and the program's folder.
TEST(RuntimeFolder, TheInstalledProgramsMeetInTheInstallationsFolder) {
    // A null variable is one that is not set. The rows fix the order: the caller's own folder
    // comes first, then /run/strivel for programs in /opt/strivel/bin, then the session's folder,
    // then /tmp with the user id 1000 given below. A folder beneath the installed one, such as
    // /opt/strivel/bin/old, doesn't count as installed.
    struct Case {
        const char* what;
        const char* own;
        const char* xdg;
        const char* programFolder;
        const char* chosen;
    } cases[] = {
        {"installed, no variables", nullptr, nullptr, "/opt/strivel/bin", "/run/strivel"},
        {"installed, in a session", nullptr, "/run/user/1000", "/opt/strivel/bin", "/run/strivel"},
        {"installed, an empty variable", "", "/run/user/1000", "/opt/strivel/bin", "/run/strivel"},
        {"installed, a folder of the caller's", "/tmp/own", "/run/user/1000", "/opt/strivel/bin", "/tmp/own"},
        {"a build tree in a session", nullptr, "/run/user/1000", "/home/a/strivel/build/bin", "/run/user/1000/strivel"},
        {"a build tree, no session", nullptr, nullptr, "/home/a/strivel/build/bin", "/tmp/strivel-1000"},
        {"a copy of the installed folder elsewhere", nullptr, nullptr, "/opt/strivel/bin/old", "/tmp/strivel-1000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::RuntimeFolderFor(c.own, c.xdg, c.programFolder, 1000), fs::path(c.chosen)) << c.what;
}

TEST(RuntimeFolder, RecreatedWhenRemoved) {
    TempFolder temp;
    EnvGuard own("STRIVEL_RUNTIME_DIR", (temp.Path() / "run").string());
    const fs::path folder = platform::RuntimeFolder();
    // The second call must look at the disk again; an answer merely remembered from the first
    // would name a folder that is gone.
    fs::remove_all(folder);
    ASSERT_FALSE(fs::exists(folder));
    EXPECT_EQ(platform::RuntimeFolder(), folder);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(ModeOf(folder), 0700u);
}

}  // namespace

// The unit's folders, each used by a process of another user than the test's:
// the service, an operator of its group (a supplementary member), a stranger.
TEST(RuntimeFolder, AFolderOfOurGroupIsUsedOneOthersMayWriteIsNot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as other users";
    // Plain numbers will do: the kernel compares ids and needs no account behind them.
    constexpr gid_t kGroup = 46210;
    constexpr uid_t kService = 46211, kOperator = 46212, kStranger = 46213;
    struct User {
        uid_t uid;
        gid_t gid;
        std::vector<gid_t> groups;
    };
    // The operator's primary group is its own; it belongs to kGroup only through the supplementary
    // list.
    const User service{kService, kGroup, {}}, op{kOperator, kOperator, {kGroup}}, stranger{kStranger, kStranger, {}};
    struct Case {
        const char* what;
        uid_t owner;
        gid_t group;
        mode_t mode;
        User user;
        bool used;
    } cases[] = {
        {"the unit's folder (root's, the group's, 2770), for the service", 0, kGroup, 02770, service, true},
        {"the unit's folder, for an operator of the group", 0, kGroup, 02770, op, true},
        {"the service's own folder of the group, for an operator", kService, kGroup, 02770, op, true},
        {"the service's own folder of the group, for a user of no group of it", kService, kGroup, 02770, stranger,
         false},
        {"the service's own folder 0700, for the service", kService, kGroup, 0700, service, true},
        {"a folder of the group that others may write", 0, kGroup, 02777, op, false},
        {"an operator's own folder that others may write", kOperator, kOperator, 0777, op, false},
        {"another user's folder that others may read, for a stranger", kService, kGroup, 0755, stranger, false},
    };
    // Opened to 0755 below, so that the other users can pass through it to the folder under test.
    TempFolder temp;
    ::chmod(temp.Path().c_str(), 0755);
    const fs::path folder = temp.Path() / "run";
    const fs::path link = temp.Path() / "link";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(folder.c_str(), link.c_str()), 0);
    // Whether RuntimeFolder() in a process of `user` gives the folder `path`.
    auto usedBy = [](const User& user, const fs::path& path) {
        // Set before the fork, so the child inherits it.
        EnvGuard own("STRIVEL_RUNTIME_DIR", path.string());
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(20);
            // The groups go first and the user last: once the process has given up root it may no
            // longer change its groups.
            if (::setgroups(user.groups.size(), user.groups.data()) != 0 || ::setgid(user.gid) != 0 ||
                ::setuid(user.uid) != 0)
                ::_exit(90);
            // The exit code carries the answer: 0 for the expected folder, 1 for an empty path,
            // which is a refusal, and 91 for some other folder.
            const fs::path given = platform::RuntimeFolder();
            ::_exit(given == path ? 0 : given.empty() ? 1 : 91);
        }
        int status = 0;
        // A child ended by its alarm did not exit by itself and gives -1, which matches neither
        // expected answer.
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    };
    for (const Case& c : cases) {
        ASSERT_EQ(::chown(folder.c_str(), c.owner, c.group), 0);
        // Set after the owner, so the listed mode holds whatever the chown did to the set-group-id
        // bit; unlike mkdir, chmod is not cut down by the umask.
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        EXPECT_EQ(usedBy(c.user, folder), c.used ? 0 : 1) << c.what;
    }
    // Back to the state the operator was allowed to use in the second row, so that only the link
    // can be the reason for the refusal.
    ASSERT_EQ(::chown(folder.c_str(), 0, kGroup), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 02770), 0);
    EXPECT_EQ(usedBy(op, link), 1) << "a link to the unit's folder is refused";
}
