// The operator's interactions with the main view, on a real document whose
// link goes to a recording logic: the records and commands the screens send,
// the rights with passcode, tolerance and region editing, presses and holds,
// the main menu, the prompts and the channel result boxes. Modal windows are
// the real ones, answered by a driver that acts on each as it opens.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <fstream>

#include "Shared/Dialogs/PasscodeBackoff.h"
#include "Shared/Cmd/CmdBase.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Platform/Ui/tests/UiTest.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Shared/Dialogs/PasswordCheck.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Platform/Ui/ActiveView.h"
#include "Strivel/Strivel/Document/tests/UsersFixture.h"
#include "Platform/Ui/RepeatButton.h"
#include "Strivel/Strivel/Frame/MainFrame.h"
#include "Strivel/Strivel/Frame/NavBar.h"
#include "Strivel/Strivel/Frame/SVStatusBar.h"
#include "Strivel/Strivel/Frame/ToleranceBar.h"
#include "Strivel/Strivel/View/MainMenu.h"
#include "Strivel/Strivel/View/Prompts.h"
#include "Strivel/Strivel/View/StrivelView.h"

using namespace doctest;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// Writes each byte as two hexadecimal digits and a space, so "\x14\x32\x00" becomes "14 32 00 "
// and a failed comparison stays readable. The loop variable must be unsigned char: a signed 0xFF
// would reach snprintf as a negative int and print as FFFFFFFF, cut to "FFF". The buffer holds
// exactly the three characters and the terminator. Since each byte takes three characters, tests
// can compare a prefix by length.
std::string Hex(const std::string& s) {
    std::string out;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    return out;
}

// Keeps the order and the number of the commands, so comparing two results also checks that
// nothing came twice, too early or in addition. An empty list stays empty.
std::vector<std::string> Hex(const std::vector<std::string>& v) {
    std::vector<std::string> out;
    for (const auto& s : v) out.push_back(Hex(s));
    return out;
}

using uitest::ModalDriver;

// The view with its inner state in reach.
class Probe : public CStrivelView {
public:
    using CCommView::ArmRegionEditing;
    using CCommView::m_bTrendShown;
    using CCommView::m_nLayoutMode;
    using CCommView::m_nUnitType;
    using CCommView::m_pPanel;
    using CCommView::m_pTrend;
    using CCommView::m_pTrendModule;
    using CCommView::OnLButtonDown;
    using CCommView::OnLButtonUp;
    // Fills the slots that are still empty from the trend module's exported factory and leaves
    // filled ones alone, so a second call replaces nothing. Tests that reach into m_pTrend[0]
    // without opening the curve window need it first, and it needs the module that m_pTrendModule
    // points to.
    void AddTrends() {
        auto* get = m_pTrendModule->Function<GetTrendFn>(kGetTrendExport);
        for (auto& t : m_pTrend)
            if (!t) t.reset(get());
    }
};

// A view, its document and a fake logic joined by a live link. There is no SetUp: each test calls
// Start itself, because unit mode, default rights and hidden buttons differ, and table tests call
// TearDown and Start once per row. The shared results (boxes, texts, logins) are not reset by
// either, so a test that checks them twice clears them in between.
class ViewOnLogic : public ::testing::Test {
protected:
    std::filesystem::path Users() const { return folders.Data() / "Users"; }

    // Builds the whole chain in the order it depends on: users and settings on disk, the logic,
    // the document, the view, then the link. The rights passed here go to the default user, who
    // counts while nobody is logged in, so a test that wants no login prompt grants the right
    // here. A failed ASSERT leaves Start alone and not the calling test, which then goes on with a
    // half-built fixture.
    void Start(uint8_t unitMode = 1, uint32_t defaultRights = 0, uint32_t defaultHidden = 0) {
        App();
        std::filesystem::create_directories(Users());
        stUserRecord def = UserWith("", defaultRights);
        def.SetHiddenButtons(defaultHidden);
        ASSERT_TRUE(WriteUserFile(Users() / "default.svu", def));
        // The three named users differ in their rights: Tuner may edit tolerances and the
        // configuration, Resetter may reset failures, and Viewer has a valid passcode but no right
        // at all. Viewer therefore tells a refused right apart from a wrong passcode.
        ASSERT_TRUE(WriteUserFile(Users() / "Tuner.svu", UserWith("4444", PERM_EDIT_TOLERANCES | PERM_CONFIGURATION)));
        ASSERT_TRUE(WriteUserFile(Users() / "Resetter.svu", UserWith("2222", PERM_FAIL_RESET)));
        ASSERT_TRUE(WriteUserFile(Users() / "Viewer.svu", UserWith("3333", 0)));
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the document is created. The cast to int matters: a uint8_t would be streamed as a
        // character, and mode 1 would become the byte 01 in place of the digit "1".
        std::ofstream(folders.Data() / "StrivelServer.svs", std::ios::binary) << "UnitMode," << int(unitMode) << "\r\n";
        logic = FakeLogic::Local();
        doc = std::make_unique<CCommDoc>(OperatorOptionsIn(folders.Data()));
        view = std::make_unique<Probe>();
        view->SetMainWindow(&frame);
        view->resize(800, 430);
        view->m_fnMessageBox = [this](const QString& c, const QString& t) { boxes.push_back((c + ": " + t).toStdString()); };
        doc->SetMainWindow(&frame);
        doc->AddView(view.get());
        ASSERT_TRUE(doc->OnNewDocument());
        ASSERT_TRUE(view->OnInitialUpdate(doc.get()));
        // Both ends have to report the link, as either may notice it first. Commands that a test
        // triggers right after Start then have a connection to travel on.
        ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && logic->Connected(); }));
        doc->OnReceive(DeviceRecord(unitMode), 0, 0);  // the logic's first report
        ui::SetActiveView(view.get());
        view->m_nUnitType = unitMode;  // as the first paint or layout sets it
        // Drops what connecting and the first report caused to be sent, and the line below does
        // the same for the frame's messages. From here on, counts and lists hold just what the
        // test itself sets off.
        EXPECT_TRUE(logic->ClearSentBy(*doc));
        frame.messages.clear();
    }
    // Runs after each test and also by hand at the top of table loops, where the first call comes
    // before any Start; hence the null checks. The view gives up its place as active view and
    // stops its activity before the document closes, and it is destroyed before the document whose
    // pointer it was given. The logic goes last, so the link has its other end until then.
    void TearDown() override {
        ui::SetActiveView(nullptr);
        if (view) view->StopActivity();
        if (doc) doc->OnCloseDocument();
        view.reset();
        doc.reset();
        logic.reset();
    }
    // Puts a fresh record into the channel's slot and enables the channel, since both are needed
    // before a message for all channels reaches it. The caller shares the object with the document
    // and can read changes through it, but only as long as the slot is not given another record.
    // The limits of 100 are tenths with method 2, so 10.0.
    std::shared_ptr<CObjConfigPostAnalysis> PostAnalysis(int c, uint8_t method = 2) {
        auto pa = std::make_shared<CObjConfigPostAnalysis>(c);
        pa->m_Block.method[0] = method;
        pa->m_Block.upperLimit[0] = 100;
        pa->m_Block.lowerLimit[0] = 100;
        doc->m_Config.Record(c, CObjConfigContainer::kSlotPostAnalysis) = pa;
        doc->m_ChannelData.m_bEnabled[size_t(c)] = 1;
        return pa;
    }
    // What the logic received once `n` commands are in (or after a short wait).
    std::vector<std::string> Sent(size_t n) {
        // A timeout is not reported here: the caller compares the returned list and sees what is
        // missing.
        PumpUntil([&] { return logic->Received().size() >= n; }, n ? testsupport::kEventLimit : 200ms);
        // Goes on for a moment after the expected number is in, so that a surplus command arrives
        // too and spoils the comparison. For callers that expect nothing, this is the time in
        // which an unwanted command can show up.
        Pump(30ms);
        return Hex(logic->Received());
    }
    // A driver that answers big boxes with OK (keeping their texts) and login
    // prompts with the next of `logins` (name and passcode; an empty name cancels).
    std::unique_ptr<ModalDriver> Answer(std::vector<std::pair<QString, QString>> logins) {
        // The list is shared by pointer because the handler outlives this call and may be copied;
        // all copies then use up the same list. The handler also keeps the fixture's this pointer,
        // so the caller holds the returned driver in a local variable for as long as windows may
        // open.
        auto queue = std::make_shared<std::vector<std::pair<QString, QString>>>(std::move(logins));
        return std::make_unique<ModalDriver>([this, queue](QWidget* w) {
            if (auto* box = qobject_cast<CBigMessageBox*>(w)) {
                // The text is read before OK is pressed, as the button may close the box and take
                // its controls along.
                texts.push_back(box->GetDlgItemText(CBigMessageBox::IDC_TEXT).toStdString());
                box->OnCommand(CBigMessageBox::IDC_BUTTON_OK);
            } else if (auto* login = qobject_cast<CPasswordCheck*>(w)) {
                // Counts each login prompt, cancelled ones included. The this-> is needed because
                // the parameter of the same name hides the member.
                ++this->logins;
                // A prompt beyond the end of the list is cancelled instead of being left open with
                // nobody to answer it, and the count still gives it away. A listed cancel is
                // removed from the list first, so the next prompt gets the entry after it.
                if (queue->empty() || queue->front().first.isEmpty()) {
                    if (!queue->empty()) queue->erase(queue->begin());
                    login->OnCommand(CPasswordCheck::IDC_CANCEL);
                    return;
                }
                // The entry is copied out and removed before OK is pressed. OK can bring up a
                // further window, such as the one for a wrong passcode, and this same handler then
                // runs again and must find the list already moved on.
                login->m_strSelectedUser = queue->front().first;
                login->m_strPasscode = queue->front().second;
                queue->erase(queue->begin());
                login->OnCommand(CPasswordCheck::IDC_OK);
            }
        });
    }

    testsupport::IsolatedFolders folders;
    RecordingWindow frame;
    std::unique_ptr<FakeLogic> logic;
    std::unique_ptr<CCommDoc> doc;
    std::unique_ptr<Probe> view;
    std::vector<std::string> boxes, texts;
    int logins = 0;
};

