// The received-command dispatcher beyond the curve lists: the unit settings
// record and the display step, the capture records, codes 5, 51 and 52, the
// reference curve, the log-view record tables, and a failed curve that
// selects its channel.

#include "Strivel/Strivel/Document/tests/DocTestKit.h"

#include <fstream>

#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigPartProfile.h"
#include "Shared/Records/ObjConfigSC.h"
#include "Shared/Records/ObjLogFiles.h"
#include "Shared/Records/ObjStoredFiles.h"

using namespace doctest;

namespace {

// No unit record is received here, so the document starts without unit settings. UnitSettings
// depends on that for the variant it expects first; tests that need a unit send the record
// themselves.
class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        logic = FakeLogic::Local();
        doc = std::make_unique<CCommDoc>(OperatorOptions());
        doc->SetMainWindow(&mainWindow);
        doc->AddView(&view);
        ASSERT_TRUE(doc->OnNewDocument());
        ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && logic->Connected(); }));
        EXPECT_TRUE(logic->ClearSentBy(*doc));
    }
    void TearDown() override {
        doc.reset();
        logic.reset();
    }
    // Two zero flags mark a live command that the document may take over. The log-set tests bypass
    // this helper and pass 1, 1.
    void Receive(const CmdPtr& cmd) { doc->OnReceive(cmd, 0, 0); }
    // Messages posted to a window arrive once the GUI thread runs its events.
    void Settle() { Pump(20ms); }

    testsupport::IsolatedFolders folders;
    std::unique_ptr<FakeLogic> logic;
    std::unique_ptr<CCommDoc> doc;
    RecordingWindow mainWindow, view;
};

struct UnitCase {
    friend std::ostream& operator<<(std::ostream& o, const UnitCase& c) { return o << c.name; }
    const char* name;
    uint8_t unitMode;
    uint8_t channelCount;
    uint8_t paired;
    // The value -1 can stand for none because the real cases expect 1, 2 or 3 here.
    int reloadDisplays;  // wParam of UM_RELOAD_CURVE_DISPLAYS, -1: none
    bool frameNotice;
};

class UnitSettings : public Dispatcher, public ::testing::WithParamInterface<UnitCase> {};

TEST_P(UnitSettings, SetTheChannelCountAndTheDisplays) {
    const UnitCase& u = GetParam();
    Receive(DeviceRecord(u.unitMode));
    Settle();
    EXPECT_EQ(doc->GetUnitMode(), u.unitMode);
    EXPECT_TRUE(doc->HasUnitSettings());
    EXPECT_EQ(doc->m_ChannelData.m_nChannelCount, u.channelCount);
    EXPECT_EQ(doc->m_ChannelData.m_bPairedChannels, u.paired);
    if (u.reloadDisplays >= 0) {
        EXPECT_TRUE(view.Has(UM_RELOAD_CURVE_DISPLAYS, ui::WPARAM(u.reloadDisplays), 0));
    } else {
        // Counts the message whatever its parameters, so a reload with an unexpected channel
        // number fails as well.
        EXPECT_EQ(view.Count(UM_RELOAD_CURVE_DISPLAYS), 0);
    }
    // Compared with the flag instead of simply expected, so the notice must also be absent in the
    // modes that do not call for it.
    EXPECT_EQ(mainWindow.Has(UM_FRAME_NOTICE_1282, 20, 0), u.frameNotice);
    EXPECT_TRUE(view.Has(UM_RELOAD_TREND, u.unitMode, 0));
    // The frame hears of the variant in force (4 without settings), then the record's own (0) takes over.
    EXPECT_TRUE(mainWindow.Has(UM_SET_FRAME_FLAG, u.unitMode, 4));
    EXPECT_EQ(doc->m_nVariant, 0);
    EXPECT_TRUE(view.Has(UM_DEFAULT_WINDOW_BOUNDS, 0, 0));
    // The row must share the stored record itself, and must do so before any curve has arrived.
    EXPECT_EQ(doc->m_LatestRow[0].m_spDevice, doc->m_Config.m_spConfigDevice);
}

