/*
 * Checks the click repetition of a held button by calling its timer handler directly. A press
 * starts the repeat timer, ticks are counted through a delay before they click, and a left release
 * starts a reset timer that later clears the count. The tests follow that count across presses,
 * releases and disabling, comparing clicks and running timers at each stage.
 */
#include "Platform/Ui/RepeatButton.h"

#include <gtest/gtest.h>

#include <QTest>

#include "Platform/Ui/tests/UiTest.h"

namespace {

// Ticks are driven by hand, so the test never waits on a clock.
class TickedButton : public CRepeatButton {
public:
    TickedButton() : CRepeatButton(10) {
        resize(60, 40);
        show();
        connect(this, &QAbstractButton::clicked, [this] { ++clicks; });
    }
    // Stands in for one timer event; the default id is the repeat timer, and the reset timer is
    // passed explicitly.
    void Tick(int id = kRepeatTimer) { OnTimer(id); }
    int clicks = 0;
};

class RepeatButtonTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { uitest::App(); }
};

TEST_F(RepeatButtonTest, HoldingRepeatsFromThe21stTickOnEveryTick) {
    TickedButton button;
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_TRUE(button.Timers().IsRunning(CRepeatButton::kRepeatTimer));
    EXPECT_EQ(button.Timers().Period(CRepeatButton::kRepeatTimer), 10);
    // Twenty ticks only use up the delay. Tick 21 gives click 1, tick 22 gives click 2, and the
    // release below makes it 3.
    for (int i = 0; i < 20; ++i) button.Tick();
    EXPECT_EQ(button.clicks, 0);
    button.Tick();
    EXPECT_EQ(button.clicks, 1);
    button.Tick();
    EXPECT_EQ(button.clicks, 2);
    // The release is the ordinary click and starts the reset.
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_EQ(button.clicks, 3);
    EXPECT_FALSE(button.Timers().IsRunning(CRepeatButton::kRepeatTimer));
    EXPECT_TRUE(button.Timers().IsRunning(CRepeatButton::kResetTimer));
}

TEST_F(RepeatButtonTest, APressWithinTheResetSecondRepeatsAtOnceAfterItTheDelayAppliesAgain) {
    TickedButton button;
    QTest::mousePress(&button, Qt::LeftButton);
    for (int i = 0; i < 20; ++i) button.Tick();
    QTest::mouseRelease(&button, Qt::LeftButton);
    const int afterRelease = button.clicks;

    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_FALSE(button.Timers().IsRunning(CRepeatButton::kResetTimer));
    // The count of 20 from the first hold was kept, because the press stopped the reset timer
    // before it fired. This tick therefore acts as the 21st and clicks at once.
    button.Tick();
    EXPECT_EQ(button.clicks, afterRelease + 1);
    QTest::mouseRelease(&button, Qt::LeftButton);

    // The reset tick clears the count and stops its own timer, so the next hold has to sit through
    // all twenty silent ticks again.
    button.Tick(CRepeatButton::kResetTimer);
    EXPECT_EQ(button.TickCount(), 0);
    EXPECT_FALSE(button.Timers().IsRunning(CRepeatButton::kResetTimer));
    const int beforeHold = button.clicks;
    QTest::mousePress(&button, Qt::LeftButton);
    for (int i = 0; i < 20; ++i) button.Tick();
    EXPECT_EQ(button.clicks, beforeHold);
    QTest::mouseRelease(&button, Qt::LeftButton);
}

TEST_F(RepeatButtonTest, RightButtonRepeatsWithoutPushingAndItsReleaseKeepsTheCount) {
    TickedButton button;
    QTest::mousePress(&button, Qt::RightButton);
    EXPECT_FALSE(button.isDown());
    for (int i = 0; i < 21; ++i) button.Tick();
    // The one click comes from tick 21. Unlike a left release, the right one adds no click and
    // starts no reset, so the count stays at the full delay.
    EXPECT_EQ(button.clicks, 1);
    QTest::mouseRelease(&button, Qt::RightButton);
    EXPECT_EQ(button.clicks, 1);
    EXPECT_FALSE(button.Timers().IsRunning(CRepeatButton::kResetTimer));
    EXPECT_EQ(button.TickCount(), CRepeatButton::kDelayTicks);
}

TEST_F(RepeatButtonTest, DisablingWhileHeldStopsTheRepetition) {
    TickedButton button;
    QTest::mousePress(&button, Qt::LeftButton);
    for (int i = 0; i < 21; ++i) button.Tick();
    // Disabling ends the hold without a release, so neither timer may be left running.
    button.setEnabled(false);
    EXPECT_FALSE(button.Timers().IsRunning(CRepeatButton::kRepeatTimer));
    EXPECT_FALSE(button.Timers().IsRunning(CRepeatButton::kResetTimer));
}

}  // namespace
