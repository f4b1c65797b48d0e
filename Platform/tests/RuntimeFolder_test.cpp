#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "Platform/RuntimeFolder.h"
#include "Platform/tests/PlatformTestUtil.h"

namespace fs = std::filesystem;

namespace {

using platformtest::EnvGuard;
using platformtest::TempFolder;

unsigned ModeOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

TEST(RuntimeFolder, StrivelRuntimeDirWinsAndIsCreatedWithParents0700) {
    TempFolder temp;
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
    const fs::path expected = "/tmp/strivel-" + std::to_string(::getuid());
    EXPECT_EQ(platform::RuntimeFolder(), expected);
    EXPECT_TRUE(fs::is_directory(expected));
}

TEST(RuntimeFolder, RecreatedWhenRemoved) {
    TempFolder temp;
    EnvGuard own("STRIVEL_RUNTIME_DIR", (temp.Path() / "run").string());
    const fs::path folder = platform::RuntimeFolder();
    fs::remove_all(folder);
    ASSERT_FALSE(fs::exists(folder));
    EXPECT_EQ(platform::RuntimeFolder(), folder);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(ModeOf(folder), 0700u);
}

}  // namespace