// ---- the request road ----

TEST_F(ViewOnLogic, ConfigurationChangesSendTheRecordsOfTheEnabledChannelsInOrder) {
    Start();
    // Channels 0 and 2 are enabled and channel 1 is left out, so a message for all channels has to
    // skip the gap; one that just took the first two would send the wrong records.
    const auto pa0 = PostAnalysis(0), pa2 = PostAnalysis(2);
    auto gui = std::make_shared<CObjConfigGUI>();
    gui->Reset();
    gui->m_nIndex = 0;
    // Channel 0 has a display record and channel 2 has none, which gives the table both outcomes
    // for the same message.
    doc->m_Config.Record(0, CObjConfigContainer::kSlotGUI) = gui;
    // The outputs belong to the whole unit and not to a channel. A message for all channels
    // therefore sends the same bytes twice here, once for each of the two enabled channels.
    auto outputs = std::make_shared<CObjConfigMachineOutputs>();
    doc->m_Config.m_spMachineOutputs = outputs;
    struct Case {
        const char* name;
        unsigned which;
        ui::LPARAM lParam;
        std::vector<std::string> sent;
    };
    // An lParam of 254 stands for all enabled channels, other values for one channel. The expected
    // commands are std::string literals with the s suffix because they contain zero bytes: as a
    // plain C string, "\x14\x32\x00" would end after two bytes and lose its channel number.
    const Case cases[] = {
        {"post-analysis of all channels", UM_CONFIG_CHANGED, 254, {pa0->Serialized(), pa2->Serialized()}},
        {"post-analysis of one channel", UM_CONFIG_CHANGED, 2, {pa2->Serialized()}},
        {"a disabled channel sends nothing", UM_CONFIG_CHANGED, 1, {}},
        {"a channel without its record sends nothing", UM_CONFIG_CHANGED_OPTIONS, 2, {}},
        {"display and units", UM_CONFIG_CHANGED_OPTIONS, 0, {gui->Serialized()}},
        {"clear counters: one command per enabled channel", UM_CLEAR_COUNTERS, 254, {"\x14\x32\x00"s, "\x14\x32\x02"s}},
        {"machine outputs once per enabled channel", UM_CONFIG_CHANGED_MACHINE_IO, 254,
         {outputs->Serialized(), outputs->Serialized()}},
        {"inputs without an inputs record send the outputs", UM_CONFIG_CHANGED_INPUTS, 0, {outputs->Serialized()}},
        {"a mode for channel 255", UM_CONFIG_CHANGED_1234, 2, {"\x14\x02\xFF"s}},
        {"another number sends nothing", 1225, 254, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(logic->ClearSentBy(*doc));
        ui::SendMessage(view.get(), c.which, c.which, c.lParam);
        EXPECT_EQ(Sent(c.sent.size()), Hex(c.sent));
    }
    // The number that carries the message does not matter; wParam does.
    EXPECT_TRUE(logic->ClearSentBy(*doc));
    ui::SendMessage(view.get(), UM_CONFIG_CHANGED_OPTIONS, UM_CLEAR_COUNTERS, 0);
    // Channel 0 has a display record, so a view that went by the message number would have sent
    // that record. The expected bytes are the clear command for channel 0.
    EXPECT_EQ(Sent(1), Hex(std::vector<std::string>{"\x14\x32\x00"s}));
}

TEST_F(ViewOnLogic, UnitSettingsSetTheChannelCountFlagAndSuspendingAChannelSendsItsCommand) {
    Start();
    auto unit = std::make_shared<CObjConfigDevice>();
    unit->Reset();
    // The document's count flag checked below is expected to take its value from this byte once
    // the record is sent.
    unit->SetByte(100, 1);
    doc->m_Config.m_spConfigDevice = unit;
    ui::SendMessage(view.get(), UM_SEND_CONFIG_ALL, UM_SEND_CONFIG_ALL, 0);
    EXPECT_EQ(Sent(1), Hex(std::vector<std::string>{unit->Serialized()}));
    EXPECT_EQ(doc->m_bCountEnabledChannels, 1);

    EXPECT_TRUE(logic->ClearSentBy(*doc));
    // The lParam travels as the last byte of the command: 20 is 0x14. A wParam of 3 suspends and,
    // further down, 2 resumes.
    ui::SendMessage(view.get(), UM_SUSPEND_CHANNEL_MODE, 3, 20);
    EXPECT_EQ(Sent(1), Hex(std::vector<std::string>{"\x17\x5F\x01\x01\x14"s}));
    EXPECT_TRUE(doc->HeldBackQueue()) << "the unit's commands are held back for the tools screen";
    EXPECT_TRUE(logic->ClearSentBy(*doc));
    ui::SendMessage(view.get(), UM_SUSPEND_CHANNEL_MODE, 2, 0);
    const auto resumed = Sent(1);
    ASSERT_EQ(resumed.size(), 1u);
    // Nine characters are the first three bytes, and the rest of the command is left open. The
    // size is asserted before this, because indexing an empty list would be undefined.
    EXPECT_EQ(resumed[0].substr(0, 9), "17 60 01 ") << "resume of channel 1";
    EXPECT_FALSE(doc->HeldBackQueue());
}

// ---- tolerances ----

TEST_F(ViewOnLogic, ToleranceValuesStayInTheirRangesAndFieldWidths) {
    Start(10);
    view->AddTrends();
    // The trend is called directly, without the number pad or the bar, so the table checks the
    // range rules of this one method.
    CTrendBase* t = view->m_pTrend[0].get();
    struct Case {
        const char* name;
        uint8_t unitMode, method;
        uint16_t first, second;  // region 0 before
        int kind;
        double value;
        uint16_t firstAfter, secondAfter;
    };
    // Kind 4 writes the first value and kind 5 the second. Method 2 stores tenths: 12.34 becomes
    // 123, 0.25 is raised to 10, and 200.5 would be 2005 but type 10 stops it at 2000. Method 4
    // stores whole numbers and refuses a value that comes closer than two to the other: with a
    // second value of 50, 51 is dropped and 52 is kept. 99999 does not fit 16 bits and would wrap
    // to 34463 if it were not held at 65535.
    const Case cases[] = {
        {"type 10 holds values at 200.0", 10, 2, 0, 0, 4, 200.5, 2000, 0},
        {"and again at 200.0", 10, 2, 2000, 0, 4, 201.0, 2000, 0},
        {"below 1.0 becomes 1.0", 1, 2, 50, 0, 4, 0.25, 10, 0},
        {"method 4 keeps the first value two above the second", 10, 4, 40, 50, 4, 51, 40, 50},
        {"method 4 stores a first value two above", 10, 4, 40, 50, 4, 52, 52, 50},
        {"method 4 keeps the second value two below the first", 10, 4, 100, 50, 5, 99, 100, 50},
        {"method 4 stores a second value two below", 10, 4, 100, 50, 5, 98, 100, 98},
        {"a value beyond the field is held at its top", 1, 4, 0, 0, 4, 99999, 65535, 0},
        {"a kind above 5 changes nothing", 1, 2, 7, 8, 6, 30, 7, 8},
        {"the second value", 1, 2, 7, 8, 5, 12.34, 7, 123},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pa = PostAnalysis(0, c.method);
        pa->m_Block.upperLimit[0] = c.first;
        pa->m_Block.lowerLimit[0] = c.second;
        // The trend gets its record, region and unit mode by hand. Its own unit mode decides about
        // the limits, so rows of type 1 run without a new Start although the document was started
        // as type 10.
        t->m_spPostAnalysis = pa;
        t->m_nRegion = 0;
        t->m_nUnitMode = c.unitMode;
        t->SetToleranceValue(c.kind, c.value);
        EXPECT_EQ(pa->m_Block.upperLimit[0], c.firstAfter);
        EXPECT_EQ(pa->m_Block.lowerLimit[0], c.secondAfter);
    }
    t->m_spPostAnalysis.reset();
    t->SetToleranceValue(4, 50);  // no record: nothing, no crash
}

TEST_F(ViewOnLogic, PlusAndMinusStepThePercentageWithinItsBounds) {
    Start(1);
    view->AddTrends();
    struct Case {
        const char* name;
        uint16_t percent;
        bool plus;
        uint16_t percentAfter, firstAfter;
    };
    // In percentage mode the first value follows from the base: 1000 times 11 percent is 110, that
    // is 11.0. Each row begins with a first value of 100, so the rows at the bounds also show that
    // it is computed again when the percentage itself cannot move: 200 percent gives 2000 and 1
    // percent gives 10.
    const Case cases[] = {
        {"one step up", 10, true, 11, 110},
        {"200 does not grow", 200, true, 200, 2000},
        {"1 does not shrink", 1, false, 1, 10},
    };
    // The two buttons hang on the right edge, one near the top and one near the bottom. In the
    // view of 800 by 430 the plus press lands at (760, 80) and the minus press at (760, 390),
    // while the last check at half height, 215, falls between them.
    const int R = view->width(), B = view->height();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pa = PostAnalysis(0);
        pa->m_Block.cdaLimit = 1000;  // 100.0: percentage mode
        pa->m_Block.cdaWeight[0] = c.percent;
        view->m_pTrend[0]->m_nActiveTolerance = 1;
        view->StepTolerance(c.plus ? R - 40 : R - 40, c.plus ? 80 : B - 40);
        EXPECT_EQ(pa->m_Block.cdaWeight[0], c.percentAfter);
        EXPECT_EQ(pa->m_Block.upperLimit[0], c.firstAfter);
    }
    // Outside both buttons nothing moves.
    auto pa = PostAnalysis(0);
    pa->m_Block.cdaLimit = 1000;
    pa->m_Block.cdaWeight[0] = 10;
    view->StepTolerance(R - 40, B / 2);
    EXPECT_EQ(pa->m_Block.cdaWeight[0], 10);
    EXPECT_TRUE(Sent(0).empty()) << "nothing reaches the unit before accept";
}

