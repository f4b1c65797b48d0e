// The main view, the frame and the status bar on a real document without a
// logic: the start-up's messages to the frame, the refresh rule, the worker,
// the dispatcher's channel stepping, the frame's window modes and process
// warnings, and the status bar's counters and comment.
#include <gtest/gtest.h>

#include <QLabel>

#include "Platform/Ui/ScreenFit.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigPartProfile.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Strivel/Strivel/Document/tests/DocTestKit.h"
#include "Strivel/Strivel/Frame/MainFrame.h"
#include "Strivel/Strivel/Frame/SVStatusBar.h"
#include "Strivel/Strivel/View/StrivelView.h"

using namespace doctest;
using namespace std::chrono_literals;

namespace {

// Every probe answers "not there": no service, no running process, no firewall set-up. A document
// started with these options reports viewer mode, which the viewer start-up test asserts before it
// looks at the messages.
CCommDoc::Options ViewerOptions() {
    CCommDoc::Options o;
    o.probes.serviceExists = [] { return false; };
    o.probes.processNames = [] { return std::vector<std::string>{}; };
    o.probes.firewallSetup = [] { return false; };
    return o;
}

// Copies the records whose id differs from the given one and keeps their order, so that a caller
// can still compare the rest position by position.
std::vector<Recorded> Without(const std::vector<Recorded>& all, unsigned id) {
    std::vector<Recorded> out;
    for (const Recorded& r : all)
        if (r.id != id) out.push_back(r);
    return out;
}

struct Expected {
    unsigned id;
    ui::WPARAM w;
    ui::LPARAM l;
};

// Compares id, w and l by position, so both the order and the count matter. The ASSERT on the
// sizes leaves this helper before the loop, which keeps got[k] in range when messages are missing.
// It leaves only the helper: the calling test goes on with its next statement.
void ExpectSequence(const std::vector<Recorded>& got, const std::vector<Expected>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(got[k].id, want[k].id) << what << ", message " << k;
        EXPECT_EQ(got[k].w, want[k].w) << what << ", message " << k << " (" << got[k].id << ")";
        EXPECT_EQ(got[k].l, want[k].l) << what << ", message " << k << " (" << got[k].id << ")";
    }
}

class MainView : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    // The view stops its timer and worker while the document still exists, then the document
    // closes, and only then are the objects destroyed. The view goes before the document because
    // its trend and curve objects point into it, for example at doc->m_Language. The null checks
    // cover a test that ended before Start had made both objects.
    void TearDown() override {
        if (view) view->StopActivity();
        if (doc) doc->OnCloseDocument();
        view.reset();
        doc.reset();
    }
    // Builds and connects document and view but leaves OnInitialUpdate to the caller, so that a
    // test can first change what the start-up reads, such as m_strTrendModule. The ASSERT at the
    // end returns from Start alone, not from the test that called it.
    void Start(CCommDoc::Options options) {
        doc = std::make_unique<CCommDoc>(std::move(options));
        view = std::make_unique<CStrivelView>();
        view->SetMainWindow(&frame);
        view->resize(800, 430);
        // Collects each message as "caption: text" in boxes, so a test can compare the wording and
        // the number of messages without a window waiting for an answer.
        view->m_fnMessageBox = [this](const QString& caption, const QString& text) {
            boxes.push_back((caption + ": " + text).toStdString());
        };
        doc->SetMainWindow(&frame);
        doc->AddView(view.get());
        ASSERT_TRUE(doc->OnNewDocument());
    }
    // Pumps before it copies, because messages posted to the frame arrive only once the event loop
    // has run.
    std::vector<Recorded> FramePosts() {
        Pump(50ms);
        // The document's own notices (the connect button) are not the view's.
        return Without(frame.messages, UM_SHOW_CONNECT_BUTTON);
    }

    // Members are destroyed in reverse order of declaration, so the folders and the recording
    // frame outlive the document and the view that use them.
    testsupport::IsolatedFolders folders;
    RecordingWindow frame;
    std::unique_ptr<CCommDoc> doc;
    std::unique_ptr<CStrivelView> view;
    std::vector<std::string> boxes;
};

