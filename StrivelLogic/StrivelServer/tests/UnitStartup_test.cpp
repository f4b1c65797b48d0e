// The unit's start-up, start-up load and shutdown, run on a unit of this
// process with the real modules of the program folder and the emulated
// acquisition box, in data folders of its own. No command loop runs, so what
// the start-up queues for it stays in the input queue to be looked at.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <typeinfo>

#include "Platform/AtomicFile.h"
#include "Platform/Module.h"
#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/AnalyzerBase.h"
#include "Shared/Contracts/DeviceBase.h"
#include "Shared/Contracts/ParserBase.h"
#include "Shared/Records/ObjConfigLearnRef.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjConfigPartProfile.h"
#include "Shared/Settings/ConfigBase.h"
#include "StrivelLogic/StrivelServer/Unit.h"
#include "StrivelLogic/StrivelServer/tests/StartupTestUtil.h"
#include "tests/support/TestFolders.h"
#include "tools/BoxEmulator/BoxEmulator.h"

using namespace startup;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

// The length is given for both constants because they end in a zero byte, which would otherwise be
// lost.
const std::string kModeRearm("\x14\xFE\x00", 3);
const std::string kServerSettingsSaved("\x14\x60\x00", 3);

// The bare record, as a command carries it; RecordFileOf adds the framing for a file. The tests
// give different timeouts so that the bytes tell which stored copy was loaded.
std::string LearnRecord(int channel, uint16_t timeout) {
    CObjConfigLearnRef learn(channel);
    learn.m_nLearnTimeout = timeout;
    return learn.Serialized();
}

// The constructor's second argument is 0 for a run curve; the reference curves in this file pass
// 1. The two markers are the counters by which stored copies are compared.
std::string RunCurveRecord(int channel, int counter1, int counter2) {
    CObjCurveVZK curve(channel, 0);
    curve.SetMarker1(counter1);
    curve.SetMarker2(counter2);
    curve.m_Points = {1.0, 2.0, 3.0};
    return curve.Serialized();
}

// Compares whole serialized commands, so a record that differs in one byte does not count. TakeAll
// empties its queue: a test with several questions must keep the vector and ask that.
int CountOf(const std::vector<CmdPtr>& cmds, const std::string& serialized) {
    int n = 0;
    for (const auto& c : cmds) n += c->Serialize() == serialized ? 1 : 0;
    return n;
}

// A unit of this process on the emulated box, in folders of its own.
class UnitOnBox : public ::testing::Test {
protected:
    // The box has to run and its path be in the environment before a test calls Start. A failed
    // assertion here skips the test body, but TearDown still runs.
    void SetUp() override {
        BoxEmulatorOptions options;
        options.rate = 1000;
        m_box = std::make_unique<BoxEmulator>(options);
        std::string error;
        ASSERT_TRUE(m_box->Start(&error)) << error;
        ::setenv("STRIVEL_DAQ_PORT", m_box->Path().c_str(), 1);
    }
    void TearDown() override {
        // Also reached after a test that shut the unit down itself or whose start failed, so
        // Shutdown has to bear being called again.
        unit.Shutdown();
        ::unsetenv("STRIVEL_DAQ_PORT");
    }

    fs::path Data() const { return folders.Data(); }
    fs::path Cur() const { return folders.Data() / "CurSettings"; }
    // Replaces the whole file, so settings of an earlier start in the same test are gone. It takes
    // effect at the next Start. The entry put in front selects the box; a test that wants a start
    // without it writes the file itself.
    void ServerSettings(std::vector<std::pair<std::string, std::string>> entries) {
        entries.insert(entries.begin(), {"NewHardware", "2"});
        WriteAll(Data() / "StrivelServer.svs", SettingsText(entries));
    }
    // Valid from Start until Shutdown, which clears m_pChannel. A start that fails at the device
    // still leaves the block.
    CChannelBase& Block() { return *unit.m_pChannel; }

    // Members are destroyed in reverse order: the unit goes first, while its box and its folders
    // still exist.
    testsupport::IsolatedFolders folders;
    std::unique_ptr<BoxEmulator> m_box;
    CUnit unit;
};

// ---- settings files ---------------------------------------------------------

struct FirstStart {
    uint8_t unitMode;
    // The AdvanceConfig value expected in the new file: 4 for unit modes 1 to 3, 0 for the other
    // modes listed below.
    int advanceConfig;
    friend void PrintTo(const FirstStart& c, std::ostream* os) { *os << "unit mode " << int(c.unitMode); }
};

class FirstStartTest : public UnitOnBox, public ::testing::WithParamInterface<FirstStart> {};

TEST_P(FirstStartTest, WritesBothSettingsFilesWithTheirDefaults) {
    // Without StrivelServer.svs the unit has no box: the start may fail at the
    // device, after both files are written.
    unit.Start(0, GetParam().unitMode, 0, 0);
    // Compared byte for byte, line ends included. The keys stand in byte order, so HPXEnabled
    // comes before HardwareDebugInfo: 'P' is below 'a'.
    EXPECT_EQ(ReadAll(Data() / "StrivelServer.svs"),
              "AnalyzerMode,0\r\nClampAfterCurve,1\r\nDAQDebug,0\r\nHPXEnabled,4\r\nHardwareDebugInfo,0\r\n")
        << "no UnitMode or NewHardware: those are read from a first store that is never saved";
    EXPECT_EQ(ReadAll(Data() / "StrivelLogic.svs"),
              "AdvanceConfig," + std::to_string(GetParam().advanceConfig) + "\r\nFileVersion,1\r\n");
    // The start's result was not looked at, so the block is checked before it is used.
    ASSERT_TRUE(unit.m_pChannel);
    EXPECT_EQ(Block().m_spConfigDevice->GetByte(8), 4) << "integration mode 0 runs as 4";
    EXPECT_EQ(Block().m_spConfigDevice->GetByte(30), GetParam().advanceConfig);
    // Bit 16 of AdvanceConfig is clear in both defaults, 4 and 0. The next test stores 20, which
    // is 16 + 4, and expects 0 here.
    EXPECT_EQ(unit.m_bNoRelearnPrompt, 1);
    EXPECT_EQ(CountOf(TakeAll(unit.m_qOutA), kServerSettingsSaved), 1);
}

