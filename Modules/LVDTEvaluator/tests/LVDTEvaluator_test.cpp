// A distance-measuring channel learns force over distance from synthetic
// strokes and judges them with the default analysis settings of a distance
// unit and the method modules loaded by name: the same force-over-distance
// curve passes at any press speed, a stroke whose force rises late on the
// travel fails.

#include <gtest/gtest.h>

#include <cmath>

#include "Modules/LVDTEvaluator/DistanceGrid.h"
#include "Modules/LVDTEvaluator/LVDTEvaluator.h"
#include "StrivelLogic/AnalyzerVZK/tests/AnalyzerRig.h"

namespace {

// One press stroke as (force, distance) pairs in the device's units: the
// distance runs from 0 to `reach` volts (and back to 0 when `turnBack`), the
// force is a bump over the distance, rising before `centre` and falling after.
struct DistanceStroke {
    int pairs = 2000;
    double peak = 2.0;
    double centre = 7.0;   // volts
    double rise = 1.5;     // volts
    double fall = 0.8;
    double reach = 10.0;
    bool turnBack = false;
    bool easing = false;   // the press slows down towards the end of its travel
    double noise = 0.003;
    uint32_t seed = 1;
};

double Bump(const DistanceStroke& s, double d) {
    const double x = (d - s.centre) / (d < s.centre ? s.rise : s.fall);
    return s.peak * std::exp(-x * x);
}

std::vector<double> MakeDistanceStroke(const DistanceStroke& s) {
    std::vector<double> v;
    uint32_t x = s.seed * 2654435761u + 12345u;
    for (int k = 0; k < s.pairs; ++k) {
        const double t = double(k) / (s.pairs - 1);
        double d, f;
        if (s.turnBack) {
            const bool out = t < 0.5;
            d = s.reach * (out ? 2 * t : 2 - 2 * t);
            f = Bump(s, d) * (out ? 1.0 : 0.5);
        } else {
            d = s.reach * (s.easing ? std::sin(M_PI / 2 * t) : t);
            f = Bump(s, d);
        }
        x = x * 1664525u + 1013904223u;
        const double r = (double(x >> 8) / double(1u << 24)) * 2.0 - 1.0;
        v.push_back(std::max(0.0, f + s.noise * r));
        v.push_back(d);
    }
    return v;
}

// A distance channel of unit mode 21 as the logic sets it up after switching it to distance.
class DistanceRig : public rig::RigOf<CLVDTEvaluator> {
public:
    explicit DistanceRig(uint8_t unitMode = 21) : RigOf(unitMode) {
        block.m_spConfigTime[0].reset();
        distance = std::make_shared<CObjConfigSCDistance>(0);
        distance->m_Block.captureStart = 0.0;
        distance->m_Block.captureStop = 10.0;
        distance->m_Block.resolution = 0.05;
        block.m_spConfigDistance[0] = distance;
        Post().SetByte(100, 1);
        Post().SetByte(100, unitMode < 10 || unitMode == 21 || unitMode == 22 ? 11 : 10);
    }

    bool Learn() {
        for (uint32_t k = 1; k <= 20; ++k) {
            DistanceStroke s;
            s.seed = 100 + k;
            s.pairs = 1800 + int(k) * 20;
            if (Analyze(MakeDistanceStroke(s)) == ANA_RESULT_LEARN_DONE) return true;
        }
        return false;
    }

    std::shared_ptr<CObjCurveVZK> Judge(const DistanceStroke& s, uint8_t* result = nullptr) {
        const uint8_t r = Analyze(MakeDistanceStroke(s));
        if (result) *result = r;
        return rig::LastCurve(rig::Drain(qA), CMD_RUN_CURVE);
    }