// Pairing and reloading vary independently: mode 10 pairs without a reload, mode 11 pairs and
// reloads with 1, and mode 21 reloads with 1 unpaired. Neither can be derived from the other.
INSTANTIATE_TEST_SUITE_P(
    Modes, UnitSettings,
    ::testing::Values(UnitCase{"OneChannel", 1, 1, 0, 1, false}, UnitCase{"ThreeChannels", 3, 3, 0, 3, false},
                      UnitCase{"PairedOne", 10, 1, 1, -1, true}, UnitCase{"SecondFamilyOne", 11, 1, 1, 1, true},
                      UnitCase{"SecondFamilyTwo", 12, 2, 1, 2, true}, UnitCase{"PairedTwo", 20, 2, 1, -1, true},
                      UnitCase{"UnpairedOne", 21, 1, 0, 1, false}, UnitCase{"UnpairedTwo", 22, 2, 0, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dispatcher, ACaptureRecordAsksForTheCurveDisplays) {
    CObjConfigSCTime time;
    // The channel travels as the record's index; the same 2 has to come back in the message block,
    // in the last configured channel and as the slot that is filled.
    time.m_nIndex = 2;
    Receive(RecordCmd(time));
    Settle();
    ASSERT_EQ(view.Count(UM_LOAD_CURVE_DISPLAYS), 1);
    // Takes the last message of any kind, so this holds as long as the display request is the last
    // thing the view hears.
    const Recorded& r = view.messages.back();
    EXPECT_EQ(r.l, 1) << "display kind 1 for a time capture";
    ASSERT_EQ(r.bytes.size(), 2u);
    EXPECT_EQ(uint8_t(r.bytes[1]), 2) << "the block names the channel";
    EXPECT_EQ(doc->m_nLastConfiguredChannel, 2);
    EXPECT_TRUE(doc->m_Config.Record(2, CObjConfigContainer::kSlotTime));
}

TEST_F(Dispatcher, TheDocumentFlagIsKept) {
    EXPECT_EQ(doc->GetCode5Value(), 0) << "0 before any";
    CObjDocumentFlag flag;
    flag.m_nValue = 7;
    Receive(RecordCmd(flag));
    EXPECT_EQ(doc->GetCode5Value(), 7);
}

TEST_F(Dispatcher, AStoredLogFileLandsOnlyOnTheDriveUnderAPlainName) {
    testsupport::TempFolder drive("strivel-drive");
    // The folder has to exist beforehand, or a path such as StoredLogs/../escape.set would not
    // resolve and would look absent even if the file had been written.
    std::filesystem::create_directories(drive.Path() / "StoredLogs");
    struct Case {
        const char* name;
        bool drivePresent;
        bool written;
    };
    // Only the first case combines a drive with a plain name. The next two have the drive but a
    // path in the name, and the last has a plain name but no drive.
    const std::vector<Case> cases = {{"a.set", true, true}, {"../escape.set", true, false},
                                     {"sub/b.set", true, false}, {"c.set", false, false}};
    for (const Case& c : cases) {
        doc->SetDrivePath(c.drivePresent ? drive.Path().string() : std::string());
        CObjStoreLogFile file;
        file.m_strName = c.name;
        // The length of 13 is 7 + 1 + 5 and keeps the zero byte inside the content, so a writer
        // that stops at the first zero is caught.
        file.m_strContent = std::string("content\0bytes", 13);
        // The view keeps its messages over all the cases, so the check needs the count from before
        // this command.
        const int opens = view.Count(UM_OPEN_LOG_FILE);
        Receive(RecordCmd(file));
        Settle();
        const auto path = drive.Path() / "StoredLogs" / c.name;
        EXPECT_EQ(std::filesystem::exists(path), c.written) << c.name;
        if (c.written) {
            std::ifstream in(path, std::ios::binary);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), file.m_strContent);
            EXPECT_EQ(view.Count(UM_OPEN_LOG_FILE), opens + 1) << "the no-open flag is 0";
        }
    }
    // The same place the second case reaches through StoredLogs/.., named directly and checked
    // once more after the last case.
    EXPECT_FALSE(std::filesystem::exists(drive.Path() / "escape.set"));
}