INSTANTIATE_TEST_SUITE_P(UnitModes, FirstStartTest,
                         ::testing::Values(FirstStart{1, 4}, FirstStart{2, 4}, FirstStart{3, 4}, FirstStart{10, 0},
                                           FirstStart{12, 0}, FirstStart{20, 0}, FirstStart{22, 0}),
                         [](const auto& info) { return "UnitMode" + std::to_string(info.param.unitMode); });

TEST_F(UnitOnBox, StoredSettingsFillTheUnitSettingsRecord) {
    // The name has 29 characters, so that the cut to 20 shows.
    ServerSettings({{"HPXEnabled", "2"},
                    {"UnitName", "Press line 7 - station 12 (A)"},
                    {"BitLockerSupport", "1"},
                    {"SecurityLogging", "1"},
                    {"DAQDebug", "3"},
                    {"VexumBaudRate", "2000000"}});
    const std::string logic = SettingsText({{"AdvanceConfig", "20"}, {"FileVersion", "1"}});
    WriteAll(Data() / "StrivelLogic.svs", logic);

    ASSERT_TRUE(unit.Start(0, 2, 0, 0));
    // The local pointer keeps this record alive while the reference below is in use, even if the
    // block were given another one.
    const auto held = Block().m_spConfigDevice.load();
    ASSERT_TRUE(held);
    const CObjConfigDevice& record = *held;
    EXPECT_EQ(record.GetString(1), "Press line 7 - stati") << "the first 20 characters of the name";
    // The unit mode given to Start.
    EXPECT_EQ(record.GetByte(0), 2);
    EXPECT_EQ(record.GetByte(8), 2);
    EXPECT_EQ(record.GetByte(31), 1);
    EXPECT_TRUE(record.TestBits(25, 1));
    EXPECT_EQ(record.GetByte(45), 3);
    EXPECT_EQ(record.GetByte(32), 2) << "2,000,000 baud";
    EXPECT_EQ(record.GetByte(30), 20);
    uint8_t version[4];
    CUnit::GetServerVersion(version);
    // The four parts of the version lie in bytes 120 to 123, in the order GetServerVersion gives
    // them.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(record.GetByte(uint8_t(120 + i)), version[i]);
    EXPECT_EQ(unit.m_nDaqDebug, 3);
    EXPECT_EQ(unit.m_bNoRelearnPrompt, 0) << "AdvanceConfig bit 16 set";
    EXPECT_EQ(ReadAll(Data() / "StrivelLogic.svs"), logic) << "a file of version 1 is not rewritten";
    // The stored file was read, not saved, so no notice is due.
    EXPECT_EQ(CountOf(TakeAll(unit.m_qOutA), kServerSettingsSaved), 0);
}

TEST_F(UnitOnBox, AutomaticLogSetOfTheStartNamesTheUnit) {
    ServerSettings({{"UnitName", "Press line 7 - station 12 (A)"}});
    ASSERT_TRUE(unit.Start(0, 1, 0, 0));
    std::vector<fs::path> sets;
    for (const auto& entry : fs::directory_iterator(Data() / "StrivelAutoLogs"))
        if (entry.path().extension() == ".set") sets.push_back(entry.path());
    // Stops the test before sets[0] is touched if the start wrote no set, or if it wrote more than
    // one.
    ASSERT_EQ(sets.size(), 1u);
    const std::string index = ReadAll(sets[0]);
    // Takes the first line with its CR LF. Without a line end, npos + 2 wraps to 1 and a single
    // character is compared, which fails as it should.
    EXPECT_EQ(index.substr(0, index.find("\r\n") + 2),
              "5, " + CUnit::GetServerVersionText() + ", 1, Press line 7 - stati\r\n");
}

TEST_F(UnitOnBox, BaudRateComesFromTheSettingOrTheStartFlag) {
    // Item 32 is 1 by default and 2 with either the setting or flag 4. The last row has both:
    // 921600 is stored, yet the flag wins and gives 2.
    const struct {
        const char* setting;
        uint8_t flags;
        uint8_t item32;
    } cases[] = {{nullptr, 0, 1}, {"2000000", 0, 2}, {nullptr, 4, 2}, {"921600", 4, 2}};
    for (const auto& c : cases) {
        // The null case writes the file as well, so that no baud rate is left over from another
        // round.
        if (c.setting)
            ServerSettings({{"VexumBaudRate", c.setting}});
        else
            ServerSettings({});
        ASSERT_TRUE(unit.Start(0, 1, 0, c.flags));
        EXPECT_EQ(Block().m_spConfigDevice->GetByte(32), c.item32)
            << (c.setting ? c.setting : "default") << " with flags " << int(c.flags);
        // The next round starts the same unit, so this one has to be ended first.
        unit.Shutdown();
    }
}

