// The unit reset and the unit-mode switch in a temporary data folder, with
// the fake service manager: what is written, what is deleted, and in which
// order the service, the watchdog and the operator program are handled.

#include "Strivel/UnitRestore/tests/UnitRestoreTest.h"

#include <sys/stat.h>

#include <cerrno>

#include "Strivel/UnitRestore/CommandLine.h"

using namespace unitrestoretest;
namespace fs = std::filesystem;

namespace {

// The kind is checked for each row, the six numbers just for rows that expect Values. Five rows
// fall back to the reset dialog or show its edge: "7" has no "-", "-5" has nothing before it, and
// "10-x-4" still counts as Values with 0 for the x.
TEST(UnitRestoreCommandLineTest, ReadsSixNumbersOrFallsBackToTheResetDialog) {
    using Kind = ParsedCommandLine::Kind;
    struct Case {
        const char* line;
        Kind kind;
        UnitRestoreCommandLine values;
    } cases[] = {
        {"2-2-0-110-251-1", Kind::Values, {2, 2, 0, 110, 251, 1}},
        {"2-2-0-110-252-1", Kind::Values, {2, 2, 0, 110, 252, 1}},
        {"2-1", Kind::Values, {2, 0, 0, 0, 0, 0}},  // the second number needs a second "-"
        {"1-2-3-4", Kind::Values, {1, 2, 3, 4, 0, 0}},
        {"2-2-1-3-250-2", Kind::Values, {2, 2, 1, 3, 250, 2}},
        {"3-2-0-110-251-1", Kind::Values, {3, 2, 0, 110, 251, 1}},
        {"10-x-4-110-1-2", Kind::Values, {10, 0, 4, 110, 1, 2}},  // a piece without digits is 0
        {"", Kind::Reset, {}},
        {"-5", Kind::Reset, {}},
        {"abc", Kind::Reset, {}},
        {"7", Kind::Reset, {}},
        // Values no unit can take are refused rather than cut to 8 bits.
        {"300-0-0-0-251-0", Kind::Refused, {}},
        {"2-2-1-3-250-3", Kind::Refused, {}},  // baud choice 3
        {"4-0-0-0-0-0", Kind::Refused, {}},
        {"1-3-0-0-0-0", Kind::Refused, {}},
        {"1-0-6-0-0-0", Kind::Refused, {}},
        {"1-2-0-256-0-0", Kind::Refused, {}},
        {"0-2-0-110-251-1", Kind::Refused, {}},  // a silent switch to no unit mode
    };
    for (const auto& c : cases) {
        const ParsedCommandLine p = ParseUnitRestoreCommandLine(c.line);
        EXPECT_EQ(p.kind, c.kind) << c.line << " " << p.error;
        // Without this line a wrong kind would also be reported as six wrong numbers, which says
        // nothing new about the cause.
        if (c.kind != Kind::Values || p.kind != Kind::Values) continue;
        const auto& v = p.values;
        // One comparison over six ints prints the whole set when it fails, so a value that slid
        // into its neighbour's place is seen at once.
        EXPECT_EQ((std::array<int, 6>{v.unitMode, v.hardware, v.linkMode, v.port, v.action, v.baud}),
                  (std::array<int, 6>{c.values.unitMode, c.values.hardware, c.values.linkMode, c.values.port,
                                      c.values.action, c.values.baud}))
            << c.line;
    }
}

class UnitRestoreRun : public UnitFixture {
protected:
    // The files cover the three fates a deletion can have: an ordinary file, the two machine files
    // a silent switch keeps, and a file in a subfolder that goes only if the deletion recurses.
    // ResultPath is there as a text key that no operation sets.
    void WriteUnit() {
        Write(Svs(), "HPXEnabled,0\r\nNewHardware,2\r\nUnitMode,1\r\nVexumBaudRate,2000000\r\nVexumDAQ,110\r\n"
                     "ResultPath,/srv/results\r\n");
        for (const char* f : {"ConfigChannel0.sv", "ConfigMachineInputs.sv", "ConfigMachineOutputs.sv"})
            Write(Cur() / f, "x");
        Write(Cur() / "Parts" / "a.pp", "x");
    }
};

TEST_F(UnitRestoreRun, SilentSwitchFromModeOneToModeThree) {
    WriteUnit();
    // The watchdog entry is what makes the worker ask for a pause, the strivel entry is the
    // program to close, and bash must be left alone: the expected list of ended processes holds 77
    // and nothing else.
    processes = {{"bash", 10}, {"strivel", 77}, {"svwatchdog", 5}};
    // It must live until ChangeUnitMode returns, since a request that nobody acknowledges makes
    // the switch fail.
    WatchdogStandIn watchdog(kResetRequestMutex, kResetAckMutex);
    // The stand-in answers within milliseconds; on a loaded machine its thread
    // may wait far longer for a turn, so the pause is given ten seconds here.
    host.timings.pauseTries = 2500;
    std::vector<std::string> seen;
    // The state has to be sampled inside the calls, because afterwards only the end result could
    // be seen. The callback reads the settings file and the list of ended processes at that
    // moment, so the order of steps becomes plain text.
    services.OnCall([&](const std::string& call) {
        // At each service call: is the watchdog paused, and what does the disk hold?
        seen.push_back(call + (platform::NamedMutex::Exists(kResetRequestMutex) ? " paused" : " unpaused") +
                       " UnitMode=" + Keys(Svs())["UnitMode"] + (fs::exists(Cur() / "ConfigChannel0.sv") ? " cur" : " nocur") +
                       (ended.empty() ? "" : " closed"));
    });
    const ParsedCommandLine p = ParseUnitRestoreCommandLine("3-2-0-110-251-1");
    ASSERT_EQ(p.kind, ParsedCommandLine::Kind::Values);
    const auto& v = p.values;
    // The link mode comes before the hardware in this call. The sixth argument is false here and
    // the machine files survive; the next test passes true and they go.
    ASSERT_TRUE(Worker()->ChangeUnitMode(v.unitMode, v.linkMode, v.hardware, v.port,
                                         v.action == kSilentRestartAction, false, v.baud));

    // The stop is seen with the old mode and the files still in place, the start with mode 3, the
    // files gone and the program closed. So everything on disk changes between the two calls, with
    // the watchdog paused at both.
    EXPECT_EQ(seen, (std::vector<std::string>{"stop strivel-logic paused UnitMode=1 cur",
                                              "start strivel-logic paused UnitMode=3 nocur closed"}));
    EXPECT_EQ(ended, std::vector<uint32_t>{77}) << "the operator program is closed";
    EXPECT_TRUE(services.IsServiceRunning(maintenance::kLogicService));
    EXPECT_FALSE(platform::NamedMutex::Exists(kResetRequestMutex)) << "the pause must end";
    EXPECT_EQ(system.Reboots(), 0);

    // Read anew from disk after the switch. A key lost from the file reads as an empty string
    // through the map, so it fails its comparison below.
    auto keys = Keys(Svs());
    EXPECT_EQ(keys["UnitMode"], "3");
    EXPECT_EQ(keys["NewHardware"], "2");
    EXPECT_EQ(keys["HPXEnabled"], "0");
    EXPECT_EQ(keys["VexumDAQ"], "110");
    // Baud choice 1 turns the 2000000 of WriteUnit into 921600.
    EXPECT_EQ(keys["VexumBaudRate"], "921600");
    EXPECT_EQ(keys["ResultPath"], "/srv/results") << "a text key must survive";
    // A silent switch keeps the machine files and nothing else.
    EXPECT_TRUE(fs::exists(Cur() / "ConfigMachineInputs.sv"));
    EXPECT_TRUE(fs::exists(Cur() / "ConfigMachineOutputs.sv"));
    EXPECT_FALSE(fs::exists(Cur() / "ConfigChannel0.sv"));
    EXPECT_FALSE(fs::exists(Cur() / "Parts"));
}

// A restart needs a successful write first. When no restart happens, whether refused or never
// asked for, the service must be started again, or the unit would be left with its logic stopped.
TEST_F(UnitRestoreRun, RestartOnlyAfterAGoodWrite) {
    struct Case {
        const char* what;
        bool svsPresent;
        bool rebootGranted;
        bool result;
        int reboots;
        bool serviceStarted;
    } cases[] = {
        {"written: the machine restarts, the service is left to the restart", true, true, true, 1, false},
        {"written, restart refused: the service starts", true, false, true, 1, true},
        {"settings missing: no restart, the service starts", false, true, false, 0, true},
    };
    for (const auto& c : cases) {
        // Each row starts from an empty state, as the switch of the row before has rewritten the
        // settings and deleted the folder.
        fs::remove_all(Root() / "CurSettings");
        fs::remove(Svs());
        if (c.svsPresent) WriteUnit();
        // A new recorder and a new service double per row keep restarts and service states from
        // adding up across rows. Both must be in the host before Worker() is called.
        platform::RecordingSystemControl rebooter(c.rebootGranted);
        host.system = &rebooter;
        platform::FakeServiceControl fresh;
        fresh.AddService(maintenance::kLogicService, true);
        host.services = &fresh;
        EXPECT_EQ(Worker()->ChangeUnitMode(2, 1, 2, 110, true, true, 0), c.result) << c.what;
        EXPECT_EQ(rebooter.Reboots(), c.reboots) << c.what;
        EXPECT_EQ(fresh.IsServiceRunning(maintenance::kLogicService), c.serviceStarted) << c.what;
        EXPECT_EQ(fs::exists(Svs()), c.svsPresent) << c.what << ": a switch never makes a settings file";
        if (c.svsPresent) {
            EXPECT_EQ(Keys(Svs())["VexumBaudRate"], "2000000") << "baud choice 0 leaves the key as it was";
            EXPECT_FALSE(fs::exists(Cur())) << "a switch from the dialog deletes the machine files too";
        }
    }
}

// Hardware 2 takes the port and the baud rate as well, while hardware 1 writes NewHardware alone
// even though the row passes baud choice 1. Unlike a mode switch, a reset creates a missing
// settings file, and its baud choice 0 writes 2000000 instead of leaving the key out.
TEST_F(UnitRestoreRun, ResetWritesTheHardwareAndDeletesEveryCurrentSetting) {
    struct Case {
        const char* what;
        bool svsPresent;
        uint8_t hardware, baud;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"box, baud choice 0", true, 2, 0,
         {{"HPXEnabled", "0"}, {"NewHardware", "2"}, {"UnitMode", "1"}, {"VexumBaudRate", "2000000"},
          {"VexumDAQ", "110"}, {"ResultPath", "/srv/results"}}},
        {"box, baud choice 1", true, 2, 1,
         {{"HPXEnabled", "0"}, {"NewHardware", "2"}, {"UnitMode", "1"}, {"VexumBaudRate", "921600"},
          {"VexumDAQ", "110"}, {"ResultPath", "/srv/results"}}},
        {"missing file: only the keys set", false, 2, 0,
         {{"NewHardware", "2"}, {"VexumBaudRate", "2000000"}, {"VexumDAQ", "110"}}},
        {"other hardware: only NewHardware", false, 1, 1, {{"NewHardware", "1"}}},
    };
    for (const auto& c : cases) {
        fs::remove_all(Cur());
        fs::remove(Svs());
        // Rows without a settings file have no current folder either, so they also show that a
        // reset accepts having nothing to delete.
        if (c.svsPresent) WriteUnit();
        ASSERT_TRUE(Worker()->ResetToFactory(c.hardware, c.hardware == 2 ? 110 : 0, c.baud)) << c.what;
        // The whole map is compared, so an extra key fails the row just as a missing or wrong one
        // does.
        EXPECT_EQ(Keys(Svs()), c.expected) << c.what;
        EXPECT_FALSE(fs::exists(Cur())) << c.what;
        EXPECT_TRUE(services.IsServiceRunning(maintenance::kLogicService)) << c.what;
    }
}

