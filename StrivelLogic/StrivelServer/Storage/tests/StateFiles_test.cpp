// The logic-state, channel-history, sigma and wire-data files: their bytes,
// the choice of the stored copy, the old versions, the counts that cannot be
// trusted, and a save cut off by a killed process.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "StrivelLogic/StrivelServer/Storage/ChannelHistory.h"
#include "StrivelLogic/StrivelServer/Storage/LogicState.h"
#include "StrivelLogic/StrivelServer/Storage/SigmaFile.h"
#include "StrivelLogic/StrivelServer/Storage/WireData.h"
#include "StrivelLogic/StrivelServer/Storage/tests/StorageTest.h"
#include "Shared/Settings/RecordFile.h"

using namespace storagetest;

namespace {

// Gives each test its own CurSettings folder plus two helpers: hooks that answer from the test's
// PartManager folder, and tables with a recognisable fill.
class StateFilesTest : public StorageFolders {
protected:
    // Made up front because several tests copy a fixture straight into the folder, and
    // fs::copy_file does not create missing folders.
    void SetUp() override { fs::create_directories(Cur()); }
    fs::path Cur() const { return Data() / "CurSettings"; }

    // A part counts as present when its .pp or .io file exists, so a test steers the decoding by
    // creating the file or not. The lambdas hold this and must not outlive the fixture.
    LogicStateHooks PartHooks() {
        LogicStateHooks hooks;
        hooks.partExists = [this](const std::string& name) { return fs::exists(Data() / "PartManager" / (name + ".pp")); };
        hooks.ioPartExists = [this](const std::string& name) { return fs::exists(Data() / "PartManager" / (name + ".io")); };
        return hooks;
    }