TEST_F(UnitOnBox, IntegrationModeOneKeepsAStatusFile) {
    const fs::path status = Data() / "Data" / "Status.tmp";
    ServerSettings({{"HPXEnabled", "1"}});
    ASSERT_TRUE(unit.Start(0, 1, 0, 0));
    const std::string bytes = ReadAll(status);
    // front and back must not be called on an empty string, which ReadAll gives for a missing
    // file.
    ASSERT_EQ(bytes.size(), 10u);
    EXPECT_EQ(bytes.front(), 1);
    EXPECT_EQ(bytes.back(), 1);
    unit.Shutdown();

    // The second start runs in the same data folder, where a status file left by the first would
    // still lie.
    ServerSettings({{"HPXEnabled", "2"}});
    ASSERT_TRUE(unit.Start(0, 1, 0, 0));
    EXPECT_FALSE(fs::exists(status)) << "any other mode removes it";
}

TEST_F(UnitOnBox, FailedSettingsSaveIsReportedAndNotAnnounced) {
    // A folder where the file should be: the save cannot replace it.
    fs::create_directories(Data() / "StrivelServer.svs");
    // The result is left unchecked: without stored settings the unit has no box and the start may
    // fail.
    unit.Start(0, 1, 0, 0);
    EXPECT_TRUE(fs::is_directory(Data() / "StrivelServer.svs"));
    EXPECT_EQ(CountOf(TakeAll(unit.m_qOutA), kServerSettingsSaved), 0) << "no notice of a save that failed";
    EXPECT_THAT(ReadAll(Data() / "error.txt"), HasSubstr("StrivelServer.svs"));
    // The same save called directly has to tell its caller; the line below shows that a record
    // file is refused too when its folder is missing, and that the folder is not made for it.
    EXPECT_FALSE(unit.SaveServerSettings());
    EXPECT_FALSE(unit.WriteRecordFile(Data() / "no-such-folder" / "ConfigLearn.0", LearnRecord(0, 5)));
}

TEST_F(UnitOnBox, StaleTemporariesOfAKilledSaveAreClearedAtStart) {
    // A writer killed mid-save: its pid is gone once the child is reaped.
    const pid_t child = ::fork();
    // _exit leaves the child without running the exit handlers or writing out the buffers it
    // shares as copies with the test program.
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The names of temporaries carry the writer's process id. This test's own id stands for a
    // writer still at work.
    const std::string dead = std::to_string(child), live = std::to_string(::getpid());
    const std::string learn = LearnRecord(0, 7);
    WriteAll(Cur() / "ConfigLearn.0", RecordFileOf(learn));
    // Each name is a dot, the target's name, a process id, a number and .tmp or .part; one has a
    // further ending behind .part. The last id but one is the largest unsigned 64-bit number, too
    // large for a pid_t, and its file has to go as well.
    const fs::path stale[] = {
        Cur() / (".ConfigPostAnalysis.1." + dead + "-0.tmp"),
        Cur() / (".ConfigLearn.0." + dead + "-3.tmp"),
        Data() / (".StrivelServer.svs." + dead + "-1.tmp"),
        Data() / "DefaultSettings" / (".ConfigLearn.0." + dead + "-2.tmp"),
        Data() / "Data" / (".Status.tmp." + dead + "-0.tmp"),
        // packings and saves of log sets and defaults cut short
        Data() / "StrivelLogs" / (".KillSet.sez." + dead + "-0.part"),
        Data() / "StrivelLogs" / (".KillSet.sez." + dead + "-0.part.Qx7Zk2"),
        Data() / "StrivelLogs" / (".Mon Dec 14 08-00-00 2026.sav." + dead + "-1.tmp"),
        Data() / "StrivelLogs" / (".KillSet.lgc." + dead + "-2.tmp"),
        Data() / "StrivelAutoLogs" / (".2026-12-14.sez.18446744073709551615-4.part"),
        Data() / "DefaultSettings" / (".Line1.fdz." + dead + "-5.part"),
    };
    // What must survive: temporaries of a living process, a file that lacks the leading dot though
    // it has the dead id, and finished archives and sets.
    const fs::path kept[] = {
        Cur() / (".ConfigLearn.0." + live + "-9.tmp"),
        Cur() / ("ConfigNotes." + dead + "-0.tmp"),
        Data() / "StrivelLogs" / "KillSet.sez",
        Data() / "StrivelLogs" / "KillSet.set",
        Data() / "StrivelLogs" / (".KillSet.sez." + live + "-0.part"),
        Data() / "DefaultSettings" / "Line1.fdz",
    };
    // WriteAll makes the missing folders, so the start finds temporaries in folders it has not
    // created itself.
    for (const auto& path : stale) WriteAll(path, "half a save");
    for (const auto& path : kept) WriteAll(path, "not ours to clear");

    ServerSettings({});
    ASSERT_TRUE(unit.Start(0, 1, 0, 0));
    for (const auto& path : stale) EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
    // Exactly one: the temporaries that bear the name of ConfigLearn.0 must not be queued as
    // further copies.
    EXPECT_EQ(CountOf(TakeAll(unit.m_qIn), learn), 1) << "the stored file next to them is loaded";
}

// ---- a configuration through its files --------------------------------------

