// The curve lists of the live view: trimming at 50, repeats, pause and
// resume, stepping at the ends, and the records that travel with each entry.
// Curves and records are handed to the document on its own thread, as the
// main view loops them back; the document is connected to a fake logic over
// the real local link so that what it sends can be read.

#include "Strivel/Strivel/Document/tests/DocTestKit.h"

#include "Shared/Records/ObjConfigSC.h"
#include "Strivel/Strivel/Document/LogCommands.h"

using namespace doctest;

namespace {

// Commands go straight into OnReceive on the test's thread, so the lists are up to date when the
// call returns. What the document sends crosses the link, so a test has to pump events before it
// reads that.
class CurveLists : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        logic = FakeLogic::Local();
        ASSERT_TRUE(logic->Listening());
        doc = std::make_unique<CCommDoc>(OperatorOptions());
        doc->SetMainWindow(&mainWindow);
        doc->AddView(&view);
        ASSERT_TRUE(doc->OnNewDocument());
        ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && logic->Connected(); })) << "no link to the fake logic";
        Pump(50ms);
        // A unit of two channels, so that a failed curve does not move the selection.
        doc->OnReceive(DeviceRecord(2), 0, 0);
        // Drops what connecting and the unit record have sent. Tests below read Received()[0] or
        // expect an empty list, and would otherwise meet this traffic first.
        EXPECT_TRUE(logic->ClearSentBy(*doc));
    }
    void TearDown() override {
        // The document holds pointers to mainWindow and view, which are declared after it and
        // would be destroyed before it. Resetting it here ends it while both windows and its peer
        // still exist.
        doc.reset();
        logic.reset();
    }

    // Both ends count: first 1 and last 51 deliver 51 curves. The running number becomes the
    // curve's marker, by which the tests tell which curves are left in a list.
    void Curves(int channel, int first, int last) {
        for (int m = first; m <= last; ++m) doc->OnReceive(CurveCommand(channel, m), 0, 0);
    }
    RunList& Displayed(int c) { return *doc->m_ChannelData.m_spDisplayed[c]; }
    RunList& Buffer(int c) { return *doc->m_ChannelData.m_spBuffer[c]; }
    // An entry made by a reference has no run curve; -1 then gives a failed comparison instead of
    // a null access. The curves in these tests are numbered from 1, so -1 cannot be a real marker.
    static int Marker(const s_RunStruct& e) { return e.m_spCurve ? e.m_spCurve->GetMarker1() : -1; }
    // Reads the curve on screen, which is held apart from the list. The two can disagree: after a
    // repeat or a step back, the shown curve is not the list's last entry.
    int ShownMarker(int c) {
        const CurvePtr& run = doc->m_ChannelData.m_spDisplayedRun[c];
        return run ? run->GetMarker1() : -1;
    }

    testsupport::IsolatedFolders folders;
    std::unique_ptr<FakeLogic> logic;
    std::unique_ptr<CCommDoc> doc;
    RecordingWindow mainWindow, view;
};

TEST_F(CurveLists, TheFiftyFirstCurveDropsTheOldestOfBothLists) {
    // With room for 50, markers 1 to 51 leave 2 to 51. The newest entry then sits at index 49, and
    // the index must not run on to 50 with the curve count.
    Curves(0, 1, 51);
    ASSERT_EQ(Displayed(0).size(), 50u);
    ASSERT_EQ(Buffer(0).size(), 50u);
    EXPECT_EQ(Marker(Displayed(0).front()), 2);
    EXPECT_EQ(Marker(Buffer(0).front()), 2);
    EXPECT_EQ(doc->m_ChannelData.m_nShownIndex[0], 49) << "the shown index stays on the newest entry";
    EXPECT_EQ(ShownMarker(0), 51);
    EXPECT_EQ(doc->m_ChannelData.m_spTrendBuffer[0]->size(), 50u);
    EXPECT_EQ(doc->m_ChannelData.m_spDisplayedTrend[0]->size(), 50u);
    EXPECT_TRUE(Displayed(1).empty()) << "another channel's list is untouched";
}

TEST_F(CurveLists, ARepeatedCurveOnlyReplacesTheDisplayedCurve) {
    Curves(0, 1, 2);
    // A new command object with an old marker, so the repeat has to be recognised by what it
    // carries and not by its address.
    CmdPtr again = CurveCommand(0, 2);
    doc->OnReceive(again, 0, 0);
    EXPECT_EQ(Displayed(0).size(), 2u);
    EXPECT_EQ(Buffer(0).size(), 2u);
    // Both copies have marker 2, so comparing markers would prove nothing; the pointers have to
    // differ.
    EXPECT_NE(doc->m_ChannelData.m_spDisplayedRun[0], Displayed(0).back().m_spCurve)
        << "the repeat is the curve on screen, the list keeps the first copy";
}

