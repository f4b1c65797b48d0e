// The channel result box on the running unit, walked as an operator walks it:
// a failing stroke stops the press, the box comes up on top of whatever is
// open and takes the touch on its OK button, and the press goes on.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include "tests/support/RoadKit.h"
#include "tests/support/SlowBuild.h"

using namespace std::chrono_literals;
using roadkit::Unit;
using roadkit::Window;

namespace {

// What the screens fix: the box (540 x 300, the light blue of the dialogs,
// OK at 410, 196, 110 x 90), the main menu button of the status bar, the
// main menu's column at the left edge and the verdict field of the main screen.
constexpr int kBoxWidth = 540, kBoxHeight = 300;
const QPoint kBoxOk(410 + 55, 196 + 45);
const QColor kBoxColour(211, 228, 250);
const QPoint kMenuButton(36, 454);
const QRect kMenuText(14, 446, 46, 16);     // "MENU", black while it can be pressed, grey while the menu is open
const QPoint kConfigButton(35, 76 + 35);  // the menu's second button, from the first one's corner
const QRect kVerdict(684, 374, 12, 40);
const QColor kPass(20, 200, 20), kFail(200, 20, 20);

constexpr auto kToFirstFail = 120s * testsupport::kSlowBuildFactor;  // learning and the strokes before the fault, on a loaded machine
constexpr auto kLimit = 30s * testsupport::kSlowBuildFactor;

// The stroke that fails comes after learning, and late enough for the
// program to be up and the operator's hand to be where the road needs it.
constexpr uint64_t kFailingStroke = 20;
roadkit::UnitOptions OneFault() {
    roadkit::UnitOptions o;
    o.box = {"--fault", std::to_string(kFailingStroke) + ":low"};
    return o;
}

// The corners of a box's client area, where nothing but its background is drawn.
bool BoxDrawnAt(const QImage& shot, const QRect& box) {
    const QRect inner = box.adjusted(4, 4, -4, -4);
    const QRect corners[] = {QRect(inner.topLeft(), QSize(6, 6)), QRect(inner.topRight() - QPoint(5, 0), QSize(6, 6)),
                             QRect(inner.bottomLeft() - QPoint(0, 5), QSize(6, 6)),
                             QRect(inner.bottomRight() - QPoint(5, 5), QSize(6, 6))};
    for (const QRect& c : corners)
        if (roadkit::Share(shot, c, kBoxColour) < 1.0) return false;
    return true;
}

bool MenuEnabled(const QImage& shot) { return roadkit::Share(shot, kMenuText, QColor(0, 0, 0), 60) > 0.02; }

// Where the main menu's first button popped up: its column of 70 x 70
// buttons changes whole columns of pixels, where a curve drawn meanwhile
// changes only a line here and there.
std::optional<QPoint> FirstMenuButton(const QImage& before, const QImage& after) {
    const QRect within(0, 0, 800, 400);
    auto changed = [&](int x, int y) { return before.pixel(x, y) != after.pixel(x, y); };
    int left = -1;
    for (int x = within.left(); x <= within.right() && left < 0; ++x) {
        int n = 0;
        for (int y = within.top(); y <= within.bottom(); ++y) n += changed(x, y) ? 1 : 0;
        if (n > 250) left = x;  // five buttons stand 350 of the 400 rows tall
    }
    if (left < 0) return std::nullopt;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        int n = 0;
        for (int x = left; x < left + 70; ++x) n += changed(x, y) ? 1 : 0;
        if (n > 50) return QPoint(left, y);
    }
    return std::nullopt;
}

// Presses MENU and waits for the menu: MENU greys while it is open.
bool OpenMenu(Unit& unit) {
    if (!unit.WaitForScreen(MenuEnabled, kLimit)) return false;
    unit.Tap(kMenuButton);
    return unit.WaitForScreen([](const QImage& s) { return !MenuEnabled(s); }, kLimit);
}

// The first failing run curve the station heard.
std::optional<roadkit::Judged> FirstFail(testsupport::CommandClient& station, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        auto j = roadkit::NextJudged(station, 5s);
        if (j && !j->pass) return j;
    }
    return std::nullopt;
}

class ResultBoxRoad : public ::testing::Test {
protected:
    // The result box on top and active, seen on the screen where the stack says it is.
    Window BoxOnTop() {
        std::optional<Window> box = unit.WaitForTop("CBigMessageBox", kToFirstFail);
        if (!box) {
            ADD_FAILURE() << "no result box came up on top";
            return {};
        }
        EXPECT_EQ(box->rect.size(), QSize(kBoxWidth, kBoxHeight));
        EXPECT_TRUE(QRect(0, 0, 800, 480).contains(box->rect)) << "the box leaves the screen";
        EXPECT_TRUE(unit.WaitForScreen([&](const QImage& s) { return BoxDrawnAt(s, box->rect); }, kLimit))
            << "the box is not what the screen shows at its place: " << unit.Keep(unit.Shot(), "box-hidden");
        return *box;
    }

