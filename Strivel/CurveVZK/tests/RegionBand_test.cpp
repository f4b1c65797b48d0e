// The region band on a crimp monitor's panel is drawn once and then shown
// again as it is while the record stays the same: every later paint, and a
// paint after a different record, must give exactly the pixels of a first
// paint by a fresh display object, which draws the band stroke by stroke.
#include "PanelFixture.h"
#include "Strivel/CurveVZK/PanelRules.h"

namespace {

using namespace paneltest;

struct BandCase {
    const char* name;
    int points;
    double peak;
    bool pass;
    CurvePanelRect panel;
    // Moves the regions of the reference (from their 20/40/60/80 % places).
    int regionShift;
};

const BandCase kCases[] = {
    {"Default", 3500, 1200, true, {0, 0, 260, 405}, 0},
    {"FewPoints", 1000, 1200, true, {0, 0, 260, 405}, 0},
    {"ManyPointsSampled", 50000, 1200, true, {0, 0, 260, 405}, 0},
    {"RegionsMovedOn", 3500, 1200, true, {0, 0, 260, 405}, 300},
    {"LowPeakFailingRun", 3500, 600, false, {0, 0, 260, 405}, 0},
    {"NarrowPanel", 3500, 1200, true, {0, 0, 200, 300}, 0},
    {"PanelAwayFromTheCorner", 3500, 1200, true, {30, 20, 260, 405}, -200},
};

Args ArgsOf(const BandCase& c) {
    Args a;
    a.imageWidth = c.panel.left + c.panel.width;
    a.imageHeight = c.panel.top + c.panel.height;
    a.panel = c.panel;
    auto reference = curvedemo::Reference(c.points, c.peak);
    for (int r = 0; r < 3; ++r) {
        reference->m_Block.regionFirst[r] += c.regionShift * c.points / 3500;
        reference->m_Block.regionLast[r] += c.regionShift * c.points / 3500;
    }
    a.reference = reference;
    a.run = curvedemo::Run(c.pass, c.points, c.peak);
    return a;
}

std::unique_ptr<CCurveBase> CrimpDisplay(const curvedemo::Records& records) {
    auto d = MakeDisplay();
    if (!d) return nullptr;
    Give(*d, records);
    d->m_nUnitMode = 1;
    return d;
}

TEST(RegionBand, LaterPaintsAndPaintsAfterAnotherRecordMatchAFirstPaint) {
    const curvedemo::Records records = curvedemo::MakeRecords();
    auto previous = CrimpDisplay(records);
    ASSERT_TRUE(previous) << "CurveVZK.so or its GetCurve is missing from the program folder";
    Draw(*previous, ArgsOf(kCases[std::size(kCases) - 1]));
    for (const BandCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const Args a = ArgsOf(c);
        auto fresh = CrimpDisplay(records);
        const QImage first = Draw(*fresh, a);
        ASSERT_GT(CountColour(first, first.rect(), curve::RegionColour(1)), 100) << "the band is drawn";
        EXPECT_EQ(Draw(*fresh, a), first) << "a second paint of the same record";
        EXPECT_EQ(Draw(*fresh, a), first) << "a third paint of the same record";
        EXPECT_EQ(Draw(*previous, a), first) << "a paint after another record";
    }
}

TEST(RegionBand, RegionsChangedInTheSameRecordAreDrawnAnew) {
    const curvedemo::Records records = curvedemo::MakeRecords();
    auto shown = CrimpDisplay(records);
    ASSERT_TRUE(shown);
    Args a = ArgsOf(kCases[0]);
    Draw(*shown, a);
    // The logic moves the regions of the reference the panel holds.
    auto& block = std::static_pointer_cast<CObjCurveVZK>(a.reference)->m_Block;
    for (int r = 0; r < 3; ++r) {
        block.regionFirst[r] += 250;
        block.regionLast[r] += 250;
    }
    auto fresh = CrimpDisplay(records);
    EXPECT_EQ(Draw(*shown, a), Draw(*fresh, a));
}

}  // namespace