TEST_F(MainView, StartUpInOperatorModeTellsTheFrameInOrder) {
    Start(OperatorOptions());
    ASSERT_TRUE(view->OnInitialUpdate(doc.get()));
    // The language messages carry the address of the document's own table in w, so the comparison
    // checks that the frame gets this very table and not a copy of it.
    const auto table = ui::WPARAM(&doc->m_Language);
    // UM_LANGUAGE_TABLE is expected twice, before and after the tool bar and status bar get the
    // table. UM_VIEW_INITIALIZED has to be last: it is the message that makes CMainFrame report
    // ViewReady, as the frame tests show.
    ExpectSequence(FramePosts(),
                   {{UM_LANGUAGE_TABLE, table, 0},
                    {UM_SET_LOG_TOOLBAR_LANGUAGE, table, 0},
                    {UM_SET_STATUS_BAR_LANGUAGE, table, 0},
                    {UM_LANGUAGE_TABLE, table, 0},
                    {UM_SET_STATUS_BUTTONS, 1, 0},
                    {UM_USER_CHANGED, 0, 0},
                    {UM_VIEW_INITIALIZED, 0, 0}},
                   "operator mode");
    EXPECT_TRUE(view->RefreshTimerRunning());
    EXPECT_TRUE(view->WorkerRunning());
    ASSERT_TRUE(view->Trend(0)) << "the first trend object comes from TrendVZK";
    EXPECT_EQ(view->Trend(0)->m_pLanguage, &doc->m_Language);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainView, StartUpInViewerModeOpensTheLogScreens) {
    Start(ViewerOptions());
    ASSERT_TRUE(doc->IsViewerMode());
    ASSERT_TRUE(view->OnInitialUpdate(doc.get()));
    const auto table = ui::WPARAM(&doc->m_Language);
    // The first four messages equal those of operator mode. Then come the 1282 notice with 20, the
    // two log screens 1002 and 1005 and window mode 0, all before the status buttons.
    // UM_USER_CHANGED is absent here, and since the count is compared too, sending it would fail
    // the test.
    ExpectSequence(FramePosts(),
                   {{UM_LANGUAGE_TABLE, table, 0},
                    {UM_SET_LOG_TOOLBAR_LANGUAGE, table, 0},
                    {UM_SET_STATUS_BAR_LANGUAGE, table, 0},
                    {UM_LANGUAGE_TABLE, table, 0},
                    {UM_FRAME_NOTICE_1282, 20, 0},
                    {UM_SHOW_SCREEN, 0, 1002},
                    {UM_SHOW_SCREEN, 0, 1005},
                    {UM_SET_WINDOW_MODE, 0, 0},
                    {UM_SET_STATUS_BUTTONS, 1, 0},
                    {UM_VIEW_INITIALIZED, 0, 0}},
                   "viewer mode");
}

TEST_F(MainView, WithoutTheTrendModuleSaysSoOnceAndNeverRefreshes) {
    Start(OperatorOptions());
    // Has to be set between Start and OnInitialUpdate, because the trend module is loaded by name
    // during OnInitialUpdate.
    view->m_strTrendModule = "TrendVZK-not-installed";
    EXPECT_FALSE(view->OnInitialUpdate(doc.get()));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error: Missing files, please contact Vexum Inc. (Trend file)");
    EXPECT_FALSE(view->RefreshTimerRunning());
    EXPECT_FALSE(view->Trend(0));
    ui::SendMessage(view.get(), UM_SET_VIEW_FLAG);
    // Longer than the half-second period of the refresh timer, so a timer left running would tick
    // at least once and clear the flag that the next line expects to be still set.
    Pump(600ms);
    EXPECT_TRUE(view->RefreshPending()) << "no timer may consume the flag";
    // A complete start-up sends this message with w = 1, so its absence shows that OnInitialUpdate
    // returned before that step.
    EXPECT_FALSE(frame.Has(UM_SET_STATUS_BUTTONS, 1, 0)) << "the start-up went on past the missing module";
}

// Runs the view through its whole start-up and then counts each UM_REFRESH_VIEW the view receives.
// The counting handler is registered after OnInitialUpdate, so a refresh delivered during start-up
// is not in the count. The tests set the flag with UM_SET_VIEW_FLAG and mostly call OnTimer
// themselves instead of waiting for the real timer.
class RefreshRule : public MainView {
protected:
    void SetUp() override {
        MainView::SetUp();
        Start(OperatorOptions());
        ASSERT_TRUE(view->OnInitialUpdate(doc.get()));
        ui::MessageMap::Of(view.get()).On(UM_REFRESH_VIEW, [this](ui::Message&) -> ui::LRESULT {
            ++refreshes;
            return 0;
        });
    }
    int refreshes = 0;
};

// The request is a flag and not a counter. Ten sets leave one pending refresh; the first tick
// turns it into one UM_REFRESH_VIEW and clears it, and the second tick finds nothing to do.
TEST_F(RefreshRule, TenFlagsBeforeOneTickGiveOneRefresh) {
    EXPECT_EQ(view->LayoutMode(), 0);
    for (int k = 0; k < 10; ++k) ui::SendMessage(view.get(), UM_SET_VIEW_FLAG);
    view->OnTimer(CCommView::kTimerRefresh);
    view->OnTimer(CCommView::kTimerRefresh);
    Pump(20ms);
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(view->RefreshPending());
}

TEST_F(RefreshRule, AFlagAfterTheTickWaitsForTheNextOne) {
    struct Step {
        bool flag, tick;
        int refreshesAfter;
    };
    // refreshesAfter is a running total, not the refreshes of that step. A tick without a flag
    // gives 0, a flag without a tick still 0, the next tick 1, another tick stays at 1, and a flag
    // followed by a tick within one step gives 2.
    const Step steps[] = {{false, true, 0}, {true, false, 0}, {false, true, 1}, {false, true, 1}, {true, true, 2}};
    for (const Step& s : steps) {
        if (s.flag) ui::SendMessage(view.get(), UM_SET_VIEW_FLAG);
        if (s.tick) view->OnTimer(CCommView::kTimerRefresh);
        Pump(10ms);
        EXPECT_EQ(refreshes, s.refreshesAfter);
    }
}

