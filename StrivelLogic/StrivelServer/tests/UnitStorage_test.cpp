// The unit's stored files through the unit operations: the running state,
// parts, defaults, calibration and wire data written by one unit and read back
// by a second one made on the same data folder, as after a restart.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ChannelBase.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigLearnRef.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjDefault.h"
#include "Shared/Settings/ConfigBase.h"
#include "Shared/Settings/SettingsKeys.h"
#include "Shared/Settings/StoredFiles.h"
#include "StrivelLogic/StrivelServer/CommandOrigin.h"
#include "StrivelLogic/StrivelServer/Storage/PartFiles.h"
#include "StrivelLogic/StrivelServer/Storage/WireData.h"
#include "StrivelLogic/StrivelServer/Unit.h"
#include "StrivelLogic/StrivelServer/tests/UnitFolders.h"
#include "StrivelLogic/StrivelServer/UnitBindings.h"
#include "StrivelLogic/StrivelServer/UnitLogStorage.h"
#include "StrivelLogic/StrivelServer/Storage/tests/StorageTest.h"
#include "tests/support/TestFolders.h"

namespace fs = std::filesystem;

namespace {

// Bytes go to disk exactly as given: binary mode keeps zero bytes and line ends unchanged, and
// truncation replaces an earlier file of the same name. Missing parent folders are created first,
// because opening an output stream does not create them.
void Put(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A file that is missing or cannot be opened reads as an empty string, so a caller that needs to
// tell missing from empty has to check for the file or for a size as well.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// With the error code overload a folder that does not exist gives an empty set instead of an
// exception, so a test may list a folder that no operation has created yet.
std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
    return names;
}

// Every command of a queue, each serialised with its code byte first.
std::vector<std::string> Drain(CommandQueue& queue) {
    // Draining removes the commands, so tests also call this just to discard what set-up has
    // posted before the step they check.
    std::vector<std::string> commands;
    CmdPtr cmd;
    while (queue.try_dequeue(cmd)) commands.push_back(cmd->Serialize());
    return commands;
}

// The code is the first byte of the serialised command, so an empty string must not be passed in.
// The cast to uint8_t keeps codes above 127 positive where char is signed.
std::vector<uint8_t> Codes(const std::vector<std::string>& commands) {
    std::vector<uint8_t> codes;
    for (const auto& cmd : commands) codes.push_back(uint8_t(cmd[0]));
    return codes;
}

// The whole serialised command has to match, text and data included. Order, repeats and other
// commands in the list are ignored; tests that care about those compare the full list instead.
bool Posted(const std::vector<std::string>& commands, const std::string& serialised) {
    for (const auto& cmd : commands)
        if (cmd == serialised) return true;
    return false;
}

// The expected bytes come from the record's own serialiser, which makes them directly comparable
// with what Drain returns for a queued command.
std::string GenericBytes(const CObjCmdGeneric& record) {
    std::string bytes;
    record.Serialize(bytes);
    return bytes;
}

// The braces select the character-list constructor, so a mode or channel of 0 stays in the string
// as a byte and the result is three bytes long in any case.
std::string ModeBytes(uint8_t mode, uint8_t channel) { return std::string{char(CMD_MODE), char(mode), char(channel)}; }

// A unit on the test's data folder with a channel block of its own, as the
// start-up makes it, without modules or threads.
struct TestUnit {
    // The channel block is filled before the operations are bound and the log storage is made on
    // the unit, so both start on a unit that already has its mode, folders and records. Calls
    // through m_Ops need the binding done here.
    explicit TestUnit(const fs::path& data, uint8_t unitMode = 1) {
        unit.m_nUnitMode = unitMode;
        unit.m_nChannelCount = uint8_t(CUnit::GroupCount(unitMode));
        PlaceUnitIn(unit, data);
        unit.m_pChannel = std::make_unique<CChannelBase>();
        CChannelBase& b = *unit.m_pChannel;
        b.m_nBlockUnitMode = unitMode;
        b.m_nRefCount[0] = b.m_nRefCount[1] = 1;
        b.m_nMeasureMode[0] = b.m_nMeasureMode[1] = 1;
        b.m_ChannelRec[0].channelEnabled = 1;
        b.m_spConfigDevice = std::make_shared<CObjConfigDevice>();
        b.m_spMachineInputs = std::make_shared<CObjConfigMachineInputs>();
        b.m_spMachineOutputs = std::make_shared<CObjConfigMachineOutputs>();
        // Both channels get their records whatever the unit mode is, so a test can work on channel
        // 1 in mode 1, as the calibration test does.
        for (int c = 0; c < 2; ++c) {
            b.m_spConfigGUI[c] = std::make_shared<CObjConfigGUI>(c);
            b.m_spConfigLearn[c] = std::make_shared<CObjConfigLearnRef>(c);
            b.m_spConfigPostAnalysis[c] = std::make_shared<CObjConfigPostAnalysis>(c, unitMode);
        }
        BindUnitOperations(unit);
        unit.m_pLogStorage = std::make_unique<CUnitLogStorage>(unit);
    }
    // The log storage is shut down while the unit it was made on is still whole, since the members
    // are destroyed after this body. It also runs after a test has called the unit's own Shutdown,
    // so m_pLogStorage must still be set then.
    ~TestUnit() { unit.m_pLogStorage->Shutdown(); }