TEST_F(CurveLists, APausedChannelKeepsItsPictureAndResumesFromTheBuffer) {
    Curves(0, 1, 5);
    doc->m_nAllChannels = 0;  // pause acts on the selected channel alone
    doc->OnLogCommand(LOG_CMD_PAUSE, 0xFF);
    ASSERT_TRUE(doc->m_ChannelData.IsPaused(0));
    EXPECT_FALSE(doc->m_ChannelData.IsPaused(1));
    // Sixty more curves bring the total to 65. The buffer keeps the last 50, markers 16 to 65,
    // while the displayed list stays at 1 to 5.
    Curves(0, 6, 65);

    EXPECT_EQ(Displayed(0).size(), 5u) << "the displayed list is frozen";
    EXPECT_EQ(ShownMarker(0), 5);
    EXPECT_EQ(doc->m_ChannelData.m_spDisplayedTrend[0]->size(), 5u);
    ASSERT_EQ(Buffer(0).size(), 50u);
    EXPECT_EQ(Marker(Buffer(0).front()), 16) << "the buffer holds the newest 50";
    // The latest row follows what arrives even during a pause, while the shown row stays with the
    // frozen picture.
    EXPECT_EQ(Marker(doc->m_LatestRow[0]), 65);
    EXPECT_EQ(Marker(doc->m_ShownRow[0]), 5);

    doc->OnLogCommand(LOG_CMD_PAUSE, 0xFF);  // resume
    EXPECT_FALSE(doc->m_ChannelData.IsPaused(0));
    ASSERT_EQ(Displayed(0).size(), 50u);
    // Pointers are compared, so resuming has to hand over the same curve objects in the same
    // order, not copies of them.
    for (size_t i = 0; i < 50; ++i) EXPECT_EQ(Displayed(0)[i].m_spCurve, Buffer(0)[i].m_spCurve) << i;
    EXPECT_EQ(doc->m_ChannelData.m_nShownIndex[0], 49);
    EXPECT_EQ(ShownMarker(0), 65);
    EXPECT_EQ(doc->m_ChannelData.m_spDisplayedTrend[0]->size(), 50u);
    // The first wait ends as soon as one request is in. The extra 100 ms give a second one time to
    // arrive, without which the count of 1 would prove little.
    ASSERT_TRUE(PumpUntil([&] { return logic->CountWithPrefix(std::string(1, char(CMD_STATE_REQUEST))) > 0; }));
    Pump(100ms);
    EXPECT_EQ(logic->CountWithPrefix(std::string(1, char(CMD_STATE_REQUEST))), 1) << "the state is asked for once";
}

TEST_F(CurveLists, PauseWithTheAllChannelsSwitchFreezesEveryChannel) {
    // The other pause tests set the switch to 0 themselves; this one relies on a new document
    // starting with it on.
    ASSERT_EQ(doc->m_nAllChannels, 1u);
    doc->OnLogCommand(LOG_CMD_PAUSE, 0xFF);
    EXPECT_TRUE(doc->m_ChannelData.IsPaused(0));
    // Channel 7 lies beyond the two channels of the unit, so the pause has to cover the whole
    // table and not just the channels in use.
    EXPECT_TRUE(doc->m_ChannelData.IsPaused(7));
    doc->OnLogCommand(LOG_CMD_PAUSE, 0xFF);
    EXPECT_FALSE(doc->m_ChannelData.IsPaused(7)) << "resuming the selected channel clears all paused";
    EXPECT_EQ(doc->m_ChannelData.m_bAllPaused, 0);
}

// The printing operator lets a failing case show its name instead of raw bytes. The commands run
// in order, and the last two fields are the state expected after the final one.
struct StepCase {
    friend std::ostream& operator<<(std::ostream& o, const StepCase& c) { return o << c.name; }
    const char* name;
    std::vector<int> commands;
    int shownIndex;
    int shownMarker;
};

class Stepping : public CurveLists, public ::testing::WithParamInterface<StepCase> {};

TEST_P(Stepping, StaysInsideTheDisplayedList) {
    // Three curves fill indexes 0 to 2 with markers 1 to 3, so the expected marker is the index
    // plus one. Stepping starts from index 2, the newest.
    Curves(0, 1, 3);
    doc->m_nAllChannels = 0;
    doc->OnLogCommand(LOG_CMD_PAUSE, 0xFF);
    for (int c : GetParam().commands) doc->OnLogCommand(c, 0xFF);
    EXPECT_EQ(doc->m_ChannelData.m_nShownIndex[0], GetParam().shownIndex);
    EXPECT_EQ(ShownMarker(0), GetParam().shownMarker);
}

