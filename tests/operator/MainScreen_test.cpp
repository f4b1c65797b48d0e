// The operator program's main screen on the unit: the real logic
// (StrivelServer.so on the emulated acquisition box) and the program's own
// application object, frame and view, with TrendVZK and CurveVZK loaded by
// name. The program connects by itself and tells its frame the start-up in
// order; the panel shows the learn progress while the channel learns, then
// each judged stroke: PASS green, the emulator's faults in a failure colour,
// the counters counting; the screen's geometry and colours stand where they
// are fixed; a stopped logic shows the waiting screen and the program
// reconnects by itself when the logic is back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <set>

#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Strivel/Strivel/App/StrivelApp.h"
#include "Strivel/Strivel/Document/tests/DocTestKit.h"
#include "Strivel/Strivel/Frame/MainFrame.h"
#include "Strivel/Strivel/Frame/SVStatusBar.h"
#include "Strivel/Strivel/View/StrivelView.h"
#include "tests/support/LogicOnBox.h"

using namespace std::chrono_literals;
using doctest::PumpUntil;

namespace {

const QColor kPass(20, 200, 20);
const std::set<QRgb> kFailColours = {QColor(255, 145, 0).rgb(), QColor(255, 131, 131).rgb(), QColor(200, 20, 20).rgb()};
const QColor kStrip(242, 242, 242);

// Every private message that reaches the frame, in order.
class MessageTap : public QObject {
public:
    struct Seen {
        unsigned id;
        ui::WPARAM w;
        ui::LPARAM l;
    };
    std::vector<Seen> seen;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == ui::WindowMessageEvent::EventType()) {
            const ui::Message& m = static_cast<ui::WindowMessageEvent*>(e)->message;
            seen.push_back({m.id, m.wParam, m.lParam});
        }
        return false;
    }
};

class MainScreenOnTheUnit : public testsupport::LogicOnBox {
protected:
    void SetUp() override {
        doctest::App();
        BoxEmulatorOptions o;
        // Two strokes a second: the five learn strokes outlast the program's
        // connection (it retries once a second) on a busy machine too.
        o.speed = 2;
        o.faultAt = {{12, StrokeFault::LowPeak}, {16, StrokeFault::HighPeak}, {20, StrokeFault::LowPeak}};
        StartLogic(1, o);
        app = std::make_unique<CStrivelApp>(doctest::OperatorOptions());
        ASSERT_TRUE(app->InitInstance());
        frame = app->Frame();
        frame->installEventFilter(&tap);
        view = frame->View();
        doc = app->Document();
        view->m_fnMessageBox = [](const QString& c, const QString& t) { ADD_FAILURE() << c.toStdString() << ": " << t.toStdString(); };
    }
    void TearDown() override {
        app.reset();
        LogicOnBox::TearDown();
    }

    CurvePtr Run() const { return doc->m_ChannelData.m_spDisplayedRun[0]; }
    QRgb ResultBoxColour() {
        const QImage screen = view->RenderMainScreen(QSize(800, 480));
        const QRect box = view->ResultBoxRect();
        return box.isEmpty() ? 0 : screen.pixel(box.left() + 4, box.top() + 4);
    }
    bool Connected() { return doc->IsConnected() && !doc->IsStarting(); }

    std::unique_ptr<CStrivelApp> app;
    MessageTap tap;
    CMainFrame* frame = nullptr;
    CStrivelView* view = nullptr;
    CCommDoc* doc = nullptr;
};