    CChannelBase& Block() { return *unit.m_pChannel; }
    CUnitLogStorage& Storage() { return *unit.m_pLogStorage; }

    CUnit unit;
};

// GoogleTest builds a new fixture for each test, so the folders belong to one test, while two
// TestUnits made in the same test share them. That sharing is what stands for a restart. Units
// local to a test body are gone before the folders member is destroyed.
class UnitStorageTest : public ::testing::Test {
protected:
    fs::path Data() const { return m_folders.Data(); }
    fs::path Cur() const { return Data() / strivel::kCurSettingsFolder; }
    fs::path Defaults() const { return Data() / strivel::kDefaultSettingsFolder; }

    testsupport::IsolatedFolders m_folders;
};

// ---- running state ----

TEST_F(UnitStorageTest, CountersHistoriesSigmaAndWireDataSurviveARestart) {
    // The part name stored below has this file to match, while the I/O set name has none and is
    // expected back empty. The length 3 is given because the last byte is a zero, which would
    // otherwise end the string early.
    Put(Data() / "PartManager" / "Crimp7.pp", std::string("\x01\x02\x00", 3));
    // The record is 89 bytes with 42 in the first byte and the text from offset 4. Five zero bytes
    // are replaced by five characters, so the length stays 89. The line read back later begins
    // "42,LOT-9,", which is 2 + 1 + 5 + 1 = 9 characters.
    std::string dataPoint(89, '\0');
    dataPoint[0] = 42;
    dataPoint.replace(4, 5, "LOT-9");
    {
        TestUnit first(Data());
        CChannelBase& b = first.Block();
        b.m_nMeasureMode[0] = 2;
        b.m_ChannelRec[0].goodCount = 17;
        b.m_ChannelRec[0].badCount = 3;
        b.m_ChannelRec[0].channelValue = 20;
        b.m_GroupRec[0].lastOutputEvent = 7;
        b.m_dqRegionHistory[0] = {1, 2, 3};
        b.m_dqRegionHistory2[2] = {9};
        b.m_spConfigPostAnalysis[0]->m_Block.dynFlags = 1;  // item 6 bit 0: the sigma option
        // The three values agree with each other: the mean of 0.5 and 0.25 is 0.375, and both lie
        // 0.125 from it. These fractions are exact in binary, so the later comparisons need no
        // tolerance.
        b.m_dqCdaHistory[0] = {0.5, 0.25};
        b.m_dCdaStdDev[0] = 0.125;
        b.m_dCdaMean[0] = 0.375;
        b.m_spPartProfile->m_strName = "Crimp7";
        b.m_strText = "NoSuchIO";
        first.unit.SaveLogicState();
        b.m_ChannelRec[0].goodCount = 18;  // the second save is the newer copy
        first.unit.SaveLogicState();
        first.unit.SaveChannelHistory(0);
        first.unit.m_Ops.WireData(CObjCmdGeneric(GEN_DATA_POINT, std::string(), dataPoint));
    }
    EXPECT_TRUE(Listing(Cur()).count("SV8LogicChan.esv"));

    TestUnit second(Data());
    CChannelBase& b = second.Block();
    // TestUnit sets this word to 1, so it is cleared first; otherwise the check for 1 after
    // loading would hold even if the load left it alone.
    b.m_ChannelRec[0].channelEnabled = 0;
    ASSERT_TRUE(second.unit.m_Ops.LoadLogicState());
    EXPECT_EQ(b.m_nMeasureMode[0], 2);
    EXPECT_EQ(b.m_ChannelRec[0].goodCount, 18);
    EXPECT_EQ(b.m_ChannelRec[0].badCount, 3);
    EXPECT_EQ(b.m_ChannelRec[0].channelValue, 20u);
    EXPECT_EQ(b.m_ChannelRec[0].channelEnabled, 1) << "the stored channel is in use";
    EXPECT_EQ(b.m_ChannelRec[0].modeNotice, 10) << "the in-use word is the channel-enabled word, nothing beside it";
    EXPECT_EQ(b.m_GroupRec[0].lastOutputEvent, 7);
    EXPECT_EQ(b.m_dqRegionHistory[0], (std::deque<uint16_t>{1, 2, 3}));
    EXPECT_EQ(b.m_dqRegionHistory2[2], (std::deque<uint16_t>{9}));
    EXPECT_EQ(b.m_dqCdaHistory[0], (std::deque<double>{0.5, 0.25}));
    EXPECT_EQ(b.m_dCdaStdDev[0], 0.125);
    EXPECT_EQ(b.m_dCdaMean[0], 0.375);
    EXPECT_EQ(b.m_spPartProfile->m_strName, "Crimp7");
    EXPECT_EQ(b.m_strText, "") << "an I/O set without its file is dropped";

    strivel::storage::WireDataTable wire;
    ASSERT_TRUE(strivel::storage::LoadWireData(Cur(), wire));
    // The entry is tested before it is dereferenced, as a slot of the table can be empty.
    ASSERT_TRUE(wire[0]);
    EXPECT_EQ(wire[0]->text.substr(0, 9), "42,LOT-9,");
}

// The setting keeps the path as given, and empty for the weekly log, so the
// next start opens the same kind of log again.
TEST_F(UnitStorageTest, ResultLogPathIsStoredEmptyForTheWeeklyLog) {
    // This file lies in the same folder as the weekly file of the case before it, yet its path is
    // stored and the other is not, so the folder alone does not decide which kind of log it is.
    const fs::path plant = Data() / "Logging" / "results.txt";
    const struct {
        const char* name;
        std::string path;
        std::string stored;
    } cases[] = {
        {"weekly log", "", ""},
        {"a weekly file's own path", (Data() / "Logging" / "2026_week_50.csv").string(), ""},
        {"the plant's record file", plant.string(), plant.string()},
    };
    for (const auto& c : cases) {
        TestUnit unit(Data());
        auto store = std::make_shared<CConfigBase>();
        // A value is put in beforehand so that an empty text afterwards shows the setting was
        // written, not merely left unset.
        store->SetString(strivel::settings::kSaveCurveDataFile.key, "before");
        unit.Block().m_spSettingsStore = store;
        ASSERT_TRUE(unit.Storage().OpenResultLog(c.path)) << c.name;
        const auto& texts = store->Texts();
        const auto it = texts.find(strivel::settings::kSaveCurveDataFile.key);
        ASSERT_NE(it, texts.end()) << c.name;
        EXPECT_EQ(it->second, c.stored) << c.name;
    }
}

TEST_F(UnitStorageTest, SecondGroupsChannelIsMarkedInUseByItsEnabledWord) {
    {
        TestUnit first(Data(), 20);
        // Saved as 0, so the 1 expected after loading is not the saved value coming back: the load
        // itself marks the second group's channel as in use.
        first.Block().m_ChannelRec[1].channelEnabled = 0;
        first.unit.SaveLogicState();
    }
    TestUnit second(Data(), 20);
    ASSERT_TRUE(second.unit.m_Ops.LoadLogicState());
    EXPECT_EQ(second.Block().m_ChannelRec[1].channelEnabled, 1);
    EXPECT_EQ(second.Block().m_ChannelRec[1].modeNotice, 10) << "the word beside it is left alone";
}

// A load that finds no file returns false and leaves the block as it was, so counters already in
// memory keep their values.
TEST_F(UnitStorageTest, WithoutAStoredStateNothingChanges) {
    TestUnit unit(Data());
    unit.Block().m_ChannelRec[0].goodCount = 5;
    EXPECT_FALSE(unit.unit.m_Ops.LoadLogicState());
    EXPECT_EQ(unit.Block().m_ChannelRec[0].goodCount, 5);
}

// ---- parts ----

TEST_F(UnitStorageTest, PartIsSavedListedAndLoadedByName) {
    const std::string longName = "Crimp A 16mm-0123456789abcdefghij";  // 33 characters: kept as 30
    // The prefix "Crimp A 16mm-" takes 13 characters and the digits 10, so the cut at 30 keeps the
    // letters a to g and drops "hij".
    const std::string name = longName.substr(0, 30);
    std::vector<uint8_t> savedCodes;
    {
        TestUnit first(Data());
        first.Block().m_spConfigGUI[0]->SetDouble(10, 1.5);
        // With 1, 1 a part is written: the clients get GEN_CALIBRATE with the shortened name,
        // which also becomes the profile's name. With 0, 0 further down the machine I/O set is
        // written under the same name and the clients get GEN_IO_NAME.
        first.unit.m_Ops.SavePart(1, 1, strivel::storage::kPartLoadCurvesAlways, longName);
        EXPECT_TRUE(Posted(Drain(first.unit.m_qOutA), GenericBytes(CObjCmdGeneric(GEN_CALIBRATE, name))));
        EXPECT_EQ(first.Block().m_spPartProfile->m_strName, name);
        first.unit.m_Ops.SavePart(0, 0, 0, name);
        EXPECT_TRUE(Posted(Drain(first.unit.m_qOutA), GenericBytes(CObjCmdGeneric(GEN_IO_NAME, name))));
        // The file is read back through a store of its own, so the check rests on what is on disk
        // and not on what the unit holds in memory.
        const auto part = strivel::storage::CPartStore(Data()).ReadPartFile(name, strivel::storage::PartKind::Part);
        ASSERT_EQ(part.status, strivel::storage::PartReadStatus::Ok);
        for (const auto& record : part.file.records) savedCodes.push_back(uint8_t(record[0]));
        EXPECT_EQ(savedCodes, (std::vector<uint8_t>{CMD_CONFIG_DEVICE, 32, 31, 60})) << "device, then channel 0's settings";
        // The name appears once although an I/O set of the same name is stored too, so this
        // listing covers parts alone. The separator also follows the last name.
        EXPECT_EQ(strivel::storage::CPartStore(Data()).ListPartFiles(0, "|"), name + "|");
    }

    TestUnit second(Data());
    second.Block().m_dqRegionHistory[0] = {4, 5};
    Drain(second.unit.m_qIn);
    second.unit.m_Ops.LoadPart(0, 0, name);  // flag 4: loads without the learn permission
    // The full order is compared: four codes from the part file, one trigger, then three for the
    // I/O set, eight in all. A change in what SavePart writes reaches this list through
    // savedCodes.
    std::vector<uint8_t> expected = savedCodes;
    expected.push_back(CMD_LEARN_TRIGGER);
    for (uint8_t code : {uint8_t(36), uint8_t(37), uint8_t(CMD_INPUTS_RESEND)}) expected.push_back(code);
    EXPECT_EQ(Codes(Drain(second.unit.m_qIn)), expected) << "the part's records, the trigger, then its I/O set";
    EXPECT_EQ(second.Block().m_spPartProfile->m_strName, name);
    EXPECT_EQ(second.Block().m_strText, name);
    EXPECT_TRUE(second.Block().m_dqRegionHistory[0].empty());
    EXPECT_EQ(second.unit.m_bPartLoading, 1);
    const auto told = Drain(second.unit.m_qOutA);
    EXPECT_TRUE(Posted(told, GenericBytes(CObjCmdGeneric(GEN_PART_LOADING))));
    EXPECT_TRUE(Posted(told, GenericBytes(CObjCmdGeneric(GEN_IO_NAME, name)))) << "the clients hear of the I/O set in force";
}

// The clients hear the name of the machine I/O set in force whenever it changes.
TEST_F(UnitStorageTest, LoadingAMachineIoSetTellsTheClientsItsName) {
    TestUnit unit(Data());
    unit.unit.m_Ops.SavePart(0, 0, 0, "Press7");
    // Starting with no set in force makes the first case a real change, and the drain removes what
    // the save and this call have told the clients.
    unit.unit.m_Ops.LoadPartIO("");
    Drain(unit.unit.m_qOutA);
    const struct {
        const char* name;
        std::string load;
        std::string inForce;
        std::vector<std::string> told;
    } cases[] = {
        {"a stored set", "Press7", "Press7", {GenericBytes(CObjCmdGeneric(GEN_IO_NAME, std::string("Press7")))}},
        {"a set that is not stored changes nothing", "Press9", "Press7", {}},
        {"no set", "", "", {GenericBytes(CObjCmdGeneric(GEN_IO_NAME, std::string()))}},
    };
    // The cases depend on their order: "Press9" is expected to leave "Press7" in force because the
    // case before it loaded that set. The complete list is compared, so the refused name must
    // produce no message at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit.unit.m_Ops.LoadPartIO(c.load);
        EXPECT_EQ(unit.Block().m_strText, c.inForce);
        EXPECT_EQ(Drain(unit.unit.m_qOutA), c.told);
    }
}