// Four steps back from index 2 go 1, 0, 0, 0: a step at the end is dropped and not saved up. Two
// back and one forward go 1, 0, 1, which ends on marker 2.
INSTANTIATE_TEST_SUITE_P(
    AtTheEnds, Stepping,
    ::testing::Values(StepCase{"PreviousOnce", {LOG_CMD_PREVIOUS}, 1, 2},
                      StepCase{"PreviousPastTheOldestKeepsIt", {LOG_CMD_PREVIOUS, LOG_CMD_PREVIOUS, LOG_CMD_PREVIOUS, LOG_CMD_PREVIOUS}, 0, 1},
                      StepCase{"NextAtTheNewestKeepsIt", {LOG_CMD_NEXT, LOG_CMD_NEXT}, 2, 3},
                      StepCase{"BackThenForward", {LOG_CMD_PREVIOUS, LOG_CMD_PREVIOUS, LOG_CMD_NEXT}, 1, 2},
                      StepCase{"FirstOfAPausedChannel", {LOG_CMD_FIRST}, 0, 1},
                      StepCase{"LastOfAPausedChannel", {LOG_CMD_PREVIOUS, LOG_CMD_PREVIOUS, LOG_CMD_LAST}, 2, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CurveLists, EachEntryCarriesTheRecordsInForceForItsCurve) {
    CObjConfigPostAnalysis first(0, 1), second(0, 1);
    first.m_nIndex = second.m_nIndex = 0;
    // Gives the second record content that differs from the first.
    second.SetByte(100, 10);
    doc->OnReceive(RecordCmd(first), 0, 0);
    // Taken before the next record replaces it in the slot. The checks below compare pointers, so
    // an entry must go on holding this very record after the replacement.
    const ObjConfigPtr inForce1 = doc->m_Config.Record(0, CObjConfigContainer::kSlotPostAnalysis);
    Curves(0, 1, 1);
    doc->OnReceive(RecordCmd(second), 0, 0);
    const ObjConfigPtr inForce2 = doc->m_Config.Record(0, CObjConfigContainer::kSlotPostAnalysis);
    Curves(0, 2, 2);
    ASSERT_TRUE(inForce1 && inForce2);
    ASSERT_NE(inForce1, inForce2);
    ASSERT_EQ(Displayed(0).size(), 2u);
    EXPECT_EQ(Displayed(0)[0].m_spPostAnalysis, inForce1);
    EXPECT_EQ(Displayed(0)[1].m_spPostAnalysis, inForce2);
    EXPECT_EQ(Buffer(0)[1].m_spPostAnalysis, inForce2);
    EXPECT_TRUE(Displayed(0)[1].m_spDevice) << "the unit settings travel too";

    // An entry never holds both capture records.
    CObjConfigSCTime time;
    CObjConfigSCDistance distance;
    time.m_nIndex = distance.m_nIndex = 0;
    doc->OnReceive(RecordCmd(time), 0, 0);
    // The distance record comes after the time record for the same channel, and the curve that
    // follows must carry the distance record alone.
    doc->OnReceive(RecordCmd(distance), 0, 0);
    Curves(0, 3, 3);
    EXPECT_TRUE(Displayed(0).back().m_spDistanceCapture);
    EXPECT_FALSE(Displayed(0).back().m_spTimeCapture);
}

TEST_F(CurveLists, AWhilePausedRecordReachesOnlyTheLatestRow) {
    doc->m_nAllChannels = 0;
    doc->OnLogCommand(LOG_CMD_PAUSE, 0xFF);
    // No curve follows, so the record itself has to update the latest row. The shown row belongs
    // to the frozen picture and must keep the settings that picture came with.
    doc->OnReceive(GuiRecord(0, 9), 0, 0);
    EXPECT_TRUE(doc->m_LatestRow[0].m_spGUI);
    EXPECT_FALSE(doc->m_ShownRow[0].m_spGUI);
    EXPECT_TRUE(doc->m_Config.Record(0, CObjConfigContainer::kSlotGUI)) << "the live record is stored all the same";
}

// ---- the held-back queue ----

struct ModeCase {
    friend std::ostream& operator<<(std::ostream& o, const ModeCase& c) { return o << c.name; }
    const char* name;
    uint8_t kind;
    std::string start;  // serialised start command
    // Compared byte for byte after the start command. A mode that sends two commands, such as
    // SetupHold, has both of them joined in one string.
    std::string end;
};

class ChangeMode : public CurveLists, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ChangeMode, ParksWhatArrivesAndDropsItAtTheEnd) {
    const ModeCase& m = GetParam();
    // The 7 can be traced in the SuspendChannel case, whose start and end commands both finish
    // with that byte. The same five arguments with kind 0 end the mode further down.
    doc->ChangeMode(m.kind, 0, 7, 0, 1);
    ASSERT_TRUE(doc->HeldBackQueue());
    // Of the four commands that follow, the curve and the mode command are parked and the two
    // records pass, which gives the queue size of 2 checked below.
    doc->OnReceive(CurveCommand(0, 1), 0, 0);
    doc->OnReceive(std::make_shared<CCmdMode>(MODE_LEARNING, 0), 0, 0);
    doc->OnReceive(DeviceRecord(1), 0, 0);
    doc->OnReceive(GuiRecord(0, 3), 0, 0);
    EXPECT_TRUE(Displayed(0).empty()) << "a parked curve reaches no list";
    EXPECT_EQ(doc->HeldBackQueue()->size_approx(), 2u);
    EXPECT_EQ(doc->m_Config.m_spConfigDevice->GetByte(0), 1) << "unit settings pass";
    EXPECT_TRUE(doc->m_Config.Record(0, CObjConfigContainer::kSlotGUI)) << "display records pass";

    doc->ChangeMode(0, 0, 7, 0, 1);
    EXPECT_FALSE(doc->HeldBackQueue());
    EXPECT_TRUE(Displayed(0).empty()) << "nothing parked is replayed";
    // Every command sent, one after the other: the start's, then the end's.
    auto sent = [&] {
        std::string all;
        for (const std::string& c : logic->Received()) all += c;
        return all;
    };
    // Waits for bytes and not for a number of commands, as SetupHold sends more than one at either
    // end: 6 + 6 = 12 bytes. Surplus bytes that have arrived by then fail the exact comparison.
    ASSERT_TRUE(PumpUntil([&] { return sent().size() >= m.start.size() + m.end.size(); }));
    EXPECT_EQ(testsupport::Hex(sent()), testsupport::Hex(m.start + m.end));
    doc->OnReceive(CurveCommand(0, 2), 0, 0);
    EXPECT_EQ(Displayed(0).size(), 1u) << "after the end curves flow again";
}

// The lengths are passed because some commands contain zero bytes. Built from the bare literal,
// SetUp's 14 4D 00 would stop at the zero and come out two bytes long.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ChangeMode,
    ::testing::Values(ModeCase{"RealTime", 1, std::string("\x14\x46\xFF", 3), std::string("\x14\x47\xFF", 3)},
                      // Set-up mode: both presses of the two-press unit are held from the
                      // start and let go at the end, though a one-press unit's settings
                      // came in between.
                      ModeCase{"SetupHold", 2, std::string("\x14\x4C\x01\x14\x4B\x01", 6),
                               std::string("\x14\x4C\x00\x14\x4B\x00", 6)},
                      ModeCase{"SetUp", 3, std::string("\x14\x4D\x00", 3), std::string("\x14\x4E\x00", 3)},
                      ModeCase{"SuspendChannel", 4, std::string("\x17\x5F\x01\x01\x07", 5),
                               std::string("\x17\x60\x01\x01\x07", 5)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CurveLists, ChangeModeEdges) {
    doc->ChangeMode(0, 0, 0, 0, 0);
    // Nothing can signal that no command was sent, so the test has to let a fixed time pass before
    // it looks.
    Pump(100ms);
    EXPECT_TRUE(logic->Received().empty()) << "an end without a pending mode sends nothing";

    doc->ChangeMode(1, 1, 0, 0, 0);  // no command
    EXPECT_TRUE(doc->HeldBackQueue());
    // Kind 0 names no mode; the end command is chosen by the pending one, kind 1, hence 14 47 FF.
    // That it is the first command received also proves that the start above sent none.
    doc->ChangeMode(0, 0, 0, 1, 0);  // end, keeping the queue
    EXPECT_TRUE(doc->HeldBackQueue()) << "with keepQueue the queue stays attached";
    doc->OnReceive(CurveCommand(0, 1), 0, 0);
    EXPECT_TRUE(Displayed(0).empty()) << "and commands go on being held back";
    ASSERT_TRUE(PumpUntil([&] { return !logic->Received().empty(); }));
    EXPECT_EQ(testsupport::Hex(logic->Received()[0]), "14 47 FF");
}

TEST_F(CurveLists, AKeptCommandIsParkedAsACopy) {
    doc->ChangeMode(1, 1, 0, 0, 0);
    CmdPtr kept = CurveCommand(0, 4);
    // With these flags the caller keeps its command, so the queue must hold an object of its own.
    // The bytes must match while the pointers differ.
    doc->OnReceive(kept, 1, 1);
    CmdPtr parked;
    ASSERT_TRUE(doc->HeldBackQueue()->try_dequeue(parked));
    EXPECT_NE(parked, kept);
    EXPECT_EQ(parked->Serialize(), kept->Serialize());
}

}  // namespace
