// Region editing by drag through the display object's mouse operations: the
// press selects or refuses, the move previews, the release writes the
// post-analysis record and announces it.

#include <gtest/gtest.h>

#include "Strivel/CurveVZK/tests/PanelFixture.h"

using namespace paneltest;

namespace {

struct Layout3 {
    int start[3], end[3];
};

// One release of the left button. Region indexes count from 0, so selected 1 is the middle region;
// press and release are in pixels, before and after in per mille.
struct DragCase {
    const char* name;
    uint8_t unitMode;
    uint8_t mode;
    uint8_t selected;
    Layout3 before;
    CurveRect dragStart;  // the selected region's rectangle when the drag began
    QPoint press, release;
    Layout3 after;
    bool announced;
};

class DragTest : public ::testing::TestWithParam<DragCase> {};

// The drag state is written straight into the object, without OnLButtonDown or a draw, so the
// release is tested on its own. The width of dragStart against the selected region's width gives
// the scale from pixels to per mille.
TEST_P(DragTest, Release) {
    const auto& c = GetParam();
    auto d = MakeDisplay();
    ASSERT_TRUE(d);
    d->m_spPostAnalysis = std::make_shared<CObjConfigPostAnalysis>(4);
    auto& b = d->m_spPostAnalysis->m_Block;
    for (int i = 0; i < 3; ++i) {
        b.method[i] = 2;
        b.regionFrom[i] = uint16_t(c.before.start[i]);
        b.regionTo[i] = uint16_t(c.before.end[i]);
    }
    d->m_nUnitMode = c.unitMode;
    d->m_nDragMode = c.mode;
    d->m_nSelectedRegion = c.selected;
    d->m_rcDragStart = c.dragStart;
    d->m_ptPress = c.press;
    RecordingView view;
    QPoint release = c.release;
    EXPECT_EQ(d->OnLButtonUp(0, &release), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b.regionFrom[i], c.after.start[i]) << "start of region " << i + 1;
        EXPECT_EQ(b.regionTo[i], c.after.end[i]) << "end of region " << i + 1;
    }
    // One release sends at most one message, even if three regions moved, and none if the record
    // stayed as it was.
    ASSERT_EQ(view.sent.size(), c.announced ? 1u : 0u);
    if (c.announced) {
        EXPECT_EQ(view.sent[0].wParam, UM_CONFIG_CHANGED);
        EXPECT_EQ(view.sent[0].lParam, 4);
    }
    // A null point, (0, 0), means no press, so a second release cannot apply the same drag again.
    EXPECT_TRUE(d->m_ptPress.isNull()) << "the press point is consumed";
}

constexpr Layout3 kThree{{100, 300, 600}, {300, 600, 900}};
// 300 per mille over 300 pixels: one pixel per mille.
constexpr CurveRect kOnePerMille{100, 50, 400, 150};

// Linked types shorten a move that would run out of range and carry the shortened amount to the
// other regions: 150 right would put the last end at 1050, so the three move by 90 and stop at
// 990. Dragging the start by -400 is cut to -100, where region 0 begins at 0. An end pulled to 303
// is held at 310, ten above its start. An end pushed 200 to the right would shove region 2 to
// 1100, and that is refused outright. Vertical travel does not count in a move.
INSTANTIATE_TEST_SUITE_P(
    Modes, DragTest,
    ::testing::Values(
        DragCase{"MoveRightStopsAtTheEndAndCarriesTheReducedAmount", 1, DRAG_MOVE, 1, kThree, kOnePerMille,
                 {200, 100}, {350, 100}, {{190, 390, 690}, {390, 690, 990}}, true},
        DragCase{"MoveLeftOnlyTheSelectedOnOtherTypes", 10, DRAG_MOVE, 1, kThree, kOnePerMille, {200, 100},
                 {150, 100}, {{100, 250, 600}, {300, 550, 900}}, true},
        DragCase{"StartBelowZeroMovesTheRegionsBeforeByTheReducedAmount", 1, DRAG_START, 1, kThree, kOnePerMille,
                 {200, 100}, {-200, 100}, {{0, 200, 600}, {200, 600, 900}}, true},
        DragCase{"EndToStartPlusThreeKeepsTenPerMille", 10, DRAG_END, 1, kThree, kOnePerMille, {200, 100},
                 {-97, 100}, {{100, 300, 600}, {300, 310, 900}}, true},
        DragCase{"ZeroDragStartRectangleChangesNothing", 1, DRAG_MOVE, 1, kThree, CurveRect{}, {200, 100},
                 {350, 100}, kThree, false},
        DragCase{"NoMovementChangesNothing", 1, DRAG_MOVE, 1, kThree, kOnePerMille, {200, 100}, {200, 140}, kThree,
                 false},
        DragCase{"NoPressPointSendsNothing", 1, DRAG_MOVE, 1, kThree, kOnePerMille, {0, 0}, {350, 100}, kThree,
                 false},
        DragCase{"NoSelectionChangesNothing", 1, DRAG_MOVE, kNoRegion, kThree, kOnePerMille, {200, 100},
                 {350, 100}, kThree, false},
        DragCase{"EndPushingTheNextRegionPast990IsRefused", 1, DRAG_END, 1, kThree, kOnePerMille, {200, 100},
                 {400, 100}, kThree, false}),
    [](const auto& info) { return std::string(info.param.name); });

