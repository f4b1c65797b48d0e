/*
 * Checks CRTPlot, the plot of captured curves: its scale arithmetic, what mouse clicks place, what
 * it paints, and how its state survives saving with the screen data. Tests that need curves build
 * them with MakeCapture, append them to a curve store, set the plot's fields by hand and read back
 * fields or pixels. The RTPlotTest fixture supplies the Qt application and a settings folder of
 * the test's own, which a plot reads when it is built and writes when it goes. Fields that
 * painting works out, such as m_nYRange, are checked only after PaintOf has run.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>

#include "Platform/Registry.h"
#include "Strivel/RealTimeCapture/DialogDraw.h"
#include "Strivel/RealTimeCapture/RealTimeData.h"
#include "tests/support/TestFolders.h"
#include "Strivel/RealTimeCapture/tests/Captures.h"

namespace {

// Makes the one QApplication of the process on the first call. Qt keeps references to argc and
// argv for the application's whole life, so they are static too; locals would be gone when this
// returns.
QApplication& App() {
    static int argc = 1;
    static char name[] = "rt-plot-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

using rttest::MakeCapture;

// The profile of the test's own: plots read and write their options there.
class RTPlotTest : public testing::Test {
protected:
    // The application comes first because widgets and text drawing need it. gtest builds a new
    // fixture for each test, so m_config is a fresh folder and options one test saves don't reach
    // the next.
    void SetUp() override {
        App();
        ::setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    // Paints the plot, sized width x height, into an image.
    static QImage PaintOf(CRTPlot& plot, int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        // White differs from the plot's own background 0xC0C0C0, so a pixel the plot left
        // unpainted can't pass for background.
        image.fill(Qt::white);
        plot.m_nWidth = width;
        plot.m_nHeight = height;
        plot.m_nBottom = height;
        ui::DeviceContext dc(&image);
        plot.Paint(dc);
        return image;
    }

    testsupport::TempFolder m_config{"strivel-profile"};
};

}  // namespace

// With perSample 1 the expected steps are multiples of 2, with 3 multiples of 6, so a span of 2000
// at 3 expects 6. An empty span still expects 2, not 0, which would be useless as a loop step.
TEST(RTPlotScale, DecimationStep) {
    struct Case { int32_t span; uint8_t perSample; int32_t step; } cases[] = {
        {1000, 1, 2}, {2600, 1, 6}, {100, 1, 2}, {0, 1, 2}, {5000, 1, 10}, {2000, 3, 6}, {3000, 3, 6}, {6000, 3, 12},
    };
    for (const auto& c : cases) EXPECT_EQ(CRTPlot::DecimationStep(c.span, c.perSample), c.step) << c.span;
}

// Each expected tick is a tenth of the total plus a little: 500 + 50 for 5000, 80 + 5 for 800,
// 10000 + 500 for 100000. A total of 0 gives 5, so the tick doesn't vanish.
TEST(RTPlotScale, TickStep) {
    struct Case { int32_t total, tick; } cases[] = {{5000, 550}, {800, 85}, {0, 5}, {100000, 10500}};
    for (const auto& c : cases) EXPECT_EQ(CRTPlot::TickStep(c.total), c.tick) << c.total;
}

TEST_F(RTPlotTest, FreshPlotTakesDefaultColoursAndProfileEntries) {
    {
        CRTPlot plot;
        const stRTColours& c = *plot.m_pColours;
        EXPECT_EQ(c.m_nTimeMarker, 0x000000u);
        EXPECT_EQ(c.m_nStart, 0x00FFFFu);
        EXPECT_EQ(c.m_nEnd, 0x00FFFFu);
        EXPECT_EQ(c.m_nTrigger, 0x00FFFFu);
        EXPECT_EQ(c.m_nToolPulse, 0x00FFFFu);
        EXPECT_EQ(c.m_nBackground, 0xC0C0C0u);
        EXPECT_EQ(c.m_nGridLines, 0x00FFFFu);
        EXPECT_EQ(c.m_nText, 0x000000u);
        EXPECT_EQ(c.m_GraphLine[1], 0x006400u);
        EXPECT_EQ(c.m_GraphLine2[9], 0xAACD66u);
        EXPECT_EQ(c.m_GraphLine[15], c.m_GraphLine[5]);
        EXPECT_EQ(plot.m_nSnapToTimeMarkers, 0u);
        // Changed just before the scope ends: the plot's destructor saves the option, and the
        // second plot below must read it back as 1.
        plot.m_nSnapToTimeMarkers = 1;
    }
    // Written between the two plots because a plot takes its colours from the profile when it is
    // constructed.
    ASSERT_TRUE(platform::RegistryWriteDword(kRTColoursSection, "GraphLineColour3", 0x123456));
    CRTPlot again;
    EXPECT_EQ(again.m_pColours->m_GraphLine[3], 0x123456u);
    EXPECT_EQ(again.m_nSnapToTimeMarkers, 1u) << "the option written back when the plot went";
}

TEST_F(RTPlotTest, AutoZoomRange) {
    // The wide case spreads from -500 to 1000, that is 1500, and expects a fifth more, 1800. A
    // spread of 5 is raised to 20, and extremes that are both 0 expect 10000.
    struct Case { const char* name; int16_t max, min; int32_t range; } cases[] = {
        {"NarrowBecomesTwenty", 10, 5, 20},
        {"AllZeroFallsBackToTheSettings", 0, 0, 10000},
        {"WideScaled", 1000, -500, 1800},
    };
    for (const auto& c : cases) {
        CRTPlot plot;
        stRTGraphSettings gs;
        plot.m_pGraphSettings = &gs;
        plot.m_spCurves = std::make_shared<CRTCurves>();
        auto capture = MakeCapture({1, 2, 3, 4});
        // Overwrites the extremes MakeCapture computed, so the range follows the case and not the
        // samples 1 to 4.
        capture->m_nMax1 = capture->m_nMax2 = c.max;
        capture->m_nMin1 = capture->m_nMin2 = c.min;
        plot.m_spCurves->Append(0, capture);
        plot.m_nViewEnd = 4;
        // The image is dropped; painting is what sets m_nYRange.
        PaintOf(plot, 400, 300);
        EXPECT_EQ(plot.m_nYRange, c.range) << c.name;
    }
}

TEST_F(RTPlotTest, ClicksPlaceWhatTheModeAsks) {
    // The pointer to member lets one table check a different field for each mode. All cases start
    // from a view at 1000, so a selection start clicked at x 100 expects 1100. A trigger click
    // sets its position, yet returns -1.
    struct Case {
        const char* name;
        int32_t mode;
        int x;
        uint8_t viewMode;
        int32_t result;
        int32_t CRTPlot::*field;
        int32_t expected;
    } cases[] = {
        {"ZoomDragStartsOnAHundred", -1, 290, 1, 0, &CRTPlot::m_nViewStart, 1201},
        {"ZoomDragFirstTrace", -1, 290, 0, 0, &CRTPlot::m_nViewStart, 1200},
        {"SelectionStart", 2, 100, 0, 2, &CRTPlot::m_nSelStart, 1100},
        {"SelectionEnd", 3, 100, 0, 3, &CRTPlot::m_nSelEnd, 1101},
        {"TimeMarkerA", 5, 140, 0, 5, &CRTPlot::m_nTimeMarkerA, 1100},
        {"TimeMarkerB", 6, 140, 0, 6, &CRTPlot::m_nTimeMarkerB, 1105},
        {"TriggerNotKept", 1, 100, 0, -1, &CRTPlot::m_nTriggerPos, 1101},
        {"NothingToPlace", 8, 100, 0, 0, &CRTPlot::m_nSelStart, -1},
    };
    for (const auto& c : cases) {
        CRTPlot plot;
        plot.m_spCurves = std::make_shared<CRTCurves>();
        plot.m_spCurves->Append(0, MakeCapture({1, 2}));
        plot.m_nViewStart = 1000;
        plot.m_nViewMode = c.viewMode;
        plot.m_nMouseMode = c.mode;
        EXPECT_EQ(plot.OnClick(c.x, 10), c.result) << c.name;
        EXPECT_EQ(plot.*c.field, c.expected) << c.name;
        // A click that is used returns the mode to -1; mode 8 has nothing to place and stays.
        EXPECT_EQ(plot.m_nMouseMode, c.mode == 8 ? 8 : -1) << c.name;
    }
    // No captures: nothing happens.
    CRTPlot empty;
    empty.m_nMouseMode = 2;
    EXPECT_EQ(empty.OnClick(100, 10), 0);
    EXPECT_EQ(empty.m_nSelStart, -1);
}

TEST_F(RTPlotTest, TimeMarkersSnapToNearMarkers) {
    // The value offered is 10000. A selection end 5 away attracts it, one 11 away doesn't, and -1
    // means no selection end is set.
    struct Case { int32_t selEnd; int32_t placed; } cases[] = {{10005, 10005}, {10011, 10000}, {-1, 10000}};
    for (const auto& c : cases) {
        CRTPlot plot;
        plot.m_nSnapToTimeMarkers = 1;
        plot.m_nSelEnd = c.selEnd;
        int32_t v = 10000;
        plot.SnapToMarkers(v);
        EXPECT_EQ(v, c.placed) << c.selEnd;
        // The destructor writes this option to the profile, so it is put back to 0 before the next
        // plot of the loop reads it.
        plot.m_nSnapToTimeMarkers = 0;
    }
}

TEST_F(RTPlotTest, TimeDistance) {
    CRTPlot plot;
    EXPECT_EQ(plot.GetTimeDistance(), 0);
    plot.m_nTimeMarkerA = 400;
    EXPECT_EQ(plot.GetTimeDistance(), 0);
    plot.m_nTimeMarkerB = 1250;
    // The result isn't in the units of the markers: 1250 - 400 = 850 reads as 21. With one marker
    // or none set it is 0.
    EXPECT_EQ(plot.GetTimeDistance(), 21);
}

TEST_F(RTPlotTest, SelectedMarkersOutliveTheStore) {
    CRealTimeData data;
    data.ResetStore();
    data.m_spCurves->Append(0, MakeCapture({1, 2}));
    data.m_spCurves->Append(0, MakeCapture({3, 4}));
    CRTPlot& plot = data.m_Plots[0];
    // Captures are chosen counting from 1: 2 picks the one holding {3, 4}, as the check for 3
    // below confirms.
    plot.SelectCapture(2);
    ASSERT_NE(plot.SelectedMarkers(), nullptr);
    data.m_spCurves->Clear();
    plot.m_nMouseMode = 11;
    EXPECT_EQ(plot.OnClick(100, 10), 0) << "the channel is empty now";
    // The store has let go of the capture by now, so this write is valid only because the plot
    // shares its ownership.
    plot.SelectedMarkers()[1] = 7;  // still the capture's own markers
    EXPECT_EQ(plot.SelectedMarkersCapture()->m_Values[0], 3);
    plot.SelectCapture(9);  // past the list: kept
    EXPECT_NE(plot.SelectedMarkers(), nullptr);
    data.ResetStore();
    EXPECT_EQ(plot.SelectedMarkers(), nullptr);
}

TEST_F(RTPlotTest, CaptureDragEndsWithinTheShiftTable) {
    // Capture 2 fits the shift table and gets 50 / 2.0 = 25. Capture 30 lies past its end, so no
    // shift is stored, but the drag must still be ended.
    for (int32_t dragged : {2, 30}) {
        CRTPlot plot;
        plot.m_spCurves = std::make_shared<CRTCurves>();
        plot.m_spCurves->Append(0, MakeCapture({1, 2}));
        plot.m_dXScale = 2.0;
        plot.m_nDraggedCapture = dragged;
        plot.m_nDragOffset = 50;
        EXPECT_EQ(plot.OnClick(100, 10), 0);
        EXPECT_EQ(plot.m_nDraggedCapture, -1);
        EXPECT_EQ(plot.m_nDragOffset, kNoDragOffset);
        EXPECT_EQ(plot.m_CaptureShift[2], dragged == 2 ? 25 : 0);
    }
}

TEST_F(RTPlotTest, PaintShowsBackgroundLegendAndCurves) {
    CRTPlot plot;
    stRTGraphSettings gs;
    // A fixed range of 0 to 1000 keeps the level 100 on a row the test can work out.
    gs.bAutoZoom = 0;
    gs.nGraphMin = 0;
    gs.nGraphMax = 1000;
    plot.m_pGraphSettings = &gs;
    plot.m_spCurves = std::make_shared<CRTCurves>();
    const QImage blank = PaintOf(plot, 600, 400);
    EXPECT_EQ(blank.pixelColor(300, 100), ColourOf(0xC0C0C0)) << "no captures: the background alone";

    for (int i = 0; i < 3; ++i) plot.m_spCurves->Append(0, MakeCapture(std::vector<int16_t>(400, int16_t(100 * (i + 1)))));
    plot.m_nPlotSpan = 400;
    plot.m_nViewEnd = 400;
    const QImage image = PaintOf(plot, 600, 400);
    // Legend lines are sampled 90 pixels from the right edge and 20 apart: for a width of 600 at
    // (510, 120), (510, 140) and (510, 160).
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(image.pixelColor(600 - 90, 120 + 20 * i), ColourOf(plot.m_pColours->m_GraphLine[size_t(i)])) << "legend line " << i;
    // The first capture's level 100 lies on its own row.
    const int y = plot.m_nZeroY - int(100 * plot.m_dYScale);
    EXPECT_EQ(image.pixelColor(300, y), ColourOf(plot.m_pColours->m_GraphLine[0]));
    // Shown alone, the third has no legend.
    plot.SelectCapture(3);
    const QImage alone = PaintOf(plot, 600, 400);
    EXPECT_NE(alone.pixelColor(600 - 90, 160), ColourOf(plot.m_pColours->m_GraphLine[2]));
}

TEST_F(RTPlotTest, DragPreviewTwiceLeavesTheImage) {
    CRTPlot plot;
    plot.m_spCurves = std::make_shared<CRTCurves>();
    std::vector<int16_t> values(200);
    for (size_t i = 0; i < values.size(); ++i) values[i] = int16_t(i * 10);
    plot.m_spCurves->Append(0, MakeCapture(values));
    plot.m_nViewEnd = 200;
    plot.m_nPlotSpan = 200;
    QImage image = PaintOf(plot, 500, 300);
    const QImage before = image.copy();
    plot.m_nDraggedCapture = 0;
    {
        // The device context has its own scope so that drawing on the image has ended before the
        // images are compared.
        ui::DeviceContext dc(&image);
        plot.DrawDragPreview(dc, 30);
    }
    EXPECT_NE(image, before);
    {
        ui::DeviceContext dc(&image);
        // The second drawing at the same offset must undo the first, which is how a preview can
        // follow the mouse without a full repaint.
        plot.DrawDragPreview(dc, 30);
    }
    EXPECT_EQ(image, before);
}

TEST_F(RTPlotTest, WidgetPaintsItsPlotAtItsSize) {
    CRealTimeData data;
    data.ResetStore();
    data.m_spCurves->Append(0, MakeCapture({100, 200, 300, 400}));
    CDialogDraw widget;
    widget.resize(320, 240);
    widget.SetPlot(0, &data.m_Plots[0]);
    // Render hands the widget's size to the plot, which the checks on m_nWidth and m_nBottom rely
    // on.
    const QImage image = widget.Render();
    EXPECT_EQ(image.size(), QSize(320, 240));
    EXPECT_EQ(data.m_Plots[0].m_nWidth, 320);
    EXPECT_EQ(data.m_Plots[0].m_nBottom, 240);
    EXPECT_EQ(image.pixelColor(200, 20), ColourOf(0xC0C0C0));
}

TEST_F(RTPlotTest, BodyRoundTripThroughTheScreenData) {
    CRealTimeData data;
    data.ResetStore();
    data.m_spCurves->Append(1, MakeCapture({5, 6, 7, 8}));
    data.m_Plots[0].m_nPlotSpan = 111;
    data.m_Plots[2].m_nPlotSpan = 333;
    stRTFileHeader header;
    header.m_nUnitMode = 2;
    strivel::ByteWriter out;
    data.WriteBody(out, header);

    CRealTimeData back;
    back.ResetStore();
    stRTFileHeader h;
    strivel::ByteReader in(out.Str());
    ASSERT_TRUE(back.ReadBody(in, h));
    EXPECT_EQ(h.m_nUnitMode, 2);
    EXPECT_EQ(back.m_Plots[0].m_nPlotSpan, 111);
    EXPECT_EQ(back.m_Plots[2].m_nPlotSpan, 333);
    EXPECT_EQ(back.m_Plots[1].m_spCurves, back.m_spCurves);
    // The capture was appended to channel 1, so the plot must show that channel for FullRange to
    // end at its 4 samples.
    back.m_Plots[1].m_nChannel = 1;
    back.FullRange(1);
    EXPECT_EQ(back.m_Plots[1].m_nViewEnd, 4);

    // A damaged body leaves the screen's store as it was.
    const auto held = back.m_spCurves;
    // One byte short is enough to make ReadBody fail, and the store pointer must then be the same
    // as before.
    strivel::ByteReader cut(std::string_view(out.Str()).substr(0, out.Size() - 1));
    EXPECT_FALSE(back.ReadBody(cut, h));
    EXPECT_EQ(back.m_spCurves, held);
}