TEST_F(UnitRestoreRun, NoAcknowledgementFromTheWatchdogChangesNothing) {
    WriteUnit();
    const std::string before = Read(Svs());
    processes = {{"svwatchdog", 5}};
    EXPECT_FALSE(Worker()->ChangeUnitMode(3, 0, 2, 110, false, false, 1));
    EXPECT_FALSE(Worker()->ResetToFactory(2, 110, 1));
    EXPECT_TRUE(services.Calls().empty()) << "the service must not be touched";
    // Compared as raw text, which would also show a file rewritten with the same keys in another
    // form.
    EXPECT_EQ(Read(Svs()), before);
    EXPECT_TRUE(fs::exists(Cur() / "ConfigChannel0.sv"));
    EXPECT_FALSE(platform::NamedMutex::Exists(kResetRequestMutex)) << "the request is withdrawn";
}

TEST_F(UnitRestoreRun, WithoutTheWatchdogNoPauseIsAsked) {
    WriteUnit();
    bool requested = false;
    // The request is looked for during the service calls, as it would be withdrawn by the time the
    // switch returns.
    services.OnCall([&](const std::string&) { requested |= platform::NamedMutex::Exists(kResetRequestMutex); });
    EXPECT_TRUE(Worker()->ChangeUnitMode(3, 0, 2, 110, false, false, 1));
    EXPECT_FALSE(requested);
}