// dy is in pixels with down positive, so a negative dy raises the level.
struct LevelCase {
    const char* name;
    uint8_t unitMode;
    int dy;
    int levelSelected, levelOthers;
};

class LevelDragTest : public ::testing::TestWithParam<LevelCase> {};

// 800 per mille over 80 pixels makes 10 per pixel, so 20 pixels up takes the level from 100 to
// 300. The result is held between 0 and 10 below peakHigh: 200 pixels up would add 2000 but stops
// at 890. Linked types copy the level to the other regions.
TEST_P(LevelDragTest, Release) {
    const auto& c = GetParam();
    auto d = MakeDisplay();
    d->m_spPostAnalysis = std::make_shared<CObjConfigPostAnalysis>();
    auto& b = d->m_spPostAnalysis->m_Block;
    for (int i = 0; i < 3; ++i) {
        b.method[i] = 2;
        b.peakHigh[i] = 900;
        b.peakLow[i] = 100;
    }
    d->m_nUnitMode = c.unitMode;
    d->m_nDragMode = DRAG_LEVEL;
    d->m_nSelectedRegion = 1;
    d->m_rcDragStart = CurveRect{0, 100, 50, 180};  // 800 per mille over 80 pixels
    d->m_ptPress = QPoint(20, 150);
    RecordingView view;
    QPoint release(20, 150 + c.dy);
    d->OnLButtonUp(0, &release);
    EXPECT_EQ(b.peakLow[1], c.levelSelected);
    EXPECT_EQ(b.peakLow[0], c.levelOthers);
    EXPECT_EQ(b.peakLow[2], c.levelOthers);
    EXPECT_EQ(view.sent.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Drags, LevelDragTest,
                         ::testing::Values(LevelCase{"UpRaisesAllOnLinkedTypes", 1, -20, 300, 300},
                                           LevelCase{"DownPastTheBottomIsZero", 1, 50, 0, 0},
                                           LevelCase{"UpStopsTenBelowTheFirstLevel", 1, -200, 890, 890},
                                           LevelCase{"OnlyTheSelectedOnOtherTypes", 10, -20, 300, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

// Follows one object through a series of presses, so the order matters: each answer depends on the
// selection and the last draw before it. -2 means the press was refused, -1 that no region is
// selected, and otherwise the answer is the region's index.
TEST(DragPress, SelectsDeselectsAndRefuses) {
    auto d = MakeDisplay();
    ASSERT_TRUE(d);
    d->m_spPostAnalysis = std::make_shared<CObjConfigPostAnalysis>();
    // Region 1 needs method 2 to be hit at all; with the rectangle alone the press would count as
    // elsewhere.
    d->m_spPostAnalysis->m_Block.method[1] = 2;
    d->m_rcRegions[1] = CurveRect{10, 10, 50, 50};
    QPoint onRegion(20, 20), elsewhere(100, 100);

    EXPECT_EQ(d->OnLButtonDown(0, &onRegion), -2) << "editing not allowed";
    EXPECT_EQ(d->m_bPressToggle, 0);
    d->m_bEditEnabled = 1;
    EXPECT_EQ(d->OnLButtonDown(0, &elsewhere), -1);
    EXPECT_EQ(d->m_bPressToggle, 1);
    EXPECT_EQ(d->OnLButtonDown(0, &onRegion), 1);
    EXPECT_EQ(d->m_nSelectedRegion, 1);
    EXPECT_EQ(d->m_bPressToggle, 0);

    // A draw while learning refuses presses and keeps the selection.
    d->m_nSelectedRegion = 1;
    QImage image(10, 10, QImage::Format_RGB32);
    {
        // The context lives in its own block so that it is gone before the image is drawn on
        // again.
        ui::DeviceContext dc(&image);
        d->Draw(&dc, 1, 0, 0, nullptr, nullptr, 5, 0, 0, 0, 0);
    }
    // Editing is still allowed here; the refusal comes from the learning flag of the last draw,
    // which the object remembers. The next draw with learning 0 lifts it.
    EXPECT_EQ(d->OnLButtonDown(0, &onRegion), -2);
    EXPECT_EQ(d->m_nSelectedRegion, 1);
    {
        ui::DeviceContext dc(&image);
        d->Draw(&dc, 0, 0, 0, nullptr, nullptr, 5, 0, 0, 0, 0);
    }
    EXPECT_EQ(d->OnLButtonDown(0, &elsewhere), -1) << "a press with a selection deselects";
    EXPECT_EQ(d->m_nSelectedRegion, kNoRegion);
    EXPECT_EQ(d->OnLButtonDblClk(0, &onRegion), -1);
}

// A press point counts when both x and y are set, so (50, 0) and (0, 40) are tried beside the
// plain (0, 0).
TEST(DragMove, PreviewsOnlyWithAPressPoint) {
    // Without both coordinates of a press point a move starts no drag: the
    // next draw records no drag start.
    const QPoint presses[] = {{0, 0}, {50, 0}, {0, 40}};
    for (QPoint press : presses) {
        auto d = MakeDisplay();
        ASSERT_TRUE(d);
        Give(*d, curvedemo::MakeRecords());
        // Unit mode 10 draws region rectangles. Under the initial mode 1 the regions stay empty,
        // and the check on m_rcDragStart would prove nothing.
        d->m_nUnitMode = 10;
        d->m_nSelectedRegion = 1;
        d->m_ptPress = press;
        QPoint to(150, 100);
        EXPECT_EQ(d->OnMouseMove(0, 0, &to), 0);
        Args a;
        a.reference = curvedemo::Reference();
        Draw(*d, a);
        EXPECT_TRUE(d->m_rcDragStart.IsEmpty()) << "press " << press.x() << "," << press.y();
    }
}

// The preview moves the selected rectangle by the drag and keeps it inside
// the reference's drag limits.
TEST(DragPreview, MovesTheSelectedRectangle) {
    auto d = MakeDisplay();
    ASSERT_TRUE(d);
    auto records = curvedemo::MakeRecords();
    Give(*d, records);
    d->m_nUnitMode = 10;
    Args a;
    a.reference = curvedemo::Reference();
    // The rectangles exist after a draw, and the press point below is placed relative to one of
    // them, so this draw must come first.
    Draw(*d, a);
    const CurveRect before = d->m_rcRegions[1];
    d->m_nSelectedRegion = 1;
    d->m_ptPress = QPoint(before.left + 5, before.top + 5);
    QPoint to(before.left + 25, before.top + 5);
    d->OnMouseMove(0, 0, &to);
    // OnMouseMove just notes the pointer; the rectangle shifts at the next draw, which also keeps
    // the rectangle from before the drag in m_rcDragStart.
    Draw(*d, a);
    EXPECT_EQ(d->m_rcDragStart, before);
    EXPECT_EQ(d->m_rcRegions[1].left, before.left + 20);
    EXPECT_EQ(d->m_rcRegions[1].right, before.right + 20);

    // 2000 pixels is far outside the 260 pixel panel, so the limit alone decides where the
    // rectangle stops.
    QPoint far(before.left + 2000, before.top + 5);
    d->OnMouseMove(0, 0, &far);
    Draw(*d, a);
    // The reference's right drag limit is at 95 % of its points.
    const int maxX = 65 + int(3500 * 95 / 100 * ((260 - 55 - 20) / 3500.0));
    EXPECT_LE(d->m_rcRegions[1].right, maxX + 1);
}

}  // namespace