TEST_F(ViewOnLogic, TheTypedToleranceIsLimitedAndCaptioned) {
    struct Case {
        const char* name;
        uint8_t unitMode;
        double entry;
        uint16_t stored, caption;
    };
    // Two limits apply one after the other: the entry is cut to 6500.0, which is 65000 tenths and
    // still fits the 16-bit field, and type 20 then stops the value at 200.0. The caption has to
    // carry the value that was stored, not the one that was typed.
    const Case cases[] = {
        {"the entry is limited to 6500.0", 1, 7000.5, 65000, 65000},
        {"tenths are truncated", 1, 12.34, 123, 123},
        {"type 20 holds the value at 200.0", 20, 700.0, 2000, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The unit mode is read from the settings when the document starts, so each row needs a
        // new document. The frame is a member that survives this, which is why its messages are
        // cleared by hand.
        TearDown();
        frame.messages.clear();
        Start(c.unitMode);
        view->AddTrends();
        auto pa = PostAnalysis(0);
        view->m_pTrend[0]->m_nActiveTolerance = 1;
        // Takes the place of the modal number pad and gives the row's entry at once. It refers to
        // the row, which outlives the view it is stored in for this iteration.
        view->m_fnNumberPad = [&](const QString& title, uint8_t) -> std::optional<double> {
            EXPECT_EQ(title, "Tolerance");
            return c.entry;
        };
        ui::SendMessage(view.get(), UM_OPEN_TOLERANCE_ENTRY, 0, 0);
        EXPECT_EQ(pa->m_Block.upperLimit[0], c.stored);
        Pump(20ms);
        ASSERT_EQ(frame.Count(UM_TOLERANCE_TEXT), 1);
        for (const Recorded& r : frame.messages)
            if (r.id == UM_TOLERANCE_TEXT) {
                ASSERT_EQ(r.bytes.size(), 2u);
                // The payload is two bytes, low byte first: 65000 is 0xFDE8 and arrives as E8 FD.
                // Without the casts to uint8_t a signed char of E8 would be widened with ones and
                // cover the high byte.
                EXPECT_EQ(uint16_t(uint8_t(r.bytes[0]) | uint8_t(r.bytes[1]) << 8), c.caption);
            }
    }
    // The bar alone turns the number into text, and the unit type chooses the wording: the same
    // kind of value reads "Tolerance" for type 20 and "CDA-L" for type 1.
    CDlgOverallToleranceBar bar;
    bar.SetValue(2000, 20);
    EXPECT_EQ(bar.GetDlgItemText(CDlgOverallToleranceBar::IDC_CAPTION), "Tolerance: 200.0");
    bar.SetValue(123, 1);
    EXPECT_EQ(bar.GetDlgItemText(CDlgOverallToleranceBar::IDC_CAPTION), "CDA-L: 12.3");
}

TEST_F(ViewOnLogic, OverallToleranceStepsKeepTheBaseInRangeAndAcceptSendsTheRecord) {
    Start(1);
    view->AddTrends();
    auto unit = std::make_shared<CObjConfigDevice>();
    unit->Reset();
    doc->m_Config.m_spConfigDevice = unit;
    struct Case {
        const char* name;
        uint16_t base;
        bool wide;
        ui::WPARAM action;
        uint16_t after;
    };
    // The base counts in tenths and one action moves it by 1. Action 1 raises and 2 lowers; 3
    // cancels and 4 accepts, as used below.
    const Case cases[] = {
        {"6000 is the top", 6000, false, 1, 6000},
        {"the unit bit opens it", 6000, true, 1, 6001},
        {"10 is the bottom", 10, false, 2, 10},
        {"a step down", 500, false, 2, 499},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pa = PostAnalysis(0);
        pa->m_Block.cdaLimit = c.base;
        // Written in each row, also when it is false, because the unit record is shared by the
        // whole table and would otherwise keep the bit of the row before. With the bit set, 6000
        // may grow to 6001.
        unit->SetBits(1, 2, c.wide);
        ui::SendMessage(view.get(), UM_OVERALL_TOLERANCE, c.action, 0);
        EXPECT_EQ(pa->m_Block.cdaLimit, c.after);
        EXPECT_EQ(view->OverallToleranceCopy(), c.after);
    }
    EXPECT_TRUE(Sent(0).empty());
    // Cancel puts the copy back; accept sends what is in force.
    auto pa = PostAnalysis(0);
    pa->m_Block.cdaLimit = 500;
    // The copy has to be taken before the step, since cancel goes back to it: 500 is saved, the
    // step makes 501, and cancel brings 500 back.
    doc->SavePostAnalysisCopy(0);
    ui::SendMessage(view.get(), UM_OVERALL_TOLERANCE, 1, 0);
    ui::SendMessage(view.get(), UM_OVERALL_TOLERANCE, 3, 0);
    // Cancel may put another object into the slot, so the record is fetched again; pa could still
    // hold the 501 of the abandoned step.
    const auto restored = std::dynamic_pointer_cast<CObjConfigPostAnalysis>(
        doc->m_Config.Record(0, CObjConfigContainer::kSlotPostAnalysis));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->m_Block.cdaLimit, 500);
    EXPECT_TRUE(Sent(0).empty()) << "cancel sends nothing";
    ui::SendMessage(view.get(), UM_OVERALL_TOLERANCE, 1, 0);
    ui::SendMessage(view.get(), UM_OVERALL_TOLERANCE, 4, 0);
    const auto sent = Sent(1);
    ASSERT_EQ(sent.size(), 1u);
    // Set by hand so that the expected bytes do not depend on whether the step changed this object
    // or put a new one in its place.
    restored->m_Block.cdaLimit = 501;
    EXPECT_EQ(sent[0], Hex(restored->Serialized()));
}