TEST_F(UnitOnBox, ConfigurationSavedBeforeAStopIsLoadedAtTheNextStart) {
    ServerSettings({});
    ASSERT_TRUE(unit.Start(0, 2, 0, 0));
    // Unit mode 2 enables two channels, 0 and 1, which the records below are meant for.
    ASSERT_EQ(Block().m_nRefCount[0], 2);
    // The configuration in force, as the command loop would have stored it.
    auto time0 = std::make_shared<CObjConfigSCTime>(0);
    // Every value set below differs from the others, so that a record that comes back for the
    // wrong channel does not match.
    time0->m_Block.triggerLevel = 123;
    auto time1 = std::make_shared<CObjConfigSCTime>(1);
    time1->m_Block.triggerLevel = 456;
    auto learn0 = std::make_shared<CObjConfigLearnRef>(0);
    learn0->m_nLearnTimeout = 77;
    auto outputs = std::make_shared<CObjConfigMachineOutputs>();
    auto data0 = std::make_shared<CObjConfigPartProfileData>(0);
    data0->m_strText[0] = "Terminal 42";
    // Channel 0 gets a reference curve and channel 1 none. The checks at the end rest on this
    // difference.
    auto reference0 = std::make_shared<CObjCurveVZK>(0, 1);
    reference0->SetMarker1(12);
    reference0->m_Points = {0.5, 1.5, 0.5};
    Block().m_spConfigTime[0] = time0;
    Block().m_spConfigTime[1] = time1;
    Block().m_spConfigLearn[0] = learn0;
    Block().m_spMachineOutputs = outputs;
    Block().m_spPartProfileData[0] = data0;
    Block().m_spLearnCurve[0] = reference0;
    // The record and the settings store are given different names on purpose: after the restart
    // the name shows which of the two was used.
    Block().m_spConfigDevice->SetString(1, "stale name");
    Block().m_spSettingsStore->SetString("UnitName", "Press 7");
    unit.m_spLogicSettings->SetInt(20, "AdvanceConfig");
    unit.SaveAllConfigs(3, false);
    ASSERT_TRUE(unit.SaveServerSettings());
    ASSERT_TRUE(unit.SaveLogicSettings());
    // Drops the block. The records made above live on in the local pointers and are compared with
    // what the next start queues.
    unit.Shutdown();
    EXPECT_FALSE(unit.m_pChannel);

    ASSERT_TRUE(unit.Start(0, 2, 0, 0));
    const std::vector<CmdPtr> queued = TakeAll(unit.m_qIn);
    // The match covers the whole record, so each one has to come back unchanged and once.
    for (const std::string& stored : {time0->Serialized(), time1->Serialized(), learn0->Serialized(),
                                      outputs->Serialized(), data0->Serialized(), reference0->Serialized()})
        EXPECT_EQ(CountOf(queued, stored), 1) << "record " << int(uint8_t(stored[0])) << " of index byte "
                                              << int(uint8_t(stored[1]));
    // Counts by code and channel whatever the content, so a default queued beside the stored
    // record would show here and not in the loop above.
    EXPECT_EQ(OfRecord(queued, CMD_CONFIG_TIME, 0).size(), 1u) << "no default beside a stored record";
    ASSERT_FALSE(queued.empty());
    EXPECT_EQ(CountOf(queued, kModeRearm), 1);
    // Every record goes before MODE_REARM; behind it only the start-up's own commands.
    bool rearmed = false;
    // The flag turns at MODE_REARM. A record found behind it fails, because nothing but the two
    // codes below may follow.
    for (const auto& cmd : queued) {
        if (cmd->Serialize() == kModeRearm) {
            rearmed = true;
        } else if (rearmed) {
            EXPECT_TRUE(cmd->Code() == CMD_GROUPS_START || cmd->Code() == CMD_OPC_PUBLISH_RESULTS) << int(cmd->Code());
        }
    }
    EXPECT_EQ(unit.m_bReferenceLoaded, 1);
    EXPECT_EQ(Block().m_bSeqLearning[0], 0) << "channel 0 has its reference";
    // No reference was stored for channel 1, so the start sets it learning, which the learning
    // state 2 below shows as well.
    EXPECT_EQ(Block().m_bSeqLearning[1], 1) << "channel 1 learns one";
    EXPECT_EQ(Block().m_ChannelRec[1].learningState, 2);
    EXPECT_TRUE(Block().m_spMachineOutputs) << "the output table is in place before its command is handled";
    EXPECT_EQ(Block().m_spConfigDevice->GetString(1), "Press 7") << "the settings file's name, not the record's";
    EXPECT_EQ(Block().m_spConfigDevice->GetByte(30), 20);
}

// A set of stored copies and the one the start must choose. base and suffix form the plain name,
// such as ConfigLearn.0; a lettered copy has its letter between them, as in ConfigLearn.a0.
struct StoredCopies {
    const char* name;
    std::string base;
    std::string suffix;
    // file name -> contents, oldest first; each file is a second newer than the one before
    std::vector<std::pair<std::string, std::string>> files;
    std::string expected;  // the record queued; empty: nothing of this file is queued
    // Whether error.txt must name the file for holding a record of another channel. When false,
    // the test checks that no such line is there.
    bool channelMismatch = false;
    friend void PrintTo(const StoredCopies& c, std::ostream* os) { *os << c.name; }
};

// Cuts three bytes off the framed record, as a save that broke off would leave it: the file ends
// before its record does.
std::string Torn(const std::string& record) {
    const std::string file = RecordFileOf(record);
    return file.substr(0, file.size() - 3);
}

class StoredCopiesTest : public UnitOnBox, public ::testing::WithParamInterface<StoredCopies> {};