// While the study is open a tick must leave the flag set instead of dropping it. After closing, no
// new flag is sent, so the one refresh counted at the end can only come from the flag set while
// the study was open.
TEST_F(RefreshRule, TheCapabilityStudyDefersTheRefreshToTheFirstTickAfterIt) {
    view->SetCapabilityStudyOpen(true);
    ui::SendMessage(view.get(), UM_SET_VIEW_FLAG);
    view->OnTimer(CCommView::kTimerRefresh);
    Pump(10ms);
    EXPECT_EQ(refreshes, 0);
    EXPECT_TRUE(view->RefreshPending());
    view->SetCapabilityStudyOpen(false);
    view->OnTimer(CCommView::kTimerRefresh);
    Pump(10ms);
    EXPECT_EQ(refreshes, 1);
}

TEST_F(RefreshRule, TheRealTimerRunsEveryHalfSecond) {
    ui::SendMessage(view.get(), UM_SET_VIEW_FLAG);
    // Waiting for the first refresh also lines the test up with the timer: the ten flags that
    // follow are set right after a tick and so fall together before the next one. The later 600 ms
    // cover one more period, in which a tick without a flag must add nothing.
    EXPECT_TRUE(PumpUntil([&] { return refreshes == 1; }));
    for (int k = 0; k < 10; ++k) ui::SendMessage(view.get(), UM_SET_VIEW_FLAG);
    EXPECT_TRUE(PumpUntil([&] { return refreshes == 2; }));
    Pump(600ms);
    EXPECT_EQ(refreshes, 2) << "a refresh without a flag";
}

// Recording replaces the view's OnUserInput, so a prompt ends up as a (kind, value) pair in a list
// instead of being carried out by the view.
class Worker : public MainView {
protected:
    class Recording : public CStrivelView {
    public:
        std::vector<std::pair<uint8_t, uint8_t>> prompts;
        void OnUserInput(uint8_t kind, uint8_t value) override { prompts.push_back({kind, value}); }
    };
};

TEST_F(Worker, RunsRelearnPromptsOnTheGuiThreadAndDropsOtherKinds) {
    // The set-up is written out here because Start would create a plain CStrivelView. The pointer
    // v only gives access to prompts; view owns the object, so v stays valid until TearDown resets
    // view.
    doc = std::make_unique<CCommDoc>(OperatorOptions());
    auto* v = new Recording;
    view.reset(v);
    view->SetMainWindow(&frame);
    doc->AddView(view.get());
    ASSERT_TRUE(doc->OnNewDocument());
    ASSERT_TRUE(view->OnInitialUpdate(doc.get()));
    // One item each of kinds 1, 2 and 7, of which only the kind 2 item may reach OnUserInput, as
    // the pair {2, 3}. The wait ends when the queue is empty and a prompt has come; the extra 100
    // ms give a wrongly accepted item time to show up as a second prompt.
    doc->m_UserInput.enqueue(stUserInput{1, 4, 0});
    doc->m_UserInput.enqueue(stUserInput{2, 3, 0});
    doc->m_UserInput.enqueue(stUserInput{7, 1, 0});
    ASSERT_TRUE(PumpUntil([&] { return doc->m_UserInput.size_approx() == 0 && !v->prompts.empty(); }));
    Pump(100ms);
    ASSERT_EQ(v->prompts.size(), 1u);
    EXPECT_EQ(v->prompts[0], (std::pair<uint8_t, uint8_t>{2, 3}));

    // A busy document keeps the queue for later.
    doc->m_nBusy = 1;
    doc->m_UserInput.enqueue(stUserInput{2, 5, 0});
    Pump(300ms);
    EXPECT_EQ(v->prompts.size(), 1u);
    doc->m_nBusy = 0;
    EXPECT_TRUE(PumpUntil([&] { return v->prompts.size() == 2; }));
    // TearDown calls StopActivity once more on the same view, so a second call after the worker
    // has ended has to be harmless.
    view->StopActivity();
    EXPECT_FALSE(view->WorkerRunning()) << "the worker outlived its stop";
}