    // Group records get fill + 1, so bytes that land in the wrong kind of record show up: 0x40 in
    // the channels means 0x41 in the groups. Everything else keeps its default.
    static LogicStateTables Filled(uint8_t fill) {
        LogicStateTables t;
        for (auto& record : t.channelRec) record.fill(fill);
        for (auto& group : t.groupRec) group.fill(uint8_t(fill + 1));
        return t;
    }
};

TEST_F(StateFilesTest, SavesAlternateAndSigmaTakesTheOtherLetter) {
    CLogicStateFiles files(Cur());
    SigmaTables sigma;
    const std::string record = EncodeLogicState(LogicStateTables{}, 2);
    files.SaveLogicState(record, &sigma);
    // State and sigma start on opposite letters, d and e, and swap with each save. The second save
    // therefore completes both pairs, and the state letter is back at d.
    EXPECT_EQ(Listing(Cur()), (std::set<std::string>{"SV8LogicChan.dsv", "SV8Sigma.esv"}));
    files.SaveLogicState(record, &sigma);
    EXPECT_EQ(Listing(Cur()),
              (std::set<std::string>{"SV8LogicChan.dsv", "SV8LogicChan.esv", "SV8Sigma.dsv", "SV8Sigma.esv"}));
    EXPECT_EQ(files.StateLetter(), 'd');
}

TEST_F(StateFilesTest, VersionSixLayoutAndRoundTrip) {
    LogicStateTables t = Filled(0x40);
    t.measureMode = {2, 1};
    t.refCount = {2, 1};
    t.partName = "Part7";
    t.ioPartName = "IO3";
    const std::string record = EncodeLogicState(t, 1);
    // A head of 5 bytes, 78 for each of the two channels counted in refCount[0], 41 for each of
    // the three groups, then both names behind two-byte lengths: 5 + 156 + 123 + 7 + 5 = 296.
    ASSERT_EQ(record.size(), 5 + 2 * 78 + 3 * 41 + 2 + 5 + 2 + 3);
    EXPECT_EQ(record.substr(0, 5), std::string("\x06\x02\x01\x02\x01", 5));
    // Name lengths are stored high byte first. The explicit 12 is needed because the expected text
    // begins with a zero byte, which would otherwise end the literal at once.
    EXPECT_EQ(record.substr(record.size() - 12), std::string("\x00\x05Part7\x00\x03IO3", 12));

    // Only Part7.pp is created. The hooks ask whether a file exists and do not look at its bytes,
    // so Part7 survives the decoding and IO3 does not.
    Put(Data() / "PartManager" / "Part7.pp", "\x01\x02\x00");
    LogicStateTables loaded;
    ASSERT_TRUE(DecodeLogicState(record, true, 1, loaded, PartHooks()));
    EXPECT_EQ(loaded.measureMode, t.measureMode);
    EXPECT_EQ(loaded.refCount[0], 2);
    EXPECT_EQ(loaded.loadedRefCount, 2);
    EXPECT_TRUE(loaded.multiReference) << "unit mode 1 with more than one reference";
    EXPECT_EQ(loaded.channelRec[1][10], 0x40);
    EXPECT_EQ(loaded.channelRec[1][kChannelPromptAt], 0) << "open prompts are not restored";
    EXPECT_EQ(loaded.channelRec[2][10], 0) << "only the stored channels";
    // All three group records are stored whatever the reference count is, so the last one is
    // filled too, with 0x40 + 1.
    EXPECT_EQ(loaded.groupRec[2][0], 0x41);
    EXPECT_EQ(loaded.partName, "Part7");
    EXPECT_EQ(loaded.ioPartName, "") << "PartManager/IO3.io does not exist";
}

// Three references in group 0 would set both fields in unit mode 1. In mode 2 the decoding reports
// no loaded count and no multiple references.
TEST_F(StateFilesTest, OtherUnitModesKeepTheirCounts) {
    LogicStateTables t;
    t.refCount = {3, 1};
    const std::string record = EncodeLogicState(t, 2);
    LogicStateTables loaded;
    loaded.refCount = {3, 1};
    ASSERT_TRUE(DecodeLogicState(record, true, 2, loaded));
    EXPECT_FALSE(loaded.loadedRefCount);
    EXPECT_FALSE(loaded.multiReference);
}

TEST_F(StateFilesTest, VersionFourFillsOnly37BytesOfEachRecord) {
    fs::copy_file(Fixture("logic-state-v4-two-channels.dsv"), Cur() / "SV8LogicChan.dsv");
    Put(Data() / "PartManager" / "Part7.pp", "\x01\x02\x00");
    // 0xAA differs from the fixture's 0x11 and 0x22, so a byte that the load left alone can be
    // told from one that it wrote.
    LogicStateTables t = Filled(0xAA);
    t.refCount = {2, 1};
    std::array<ChannelHistory, kStateChannels> histories;
    SigmaTables sigma;
    ASSERT_TRUE(CLogicStateFiles(Cur()).LoadLogicState(1, t, histories, sigma, PartHooks()));
    EXPECT_EQ(t.measureMode, (std::array<int32_t, 2>{2, 1}));
    EXPECT_EQ(t.refCount[0], 2);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(t.channelRec[size_t(c)][0], c == 0 ? 0x11 : 0x22);
        // Index 36 is the last of the 37 stored bytes and 37 the first one beyond them, so the two
        // checks pin the boundary from both sides.
        EXPECT_EQ(t.channelRec[size_t(c)][36], c == 0 ? 0x11 : 0x22);
        EXPECT_EQ(t.channelRec[size_t(c)][37], 0xAA) << "beyond the stored 37 bytes the record keeps its value";
        EXPECT_EQ(t.channelRec[size_t(c)][kChannelClearedBeforeV6], 0);
    }
    // Channel 2 lies beyond the two stored channels, so even the byte that the load clears in
    // older records keeps its old value here.
    EXPECT_EQ(t.channelRec[2][kChannelClearedBeforeV6], 0xAA);
    for (const auto& group : t.groupRec) EXPECT_EQ(group, GroupRecord{}) << "no group records before version 5";
    EXPECT_EQ(t.partName, "Part7");
}

TEST_F(StateFilesTest, CountBeyondTheChannelBlockIsMalformed) {
    fs::copy_file(Fixture("logic-state-count-beyond-20.dsv"), Cur() / "SV8LogicChan.dsv");
    LogicStateTables t = Filled(0x55);
    // The copy lets the test show that a refused load leaves the channel records and reference
    // counts in force as they were.
    const LogicStateTables before = t;
    std::array<ChannelHistory, kStateChannels> histories;
    SigmaTables sigma;
    EXPECT_FALSE(CLogicStateFiles(Cur()).LoadLogicState(1, t, histories, sigma));
    EXPECT_EQ(t.channelRec, before.channelRec) << "nothing is copied beyond the block";
    EXPECT_EQ(t.refCount, before.refCount);
}

TEST_F(StateFilesTest, RecordCutShortIsMalformed) {
    LogicStateTables t = Filled(0x10);
    t.refCount = {2, 1};
    const std::string record = EncodeLogicState(t, 1);
    // The cuts fall inside the head (3), right after the first of two channel records (83), and
    // one byte before the end of the first group record (201).
    for (size_t cut : {size_t(3), size_t(5 + 78), size_t(5 + 2 * 78 + 40)}) {
        LogicStateTables loaded;
        EXPECT_FALSE(DecodeLogicState(record.substr(0, cut), true, 1, loaded)) << cut;
    }
}