TEST_P(StoredCopiesTest, QueuesTheSoundCopy) {
    const StoredCopies& c = GetParam();
    ServerSettings({});
    // The times are set by hand because files written one after another can get the same time.
    // They start 100 seconds back and go up by one, so with four files the newest is 97 seconds
    // old and none lies in the future.
    auto when = fs::file_time_type::clock::now() - std::chrono::seconds(100);
    for (const auto& [file, bytes] : c.files) {
        // rfind from position 0 asks whether the name begins with the folder; such a file goes
        // there, the others into the current settings.
        const fs::path path = file.rfind("DefaultSettings/", 0) == 0 ? Data() / file : Cur() / file;
        WriteAll(path, bytes);
        fs::last_write_time(path, when);
        when += std::chrono::seconds(1);
    }
    ASSERT_TRUE(unit.Start(0, 1, 0, 0));
    const uint8_t code = c.base == "curveRun." ? CMD_RUN_CURVE : CMD_CONFIG_LEARN;
    const std::vector<CmdPtr> queued = OfRecord(TakeAll(unit.m_qIn), code, 0);
    if (c.expected.empty()) {
        EXPECT_TRUE(queued.empty());
    } else {
        // The defaults' reload may go first; the command loop keeps the last.
        ASSERT_FALSE(queued.empty());
        // Looks at the last command alone, as an earlier one may be queued for the same channel.
        EXPECT_EQ(queued.back()->Serialize(), c.expected);
    }
    // A missing error.txt reads as an empty string, which suits the cases that expect no error.
    const std::string errors = ReadAll(Data() / "error.txt");
    if (c.channelMismatch)
        EXPECT_THAT(errors, HasSubstr("Channel number doesn't match file extension " + c.base + c.suffix));
    else
        EXPECT_THAT(errors, Not(HasSubstr("Channel number")));
}

// The timeouts differ from file to file, so the loaded record names its source. kLearnNew keeps
// the constructor's values, which is what the start makes when nothing usable is stored.
const std::string kLearnA = LearnRecord(0, 111), kLearnB = LearnRecord(0, 222), kLearnPlain = LearnRecord(0, 333),
                  kLearnDefaults = LearnRecord(0, 444), kLearnNew = CObjConfigLearnRef(0).Serialized();

