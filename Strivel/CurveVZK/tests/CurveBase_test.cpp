// The display object as the host sees it: made by GetCurve of the loaded
// module, its initial values, the HideBars option, force conversion, the
// configuration report, the editing right, the hit tests and region stepping.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Platform/Registry.h"
#include "Strivel/CurveVZK/tests/PanelFixture.h"

using namespace paneltest;
namespace fs = std::filesystem;

namespace {

// Points XDG_CONFIG_HOME at an empty directory for the length of one test and removes the
// directory afterwards, so that a value stored by one test is gone before the next begins. The
// parameterised fixtures derive from it too, because a display object reads its stored options
// while it is being made.
class CurveBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run side by side apart. Within one process the
        // name repeats from test to test, so whatever is left under it has to go before the
        // directory is made again.
        m_config = fs::temp_directory_path() / ("curvebase-test-" + std::to_string(::getpid()));
        fs::remove_all(m_config);
        fs::create_directories(m_config);
        ::setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
        // A fatal failure in SetUp makes gtest skip the test body but still run TearDown, so a
        // body may rely on GetCurve having been found. The module is held in a static, so it is
        // loaded once per process and not once per test.
        ASSERT_NE(GetCurve(), nullptr) << "CurveVZK.so or its GetCurve is missing from the program folder";
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(m_config);
    }
    fs::path m_config;
};

// Other tests set just the fields they need and lean on these values for the rest, for example
// unit mode 1, move dragging and no selection. Changing a default here can therefore shift results
// elsewhere in the suite.
TEST_F(CurveBaseTest, FreshObjectHasTheInitialValues) {
    auto d = MakeDisplay();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->m_nSelectedRegion, kNoRegion);
    EXPECT_EQ(d->m_nConfirmTimeMs, 30000);
    EXPECT_EQ(d->m_nGridSub, 5);
    EXPECT_EQ(d->m_nGridMajor, 7);
    EXPECT_EQ(d->m_nGridLabelStep, 3);
    EXPECT_EQ(d->m_nDisplayKind, 1);
    EXPECT_EQ(d->m_nUnitMode, 1);
    EXPECT_EQ(d->m_nDragMode, DRAG_MOVE);
    EXPECT_EQ(d->m_bEditEnabled, 0);
    // A placeholder until a draw writes the real plot area; for a panel of 260 by 405 that becomes
    // (65, 40) to (259, 336).
    EXPECT_EQ(d->m_rgnPlot, QRect(0, 0, 50, 50));
    EXPECT_TRUE(d->m_rgnBanner.isEmpty());
    EXPECT_EQ(d->m_pLanguage, nullptr);
    // -1 stands for a marker without a sample. MarkerLinesFollowHideBars overwrites entry 0 with
    // sample index 1000 to get a line drawn.
    for (int32_t m : d->m_anMarkers) EXPECT_EQ(m, -1);
    EXPECT_EQ(d->m_lfLarge.lfHeight, 80);
    // Escapement counts tenths of a degree, so 900 is text turned by 90 degrees.
    EXPECT_EQ(d->m_fontVertical.escapement, 900);
    EXPECT_EQ(d->m_fontNormal.escapement, 0);
    EXPECT_EQ(d->m_nStep, 5);
    // 0xFF selects neither edge: on ADJ_SELECT, state 1 answers the region's start, state 4 its
    // end, and this value gives -1.
    EXPECT_EQ(d->m_nEditState, 0xFF);
}

// Writes through one object must not show in the other. A shared instance behind GetCurve would
// fail here, and two unique_ptr owners would also delete it twice.
TEST_F(CurveBaseTest, TwoCallsMakeTwoIndependentObjects) {
    auto a = MakeDisplay(), b = MakeDisplay();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    a->m_nSelectedRegion = 1;
    a->m_nUnitMode = 10;
    EXPECT_EQ(b->m_nSelectedRegion, kNoRegion);
    EXPECT_EQ(b->m_nUnitMode, 1);
}

struct HideBarsCase {
    const char* name;
    const char* stored;  // null: no value
    int32_t expected;
};

class HideBarsTest : public CurveBaseTest, public ::testing::WithParamInterface<HideBarsCase> {};

