// The main screen's geometry: panels, trends and the frame notices of a
// layout for each machine type, channel count and layout mode.
#include <gtest/gtest.h>

#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/Strivel/View/MainLayout.h"

using namespace mainscreen;

namespace {

// Feeds hand-built inputs to Layout() and to the small counting and column functions beside it,
// and compares the results with written-out values, so no window is needed. Input() fixes the
// screen at 800 x 480 and marks the first objects as present; the expected rectangles of the cases
// depend on that size. Two parameterised suites share one pattern, a named case and a body that
// compares: Geometry checks rectangles, Notices checks the message list of the same result. The
// plain tests cover stacking, refusal and the counts derived from the machine type.
LayoutInput Input(uint8_t type, int mode, bool pairing = false, int panels = 1, int trends = 1) {
    LayoutInput in;
    in.width = 800;
    in.height = 480;
    in.unitMode = type;
    in.mode = mode;
    in.pairing = pairing;
    for (int k = 0; k < 3; ++k) {
        in.havePanel[size_t(k)] = k < panels;
        in.haveTrend[size_t(k)] = k < trends;
    }
    return in;
}

// An empty optional means that the layout must leave this panel or trend out, so a rectangle where
// none belongs fails just as a wrong one does. Only the first trend is held here; the second and
// third have their own test.
struct GeometryCase {
    const char* name;
    LayoutInput in;
    std::array<std::optional<Area>, 3> panels;
    std::optional<Area> trend1;
};

class Geometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(Geometry, PlacesPanelsAndTrends) {
    const GeometryCase& c = GetParam();
    const LayoutResult r = Layout(c.in);
    ASSERT_FALSE(r.refused);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r.panels[size_t(k)], c.panels[size_t(k)]) << "panel " << k + 1;
    EXPECT_EQ(r.trends[0], c.trend1);
}