TEST_F(StateFilesTest, NewerCopyIsTakenUnlessItIsTorn) {
    LogicStateTables d = Filled(1), e = Filled(2);
    d.refCount = e.refCount = {1, 1};
    strivel::WriteRecordFile(Cur() / "SV8LogicChan.dsv", EncodeLogicState(d, 1));
    strivel::WriteRecordFile(Cur() / "SV8LogicChan.esv", EncodeLogicState(e, 1));
    // Times are set by hand, since two files written in quick succession may carry the same or an
    // unpredictable time.
    const auto older = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(Cur() / "SV8LogicChan.dsv", older);
    CLogicStateFiles files(Cur());
    EXPECT_EQ(files.FindLogicState()->path.filename(), "SV8LogicChan.esv");
    fs::last_write_time(Cur() / "SV8LogicChan.esv", older);
    EXPECT_EQ(files.FindLogicState()->path.filename(), "SV8LogicChan.dsv") << "equal times: d";
    fs::last_write_time(Cur() / "SV8LogicChan.esv", older + std::chrono::minutes(1));
    const std::string torn = Read(Cur() / "SV8LogicChan.esv");
    Put(Cur() / "SV8LogicChan.esv", torn.substr(0, torn.size() - 7));
    // Set after Put, because writing renews the file's time. The e copy stays two minutes newer
    // than d, so only the 7 bytes missing at its end can explain why d is chosen.
    fs::last_write_time(Cur() / "SV8LogicChan.esv", older + std::chrono::minutes(2));
    EXPECT_EQ(files.FindLogicState()->path.filename(), "SV8LogicChan.dsv");
}

TEST_F(StateFilesTest, OlderNamesAreReadWithoutVersionByte) {
    const std::string record("\x02", 1);  // version 0: just the count of group 0, then 37-byte records
    strivel::WriteRecordFile(Cur() / "SV8LogicChan.bsv", record + std::string(2 * 37, '\x07'));
    auto stored = CLogicStateFiles(Cur()).FindLogicState();
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->hasVersion);
    LogicStateTables t;
    // hasVersion must travel with the record: with it set, the leading 2 would be taken for a
    // version instead of the count. Channel 1's record starts at offset 1 + 37.
    ASSERT_TRUE(DecodeLogicState(stored->record, stored->hasVersion, 10, t));
    EXPECT_EQ(t.refCount[0], 2);
    EXPECT_EQ(t.channelRec[1][0], 7);
    EXPECT_FALSE(CLogicStateFiles(Data()).FindLogicState()) << "nothing stored";
}

TEST_F(StateFilesTest, StoredNamesThatAreNoPlainNameAreDropped) {
    LogicStateTables t;
    t.partName = "../Part7";
    const std::string record = EncodeLogicState(t, 2);
    LogicStateHooks hooks;
    // The hook accepts every name, so only the check of the name itself can reject "../Part7",
    // which would lead out of the part folder. The name then stays unset.
    hooks.partExists = [](const std::string&) { return true; };
    LogicStateTables loaded;
    ASSERT_TRUE(DecodeLogicState(record, true, 2, loaded, hooks));
    EXPECT_FALSE(loaded.partName);
}

TEST_F(StateFilesTest, HistoryRecordThatEndsEarlyAppendsWhatItHolds) {
    fs::copy_file(Fixture("chandata-two-values-then-end.3"), Cur() / "ChanData.3");
    ChannelHistory history;
    // The value already present shows that loading appends: 7 and 8 from the file go behind the 1
    // instead of replacing it.
    history.second[0] = {1};
    LoadChannelHistory(Cur(), 3, history);
    EXPECT_EQ(history.second[0], (std::deque<uint16_t>{1, 7, 8}));
    EXPECT_TRUE(history.first[0].empty());
}