// ---- presses and holds ----

TEST_F(ViewOnLogic, AOneSecondHoldOnThePanelArmsRegionEditing) {
    // The default user gets the region right, so the hold can arm editing without a login prompt
    // in between.
    Start(1, PERM_ZONE_SETTINGS);
    PostAnalysis(0);
    view->show();
    view->OnLoadCurveDisplays(1, 0, 1);
    ASSERT_TRUE(view->m_pPanel[0]);
    view->OnLayoutScreen(mainscreen::kPanels);
    const QPoint onPanel(400, 250);
    // The button stays down while the event loop runs: the hold is measured by a timer, and a
    // plain sleep would keep it from firing. Messages are cleared first, so each hold is judged by
    // itself, and the time after the release lets posted messages arrive.
    auto hold = [&](std::chrono::milliseconds d) {
        frame.messages.clear();
        QTest::mousePress(view.get(), Qt::LeftButton, {}, onPanel);
        Pump(d);
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, onPanel);
        Pump(50ms);
    };
    // The two holds lie on either side of one second, with 100 ms and 150 ms to spare for a slow
    // machine.
    hold(900ms);
    EXPECT_EQ(frame.Count(UM_SHOW_NAV_PANE), 0) << "0.9 s armed editing";
    EXPECT_EQ(view->m_pPanel[0]->m_bPressToggle, 0);

    hold(1150ms);
    std::vector<std::tuple<unsigned, ui::WPARAM, ui::LPARAM>> got;
    for (const Recorded& r : frame.messages)
        if (r.id == UM_SHOW_NAV_PANE || r.id == UM_NAV_BAR_COMMAND) got.emplace_back(r.id, r.w, r.l);
    // The order counts as well: the bar's pane is asked for first and its set-up commands follow.
    // Other messages are filtered out above, so they do not disturb the list.
    const std::vector<std::tuple<unsigned, ui::WPARAM, ui::LPARAM>> want = {
        {UM_SHOW_NAV_PANE, 1, 0}, {UM_NAV_BAR_COMMAND, 2, 1}, {UM_NAV_BAR_COMMAND, 0, 0}, {UM_NAV_BAR_COMMAND, 1, 2}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(view->m_pPanel[0]->m_bPressToggle, 1);
    EXPECT_TRUE(doc->HasPostAnalysisCopy());

    // The navigation bar's cancel ends it and puts the record back.
    ui::SendMessage(view.get(), UM_NAV_STEP, 2, 0);
    EXPECT_EQ(view->m_pPanel[0]->m_bPressToggle, 0);
    EXPECT_EQ(view->m_pPanel[0]->m_nSelectedRegion, kNoRegion);
    EXPECT_TRUE(PumpUntil([&] { return frame.Has(UM_SHOW_NAV_PANE, 2, 0); }));
    ui::SendMessage(view.get(), UM_NAV_STEP, 1, 0);  // not a step: nothing
}

TEST_F(ViewOnLogic, TypesElevenAndTwelveNeverArmByHoldingAndARefusedRightArmsNothing) {
    Start(1);
    PostAnalysis(0);
    view->show();
    view->OnLoadCurveDisplays(1, 0, 1);
    view->OnLayoutScreen(mainscreen::kPanels);
    for (uint8_t type : {11, 12}) {
        // Changing the type on the running view is enough here. The timer is checked right after
        // the press, so no second has to pass, and the release ends the press before the next type
        // is tried.
        view->m_nUnitType = type;
        view->OnLButtonDown({400, 250});
        EXPECT_FALSE(view->Timers().IsRunning(CCommView::kTimerRegionHold)) << int(type);
        view->OnLButtonUp();
    }
    view->m_nUnitType = 1;
    // Nobody holds the region right: the prompt comes, is cancelled, nothing is armed.
    auto driver = Answer({{"", ""}});
    frame.messages.clear();
    // ArmRegionEditing is called directly, without a press and a timer, so the place of the hold
    // that a press would leave behind is set by hand.
    view->m_pPanel[0]->m_ptHold = {400, 250};
    view->ArmRegionEditing();
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(view->m_pPanel[0]->m_bPressToggle, 0);
    Pump(20ms);
    EXPECT_EQ(frame.Count(UM_SHOW_NAV_PANE), 0);
}