struct AskCase {
    const char* name;
    uint8_t permitted, answer;
    uint8_t reply;  // 0: the part loads
};

class PartAsk : public UnitStorageTest, public ::testing::WithParamInterface<AskCase> {};

TEST_P(PartAsk, CurvesStoredAndAskedFor) {
    TestUnit unit(Data());
    unit.Block().m_spConfigDevice->SetByte(33, 2);  // this unit asks before loading curves
    // The part is written directly, with one record of two bytes, so its code 0x28 at the front of
    // the input queue shows that the load went ahead.
    strivel::storage::CPartStore(Data()).WritePartFile("P", strivel::storage::PartKind::Part, 3, {"\x28\x01"});
    // LoadPart takes the answer first and the permission second, the reverse of their order in
    // AskCase. The case {1, 2} therefore becomes LoadPart(2, 1, "P").
    unit.unit.m_Ops.LoadPart(GetParam().answer, GetParam().permitted, "P");
    const auto posted = Drain(unit.unit.m_qOutA);
    const auto queued = Codes(Drain(unit.unit.m_qIn));
    if (GetParam().reply == 0) {
        EXPECT_EQ(queued.front(), 0x28);
        EXPECT_EQ(unit.Block().m_spPartProfile->m_nLoadOption, GetParam().answer);
        return;
    }
    EXPECT_TRUE(queued.empty());
    // A GEN_PART_LOAD reply carries the part's name, while the other reply is the bare code. The
    // bytes are compared whole, so the expected record has to be built in the matching form.
    const CObjCmdGeneric reply =
        GetParam().reply == GEN_PART_LOAD ? CObjCmdGeneric(GEN_PART_LOAD, std::string("P")) : CObjCmdGeneric(GetParam().reply);
    EXPECT_TRUE(Posted(posted, GenericBytes(reply)));
}

