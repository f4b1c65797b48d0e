// Curve panels drawn by the loaded module into images: backgrounds and
// banners, learn states and the countdown, the status boxes, the plot's
// scales, regions and curves, the result labels and the CDA-L side bar.
// Each check looks at the geometry and colours the panel rules fix.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "Strivel/CurveVZK/CaptureTerms.h"
#include "Strivel/CurveVZK/PanelRules.h"
#include "Strivel/CurveVZK/tests/PanelFixture.h"

using namespace paneltest;

namespace {

// Compared exactly with drawn pixels, so a change of shade in the panel code has to be repeated
// here. kYellow does double duty: it is the background of the learn screens and the colour of the
// deviation trace.
const QColor kWhite(255, 255, 255);
const QColor kYellow(255, 255, 0);
const QColor kGreyOut(188, 188, 188);
const QColor kBanner(225, 225, 255);
const QColor kCountdownRed(206, 6, 7);
const QColor kReferenceCurve(20, 100, 100);
const QColor kAxisStrip(191, 219, 255);

// Gives a test a display that already holds the demo records. The test keeps the same record
// objects in its records member, so a field changed there after SetUp is seen by the next draw
// without calling Give again.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        d = MakeDisplay();
        ASSERT_TRUE(d) << "CurveVZK.so or its GetCurve is missing from the program folder";
        records = curvedemo::MakeRecords();
        Give(*d, records);
    }
    std::unique_ptr<CCurveBase> d;
    curvedemo::Records records;
};

// ---- backgrounds ----

struct BackgroundCase {
    // A state to draw. set starts from a reference with a passing run and changes just what that
    // state needs.
    const char* name;
    std::function<void(Args&, CCurveBase&, curvedemo::Records&)> set;
    QColor colour;
};

class BackgroundTest : public PanelTest, public ::testing::WithParamInterface<BackgroundCase> {};

// Samples one pixel near the top right of the plot area, away from the curves, and one in the
// margin above it. The second shows that the background fill does not spill into the part that
// belongs to the host.
TEST_P(BackgroundTest, FillsThePlotArea) {
    Args a;
    a.reference = curvedemo::Reference();
    a.run = curvedemo::Run(true);
    GetParam().set(a, *d, records);
    const QImage image = Draw(*d, a);
    EXPECT_EQ(Pixel(image, 250, 45), GetParam().colour);
    EXPECT_EQ(Pixel(image, 5, 20), kHostFill) << "the top margin stays the host's";
}

