/*
 * Starts real programs and ends them by name, checking both the polite request and the forced end.
 * Ending by name could hit unrelated processes, so the programs are copies whose names carry this
 * test's process id. A started child needs a moment to become its program, so the tests wait for
 * its name to appear, and where a signal handler matters also for a marker file, before they end
 * it.
 */
#include "Platform/Process.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Platform/tests/PlatformTestUtil.h"
#include "tests/support/Waits.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A copy of a system program under a name no other process has, so that
// ending it by name can never reach another test's processes.
class NamedProgram {
public:
    // With process id 12345 and the tag hpxstubborn the name is hpxstubborn-12345. Its 17
    // characters exceed the 15 that the kernel's short process name keeps, so the waits below need
    // the full name from ProcessProgramName.
    NamedProgram(const platformtest::TempFolder& folder, const char* source, const std::string& tag)
        : m_name(tag + "-" + std::to_string(::getpid())) {
        m_path = folder.Path() / m_name;
        std::filesystem::copy_file(source, m_path);
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all);
    }
    const std::string& Name() const { return m_name; }
    std::string Path() const { return m_path.string(); }

private:
    std::string m_name;
    std::filesystem::path m_path;
};

// Until the child has become the new program it does not carry this name. Ending by name too early
// would find nothing, and that counts as success.
bool WaitRunning(int pid, const std::string& name) {
    return testsupport::WaitUntil([&] { return platform::ProcessProgramName(pid) == name; });
}

bool WaitEnded(int pid) {
    return testsupport::WaitUntil([&] { return platform::ProcessEnded(pid); });
}

TEST(Process, StartsWithArgumentsAsGivenAndNoShell) {
    platformtest::TempFolder folder("process");
    const auto marker = folder / "made by; touch";
    // A shell would split the name at its blank and run the second command.
    int pid = 0;
    ASSERT_TRUE(platform::StartProcess({"touch", marker.string()}, &pid));
    EXPECT_GT(pid, 0);
    ASSERT_TRUE(WaitEnded(pid));
    EXPECT_TRUE(std::filesystem::exists(marker));
    // This is the file that a shell would have made from the first part of the split name.
    EXPECT_FALSE(std::filesystem::exists(folder / "made"));
}

TEST(Process, StartFailsForAMissingProgramOrNoArguments) {
    EXPECT_FALSE(platform::StartProcess({"/nonexistent/strivel-no-such-program"}));
    EXPECT_FALSE(platform::StartProcess({}));
}

TEST(Process, EndByNameAsksTheProgramToEnd) {
    platformtest::TempFolder folder("process");
    NamedProgram sleeper(folder, "/bin/sleep", "hpxsleep");
    int pid = 0;
    ASSERT_TRUE(platform::StartProcess({sleeper.Path(), "30"}, &pid));
    ASSERT_TRUE(WaitRunning(pid, sleeper.Name()));

    const auto started = Clock::now();
    EXPECT_TRUE(platform::EndProcessByName(sleeper.Name(), true, 60s));
    // sleep ends on the request itself, long before the forced end.
    EXPECT_LT(Clock::now() - started, 50s);
    EXPECT_TRUE(platform::ProcessEnded(pid));
}

TEST(Process, EndByNameKillsAProgramThatIgnoresTheRequest) {
    platformtest::TempFolder folder("process");
    NamedProgram shell(folder, "/bin/sh", "hpxstubborn");
    int pid = 0;
    // The shell receives this path as $0 and creates the file only after its trap is set, so the
    // file's existence proves that SIGTERM is ignored.
    const auto trapped = folder.Path() / "trapped";
    ASSERT_TRUE(platform::StartProcess(
        {shell.Path(), "-c", "trap '' TERM; : > \"$0\"; while :; do sleep 0.05; done", trapped.string()}, &pid));
    ASSERT_TRUE(WaitRunning(pid, shell.Name()));
    // Without this wait the request could arrive before the trap, the shell would end at once, and
    // the lower time limit below would fail.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return std::filesystem::exists(trapped); })) << "the trap was never set";

    const auto started = Clock::now();
    EXPECT_TRUE(platform::EndProcessByName(shell.Name(), true, 300ms));
    // The forced end may come only after the full grace period has passed.
    EXPECT_GE(Clock::now() - started, 300ms);
    EXPECT_TRUE(platform::ProcessEnded(pid));
}