// Without permission and without an answer the reply is GEN_PART_NEEDS_LEARN and not the question,
// so the permission is decided before the operator is asked. With permission, answer 0 leads to
// the question and answer 2 loads the part.
INSTANTIATE_TEST_SUITE_P(Decisions, PartAsk,
                         ::testing::Values(AskCase{"NoLearnPermission", 0, 0, GEN_PART_NEEDS_LEARN},
                                           AskCase{"PermittedNotYetAsked", 1, 0, GEN_PART_LOAD},
                                           AskCase{"OperatorChoseCurves", 1, 2, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadPartCase {
    const char* name;
    std::string bytes;
};

class BadPart : public UnitStorageTest, public ::testing::WithParamInterface<BadPartCase> {};

TEST_P(BadPart, ChangesNothingAndTellsTheClients) {
    TestUnit unit(Data());
    CChannelBase& b = unit.Block();
    // History, counter and curve file get known contents first, so that a load which clears or
    // deletes something before it has checked the whole part file would show up below.
    b.m_dqRegionHistory[0] = {4, 5};
    b.m_ChannelRec[0].goodCount = 9;
    const fs::path curve = Cur() / (std::string(strivel::kCurveLearnPrefix) + "a0");
    Put(curve, "a reference curve");
    Put(Data() / "PartManager" / "Broken.pp", GetParam().bytes);
    Drain(unit.unit.m_qIn);
    // Answer 2 with permission 1 is the combination that loads a good part in PartAsk, so a
    // refusal here comes from the file's contents.
    unit.unit.m_Ops.LoadPart(2, 1, "Broken");
    EXPECT_TRUE(Drain(unit.unit.m_qIn).empty()) << "no record is posted";
    EXPECT_EQ(Drain(unit.unit.m_qOutA), (std::vector<std::string>{ModeBytes(MODE_PART_ERROR, 0)}));
    EXPECT_EQ(Read(curve), "a reference curve");
    EXPECT_EQ(b.m_dqRegionHistory[0], (std::deque<uint16_t>{4, 5}));
    EXPECT_EQ(b.m_ChannelRec[0].goodCount, 9);
    EXPECT_EQ(unit.unit.m_bPartLoading, 0);
}

// Three leading bytes are followed by records, each after a four-byte length with the high byte
// first. RecordCutShort has a whole record of 2 bytes, then a length of 00 00 01 00, which is 256,
// with one byte behind it. Nothing may be posted, not even the whole first record. The string
// sizes are given because of the zero bytes.
INSTANTIATE_TEST_SUITE_P(
    Files, BadPart,
    ::testing::Values(BadPartCase{"VersionZero", std::string("\x00\x00\x04\x00\x00\x00\x02\x28\x01", 9)},
                      BadPartCase{"RecordCutShort", std::string("\x01\x02\x04\x00\x00\x00\x02\x28\x01\x00\x00\x01\x00\x3c", 14)},
                      BadPartCase{"ZeroLengthRecord", std::string("\x01\x02\x04\x00\x00\x00\x00", 7)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnitStorageTest, NamesThatAreNoPlainFileNameAreRefused) {
    TestUnit unit(Data());
    // The names cover a step out of the folder, a subfolder and a control character. Saving and
    // loading are both tried, since either one would turn the name into a path.
    for (const std::string& name : {std::string("../escape"), std::string("a/b"), std::string("x\x01", 2)}) {
        unit.unit.m_Ops.SavePart(1, 1, 0, name);
        unit.unit.m_Ops.LoadPart(2, 1, name);
    }
    // From PartManager, "../escape" would end up in the data folder itself, so that is where a
    // stray file is looked for.
    EXPECT_FALSE(fs::exists(Data() / "escape.pp"));
    EXPECT_TRUE(Listing(Data() / "PartManager").empty());
    EXPECT_TRUE(Drain(unit.unit.m_qIn).empty());
}

TEST_F(UnitStorageTest, CurrentPartIsRewrittenOnTheCommandLoopTurn) {
    TestUnit unit(Data());
    unit.unit.m_Ops.SaveCurrentPart(0x20);  // no current part: nothing
    unit.unit.m_Ops.SavePart(1, 1, 0x20, "Live");
    const fs::path file = Data() / "PartManager" / "Live.pp";
    // The file is removed so that its return can be credited to the rewrite. SaveCurrentPart
    // leaves it missing, and it is back after DrainCopyQueue, which does the writing.
    fs::remove(file);
    unit.unit.m_Ops.SaveCurrentPart(0x20);
    EXPECT_FALSE(fs::exists(file)) << "a cycle thread only asks";
    unit.Storage().DrainCopyQueue();
    ASSERT_TRUE(fs::exists(file));
    // The third byte of the file is the load option handed to the save, here 0x20.
    EXPECT_EQ(Read(file).substr(0, 3), std::string("\x01\x02\x20", 3));
}

TEST_F(UnitStorageTest, ACopyLeftInTheQueueAtTheStopIsStillRecorded) {
    TestUnit unit(Data());
    // A log set has to be open before the copy is queued, as the copy is looked for in that set's
    // index file.
    ASSERT_TRUE(unit.Storage().m_LogSets.OpenAutoLogSet(false, false));
    // The cycle thread queued the copy of a run curve it has just sent; the
    // command loop ended before its next idle turn.
    unit.unit.m_qCopy.enqueue(storagetest::RunCurve(0, 7));
    // Shutdown has to work off the copy queue before the log set closes. The curve made with 0 and
    // 7 is then found as ",0-7" in the index.
    unit.unit.Shutdown();
    std::string index;
    // The length is tested before substr, because for a name under four characters the unsigned
    // subtraction would wrap and substr would throw. The folder is searched by extension, so the
    // test does not depend on the set's exact name.
    for (const auto& name : Listing(unit.unit.m_AutoLogFolder))
        if (name.size() > 4 && name.substr(name.size() - 4) == ".set") index += Read(unit.unit.m_AutoLogFolder / name);
    EXPECT_NE(index.find(",0-7"), std::string::npos) << index;
}

// ---- defaults ----

TEST_F(UnitStorageTest, DefaultsAreSavedListedAndRestored) {
    TestUnit unit(Data());
    // The name is passed as bytes with a length, so the 5 counts the letters of "Line1" without
    // the closing zero.
    auto save = std::make_shared<CObjDefault>(0, CObjDefault::kKindSave, reinterpret_cast<const uint8_t*>("Line1"), 5);
    unit.unit.m_Ops.SaveDefaults(save);
    ASSERT_TRUE(fs::exists(Defaults() / "Line1.fdz"));
    // The saving unit's mode is written beside the defaults, 1 here from TestUnit's default
    // argument. Read works in binary mode, so the carriage return is still there to compare.
    EXPECT_NE(Read(Defaults() / "DefaultInfo.txt").find("UnitMode,1\r\n"), std::string::npos);
    const std::string device = Read(Defaults() / "ConfigDevice.sv");
    ASSERT_FALSE(device.empty());

    Drain(unit.unit.m_qOutA);
    unit.unit.m_Ops.SendDefaultsList();
    EXPECT_TRUE(Posted(Drain(unit.unit.m_qOutA), GenericBytes(CObjCmdGeneric(GEN_DEFAULTS_LIST, "Line1.fdz"))));

    // The loose file is changed after the save, so getting the earlier bytes back proves that they
    // came out of the archive.
    Put(Defaults() / "ConfigDevice.sv", "changed since");
    Put(Cur() / (std::string(strivel::kCurveLearnPrefix) + "a0"), "a reference curve");
    Drain(unit.unit.m_qIn);
    // The name is given without the extension, although the list sent to the clients shows it as
    // "Line1.fdz".
    unit.unit.m_Ops.RestoreDefaults("Line1");
    EXPECT_EQ(Read(Defaults() / "ConfigDevice.sv"), device);
    EXPECT_FALSE(fs::exists(Cur() / (std::string(strivel::kCurveLearnPrefix) + "a0")));
    const auto queued = Codes(Drain(unit.unit.m_qIn));
    ASSERT_FALSE(queued.empty());
    EXPECT_EQ(queued.front(), 36) << "the defaults are posted, machine inputs first";
    // The relearn is queued behind the restored records, so it is handled after them. The restore
    // has also removed the old reference curve.
    EXPECT_EQ(queued.back(), CMD_RESTART_LEARN);
}

TEST_F(UnitStorageTest, RestoreThatDoesNotUnpackChangesNothing) {
    TestUnit unit(Data());
    Put(Defaults() / "ConfigDevice.sv", "the defaults in force");
    // The file starts with the zip signature but holds no archive behind it, so it has to fail
    // during unpacking and not at a first look at its header.
    Put(Defaults() / "Broken.fdz", "PK\x03\x04 not a whole archive");
    const fs::path curve = Cur() / (std::string(strivel::kCurveLearnPrefix) + "a0");
    Put(curve, "a reference curve");
    Drain(unit.unit.m_qIn);
    // The three names fail in different ways: an archive that does not unpack, a file that is not
    // there, and a path leading out of the defaults folder. The checks afterwards hold for all
    // three together.
    for (const char* name : {"Broken", "Missing", "../Broken"}) unit.unit.m_Ops.RestoreDefaults(name);
    EXPECT_EQ(Read(Defaults() / "ConfigDevice.sv"), "the defaults in force");
    EXPECT_EQ(Read(curve), "a reference curve");
    EXPECT_TRUE(Drain(unit.unit.m_qIn).empty()) << "no reload and no relearn";
}

TEST_F(UnitStorageTest, DefaultsOfAnotherUnitTypeAreRefused) {
    // A unit of mode 2 saves into the same data folder, so the archive is complete and readable
    // and differs in the unit type it was saved for. The mode 1 unit answers with GEN_DEVICE_FLAG
    // and queues nothing.
    TestUnit other(Data(), 2);
    auto save = std::make_shared<CObjDefault>(0, CObjDefault::kKindSave, reinterpret_cast<const uint8_t*>("Type2"), 5);
    other.unit.m_Ops.SaveDefaults(save);
    TestUnit unit(Data(), 1);
    Drain(unit.unit.m_qIn);
    unit.unit.m_Ops.RestoreDefaults("Type2");
    EXPECT_TRUE(Posted(Drain(unit.unit.m_qOutA), GenericBytes(CObjCmdGeneric(GEN_DEVICE_FLAG))));
    EXPECT_TRUE(Drain(unit.unit.m_qIn).empty());
}

// ---- calibration ----

TEST_F(UnitStorageTest, CalibrationIsStoredAndAppliedAgainAfterARestart) {
    {
        TestUnit first(Data());
        first.unit.m_Ops.SaveCalibration(1, 1.02, -0.5);
        EXPECT_EQ(first.Block().m_spConfigGUI[1]->GetDouble(10), 1.02);
        EXPECT_EQ(first.Block().m_spConfigGUI[1]->GetDouble(11), -0.5);
        // The flags lie one byte per channel from byte 4, so channel 1 uses byte 5. The last check
        // of this test reads byte 4 to show that channel 0 stays unmarked.
        EXPECT_EQ(first.Block().m_spConfigDevice->GetByte(5), 1) << "channel 1's calibration flag";
        EXPECT_TRUE(fs::exists(Cur() / "ConfigGUI.1")) << "the display record is saved";
        first.unit.m_Ops.SaveCalibration(3, 2.0, 0.0);  // no such calibrated channel
    }
    // In the data folder: the program folder may be read-only.
    const std::string file = Read(Data() / "Calibration.svs");
    // A missing file would read as an empty string, so the size is asserted before the first byte
    // is accessed.
    ASSERT_EQ(file.size(), 73u);
    EXPECT_EQ(file[0], 1);
    EXPECT_FALSE(fs::exists(Data() / "program" / "Calibration.svs"));

    TestUnit second(Data());
    // The second unit starts with new records, and it is this call that brings the stored values
    // into them.
    second.unit.m_Ops.SendCalibration();
    // The comparison is exact although 1.02 has no exact binary form, so the value must pass
    // through the file without rounding.
    EXPECT_EQ(second.Block().m_spConfigGUI[1]->GetDouble(10), 1.02);
    EXPECT_EQ(second.Block().m_spConfigGUI[1]->GetDouble(11), -0.5);
    EXPECT_EQ(second.Block().m_spConfigGUI[0]->GetDouble(10), 1.0);
    EXPECT_EQ(second.Block().m_spConfigDevice->GetByte(5), 1);
    EXPECT_EQ(second.Block().m_spConfigDevice->GetByte(4), 0);
}


// ---- the origin of what a load posts ----

// Every load that posts stored records into the input queue: the commands
// posted while a station's command is handled are the station's; those posted
// for the local link are not marked.
TEST_F(UnitStorageTest, WhatALoadPostsCarriesTheOriginOfTheCommandThatAskedForIt) {
    TestUnit unit(Data());
    CUnit& u = unit.unit;
    u.m_Ops.SavePart(1, 1, strivel::storage::kPartLoadCurvesAlways, "Crimp7");  // loads without asking
    u.m_Ops.SavePart(0, 0, 0, "Crimp7");
    u.m_Ops.SaveDefaults(std::make_shared<CObjDefault>(0, CObjDefault::kKindSave, reinterpret_cast<const uint8_t*>("Line1"), 5));
    const std::string record = GenericBytes(CObjCmdGeneric(GEN_FACTORY_RESET));
    // The length is put in the last of four bytes with the upper three fixed at zero, which is
    // right as long as the serialised record stays under 256 bytes.
    const auto n = char(record.size());
    const std::string records = std::string{0, 0, 0, n} + record + std::string{0, 0, 0, n} + record;
    // Part data holds configuration records only (anything else is refused whole).
    const std::string partRecords("\0\0\0\x03\x1F\0\x01", 7), ioRecords("\0\0\0\x03\x24\0\x01", 7);
    auto factory = std::make_shared<CObjDefault>(0, 254, reinterpret_cast<const uint8_t*>("x"), 1);
    factory->m_nIndex = 254;

    const struct {
        const char* name;
        // The lambdas refer to the local strings and the unit by reference, so those must stay
        // alive and unchanged until the loops below are done.
        std::function<void()> load;
    } loads[] = {
        {"records from a buffer", [&] { u.PostRecordsFromBuffer(records); }},
        {"part-profile data", [&] { u.LoadPartProfile("P", 0, std::string("\x01\x01", 2) + partRecords); }},
        {"machine I/O data", [&] { u.LoadPartIoData("P", std::string("\x01\x02", 2) + ioRecords); }},
        {"stored part", [&] { u.m_Ops.LoadPart(0, 0, "Crimp7"); }},
        {"stored machine I/O set", [&] { u.m_Ops.LoadPartIO("Crimp7"); }},
        {"restored defaults", [&] { u.m_Ops.RestoreDefaults("Line1"); }},
        {"defaults reload", [&] { u.m_Ops.RestoreDefaults(""); }},
        {"factory settings", [&] { u.m_Ops.SaveDefaults(factory); }},  // last: it empties what the others read
    };
    // One request carries a station's mark and the other has none, and the code is the same, so a
    // difference in what gets posted comes from the mark.
    const CmdPtr request = MarkFromRemote(CCmdBase(CMD_GENERIC), "192.0.2.7:4100");
    const CCmdBase localRequest(CMD_GENERIC);
    for (const auto& load : loads) {
        // The local run follows the station run of the same load, so a station mark that outlived
        // its scope would show up in it. A load must also be able to post its records twice in a
        // row.
        for (bool fromStation : {true, false}) {
            SCOPED_TRACE(std::string(load.name) + (fromStation ? " for a station" : " for the local link"));
            Drain(u.m_qIn);
            {
                // The scope must be a named object: an unnamed one would end before the load runs,
                // and the commands would be posted outside any handling.
                const CHandlingScope scope(fromStation ? *request : localRequest);
                load.load();
            }
            // The command objects are kept here instead of using Drain, because the origin is
            // asked of the command itself and Drain returns serialised bytes.
            std::vector<CmdPtr> posted;
            CmdPtr cmd;
            while (u.m_qIn.try_dequeue(cmd)) posted.push_back(cmd);
            // Without this check a load that posts nothing would pass, since the loop below would
            // have nothing to examine.
            EXPECT_FALSE(posted.empty());
            for (const CmdPtr& p : posted) {
                EXPECT_EQ(IsFromRemote(*p), fromStation) << int(p->Code());
                if (fromStation) {
                    EXPECT_EQ(StationOf(*p), "192.0.2.7:4100");
                }
            }
        }
    }
    // Outside every command's handling, what the logic posts is its own.
    u.PostRecordsFromBuffer(records);
    CmdPtr cmd;
    while (u.m_qIn.try_dequeue(cmd)) EXPECT_FALSE(IsFromRemote(*cmd));
}

}  // namespace
