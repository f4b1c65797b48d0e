// A panel keeps what it paints before its run curve as a picture once it has
// painted the same state twice, and lays that picture down while the state
// holds. Every input the picture shows must let it go: a display object that
// painted a state three times (so that it paints from its picture), then has
// one input changed, must paint exactly what a fresh display object paints
// for the new state, on that paint and on the next ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "Strivel/CurveVZK/tests/PanelFixture.h"

using namespace paneltest;

namespace {

const QColor kBlue(0, 0, 255);

struct Inputs {
    Args args;
    curvedemo::Records records = curvedemo::MakeRecords();
    CLanguageTable language;
    CLanguageTable otherLanguage;
    std::function<void(ui::DeviceContext&)> host;  // the host's context before the draw
};

using InputStep = std::function<void(Inputs&)>;
using DisplayStep = std::function<void(CCurveBase&, Inputs&)>;

struct ChangeCase {
    const char* name;
    uint8_t unitMode;
    InputStep baseInputs;      // the state before, once
    DisplayStep baseDisplay;   // the state before, on every display object
    InputStep changeInputs;    // the change, once
    DisplayStep changeDisplay; // the change, on the kept and on the fresh display object
};

QImage Paint(CCurveBase& d, const Inputs& in) {
    const Args& a = in.args;
    QImage image(a.imageWidth, a.imageHeight, QImage::Format_RGB32);
    image.fill(kHostFill);
    d.m_rcPanel = a.panel;
    ui::DeviceContext dc(&image);
    if (in.host) in.host(dc);
    d.Draw(&dc, a.learning, a.channelState, a.noTopBar, a.reference, a.run, a.learnRequired, a.channel, a.status,
           a.sideBar, a.percentBase);
    return image;
}

std::unique_ptr<CCurveBase> Display(const ChangeCase& c, Inputs& in) {
    auto d = MakeDisplay();
    if (!d) return nullptr;
    d->m_nUnitMode = c.unitMode;
    d->m_pLanguage = &in.language;
    Give(*d, in.records);
    if (c.baseDisplay) c.baseDisplay(*d, in);
    return d;
}

// A drag of region 2 of a regions panel, its press in the middle of the region's rectangle.
void PressOnRegion2(CCurveBase& d, Inputs& in) {
    d.m_bEditEnabled = 1;
    d.m_nSelectedRegion = 1;
    d.m_nDragMode = DRAG_MOVE;
    Paint(d, in);  // lays the regions' rectangles out
    const CurveRect r = d.m_rcRegions[1];
    d.m_ptPress = QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}
void DragBy(CCurveBase& d, int dx) {
    QPoint to = d.m_ptPress + QPoint(dx, 0);
    d.OnMouseMove(0, 0, &to);
}

void ReferenceOnlyWithMarkers(Inputs& in) {
    in.args.run = nullptr;
    in.args.status = CURVE_STATUS_MARKER_MODE;
}
void Markers(CCurveBase& d, int step, int first) {
    for (int i = 0; i < 10; ++i) d.m_anMarkers[i] = step * i + first;
}

CObjCurveVZK& Reference(Inputs& in) { return static_cast<CObjCurveVZK&>(*in.args.reference); }

const ChangeCase kCases[] = {
    {"RecordsSetAnew", 1, {}, {},
     [](Inputs& in) {
         in.records = curvedemo::MakeRecords();
         in.records.display->m_strForceUnit = "kN";
     },
     [](CCurveBase& d, Inputs& in) { Give(d, in.records); }},
    {"PostAnalysisChangedInPlace", 1, {}, {},
     [](Inputs& in) { in.records.postAnalysis->m_Block.method[0] = 1; }, {}},
    {"ForceUnitChangedInPlace", 1, {}, {}, [](Inputs& in) { in.records.display->m_strForceUnit = "kN"; }, {}},
    {"SampleRateChangedInPlace", 1, {}, {}, [](Inputs& in) { in.records.unit->SetShort(1, 10000); }, {}},
    {"TriggerLevelChangedInPlace", 1, {}, {},
     [](Inputs& in) {
         in.records.capture->m_Block.common.fullScale = 5000;
         in.records.capture->m_Block.triggerLevel = 300;
     },
     {}},
    {"ReferenceReplaced", 1, {}, {}, [](Inputs& in) { in.args.reference = curvedemo::Reference(3500, 1000); }, {}},
    {"ReferenceOfAnotherLengthWithTheSameLimits", 1, {}, {},
     [](Inputs& in) {
         const auto& limits = Reference(in).m_Block;
         auto shorter = curvedemo::Reference(2800);
         shorter->m_Block.lowerLimit[0] = limits.lowerLimit[0];
         shorter->m_Block.upperLimit[0] = limits.upperLimit[0];
         in.args.reference = shorter;
     },
     {}},
    {"ReferencePointChangedInPlace", 1, {}, {}, [](Inputs& in) { Reference(in).m_Points[1400] += 400; }, {}},
    {"ReferenceRegionsMovedInPlace", 1, {}, {},
     [](Inputs& in) {
         for (int r = 0; r < 3; ++r) {
             Reference(in).m_Block.regionFirst[r] += 250;
             Reference(in).m_Block.regionLast[r] += 250;
         }
     },
     {}},
    {"ForceScaleOfTheReferencePeak", 1, {}, {}, [](Inputs& in) { Reference(in).m_Block.peak = 1500; }, {}},
    {"PanelMoved", 1, {}, {}, [](Inputs& in) { in.args.panel = {30, 20, 260, 405}; }, {}},
    {"PanelResized", 1, {}, {}, [](Inputs& in) { in.args.panel = {0, 0, 240, 380}; }, {}},
    {"UnitModeChanged", 1, {}, {}, {}, [](CCurveBase& d, Inputs&) { d.m_nUnitMode = 10; }},
    {"SideBarLayout", 10, {}, {}, [](Inputs& in) { in.args.sideBar = 1; }, {}},
    {"RegionSelected", 6, {}, {}, {}, [](CCurveBase& d, Inputs&) { d.m_nSelectedRegion = 1; }},
    {"RegionDraggedFurther", 6, {},
     [](CCurveBase& d, Inputs& in) {
         PressOnRegion2(d, in);
         DragBy(d, 6);
     },
     {}, [](CCurveBase& d, Inputs&) { DragBy(d, 14); }},
    {"MarkersMoved", 1, ReferenceOnlyWithMarkers, [](CCurveBase& d, Inputs&) { Markers(d, 300, 17); }, {},
     [](CCurveBase& d, Inputs&) { Markers(d, 250, 40); }},
    {"MarkersHidden", 1, ReferenceOnlyWithMarkers, [](CCurveBase& d, Inputs&) { Markers(d, 300, 17); }, {},
     [](CCurveBase& d, Inputs&) { d.m_nHideBars = 1; }},
    {"Paused", 1, {}, {}, [](Inputs& in) { in.args.status = CURVE_STATUS_PAUSED; }, {}},
    {"NoSensorAndDowntime", 1, {}, {},
     [](Inputs& in) { in.args.status = CURVE_STATUS_NO_SENSOR | CURVE_STATUS_DOWNTIME; }, {}},
    {"Learning", 1, {}, {}, [](Inputs& in) { in.args.learning = 1; }, {}},
    {"ReferenceOnly", 1, {}, {}, [](Inputs& in) { in.args.run = nullptr; }, {}},
    {"FailedRunInRunView", 1, {}, {}, {}, [](CCurveBase& d, Inputs&) { d.m_bRunView = 1; }},
    {"RunPassesInRunView", 1, {}, [](CCurveBase& d, Inputs&) { d.m_bRunView = 1; },
     [](Inputs& in) { in.args.run = curvedemo::Run(true); }, {}},
    {"HostTextColour", 1, {}, {},
     [](Inputs& in) { in.host = [](ui::DeviceContext& dc) { dc.SetTextColor(kBlue); }; }, {}},
    {"HostFont", 1, {}, {},
     [](Inputs& in) { in.host = [](ui::DeviceContext& dc) { dc.SelectFont(Points(110)); }; }, {}},
    {"DisplayFontChanged", 1, {}, {}, {},
     [](CCurveBase& d, Inputs&) { d.m_fontVertical = MakeCurveFont(20, 900); }},
    {"LanguageTextChangedInPlace", 1, {}, {}, [](Inputs& in) { in.language[0] = "Kraft"; }, {}},
    {"LanguageTableSwapped", 1, {}, {}, [](Inputs& in) { in.otherLanguage[157] = "Millisekunden"; },
     [](CCurveBase& d, Inputs& in) {
         d.m_pLanguage = &in.otherLanguage;
         d.m_spDisplayUnits = nullptr;  // the time unit then comes from the language table
     }},
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class PlotPictureTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(PlotPictureTest, AChangedInputIsDrawnAsAFreshPanelDrawsIt) {
    const ChangeCase& c = GetParam();
    Inputs in;
    in.args.imageWidth = 320;
    in.args.imageHeight = 440;
    in.args.reference = curvedemo::Reference();
    in.args.run = curvedemo::Run(false);
    if (c.baseInputs) c.baseInputs(in);
    auto kept = Display(c, in);
    ASSERT_TRUE(kept) << "CurveVZK.so or its GetCurve is missing from the program folder";
    const QImage before = Paint(*kept, in);
    for (int paint = 0; paint < 2; ++paint) ASSERT_EQ(Paint(*kept, in), before) << "the state before, paint " << paint;

    if (c.changeInputs) c.changeInputs(in);
    if (c.changeDisplay) c.changeDisplay(*kept, in);
    const QImage changed = Paint(*kept, in);

    auto fresh = Display(c, in);
    if (c.changeDisplay) c.changeDisplay(*fresh, in);
    const QImage expected = Paint(*fresh, in);
    ASSERT_NE(expected, before) << "the change shows on the panel";
    EXPECT_EQ(changed, expected) << "the first paint after the change";
    for (int paint = 0; paint < 2; ++paint) EXPECT_EQ(Paint(*kept, in), expected) << "a later paint " << paint;
}

// An averaged reference after every stroke: the same shape moved on by a
// few points, a peak and start a little off the last ones, the same block
// otherwise.
std::shared_ptr<CObjCurveVZK> NextAveragedReference(int stroke) {
    auto r = curvedemo::Reference();
    std::rotate(r->m_Points.begin(), r->m_Points.begin() + 3 * stroke, r->m_Points.end());
    for (double& v : r->m_Points) v *= 1.0 + 0.01 * stroke;
    r->m_Block.peak += float(12 * stroke);
    r->m_nStartIndex -= 3 * stroke;
    r->m_nPeakCentre -= 3 * stroke;
    return r;
}

// The same with a new reference on every paint before the change, so that
// what the panel keeps then is the part before the reference (on a crimp
// panel) and the reference is drawn over it: each of those paints too must
// be what a fresh panel paints.
TEST_P(PlotPictureTest, AChangedInputAfterANewReferenceOnEveryPaintIsDrawnAsAFreshPanelDrawsIt) {
    const ChangeCase& c = GetParam();
    Inputs in;
    in.args.imageWidth = 320;
    in.args.imageHeight = 440;
    in.args.run = curvedemo::Run(false);
    in.args.reference = NextAveragedReference(0);
    if (c.baseInputs) c.baseInputs(in);
    const bool withRun = in.args.run != nullptr;
    // Every display object is set up as the kept one was, on the first reference.
    const auto display = [&] {
        const CCurveBase::CurvePtr shown = in.args.reference;
        in.args.reference = NextAveragedReference(0);
        auto d = Display(c, in);
        in.args.reference = shown;
        return d;
    };
    auto kept = display();
    ASSERT_TRUE(kept) << "CurveVZK.so or its GetCurve is missing from the program folder";
    QImage before;
    for (int stroke = 0; stroke < 5; ++stroke) {
        in.args.reference = NextAveragedReference(stroke);
        if (withRun) in.args.run = curvedemo::Run(false);
        before = Paint(*kept, in);
        auto fresh = display();
        ASSERT_EQ(before, Paint(*fresh, in)) << "stroke " << stroke;
    }

    if (c.changeInputs) c.changeInputs(in);
    if (c.changeDisplay) c.changeDisplay(*kept, in);
    const QImage changed = Paint(*kept, in);

    const auto changedDisplay = [&] {
        auto d = display();
        if (c.changeDisplay) c.changeDisplay(*d, in);
        return d;
    };
    const QImage expected = Paint(*changedDisplay(), in);
    ASSERT_NE(expected, before) << "the change shows on the panel";
    EXPECT_EQ(changed, expected) << "the first paint after the change";
    for (int paint = 0; paint < 4; ++paint) {
        // New references again after the change, then the same one.
        if (paint < 2) in.args.reference = NextAveragedReference(7 + paint);
        const QImage later = Paint(*kept, in);
        EXPECT_EQ(later, Paint(*changedDisplay(), in)) << "a later paint " << paint;
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, PlotPictureTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The picture is cut in the surface's own format and laid over the host's
// pixels: on a premultiplied surface, also one the host left transparent,
// the paints that make and lay down the picture give the pixels of a fresh
// panel's first paint, which draws everything itself.
struct SurfaceCase {
    const char* name;
    QImage::Format format;
    QColor backdrop;
    uint8_t unitMode;
    uint8_t sideBar;
};

const SurfaceCase kSurfaces[] = {
    {"PremultipliedCrimp", QImage::Format_ARGB32_Premultiplied, kHostFill, 1, 0},
    {"PremultipliedTdmSideBar", QImage::Format_ARGB32_Premultiplied, kHostFill, 10, 1},
    {"TransparentBackdropCrimp", QImage::Format_ARGB32_Premultiplied, Qt::transparent, 1, 0},
    {"TransparentBackdropRegions", QImage::Format_ARGB32_Premultiplied, Qt::transparent, 6, 0},
};

void PrintTo(const SurfaceCase& c, std::ostream* out) { *out << c.name; }

class PlotPictureSurfaceTest : public ::testing::TestWithParam<SurfaceCase> {};

TEST_P(PlotPictureSurfaceTest, EveryPaintEqualsAFreshPanelsFirstPaint) {
    const SurfaceCase& c = GetParam();
    const curvedemo::Records records = curvedemo::MakeRecords();
    const auto reference = curvedemo::Reference();
    const auto run = curvedemo::Run(false);
    const auto paint = [&](CCurveBase& d) {
        QImage image(320, 440, c.format);
        image.fill(c.backdrop);
        d.m_rcPanel = {20, 10, c.sideBar ? 300 : 260, 405};
        ui::DeviceContext dc(&image);
        d.Draw(&dc, 0, 0, 0, reference, run, 5, 0, 0, c.sideBar, 0);
        return image;
    };
    const auto display = [&] {
        auto d = MakeDisplay();
        if (d) {
            Give(*d, records);
            d->m_nUnitMode = c.unitMode;
            d->m_nSelectedRegion = c.unitMode > 5 ? 1 : kNoRegion;
        }
        return d;
    };
    auto kept = display();
    ASSERT_TRUE(kept) << "CurveVZK.so or its GetCurve is missing from the program folder";
    auto fresh = display();
    const QImage expected = paint(*fresh);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(paint(*kept), expected) << "paint " << n;
}

INSTANTIATE_TEST_SUITE_P(Surfaces, PlotPictureSurfaceTest, ::testing::ValuesIn(kSurfaces),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