TEST_F(StateFilesTest, LongHistoryKeepsItsNewestValuesWithAMatchingCount) {
    ChannelHistory history;
    // Values wrap at 65536. Of 70000 the newest 65535 are kept, from i = 4465 to i = 69999, and
    // the last one is stored as 4463.
    for (uint32_t i = 0; i < 70000; ++i) history.first[1].push_back(uint16_t(i));
    history.second[2] = {5, 6};
    ASSERT_TRUE(SaveChannelHistory(Cur(), 0, history));
    ChannelHistory loaded;
    LoadChannelHistory(Cur(), 0, loaded);
    ASSERT_EQ(loaded.first[1].size(), kHistoryMaxValues);
    EXPECT_EQ(loaded.first[1].front(), uint16_t(70000 - 65535));
    EXPECT_EQ(loaded.first[1].back(), uint16_t(69999));
    // The histories are read one after another, so this one comes out right only if the count
    // written for the long one equals the number of values written.
    EXPECT_EQ(loaded.second[2], (std::deque<uint16_t>{5, 6})) << "what follows the long history still reads";
}

TEST_F(StateFilesTest, SigmaKeepsItsNewest255ValuesPerChannel) {
    SigmaTables sigma;
    for (int i = 0; i < 300; ++i) sigma.values[0].push_back(i);
    sigma.values[19] = {2.5};
    sigma.stdDev[3] = 0.25;
    sigma.mean[19] = 7.0;
    ASSERT_TRUE(SaveSigma(Cur(), 'e', sigma));
    // One count byte for each of 20 channels, 255 + 1 values of 8 bytes, then 20 deviations and 20
    // means: 20 + 2048 + 320 = 2388. A one-byte count is why 255 is the limit.
    EXPECT_EQ(fs::file_size(Cur() / "SV8Sigma.esv"), 20 + 256 * 8 + 40 * 8);
    SigmaTables loaded;
    LoadSigma(Cur(), loaded);
    ASSERT_EQ(loaded.values[0].size(), 255u);
    // Of the values 0 to 299 the oldest 45 are dropped, so the first one left is 45.
    EXPECT_EQ(loaded.values[0].front(), 45.0);
    EXPECT_EQ(loaded.values[19], (std::deque<double>{2.5}));
    EXPECT_EQ(loaded.stdDev[3], 0.25);
    EXPECT_EQ(loaded.mean[19], 7.0);
}

TEST_F(StateFilesTest, SigmaStreamCutShortLeavesTheRest) {
    SigmaTables sigma;
    sigma.mean.fill(9.0);
    DecodeSigma(std::string("\x01", 1), sigma);  // a count with no value behind it
    EXPECT_TRUE(sigma.values[0].empty());
    EXPECT_EQ(sigma.mean[0], 9.0);
}

TEST_F(StateFilesTest, WireDataFileRoundTripsAndStopsAtABadEntry) {
    WireDataTable table;
    table[0] = std::make_unique<WireDataRecord>(WireDataRecord{0, 9, 13, "1,A,\"B\"\n"});
    table[4] = std::make_unique<WireDataRecord>(WireDataRecord{4, 1, 0, ""});
    ASSERT_TRUE(SaveWireData(Cur(), table));
    // Byte 4 holds the number of filled slots, here 2. Empty slots are not counted.
    EXPECT_EQ(Read(Cur() / "SData.cti").substr(0, 5), std::string("\0\0\0\0\x02", 5));
    WireDataTable loaded;
    ASSERT_TRUE(LoadWireData(Cur(), loaded));
    ASSERT_TRUE(loaded[0] && loaded[4]);
    EXPECT_EQ(loaded[0]->text, "1,A,\"B\"\n");
    EXPECT_EQ(loaded[0]->number, 9u);
    EXPECT_EQ(loaded[4]->text, "");

    // The save above already made SData.cti, so the copy must be allowed to overwrite it. The load
    // still returns true at the bad entry and keeps the entries before it.
    fs::copy_file(Fixture("sdata-text-length-zero.cti"), Cur() / "SData.cti", fs::copy_options::overwrite_existing);
    WireDataTable partial;
    ASSERT_TRUE(LoadWireData(Cur(), partial));
    ASSERT_TRUE(partial[0]);
    EXPECT_EQ(partial[0]->text, "ab");
    EXPECT_FALSE(partial[1]) << "a text length of 0 ends the reading";

    // A count of 0 is a valid empty table and loads with true. False is left for a file that
    // cannot be found.
    Put(Cur() / "SData.cti", std::string(5, '\0'));
    WireDataTable empty;
    EXPECT_TRUE(LoadWireData(Cur(), empty));
    EXPECT_FALSE(LoadWireData(Data() / "none", empty));
}