TEST_F(ViewOnLogic, TheTopBarCornersAskForScreens) {
    struct Case {
        const char* name;
        uint8_t unitMode;
        int layout;
        QPoint at;
        std::optional<ui::LPARAM> screen;
    };
    // A row without a screen number expects that no screen is asked for at all, which is checked
    // through the count and not through the number.
    const Case cases[] = {
        {"left corner, panels", 1, mainscreen::kPanels, {50, 50}, 1004},
        {"middle, panels", 1, mainscreen::kPanels, {400, 20}, 1000},
        {"left of the middle", 1, mainscreen::kPanels, {300, 20}, std::nullopt},
        {"type 10 split: the middle", 10, mainscreen::kSplit, {400, 20}, 1000},
        {"type 10 split: the left corner is not live", 10, mainscreen::kSplit, {50, 20}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        Start(c.unitMode);
        view->m_nLayoutMode = c.layout;
        view->m_nUnitType = c.unitMode;
        doc->m_ChannelData.m_bEnabled[0] = doc->m_ChannelData.m_bEnabled[1] = 1;
        doc->m_ChannelData.m_bChannelPresent[0] = doc->m_ChannelData.m_bChannelPresent[1] = 1;
        int shown = 0;
        ui::LPARAM screen = 0;
        // Takes the place of the view's own handler, so no modal screen opens and the number can
        // be read. Each row has a new view and needs it again. It writes to variables of this
        // iteration, so the message must not come once the iteration has ended.
        ui::MessageMap::Of(view.get()).On(UM_SHOW_SCREEN, [&](ui::Message& m) -> ui::LRESULT {
            ++shown;
            screen = m.lParam;
            return 0;
        });
        view->OnLButtonDown(c.at);
        Pump(20ms);
        EXPECT_EQ(shown, c.screen ? 1 : 0);
        if (c.screen) {
            EXPECT_EQ(screen, *c.screen);
        }
    }
}

// A touch panel gives a press with no move before it.
TEST_F(ViewOnLogic, APressAloneOnThePartNameAsksForThePartList) {
    struct Case {
        const char* name;
        QPoint at;
        bool paused;
        bool asks;
    };
    const Case cases[] = {
        {"on the part name", {600, 20}, false, true},
        {"on the part name, paused", {600, 20}, true, false},
        {"the channel button beside it", {380, 20}, false, false},
        {"below the top bar", {600, 200}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        Start(1, PERM_LOAD_PART | PERM_LEARN);
        view->OnLoadCurveDisplays(1, 0, 1);
        ASSERT_TRUE(view->m_pPanel[0]);
        view->OnLayoutScreen(mainscreen::kPanels);
        doc->m_ChannelData.m_bAllPaused = c.paused ? 1 : 0;
        view->RenderMainScreen(QSize(800, 430));  // the painter places the part name's area
        // Swallows the request, because the real part list would be modal and hold the test up.
        // The document's flag and the command to the logic are checked instead.
        ui::MessageMap::Of(view.get()).On(UM_SHOW_SCREEN, [](ui::Message&) -> ui::LRESULT { return 0; });
        QTest::mousePress(view.get(), Qt::LeftButton, {}, c.at);
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, c.at);
        // Delivers what the press has posted without waiting for anything further, so the flag is
        // read right after the press has been handled.
        QCoreApplication::sendPostedEvents();  // the press's own messages
        EXPECT_EQ(doc->m_bPartsListRequest, c.asks ? 1 : 0);
        if (c.asks) {
            EXPECT_TRUE(PumpUntil([&] { return logic->CountWithPrefix("\x15\x32"s) == 1; }));
        }
    }
}

// ---- rights ----

TEST_F(ViewOnLogic, TheLoginPromptComesBackUntilCancelOrARightfulUser) {
    Start();
    {
        SCOPED_TRACE("three wrong passcodes and cancel");
        // Three wrong entries and one cancel: the prompt must come back after each wrong passcode,
        // and the call ends with a refusal when the operator gives up.
        auto driver = Answer({{"Tuner", "1"}, {"Tuner", "2"}, {"Tuner", "3"}, {"", ""}});
        EXPECT_FALSE(view->EnsurePermission(PERM_EDIT_TOLERANCES, QString()));
        EXPECT_EQ(texts, std::vector<std::string>(3, "Passcode incorrect."));
        EXPECT_FALSE(doc->IsLoggedIn());
        EXPECT_GT(PasscodeBackoff::Program().Remaining().count(), 0) << "three wrong passcodes make the next prompt wait";
    }
    // The back-off is shared by the whole process. Without this reset the three failures above
    // would slow down the prompts of the next block and of later tests.
    PasscodeBackoff::Program().Accepted();  // the wait itself is the prompt's own test
    texts.clear();
    logins = 0;
    {
        SCOPED_TRACE("a user without the right, then one with it");
        // Viewer's passcode is right but the right is missing, which gives a different text from a
        // wrong passcode and brings the prompt back for somebody else.
        auto driver = Answer({{"Viewer", "3333"}, {"Tuner", "4444"}});
        EXPECT_TRUE(view->EnsurePermission(PERM_EDIT_TOLERANCES, QString()));
        EXPECT_EQ(texts, std::vector<std::string>{"User 'Viewer' does not have required permission"});
        EXPECT_EQ(logins, 2);
        EXPECT_TRUE(doc->IsLoggedIn());
        EXPECT_TRUE(view->Timers().IsRunning(CCommView::kTimerLogout));
        EXPECT_EQ(view->Timers().Period(CCommView::kTimerLogout), 2 * 60000) << "no display record: two minutes";
    }
    // Tuner is still logged in and holds the right, which would hide what the passcode check does
    // with nobody logged in.
    doc->Logout();
    texts.clear();
    {
        SCOPED_TRACE("the passcode check logs nobody in");
        auto driver = Answer({{"Tuner", "4444"}});
        EXPECT_TRUE(view->CheckPasscode(PERM_EDIT_TOLERANCES, QString()));
        EXPECT_FALSE(doc->IsLoggedIn());
        EXPECT_TRUE(texts.empty());
    }
}

TEST_F(ViewOnLogic, EveryPressPostponesTheAutomaticLogout) {
    Start();
    auto gui = std::make_shared<CObjConfigGUI>();
    gui->Reset();
    // The automatic logout takes its minutes from this byte: 5 here, so a period of 300000 ms, in
    // place of the two minutes that apply without a display record.
    gui->SetByte(20, 5);
    doc->m_Config.Record(0, CObjConfigContainer::kSlotGUI) = gui;
    view->OnLButtonDown({300, 300});
    EXPECT_FALSE(view->Timers().IsRunning(CCommView::kTimerLogout)) << "nobody is logged in";
    ASSERT_EQ(doc->LoginUser("Tuner", "4444", 0), 1);
    view->OnLButtonDown({300, 300});
    EXPECT_EQ(view->Timers().Period(CCommView::kTimerLogout), 5 * 60000);
    // The timer's handler is called directly, as the test cannot wait five minutes.
    view->OnTimer(CCommView::kTimerLogout);
    EXPECT_FALSE(doc->IsLoggedIn());
    EXPECT_FALSE(view->Timers().IsRunning(CCommView::kTimerLogout));
}

// ---- the main menu ----

TEST_F(ViewOnLogic, TheMainMenuShowsTheButtonsTheUserMayUse) {
    struct Case {
        const char* name;
        uint32_t hidden;
        uint8_t fromStatusBar;
        std::vector<int> shown;
    };
    // Hide bits 2 and 8 together take away 1162 and 1164. A call from the status bar without a log
    // leaves one button, whatever the hide bits say.
    const Case cases[] = {
        {"hide bits 2 and 8", 2 | 8, 0, {1163, 1165, 1203}},
        {"nothing hidden", 0, 0, {1162, 1163, 1164, 1165, 1203}},
        {"from the status bar without a log", 0, 1, {1203}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        Start(1, 0, c.hidden);
        view->ToggleMainMenu(c.fromStatusBar);
        CDlgMenu* menu = view->MainMenu();
        ASSERT_TRUE(menu);
        std::vector<int> shown;
        // Follows the expected top edge of the next button. Hidden buttons must leave no gap:
        // three buttons stand at 16, 92 and 168, y ends at 244, and the menu is 260 high. The
        // check uses isHidden and not isVisible, which would also be false when a parent window is
        // not shown.
        int y = 16;
        for (int id : CDlgMenu::kIds)
            if (!menu->GetDlgItem(id)->isHidden()) {
                shown.push_back(id);
                EXPECT_EQ(menu->GetDlgItem(id)->pos(), QPoint(18, y)) << id;
                y += 76;
            }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(menu->size(), QSize(107, y + 16));
        // Placed above the status bar; five buttons are too tall and stay where they are.
        if (!c.fromStatusBar) {
            // With three buttons y is 244 and the menu stands at 390 - 244 = 146. With five, y is
            // exactly 396, the condition fails, and the menu stays at the top.
            EXPECT_EQ(menu->pos(), y < 396 ? QPoint(0, 390 - y) : QPoint(0, 0));
        }
        view->ToggleMainMenu(0);
        EXPECT_FALSE(view->MainMenu());
    }
    // A button asks for its screen through the view and closes the menu.
    view->ToggleMainMenu(0);
    std::vector<ui::LPARAM> screens;
    ui::MessageMap::Of(view.get()).On(UM_SHOW_SCREEN, [&](ui::Message& m) -> ui::LRESULT {
        screens.push_back(m.lParam);
        return 0;
    });
    // The closes in the loop may still have messages on their way. They have to arrive before the
    // count is taken, or they would be mistaken for the close that the button causes.
    QCoreApplication::processEvents();  // what the earlier closes posted
    const int closedBefore = frame.Count(UM_MENU_CLOSED);
    QTest::mouseClick(view->MainMenu()->GetDlgItem(1163), Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] { return !screens.empty(); }));
    EXPECT_EQ(screens, std::vector<ui::LPARAM>{1006});
    EXPECT_FALSE(view->MainMenu());
    EXPECT_TRUE(PumpUntil([&] { return frame.Count(UM_MENU_CLOSED) == closedBefore + 1; }));
    // One more round of events, so that a second notice of the same close would be counted too.
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.Count(UM_MENU_CLOSED), closedBefore + 1) << "the menu button is told once";

    // A press elsewhere closes it without asking for a screen.
    view->ToggleMainMenu(0);
    screens.clear();
    view->OnLButtonDown({500, 300});
    EXPECT_TRUE(PumpUntil([&] { return !view->MainMenu(); }));
    Pump(20ms);
    EXPECT_TRUE(screens.empty());
}

