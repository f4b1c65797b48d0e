// The log player's curve window: which panel a click reports, what a paint
// hands each display, and that nothing but the start-up text is drawn while
// the document waits for the logic.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "Shared/Contracts/CurveBase.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/Document/tests/DocTestKit.h"
#include "Strivel/Strivel/View/LogCurvesWindow.h"
#include "tests/support/TestFolders.h"

namespace {

// Draws nothing and keeps the arguments of the latest Draw call, so a test can read what a paint
// handed over. Since lastPercentBase starts at 0, the -1 one test expects there can come only from
// a real call.
class CountingDisplay : public CCurveBase {
public:
    void Draw(ui::DeviceContext*, uint8_t, uint32_t, uint8_t, CurvePtr, CurvePtr run, int, uint8_t channel, uint8_t,
              uint8_t sideBar, int percentBase) override {
        ++draws;
        lastChannel = channel;
        lastRun = run;
        lastSideBar = sideBar;
        lastPercentBase = percentBase;
    }
    int draws = 0;
    int lastChannel = -1;
    CurvePtr lastRun;
    int lastSideBar = -1;
    int lastPercentBase = 0;
};

struct ClickCase {
    const char* name;
    int filled;  // slots holding a display
    int chosen;  // the chosen channel in single-channel mode, -1 otherwise
    // Client pixels in a window 900 wide. Three filled slots take about 300 each, so 100, 400 and
    // 650 fall in panels 0, 1 and 2.
    int x;
    int panel;
};

class CurveWindowClicks : public ::testing::TestWithParam<ClickCase> {};

TEST_P(CurveWindowClicks, ReportThePanelUnderThePoint) {
    const ClickCase& c = GetParam();
    doctest::App();
    testsupport::IsolatedFolders folders;
    CCommDoc::Options o;
    o.programFolder = folders.Data();
    o.probes.serviceExists = [] { return false; };
    o.probes.processNames = [] { return std::vector<std::string>{}; };
    o.probes.firewallSetup = [] { return false; };
    CCommDoc doc(o);
    doc.m_ChannelData.m_nLogView = 1;  // not waiting for the logic
    doctest::RecordingWindow owner;
    CDlgCurves window(&doc, &owner);
    window.SetClientSize(900, 300);
    CountingDisplay displays[3];
    // Only the first c.filled slots get a display; the rest stay empty, and that number decides
    // how the width is shared out.
    for (int k = 0; k < c.filled; ++k) window.SetSlot(k, &displays[k]);
    // A first argument of 1 selects single-channel mode and the fifth names the channel. With
    // channel 2 chosen, a click at x = 100 reports 2, where three panels side by side would give
    // 0.
    if (c.chosen >= 0) window.SetSlotData(1, 0, 0, 0, c.chosen, 0, {}, {}, {});
    window.repaint();
    window.grab();  // paints: the displays get their panels
    EXPECT_EQ(window.PanelAt(QPoint(c.x, 100)), c.panel);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(c.x, 100), QPointF(c.x, 100), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent runs the mouse handler before it returns, but the owner's message may still be
    // queued, so the event loop runs briefly before the check.
    QApplication::sendEvent(&window, &press);
    doctest::Pump(std::chrono::milliseconds(30));
    EXPECT_TRUE(owner.Has(UM_LOG_CURVE_SELECTED, ui::WPARAM(c.panel), 0));
}

// The first row clicks at 650, in the right third of the window, and still expects 0: a lone
// display takes clicks there too.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurveWindowClicks,
    ::testing::Values(ClickCase{"OneSlotAlwaysFirst", 1, -1, 650, 0}, ClickCase{"ThreeSlotsRight", 3, -1, 650, 2},
                      ClickCase{"ThreeSlotsMiddle", 3, -1, 400, 1}, ClickCase{"ThreeSlotsLeft", 3, -1, 100, 0},
                      ClickCase{"SingleChannelChosen", 3, 2, 100, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CurveWindow, PaintsEachSlotsChannelOrOnlyTheStartupText) {
    doctest::App();
    testsupport::IsolatedFolders folders;
    CCommDoc::Options o;
    o.programFolder = folders.Data();
    o.probes.serviceExists = [] { return false; };
    o.probes.processNames = [] { return std::vector<std::string>{}; };
    o.probes.firewallSetup = [] { return false; };
    CCommDoc doc(o);
    doctest::RecordingWindow owner;
    CDlgCurves window(&doc, &owner);
    window.SetClientSize(600, 300);
    CountingDisplay a, b;
    window.SetSlot(0, &a);
    window.SetSlot(1, &b);
    auto run = std::make_shared<CObjCurveVZK>(1, 0);
    run->m_Block.marker1.value = 7;
    // The run belongs to channel 1 alone, which leaves channel 0 as the case without a run.
    window.SetSlotData(0, 0, 0, 0, 1, 0, {}, {}, run);

    ASSERT_TRUE(doc.IsStarting()) << "a new document waits for the logic's first state";
    window.grab();
    EXPECT_EQ(a.draws + b.draws, 0) << "only the start-up text while the logic is awaited";

    // Changing the document's data is enough to end the waiting state. The window is not told; the
    // next grab() reads the new value, and each display is drawn exactly once for it.
    doc.m_ChannelData.m_nLogView = 1;
    window.grab();
    EXPECT_EQ(a.draws, 1);
    EXPECT_EQ(b.draws, 1);
    EXPECT_EQ(a.lastChannel, 0);
    EXPECT_EQ(b.lastChannel, 1);
    // Compares shared pointers, so the very same run object must arrive, not an equal copy.
    EXPECT_EQ(b.lastRun, run);
    EXPECT_EQ(b.lastSideBar, 1);
    EXPECT_EQ(a.lastPercentBase, -1) << "channel 0 has no run curve: no percentage base";
    // Two slots split the 600 pixels at 300: the first panel is 299 wide and the second starts at
    // 301, one pixel past the middle.
    EXPECT_EQ(a.m_rcPanel.width, 299);
    EXPECT_EQ(b.m_rcPanel.left, 301);
}

}  // namespace