TEST_F(StateFilesTest, WireDataLinesOfTheTwoRecordKinds) {
    strivel::ByteWriter point;
    // The twelve letters fill their field without a closing zero, and the line shows only the
    // first ten. Shorter texts end at their first zero byte.
    point.U16LE(12).Zeros(2).Bytes("ABCDEFGHIJKL", 12).Bytes(std::string("B").append(19, '\0'));
    point.F32LE(1.5f).U16LE(2).U16LE(3).Zeros(2).Bytes(std::string("C").append(11, '\0'));
    point.Bytes(std::string("D").append(19, '\0')).F32LE(4.25f).U16LE(5).U16LE(6).U16LE(7).U8(1);
    ASSERT_EQ(point.Size(), 89u);
    EXPECT_EQ(FormatDataPoint(point.Str()), "12,ABCDEFGHIJ,\"B\",1.500000,2,3,C,\"D\",4.250000,5,6,7\n");
    EXPECT_EQ(DataPointSelector(point.Str()), 1);
    EXPECT_EQ(FormatDataPoint(point.Str() + std::string(300, 'x')), FormatDataPoint(point.Str()))
        << "a longer text is cut to the record";
    // An empty text formats like a record of zeros, so the line keeps all its fields.
    EXPECT_EQ(FormatDataPoint(""), "0,,\"\",0.000000,0,0,,\"\",0.000000,0,0,0\n");

    strivel::ByteWriter file;
    // The whole-number fields count up from 1 to 9, so a swapped or shifted field shows in the
    // line. The 34 bytes at the end do not appear in it.
    file.Zeros(2).U16LE(1).U64LE(2).Zeros(2).Bytes(std::string("TA").append(18, '\0')).F32LE(0.5f).U16LE(3).U16LE(4);
    file.U64LE(5).Zeros(2).Bytes(std::string("TB").append(18, '\0')).F32LE(2.0f).U16LE(6).U64LE(7).U16LE(8).U64LE(9);
    file.Zeros(34);
    ASSERT_EQ(file.Size(), 130u);
    EXPECT_EQ(FormatDataPointFile(file.Str()), "1-1,2,\"TA\",0.500000,3,4,5,\"TB\",2.000000,6,7,8,9\n");
    ASSERT_TRUE(SaveWireDataLine(Cur(), "line\n"));
    EXPECT_EQ(LoadWireDataLine(Cur()), "line\n");
}

// A child saves the state over and over, each save's channel records all
// holding its number; it is killed in the middle of some save.
TEST_F(StateFilesTest, KilledInTheMiddleOfASaveLeavesAReadableCopy) {
    // The child reports finished saves through the pipe. Each side closes the end it does not use,
    // so the parent's read ends if the child dies early instead of waiting for ever.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        CLogicStateFiles files(Cur());
        // The loop has no exit but _exit, so the child never returns into the test runner.
        for (uint32_t n = 1;; ++n) {
            LogicStateTables t = Filled(uint8_t(n));
            // With 20 references every channel record belongs to the save, which the final
            // comparison of all records relies on.
            t.refCount = {20, 1};
            files.SaveLogicState(EncodeLogicState(t, 1));
            const char done = 1;
            // Sent only after the save has returned: 40 bytes mean 40 finished saves, so both
            // letters have been written before the kill.
            if (::write(pipeFds[1], &done, 1) != 1) ::_exit(1);
        }
    }
    ::close(pipeFds[1]);
    char progress[40];
    size_t received = 0;
    // A read may deliver fewer bytes than asked for, so the loop collects until all 40 have come
    // or the child is gone.
    while (received < sizeof progress) {
        ssize_t n = ::read(pipeFds[0], progress + received, sizeof progress - received);
        if (n <= 0) break;
        received += size_t(n);
    }
    ::kill(child, SIGKILL);
    // Waiting for the child's end makes sure that nothing writes to the files while they are
    // loaded below.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFds[0]);
    // Checked only after the child has been killed and reaped, because a failing ASSERT leaves the
    // test at once.
    ASSERT_EQ(received, sizeof progress);

    LogicStateTables t;
    std::array<ChannelHistory, kStateChannels> histories;
    SigmaTables sigma;
    ASSERT_TRUE(CLogicStateFiles(Cur()).LoadLogicState(1, t, histories, sigma));
    // Any finished save will do, since the kill may fall before or after a copy is complete. The
    // first byte names the save that all other bytes must match.
    const uint8_t n = t.channelRec[0][0];
    EXPECT_GE(n, 1);
    for (const auto& record : t.channelRec) {
        for (size_t i = 0; i < record.size(); ++i) {
            if (i == kChannelPromptAt || i == kChannelPromptAt + 1) continue;  // cleared by every load
            ASSERT_EQ(record[i], n) << "a record of one save, not a mix";
        }
    }
}

}  // namespace