TEST_F(Dispatcher, TheLogFileListIsAnsweredWithItsFirstName) {
    CObjLogFileList list;
    // Four blocks under the first name give a counter target of 3, one less than their number. The
    // second entry has none, so reading the wrong entry would show.
    list.m_Entries.push_back({"2025-01-06.set", std::vector<std::array<uint8_t, 8>>(4)});
    list.m_Entries.push_back({"other.set", {}});
    Receive(RecordCmd(list));
    EXPECT_EQ(doc->m_ChannelData.m_bLogFileListPending, 1);
    EXPECT_EQ(doc->m_ChannelData.m_nCounterTarget, 3);
    auto names = std::make_shared<CObjLogFiles::NameList>(CObjLogFiles::NameList{"2025-01-06.set"});
    // The expected answer carries the first name alone, although two were listed, and is compared
    // in serialised form with what reached the logic.
    CObjLogFiles expected(52, names);
    expected.m_nIndex = 0;
    ASSERT_TRUE(PumpUntil([&] { return !logic->Received().empty(); }));
    EXPECT_EQ(testsupport::Hex(logic->Received()[0]), testsupport::Hex(expected.Serialized()));

    CObjLogFileList empty;
    doc->m_ChannelData.m_nCounterTarget = -1;
    Receive(RecordCmd(empty));
    EXPECT_EQ(doc->m_ChannelData.m_nCounterTarget, -1) << "a list without entries is ignored";
}

TEST_F(Dispatcher, AReferenceCurveIsShownAndARepeatIsNotListedAgain) {
    Receive(DeviceRecord(1));
    doc->ResetChannel(1, 0, 1, 0);  // a reset arms the channel: the next reference makes an entry
    Receive(CurveCommand(0, 5, true));
    ASSERT_TRUE(doc->m_ChannelData.m_spDisplayedReference[0]);
    ASSERT_EQ(doc->m_ChannelData.m_spDisplayed[0]->size(), 1u);
    EXPECT_FALSE(doc->m_ChannelData.m_spDisplayed[0]->back().m_spCurve) << "a learn entry holds no run curve";
    // The trend gets an entry for the reference too, marked so that it can be told from the entry
    // of a run curve.
    EXPECT_EQ(doc->m_ChannelData.m_spTrendBuffer[0]->back().bytes[TrendData::kReferenceMark], 1);
    Receive(CurveCommand(0, 5, true));
    EXPECT_EQ(doc->m_ChannelData.m_spDisplayed[0]->size(), 1u) << "the same reference again is a repeat";
    Receive(CurveCommand(0, 6));
    EXPECT_EQ(doc->m_ChannelData.m_spDisplayed[0]->back().m_spReference, doc->m_ChannelData.m_spDisplayedReference[0])
        << "the run curve is listed with the reference it was judged on";
}

TEST_F(Dispatcher, AFailedCurveSelectsItsChannel) {
    Receive(DeviceRecord(3));
    Receive(std::make_shared<CCmdBase>(CMD_CLIENT_CONNECTED));
    doc->m_nAllChannels = 0;  // no channel pair: a failure takes the screen
    // The last argument is the verdict: false is a failed curve and moves the selection to channel
    // 2. The passing curve that follows uses channel 1, so a wrong move would be visible.
    Receive(CurveCommand(2, 1, false, false));
    EXPECT_EQ(doc->m_ChannelData.m_nSelectedChannel, 2);
    Receive(CurveCommand(1, 1, false, true));
    EXPECT_EQ(doc->m_ChannelData.m_nSelectedChannel, 2) << "a passing curve does not";
}