TEST_F(MainView, NextChannelSkipsDisabledChannelsAndWraps) {
    Start(OperatorOptions());
    ASSERT_TRUE(view->OnInitialUpdate(doc.get()));
    CChannelDataBlock& d = doc->m_ChannelData;
    struct Case {
        const char* what;
        std::vector<int> enabled;
        int from;
        bool allChannels;
        int expected;
    };
    // Channel numbers in the texts count from 1, the values from 0. From index 2 with 0 and 2
    // enabled the search wraps to 0; from 0 it skips the disabled 1 and reaches 2. In the
    // all-channels view the step goes to 0 although channel 2 is enabled. From 19 it goes to 0
    // although only 5 is enabled, so the wrap from the last channel does not look at the enabled
    // marks.
    const Case cases[] = {
        {"channels 1 and 3, from 3", {0, 2}, 2, false, 0},
        {"channels 1 and 3, from 1", {0, 2}, 0, false, 2},
        {"none enabled", {}, 4, false, 0},
        {"all-channels view ends at 0", {0, 1, 2}, 1, true, 0},
        {"the last channel wraps without checks", {5}, 19, false, 0},
    };
    for (const Case& c : cases) {
        // The cases share one document, so the marks of the case before have to be cleared first.
        d.m_bEnabled.fill(0);
        for (int e : c.enabled) d.m_bEnabled[size_t(e)] = 1;
        d.m_nSelectedChannel = c.from;
        doc->m_nAllChannels = c.allChannels ? 1 : 0;
        // Screen number 1000 in l is the step to the next channel. It returns 0 when carried out;
        // the same message to a view without a document returns -1. The step also leaves the
        // all-channels view, so m_nAllChannels must be 0 after each case.
        EXPECT_EQ(ui::SendMessage(view.get(), UM_SHOW_SCREEN, 0, 1000), 0);
        EXPECT_EQ(d.m_nSelectedChannel, c.expected) << c.what;
        EXPECT_EQ(doc->m_nAllChannels, 0u) << c.what;
    }
}

class CurveDisplays : public MainView {
protected:
    void SetUp() override {
        MainView::SetUp();
        Start(OperatorOptions());
        ASSERT_TRUE(view->OnInitialUpdate(doc.get()));
    }
    // The payload is two raw bytes, first the kind and then the slot, while the number of panels
    // wanted travels in l. A payload shorter than two bytes is dropped by the view.
    void Load(uint8_t kind, uint8_t slot, ui::LPARAM panels) {
        ui::SendMessage(view.get(), UM_LOAD_CURVE_DISPLAYS, 0, panels,
                        std::make_unique<BytesPayload>(std::string{char(kind), char(slot)}));
    }
    int Panels() const { return int(bool(view->Panel(0))) + bool(view->Panel(1)) + bool(view->Panel(2)); }
};

TEST_F(CurveDisplays, MakeAsManyPanelsAsTheMachineTypeWantsFromOneMessage) {
    struct Case {
        uint8_t type, kind, slot;
        int panels;
        int expected;
        int32_t displayKind;
    };
    const Case cases[] = {
        {3, 1, 0, 3, 3, 1}, {2, 1, 0, 2, 2, 1}, {1, 1, 0, 1, 1, 1}, {21, 2, 0, 1, 1, 2}, {22, 2, 0, 2, 2, 2},
    };
    for (const Case& c : cases) {
        // Each case gets a new view, since panels made for one machine type would otherwise still
        // be there for the next. The old view is taken out of the document before it is destroyed,
        // so the document keeps no pointer to a dead view.
        doc->RemoveView(view.get());
        view.reset();
        view = std::make_unique<CStrivelView>();
        doc->AddView(view.get());
        view->SetMainWindow(&frame);
        view->m_fnMessageBox = [this](const QString& caption, const QString& text) {
            boxes.push_back((caption + ": " + text).toStdString());
        };
        doc->m_nUnitMode = c.type;
        ASSERT_TRUE(view->OnInitialUpdate(doc.get()));
        Load(c.kind, c.slot, c.panels);
        EXPECT_EQ(Panels(), c.expected) << "type " << int(c.type);
        ASSERT_TRUE(view->Panel(0)) << "type " << int(c.type);
        EXPECT_EQ(view->Panel(0)->m_nDisplayKind, c.displayKind) << "type " << int(c.type);
        EXPECT_EQ(view->Panel(0)->m_nUnitMode, c.type);
        EXPECT_EQ(view->Panel(0)->m_pLanguage, &doc->m_Language);
    }
    // The streamed part of a gtest check is evaluated only when the check fails, so front() is
    // reached only when boxes has an entry.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(CurveDisplays, TheSameKindForTheSameSlotChangesNothing) {
    doc->m_nUnitMode = 3;
    Load(1, 0, 3);
    const CCurveBase* first = view->Panel(0);
    ASSERT_TRUE(first);
    Load(1, 0, 3);
    EXPECT_EQ(view->Panel(0), first) << "the display object was made again";
    Load(2, 0, 3);
    EXPECT_NE(view->Panel(0), nullptr);
    // Checks the kind and not the address: after the old object is freed, the new one may lie at
    // the same address, so comparing with first would prove nothing.
    EXPECT_EQ(view->Panel(0)->m_nDisplayKind, 2) << "another kind replaces the slot's object";
}