    std::shared_ptr<CObjConfigSCDistance> distance;
};

TEST(LVDTEvaluator, TheSameForceOverDistancePassesAtAnyPressSpeed) {
    DistanceRig r;
    ASSERT_TRUE(r.Learn());
    rig::Drain(r.qA);
    struct Speed {
        const char* name;
        int pairs;
        bool easing;
    };
    uint32_t seed = 500;
    for (auto sp : {Speed{"AsLearnt", 2000, false}, Speed{"Fast", 700, false}, Speed{"Slow", 5000, false},
                    Speed{"SlowingAtTheBottom", 2500, true}}) {
        DistanceStroke s;
        s.pairs = sp.pairs;
        s.easing = sp.easing;
        s.seed = ++seed;
        uint8_t result = 0;
        const auto curve = r.Judge(s, &result);
        ASSERT_TRUE(curve) << sp.name;
        EXPECT_EQ(result, ANA_RESULT_PASS) << sp.name;
        EXPECT_TRUE(curve->IsPass()) << sp.name << " CDA-L " << curve->GetCdaL();
    }
}

TEST(LVDTEvaluator, FaultsOnTheDistanceAxisFailOnCdaL) {
    DistanceRig r;
    ASSERT_TRUE(r.Learn());
    rig::Drain(r.qA);
    DistanceStroke late, low, turned;
    late.centre += 0.6;  // the force rises 0.6 V later on the travel
    low.peak *= 0.7;
    turned.reach = 6.5;  // the press turned back before the peak
    turned.turnBack = true;
    struct Fault {
        const char* name;
        DistanceStroke stroke;
    };
    for (const auto& f : {Fault{"ForceRisesLate", late}, Fault{"LowPeak", low}, Fault{"TurnedBackEarly", turned}}) {
        const auto curve = r.Judge(f.stroke);
        ASSERT_TRUE(curve) << f.name;
        EXPECT_TRUE(curve->m_Block.status[0] & 1) << f.name << " CDA-L " << curve->GetCdaL();
        EXPECT_GE(curve->GetCdaL(), 125.0) << f.name;
    }
}

TEST(LVDTEvaluator, TheReferenceAndItsRegionsLieOnTheDistanceAxis) {
    DistanceRig r;
    ASSERT_TRUE(r.Learn());
    const auto sent = rig::Drain(r.qA);
    const auto reference = r.block.m_spLearnCurve[0];
    ASSERT_TRUE(reference);
    const strivel::DistanceGrid grid = strivel::DistanceGrid::Of(r.distance.get());
    EXPECT_LE(reference->Count(), grid.Points());
    EXPECT_GT(reference->Count(), grid.Points() * 8 / 10);
    EXPECT_EQ(reference->m_nStartIndex, 0) << "no alignment on an absolute axis";
    EXPECT_EQ(reference->m_nPeakCentre, 0);

    // The reference's peak lies at the bump's centre, region 1 starts where it
    // reaches 5 % of its peak on the rising edge.
    EXPECT_NEAR(grid.Position(r.analyzer.m_nRefPeakIndex[0]), 7.0, 0.1);
    const double at5 = 7.0 - 1.5 * std::sqrt(std::log(20.0));
    EXPECT_NEAR(grid.Position(reference->m_Block.regionFirst[0]), at5, 0.1);
    EXPECT_LT(reference->m_Block.regionLast[0], reference->m_Block.regionLast[1]);

    const auto sentReference = rig::LastCurve(sent, CMD_LEARN_CURVE);
    ASSERT_TRUE(sentReference);
    EXPECT_EQ(sentReference->m_Block.regionFirst[0], reference->m_Block.regionFirst[0]);
}

TEST(LVDTEvaluator, TheCallerKeepsTheCurveOnTheAxis) {
    DistanceRig r;
    ASSERT_TRUE(r.Learn());
    rig::Drain(r.qA);
    DistanceStroke s;
    s.seed = 77;
    const auto curve = r.Judge(s);
    ASSERT_TRUE(curve);
    // The stroke had 4,000 values; the caller's buffer now holds the axis points.
    ASSERT_EQ(curve->Count(), int(r.last.size()));
    for (size_t i = 0; i < r.last.size(); ++i) ASSERT_EQ(curve->m_Points[i], std::trunc(r.last[i])) << i;
    EXPECT_LE(int(r.last.size()), strivel::DistanceGrid::Of(r.distance.get()).Points());
}

TEST(LVDTEvaluator, AStrokeOffTheAxisChangesNothing) {
    DistanceRig r;
    std::vector<double> off = {1.0, -2.0, 1.5, -1.0, 2.0, -0.5};  // all behind the capture start
    EXPECT_EQ(r.Analyze(off), ANA_RESULT_NONE);
    EXPECT_TRUE(r.last.empty());
    EXPECT_TRUE(rig::Drain(r.qA).empty());
    EXPECT_EQ(r.block.m_bFirstCurve[0], 1) << "not taken as the gain-check curve";

    r.distance->m_Block.captureStop = r.distance->m_Block.captureStart;  // an axis without travel
    EXPECT_EQ(r.Analyze(MakeDistanceStroke(DistanceStroke{})), ANA_RESULT_NONE);
    EXPECT_TRUE(r.block._dqLearnCurves[0].empty());
}

// Unit mode 22 binds this analyzer to both groups while only group 0
// samples the distance: a channel with a time record and no distance record
// is judged exactly as the time analyzer judges it.
TEST(LVDTEvaluator, AForceOnlyChannelIsJudgedByTime) {
    rig::RigOf<CLVDTEvaluator> lvdt(22);
    rig::Rig vzk(22);
    ASSERT_TRUE(lvdt.LearnGood());
    ASSERT_TRUE(vzk.LearnGood());
    rig::Drain(lvdt.qA);
    rig::Drain(vzk.qA);
    rig::Stroke shifted = rig::ShiftedPeak(rig::Stroke{}, 30), low;
    low.peak = 1.4;
    for (const rig::Stroke& s : {rig::Stroke{}, shifted, low}) {
        lvdt.Analyze(rig::MakeStroke(s));
        vzk.Analyze(rig::MakeStroke(s));
        const auto a = rig::LastCurve(rig::Drain(lvdt.qA), CMD_RUN_CURVE);
        const auto b = rig::LastCurve(rig::Drain(vzk.qA), CMD_RUN_CURVE);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->m_Points, b->m_Points);
        EXPECT_EQ(a->m_nStartIndex, b->m_nStartIndex);
        EXPECT_EQ(a->m_nPeakCentre, b->m_nPeakCentre);
        EXPECT_NE(a->m_nStartIndex + a->m_nPeakCentre, 0) << "aligned in time";
        EXPECT_EQ(a->GetCdaL(), b->GetCdaL());
        for (int reg = 0; reg < 3; ++reg) EXPECT_EQ(a->m_Block.status[reg], b->m_Block.status[reg]) << reg;
    }
}

}  // namespace