// Outside the split a panel is one pixel lower than in it: 404 against 405 for type 1, 479 against
// 480 in the second family. Paired columns divide in whole numbers: 800 / 3 gives 266, starting at
// 0, 266 and 532, with 2 pixels left over. A trend keeps 10 pixels at the sides, so 780 is 800 -
// 20 and the split's 390 is 400 - 10. The lambda makes each name a test name, so names must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    MachineTypes, Geometry,
    ::testing::Values(
        // Type 1 at 800 x 480: trend height (480 - 30) x 0.8 = 360, panel height 405.
        GeometryCase{"Type1Panels", Input(1, kPanels), {Area{0, 0, 800, 404}, {}, {}}, Area{10, 45, 780, 360}},
        GeometryCase{"Type1Split", Input(1, kSplit), {Area{0, 0, 400, 405}, {}, {}}, Area{400, 45, 390, 360}},
        GeometryCase{"Type1Trends", Input(1, kTrends), {Area{0, 0, 800, 404}, {}, {}}, Area{10, 45, 780, 360}},
        GeometryCase{"Type3PairedThreeColumns", Input(3, kPanels, true, 3),
                     {Area{0, 0, 266, 404}, Area{266, 0, 266, 404}, Area{532, 0, 266, 404}}, Area{10, 45, 780, 360}},
        GeometryCase{"Type2PairedTwoColumns", Input(2, kPanels, true, 2), {Area{0, 0, 400, 404}, Area{400, 0, 400, 404}, {}},
                     Area{10, 45, 780, 360}},
        GeometryCase{"Type3UnpairedBothOverFullWidth", Input(3, kPanels, false, 2),
                     {Area{0, 0, 800, 404}, Area{0, 0, 800, 404}, {}}, Area{10, 45, 780, 360}},
        // Second family: full height panels, a third of the height per trend (type 10), the whole height less 30 (types 11, 12).
        GeometryCase{"Type10Panels", Input(10, kPanels), {Area{0, 0, 800, 479}, {}, {}}, Area{10, 45, 780, 150}},
        GeometryCase{"Type11Trends", Input(11, kTrends), {Area{0, 0, 800, 479}, {}, {}}, Area{10, 45, 780, 450}},
        GeometryCase{"Type12PairedTwoColumns", Input(12, kPanels, true, 2), {Area{0, 0, 400, 479}, Area{400, 0, 400, 479}, {}},
                     Area{10, 45, 780, 450}},
        GeometryCase{"Type22Split", Input(22, kSplit, false, 2), {Area{0, 0, 400, 480}, {}, {}}, Area{400, 45, 390, 450}},
        GeometryCase{"WithoutTrendObject", Input(1, kPanels, false, 1, 0), {Area{0, 0, 800, 404}, {}, {}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Each trend of type 10 is 150 high, so the tops follow from the first one at 45: 45 + 150 = 195
// and 195 + 150 = 345.
TEST(Layout, StacksTheTrendsBelowEachOther) {
    const LayoutResult r = Layout(Input(10, kTrends, false, 1, 3));
    // Both optionals are dereferenced below, so a missing trend has to end the test here.
    ASSERT_TRUE(r.trends[1] && r.trends[2]);
    EXPECT_EQ(*r.trends[1], (Area{10, 195, 780, 150}));
    EXPECT_EQ(*r.trends[2], (Area{10, 345, 780, 150}));
}

// Zero panels leaves the three flags clear before the third is set by hand. A refused layout must
// bring no notices either.
TEST(Layout, IsRefusedWithoutAPanelObject) {
    LayoutInput in = Input(1, kPanels, false, 0);
    in.havePanel[2] = true;  // panel 3 alone does not count
    const LayoutResult r = Layout(in);
    EXPECT_TRUE(r.refused);
    EXPECT_TRUE(r.notices.empty());
}

struct NoticeCase {
    const char* name;
    LayoutInput in;
    std::vector<Notice> notices;
};

class Notices : public ::testing::TestWithParam<NoticeCase> {};

// Compares the whole list at once, so the order, the number of notices and both values of each one
// count.
TEST_P(Notices, GoToTheMainWindowInOrder) {
    EXPECT_EQ(Layout(GetParam().in).notices, GetParam().notices);
}

// Takes its input by value, so a case can add the button to any base input without touching
// another case.
LayoutInput WithComment(LayoutInput in) {
    in.commentButton = true;
    return in;
}

// The comment button's notice comes last, and only for inputs that have the button: with 1 in the
// split, with 0 for paired panels. One channel in the split gets two frame notices, 3 and then 1,
// while type 2 gets just the 3.
INSTANTIATE_TEST_SUITE_P(
    Modes, Notices,
    ::testing::Values(
        NoticeCase{"SplitOneChannel", Input(1, kSplit),
                   {{UM_FRAME_NOTICE_1282, 3, 0}, {UM_FRAME_NOTICE_1282, 1, 0}, {UM_SCREEN_NOTICE, 1000, 0},
                    {UM_SET_STATUS_BUTTONS, 0, 0}}},
        NoticeCase{"SplitType20", Input(20, kSplit),
                   {{UM_FRAME_NOTICE_1282, 0, 0}, {UM_SCREEN_NOTICE, 1000, 1}, {UM_SET_STATUS_BUTTONS, 0, 0}}},
        NoticeCase{"SplitTwoChannelsWithComment", WithComment(Input(2, kSplit)),
                   {{UM_FRAME_NOTICE_1282, 3, 0}, {UM_SCREEN_NOTICE, 1000, 1}, {UM_SET_STATUS_BUTTONS, 0, 0},
                    {UM_SHOW_COMMENT_BUTTON, 1, 0}}},
        NoticeCase{"PanelsUnpaired", Input(1, kPanels), {{UM_FRAME_NOTICE_1282, 0, 0}}},
        NoticeCase{"PanelsPairedWithComment", WithComment(Input(3, kPanels, true, 3)),
                   {{UM_FRAME_NOTICE_1282, 1, 0}, {UM_SCREEN_NOTICE, 1000, 0}, {UM_SET_STATUS_BUTTONS, 1, 0},
                    {UM_SHOW_COMMENT_BUTTON, 0, 0}}},
        NoticeCase{"Trends", Input(1, kTrends), {{UM_FRAME_NOTICE_1282, 2, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Layout, ChannelCountFollowsTheTypeTheFlagAndTheEnableBytes) {
    struct Case {
        const char* what;
        uint8_t type;
        bool flag;
        std::array<uint8_t, 20> enabled;
        int expected;
    };
    // The bytes not listed are zero, so this array enables three channels with the first gap at
    // the third. That gives 2 when counting stops at the gap and 3 when it does not.
    const std::array<uint8_t, 20> gap = {1, 1, 0, 1};
    const std::array<uint8_t, 20> none{};
    const Case cases[] = {
        {"type 10, enables 1 1 0 1: channels before the first gap", 10, false, gap, 2},
        {"type 10 with the channel-count flag: every enabled channel", 10, true, gap, 3},
        {"type 3", 3, false, none, 3},
        {"type 5 counts 2", 5, false, none, 2},
        {"type 22 counts 2", 22, false, none, 2},
        {"type 11 counts 1", 11, false, none, 1},
        {"flag with no channel enabled counts 1", 2, true, none, 1},
        {"type 10 with channel 1 off counts 1", 10, false, none, 1},
        {"type 0 (unknown) counts 1", 0, true, gap, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(ChannelCount(c.type, c.flag, c.enabled), c.expected) << c.what;
}

// The two counts differ for type 20 alone, where the painter uses 2 panels and the refresh 1.
// Merging the two functions would break that row.
TEST(Layout, PanelCountsOfPainterAndRefresh) {
    struct Case {
        uint8_t type;
        int painter, refresh;
    };
    const Case cases[] = {{0, 1, 1}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {10, 1, 1}, {11, 1, 1},
                          {12, 2, 2}, {20, 2, 1}, {21, 1, 1}, {22, 2, 2}};
    for (const Case& c : cases) {
        // The cast makes a failure print the type as a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(PanelCount(c.type), c.painter) << "type " << int(c.type);
        EXPECT_EQ(RefreshPanelCount(c.type), c.refresh) << "type " << int(c.type);
    }
}

// 800 / 2 gives columns 400 wide. The first keeps the 480 while the second is one pixel lower, so
// the two heights are not interchangeable.
TEST(Layout, RefreshColumnsKeepTheFirstPanelAtFullHeight) {
    const auto cols = RefreshColumns(800, 480, 2);
    EXPECT_EQ(cols[0], (Area{0, 0, 400, 480}));
    EXPECT_EQ(cols[1], (Area{400, 0, 400, 479}));
}

TEST(Layout, ResultStripOnlyForUnpairedCrimpMonitors) {
    EXPECT_TRUE(HasResultStrip(1, false));
    EXPECT_TRUE(HasResultStrip(3, false));
    EXPECT_FALSE(HasResultStrip(3, true)) << "a paired three-channel monitor draws no strip";
    EXPECT_FALSE(HasResultStrip(10, false));
    EXPECT_FALSE(HasResultStrip(0, false));
}

}  // namespace