// The first load names slot 1 and asks for two panels, but on type 1 it yields panel 0 alone. The
// second load, for slot 0, must then still leave panel 0 in place, and the layout reports mode 2.
TEST_F(CurveDisplays, ASecondChannelRecordOnAOneChannelTypeMakesOnlyPanelOne) {
    doc->m_nUnitMode = 1;
    Load(1, 1, 2);
    EXPECT_TRUE(view->Panel(0));
    EXPECT_FALSE(view->Panel(1));
    Load(1, 0, 1);
    EXPECT_TRUE(view->Panel(0)) << "the slot's kind table was not changed by the second channel's record";
    EXPECT_EQ(view->LayoutMode(), 2) << "one-channel types show the split screen";
}

TEST_F(CurveDisplays, ABlockWithoutKindAndSlotIsDropped) {
    // One block has a kind but no slot, the other message has no payload at all. Neither may
    // create a panel, which is why the layout that follows has nothing to arrange and returns -1.
    ui::SendMessage(view.get(), UM_LOAD_CURVE_DISPLAYS, 0, 1, std::make_unique<BytesPayload>(std::string(1, '\x01')));
    ui::SendMessage(view.get(), UM_LOAD_CURVE_DISPLAYS, 0, 1);
    EXPECT_FALSE(view->Panel(0));
    EXPECT_EQ(ui::SendMessage(view.get(), UM_LAYOUT_SCREEN, 0, 0), -1) << "a layout without display objects";
}

// The result strip of a one-channel monitor, painted at 800 x 480.
class ResultStrip : public MainView {
protected:
    void SetUp() override {
        MainView::SetUp();
        Start(OperatorOptions());
        ASSERT_TRUE(view->OnInitialUpdate(doc.get()));
        // Delivers the connected notice by hand in place of a real link; the wait below holds the
        // set-up back until the document has left its starting state.
        doc->OnReceive(std::make_shared<CCmdMode>(MODE_LOGIC_CONNECTED, 0), 0, 0);
        ASSERT_TRUE(PumpUntil([&] { return !doc->IsStarting(); }));
        doc->m_nUnitMode = 1;
        doc->m_Config.Record(0, CObjConfigContainer::kSlotPostAnalysis) = std::make_shared<CObjConfigPostAnalysis>(0);
        doc->m_Config.Record(0, CObjConfigContainer::kSlotGUI) = std::make_shared<CObjConfigGUI>(0);
        // The braces build the string from a list of characters, giving the two bytes 1 (kind) and
        // 0 (slot). With parentheses the same numbers would mean one zero character, and a
        // one-byte block is dropped.
        ui::SendMessage(view.get(), UM_LOAD_CURVE_DISPLAYS, 0, 1, std::make_unique<BytesPayload>(std::string{1, 0}));
        ASSERT_TRUE(view->Panel(0));
        ui::SendMessage(view.get(), UM_LAYOUT_SCREEN, 0, 0);
    }
    // Makes a triangle of 400 points that rises by 10 per point: 1990 at index 199, 2000 at index
    // 200, then down to 10 at index 399. The peak is set by hand to the same 2000, because the
    // points are filled in directly.
    static std::shared_ptr<CObjCurveVZK> Curve(bool learn, uint8_t status, int m1, int m2, int m3) {
        auto c = std::make_shared<CObjCurveVZK>(0, learn ? 1 : 0);
        c->m_Points.assign(400, 0.0);
        for (size_t k = 0; k < c->m_Points.size(); ++k) c->m_Points[k] = double(k < 200 ? k : 400 - k) * 10.0;
        c->m_Block.peak = 2000.0f;
        c->m_Block.status[0] = status;
        c->m_Block.marker1.value = uint32_t(m1);
        c->m_Block.marker2.value = uint32_t(m2);
        c->m_Block.marker3.value = uint32_t(m3);
        return c;
    }
};

TEST_F(ResultStrip, TheResultBoxTakesTheColourOfTheResult) {
    struct Case {
        const char* what;
        bool run;
        uint8_t status;
        QColor box;
        QColor face;  // the face's own colour, inside it
    };
    // Status 0 is the pass, 16 and 4 have colours of their own, and 1 stands for the remaining
    // failures. Only the pass has a face in another shade than its box; in the other cases both
    // samples must give the same colour. Without curves the box stays white.
    const Case cases[] = {
        {"a pass", true, 0, QColor(20, 200, 20), QColor(40, 190, 40)},
        {"status 16", true, 16, QColor(255, 145, 0), QColor(255, 145, 0)},
        {"status 4", true, 4, QColor(255, 131, 131), QColor(255, 131, 131)},
        {"another failure", true, 1, QColor(200, 20, 20), QColor(200, 20, 20)},
        {"no curve at all", false, 0, QColor(255, 255, 255), QColor(255, 255, 255)},
    };
    CChannelDataBlock& d = doc->m_ChannelData;
    for (const Case& c : cases) {
        d.m_spDisplayedReference[0] = c.run ? Curve(true, 0, 0, 0, 0) : nullptr;
        d.m_spDisplayedRun[0] = c.run ? Curve(false, c.status, 90, 7, 3) : nullptr;
        const QImage screen = view->RenderMainScreen(QSize(800, 480));
        EXPECT_EQ(view->ResultStripRect(), QRect(0, 405, 800, 75)) << c.what;
        // A QRect made from two points includes both corners, so this box is 115 x 65 pixels and
        // the colour sample at (684, 414) lies 4 pixels inside it. The strip above it covers y 405
        // to 479, the bottom 75 lines of the screen.
        EXPECT_EQ(view->ResultBoxRect(), QRect(QPoint(680, 410), QPoint(794, 474))) << c.what;
        EXPECT_EQ(screen.pixelColor(684, 414), c.box) << c.what;
        // The face lies at (716, 423), 40 x 40; its middle below the eyes is its colour.
        EXPECT_EQ(screen.pixelColor(736, 442), c.face) << c.what;
        EXPECT_EQ(screen.pixelColor(150, 410), QColor(242, 242, 242)) << c.what << ": the strip background";
    }
}