TEST_F(MainScreenOnTheUnit, ShowsLearningThenEveryJudgedStrokeAndReconnects) {
    ASSERT_TRUE(PumpUntil([&] { return Connected(); })) << "the program did not connect by itself";
    // A failing stroke must not hold the press: the Fail output resets by time.
    CObjConfigMachineOutputs outputs;
    outputs.Set(0, CObjConfigMachineOutputs::kFailReset, MI_RESET_TIME);
    doc->SendRecord(outputs);

    // The view's start-up, as the frame saw it.
    std::vector<unsigned> startUp;
    const std::set<unsigned> viewStartUp = {UM_LANGUAGE_TABLE, UM_SET_LOG_TOOLBAR_LANGUAGE, UM_SET_STATUS_BAR_LANGUAGE,
                                            UM_SET_STATUS_BUTTONS, UM_USER_CHANGED, UM_VIEW_INITIALIZED};
    for (const auto& s : tap.seen)
        if (viewStartUp.contains(s.id) && startUp.size() < 7) startUp.push_back(s.id);
    EXPECT_EQ(startUp, (std::vector<unsigned>{UM_LANGUAGE_TABLE, UM_SET_LOG_TOOLBAR_LANGUAGE, UM_SET_STATUS_BAR_LANGUAGE,
                                              UM_LANGUAGE_TABLE, UM_SET_STATUS_BUTTONS, UM_USER_CHANGED,
                                              UM_VIEW_INITIALIZED}));
    EXPECT_TRUE(frame->ViewReady());

    // Learning: the panel is drawn while the channel has no reference yet,
    // and it looks otherwise once the reference is in.
    ASSERT_TRUE(PumpUntil([&] { return view->Panel(0) != nullptr; })) << "no curve display object";
    ASSERT_TRUE(view->Trend(0));
    const auto reference = [&] { return doc->m_ChannelData.m_spDisplayedReference[0]; };
    ASSERT_FALSE(reference()) << "learning was over before the screen could show it";
    const int paintsBefore = view->Repaints();
    EXPECT_TRUE(PumpUntil([&] { return view->Repaints() > paintsBefore; })) << "no repaint while learning";
    const QImage learning = view->RenderMainScreen(QSize(800, 480));
    const QRect learnPanel(view->Panel(0)->m_rcPanel.left, view->Panel(0)->m_rcPanel.top,
                           view->Panel(0)->m_rcPanel.width, view->Panel(0)->m_rcPanel.height);

    // Judged strokes: a pass is green, the counters count.
    ASSERT_TRUE(PumpUntil([&] { return !doc->IsChannelActive(0) && Run() && Run()->IsPass(); }, 30s))
        << "no passing run curve after learning";
    EXPECT_EQ(ResultBoxColour(), kPass.rgb()) << "the pass box";
    {
        const QImage judged = view->RenderMainScreen(QSize(800, 480));
        EXPECT_NE(judged.copy(learnPanel), learning.copy(learnPanel)) << "the learn state looks like a judged stroke";
    }
    CurvePtr run = Run();
    frame->update();
    ui::SendMessage(frame, UM_REFRESH_STATUS_BAR);
    CSVStatusBar* bar = frame->StatusBar();
    EXPECT_EQ(bar->ControlText(CSVStatusBar::IDC_COUNT_TOTAL).toInt(),
              run->GetMarker1() + run->GetMarker2() + run->GetMarker3());
    const int goodBefore = bar->ControlText(CSVStatusBar::IDC_COUNT_GOOD).toInt();

    // The geometry of the full-width screen at 800 x 480, type 1.
    ui::SendMessage(view, UM_LAYOUT_SCREEN, 0, 0);
    const QImage screen = view->RenderMainScreen(QSize(800, 480));
    ASSERT_TRUE(view->Trend(0));
    EXPECT_EQ(view->RenderedTrend(0), (std::array<int32_t, 4>{10, 45, 780, 360}));
    EXPECT_EQ(view->RenderedPanel(0), (CurvePanelRect{0, 0, 800, 405}));
    EXPECT_EQ(view->ResultStripRect(), QRect(0, 405, 800, 75));
    EXPECT_EQ(screen.pixelColor(150, 410), kStrip) << "the result strip background";
    EXPECT_EQ(view->ResultBoxRect(), QRect(QPoint(680, 410), QPoint(794, 474)));
    EXPECT_EQ(screen.pixelColor(684, 414), kPass);

    // A faulty stroke fails in a failure colour, in the region it spoils.
    ASSERT_TRUE(PumpUntil([&] { return Run() && !Run()->IsPass(); }, 30s)) << "no failing stroke reached the screen";
    run = Run();
    EXPECT_TRUE(run->m_Block.status[0] || run->m_Block.status[1] || run->m_Block.status[2]) << "a failure without a region";
    EXPECT_TRUE(kFailColours.contains(ResultBoxColour())) << "the fail box";
    ui::SendMessage(frame, UM_REFRESH_STATUS_BAR);
    EXPECT_GT(bar->ControlText(CSVStatusBar::IDC_COUNT_BAD).toInt(), 0) << "the failure was not counted";
    EXPECT_GE(bar->ControlText(CSVStatusBar::IDC_COUNT_GOOD).toInt(), goodBefore);
    EXPECT_GT(view->Repaints(), 0);

    // The logic stops: the program shows the waiting screen; the login picture stays.
    if (stop) stop();
    if (starter.joinable()) starter.join();
    ASSERT_TRUE(PumpUntil([&] { return !doc->IsConnected() && doc->IsStarting(); })) << "the lost link went unnoticed";
    EXPECT_TRUE(PumpUntil([&] { return bar->Control(CSVStatusBar::IDC_LOGIN)->isVisible(); }));
    const QImage waiting = view->RenderMainScreen(QSize(800, 480));
    EXPECT_EQ(waiting.pixelColor(684, 414), QColor(Qt::white)) << "no result box while disconnected";

    // Back again: the program reconnects and shows new strokes.
    const CurvePtr last = Run();
    starter = std::thread([this] { start(0, 0, 1, 0, 0); });
    ASSERT_TRUE(PumpUntil([&] { return Connected(); })) << "no reconnection";
    EXPECT_TRUE(PumpUntil([&] { return Run() && Run() != last; }, 30s)) << "no stroke after the reconnection";
    EXPECT_TRUE(bar->Control(CSVStatusBar::IDC_LOGIN)->isVisible()) << "no login picture on the connected unit";
}

}  // namespace