TEST(Process, EndByNameEndsOnlyTheFirstOfTwoAndCountsAMissingOneAsEnded) {
    platformtest::TempFolder folder("process");
    NamedProgram sleeper(folder, "/bin/sleep", "hpxpair");
    int first = 0, second = 0;
    ASSERT_TRUE(platform::StartProcess({sleeper.Path(), "30"}, &first));
    ASSERT_TRUE(platform::StartProcess({sleeper.Path(), "30"}, &second));
    ASSERT_TRUE(WaitRunning(first, sleeper.Name()));
    ASSERT_TRUE(WaitRunning(second, sleeper.Name()));

    EXPECT_TRUE(platform::EndProcessByName(sleeper.Name(), true, 2000ms));
    // The process with the lower id is ended first. Start order would be no substitute, because
    // process ids wrap around and the second start can get the lower one.
    const int lower = std::min(first, second), higher = std::max(first, second);
    EXPECT_TRUE(platform::ProcessEnded(lower));
    EXPECT_FALSE(platform::ProcessEnded(higher));

    EXPECT_TRUE(platform::EndProcessByName(sleeper.Name(), true, 2000ms));
    EXPECT_TRUE(platform::ProcessEnded(higher));
    // Both are gone by now: with nothing left to end, the call still reports success.
    EXPECT_TRUE(platform::EndProcessByName(sleeper.Name(), true, 2000ms));
}

// Run by SkipOwnProcessLeavesTheCallerAlone in a copy of this program that
// has a name of its own; skipped in an ordinary run.
TEST(Process, HelperEndsItsOwnName) {
    // The variable is both the switch that turns this test on and the path of the file for the
    // answer.
    const char* result = std::getenv("HPX_PROCESS_SELF_RESULT");
    if (!result) GTEST_SKIP() << "only run as the helper of SkipOwnProcessLeavesTheCallerAlone";
    const auto name = platform::ProcessProgramName(::getpid());
    ASSERT_TRUE(name);
    // The caller itself is left out and no other process has this name, so nothing remains to be
    // ended and true is expected.
    const bool ended = platform::EndProcessByName(*name, true, 1000ms);
    std::FILE* f = std::fopen(result, "w");
    ASSERT_TRUE(f);
    std::fputs(ended ? "true" : "false", f);
    std::fclose(f);
}

TEST(Process, SkipOwnProcessLeavesTheCallerAlone) {
    platformtest::TempFolder folder("process");
    NamedProgram self(folder, "/proc/self/exe", "hpxself");
    const auto result = folder / "result";
    // Must be set before the start, because the child takes over the environment as it is then.
    platformtest::EnvGuard env("HPX_PROCESS_SELF_RESULT", result.string());
    // The copy finds the libraries beside the original.
    platformtest::EnvGuard libs("LD_LIBRARY_PATH", std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
    int pid = 0;
    // The filter is essential: without it the copy would also run this test and start further
    // copies of itself.
    ASSERT_TRUE(platform::StartProcess({self.Path(), "--gtest_filter=Process.HelperEndsItsOwnName"}, &pid));
    ASSERT_TRUE(WaitEnded(pid));
    std::FILE* f = std::fopen(result.c_str(), "r");
    ASSERT_TRUE(f) << "the helper was ended before it could report";
    char text[8] = {};
    ASSERT_TRUE(std::fgets(text, sizeof text, f));
    std::fclose(f);
    EXPECT_STREQ(text, "true");
}

}  // namespace