TEST_F(ResultStrip, ALearntCurveWithoutARunShowsTheCalculator) {
    CChannelDataBlock& d = doc->m_ChannelData;
    d.m_spDisplayedRun[0].reset();
    d.m_spDisplayedReference[0] = Curve(true, 0, 0, 0, 0);
    QImage screen = view->RenderMainScreen(QSize(800, 480));
    const QRect box = view->CapabilityRect();
    ASSERT_EQ(box, QRect(QPoint(515, 410), QPoint(671, 474)));
    // The calculator's body at (box left + 120, box top), 32 x 36.
    EXPECT_EQ(screen.pixelColor(box.left() + 120 + 4, box.top() + 30), QColor(90, 90, 100));

    d.m_spDisplayedRun[0] = Curve(false, 0, 90, 7, 3);
    // Curve leaves the capability value alone, so it is set here. Afterwards the same pixel must
    // no longer have the body's colour.
    d.m_spDisplayedRun[0]->m_Block.sigma[0] = 1.5f;
    screen = view->RenderMainScreen(QSize(800, 480));
    EXPECT_NE(screen.pixelColor(box.left() + 120 + 4, box.top() + 30), QColor(90, 90, 100))
        << "a run curve with a capability value shows the value, not the calculator";
}

// This view is never added to a document, so the dispatcher has no channel data to work on and
// must answer -1 instead of stepping.
TEST(Dispatcher, WithoutADocumentRefusesEveryScreen) {
    App();
    CStrivelView view;
    EXPECT_EQ(ui::SendMessage(&view, UM_SHOW_SCREEN, 0, 1000), -1);
}

// CMainFrame gets a plain pointer to the document, so TearDown destroys the frame first. The view
// and the status bar are reached through the frame; the fixture does not create them.
class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        doc = std::make_unique<CCommDoc>(OperatorOptions());
        frame = std::make_unique<CMainFrame>(doc.get());
        frame->m_fnShowOnce = [this](const QString& c, const QString& t) { boxes.push_back((c + ": " + t).toStdString()); };
    }
    void TearDown() override {
        frame.reset();
        doc.reset();
    }
    testsupport::IsolatedFolders folders;
    std::unique_ptr<CCommDoc> doc;
    std::unique_ptr<CMainFrame> frame;
    std::vector<std::string> boxes;
};

