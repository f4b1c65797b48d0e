// The operator's roads on the running unit beside the result box: the log
// pane from the main menu (a log set logged by hand, opened and stepped), a
// failed learning prompted on top, a touch on the part name reaching the
// part list, and the logic stopped (no verdict stays on the screen) and back.

#include <gtest/gtest.h>

#include <fstream>

#include "Shared/Records/ObjConfigLearnRef.h"
#include "Shared/Settings/RecordFile.h"
#include "Shared/Settings/SettingsKeys.h"
#include "tests/support/RoadKit.h"
#include "tests/support/SlowBuild.h"

using namespace std::chrono_literals;
using roadkit::Unit;
using roadkit::Window;

namespace {

// What the screens fix: the status bar's menu button, the main menu's third
// button (the log pane; 70 x 70 from 18, 168 of the menu), the log pane's
// first row of buttons (49 pixels high, its colour), the step buttons'
// pictures, the verdict field of the main screen.
const QPoint kMenuButton(36, 454);
const QPoint kMenuLogButton(18 + 35, 168 + 35);
const QRect kMenuColumn(4, 4, 10, 380);
const QColor kDialog(211, 228, 250);
const QRect kPaneStrip(450, 46, 340, 2);  // under the pane's buttons, over the main screen's top bar
const QColor kPane(211, 227, 250);
const QPoint kOpenLog(38, 25), kLogging(113, 25);
const QPoint kFirst(255, 25), kPrevious(304, 25), kNext(352, 25), kLast(400, 25);
const QColor kStepInk(25, 55, 120);
const QRect kVerdict(684, 374, 12, 40);
const QColor kPass(20, 200, 20);

constexpr auto kLimit = 30s * testsupport::kSlowBuildFactor;
constexpr auto kToJudged = 120s * testsupport::kSlowBuildFactor;  // the program up, learning done, on a loaded machine

// The corners of a box's client area, where nothing but its background is drawn.
bool BoxCornersDrawn(const QImage& shot, const QRect& box) {
    const QRect inner = box.adjusted(4, 4, -4, -4);
    for (const QPoint& c : {inner.topLeft(), inner.topRight() - QPoint(5, 0), inner.bottomLeft() - QPoint(0, 5),
                            inner.bottomRight() - QPoint(5, 5)})
        if (roadkit::Share(shot, QRect(c, QSize(6, 6)), kDialog) < 1.0) return false;
    return true;
}

bool MenuOpen(const QImage& shot) { return roadkit::Share(shot, kMenuColumn, kDialog) < 0.5; }
bool PaneShown(const QImage& shot) { return roadkit::Share(shot, kPaneStrip, kPane) > 0.9; }
// A step button whose picture is drawn in its ink (enabled) or greyed (disabled).
bool Inked(const QImage& shot, QPoint button) {
    return roadkit::Share(shot, QRect(button - QPoint(2, 2), QSize(4, 4)), kStepInk, 12) > 0.5;
}

// A button's caption is drawn in black (enabled), not in grey (disabled).
bool CaptionBlack(const QImage& shot, QPoint button) {
    return roadkit::Share(shot, QRect(button - QPoint(24, 12), QSize(48, 24)), Qt::black, 40) > 0.02;
}

// Strokes judged, as a station heard them.
bool HearsJudged(Unit& unit, int strokes, std::chrono::milliseconds limit) {
    testsupport::CommandClient station = unit.Station();
    for (int k = 0; k < strokes; ++k)
        if (!roadkit::NextJudged(station, limit)) return false;
    return true;
}

class OperatorRoad : public ::testing::Test {
protected:
    Unit unit;
};

TEST_F(OperatorRoad, TheLogPaneFromTheMenuLogsOpensAndStepsALogSet) {
    ASSERT_NO_FATAL_FAILURE(unit.Start());
    ASSERT_TRUE(HearsJudged(unit, 1, kToJudged)) << "no stroke was judged";

    // MENU, then its log button: the log toolbar comes over the main screen.
    unit.Tap(kMenuButton);
    ASSERT_TRUE(unit.WaitForScreen(MenuOpen, kLimit)) << "the menu did not open: " << unit.Keep(unit.Shot(), "no-menu");
    unit.Tap(kMenuLogButton);
    ASSERT_TRUE(unit.WaitForScreen(PaneShown, kLimit)) << "no log pane: " << unit.Keep(unit.Shot(), "no-pane");

    // Logging by hand into a new log set, named on the keyboard.
    unit.Tap(kLogging);
    ASSERT_TRUE(unit.WaitForTop("CDlgLogFileNewAppend", kLimit)) << "no new-or-append choice";
    unit.Tap(QPoint(255, 27));  // New Log File
    std::optional<Window> keyboard = unit.WaitForTopOtherThan({"CMainFrame", "CDlgLogFileNewAppend"}, kLimit);
    ASSERT_TRUE(keyboard) << "no keyboard for the set's name";
    unit.Tap(QPoint(186, 147));  // "e"
    unit.Tap(QPoint(648, 333));  // its OK
    ASSERT_TRUE(unit.WaitForNo(keyboard->type, kLimit)) << "the keyboard stayed: " << unit.Keep(unit.Shot(), "keyboard");
    ASSERT_TRUE(HearsJudged(unit, 3, kLimit)) << "no strokes while logging";
    unit.Tap(kLogging);  // stop logging
    ASSERT_TRUE(roadkit::WaitUntil([&] { return std::filesystem::exists(unit.DataFolder() / "StrivelLogs" / "e.set"); }, kLimit))
        << "the log set was not written";
    // Opening a set waits for the logging to end: its button's caption turns from grey to black.
    ASSERT_TRUE(unit.WaitForScreen([](const QImage& s) { return CaptionBlack(s, kOpenLog); }, kLimit))
        << "the open button stayed disabled: " << unit.Keep(unit.Shot(), "open-disabled");

    // Opened from the unit's list and stepped: the step buttons follow the position.
    unit.Tap(kOpenLog);
    ASSERT_TRUE(unit.WaitForTop("CDlgLogFiles", kLimit)) << "no list of log sets: " << unit.Keep(unit.Shot(), "no-list");
    unit.Tap(QPoint(300, 91));  // the first set
    unit.Tap(QPoint(270, 392));  // its OK
    ASSERT_TRUE(unit.WaitForNo("CDlgLogFiles", kLimit));
    ASSERT_TRUE(unit.WaitForScreen([](const QImage& s) { return Inked(s, kPrevious) || Inked(s, kNext); }, kLimit))
        << "no step buttons for the open set: " << unit.Keep(unit.Shot(), "no-steps");
    unit.Tap(kLast);
    EXPECT_TRUE(unit.WaitForScreen([](const QImage& s) { return !Inked(s, kNext) && Inked(s, kPrevious); }, kLimit))
        << "at the last curve only the way back is open: " << unit.Keep(unit.Shot(), "at-last");
    unit.Tap(kFirst);
    EXPECT_TRUE(unit.WaitForScreen([](const QImage& s) { return Inked(s, kNext) && !Inked(s, kPrevious); }, kLimit))
        << "at the first curve only the way on is open: " << unit.Keep(unit.Shot(), "at-first");
}

TEST_F(OperatorRoad, AFailedLearningIsPromptedOnTopAndTheUnitLearnsAgain) {
    roadkit::UnitOptions o;
    // Strokes 2 to 6 differ too much to be learnt together; learning stops the press.
    o.box = {"--fault", "2:low", "--fault", "3:high", "--fault", "4:shift", "--fault", "5:flat", "--fault", "6:high"};
    o.prepare = [](const std::filesystem::path& data) {
        CObjConfigLearnRef learn(0);
        learn.Reset();
        learn.m_nMinLearnSamples = 4;
        learn.m_nMaxLearnSamples = 4;
        learn.m_bStopAfterLearn = 1;
        std::filesystem::create_directories(data / "CurSettings");
        ASSERT_TRUE(strivel::WriteRecordFile(data / "CurSettings" / "ConfigLearn.0", learn.Serialized()));
        std::ofstream(data / strivel::settings::kLogicSettingsFile, std::ios::binary) << "FileVersion,1\r\nAdvanceConfig,4\r\n";
    };
    ASSERT_NO_FATAL_FAILURE(unit.Start(o));
    std::optional<Window> box = unit.WaitForTop("CBigMessageBox", kToJudged);
    ASSERT_TRUE(box) << "no learn prompt came up on top";
    EXPECT_TRUE(QRect(0, 0, 800, 480).contains(box->rect)) << "the box leaves the screen";
    EXPECT_TRUE(unit.WaitForScreen([&](const QImage& s) { return BoxCornersDrawn(s, box->rect); }, kLimit))
        << "the box is not on the screen: " << unit.Keep(unit.Shot(), "box-hidden");
    const QPoint ok(410 + 55, 196 + 45);
    unit.Tap(box->rect.topLeft() + ok);
    // The default user of a fresh unit holds the learn right: the logic learns
    // again and, stopping after learning, says so on top; its OK lets the
    // press go on.
    ASSERT_TRUE(unit.WaitForNo("CBigMessageBox", kLimit)) << "the learn prompt stayed: " << unit.Keep(unit.Shot(), "prompt-stayed");
    box = unit.WaitForTop("CBigMessageBox", kToJudged);
    ASSERT_TRUE(box) << "no prompt at the end of the second learning: " << unit.Keep(unit.Shot(), "no-second-prompt");
    unit.Tap(box->rect.topLeft() + ok);
    EXPECT_TRUE(HearsJudged(unit, 1, kToJudged)) << "no stroke was judged after the learning: " << unit.Keep(unit.Shot(), "not-judged");
}

TEST_F(OperatorRoad, ATouchOnThePartNameAsksForThePartList) {
    ASSERT_NO_FATAL_FAILURE(unit.Start());
    ASSERT_TRUE(HearsJudged(unit, 1, kToJudged)) << "no stroke was judged";
    // The default user of a fresh unit may load parts; none is stored yet,
    // which the parts list says in a box on top.
    unit.Tap(QPoint(620, 20));
    EXPECT_TRUE(unit.WaitForTop("CBigMessageBox", kLimit)) << "the touch on the part name did nothing: "
                                                             << unit.Keep(unit.Shot(), "part-name");
}

TEST_F(OperatorRoad, TheLogicStoppedLeavesNoVerdictAndTheUnitComesBack) {
    ASSERT_NO_FATAL_FAILURE(unit.Start());
    const auto passShown = [](const QImage& s) { return roadkit::Filled(s, kVerdict, kPass); };
    ASSERT_TRUE(unit.WaitForScreen(passShown, kToJudged)) << "no pass on the screen: " << unit.Keep(unit.Shot(), "no-pass");
    unit.StopLogic();
    EXPECT_TRUE(unit.WaitForScreen([](const QImage& s) { return roadkit::Filled(s, kVerdict, Qt::white); }, kLimit))
        << "a verdict stayed on the screen with the logic gone: " << unit.Keep(unit.Shot(), "stale");
    ASSERT_NO_FATAL_FAILURE(unit.StartLogic());
    EXPECT_TRUE(unit.WaitForScreen(passShown, kToJudged)) << "the unit did not come back: " << unit.Keep(unit.Shot(), "back");
}

}  // namespace
