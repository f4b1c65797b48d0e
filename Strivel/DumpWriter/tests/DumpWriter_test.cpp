// Crash dumps: the file name, and a real crash of a program that installed
// the test host's crash filter with DumpWriter beside it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/ChildProcess.h"
#include "Platform/CrashDump.h"
#include "Platform/Module.h"
#include "Platform/tests/PlatformTestUtil.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened yields an empty string, so a missing dump shows up as failed
// searches in the caller rather than as an error here.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Looks at the folder's direct entries and does not descend. The order is unspecified, so callers
// check the count before they use an element.
std::vector<fs::path> Dumps(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".dmp") found.push_back(entry.path());
    return found;
}

// The offset is in seconds east of UTC and is applied before the time is split up. For example,
// 15:08:15 plus 3600 is 16:08:15, which prints as day 07, then 04, 08, 15 and PM.
TEST(DumpName, DayTwelveHourClockMarkerAndProcessId) {
    struct Case {
        const char* what;
        int64_t epoch;
        long offset;
        const char* expected;
    } cases[] = {
        // 2024-03-07 15:08:15 UTC
        {"afternoon", 1709824095, 0, "AnalyzerService07030815PM-42.dmp"},
        {"an hour east of UTC", 1709824095, 3600, "AnalyzerService07040815PM-42.dmp"},
        // 2024-03-07 00:05:09 UTC: hour 0 is 12 AM
        {"just after midnight", 1709769909, 0, "AnalyzerService07120509AM-42.dmp"},
        // 2024-03-07 12:00:00 UTC: noon is 12 PM
        {"noon", 1709812800, 0, "AnalyzerService07120000PM-42.dmp"},
        // 00:05:09 UTC, five hours west: the 6th, 7:05:09 PM
        {"the day before in the local zone", 1709769909, -5 * 3600, "AnalyzerService06070509PM-42.dmp"},
    };
    for (const auto& c : cases) {
        char name[128];
        platform::FormatDumpName(name, sizeof name, "AnalyzerService", c.epoch, c.offset, 42);
        EXPECT_STREQ(name, c.expected) << c.what;
    }
}

TEST(DumpFile, AFolderThatCannotTakeTheFileIsAFailure) {
    platformtest::TempFolder folder("dump");
    // The folder string carries its own trailing slash, and the folder is never created, so
    // opening a file in it must fail with ENOENT.
    const std::string missing = (folder.Path() / "missing").string() + "/";
    char path[512];
    int error = 0;
    EXPECT_EQ(platform::WriteCrashDump(missing.c_str(), "X", nullptr, 1, 2, path, sizeof path, &error), 0);
    EXPECT_EQ(error, ENOENT);
    // The existing parent must stay empty too: a failed write may not fall back to another place.
    EXPECT_TRUE(Dumps(folder.Path()).empty());
}

// The probe and what it loads, copied into a folder of their own: the dump
// lands next to the program.
class CrashingHost : public ::testing::Test {
protected:
    // Call this once per test, because copy_file fails when the target already exists. Without
    // DumpWriter.so the probe still starts, since that library is loaded by name at run time.
    void Install(bool withDumpWriter) {
        const fs::path bin = platform::ProgramFolder();
        for (const char* file : {"DumpWriterCrashProbe", "libStrivelPlatform.so"})
            fs::copy_file(bin / file, folder.Path() / file);
        if (withDumpWriter) fs::copy_file(bin / "DumpWriter.so", folder.Path() / "DumpWriter.so");
    }
    // The word becomes the probe's first argument. "abort" makes it call std::abort, and anything
    // else leads to the write through a null pointer.
    platform::ChildResult Crash(const char* how) {
        return platform::RunProgram((folder.Path() / "DumpWriterCrashProbe").string(), {how}, {}, 30s);
    }
    platformtest::TempFolder folder{"crash"};
};

TEST_F(CrashingHost, ACrashWritesADumpWithTheBacktrace) {
    Install(true);
    struct Case {
        const char* how;
        const char* signal;
        const char* frame;
    } cases[] = {
        {"segv", "Signal: 11 (SIGSEGV)", "CrashHere"},
        {"abort", "Signal: 6 (SIGABRT)", "abort"},
    };
    for (const auto& c : cases) {
        // Both cases share one folder, so the dump of the earlier run has to go before the count
        // of exactly one below can hold.
        for (const auto& old : Dumps(folder.Path())) fs::remove(old);
        const platform::ChildResult r = Crash(c.how);
        ASSERT_TRUE(r.started);
        // The probe returns 0 if it survives CrashHere and 2 if the filter could not be installed.
        // A non-zero code therefore does not prove a dump was attempted, which is why the trace
        // texts are checked as well.
        EXPECT_NE(r.exitCode, 0) << c.how << ": the process must still end";
        EXPECT_NE(r.err.find("CreateMiniDump started"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Saved dump file to '"), std::string::npos) << r.err;
        const auto dumps = Dumps(folder.Path());
        ASSERT_EQ(dumps.size(), 1u) << c.how;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(dumps[0].filename().string().rfind("AnalyzerService", 0), 0u) << dumps[0];
        const std::string dump = ReadText(dumps[0]);
        EXPECT_NE(dump.find(c.signal), std::string::npos) << dump.substr(0, 300);
        EXPECT_NE(dump.find("Backtrace:"), std::string::npos);
        EXPECT_NE(dump.find(c.frame), std::string::npos) << "the failing frame is missing from the backtrace";
        EXPECT_NE(dump.find("Memory map:"), std::string::npos);
        EXPECT_NE(dump.find("libStrivelPlatform.so"), std::string::npos) << "the memory map is missing";
    }
}

TEST_F(CrashingHost, WithoutDumpWriterTheProcessEndsWithoutADump) {
    Install(false);
    const platform::ChildResult r = Crash("segv");
    ASSERT_TRUE(r.started);
    EXPECT_NE(r.exitCode, 0);
    // The start message appears even without the library, so it shows that the crash filter ran,
    // not that a dump was written.
    EXPECT_NE(r.err.find("CreateMiniDump started"), std::string::npos) << r.err;
    EXPECT_TRUE(Dumps(folder.Path()).empty());
}

}  // namespace