    Unit unit;
};

TEST_F(ResultBoxRoad, FailedStrokeShowsBoxOnTopAndOkLetsTheNextStrokeBeJudged) {
    ASSERT_NO_FATAL_FAILURE(unit.Start(OneFault()));
    testsupport::CommandClient station = unit.Station();
    ASSERT_TRUE(station.Connected());

    const Window box = BoxOnTop();
    ASSERT_FALSE(box.rect.isEmpty());
    const auto failed = FirstFail(station, kLimit);
    ASSERT_TRUE(failed) << "the station heard no failing stroke";
    EXPECT_EQ(failed->stroke, kFailingStroke);
    EXPECT_TRUE(unit.WaitForScreen([](const QImage& s) { return roadkit::Share(s, kVerdict, kFail) > 0.9; }, kLimit))
        << "the main screen does not show the fail";

    unit.Tap(box.rect.topLeft() + kBoxOk);
    ASSERT_TRUE(unit.WaitForNo("CBigMessageBox", kLimit)) << "OK did not close the box";
    const auto next = roadkit::NextJudged(station, kLimit, failed->stroke);
    ASSERT_TRUE(next) << "no stroke was judged after OK";
    EXPECT_TRUE(next->pass) << "stroke " << next->stroke;
    EXPECT_TRUE(unit.WaitForScreen([](const QImage& s) { return roadkit::Share(s, kVerdict, kPass) > 0.9; }, kLimit))
        << "the main screen does not show the pass after OK";
    EXPECT_TRUE(unit.WaitForTop("CMainFrame", kLimit)) << "the main screen did not get the touches back";
}

TEST_F(ResultBoxRoad, MenuWorksAgainAfterTheBoxClosedIt) {
    ASSERT_NO_FATAL_FAILURE(unit.Start(OneFault()));
    ASSERT_TRUE(OpenMenu(unit)) << "MENU did not open the menu";

    const Window box = BoxOnTop();
    ASSERT_FALSE(box.rect.isEmpty());
    unit.Tap(box.rect.topLeft() + kBoxOk);
    ASSERT_TRUE(unit.WaitForNo("CBigMessageBox", kLimit));

    EXPECT_TRUE(OpenMenu(unit)) << "MENU stays dead after the box closed the menu: "
                                << unit.Keep(unit.Shot(), "menu-dead");
}

TEST_F(ResultBoxRoad, BoxOverTheConfigurationWindowLeavesItOpenAfterOk) {
    ASSERT_NO_FATAL_FAILURE(unit.Start(OneFault()));
    const QImage before = unit.Shot();
    ASSERT_TRUE(OpenMenu(unit)) << "MENU did not open the menu";
    const QImage after = unit.Shot();
    const std::optional<QPoint> menu = FirstMenuButton(before, after);
    ASSERT_TRUE(menu) << "the menu is not on the screen: " << unit.Keep(after, "menu");
    unit.Tap(*menu + kConfigButton);
    std::optional<Window> config;
    ASSERT_TRUE(roadkit::WaitUntil(
        [&] {
            const auto windows = unit.Windows();
            if (!windows.empty() && windows.front().modal && windows.front().type != "CBigMessageBox")
                config = windows.front();
            return config.has_value();
        },
        kLimit))
        << "the configuration window did not open";

    const Window box = BoxOnTop();
    ASSERT_FALSE(box.rect.isEmpty());
    const auto windows = unit.Windows();
    ASSERT_GE(windows.size(), 2u);
    EXPECT_EQ(windows[1].type, config->type) << "the box is not right above the configuration window";

    unit.Tap(box.rect.topLeft() + kBoxOk);
    ASSERT_TRUE(unit.WaitForNo("CBigMessageBox", kLimit)) << "OK did not close the box";
    EXPECT_TRUE(unit.WaitForTop(config->type, kLimit)) << "the configuration window is not back on top";
}

TEST_F(ResultBoxRoad, CloseRequestWithTheBoxOpenEndsTheProgramInOrder) {
    ASSERT_NO_FATAL_FAILURE(unit.Start(OneFault()));
    const Window box = BoxOnTop();
    ASSERT_FALSE(box.rect.isEmpty());

    unit.SignalProgram(SIGTERM);
    const std::optional<int> status = unit.WaitProgramExit(kLimit);
    ASSERT_TRUE(status) << "SIGTERM with the box open did not end the program";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

}  // namespace