// Three stops are tried before the kill, and the switch then goes on as usual and still succeeds.
TEST_F(UnitRestoreRun, AServiceThatResistsItsStopIsKilled) {
    WriteUnit();
    services.SetResistsStop(maintenance::kLogicService, true);
    EXPECT_TRUE(Worker()->ChangeUnitMode(3, 0, 2, 110, false, false, 1));
    EXPECT_EQ(services.Calls(), (std::vector<std::string>{"stop strivel-logic", "stop strivel-logic",
                                                          "stop strivel-logic", "kill strivel-logic",
                                                          "start strivel-logic"}));
}

TEST_F(UnitRestoreRun, AnOperatorProgramThatWillNotCloseFailsTheSwitchUnchanged) {
    WriteUnit();
    const std::string before = Read(Svs());
    processes = {{"strivel", 77}};
    // The attempt to end process 77 now fails. The program could still be using the old settings,
    // so the switch must give up before it writes or deletes.
    endSucceeds = false;
    EXPECT_FALSE(Worker()->ChangeUnitMode(3, 0, 2, 110, true, false, 1));
    EXPECT_EQ(Read(Svs()), before);
    EXPECT_TRUE(fs::exists(Cur() / "ConfigChannel0.sv"));
    // The service was already stopped when the program refused to close, so the failure path has
    // to start it again.
    EXPECT_EQ(services.Calls().back(), "start strivel-logic");
    EXPECT_EQ(system.Reboots(), 0);
}