// ---- prompts ----

TEST_F(ViewOnLogic, ClearCountersAsksForTheChannelAndTellsTheLogic) {
    Start(2);
    PostAnalysis(0);
    PostAnalysis(1);
    auto gui = std::make_shared<CObjConfigGUI>();
    gui->Reset();
    gui->SetByte(0, 1);
    doc->m_Config.Record(0, CObjConfigContainer::kSlotGUI) = gui;
    struct Case {
        const char* name;
        int button;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"CH2", CDlgPrompt::IDC_CH2, {"\x14\x32\x01"s}},
        {"all", CDlgPrompt::IDC_ALL, {"\x14\x32\x00"s, "\x14\x32\x01"s}},
        {"cancel", CDlgPrompt::IDC_CANCEL, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(logic->ClearSentBy(*doc));
        QString prompt;
        ModalDriver driver([&](QWidget* w) {
            auto* p = dynamic_cast<CDlgPrompt*>(w);
            ASSERT_TRUE(p);
            // Read before the button is pressed, because that can close the prompt. The message
            // below is sent and not posted, so it returns after the modal prompt has ended and the
            // text is there to compare.
            prompt = p->GetDlgItemText(CDlgPrompt::IDC_TEXT);
            p->OnCommand(c.button);
        });
        ui::SendMessage(view.get(), UM_CLEAR_COUNTERS_PROMPT, 0, 0);
        EXPECT_EQ(prompt, "CLEAR COUNTERS?");
        EXPECT_EQ(Sent(c.sent.size()), Hex(c.sent));
    }
}