TEST_F(Frame, FillsTheTouchScreenWithTheViewOverTheStatusBar) {
    frame->show();
    Pump(50ms);
    EXPECT_EQ(frame->size(), QSize(800, 480));
    EXPECT_TRUE(frame->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(frame->View()->geometry(), QRect(0, 0, 800, 480 - CSVStatusBar::kHeight));
    // The bar starts at y 430, so view and bar meet without a gap or overlap only when kHeight is
    // 50: 480 - 50 = 430.
    EXPECT_EQ(frame->StatusBar()->geometry(), QRect(0, 430, 800, CSVStatusBar::kHeight));
    EXPECT_EQ(frame->WindowTitle(), "Strivel900 Log Viewer - Version " + CMainFrame::GetProgramVersion());
}

TEST_F(Frame, WindowModesSetCaptionSizeAndStatusBarMode) {
    struct Case {
        unsigned mode;
        bool caption;
        QSize minimum;
        uint8_t statusMode;
    };
    // One frame goes through the modes in this order, so each mode must set its own state and not
    // rely on a fresh frame. Mode 99, which has no meaning of its own, follows mode 2 with its
    // caption and status mode 1, and must still end without a caption and with status mode 0, like
    // mode 7.
    const Case cases[] = {
        {0, true, {800, 480}, 1}, {3, true, {800, 480}, 1}, {7, false, {800, 480}, 0},
        {10, true, {800, 480}, 0}, {2, true, {800, 480}, 1}, {99, false, {800, 480}, 0},
    };
    for (const Case& c : cases) {
        ui::SendMessage(frame.get(), UM_SET_WINDOW_MODE, c.mode, 0);
        EXPECT_EQ(frame->CaptionMode(), c.caption) << "mode " << c.mode;
        EXPECT_EQ(!(frame->windowFlags() & Qt::FramelessWindowHint), c.caption) << "mode " << c.mode;
        if (c.mode != 3 && c.mode != 2) {
            EXPECT_EQ(frame->minimumSize(), c.minimum) << "mode " << c.mode;
        }
        EXPECT_EQ(frame->StatusBar()->m_nWindowMode, c.statusMode) << "mode " << c.mode;
        Pump(20ms);
        const QStringList offPanel = ui::OffPanel(*frame);
        EXPECT_TRUE(offPanel.isEmpty()) << "mode " << c.mode << ": " << offPanel.join("; ").toStdString();
    }
}

TEST_F(Frame, ProcessWarningsShowTheirTextAndStopManualLoggingOnLowDiskSpace) {
    struct Case {
        int id;
        const char* text;
    };
    // 777 is an id without a text: it still shows one box, with nothing after the caption. Id 0 is
    // different and shows no box at all.
    const Case cases[] = {
        {600, "Process Warning: Missing Home Pulse"},
        {605, "Process Warning: Logging stopped, low disk space"},
        {2008, "Process Warning: Part Profile not compatible with this version"},
        {777, "Process Warning: "},
    };
    for (const Case& c : cases) {
        boxes.clear();
        ui::SendMessage(frame.get(), UM_PROCESS_WARNING, ui::WPARAM(c.id), 0);
        ASSERT_EQ(boxes.size(), 1u) << c.id;
        EXPECT_EQ(boxes[0], c.text);
    }
    boxes.clear();
    ui::SendMessage(frame.get(), UM_PROCESS_WARNING, 0, 0);
    EXPECT_TRUE(boxes.empty()) << "warning 0 shows nothing";
}

TEST_F(Frame, PassesBarAndButtonMessagesOn) {
    CSVStatusBar* bar = frame->StatusBar();
    // Qt reports a child as visible only when its parents are shown too, so without this call the
    // isVisible checks for true would fail.
    frame->show();
    ui::SendMessage(frame.get(), UM_SHOW_CONNECT_BUTTON, 1, 0);
    EXPECT_TRUE(bar->Control(CSVStatusBar::IDC_LOGIN)->isVisible());
    ui::SendMessage(frame.get(), UM_SHOW_CONNECT_BUTTON, 0, 0);
    EXPECT_FALSE(bar->Control(CSVStatusBar::IDC_LOGIN)->isVisible());
    ui::SendMessage(frame.get(), UM_UPDATE_DRIVE, 1, 0);
    EXPECT_TRUE(bar->Control(CSVStatusBar::IDC_USB)->isVisible());
    ui::SendMessage(frame.get(), UM_UPDATE_DRIVE, 0, 0);
    EXPECT_FALSE(bar->Control(CSVStatusBar::IDC_USB)->isVisible());
    ui::SendMessage(frame.get(), UM_USER_CHANGED, 1, 0);
    EXPECT_FALSE(bar->Control(CSVStatusBar::IDC_MENU)->isVisible());
    // 0x10C is 268; only its low byte 0x0C is taken, which gives unit mode 12.
    ui::SendMessage(frame.get(), UM_SET_FRAME_FLAG, 0x10C, 0);
    EXPECT_EQ(frame->UnitMode(), 12) << "the low byte of the unit mode";
    // The word packs two bytes: 0x203 has 2 in the high byte, the kind, and 3 in the low byte, the
    // value. The frame puts them into the document's m_UserInput, the queue from which the view's
    // worker takes its relearn prompts.
    ui::SendMessage(frame.get(), UM_QUEUE_RELEARN_PROMPT, 0x203, 0);
    stUserInput item;
    ASSERT_TRUE(doc->m_UserInput.try_dequeue(item));
    EXPECT_EQ(item.kind, 2);
    EXPECT_EQ(item.value, 3);
    ui::SendMessage(frame.get(), UM_VIEW_INITIALIZED, 0, 0);
    EXPECT_TRUE(frame->ViewReady());
}

TEST_F(Frame, StatusBarShowsTheCountsOfTheCurrentChannel) {
    CChannelDataBlock& d = doc->m_ChannelData;
    auto run = std::make_shared<CObjCurveVZK>(0, 0);
    // Marker 1 is the good count, and markers 2 and 3 together are the bad count: 2 + 1 = 3, and
    // 10 + 3 = 13 in total.
    run->SetMarker1(10);
    run->SetMarker2(2);
    run->m_Block.marker3.value = 1;
    d.m_spDisplayedRun[0] = run;
    ui::SendMessage(frame.get(), UM_REFRESH_STATUS_BAR, 0, 0);
    CSVStatusBar* bar = frame->StatusBar();
    EXPECT_EQ(bar->ControlText(CSVStatusBar::IDC_COUNT_GOOD), "10");
    EXPECT_EQ(bar->ControlText(CSVStatusBar::IDC_COUNT_BAD), "3");
    EXPECT_EQ(bar->ControlText(CSVStatusBar::IDC_COUNT_TOTAL), "13");

    frame->show();
    ui::SendMessage(frame.get(), UM_SET_STATUS_BUTTONS, 1, 0);
    EXPECT_FALSE(bar->Control(CSVStatusBar::IDC_COUNT_TOTAL)->isVisible()) << "no counter in channel-pair mode";
    ui::SendMessage(frame.get(), UM_SET_STATUS_BUTTONS, 0, 0);
    EXPECT_TRUE(bar->Control(CSVStatusBar::IDC_COUNT_TOTAL)->isVisible());
    d.m_spDisplayedRun[0].reset();
    ui::SendMessage(frame.get(), UM_REFRESH_STATUS_BAR, 0, 0);
    EXPECT_EQ(bar->ControlText(CSVStatusBar::IDC_COUNT_TOTAL), "0") << "no curve counts 0";
}

TEST_F(Frame, TheCommentOfAShownCurveListsThePartsComponentsOfItsGroup) {
    CChannelDataBlock& d = doc->m_ChannelData;
    // Fills the five component slots of one channel group. Kinds and labels go into the options
    // record and the texts into the data record, joined only by the slot index k.
    auto profile = [](std::array<uint8_t, 5> kinds, std::array<std::string, 5> labels, std::array<std::string, 5> texts) {
        auto options = std::make_shared<CObjConfigPartProfileOptions>();
        auto data = std::make_shared<CObjConfigPartProfileData>();
        for (size_t k = 0; k < 5; ++k) {
            options->m_Block.componentKind[k] = kinds[k];
            options->m_strText[k] = labels[k];
            data->m_strText[k] = texts[k];
        }
        return std::pair{options, data};
    };
    // Slot by slot this gives "Wire: W1" for kind 3, "Crimp tool: T9" from the label, nothing for
    // kind 1 because its text is empty, a bare "X" for kind 7 without a label, and "Other: misc"
    // for kind 200. The second group has only kind 4, "Die: D2".
    const auto first = profile({3, 100, 1, 7, 200}, {"", "Crimp tool", "", "", ""}, {"W1", "T9", "", "X", "misc"});
    const auto second = profile({4, 0, 0, 0, 0}, {}, {"D2", "", "", "", ""});
    d.m_LogRecords.m_spPartProfileOptions[0] = first.first;
    d.m_LogRecords.m_spPartProfileData[0] = first.second;
    d.m_LogRecords.m_spPartProfileOptions[1] = second.first;
    d.m_LogRecords.m_spPartProfileData[1] = second.second;
    d.m_nLogView = 1;
    for (size_t c = 0; c < 2; ++c) {
        d.m_nCommentNumber[c] = 5;
        d.m_strComment[c] = "bent";
    }
    struct Case {
        const char* name;
        uint8_t channels;
        int selected;
        std::function<void()> change;
        const char* shown;
    };
    // The second channel gets its own group only on a unit with exactly two channels; with three
    // channels it shows the first group. The last two cases alter the shared records and nothing
    // puts them back, so a case that needs complete records has to stand before them.
    const Case cases[] = {
        {"one channel: the first group's components", 1, 0, [] {}, "Other\nbent\nWire: W1\nCrimp tool: T9\nX\nOther: misc\n"},
        {"the second channel of two: its own group", 2, 1, [] {}, "Other\nbent\nDie: D2\n"},
        {"the second channel of a unit with more: the first group", 3, 1, [] {}, "Other\nbent\nWire: W1\nCrimp tool: T9\nX\nOther: misc\n"},
        {"no component text", 2, 1, [&] { second.second->m_strText[0].clear(); }, "Other\nbent\n"},
        {"no part-profile record", 1, 0, [&] { d.m_LogRecords.m_spPartProfileData[0].reset(); }, "Other\nbent\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        d.m_nChannelCount = c.channels;
        d.m_nSelectedChannel = c.selected;
        ui::SendMessage(frame.get(), UM_REFRESH_STATUS_BAR, 0, 0);
        EXPECT_EQ(frame->StatusBar()->ControlText(CSVStatusBar::IDC_COMMENT).toStdString(), c.shown);
    }
}

TEST(StatusBar, CommentTextPutsNameTextAndPartOnTheirOwnLines) {
    struct Case {
        int code;
        const char* text;
        const char* part;
        const char* expected;
    };
    // An empty piece leaves no blank line, and the part text brings its own line ends. Code 5
    // prints its name before the text, while 13, 0 and 99 print no name.
    const Case cases[] = {
        {5, "bent", "Wire: W1\n", "Other\nbent\nWire: W1\n"},
        {5, "", "", "Other\n"},
        {13, "free", "", "free\n"},
        {0, "", "Die: D\n", "Die: D\n"},
        {99, "x", "", "x\n"},
        {14, "", "", "-3 Strands\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSVStatusBar::CurveCommentText(nullptr, c.code, c.text, c.part), c.expected) << c.code;
    // Without a table the built-in English name is used; with one, entry 612 replaces the name of
    // code 5.
    const CLanguageTable table = {{612, "Andere"}};
    EXPECT_EQ(CSVStatusBar::CurveCommentText(&table, 5, "", ""), "Andere\n");
}

}  // namespace