// The option is read once, during construction, so the value has to be stored before MakeDisplay
// is called; storing it later would leave m_nHideBars at 0.
TEST_P(HideBarsTest, ReadFromTheRegistryAtConstruction) {
    const auto& c = GetParam();
    if (c.stored) {
        ASSERT_TRUE(platform::RegistryWriteString("Software\\Vexum Inc\\Strivel\\", "HideBars", c.stored));
    }
    auto d = MakeDisplay();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->m_nHideBars, c.expected);
}

// The text is read as a leading number: "12abc" gives 12, while "yes" has no leading digits and
// gives 0, the same as a missing value.
INSTANTIATE_TEST_SUITE_P(Values, HideBarsTest,
                         ::testing::Values(HideBarsCase{"Missing", nullptr, 0}, HideBarsCase{"One", "1", 1},
                                           HideBarsCase{"NotANumber", "yes", 0},
                                           HideBarsCase{"LeadingDigits", "12abc", 12},
                                           HideBarsCase{"Zero", "0", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CurveBaseTest, MarkerLinesFollowHideBars) {
    // With marker mode on, the marker line colour shows at the marker's sample unless HideBars is set.
    for (const char* stored : {"0", "1"}) {
        ASSERT_TRUE(platform::RegistryWriteString("Software\\Vexum Inc\\Strivel\\", "HideBars", stored));
        // A new object for each stored value, since an existing one would keep the HideBars it
        // read when it was made.
        auto d = MakeDisplay();
        Give(*d, curvedemo::MakeRecords());
        d->m_anMarkers[0] = 1000;
        Args a;
        a.reference = curvedemo::Reference();
        a.status = CURVE_STATUS_MARKER_MODE;
        const QImage image = Draw(*d, a);
        // The sample's x: the plot starts at 65 and spreads 3500 points over 260 - 55 - 20 = 185
        // pixels, so sample 1000 lies at 65 + int(52.86) = 117. The search takes columns 116 to
        // 119 to allow for rounding and pen width.
        const int x = 65 + int(1000 * (260 - 55 - 20) / 3500.0);
        const int found = CountColour(image, QRect(x - 1, 60, 4, 200), QColor(200, 200, 255));
        if (stored[0] == '0') {
            EXPECT_GT(found, 100) << "no marker line at x " << x;
        } else {
            EXPECT_EQ(found, 0) << "HideBars 1 still shows the marker line";
        }
    }
}

// One conversion with the records it may draw on. factor, gain and offset go into the display
// units record, scaleGain and scaleOffset into the separate scale record; when display or scale is
// false, that record is left out and its numbers are ignored.
struct ForceCase {
    const char* name;
    bool display;
    double factor, gain, offset;
    bool scale;  // channel 1's units given
    double scaleGain, scaleOffset;
    double raw, expected;
};

class ToDisplayForceTest : public CurveBaseTest, public ::testing::WithParamInterface<ForceCase> {};

TEST_P(ToDisplayForceTest, Converts) {
    const auto& c = GetParam();
    auto d = MakeDisplay();
    if (c.display) {
        d->m_spDisplayUnits = std::make_shared<CObjConfigGUI>();
        d->m_spDisplayUnits->m_Block.forceConversion = c.factor;
        d->m_spDisplayUnits->m_Block.doubleId10 = c.gain;
        d->m_spDisplayUnits->m_Block.doubleId11 = c.offset;
    }
    if (c.scale) {
        d->m_spScale = std::make_shared<CObjConfigGUI>();
        d->m_spScale->m_Block.doubleId10 = c.scaleGain;
        d->m_spScale->m_Block.doubleId11 = c.scaleOffset;
    }
    // The tolerance lets the table hold rounded results: 100 times the Newton factor is 444.8222,
    // listed as 444.82.
    EXPECT_NEAR(d->ToDisplayForce(c.raw), c.expected, 0.005);
}

// Gain and offset are applied before the factor: (100 * 1.5 + 10) * 2 = 320, where the factor
// first would give 310. A scale record replaces both gain and offset but the factor stays: (100 *
// 3 + 0) * 2 = 600. A gain of 0 counts as 1, so a blank record does not flatten the force to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToDisplayForceTest,
    ::testing::Values(ForceCase{"NewtonFactor", true, 4.448221617233439, 1, 0, false, 0, 0, 100, 444.82},
                      ForceCase{"NoDisplayRecordKeepsTheValue", false, 0, 0, 0, false, 0, 0, 100, 100},
                      ForceCase{"GainAndOffset", true, 2.0, 1.5, 10, false, 0, 0, 100, 320},
                      ForceCase{"ChannelOneScaleReplacesGainAndOffset", true, 2.0, 1.5, 10, true, 3.0, 0, 100, 600},
                      ForceCase{"ZeroGainReadsAsOne", true, 1.0, 0, 0, false, 0, 0, 100, 100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CurveBaseTest, SendConfigReachesTheActiveViewOnly) {
    auto d = MakeDisplay();
    d->SendConfig(7);  // no active view: nothing to send to, nothing breaks
    // The view registers itself as the active one when it is constructed, so the first call had no
    // receiver. A count of exactly 1 after the second call also shows that the first was dropped
    // and not held back for later.
    RecordingView view;
    d->SendConfig(7);
    ASSERT_EQ(view.sent.size(), 1u);
    EXPECT_EQ(view.sent[0].wParam, UM_CONFIG_CHANGED);
    EXPECT_EQ(view.sent[0].lParam, 7);
}

// Both settings drop the selection and the measuring permission. Turning editing on leaves the
// drag position and hover mark alone, and turning it off resets those as well.
TEST_F(CurveBaseTest, SetEditableClearsSelectionAndDragState) {
    auto d = MakeDisplay();
    const auto arm = [&] {
        d->m_nSelectedRegion = 1;
        d->m_bMeasureEnabled = 1;
        d->m_nMeasureLast = 44;
        d->m_bMeasuring = 1;
    };
    arm();
    d->SetEditable(1);
    EXPECT_EQ(d->m_bEditEnabled, 1);
    EXPECT_EQ(d->m_nSelectedRegion, kNoRegion);
    EXPECT_EQ(d->m_bMeasureEnabled, 0);
    EXPECT_EQ(d->m_nMeasureLast, 44) << "editable 1 keeps the drag position";
    EXPECT_EQ(d->m_bMeasuring, 1) << "editable 1 keeps the hover mark";
    // The first call has already cleared the selection and m_bMeasureEnabled, so without setting
    // them again the checks below would pass whatever SetEditable(0) did.
    arm();
    d->SetEditable(0);
    EXPECT_EQ(d->m_bEditEnabled, 0);
    EXPECT_EQ(d->m_nSelectedRegion, kNoRegion);
    EXPECT_EQ(d->m_bMeasureEnabled, 0);
    EXPECT_EQ(d->m_nMeasureLast, 0);
    EXPECT_EQ(d->m_bMeasuring, 0);
}

struct PanelHitCase {
    const char* name;
    QPoint point;
    bool inside;
};

class HitTestPanelTest : public CurveBaseTest, public ::testing::WithParamInterface<PanelHitCase> {};

// The rectangle holds left, top, width and height, so its edges lie at x = 100 + 200 = 300 and y =
// 50 + 300 = 350. The point (300, 50) still counts as inside while (100, 350) does not; the last
// row inside is 349.
TEST_P(HitTestPanelTest, RightEdgeCountsBottomEdgeDoesNot) {
    auto d = MakeDisplay();
    d->m_rcPanel = {100, 50, 200, 300};
    const QPoint p = GetParam().point;
    EXPECT_EQ(d->HitTestPanel(&p), GetParam().inside);
    // The static form that takes the display object has to agree with the member on the same
    // point.
    EXPECT_EQ(CCurvePanel::HitTestArea(*d, p), GetParam().inside);
}

INSTANTIATE_TEST_SUITE_P(Edges, HitTestPanelTest,
                         ::testing::Values(PanelHitCase{"TopLeft", {100, 50}, true},
                                           PanelHitCase{"RightEdge", {300, 50}, true},
                                           PanelHitCase{"BottomEdge", {100, 350}, false},
                                           PanelHitCase{"LastRow", {100, 349}, true},
                                           PanelHitCase{"LeftOfPanel", {99, 60}, false},
                                           PanelHitCase{"RightOfPanel", {301, 60}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A region can be hit if its method is 2 or 100. The three rectangles are laid on top of each
// other so that the method alone decides, and the lowest region that qualifies wins: {100, 2, 2}
// answers 0 and {1, 2, 2} answers 1.
TEST_F(CurveBaseTest, HitTestLabelTakesOnlyRegionWindowsOfMethod2Or100) {
    auto d = MakeDisplay();
    const QPoint p(15, 15);
    EXPECT_EQ(d->HitTestLabel(&p), kNoRegion) << "no post-analysis record";
    d->m_spPostAnalysis = std::make_shared<CObjConfigPostAnalysis>();
    auto& m = d->m_spPostAnalysis->m_Block.method;
    for (auto& r : d->m_rcRegions) r = CurveRect{10, 10, 20, 20};
    const struct {
        uint8_t methods[3];
        uint8_t expected;
    } cases[] = {{{1, 1, 1}, kNoRegion}, {{1, 2, 2}, 1}, {{100, 2, 2}, 0}, {{5, 3, 100}, 2}, {{0, 0, 0}, kNoRegion}};
    for (const auto& c : cases) {
        std::copy(std::begin(c.methods), std::end(c.methods), m);
        EXPECT_EQ(d->HitTestLabel(&p), c.expected) << "methods " << int(m[0]) << "," << int(m[1]) << "," << int(m[2]);
        EXPECT_EQ(CCurvePanel::HitTest(*d, p), c.expected);
    }
    const QPoint outside(20, 15);  // the right edge is outside
    // The last case left the three methods at 0, which refuses any point. Region 0 must qualify
    // again, or the edge check would pass for the wrong reason.
    m[0] = 2;
    EXPECT_EQ(d->HitTestLabel(&outside), kNoRegion);
}

// Region stepping: one start layout, one call, the answer, the layout after
// and whether the change was announced.
struct Layout3 {
    // Positions in per mille, indexed by region.
    int start[3], end[3];
};

// One AdjustRegion call. The answer is the new or unchanged edge or level, -1 for a refusal, or -2
// for ADJ_REGION on a selected region, where it says nothing about success: a refused move and a
// completed one both give -2. Tell them apart by announced.
struct AdjustCase {
    const char* name;
    uint8_t unitMode;
    bool timeCapture, distanceCapture;
    Layout3 before;
    uint8_t selected;
    int step;
    uint8_t kind, direction;
    int answer;
    Layout3 after;
    bool announced;
    uint8_t editStateBefore = 0xFF;
    int levelBefore = 100, limit = 900, levelAfter = 100;
};

class AdjustRegionTest : public CurveBaseTest, public ::testing::WithParamInterface<AdjustCase> {};

TEST_P(AdjustRegionTest, Steps) {
    const auto& c = GetParam();
    auto d = MakeDisplay();
    // The argument 3 comes back as the lParam of the announcement checked at the end.
    d->m_spPostAnalysis = std::make_shared<CObjConfigPostAnalysis>(3);
    auto& b = d->m_spPostAnalysis->m_Block;
    for (int i = 0; i < 3; ++i) {
        b.method[i] = 2;
        b.regionFrom[i] = uint16_t(c.before.start[i]);
        b.regionTo[i] = uint16_t(c.before.end[i]);
        b.peakLow[i] = uint16_t(c.levelBefore);
        b.peakHigh[i] = uint16_t(c.limit);
    }
    if (c.timeCapture) d->m_spCapture = std::make_shared<CObjConfigSCTime>();
    if (c.distanceCapture) d->m_spCapture2 = std::make_shared<CObjConfigSCDistance>();
    d->m_nUnitMode = c.unitMode;
    d->m_nSelectedRegion = c.selected;
    d->m_nStep = c.step;
    d->m_nEditState = c.editStateBefore;
    // Made after the setup, so that the view records just what the step itself sends.
    RecordingView view;
    EXPECT_EQ(d->AdjustRegion(c.kind, c.direction), c.answer);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b.regionFrom[i], c.after.start[i]) << "start of region " << i;
        EXPECT_EQ(b.regionTo[i], c.after.end[i]) << "end of region " << i;
    }
    // With kNoRegion selected there is no such entry in the three-element array, so region 0 is
    // looked at instead.
    EXPECT_EQ(b.peakLow[c.selected <= 2 ? c.selected : 0], c.levelAfter);
    ASSERT_EQ(view.sent.size(), c.announced ? 1u : 0u);
    if (c.announced) {
        EXPECT_EQ(view.sent[0].lParam, 3) << "the record's channel index";
    }
}

// In kLinked one region's end is the next one's start, so moving an edge has to move its
// neighbour. kFree has gaps at 300 to 400 and 500 to 600, so a neighbour that moved by mistake
// would show.
constexpr Layout3 kLinked{{50, 300, 600}, {300, 600, 900}};
constexpr Layout3 kFree{{50, 400, 600}, {300, 500, 988}};

// Direction 1 lowers an edge, 4 raises it, 0 just answers it, and 2 raises the level. A shared
// edge moves on both sides: end 300 + 10 = 310 is also region 1's new start. Refusals leave the
// record untouched: start 50 - 50 = 0 is under 30, end 990 + 5 = 995 is over 990, 895 + 10 = 905
// is too far with a time capture, end 600 + 5 = 605 would leave region 2 no width, and level 860 +
// 50 = 910 exceeds its limit of 900.
INSTANTIATE_TEST_SUITE_P(
    Linked, AdjustRegionTest,
    ::testing::Values(
        AdjustCase{"EndOfRegion0MovesStartOfRegion1", 1, false, false, kLinked, 0, 10, ADJ_END, 4, 310,
                   {{50, 310, 600}, {310, 600, 900}}, true},
        AdjustCase{"StartOfRegion1MovesEndOfRegion0", 1, false, false, kLinked, 1, 50, ADJ_START, 1, 250,
                   {{50, 250, 600}, {250, 600, 900}}, true},
        AdjustCase{"StartBelow30Refused", 1, false, false, kLinked, 0, 50, ADJ_START, 1, -1, kLinked, false},
        AdjustCase{"RegionAtTheEndRefusedAnswersMinus2", 1, false, false, {{50, 300, 600}, {300, 600, 990}}, 0, 5,
                   ADJ_REGION, 4, -2, {{50, 300, 600}, {300, 600, 990}}, false},
        AdjustCase{"RegionMovesAllThree", 2, false, false, kLinked, 1, 10, ADJ_REGION, 1, -2,
                   {{40, 290, 590}, {290, 590, 890}}, true},
        AdjustCase{"EndOfRegion2PastTimeLimitRefused", 1, true, false, {{50, 300, 600}, {300, 600, 895}}, 2, 10,
                   ADJ_END, 4, -1, {{50, 300, 600}, {300, 600, 895}}, false},
        AdjustCase{"EndOfRegion1KeepsRegion2Wide", 1, true, false, {{50, 300, 600}, {300, 600, 605}}, 1, 5, ADJ_END,
                   4, -1, {{50, 300, 600}, {300, 600, 605}}, false},
        AdjustCase{"PickStartAnswersIt", 1, false, false, kLinked, 2, 5, ADJ_START, 0, 600, kLinked, false},
        AdjustCase{"NoSelectionMovesNothing", 1, false, false, kLinked, kNoRegion, 5, ADJ_END, 4, -1, kLinked, false},
        AdjustCase{"LevelRaised", 1, false, false, kLinked, 0, 50, ADJ_LEVEL, 2, 150, kLinked, true, 0xFF, 100, 900,
                   150},
        AdjustCase{"LevelAboveLimitRefused", 1, false, false, kLinked, 0, 50, ADJ_LEVEL, 2, -1, kLinked, false, 0xFF,
                   860, 900, 860}),
    [](const auto& info) { return std::string(info.param.name); });

// These unit modes move the selected region alone. A start must stay 10 below its end: 285 + 5 =
// 290 fits against 300, but from 290 the next step is not taken and the answer is the old 290.
// Running past the upper end answers the unchanged value too (988 + 5 = 993 gives 988), whereas 3
// - 5 = -2 gives -1. Nothing is announced when the record did not change.
INSTANTIATE_TEST_SUITE_P(
    Independent, AdjustRegionTest,
    ::testing::Values(
        AdjustCase{"StartRaisedKeepsTenPerMille", 10, false, false, {{285, 400, 600}, {300, 500, 988}}, 0, 5,
                   ADJ_START, 4, 290, {{290, 400, 600}, {300, 500, 988}}, true},
        AdjustCase{"StartAtTheLimitAnswersItUnchanged", 10, false, false, {{290, 400, 600}, {300, 500, 988}}, 0, 5,
                   ADJ_START, 4, 290, {{290, 400, 600}, {300, 500, 988}}, false},
        AdjustCase{"StartBelowZeroRefused", 10, false, false, {{3, 400, 600}, {300, 500, 988}}, 0, 5, ADJ_START, 1,
                   -1, {{3, 400, 600}, {300, 500, 988}}, false},
        AdjustCase{"EndPast990AnswersTheUnchangedEnd", 10, false, false, kFree, 2, 5, ADJ_END, 4, 988, kFree, false},
        AdjustCase{"EndLoweredMovesOnlyThatRegion", 10, false, false, kFree, 0, 50, ADJ_END, 1, 250,
                   {{50, 400, 600}, {250, 500, 988}}, true},
        AdjustCase{"RegionMovesOnlyTheSelected", 20, false, false, kFree, 1, 10, ADJ_REGION, 4, -2,
                   {{50, 410, 600}, {300, 510, 988}}, true},
        AdjustCase{"LevelAnswersForAnyDirection", 10, false, false, kFree, 0, 5, ADJ_LEVEL, 7, 100, kFree, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Selecting answers an edge picked by m_nEditState, and ADJ_STEP sets the step size. Neither
// changes the record, so neither may send an announcement.
TEST_F(CurveBaseTest, SelectAndStepKinds) {
    auto d = MakeDisplay();
    RecordingView view;
    EXPECT_EQ(d->AdjustRegion(ADJ_SELECT, 1), -1) << "without a record";
    d->m_spPostAnalysis = std::make_shared<CObjConfigPostAnalysis>();
    auto& b = d->m_spPostAnalysis->m_Block;
    b.regionFrom[2] = 600;
    b.regionTo[2] = 900;
    d->m_nEditState = 4;
    EXPECT_EQ(d->AdjustRegion(ADJ_SELECT, 2), 900) << "edit state 4 answers the end";
    EXPECT_EQ(d->m_nSelectedRegion, 2);
    d->m_nEditState = 1;
    EXPECT_EQ(d->AdjustRegion(ADJ_SELECT, 2), 600);
    d->m_nEditState = 0xFF;
    EXPECT_EQ(d->AdjustRegion(ADJ_SELECT, 2), -1);

    // Direction 2 means a step of 10 and 3 a step of 50; any other tried here, such as the
    // unlisted 7, falls back to 5.
    const struct {
        uint8_t direction;
        int step;
    } steps[] = {{2, 10}, {3, 50}, {1, 5}, {7, 5}};
    for (const auto& s : steps) {
        // 99 is none of the step sizes, so a call that left the field alone would be noticed.
        d->m_nStep = 99;
        EXPECT_EQ(d->AdjustRegion(ADJ_STEP, s.direction), -1);
        EXPECT_EQ(d->m_nStep, s.step) << "direction " << int(s.direction);
    }
    EXPECT_EQ(d->AdjustRegion(9, 1), -1) << "an unknown kind";
    // Selecting, stepping and kind 9 have been called by now and the field still reads ADJ_REGION,
    // so none of them is stored; the ADJ_LEVEL call below is.
    EXPECT_EQ(d->m_nLastAdjustKind, ADJ_REGION) << "an unknown kind is not remembered";
    d->AdjustRegion(ADJ_LEVEL, 2);
    EXPECT_EQ(d->m_nLastAdjustKind, ADJ_LEVEL);
    EXPECT_TRUE(view.sent.empty()) << "selecting and stepping change no record";
}

TEST_F(CurveBaseTest, StepsWithoutRecordChangeNothing) {
    auto d = MakeDisplay();
    RecordingView view;
    // A valid selection leaves the absent record as the sole reason for the refusal. ADJ_REGION
    // answers -1 here, not the -2 it gives once there is a record.
    d->m_nSelectedRegion = 0;
    for (uint8_t kind : {ADJ_REGION, ADJ_START, ADJ_LEVEL, ADJ_END}) EXPECT_EQ(d->AdjustRegion(kind, 4), -1);
    EXPECT_TRUE(view.sent.empty());
}

}  // namespace