TEST_F(Dispatcher, RecordsOfABrowsedLogSetStayOutOfTheLiveTables) {
    CObjConfigPostAnalysis post(0, 1);
    // The slot follows this index, so both the live table and the log table are looked up at 4.
    post.m_nIndex = 4;
    doc->OnReceive(RecordCmd(post), 1, 1);
    EXPECT_FALSE(doc->m_Config.Record(4, CObjConfigContainer::kSlotPostAnalysis));
    EXPECT_TRUE(doc->m_ChannelData.m_LogRecords.m_spPostAnalysis[4]);

    // A time-capture record is ignored for a channel whose log reference was captured by distance.
    CObjCurveVZK byDistance(4, 1);
    // Set before serialising, because the command is built from the bytes and would miss a later
    // change.
    byDistance.m_Block.flag128 = 1;
    doc->OnReceive(MakeCommand(byDistance.Serialized()), 1, 1);
    CObjConfigSCTime time;
    time.m_nIndex = 4;
    doc->OnReceive(RecordCmd(time), 1, 1);
    EXPECT_FALSE(doc->m_ChannelData.m_LogRecords.m_spTimeCapture[4]);
    CObjConfigSCDistance distance;
    distance.m_nIndex = 4;
    doc->OnReceive(RecordCmd(distance), 1, 1);
    EXPECT_TRUE(doc->m_ChannelData.m_LogRecords.m_spDistanceCapture[4]);
    // The kind is 1 after a distance record here, whereas in the curve display message 1 stands
    // for a time capture. The two numberings must not be mixed.
    EXPECT_EQ(doc->m_nLogCaptureKind, 1);
}

TEST_F(Dispatcher, ChannelResetConfirmationAndTheResetCommand) {
    CObjConfigDevice device;
    device.Reset();
    device.SetByte(0, 1);
    device.SetByte(33, 64);  // channel resets are confirmed first
    Receive(RecordCmd(device));
    CObjConfigPartProfileOptions options;
    options.m_nIndex = 0;
    options.m_Block.enableBits = 1;  // group 0 takes part in the confirmation
    Receive(RecordCmd(options));
    // Stops the test if the options did not arrive. Without them a failure further down would
    // point at the reset instead of at its missing precondition.
    ASSERT_TRUE(doc->m_Config.m_spPartProfileOptions[0]) << "the options record did not decode";
    ASSERT_NE(doc->m_Config.m_spPartProfileOptions[0]->GetByte(0), 0);

    // The last argument tells whether the reset is confirmed. With 0 the call returns false, sends
    // nothing and asks the view, and the request is read without Settle, so it has to arrive
    // within the call.
    EXPECT_FALSE(doc->ResetChannel(0, 3, 0, 0)) << "the view confirms first";
    EXPECT_EQ(view.Count(UM_CHANNEL_RESET_REQUEST), 1);
    EXPECT_EQ(view.messages.back().bytes, std::string("\x01\x03\x00", 3));
    Pump(100ms);
    EXPECT_TRUE(logic->Received().empty()) << "nothing is sent before the confirmation";

    // The same reset, now confirmed: it returns true, and the 3 passed here is the second byte of
    // the command sent.
    EXPECT_TRUE(doc->ResetChannel(0, 3, 0, 1));
    ASSERT_TRUE(PumpUntil([&] { return !logic->Received().empty(); }));
    EXPECT_EQ(testsupport::Hex(logic->Received()[0]), "6E 03");
    Settle();
    EXPECT_TRUE(view.Has(UM_CHANNEL_RESET_DONE, 0, 0));
}

TEST_F(Dispatcher, ALongCommentIsCutToItsField) {
    Receive(CurveCommand(0, 1));
    doc->AddLogComment(6, std::string(300, 'x'), 0, 41);
    ASSERT_TRUE(PumpUntil([&] { return !logic->Received().empty(); }));
    const std::string sent = logic->Received()[0];
    // The command has a fixed size of 257 bytes. The text starts at offset 8, which leaves 257 - 8
    // = 249 bytes, so 51 of the 300 characters are lost.
    ASSERT_EQ(sent.size(), 2u + 255u);
    EXPECT_EQ(uint8_t(sent[0]), CMD_LOG_COMMENT);
    EXPECT_EQ(uint8_t(sent[2]), 0) << "the selected channel";
    EXPECT_EQ(uint8_t(sent[3]), 41) << "the curve number";
    EXPECT_EQ(uint8_t(sent[7]), 6) << "the fault kind";
    const std::string text = sent.substr(8);
    EXPECT_EQ(text, std::string(249, 'x')) << "the text is cut to its 249-byte field";
}

}  // namespace