// The later entry of a list is the newer file. Time decides between sound copies, but run curves
// with large counters go by those: 6 and 4 win over a newer 4 and 3. Once lettered copies exist
// the plain name is out of the choice, even if both are torn. Four zero bytes count as a file that
// holds an empty record, so nothing is queued and no default is made either.
INSTANTIATE_TEST_SUITE_P(
    Files, StoredCopiesTest,
    ::testing::Values(
        StoredCopies{"NewerLetterWins", "ConfigLearn.", "0",
                     {{"ConfigLearn.b0", RecordFileOf(kLearnB)}, {"ConfigLearn.a0", RecordFileOf(kLearnA)}}, kLearnA},
        StoredCopies{"TornNewerCopyIsPassedOver", "ConfigLearn.", "0",
                     {{"ConfigLearn.b0", RecordFileOf(kLearnB)}, {"ConfigLearn.a0", Torn(kLearnA)}}, kLearnB},
        StoredCopies{"ShortNewerCopyIsPassedOver", "ConfigLearn.", "0",
                     {{"ConfigLearn.a0", RecordFileOf(kLearnA)}, {"ConfigLearn.b0", std::string("\0\0", 2)}}, kLearnA},
        StoredCopies{"TrailingBytesMakeACopyUnsound", "ConfigLearn.", "0",
                     {{"ConfigLearn.a0", RecordFileOf(kLearnA)}, {"ConfigLearn.b0", RecordFileOf(kLearnB) + "x"}},
                     kLearnA},
        StoredCopies{"TwoTornCopiesSkipThePlainNameForTheDefaultsFolder", "ConfigLearn.", "0",
                     {{"ConfigLearn.0", RecordFileOf(kLearnPlain)},
                      {"DefaultSettings/ConfigLearn.0", RecordFileOf(kLearnDefaults)},
                      {"ConfigLearn.a0", Torn(kLearnA)},
                      {"ConfigLearn.b0", Torn(kLearnB)}},
                     kLearnDefaults},
        StoredCopies{"PlainNameWithoutLetteredCopies", "ConfigLearn.", "0",
                     {{"ConfigLearn.0", RecordFileOf(kLearnPlain)}}, kLearnPlain},
        StoredCopies{"NothingStoredGivesANewRecord", "ConfigLearn.", "0", {}, kLearnNew},
        StoredCopies{"RecordOfAnotherChannelIsRefused", "ConfigLearn.", "0",
                     {{"ConfigLearn.0", RecordFileOf(LearnRecord(1, 555))}}, kLearnNew, true},
        StoredCopies{"EmptyRecordFileLoadsNothingAndMakesNoDefault", "ConfigLearn.", "0",
                     {{"ConfigLearn.0", std::string(4, '\0')}}, ""},
        StoredCopies{"RunCurveWithTheLargerCountersWinsOverTheNewer", "curveRun.", "0",
                     {{"curveRun.a0", RecordFileOf(RunCurveRecord(0, 6, 4))},
                      {"curveRun.b0", RecordFileOf(RunCurveRecord(0, 4, 3))}},
                     RunCurveRecord(0, 6, 4)},
        StoredCopies{"RunCurvesWithSmallCountersGoByTime", "curveRun.", "0",
                     {{"curveRun.a0", RecordFileOf(RunCurveRecord(0, 1, 1))},
                      {"curveRun.b0", RecordFileOf(RunCurveRecord(0, 4, 3))}},
                     RunCurveRecord(0, 4, 3)},
        StoredCopies{"RunCurveThatIsNoCurveIsPassedOver", "curveRun.", "0",
                     {{"curveRun.a0", RecordFileOf(RunCurveRecord(0, 6, 4))},
                      {"curveRun.b0", RecordFileOf(std::string("\x02\x01", 2))}},
                     RunCurveRecord(0, 6, 4)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- module binding ---------------------------------------------------------

struct UnitModeBinding {
    const char* name;
    uint8_t unitMode;
    // 1 measures by time, 2 by distance. Entries beyond the unit mode's group count are filled in
    // but must have no effect.
    std::array<int32_t, 3> measureModes;   // what the stored logic state gives the groups
    std::array<const char*, 3> parsers;    // the parser kind per group; null: none
    // Module names without their extension; the test adds .so to look for the file.
    std::array<const char*, 3> analyzers;  // the analyzer module per group; null: none
    friend void PrintTo(const UnitModeBinding& c, std::ostream* os) { *os << c.name; }
};

class UnitModeTest : public UnitOnBox, public ::testing::WithParamInterface<UnitModeBinding> {};

TEST_P(UnitModeTest, BindsParsersAndAnalyzersToTheBlock) {
    const UnitModeBinding& c = GetParam();
    ServerSettings({});
    // Takes the place of loading a stored state: Start calls it, and it fills the block as a
    // stored state would. It captures by reference, which holds because the unit and the parameter
    // outlast the start.
    unit.m_Ops.LoadLogicState = [&] {
        CChannelBase& b = Block();
        const int groups = CUnit::GroupCount(c.unitMode);
        for (int g = 0; g < 3; ++g) b.m_nMeasureMode[g] = c.measureModes[size_t(g)];
        // One channel per group. Unit mode 20 counts them apart, 1 and 1; the others have them in
        // the first count, so unit mode 3 gives 3.
        b.m_nRefCount[0] = c.unitMode == 20 ? 1 : groups;
        if (c.unitMode == 20) b.m_nRefCount[1] = 1;
        for (int ch = 0; ch < groups; ++ch) b.m_ChannelRec[ch].channelEnabled = 1;
        return true;
    };
    ASSERT_TRUE(unit.Start(0, c.unitMode, 0, 0));
    EXPECT_EQ(unit.m_nChannelCount, CUnit::GroupCount(c.unitMode));
    const std::vector<CmdPtr> queued = TakeAll(unit.m_qIn);
    // Goes through all three groups whatever the unit mode, so a parser or analyzer bound to a
    // group not in use is found.
    for (int g = 0; g < 3; ++g) {
        SCOPED_TRACE("group " + std::to_string(g));
        CParserBase* parser = unit.m_pParser[g].get();
        if (!c.parsers[size_t(g)]) {
            EXPECT_FALSE(parser);
        } else {
            ASSERT_TRUE(parser);
            // typeid on the object gives its real class. The name may be mangled, so the class
            // name is looked for inside it.
            EXPECT_THAT(typeid(*parser).name(), HasSubstr(c.parsers[size_t(g)]));
            EXPECT_EQ(parser->m_pChannel, unit.m_pChannel.get());
            EXPECT_EQ(parser->m_nUnitMode, c.unitMode);
            // The group's first channel gets the capture default of its measuring mode.
            const bool byDistance = std::string(c.parsers[size_t(g)]) == "StrokeParser";
            // With one channel per group, channel g is the first of group g. Exactly one capture
            // record is expected, of the kind that fits the parser.
            EXPECT_EQ(OfRecord(queued, byDistance ? CMD_CONFIG_DISTANCE : CMD_CONFIG_TIME, uint8_t(g)).size(), 1u);
        }
        CAnalyzerBase* analyzer = unit.m_pAnalyzer[g].get();
        const char* module = c.analyzers[size_t(g)];
        // The program folder may lack an analyzer module. The start must still succeed then, with
        // no analyzer for that group.
        if (module && fs::exists(platform::ProgramFolder() / (std::string(module) + ".so"))) {
            ASSERT_TRUE(analyzer) << module;
            // The analyzer works on the unit's own block, queues and connection flag through these
            // pointers, so it must not outlive the unit.
            EXPECT_EQ(analyzer->m_pBlock, unit.m_pChannel.get());
            EXPECT_EQ(analyzer->m_pqOutA, &unit.m_qOutA);
            EXPECT_EQ(analyzer->m_pqOutB, &unit.m_qOutB);
            EXPECT_EQ(analyzer->m_pbRemoteConnected, &unit.m_bRemoteConnected);
        } else {
            EXPECT_FALSE(analyzer) << "a missing analyzer module leaves the group without one";
        }
    }
    EXPECT_EQ(unit.m_pDevice->m_pChannel, unit.m_pChannel.get());
    EXPECT_EQ(Block().m_pqOutA, &unit.m_qOutA);
    EXPECT_TRUE(unit.m_spCommandMapper);
    EXPECT_TRUE(unit.m_spConvertCmd);
}

// The values the block holds as measuring modes, shortened to keep the table readable.
constexpr int32_t T = 1, D = 2;

// The measuring mode picks the parser, 1 TimingParser and 2 StrokeParser. The analyzer depends on
// the unit mode too: time groups get AnalyzerVZK in unit mode 3 but AltEvaluator in 12. In unit
// mode 20 the third group has a measuring mode but no parser, as there are two groups.
INSTANTIATE_TEST_SUITE_P(
    Table, UnitModeTest,
    ::testing::Values(
        UnitModeBinding{"ThreeTimeGroups", 3, {T, T, T}, {"TimingParser", "TimingParser", "TimingParser"},
                        {"AnalyzerVZK", "AnalyzerVZK", "AnalyzerVZK"}},
        UnitModeBinding{"MixedTimeAndDistance", 20, {T, D, T}, {"TimingParser", "StrokeParser", nullptr},
                        {"AnalyzerVZK", "LVDTEvaluator", nullptr}},
        UnitModeBinding{"OneDistanceGroup", 1, {D, T, T}, {"StrokeParser", nullptr, nullptr},
                        {"LVDTEvaluator", nullptr, nullptr}},
        UnitModeBinding{"TwoGroupsOfTheAltEvaluator", 12, {T, T, T}, {"TimingParser", "TimingParser", nullptr},
                        {"AltEvaluator", "AltEvaluator", nullptr}},
        UnitModeBinding{"OneGroup", 21, {T, T, T}, {"TimingParser", nullptr, nullptr},
                        {"AnalyzerVZK", nullptr, nullptr}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnitOnBox, WithoutAStoredStateTheUnitModeEnablesItsFirstChannels) {
    ServerSettings({});
    // LoadLogicState is not replaced here, and the fresh data folder holds no state, so the unit
    // mode alone decides.
    ASSERT_TRUE(unit.Start(0, 3, 0, 0));
    EXPECT_EQ(Block().m_nRefCount[0], 3);
    for (int c = 0; c < CChannelBase::kChannels; ++c)
        EXPECT_EQ(Block().m_ChannelRec[c].channelEnabled, c < 3 ? 1 : 0) << "channel " << c;
    // Ends this run so that the same unit can start in another unit mode.
    unit.Shutdown();

    ASSERT_TRUE(unit.Start(0, 12, 0, 0));
    EXPECT_EQ(Block().m_ChannelRec[0].modeNotice, 100) << "AltEvaluator's channels";
    EXPECT_EQ(Block().m_ChannelRec[1].modeNotice, 100);
}

TEST_F(UnitOnBox, NewChannelTakesCopiesOfChannelZerosRecords) {
    ServerSettings({});
    ASSERT_TRUE(unit.Start(0, 1, 0, 0));
    ASSERT_EQ(Block().m_nRefCount[0], 1);
    auto time0 = std::make_shared<CObjConfigSCTime>(0);
    // An unusual duration, so that a copy of this record can be told from a new one.
    time0->m_Block.duration = 1234;
    Block().m_spConfigTime[0] = time0;
    // Throws away what the start posted; the counts below are to see what LoadDefaultConfigs
    // posts.
    TakeAll(unit.m_qOutA);

    unit.LoadDefaultConfigs(3);
    EXPECT_EQ(Block().m_ChannelRec[3].channelEnabled, 1);
    // The count goes from 1 to 4, the new channel's index plus one, not up by one. Byte 1 of the
    // unit settings record has to follow it.
    EXPECT_EQ(Block().m_nRefCount[0], 4);
    EXPECT_EQ(Block().m_spConfigDevice->GetByte(1), 4);
    ASSERT_TRUE(Block().m_spConfigTime[3]);
    // The copy has to carry its new channel's index; with channel 0's it would be taken for that
    // channel's record.
    EXPECT_EQ(Block().m_spConfigTime[3]->m_nIndex, 3);
    EXPECT_EQ(Block().m_spConfigTime[3]->m_Block.duration, 1234);
    EXPECT_EQ(Block().m_spConfigTime[3]->MeasureMode(), 1);
    ASSERT_TRUE(Block().m_spConfigLearn[3]);
    EXPECT_EQ(Block().m_spConfigLearn[3]->m_nLearnTimeout, 300);
    ASSERT_TRUE(Block().m_spConfigGUI[3]);
    // The new records are announced on endpoint A's output, one of each kind.
    const std::vector<CmdPtr> posted = TakeAll(unit.m_qOutA);
    EXPECT_EQ(OfRecord(posted, CMD_CONFIG_TIME, 3).size(), 1u);
    EXPECT_EQ(OfRecord(posted, CMD_CONFIG_LEARN, 3).size(), 1u);
    EXPECT_EQ(OfRecord(posted, CMD_CONFIG_GUI, 3).size(), 1u);

    // The second call finds the channel enabled and must not post its records again.
    unit.LoadDefaultConfigs(3);
    EXPECT_TRUE(TakeAll(unit.m_qOutA).empty()) << "an enabled channel changes nothing";
    unit.LoadDefaultConfigs(20);
    EXPECT_EQ(Block().m_nRefCount[0], 4) << "a channel beyond the tables is refused";
}

// ---- shutdown ---------------------------------------------------------------

const char* const kModuleFiles[] = {"ChannelVZK.so", "CommandMapper.so", "StrokeParser.so", "TimingParser.so",
                                    "DeviceVexum.so", "AnalyzerVZK.so"};

TEST_F(UnitOnBox, ShutdownUnloadsEveryModuleThatWasLoaded) {
    // The second case has no device module, so its start fails after other modules are loaded.
    // Shutdown has to release those as well.
    const struct {
        const char* name;
        const char* hardware;
        bool starts;
    } cases[] = {{"on the box", "2", true}, {"without a device module", "0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(Data() / "StrivelServer.svs", SettingsText({{"NewHardware", c.hardware}}));
        EXPECT_EQ(unit.Start(0, 2, 0, 0), c.starts);
        // These three are loaded in both cases. Seeing them mapped first gives the checks after
        // Shutdown their meaning.
        EXPECT_TRUE(IsMapped("ChannelVZK.so"));
        EXPECT_TRUE(IsMapped("TimingParser.so"));
        EXPECT_TRUE(IsMapped("CommandMapper.so"));
        unit.Shutdown();
        // Asks the process's memory map, not the unit's handles, so a module held by a forgotten
        // reference is found too.
        for (const char* file : kModuleFiles) EXPECT_FALSE(IsMapped(file)) << file;
        EXPECT_FALSE(unit.m_pChannel);
        EXPECT_FALSE(unit.m_pDevice);
        EXPECT_FALSE(unit.m_spCommandMapper);
        EXPECT_FALSE(unit.m_spConvertCmd);
        for (int g = 0; g < CUnit::kGroups; ++g) EXPECT_FALSE(unit.m_pParser[g] || unit.m_pAnalyzer[g]);
        EXPECT_FALSE(unit.m_hChannelVZK || unit.m_hDeviceModule || unit.m_hTimingParser || unit.m_hStrokeParser ||
                     unit.m_hCommandMapper || unit.m_hAnalyzerModule);
    }
    // The last case left settings without a device module; the box has to be chosen again.
    WriteAll(Data() / "StrivelServer.svs", SettingsText({{"NewHardware", "2"}}));
    EXPECT_TRUE(unit.Start(0, 2, 0, 0)) << "the same unit starts again";
    EXPECT_TRUE(unit.m_pParser[0] && unit.m_pParser[1]);
}

// ---- configuration snapshot -------------------------------------------------

TEST_F(UnitOnBox, SnapshotHoldsTheRecordsInForceInFileOrder) {
    ServerSettings({});
    ASSERT_TRUE(unit.Start(0, 20, 0, 0));
    CChannelBase& b = Block();
    // Begins with no channel enabled, so that the first snapshot shows which records do not depend
    // on channels.
    for (int c = 0; c < CChannelBase::kChannels; ++c) b.m_ChannelRec[c].channelEnabled = 0;
    b.m_spMachineInputs = std::make_shared<CObjConfigMachineInputs>();
    b.m_spMachineOutputs = std::make_shared<CObjConfigMachineOutputs>();
    for (int g = 0; g < 3; ++g) {
        b.m_spPartProfileOptions[g] = std::make_shared<CObjConfigPartProfileOptions>(g);
        b.m_spPartProfileData[g] = std::make_shared<CObjConfigPartProfileData>(g);
    }
    b.m_nMeasureMode[0] = 1;
    b.m_nMeasureMode[1] = 2;
    // Both channels get time and distance records alike, so the writer has to choose by the
    // measuring mode and not by what is there.
    for (int c = 0; c < 2; ++c) {
        b.m_spConfigTime[c] = std::make_shared<CObjConfigSCTime>(c);
        b.m_spConfigDistance[c] = std::make_shared<CObjConfigSCDistance>(c);
        b.m_spConfigLearn[c] = std::make_shared<CObjConfigLearnRef>(c);
        b.m_spLearnCurve[c] = std::make_shared<CObjCurveVZK>(c, 1);
        b.m_spRunCurve[c] = std::make_shared<CObjCurveVZK>(c, 0);
    }

    auto snapshot = [&](bool learn, bool run) {
        const fs::path file = Data() / "snapshot.sav";
        // The file is opened for appending, so records of an earlier snapshot would stay in front
        // of the new ones.
        fs::remove(file);
        platform::AppendFile out;
        EXPECT_TRUE(out.Open(file));
        unit.WriteConfigSnapshot(out, learn, run);
        // Closed before the file is read back, so that the records are in it.
        out.Close();
        // (code, index byte) of every length-prefixed record, in file order
        std::vector<std::pair<int, int>> records;
        const std::string bytes = ReadAll(file);
        strivel::ByteReader in(bytes);
        while (in.Remaining() > 0) {
            // A record is a length of four bytes, highest first, and then its body, which begins
            // with the code and the index byte.
            const auto length = in.U32BE();
            const auto body = length ? in.Bytes(*length) : std::nullopt;
            // A missing length, a body shorter than promised and one without both leading bytes
            // end the reading as a failure, before the body is used.
            if (!body || body->size() < 2) {
                ADD_FAILURE() << "a record cut short";
                break;
            }
            records.emplace_back(uint8_t((*body)[0]), uint8_t((*body)[1]));
        }
        return records;
    };
    using R = std::vector<std::pair<int, int>>;
    // The index byte is the number plus one, so the pairs 65 and 66 with 1, 2 and 3 belong to
    // groups 0, 1 and 2.
    const R unitWide = {{36, 1}, {37, 1}, {40, 1}, {65, 1}, {66, 1}, {65, 2}, {66, 2}, {65, 3}, {66, 3}};
    EXPECT_EQ(snapshot(true, true), unitWide) << "no channel enabled: the unit-wide records alone";

    b.m_ChannelRec[1].channelEnabled = 1;
    R withChannel1 = unitWide;
    // Index byte 2 is channel 1. Channel 0 has the same records but is not enabled, so nothing of
    // it may appear.
    withChannel1.insert(withChannel1.end(), {{33, 2}, {32, 2}});
    EXPECT_EQ(snapshot(false, false), withChannel1) << "channel 1 of unit mode 20 follows group 1: by distance";
    // The two flags add the learn and run curves of the enabled channel behind its configuration.
    withChannel1.insert(withChannel1.end(), {{1, 2}, {2, 2}});
    EXPECT_EQ(snapshot(true, true), withChannel1);
}

}  // namespace