// The cases also fix which state wins. The no-wait bit cancels the grey of waiting and, with both
// bits set, the yellow of a failed learn too. A failing run colours the background in run view
// alone. A reference given in place of a run counts as learn data and stays yellow.
INSTANTIATE_TEST_SUITE_P(
    States, BackgroundTest,
    ::testing::Values(
        BackgroundCase{"PassingRun", [](Args&, CCurveBase&, curvedemo::Records&) {}, kWhite},
        BackgroundCase{"WaitingForQualitySystem", [](Args& a, CCurveBase&, curvedemo::Records&) {
                           a.status = CURVE_STATUS_WAITING_HPX;
                       }, kGreyOut},
        BackgroundCase{"WaitingSuppressed", [](Args& a, CCurveBase&, curvedemo::Records&) {
                           a.status = CURVE_STATUS_WAITING_HPX | CURVE_STATUS_NO_HPX_WAIT;
                       }, kWhite},
        BackgroundCase{"ChannelDisabled", [](Args&, CCurveBase&, curvedemo::Records& r) {
                           r.display->m_Block.byteId1 = 1;
                       }, kGreyOut},
        BackgroundCase{"ChannelNotUsed", [](Args&, CCurveBase&, curvedemo::Records& r) {
                           r.unit->SetByte(10, 9);
                       }, kGreyOut},
        BackgroundCase{"Paused", [](Args& a, CCurveBase&, curvedemo::Records&) {
                           a.status = CURVE_STATUS_PAUSED;
                       }, QColor(255, 240, 240)},
        BackgroundCase{"Loading", [](Args& a, CCurveBase&, curvedemo::Records&) {
                           a.status = CURVE_STATUS_LOADING;
                       }, QColor(240, 240, 255)},
        BackgroundCase{"FailingRunInRunView", [](Args& a, CCurveBase& d, curvedemo::Records&) {
                           a.run = curvedemo::Run(false);
                           d.m_bRunView = 1;
                       }, QColor(255, 200, 200)},
        BackgroundCase{"FailingRunOutsideRunView", [](Args& a, CCurveBase&, curvedemo::Records&) {
                           a.run = curvedemo::Run(false);
                       }, kWhite},
        BackgroundCase{"LearnFailedWithReference", [](Args& a, CCurveBase&, curvedemo::Records&) {
                           a.channelState = 90;
                       }, kYellow},
        BackgroundCase{"LearnFailedWhileWaitingSuppressed", [](Args& a, CCurveBase&, curvedemo::Records&) {
                           a.channelState = 90;
                           a.status = CURVE_STATUS_WAITING_HPX | CURVE_STATUS_NO_HPX_WAIT;
                       }, kWhite},
        BackgroundCase{"NoReference", [](Args& a, CCurveBase&, curvedemo::Records&) {
                           a.reference = nullptr;
                           a.run = nullptr;
                       }, kYellow},
        BackgroundCase{"OnlyLearnCurves", [](Args& a, CCurveBase&, curvedemo::Records&) {
                           a.run = curvedemo::Reference();
                       }, kYellow}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- learn states ----

struct LearnTextCase {
    // learnState goes into the display object while channelState is a draw argument; the line
    // shown depends on both, and on runView for the press prompt.
    const char* name;
    uint32_t channelState;
    uint8_t learnState;
    uint8_t runView;
    const char* text;  // empty: no text
};

class LearnStateTextTest : public PanelTest, public ::testing::WithParamInterface<LearnTextCase> {};

TEST_P(LearnStateTextTest, ShowsItsLine) {
    const auto& c = GetParam();
    Args a;
    // Wider than the usual 260, to give the longest line room; a clipped line would fail the width
    // check.
    a.imageWidth = 420;
    a.panel = {0, 0, 420, 405};
    a.channelState = c.channelState;
    // Channel state 90 is tried with a reference present, the others without one.
    a.reference = c.channelState == 90 ? curvedemo::Reference() : nullptr;
    d->m_nLearnState = c.learnState;
    d->m_bRunView = c.runView;
    const QImage image = Draw(*d, a);
    // The band of 22 rows in which the line stands. The background is yellow in these states, so
    // any other colour counts as ink.
    const QRect ink = InkBox(image, QRect(0, 78, 420, 22), kYellow);
    if (c.text[0] == '\0') {
        EXPECT_TRUE(ink.isEmpty()) << "text where none belongs";
        return;
    }
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.left(), 10, 2);
    // The text is recognised by its width in 13 point type, not read. The tolerance covers side
    // bearings, which the advance includes and the ink does not.
    EXPECT_NEAR(ink.width(), TextWidth(c.text, Points(130)), 4);
}

// With learn state 10, run view swaps the prompt for "Learning...". States 130 and 131 must leave
// the band empty.
INSTANTIATE_TEST_SUITE_P(
    States, LearnStateTextTest,
    ::testing::Values(LearnTextCase{"LearnFailed", 90, 0, 0, "LEARN FAILED"},
                      LearnTextCase{"CyclePress", 10, 10, 0, "Cycle press to learn channel 1..."},
                      LearnTextCase{"LearningInRunView", 10, 10, 1, "Learning..."},
                      LearnTextCase{"NoSignalHasNoLine", 10, 130, 0, ""},
                      LearnTextCase{"TimeoutHasNoLine", 10, 131, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// barHeight is in pixels; half and full are the labels at mid-scale and at the top of the
// countdown.
struct CountdownCase {
    const char* name;
    uint16_t confirmMs;
    uint8_t state;
    int barHeight;
    const char* half;
    const char* full;
};

class CountdownTest : public PanelTest, public ::testing::WithParamInterface<CountdownCase> {};

// The bar grows upwards from 65 pixels above the panel's bottom. Sampling its lowest row, a row
// just under its top and the first row above it pins the height down to a pixel or two.
TEST_P(CountdownTest, BarAndLabels) {
    const auto& c = GetParam();
    Args a;
    a.channelState = 10;
    d->m_nLearnState = c.state;
    d->m_nConfirmTimeMs = c.confirmMs;
    const QImage image = Draw(*d, a);
    const int base = 405 - 65, x = 125;
    if (c.barHeight > 0) {
        EXPECT_EQ(Pixel(image, x, base - 1), kCountdownRed);
        EXPECT_EQ(Pixel(image, x, base - c.barHeight + 1), kCountdownRed);
    }
    // With a height of 0 this looks at the lowest row of the bar, so it also proves that no bar is
    // drawn at the start.
    EXPECT_NE(Pixel(image, x, base - c.barHeight - 1), kCountdownRed) << "the bar is taller than " << c.barHeight;
    // Each label has its own band of 20 rows, starting at y 255 for the half value and y 180 for
    // the full one. The ink box begins 5 pixels before the expected left edge, so text that slid
    // left would still be caught.
    const QRect halfInk = InkBox(image, QRect(155, 405 - 130 - 20, 105, 20), kYellow);
    const QRect fullInk = InkBox(image, QRect(155, 405 - 205 - 20, 105, 20), kYellow);
    EXPECT_NEAR(halfInk.width(), TextWidth(c.half, Points(130)), 4) << c.half;
    EXPECT_NEAR(fullInk.width(), TextWidth(c.full, Points(130)), 4) << c.full;
    EXPECT_NEAR(halfInk.left(), 160, 2);
}

// The ticks passed are the state less 100, and the height is ticks times the step: 10 * 5 = 50 for
// thirty seconds, 1 * 75 = 75 for two. Ten ticks of 75 would be 750 and are held at 150. 500 ms
// counts as one second, so a single tick fills the bar. Labels stay in milliseconds up to 2000.
INSTANTIATE_TEST_SUITE_P(
    ConfirmTimes, CountdownTest,
    ::testing::Values(CountdownCase{"ThirtySecondsTenIn", 30000, 110, 50, "15 seconds", "30 seconds"},
                      CountdownCase{"ThirtySecondsAtStart", 30000, 100, 0, "15 seconds", "30 seconds"},
                      CountdownCase{"TwoSecondsInMilliseconds", 2000, 101, 75, "1000 ms", "2000 ms"},
                      CountdownCase{"TwoSecondsStaysInsideItsFrame", 2000, 110, 150, "1000 ms", "2000 ms"},
                      CountdownCase{"BelowOneSecondCountsAsOne", 500, 101, 150, "250 ms", "500 ms"}),
    [](const auto& info) { return std::string(info.param.name); });

// The step divides the 150 pixel bar by the whole seconds: 150 / 30 = 5 and 150 / 2 = 75. 999 ms
// and 0 ms have no whole second and are counted as one, which avoids a division by zero. The label
// unit changes between 2000 and 2001.
TEST(CountdownRules, StepAndLabels) {
    EXPECT_EQ(curve::CountdownStep(30000), 5);
    EXPECT_EQ(curve::CountdownStep(2000), 75);
    EXPECT_EQ(curve::CountdownStep(999), 150);
    EXPECT_EQ(curve::CountdownStep(0), 150);
    EXPECT_TRUE(curve::CountdownLabels(2000).milliseconds);
    EXPECT_FALSE(curve::CountdownLabels(2001).milliseconds);
    EXPECT_EQ(curve::CountdownLabels(30000).value, 30u);
}

// A missing sensor normally moves the banner up, but during the countdown the banner goes
// altogether and the countdown stays. State 105 with the initial 30 seconds gives a bar of 5 * 5 =
// 25 pixels, inside the rows 300 to 339 searched below.
TEST_F(PanelTest, NoSensorDuringCountdownHidesTheBannerButKeepsTheCountdown) {
    Args a;
    a.channelState = 10;
    a.status = CURVE_STATUS_NO_SENSOR;
    d->m_nLearnState = 105;
    const QImage image = Draw(*d, a);
    EXPECT_EQ(CountColour(image, image.rect(), kBanner), 0) << "a banner box is drawn";
    EXPECT_GT(CountColour(image, QRect(110, 300, 40, 40), kCountdownRed), 0) << "the countdown is gone";
    EXPECT_EQ(Pixel(image, 236, 368), kWhite) << "no NO SENSOR box at the panel's bottom left";
    EXPECT_TRUE(d->m_rgnBanner.isEmpty());
}

TEST_F(PanelTest, NoSensorLiftsTheBannerOfOtherStates) {
    for (const bool noSensor : {false, true}) {
        Args a;
        a.channelState = 10;
        a.status = noSensor ? CURVE_STATUS_NO_SENSOR : 0;
        d->m_nLearnState = 10;
        const QImage image = Draw(*d, a);
        // The banner is 45 high and ends 10 above the bottom, so it starts at 405 - 55 = 350. A
        // missing sensor takes 40 pixels below it and lifts it to 310.
        const int top = 405 - (noSensor ? 40 : 0) - 55;
        EXPECT_EQ(d->m_rgnBanner, QRect(0, top, 260, 45)) << "no sensor " << noSensor;
        EXPECT_EQ(Pixel(image, 250, top + 5), kBanner);
    }
}

// Draws into the right half of a double image. Code that used 0 where it needed the panel's left
// edge would paint the left half, so that half must still hold all 260 * 405 of its host pixels.
TEST_F(PanelTest, SecondPanelKeepsItsDrawingInside) {
    Args a;
    a.imageWidth = 520;
    a.panel = {260, 0, 260, 405};
    auto shortReference = curvedemo::Reference();
    // A single point is too little for a learn signature, which brings up the screen that says so.
    shortReference->m_Points.resize(1);
    a.reference = shortReference;
    a.run = curvedemo::Run(true);
    QImage image = Draw(*d, a);
    EXPECT_EQ(CountColour(image, QRect(0, 0, 260, 405), kHostFill), 260 * 405) << "no-learn-signature screen";
    // The box starts one pixel inside the panel and ends before its right edge, so a frame would
    // not pass for text.
    EXPECT_FALSE(InkBox(image, QRect(261, 190, 258, 40), kWhite).isEmpty()) << "its text is missing";

    a.reference = nullptr;
    a.run = nullptr;
    a.channelState = 10;
    d->m_nLearnState = 10;
    image = Draw(*d, a);
    EXPECT_EQ(CountColour(image, QRect(0, 0, 260, 405), kHostFill), 260 * 405) << "learn-state screen";
    // The stored banner area must be in image coordinates as well, hence 260 and not 0.
    EXPECT_EQ(d->m_rgnBanner, QRect(260, 350, 260, 45));
}

// The strip is filled in proportion to the run's learn count over the required 5, with a red mark
// at the end of the fill. A count of 9 is held at 5.
TEST_F(PanelTest, LearnProgressStrip) {
    const struct {
        uint8_t learnCount;
        int progress;
    } cases[] = {{2, 2}, {9, 5}, {0, 0}};
    for (const auto& c : cases) {
        Args a;
        a.learning = 1;
        a.reference = curvedemo::Reference();
        auto run = curvedemo::Run(true);
        run->m_Block.learnCount = c.learnCount;
        a.run = run;
        const QImage image = Draw(*d, a);
        EXPECT_EQ(d->m_nLearnProgress, c.progress);
        // (260 - 25) / 5 = 47 pixels per learned part, so a progress of 2 puts the mark at 94 and
        // 5 at 235, where its 25 pixels just fit into the panel.
        const int y0 = 405 - 40 - 25, p = (260 - 25) / 5 * c.progress;
        // At progress 0 there is no green to sample. Likewise the yellow sample is skipped at
        // progress 5, where 235 + 40 falls outside the panel.
        if (p >= 5) {
            EXPECT_EQ(Pixel(image, p - 3, y0 + 2), QColor(0, 255, 0)) << "learn count " << int(c.learnCount);
        }
        if (p + 40 < 258) {
            EXPECT_EQ(Pixel(image, p + 40, y0 + 2), kYellow);
        }
        EXPECT_GT(CountColour(image, QRect(p, y0, 26, 26), QColor(255, 0, 0)), 100) << "the progress mark";
        EXPECT_EQ(CountColour(image, QRect(65, 40, 195, 300), QColor(20, 200, 20)), 0) << "the run curve is drawn";
    }
}

// ---- the plot ----

TEST(PlotRules, SampleStepAndTimeLabels) {
    // The step is points over 5000 rounded down: 12000 gives 2 although the quotient is 2.4, and 3
    // is reached once 15000 points are there.
    EXPECT_EQ(curve::SampleStep(12000), 2);
    EXPECT_EQ(curve::SampleStep(5000), 1);
    EXPECT_EQ(curve::SampleStep(15001), 3);
    // The step keeps the axis to ten labels or fewer: 37 ms at step 5 gives 7, and 175 ms at step
    // 20 gives 8. A total of 0 still answers 1, because callers divide by the step.
    const struct {
        int total, step, count;
    } cases[] = {{37, 5, 7}, {500, 50, 10}, {10, 1, 10}, {0, 1, 0}, {175, 20, 8}, {1000, 100, 10}};
    for (const auto& c : cases) {
        EXPECT_EQ(curve::TimeLabelStep(c.total), c.step) << "total " << c.total;
        EXPECT_EQ(c.total / curve::TimeLabelStep(c.total), c.count) << "total " << c.total;
    }
    // A force maximum that is zero, negative or not a number cannot scale a plot, so 5000 takes
    // its place.
    EXPECT_EQ(curve::UsableForceMax(0), 5000);
    EXPECT_EQ(curve::UsableForceMax(-3), 5000);
    EXPECT_EQ(curve::UsableForceMax(std::numeric_limits<double>::quiet_NaN()), 5000);
    EXPECT_EQ(curve::UsableForceMax(1200), 1200);
}

struct DecimationCase {
    const char* name;
    int points;
    bool spikesShow;
};

class DecimationTest : public PanelTest, public ::testing::WithParamInterface<DecimationCase> {};

// Every odd point stands three times higher: drawn with step 2, the curve
// never reaches them.
TEST_P(DecimationTest, LongReferenceIsDrawnEveryDthPoint) {
    const int n = GetParam().points;
    auto ref = std::make_shared<CObjCurveVZK>(0, 1);
    ref->m_Points.resize(size_t(n));
    for (int i = 0; i < n; ++i) ref->m_Points[size_t(i)] = (i % 2) ? 1500.0 : 500.0;
    // The points are written by hand, so the peak has to be set to match them.
    ref->m_Block.peak = 1500;
    auto run = std::make_shared<CObjCurveVZK>(0, 0);
    run->m_Points.assign(size_t(n), 0.0);
    for (auto& m : records.postAnalysis->m_Block.method) m = 0;
    Args a;
    a.reference = ref;
    a.run = run;
    const QImage image = Draw(*d, a);
    // Points at 1500 land in the upper rows and points at 500 in the low band checked last. Step 2
    // from index 0 visits even points alone, so any reference colour up here means an odd point
    // was drawn.
    const int spikes = CountColour(image, QRect(66, 60, 190, 150), kReferenceCurve);
    if (GetParam().spikesShow) {
        EXPECT_GT(spikes, 50);
    } else {
        EXPECT_EQ(spikes, 0);
    }
    // Guards the zero above: a plot that drew no curve would have no spikes either.
    EXPECT_GT(CountColour(image, QRect(66, 250, 190, 30), kReferenceCurve), 50) << "the curve at 500 is missing";
}

INSTANTIATE_TEST_SUITE_P(Lengths, DecimationTest,
                         ::testing::Values(DecimationCase{"TwelveThousandStepTwo", 12000, false},
                                           DecimationCase{"FourThousandEveryPoint", 4000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TimeAxisCase {
    const char* name;
    int totalMs;
    int width;
    const char* lastLabel;
};

class TimeAxisTest : public PanelTest, public ::testing::WithParamInterface<TimeAxisCase> {};

// Works out where the last label belongs and looks for ink there, so both the label step and the
// time scale have to be right.
TEST_P(TimeAxisTest, LastLabelStandsAtItsTime) {
    const auto& c = GetParam();
    const int points = c.totalMs * 20;  // 20 kHz
    auto ref = curvedemo::Reference(points);
    Args a;
    a.imageWidth = c.width;
    a.panel = {0, 0, c.width, 405};
    a.reference = ref;
    const QImage image = Draw(*d, a);
    const double xs = double(c.width - 55 - 20) / points;
    const int s = curve::TimeLabelStep(c.totalMs), n = c.totalMs / s;
    // For 37 ms: 740 points over 185 pixels is 0.25 pixel per point, step 5 gives 7 labels, and
    // the last one at 35 ms or 700 points lies at 65 + 175 = 240.
    const int x = 65 + int(double(n) * s * 20 * xs);
    const int yA = 405 - 40 - 18;
    // The box ends at x + 12 and begins at x - 20, wide enough for three digits but not for the
    // label before it.
    const QRect ink = InkBox(image, QRect(x - 20, yA + 3, 33, 13), kAxisStrip);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.right(), x + 9, 2);
    EXPECT_NEAR(ink.width(), TextWidth(c.lastLabel, ui::DialogFont()), 3);
}

INSTANTIATE_TEST_SUITE_P(Totals, TimeAxisTest,
                         ::testing::Values(TimeAxisCase{"ThirtySevenMs", 37, 260, "35"},
                                           TimeAxisCase{"FiveHundredMs", 500, 400, "500"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Under 1000 samples a second there is not one whole sample per millisecond to place labels by.
// The axis labels are dropped and the rest of the plot is still drawn.
TEST_F(PanelTest, RateBelowOneKilohertzLeavesOutTheTimeAxis) {
    records.unit->SetShort(1, 500);
    Args a;
    a.reference = curvedemo::Reference();
    a.run = curvedemo::Run(true);
    const QImage image = Draw(*d, a);
    const int yA = 405 - 40 - 18;
    // Left of the time axis title, where the first labels stand.
    EXPECT_TRUE(InkBox(image, QRect(56, yA + 3, 54, 13), kAxisStrip).isEmpty()) << "time labels without a rate";
    // Given by its corners, both included, so the area is 195 wide and 297 high.
    EXPECT_EQ(d->m_rgnPlot, QRect(QPoint(65, 40), QPoint(259, 336))) << "the plot was not drawn";
}

// ---- what the plot takes from the time capture record ----

struct CaptureTermsCase {
    // set changes the preset record; the other fields are the terms the plot should then read from
    // it. samples is a count, not a time.
    const char* name;
    std::function<void(CObjConfigSCTime&)> set;
    int32_t samples, captureType;
    double threshold;
    int32_t triggerRun;
};

class CaptureTermsTest : public ::testing::TestWithParam<CaptureTermsCase> {};

TEST_P(CaptureTermsTest, ReadsTheFieldsThatCarryEachMeaning) {
    const auto& c = GetParam();
    CObjConfigSCTime record(0);
    c.set(record);
    // Called once the fields are set and before the record is read. The threshold, arrow and axis
    // tests keep to the same order when they change a capture record.
    record.ReservedHook();
    const curve::CaptureTerms t = curve::CaptureTermsOf(&record);
    EXPECT_EQ(t.samples, c.samples) << "pre-trigger and duration samples";
    EXPECT_EQ(t.captureType, c.captureType);
    EXPECT_DOUBLE_EQ(t.threshold, c.threshold);
    EXPECT_EQ(t.triggerRun, c.triggerRun) << "the filter in samples";
}

// Samples are pre-trigger plus duration in ms times the samples per ms: (10 + 500) * 20 = 10200.
// The filter is converted alike, 10 ms at 10 kHz being 100. Without a rate the samples are 0, but
// the filter still counts at 20 per ms, so 3 gives 60. The threshold is full scale times trigger
// level per mille: 40000 * 250 / 1000 = 10000, which a signed 16-bit full scale would turn
// negative.
INSTANTIATE_TEST_SUITE_P(
    Records, CaptureTermsTest,
    ::testing::Values(
        CaptureTermsCase{"Preset", [](CObjConfigSCTime&) {}, 200 + 10000, 1, 500.0, 20},
        CaptureTermsCase{"TriggerForceIsNotTheSampleCount", [](CObjConfigSCTime& r) { r.SetInt(2, 777); },
                         10200, 1, 500.0, 20},
        CaptureTermsCase{"PreTriggerIsNotTheCaptureType",
                         [](CObjConfigSCTime& r) {
                             r.SetInt(3, 200);  // pre-trigger, ms
                             r.SetInt(4, 37);   // duration, ms
                         },
                         4000 + 740, 1, 500.0, 20},
        CaptureTermsCase{"CaptureTypeTwoHundred", [](CObjConfigSCTime& r) { r.MeasureMode() = 200; }, 10200, 200,
                         500.0, 20},
        CaptureTermsCase{"FilterAtTenKilohertz",
                         [](CObjConfigSCTime& r) {
                             r.m_Block.sampleRate = 10000;
                             r.m_Block.filter = 10;
                         },
                         100 + 5000, 1, 500.0, 100},
        CaptureTermsCase{"NoRateCountsTheFilterAtTwentyKilohertz",
                         [](CObjConfigSCTime& r) {
                             r.m_Block.sampleRate = 0;
                             r.m_Block.filter = 3;
                         },
                         0, 1, 500.0, 60},
        CaptureTermsCase{"FilterOff", [](CObjConfigSCTime& r) { r.m_Block.filter = 0; }, 10200, 1, 500.0, 0},
        CaptureTermsCase{"FullScaleAboveTheSignedShortRange",
                         [](CObjConfigSCTime& r) {
                             r.m_Block.common.fullScale = 40000;
                             r.m_Block.triggerLevel = 250;
                         },
                         10200, 1, 10000.0, 20}),
    [](const auto& info) { return std::string(info.param.name); });

// A null record gives zeros and a distance record gives its type 2 with the rest at zero, so a
// caller need not check which kind it holds.
TEST(CaptureTerms, OtherRecordsGiveOnlyTheirCaptureType) {
    const curve::CaptureTerms none = curve::CaptureTermsOf(nullptr);
    EXPECT_EQ(none.samples, 0);
    EXPECT_EQ(none.captureType, 0);
    CObjConfigSCDistance distance(0);
    const curve::CaptureTerms t = curve::CaptureTermsOf(&distance);
    EXPECT_EQ(t.captureType, 2);
    EXPECT_EQ(t.samples, 0);
    EXPECT_EQ(t.threshold, 0.0);
    EXPECT_EQ(t.triggerRun, 0);
}

// A reference of 1000 points: 0 lbf, from index 300 to 899 at 1000 lbf, then 0.
std::shared_ptr<CObjCurveVZK> StepReference() {
    auto c = std::make_shared<CObjCurveVZK>(0, 1);
    c->m_Points.assign(1000, 0.0);
    // The plateau is 600 samples long, 30 ms at 20 kHz. The threshold line cases depend on that
    // length.
    for (int i = 300; i < 900; ++i) c->m_Points[size_t(i)] = 1000.0;
    c->m_Block.peak = 1000.0f;
    c->m_nStartIndex = 300;
    return c;
}

// durationMs takes no part in the expected index; it varies so that a mix-up of filter and
// duration would show.
struct ThresholdLineCase {
    const char* name;
    int32_t filterMs, durationMs;
    uint16_t sampleRate;
    std::optional<int> index;  // where the line ends, none without a line
};

class ThresholdLineTest : public PanelTest, public ::testing::WithParamInterface<ThresholdLineCase> {};

// Finds the right end of the grey threshold line and compares it with the sample at which the
// force has stayed above the threshold for the whole filter time.
TEST_P(ThresholdLineTest, EndsWhereTheFilterRunIsComplete) {
    const auto& c = GetParam();
    const QColor kThreshold(147, 147, 147);
    records.capture->m_Block.filter = c.filterMs;
    records.capture->m_Block.duration = c.durationMs;
    records.capture->m_Block.sampleRate = c.sampleRate;
    records.capture->ReservedHook();
    Args a;
    // At this width one sample takes 1125 / 1000 = 1.125 pixels, so a filter that is out by 20
    // samples moves the end by 22 pixels, well beyond the tolerance of 4.
    a.imageWidth = 1200;
    a.panel = {0, 0, 1200, 405};
    a.reference = StepReference();
    const QImage image = Draw(*d, a);
    // The line's rows hold many of its pixels; a stray text edge holds a few.
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        if (CountColour(image, QRect(0, y, image.width(), 1), kThreshold) < 20) continue;
        for (int x = 0; x < image.width(); ++x)
            if (Pixel(image, x, y) == kThreshold) right = std::max(right, x);
    }
    if (!c.index) {
        EXPECT_EQ(right, -1) << "a line without a complete run";
        return;
    }
    const double xs = (1200.0 - 55 - 20) / 1000;
    // The line stops 10 pixels short of the sample: index 319 lies at 65 + 358 = 423, so the end
    // is expected near 413.
    EXPECT_NEAR(right, 65 + int(*c.index * xs) - 10, 4);
}

// The index is 300 plus the filter in samples less 1: 20 samples end at 319, 200 at 499 and, at 10
// kHz, 100 at 399. Filter 0 takes index 300 itself. 40 ms needs 800 samples, more than the
// plateau's 600, so no line appears.
INSTANTIATE_TEST_SUITE_P(
    Filters, ThresholdLineTest,
    ::testing::Values(ThresholdLineCase{"OneMsIsTwentySamples", 1, 500, 20000, 319},
                      ThresholdLineCase{"TenMsWithAShortDuration", 10, 1, 20000, 499},
                      ThresholdLineCase{"FilterOffTakesTheFirstPointAbove", 0, 100, 20000, 300},
                      ThresholdLineCase{"TenMsAtTenKilohertz", 10, 200, 10000, 399},
                      ThresholdLineCase{"RunLongerThanTheRiseDrawsNothing", 40, 10, 20000, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct StartArrowCase {
    const char* name;
    int32_t captureType, preTriggerMs;
    uint8_t unitMode;
    bool shown;
};

class StartArrowTest : public PanelTest, public ::testing::WithParamInterface<StartArrowCase> {};

// The arrow is left out when the capture type is 200 and the unit mode is 1 or 3. The first two
// cases put 200 into the pre-trigger instead, so reading the wrong field would hide the arrow
// there.
TEST_P(StartArrowTest, LeftOutOnlyForCaptureTypeTwoHundredBelowTypeFour) {
    const auto& c = GetParam();
    records.capture->MeasureMode() = c.captureType;
    records.capture->m_Block.preTrigger = c.preTriggerMs;
    records.capture->ReservedHook();
    d->m_nUnitMode = c.unitMode;
    Args a;
    a.reference = curvedemo::Reference();
    const QImage image = Draw(*d, a);
    // The reference starts at index 700 of 3500 on the baseline: (65 + 37, 337).
    const int arrow = CountColour(image, QRect(99, 329, 58, 17), QColor(180, 180, 180));
    if (c.shown) EXPECT_GT(arrow, 20);
    else EXPECT_EQ(arrow, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Types, StartArrowTest,
    ::testing::Values(StartArrowCase{"TimeCaptureWithALongPreTrigger", 1, 200, 1, true},
                      StartArrowCase{"DistanceCaptureWithALongPreTrigger", 2, 200, 3, true},
                      StartArrowCase{"TypeTwoHundredOnTypeOne", 200, 10, 1, false},
                      StartArrowCase{"TypeTwoHundredOnTypeThree", 200, 10, 3, false},
                      StartArrowCase{"TypeTwoHundredOnTypeFour", 200, 10, 4, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct CaptureAxisCase {
    const char* name;
    int32_t preTriggerMs, durationMs;
    const char* lastLabel;
};

class CaptureAxisTest : public PanelTest, public ::testing::WithParamInterface<CaptureAxisCase> {};

// Without a reference the time scale spans one capture: pre-trigger and duration.
TEST_P(CaptureAxisTest, WithoutAReferenceTheAxisSpansTheCapture) {
    const auto& c = GetParam();
    records.capture->m_Block.preTrigger = c.preTriggerMs;
    records.capture->m_Block.duration = c.durationMs;
    records.capture->ReservedHook();
    d->m_nUnitMode = 11;  // a force-window type draws its scales before any curve arrives
    Args a;
    a.imageWidth = 400;
    a.panel = {0, 0, 400, 405};
    const QImage image = Draw(*d, a);
    // The preset gives (10 + 500) * 20 = 10200 points, or 510 ms. The last label is the last whole
    // step within that time, so it reads 495 and stands a little before the end of the scale.
    const int points = (c.preTriggerMs + c.durationMs) * 20;  // 20 kHz
    const int totalMs = points / 20;
    const double xs = double(400 - 55 - 20) / points;
    const int s = curve::TimeLabelStep(totalMs), n = totalMs / s;
    const int x = 65 + int(double(n) * s * 20 * xs);
    const int yA = 405 - 40 - 18;
    const QRect ink = InkBox(image, QRect(x - 20, yA + 3, 33, 13), kAxisStrip);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.right(), x + 9, 2);
    EXPECT_NEAR(ink.width(), TextWidth(c.lastLabel, ui::DialogFont()), 3);
}

INSTANTIATE_TEST_SUITE_P(Captures, CaptureAxisTest,
                         ::testing::Values(CaptureAxisCase{"PresetFiveHundredTenMs", 10, 500, "495"},
                                           CaptureAxisCase{"DurationOnly", 0, 37, "35"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RegionTypeCase {
    uint8_t unitMode;
    bool rectangles;
};

class RegionRectangleTest : public PanelTest, public ::testing::WithParamInterface<RegionTypeCase> {};

// A draw under a type without rectangles must leave the stored rectangles empty as well, since the
// hit test works from them and would otherwise find regions that are not on screen.
TEST_P(RegionRectangleTest, OnlyForTheirMachineTypes) {
    d->m_nUnitMode = GetParam().unitMode;
    Args a;
    a.reference = curvedemo::Reference();
    const QImage image = Draw(*d, a);
    const CurveRect r = d->m_rcRegions[1];
    if (!GetParam().rectangles) {
        EXPECT_TRUE(d->m_rcRegions[1].IsEmpty());
        EXPECT_TRUE(d->m_rcRegions[2].IsEmpty());
        return;
    }
    ASSERT_FALSE(r.IsEmpty());
    // Sampled 4 pixels in from the lower left corner, clear of the outline and low enough to stay
    // away from the curve.
    EXPECT_EQ(Pixel(image, r.left + 4, r.bottom - 4), curve::RegionColour(1));
    EXPECT_EQ(Pixel(image, r.left, r.bottom - 4), QColor(0, 0, 255)) << "the region's outline";
}

INSTANTIATE_TEST_SUITE_P(Types, RegionRectangleTest,
                         ::testing::Values(RegionTypeCase{1, false}, RegionTypeCase{2, false},
                                           RegionTypeCase{3, false}, RegionTypeCase{5, false},
                                           RegionTypeCase{6, true}, RegionTypeCase{10, true},
                                           RegionTypeCase{11, true}, RegionTypeCase{12, true},
                                           RegionTypeCase{20, true}, RegionTypeCase{21, false},
                                           RegionTypeCase{22, false}),
                         [](const auto& info) { return "Type" + std::to_string(info.param.unitMode); });

// The selected outline is sampled one pixel inside its left edge, which a one-pixel pen would not
// reach. Region 0 is checked too, so that colouring every outline would fail.
TEST_F(PanelTest, SelectedRegionHasTheSelectionPen) {
    d->m_nUnitMode = 10;
    d->m_nSelectedRegion = 2;
    Args a;
    a.reference = curvedemo::Reference();
    const QImage image = Draw(*d, a);
    const CurveRect r = d->m_rcRegions[2];
    EXPECT_EQ(Pixel(image, r.left + 1, r.bottom - 6), QColor(255, 0, 255));
    EXPECT_EQ(Pixel(image, d->m_rcRegions[0].left, d->m_rcRegions[0].bottom - 6), QColor(0, 0, 255));
}

// The selection is dropped when marker mode differs from the draw before, in either direction, and
// when learning is on. The draws build on each other, and the selection is set again before a step
// that needs it.
TEST_F(PanelTest, MarkerModeChangeDeselects) {
    Args a;
    a.reference = curvedemo::Reference();
    d->m_nSelectedRegion = 1;
    Draw(*d, a);
    EXPECT_EQ(d->m_nSelectedRegion, 1);
    a.status = CURVE_STATUS_MARKER_MODE;
    Draw(*d, a);
    EXPECT_EQ(d->m_nSelectedRegion, kNoRegion);
    d->m_nSelectedRegion = 1;
    // Same status as the last draw, so nothing may be dropped. Testing the bit alone, without the
    // change, would fail here.
    Draw(*d, a);
    EXPECT_EQ(d->m_nSelectedRegion, 1) << "marker mode unchanged";
    a.status = 0;
    Draw(*d, a);
    EXPECT_EQ(d->m_nSelectedRegion, kNoRegion);
    d->m_nSelectedRegion = 1;
    a.learning = 1;
    Draw(*d, a);
    EXPECT_EQ(d->m_nSelectedRegion, kNoRegion) << "learning deselects";
}

// The failing run is drawn in the same red as the notice. Two draws that differ just in the first
// region's status, 1 and 16, let the curve's own pixels cancel out, and the surplus is the text.
TEST_F(PanelTest, CurveMismatchNotice) {
    int red[2] = {};
    for (int k = 0; k < 2; ++k) {
        Args a;
        a.reference = curvedemo::Reference();
        auto run = curvedemo::Run(false);
        run->SetStatus(0, k == 0 ? 1 : 16);
        a.run = run;
        const QImage image = Draw(*d, a);
        red[k] = CountColour(image, QRect(56, 78, 204, 28), QColor(200, 20, 20));
    }
    EXPECT_GT(red[1], red[0] + 50) << "no \"Curve Mismatch\" for first region status 16";
}

TEST_F(PanelTest, RunCurveColourByResult) {
    const struct {
        bool pass;
        bool referenceOnly;
        QColor colour;
    } cases[] = {{true, false, QColor(20, 200, 20)}, {false, false, QColor(200, 20, 20)}, {true, true, kReferenceCurve}};
    for (const auto& c : cases) {
        Args a;
        a.reference = curvedemo::Reference();
        // Without a run the reference is the sole curve, so its own colour is the one counted.
        if (!c.referenceOnly) a.run = curvedemo::Run(c.pass);
        const QImage image = Draw(*d, a);
        EXPECT_GT(CountColour(image, QRect(65, 40, 195, 307), c.colour), 200);
    }
}

// The strip's centre line is at 405 - 2 - 17 = 386. The trace must colour the rows under it and
// none from 366 to 385, so a swapped sign in the difference would fail both checks.
TEST_F(PanelTest, DeviationTraceSide) {
    // A run below the reference draws below the strip's centre line.
    Args a;
    a.reference = curvedemo::Reference();
    a.run = curvedemo::Run(false);
    const QImage image = Draw(*d, a);
    const int yc = 405 - 2 - 17;
    EXPECT_GT(CountColour(image, QRect(65, yc + 1, 195, 17), kYellow), 20);
    EXPECT_EQ(CountColour(image, QRect(65, 366, 195, yc - 366), kYellow), 0);
}

// Records that are out of step with their points or scales still draw what
// they hold.
struct HostileCase {
    const char* name;
    std::function<void(Args&, curvedemo::Records&)> set;
};

class HostileRecordTest : public PanelTest, public ::testing::WithParamInterface<HostileCase> {};

// Passing means that eight draws return, four unit modes with and without the side bar, so that
// region, scale and side bar code all meet the altered data. What the image shows is not checked.
TEST_P(HostileRecordTest, DrawsWithoutFault) {
    Args a;
    a.reference = curvedemo::Reference();
    a.run = curvedemo::Run(false);
    GetParam().set(a, records);
    for (uint8_t unitMode : {1, 10, 11, 21}) {
        for (uint8_t sideBar : {0, 1}) {
            d->m_nUnitMode = unitMode;
            a.sideBar = sideBar;
            const QImage image = Draw(*d, a);
            EXPECT_FALSE(image.isNull());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Records, HostileRecordTest,
    ::testing::Values(
        HostileCase{"PeakZero", [](Args& a, curvedemo::Records&) {
                        auto r = curvedemo::Reference();
                        // A peak of 0 gives no force range to divide by. The next case uses NaN,
                        // which slips through a plain comparison with zero.
                        r->m_Block.peak = 0;
                        a.reference = r;
                    }},
        HostileCase{"PeakNotANumber", [](Args& a, curvedemo::Records&) {
                        auto r = curvedemo::Reference();
                        r->m_Block.peak = std::numeric_limits<float>::quiet_NaN();
                        a.reference = r;
                    }},
        HostileCase{"IndexesBeyondThePoints", [](Args& a, curvedemo::Records&) {
                        auto r = curvedemo::Reference();
                        for (int i = 0; i < 3; ++i) {
                            // First lies far beyond the points and last is negative, so the range
                            // is also reversed. An index has to be limited to the points before it
                            // is used.
                            r->m_Block.regionFirst[i] = 99999999;
                            r->m_Block.regionLast[i] = -5;
                        }
                        r->m_nStartIndex = 1 << 23;
                        a.reference = r;
                    }},
        HostileCase{"RunWithoutPoints", [](Args& a, curvedemo::Records&) {
                        auto r = curvedemo::Run(true);
                        r->m_Points.clear();
                        a.run = r;
                    }},
        HostileCase{"RunShorterThanTheOffset", [](Args& a, curvedemo::Records&) {
                        // Ten points with a start index of 9000: lining the run up with the
                        // reference by their start indexes reaches outside the run.
                        auto r = curvedemo::Run(true, 10);
                        r->m_nStartIndex = 9000;
                        a.run = r;
                    }},
        HostileCase{"SlowSampleRate", [](Args&, curvedemo::Records& r) { r.unit->SetShort(1, 999); }},
        HostileCase{"NoUnitSettings", [](Args&, curvedemo::Records& r) { r.unit.reset(); }},
        HostileCase{"LearningWithoutRequiredCount", [](Args& a, curvedemo::Records&) {
                        a.learning = 1;
                        // The width of the learn strip is divided by this count, so 0 has to be
                        // dealt with before the division.
                        a.learnRequired = 0;
                    }},
        HostileCase{"CdaLimitZero", [](Args&, curvedemo::Records& r) { r.postAnalysis->m_Block.cdaLimit = 0; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelTest, WithoutPostAnalysisOnlyTheChannelNumberIsDrawn) {
    // Takes away the record given in SetUp; the reference and run are still passed in, so the
    // missing curve is due to the record alone.
    d->SetPostAnalysis(nullptr);
    Args a;
    a.reference = curvedemo::Reference();
    a.run = curvedemo::Run(true);
    a.channel = 2;
    const QImage image = Draw(*d, a);
    EXPECT_GT(CountColour(image, QRect(65, 40, 60, 60), QColor(88, 88, 88)), 30) << "the channel number";
    EXPECT_EQ(CountColour(image, image.rect(), QColor(20, 200, 20)), 0) << "a run curve without records";
}

// ---- results ----

TEST_F(PanelTest, RegionLabelsAndPassBox) {
    // Methods 0 and 2 are switched off, which leaves the middle label. It must keep its own column
    // and not move up into the first.
    records.postAnalysis->m_Block.method[0] = 0;
    records.postAnalysis->m_Block.method[2] = 0;
    for (const bool pass : {true, false}) {
        Args a;
        a.imageWidth = 520;
        a.panel = {0, 0, 520, 405};
        a.reference = curvedemo::Reference();
        a.run = curvedemo::Run(pass);
        const QImage image = Draw(*d, a);
        // The label row sits one line of dialog text below the top margin, so its position follows
        // the font found on the machine and is measured here, not fixed.
        const int lh = QFontMetrics(ui::DialogFont()).height();
        const int y = 5 + lh;
        EXPECT_EQ(Pixel(image, 50 + 117 + 3, y + 2), curve::RegionColour(1)) << "second column";
        EXPECT_NE(Pixel(image, 50 + 3, y + 2), curve::RegionColour(0)) << "first column has method 0";
        EXPECT_NE(Pixel(image, 50 + 234 + 3, y + 2), curve::RegionColour(2)) << "third column has method 0";
        // The pass box stands in the third column, 18 pixels above the label row, so it shows even
        // though that region has no label. The sample sits near the corner, ahead of the text.
        EXPECT_EQ(Pixel(image, 50 + 234 + 3, y - 18 + 2), pass ? QColor(100, 255, 100) : QColor(255, 100, 100));
    }
}

// Looks for the pass colour and a label colour in the 40 rows above the plot, then for any ink at
// all where the PEAK line would be.
TEST_F(PanelTest, RunViewLeavesOutTheResultLabels) {
    d->m_bRunView = 1;
    Args a;
    a.imageWidth = 520;
    a.panel = {0, 0, 520, 405};
    a.reference = curvedemo::Reference();
    a.run = curvedemo::Run(true);
    const QImage image = Draw(*d, a);
    EXPECT_EQ(CountColour(image, QRect(0, 0, 520, 40), QColor(100, 255, 100)), 0);
    EXPECT_EQ(CountColour(image, QRect(0, 0, 520, 40), curve::RegionColour(0)), 0);
    EXPECT_TRUE(InkBox(image, QRect(100, 0, 300, 18), kHostFill).isEmpty()) << "the PEAK line";
}

// limitTenths holds the limit in tenths, so 100 is 10.0. A firstStatus of 0 leaves the passing run
// as it is. heightOfG is the bar as a share of the full height G, on which the limit line stands
// at 0.7.
struct SideBarCase {
    const char* name;
    double cdaL;
    uint16_t limitTenths;
    uint8_t firstStatus;
    QColor bar;
    double heightOfG;  // bar height over G
};

class SideBarTest : public PanelTest, public ::testing::WithParamInterface<SideBarCase> {};

TEST_P(SideBarTest, BarColourAndHeight) {
    const auto& c = GetParam();
    records.postAnalysis->m_Block.cdaLimit = c.limitTenths;
    auto run = curvedemo::Run(true);
    run->SetCdaL(c.cdaL);
    if (c.firstStatus) run->SetStatus(0, c.firstStatus);
    Args a;
    a.imageWidth = 520;
    a.panel = {0, 0, 520, 405};
    a.sideBar = 1;
    a.reference = curvedemo::Reference();
    a.run = run;
    const QImage image = Draw(*d, a);
    const int xb = 390 + 6, yb = 405 - 61, g = 405 - 61;
    // G is 405 - 61 = 344, so a share of 0.63 makes 216 pixels. Values past the top are cut off at
    // G.
    const int h = std::min(g, int(c.heightOfG * g));
    EXPECT_EQ(Pixel(image, xb + 20, yb - 5), c.bar);
    EXPECT_EQ(Pixel(image, xb + 20, yb - h + 3), c.bar) << "bar shorter than " << h;
    // A bar at full height has nothing above it to compare, so the upper check is left out.
    if (h < g - 6) {
        EXPECT_NE(Pixel(image, xb + 20, yb - h - 3), c.bar) << "bar taller than " << h;
    }
    // A passing face is green even while the bar is amber; a failing one takes the bar's colour.
    const QColor face = c.firstStatus ? c.bar : QColor(20, 200, 20);
    EXPECT_EQ(Pixel(image, xb + 5, 405 - 10), face) << "the face box";
    const int yl = yb - int(g * 0.7);
    EXPECT_EQ(Pixel(image, xb + 60, yl), QColor(200, 20, 20)) << "the limit line";
}

INSTANTIATE_TEST_SUITE_P(
    Results, SideBarTest,
    ::testing::Values(SideBarCase{"PassNearTheLimitIsAmber", 9.0, 100, 0, QColor(255, 216, 0), 0.63},
                      SideBarCase{"PassBelowIsGreen", 8.9, 100, 0, QColor(20, 200, 20), 0.623},
                      SideBarCase{"MismatchIsOrange", 5.0, 100, 16, QColor(255, 145, 0), 0.35},
                      SideBarCase{"StatusFourIsLightRed", 5.0, 100, 4, QColor(255, 131, 131), 0.35},
                      SideBarCase{"OtherFailureIsRed", 5.0, 100, 1, QColor(200, 20, 20), 0.35},
                      SideBarCase{"ValueAboveTheScaleStopsAtG", 30.0, 100, 0, QColor(255, 216, 0), 1.0},
                      SideBarCase{"NoLimitGivesFullHeight", 2.0, 0, 0, QColor(255, 216, 0), 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The figure needs a base above 0, since it relates a count to it; -1 and 0 must leave the corner
// without any.
TEST_F(PanelTest, EventCountOnlyWithAPositiveBase) {
    for (const int base : {-1, 0, 100}) {
        Args a;
        a.imageWidth = 520;
        a.panel = {0, 0, 520, 405};
        a.sideBar = 1;
        a.percentBase = base;
        a.reference = curvedemo::Reference();
        auto run = curvedemo::Run(true);
        run->SetMarker2(9);
        a.run = run;
        const QImage image = Draw(*d, a);
        int found = 0;  // reddish pixels of the figure's antialiased text
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 200; ++x) {
                const QColor p = Pixel(image, x, y);
                // Smoothed text blends into the background, so an exact colour match could miss
                // it. A pixel counts if its red is strong and leads both green and blue by more
                // than 60, which the grey host fill does not.
                if (p.red() > 150 && p.red() - p.green() > 60 && p.red() - p.blue() > 60) ++found;
            }
        if (base > 0) {
            EXPECT_GT(found, 10);
        } else {
            EXPECT_EQ(found, 0) << "base " << base;
        }
    }
}

}  // namespace
