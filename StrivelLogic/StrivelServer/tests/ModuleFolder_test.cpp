// The logic started from a program folder that lacks one of its modules: the
// folder is a copy of the build's, the host is a probe run from it, so the
// logic finds its modules there and nowhere else.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "Platform/ChildProcess.h"
#include "Platform/Module.h"
#include "StrivelLogic/StrivelServer/tests/StartupTestUtil.h"
#include "tests/support/TestFolders.h"

using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

const char* const kProgramFiles[] = {"libStrivelPlatform.so", "libStrivelShared.so", "StrivelServer.so",
                                     "LinkIPC.so",            "ChannelVZK.so",       "CommandMapper.so",
                                     "StrokeParser.so",       "TimingParser.so",     "DeviceVexum.so",
                                     "AnalyzerVZK.so",        "StrivelStartupProbe"};

struct FolderCase {
    const char* name;
    const char* missing;  // the module left out; null: none
    bool running;         // the start went through to the wait for the box
    const char* trace;    // a debugger text the start writes
    bool mapper;
    friend void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }
};

class ModuleFolderTest : public ::testing::TestWithParam<FolderCase> {
protected:
    void SetUp() override {
        // A box that never answers: a started logic waits for it until the stop.
        ::setenv("STRIVEL_DAQ_PORT", (folders.Data() / "no-box").c_str(), 1);
        startup::WriteAll(folders.Data() / "StrivelServer.svs", startup::SettingsText({{"NewHardware", "2"}}));
    }
    void TearDown() override { ::unsetenv("STRIVEL_DAQ_PORT"); }

    // A copy, not a link: the logic takes the folder of its platform library, links resolved.
    void FillProgramFolder(const char* missing) {
        for (const char* file : kProgramFiles) {
            const fs::path from = platform::ProgramFolder() / file;
            if ((missing && std::string(file) == missing) || !fs::exists(from)) continue;
            fs::copy_file(from, program.Path() / file);
        }
    }

    testsupport::IsolatedFolders folders;
    testsupport::TempFolder program{"strivel-program"};
};

std::map<std::string, std::string> Report(const std::string& out) {
    std::map<std::string, std::string> values;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        if (const auto eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    return values;
}

TEST_P(ModuleFolderTest, StartsAsFarAsItsModulesAllowAndUnloadsWhatItLoaded) {
    const FolderCase& c = GetParam();
    FillProgramFolder(c.missing);
    const platform::ChildResult run = platform::RunProgram((program.Path() / "StrivelStartupProbe").string(), {}, "",
                                                           std::chrono::seconds(90));
    ASSERT_TRUE(run.Succeeded()) << "exit " << run.exitCode << "\n" << run.err;
    auto report = Report(run.out);
    EXPECT_EQ(report["running"], c.running ? "1" : "0");
    EXPECT_THAT(run.err, HasSubstr(c.trace));
    if (c.running) {
        EXPECT_EQ(report["awaiting"], "1");
        EXPECT_EQ(report["parsers"], "2");
        EXPECT_EQ(report["mapper"], c.mapper ? "1" : "0");
        EXPECT_EQ(report["stop"], "0");
        EXPECT_THAT(report["loaded"], HasSubstr("ChannelVZK.so"));
    } else {
        EXPECT_EQ(report["block"], "0") << "a failed start is shut down at once";
        EXPECT_EQ(report["stop"], "-1");
    }
    EXPECT_EQ(report["after"], "") << "every module the start loaded is unloaded again";
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ModuleFolderTest,
    ::testing::Values(FolderCase{"AllModules", nullptr, true, "Reload complete", true},
                      FolderCase{"NoCommandMapper", "CommandMapper.so", true, "\nCommandMapper load failed", false},
                      FolderCase{"NoStrokeParser", "StrokeParser.so", false, "\nStrokeParser load failed", false},
                      FolderCase{"NoTimingParser", "TimingParser.so", false, "\nTimingParser load failed", false},
                      FolderCase{"NoChannelVZK", "ChannelVZK.so", false, "\nChannelVZK load failed", false},
                      FolderCase{"NoDeviceModule", "DeviceVexum.so", false, "\nDaqNI load failed", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