TEST(DeleteFolderContentsTest, KeepsMachineFilesOnAskAndNeverFollowsLinks) {
    testsupport::TempFolder root("delete");
    const fs::path folder = root.Path() / "CurSettings";
    const fs::path outside = root.Path() / "outside";
    Write(outside / "precious.sv", "keep me");
    Write(folder / "a.sv", "x");
    Write(folder / "ConfigMachineInputs.sv", "x");
    Write(folder / "sub" / "b.sv", "x");
    fs::create_directory_symlink(outside, folder / "linked-folder");
    fs::create_symlink(outside / "precious.sv", folder / "linked-file");

    // The second argument asks for recursion, the third for the machine files to go too. The
    // folder itself cannot be removed while a kept file is in it, hence ENOTEMPTY.
    EXPECT_EQ(maintenance::DeleteFolderContents(folder, true, false), ENOTEMPTY) << "a kept file stays";
    EXPECT_TRUE(fs::exists(folder / "ConfigMachineInputs.sv"));
    EXPECT_FALSE(fs::exists(folder / "a.sv"));
    EXPECT_FALSE(fs::exists(folder / "sub"));
    // symlink_status looks at the link itself. A plain exists would follow it and also report
    // false if the link stayed and its target had been deleted.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "linked-folder")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "linked-file")));
    EXPECT_EQ(Read(outside / "precious.sv"), "keep me") << "a link's target must never be touched";

    // The subfolder went in the first deletion and is made again here, so that the next call has
    // one to leave behind.
    Write(folder / "sub" / "c.sv", "x");
    EXPECT_EQ(maintenance::DeleteFolderContents(folder, false, true), ENOTEMPTY) << "without recurse a subfolder stays";
    EXPECT_TRUE(fs::exists(folder / "sub" / "c.sv"));
    EXPECT_EQ(maintenance::DeleteFolderContents(folder, true, true), 0);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(maintenance::DeleteFolderContents(folder, true, true), 0) << "a missing folder is no error";
}

}  // namespace