TEST(ChannelPrompt, LaysOutTheButtonsForTheChannelCount) {
    App();
    struct Case {
        const char* name;
        uint8_t count, unitMode, kind, hide2;
        std::vector<int> shown;
        QSize size;
    };
    // The size follows the channel count, not the visible buttons: hiding CH2 leaves the prompt at
    // 340 by 240. The button for all channels appears with kind 2 and not with kind 1.
    const Case cases[] = {
        {"one channel, type 1", 1, 1, 1, 0, {CDlgPrompt::IDC_TEXT, CDlgPrompt::IDC_CH1, CDlgPrompt::IDC_CANCEL}, {340, 120}},
        {"two channels, clear counters", 2, 2, 2, 0,
         {CDlgPrompt::IDC_TEXT, CDlgPrompt::IDC_CH1, CDlgPrompt::IDC_CH2, CDlgPrompt::IDC_ALL, CDlgPrompt::IDC_CANCEL}, {340, 240}},
        {"CH2 hidden", 2, 2, 1, 1, {CDlgPrompt::IDC_TEXT, CDlgPrompt::IDC_CH1, CDlgPrompt::IDC_CANCEL}, {340, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDlgPrompt p;
        p.m_nChannels = c.count;
        p.m_nUnitMode = c.unitMode;
        p.m_nKind = c.kind;
        p.m_bHideCh2 = c.hide2;
        // The fields come first because the layout is made from them when the window is created.
        p.Create();
        std::vector<int> shown;
        for (int id : {CDlgPrompt::IDC_TEXT, CDlgPrompt::IDC_CH1, CDlgPrompt::IDC_CH2, CDlgPrompt::IDC_ALL, CDlgPrompt::IDC_CANCEL})
            if (!p.GetDlgItem(id)->isHidden()) shown.push_back(id);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(p.size(), c.size);
        if (c.count == 1) {
            EXPECT_EQ(p.GetDlgItem(CDlgPrompt::IDC_CH1)->pos(), QPoint(10, 50));
            EXPECT_EQ(p.GetDlgItem(CDlgPrompt::IDC_CANCEL)->pos(), QPoint(175, 50));
            EXPECT_EQ(p.GetDlgItemText(CDlgPrompt::IDC_TEXT), "Learn?");
        }
    }
}

// ---- the region editing bar ----

TEST(RegionEditingBar, PostsItsChoicesToTheActiveView) {
    App();
    RecordingWindow active;
    // The bar posts to whatever view is active, so a recording window takes that place. It is a
    // local variable, and the registration must be taken back before the test ends.
    ui::SetActiveView(&active);
    struct Case {
        const char* name;
        uint8_t type;
        std::vector<int> presses;
        std::vector<std::pair<ui::WPARAM, ui::LPARAM>> values;  // UM_NAV_BAR_VALUE
        std::vector<ui::WPARAM> steps;                          // UM_NAV_STEP
    };
    // The first row shows the step size going 2, 3 and back to 1. The last two rows differ by one
    // nudge: accept posts step 3 after a change, and step 2, the same as a cancel, when nothing
    // was moved.
    const Case cases[] = {
        {"step sizes wrap", 21, {CDlgNavBar::IDC_STEP, CDlgNavBar::IDC_STEP, CDlgNavBar::IDC_STEP}, {{2, 0}, {6, 2}, {6, 3}, {6, 1}}, {}},
        {"a crimp monitor's second region button", 1, {CDlgNavBar::IDC_REGION_2}, {{2, 0}, {4, 0}, {5, 0}}, {}},
        {"the second family's region button", 21, {CDlgNavBar::IDC_REGION_2}, {{2, 0}, {5, 1}}, {}},
        {"level arrows of the second family", 20, {CDlgNavBar::IDC_DRAG_LEVEL, CDlgNavBar::IDC_LEFT, CDlgNavBar::IDC_RIGHT},
         {{3, 0}, {3, 2}, {3, 3}}, {}},
        {"accept without a nudge is a cancel", 21, {CDlgNavBar::IDC_ACCEPT}, {{2, 0}}, {2}},
        {"accept after a nudge", 21, {CDlgNavBar::IDC_RIGHT, CDlgNavBar::IDC_ACCEPT}, {{2, 0}, {2, 4}}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDlgNavBar bar;
        bar.Create();
        // The bar is given the address of the type, not its value. The table row it points into
        // outlives the bar.
        bar.Setup(&c.type);
        for (int id : c.presses) {
            // A disabled button ignores the click, so it is enabled first; the table is about what
            // a button posts, not about when it can be pressed.
            if (!bar.GetDlgItem(id)->isEnabled()) bar.EnableItem(id, true);
            QTest::mouseClick(bar.GetDlgItem(id), Qt::LeftButton);
        }
        Pump(20ms);
        std::vector<std::pair<ui::WPARAM, ui::LPARAM>> values;
        std::vector<ui::WPARAM> steps;
        for (const Recorded& r : active.messages) {
            if (r.id == UM_NAV_BAR_VALUE) values.emplace_back(r.w, r.l);
            if (r.id == UM_NAV_STEP) steps.push_back(r.w);
        }
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(steps, c.steps);
        active.messages.clear();
    }
    ui::SetActiveView(nullptr);
}

// ---- channel result boxes ----

TEST_F(ViewOnLogic, ResultBoxesNameTheChannelAndAcknowledgeToTheLogic) {
    Start(1);
    struct Case {
        const char* name;
        uint8_t mode;
        int definition;
        uint8_t owner, function, reset;
        std::vector<std::string> shown;
        std::vector<std::string> sent;
    };
    // The mode selects the output definition: 83 reads definition 3, 80 reads 0, and 142 reads 2.
    // The acknowledgement repeats the mode and the channel, so 83 on channel index 1 gives 14 53
    // 01 while the text says "Channel 2". An owner of 254 matches any channel. Function 1 is a
    // pass, 2 a fail and 3 valid data.
    const Case cases[] = {
        {"fail of any channel, keypad", 83, 3, 254, 2, MI_RESET_KEYPAD, {"Channel 2 FAILED: Click OK to continue"}, {"\x14\x53\x01"s}},
        {"the second road's numbers", 142, 2, 1, 1, MI_RESET_KEYPAD, {"Channel 2 PASSED: Click OK to continue"}, {"\x14\x8E\x01"s}},
        {"data valid", 80, 0, 1, 3, MI_RESET_KEYPAD, {"Channel 2 Click OK to continue"}, {"\x14\x50\x01"s}},
        {"a learn output shows nothing", 83, 3, 254, 4, MI_RESET_KEYPAD, {}, {}},
        {"another channel's output", 83, 3, 0, 2, MI_RESET_KEYPAD, {}, {}},
        {"a reset by time shows nothing", 83, 3, 254, 2, MI_RESET_TIME, {}, {}},
        {"an index beyond the table", 89, 0, 254, 2, MI_RESET_KEYPAD, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each row, so a definition filled in by an earlier row cannot answer for
        // this one.
        auto outputs = std::make_shared<CObjConfigMachineOutputs>();
        outputs->Set(c.definition, CObjConfigMachineOutputs::kChannel, c.owner);
        outputs->Set(c.definition, CObjConfigMachineOutputs::kFunction, c.function);
        outputs->Set(c.definition, CObjConfigMachineOutputs::kFailReset, c.reset);
        doc->m_Config.m_spMachineOutputs = outputs;
        EXPECT_TRUE(logic->ClearSentBy(*doc));
        texts.clear();
        // The empty list cancels any login prompt, and the count at the end of the row proves that
        // none came. The big boxes are answered with OK all the same.
        auto driver = Answer({});
        ui::SendMessage(view.get(), UM_CHANNEL_RESULT_LOGIN, 1, c.mode);
        EXPECT_EQ(texts, c.shown);
        EXPECT_EQ(Sent(c.sent.size()), Hex(c.sent));
        // The busy count has to be back at zero on the silent paths too, and not just after a box
        // was answered.
        EXPECT_EQ(doc->m_nBusy.load(), 0);
        EXPECT_EQ(logins, 0);
    }
}

TEST_F(ViewOnLogic, APasswordResetNeedsAUserWithTheResetRight) {
    Start(1);
    auto outputs = std::make_shared<CObjConfigMachineOutputs>();
    outputs->Set(0, CObjConfigMachineOutputs::kChannel, 0);
    outputs->Set(0, CObjConfigMachineOutputs::kFunction, 2);
    outputs->Set(0, CObjConfigMachineOutputs::kFailReset, MI_RESET_PASSWORD);
    doc->m_Config.m_spMachineOutputs = outputs;
    {
        SCOPED_TRACE("cancel reopens the login, a user without the right is told, the right one releases");
        // Four prompts in a row: the cancel does not get the operator out, Viewer lacks the right,
        // Resetter mistypes, and the last entry releases the channel. Nothing may reach the logic
        // before that, which the single acknowledgement below confirms.
        auto driver = Answer({{"", ""}, {"Viewer", "3333"}, {"Resetter", "1"}, {"Resetter", "2222"}});
        ui::SendMessage(view.get(), UM_CHANNEL_RESULT_LOGIN, 0, 80);
        EXPECT_EQ(logins, 4);
        EXPECT_EQ(texts, (std::vector<std::string>{"Channel 1 FAILED: Click OK to continue",
                                                   "User 'Viewer' does not have required permission",
                                                   "Passcode incorrect."}));
        EXPECT_EQ(Sent(1), Hex(std::vector<std::string>{"\x14\x50\x00"s}));
        EXPECT_FALSE(doc->IsLoggedIn()) << "the acknowledgement logs nobody in";
    }
    EXPECT_TRUE(logic->ClearSentBy(*doc));
    texts.clear();
    logins = 0;
    {
        SCOPED_TRACE("a logged user with the right needs no login");
        // The same reset with Resetter already logged in: the right is then taken from the login,
        // and the acknowledgement goes out without a prompt.
        ASSERT_EQ(doc->LoginUser("Resetter", "2222", 0), 1);
        auto driver = Answer({});
        ui::SendMessage(view.get(), UM_CHANNEL_RESULT_LOGIN, 0, 80);
        EXPECT_EQ(logins, 0);
        EXPECT_EQ(Sent(1), Hex(std::vector<std::string>{"\x14\x50\x00"s}));
    }
}

TEST_F(ViewOnLogic, ResultBoxesWaitForTheUpdaterWithoutBlockingAndComeOneAtATime) {
    Start(1);
    auto outputs = std::make_shared<CObjConfigMachineOutputs>();
    for (int k : {0, 1}) {
        outputs->Set(k, CObjConfigMachineOutputs::kChannel, 254);
        outputs->Set(k, CObjConfigMachineOutputs::kFunction, 2);
        outputs->Set(k, CObjConfigMachineOutputs::kFailReset, MI_RESET_KEYPAD);
    }
    doc->m_Config.m_spMachineOutputs = outputs;
    bool updater = true;
    // The view asks this function whether the updater's dialog is open, so the test can open and
    // close it by changing one variable.
    view->m_fnUpdaterOpen = [&] { return updater; };
    auto driver = Answer({});
    // Posted and not sent, so that both requests are waiting together while the test goes on and
    // can close the updater later.
    ui::PostMessage(view.get(), UM_CHANNEL_RESULT_LOGIN, 0, 80);
    ui::PostMessage(view.get(), UM_CHANNEL_RESULT_LOGIN, 1, 81);
    Pump(200ms);
    EXPECT_TRUE(texts.empty()) << "a box came while the updater's dialog was up";
    updater = false;
    EXPECT_TRUE(PumpUntil([&] { return texts.size() == 2; }));
    EXPECT_EQ(texts, (std::vector<std::string>{"Channel 1 FAILED: Click OK to continue",
                                               "Channel 2 FAILED: Click OK to continue"}));
    // Both requests were kept while waiting and came in their order: mode 80 for channel index 0,
    // then mode 81 for channel index 1.
    EXPECT_EQ(Sent(2), Hex(std::vector<std::string>{"\x14\x50\x00"s, "\x14\x51\x01"s}));
}

}  // namespace

namespace {

// ---- the frame's bottom place ----

TEST(BottomPlace, TheBarsTakeTheStatusBarsPlaceWhileTheOperatorEdits) {
    App();
    testsupport::IsolatedFolders folders;
    auto doc = std::make_unique<CCommDoc>(OperatorOptions());
    auto frame = std::make_unique<CMainFrame>(doc.get());
    frame->show();
    // Packs the value into two bytes, low byte first: 300 is 0x012C and becomes 2C 01. The braces
    // build the string from two characters, so the zero high byte of 125 is kept.
    auto value = [](uint16_t v) { return std::make_unique<BytesPayload>(std::string{char(v & 0xFF), char(v >> 8)}); };
    auto text = [&] { return frame->NavBar()->GetDlgItemText(CDlgNavBar::IDC_VALUE); };

    ui::SendMessage(frame.get(), UM_SHOW_NAV_PANE, 1, 0);
    EXPECT_FALSE(frame->StatusPaneShown());
    EXPECT_TRUE(frame->NavBar()->isVisible());
    EXPECT_FALSE(frame->StatusBar()->isVisible());
    // With an lParam of 0 the value is shown in tenths, 125 as 12.5 percent. An lParam of 1 shows
    // a dash and needs no value.
    ui::SendMessage(frame.get(), UM_NAV_BAR_TEXT, 0, 0, value(125));
    EXPECT_EQ(text(), "12.5%");
    ui::SendMessage(frame.get(), UM_NAV_BAR_TEXT, 0, 1);
    EXPECT_EQ(text(), "-");
    ui::SendMessage(frame.get(), UM_NAV_BAR_TEXT, 0, 2, value(300));
    EXPECT_EQ(text(), "-") << "another lParam changes nothing";
    ui::SendMessage(frame.get(), UM_SHOW_NAV_PANE, 2, 0);
    EXPECT_TRUE(frame->StatusPaneShown());
    EXPECT_FALSE(frame->NavBar()->isVisible());
    EXPECT_TRUE(frame->StatusBar()->isVisible());

    ui::SendMessage(frame.get(), UM_SHOW_TOLERANCE_PANE, 1, 0, value(1250));
    CDlgOverallToleranceBar* bar = frame->ToleranceBar();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->GetDlgItemText(CDlgOverallToleranceBar::IDC_CAPTION), "CDA-L: 125.0");
    EXPECT_EQ(bar->RaiseButton()->RepeatPeriod(), CDlgOverallToleranceBar::kRepeatPeriod);
    ui::SendMessage(frame.get(), UM_SHOW_TOLERANCE_PANE, 1, 0, value(1000));
    // Showing the pane again updates the same bar. Hiding it with 2 gives the bar up, so the local
    // pointer must not be used after that.
    EXPECT_EQ(frame->ToleranceBar(), bar) << "the bar is kept";
    EXPECT_EQ(bar->GetDlgItemText(CDlgOverallToleranceBar::IDC_CAPTION), "CDA-L: 100.0");
    ui::SendMessage(frame.get(), UM_TOLERANCE_TEXT, 1, 0, value(50));
    EXPECT_EQ(bar->GetDlgItemText(CDlgOverallToleranceBar::IDC_CAPTION), "CDA-L: 100.0") << "wParam not 0";
    ui::SendMessage(frame.get(), UM_TOLERANCE_TEXT, 0, 0, value(50));
    EXPECT_EQ(bar->GetDlgItemText(CDlgOverallToleranceBar::IDC_CAPTION), "CDA-L: 5.0");
    ui::SendMessage(frame.get(), UM_SHOW_TOLERANCE_PANE, 2, 0);
    EXPECT_FALSE(frame->ToleranceBar());
    EXPECT_TRUE(frame->StatusBar()->isVisible());
    // The frame was built on the document's pointer, so it has to go first.
    frame.reset();
    doc.reset();
}

}  // namespace

namespace {

TEST_F(ViewOnLogic, APanelShowsNoSensorUntilItsGroupsDeviceIsReported) {
    Start(2);
    struct Step {
        const char* name;
        uint32_t mode;
        uint8_t group;
        bool noSensor0, noSensor1;
    };
    // The steps build on each other and the fixture is not started again. The last one therefore
    // shows that losing one group's device leaves the other group's state as it was. A mode of 0
    // sends no report.
    const Step steps[] = {
        {"before any report", 0, 0, true, true},
        {"group 1's device connected", MODE_LOGIC_CONNECTED, 0, false, true},
        {"group 2's device connected", MODE_LOGIC_CONNECTED, 1, false, false},
        {"group 1's device gone", MODE_LOGIC_DISCONNECTED, 0, true, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.mode) doc->OnReceive(std::make_shared<CCmdMode>(s.mode, s.group), 0, 0);
        EXPECT_EQ((view->PanelStatus(0, 0) & CURVE_STATUS_NO_SENSOR) != 0, s.noSensor0);
        EXPECT_EQ((view->PanelStatus(1, 0) & CURVE_STATUS_NO_SENSOR) != 0, s.noSensor1);
    }
    logic.reset();  // the link goes: no channel has a sensor
    ASSERT_TRUE(PumpUntil([&] { return !doc->IsConnected(); }));
    EXPECT_NE(view->PanelStatus(1, 0) & CURVE_STATUS_NO_SENSOR, 0);
    // Curves of an open log set come from no sensor: no notice over them,
    // neither on the panels nor in the curve window.
    doc->m_ChannelData.m_nLogView = 1;
    // The link is still down here, so it is the open log view alone that takes the notice away.
    EXPECT_EQ(view->PanelStatus(0, 0) & CURVE_STATUS_NO_SENSOR, 0);
    EXPECT_EQ(view->PanelStatus(1, 0) & CURVE_STATUS_NO_SENSOR, 0);
    EXPECT_EQ(view->CurveWindowStatus(0, 0) & CURVE_STATUS_NO_SENSOR, 0);
    doc->m_ChannelData.m_nLogView = 0;
}

}  // namespace

namespace {

TEST_F(ViewOnLogic, EveryNudgeOfTheRegionBarReachesTheRecordAndTheLogic) {
    Start(1, PERM_ZONE_SETTINGS);
    auto pa = PostAnalysis(0);
    pa->m_Block.regionFrom[0] = 100;
    pa->m_Block.regionTo[0] = 400;
    pa->m_Block.method[1] = 2;
    // The second region starts where the first one ends, at 400, so the record is a connected pair
    // as the nudges expect to find it.
    pa->m_Block.regionFrom[1] = 400;
    pa->m_Block.regionTo[1] = 800;
    view->OnLoadCurveDisplays(1, 0, 1);
    ASSERT_TRUE(view->m_pPanel[0]);
    // Looks the record up each time, because an edit may put a new object into the slot; reading
    // through pa could then show the state from before the nudge.
    auto current = [&] {
        return std::dynamic_pointer_cast<CObjConfigPostAnalysis>(doc->m_Config.Record(0, CObjConfigContainer::kSlotPostAnalysis));
    };
    // Selects the region before it is moved: the start nudges that follow carry a direction but no
    // region of their own.
    ui::SendMessage(view.get(), UM_NAV_BAR_VALUE, ADJ_SELECT, 0);
    std::vector<uint16_t> starts{current()->m_Block.regionFrom[0]};
    for (int k = 0; k < 2; ++k) {  // no paint in between
        ui::SendMessage(view.get(), UM_NAV_BAR_VALUE, ADJ_START, 4);
        starts.push_back(current()->m_Block.regionFrom[0]);
    }
    EXPECT_NE(starts[1], starts[0]) << "the first nudge moved nothing";
    EXPECT_NE(starts[2], starts[1]) << "the second nudge was lost";
    const auto sent = Sent(2);
    ASSERT_GE(sent.size(), 2u);
    // The last record sent must equal the one in force. Earlier ones may differ, since each nudge
    // sends the state it has reached.
    EXPECT_EQ(sent.back(), Hex(current()->Serialized())) << "the logic has another record than the screen";
}

}  // namespace
