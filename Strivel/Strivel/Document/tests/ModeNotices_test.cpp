// Mode notices of the logic: what each changes in the document and which
// window hears of it, the notices that are ignored, and the warnings shown
// only once.

#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/Strivel/Document/tests/UsersFixture.h"

using namespace doctest;

namespace {

// One window message, matched by its id and both parameters.
struct Expect {
    enum Window { kMain, kView } window;
    unsigned id;
    ui::WPARAM w;
    ui::LPARAM l;
};

// One row of the table: the notices to send, the messages that must and must not follow, and two
// optional steps. before prepares the document just ahead of the first notice, and check looks at
// it after the messages have arrived. A null function skips its step.
struct NoticeCase {
    friend std::ostream& operator<<(std::ostream& o, const NoticeCase& c) { return o << c.name; }
    const char* name;
    std::vector<std::pair<uint8_t, uint8_t>> notices;  // mode, channel byte
    std::vector<Expect> posted;                        // each at least once
    std::vector<Expect> notPosted;
    std::function<void(CCommDoc&)> before;
    std::function<void(CCommDoc&)> check;
};

class ModeNotices : public UsersDoc, public ::testing::WithParamInterface<NoticeCase> {};

// Start posts messages of its own. They are pumped out and then cleared from both windows, so what
// is found later comes from the row's preparation and notices.
TEST_P(ModeNotices, ChangeTheDocumentAsTheirTableGives) {
    const NoticeCase& c = GetParam();
    Start();
    Pump(20ms);
    mainWindow.messages.clear();
    view.messages.clear();
    if (c.before) c.before(*doc);
    // The notices go in one after the other on the same document, so a later one meets the state
    // left by an earlier one. Their window messages wait for the pump below.
    for (auto [mode, ch] : c.notices) doc->OnReceive(std::make_shared<CCmdMode>(mode, ch), 0, 0);
    Pump(20ms);
    // The return type is written out because a deduced one would copy the window.
    auto window = [&](Expect::Window w) -> RecordingWindow& { return w == Expect::kMain ? mainWindow : view; };
    // Has accepts any number of matches in any order. A row that cares about repeats has to show
    // them in some other way, as the full log set does with the warning mark.
    for (const Expect& e : c.posted)
        EXPECT_TRUE(window(e.window).Has(e.id, e.w, e.l)) << "missing " << e.id << " (" << e.w << ", " << e.l << ")";
    for (const Expect& e : c.notPosted)
        EXPECT_FALSE(window(e.window).Has(e.id, e.w, e.l)) << "unexpected " << e.id << " (" << e.w << ", " << e.l << ")";
    if (c.check) c.check(*doc);
}

int Count(RecordingWindow& w, unsigned id) { return w.Count(id); }

// A new run curve for the channel, used to fill a display slot so that its release can be seen.
CurvePtr Curve(int ch) { return std::make_shared<CObjCurveVZK>(ch, 0); }

// The titles hold spaces, which a test name may not, so the cases are named by their index and the
// title is printed through the stream operator. A row put in the middle renumbers those after it.
// Two rows show what still passes when others are stopped: with channel 0 paused the disk warning
// arrives but the learn result does not, and in the log view neither a failed learn nor the disk
// warning gets through. In the last row byte 200 names no channel, and the mode stored for channel
// 3 must stand.
INSTANTIATE_TEST_SUITE_P(
    Document, ModeNotices,
    ::testing::Values(
        NoticeCase{"logic connected and disconnected mark the group and go on to the channel mode",
                   {{MODE_LOGIC_CONNECTED, 1}}, {{Expect::kView, UM_REFRESH_VIEW, 0, 0}}, {}, nullptr,
                   [](CCommDoc& d) {
                       // The byte 1 is used twice, as the group that is marked and as the channel
                       // whose mode is stored.
                       EXPECT_EQ(d.m_bGroupConnected[1], 1);
                       EXPECT_EQ(d.GetChannelValue(1), uint32_t(MODE_LOGIC_CONNECTED));
                       EXPECT_EQ(d.m_ChannelData.m_nLastMode[1], uint32_t(MODE_LOGIC_CONNECTED));
                       // Sent from the check, after the row's window messages were compared, so
                       // the connected state is seen before it is undone.
                       d.OnReceive(std::make_shared<CCmdMode>(MODE_LOGIC_DISCONNECTED, 1), 0, 0);
                       EXPECT_EQ(d.m_bGroupConnected[1], 0);
                       EXPECT_EQ(d.GetChannelValue(1), uint32_t(MODE_LOGIC_DISCONNECTED));
                   }},
        NoticeCase{"learn start releases the run curve and marks the channel active",
                   {{MODE_LEARNING, 0}}, {{Expect::kView, UM_CHANNEL_STATE, 1, 0}}, {},
                   [](CCommDoc& d) {
                       // The slot, the mode and the status all start away from their cleared
                       // values. Without this the checks below would pass on a new document even
                       // if the notice did nothing.
                       d.m_ChannelData.m_spDisplayedRun[0] = Curve(0);
                       d.m_nChannelMode[0] = 60;
                       d.m_ChannelData.m_nStatus[0] = 3;
                   },
                   [](CCommDoc& d) {
                       EXPECT_FALSE(d.m_ChannelData.m_spDisplayedRun[0]);
                       EXPECT_EQ(d.m_ChannelData.m_bActive[0], 1);
                       // The array entry and the query must agree.
                       EXPECT_TRUE(d.IsChannelActive(0));
                       EXPECT_EQ(d.GetChannelValue(0), 0u) << "mode 60 is cleared";
                       EXPECT_EQ(d.m_ChannelData.m_nStatus[0], 0);
                   }},
        NoticeCase{"reference set ends the learning mark",
                   {{MODE_LEARNING, 0}, {MODE_REFERENCE_SET, 0}}, {{Expect::kView, UM_CHANNEL_STATE, 0, 0}}, {}, nullptr,
                   [](CCommDoc& d) { EXPECT_EQ(d.m_ChannelData.m_bActive[0], 0); }},
        NoticeCase{"learn complete starts the learn result prompt",
                   {{MODE_LEARN_COMPLETE, 2}}, {{Expect::kMain, UM_LEARN_RESULT, 2, 1}}, {}, nullptr, nullptr},
        NoticeCase{"learn failed leaves the channel mode at 90 and releases its curves",
                   {{MODE_LEARN_FAILED, 0}}, {{Expect::kMain, UM_LEARN_RESULT, 0, 2}, {Expect::kView, UM_REFRESH_VIEW, 0, 0}}, {},
                   [](CCommDoc& d) {
                       // Both slots are filled because a failed learn releases the reference too,
                       // while the start of a learn is checked for the run curve alone.
                       d.m_ChannelData.m_spDisplayedRun[0] = Curve(0);
                       d.m_ChannelData.m_spDisplayedReference[0] = Curve(0);
                   },
                   [](CCommDoc& d) {
                       EXPECT_EQ(d.GetChannelValue(0), 90u);
                       EXPECT_FALSE(d.m_ChannelData.m_spDisplayedRun[0]);
                       EXPECT_FALSE(d.m_ChannelData.m_spDisplayedReference[0]);
                   }},
        NoticeCase{"a process deviation and a relearn prompt go to the main window",
                   {{MODE_PROCESS_DEVIATION, 1}, {MODE_RELEARN_PROMPT, 1}, {MODE_LEARN_WARNING, 1}},
                   {{Expect::kMain, UM_PROCESS_DEVIATION, 1, 0}, {Expect::kMain, UM_QUEUE_RELEARN_PROMPT, 1, 0},
                    {Expect::kMain, UM_LEARN_RESULT, 1, 3}}, {}, nullptr,
                   [](CCommDoc& d) { EXPECT_EQ(d.GetChannelValue(1), 0u) << "table entries store no mode"; }},
        NoticeCase{"the disk warning is shown while channel 0 is paused",
                   {{MODE_DISK_LOW, 0}, {MODE_LEARN_COMPLETE, 0}}, {{Expect::kMain, UM_PROCESS_WARNING, 605, 0}},
                   {{Expect::kMain, UM_LEARN_RESULT, 0, 1}},
                   [](CCommDoc& d) { d.m_ChannelData.m_bPaused[0] = 1; }, nullptr},
        NoticeCase{"a closed full log set is reported every time", {{MODE_LOG_FULL, 0}, {MODE_LOG_FULL, 0}},
                   {{Expect::kMain, UM_PROCESS_WARNING, 664, 0}}, {}, nullptr,
                   [](CCommDoc& d) { EXPECT_EQ(d.m_bWarningShown, 0) << "not a once-only warning"; }},
        NoticeCase{"the log view ignores every notice",
                   {{MODE_LEARN_FAILED, 0}, {MODE_DISK_LOW, 0}}, {}, {{Expect::kMain, UM_LEARN_RESULT, 0, 2}, {Expect::kMain, UM_PROCESS_WARNING, 605, 0}},
                   [](CCommDoc& d) { d.m_ChannelData.m_nLogView = 1; },
                   [](CCommDoc& d) {
                       // The log view is left before the value is read, so the 0 is what the
                       // document holds in its normal state.
                       d.m_ChannelData.m_nLogView = 0;
                       EXPECT_EQ(d.GetChannelValue(0), 0u);
                   }},
        NoticeCase{"clear counters on 254 releases the enabled channels' run curves only",
                   {{MODE_CLEAR_COUNTERS, 254}}, {}, {},
                   [](CCommDoc& d) {
                       // Three curves but just two enabled channels, 0 and 2. The curve of channel
                       // 1 has to survive.
                       for (int c = 0; c < 3; ++c) d.m_ChannelData.m_spDisplayedRun[size_t(c)] = Curve(c);
                       // Clears whatever Start enabled, so the two marks set next are the whole
                       // selection.
                       d.m_ChannelData.m_bDisplayEnable = {};
                       d.m_ChannelData.m_bDisplayEnable[0] = d.m_ChannelData.m_bDisplayEnable[2] = 1;
                   },
                   [](CCommDoc& d) {
                       EXPECT_FALSE(d.m_ChannelData.m_spDisplayedRun[0]);
                       EXPECT_TRUE(d.m_ChannelData.m_spDisplayedRun[1]);
                       EXPECT_FALSE(d.m_ChannelData.m_spDisplayedRun[2]);
                   }},
        NoticeCase{"reference index 152 on the reference group and navigation mark selects channel 2",
                   {{152, 1}}, {{Expect::kView, UM_REFRESH_VIEW, 0, 0}}, {},
                   [](CCommDoc& d) {
                       // The notice's byte 1 has to match this group, and the navigation mark has
                       // to be set, before the index may select a channel.
                       d.m_nReferenceGroup = 1;
                       d.m_bNavigationMark = 1;
                   },
                   [](CCommDoc& d) {
                       EXPECT_EQ(d.m_ChannelData.m_bDisplayEnable[2], 1);
                       EXPECT_EQ(d.m_ChannelData.m_nSelectedChannel, 2);
                       // The mode is stored under the notice's byte, 1, although the channel
                       // selected is 2.
                       EXPECT_EQ(d.GetChannelValue(1), 152u);
                   }},
        NoticeCase{"reference indexes beyond the table are ignored",
                   {{175, 0}}, {}, {}, nullptr, [](CCommDoc& d) { EXPECT_EQ(d.GetChannelValue(0), 0u); }},
        NoticeCase{"latch and hold modes set and clear the wait marks",
                   {{MODE_LATCH_STATE_2, 5}, {MODE_LATCH_STATE_4, 1}, {MODE_HOLD_GROUP_2, 0}},
                   {{Expect::kMain, UM_INPUT_WAIT, 5, 0}}, {}, nullptr,
                   [](CCommDoc& d) {
                       // Marks 1 and 3 are left after the three notices. The whole array is
                       // compared, so a mark set in the wrong place fails too.
                       EXPECT_EQ(d.m_bWaitMark, (std::array<uint8_t, 4>{0, 1, 0, 1}));
                       // Sent while mark 3 is still set, which is what makes its clearing visible.
                       d.OnReceive(std::make_shared<CCmdMode>(MODE_SETUP_LEAVE, 0), 0, 0);
                       EXPECT_EQ(d.m_bWaitMark[3], 0);
                   }},
        NoticeCase{"a reset request stores 220 and asks the view", {{MODE_RESET_REQUEST, 1}},
                   {{Expect::kView, UM_CHANNEL_RESET_REQUEST, 0, 1}}, {}, nullptr,
                   [](CCommDoc& d) { EXPECT_EQ(d.GetChannelValue(1), 220u); }},
        NoticeCase{"an output reset mode goes on to the result frame", {{MODE_INPUT_RESET_2, 0}},
                   {{Expect::kView, UM_RESTORE_MAIN_SCREEN, 0, 0}, {Expect::kMain, UM_CHANNEL_RESULT_FRAME, 0, MODE_INPUT_RESET_2}}, {},
                   nullptr, [](CCommDoc& d) { EXPECT_EQ(d.GetChannelValue(0), uint32_t(MODE_INPUT_RESET_2)); }},
        NoticeCase{"a wrong device is reported with its mode", {{MODE_WRONG_DEVICE + 2, 0}},
                   {{Expect::kView, UM_WRONG_DAQ, MODE_WRONG_DEVICE + 2, 0}}, {}, nullptr, nullptr},
        NoticeCase{"real-time start marks logging and opens its screen", {{MODE_REALTIME_START, 255}},
                   {{Expect::kView, UM_SHOW_SCREEN, 1, 1002}}, {}, nullptr,
                   [](CCommDoc& d) { EXPECT_EQ(d.m_ChannelData.m_bLogging, 1); }},
        NoticeCase{"a notice without an entry is stored as the channel mode", {{12, 3}, {12, 200}}, {}, {}, nullptr,
                   [](CCommDoc& d) { EXPECT_EQ(d.GetChannelValue(3), 12u); }}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Four notices of two kinds give three messages: one kind is posted once although it is sent
// twice, the other is posted each time. The count is needed here because Has cannot tell one
// message from two.
TEST_F(UsersDoc, OnceOnlyWarningsStackNotButEveryTimeWarningsDo) {
    Start();
    for (uint8_t mode : {MODE_NOTICE_39, MODE_NOTICE_39, MODE_NOTICE_40, MODE_NOTICE_40})
        doc->OnReceive(std::make_shared<CCmdMode>(mode, 0), 0, 0);
    Pump(20ms);
    EXPECT_EQ(Count(mainWindow, UM_PROCESS_WARNING), 3);
    EXPECT_TRUE(mainWindow.Has(UM_PROCESS_WARNING, 597, 0));
    // The test plays the main window's part and takes the mark back, and after that a further
    // notice is posted.
    doc->m_bWarningShown = 0;  // the main window showed it
    doc->OnReceive(std::make_shared<CCmdMode>(MODE_NOTICE_43, 0), 0, 0);
    Pump(20ms);
    EXPECT_TRUE(mainWindow.Has(UM_PROCESS_WARNING, 665, 0));
}

TEST_F(UsersDoc, ServerSettingsSavedRereadsTheSettingsAndSwitchesTheSecurityLog) {
    // Starts with the security log off, so the change can be put down to the reread file.
    Start(0, false);
    EXPECT_FALSE(doc->SecurityLog());
    // The stream closes at the end of this statement, so the file is complete before the notice
    // makes the document read it. HPXEnabled,3 comes back as the variant and as the first
    // parameter of the window bounds message, UnitMode,2 as the unit mode, and SecurityLogging,1
    // turns the log on.
    std::ofstream(Folder() / "StrivelServer.svs", std::ios::binary) << "HPXEnabled,3\r\nUnitMode,2\r\nSecurityLogging,1\r\n";
    doc->OnReceive(std::make_shared<CCmdMode>(MODE_SERVER_SETTINGS_SAVED, 0), 0, 0);
    Pump(20ms);
    EXPECT_TRUE(doc->SecurityLog());
    EXPECT_EQ(doc->m_nVariant, 3);
    EXPECT_EQ(doc->GetUnitMode(), 2);
    EXPECT_TRUE(view.Has(UM_DEFAULT_WINDOW_BOUNDS, 3, 0));
    // Besides its own work the notice is stored as the channel mode, unlike those of the table
    // that leave the mode at 0.
    EXPECT_EQ(doc->GetChannelValue(0), uint32_t(MODE_SERVER_SETTINGS_SAVED));
}

}  // namespace
