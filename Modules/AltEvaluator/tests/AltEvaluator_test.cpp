// The second family's analyzer: learning as the time analyzer's, the
// threshold method on the end of the curve, the disabled regions, and no
// automatic target recalculation.

#include <gtest/gtest.h>

#include "Modules/AltEvaluator/AltEvaluator.h"
#include "StrivelLogic/AnalyzerVZK/tests/AnalyzerRig.h"

namespace {

using rig::Stroke;

// Starts each test from a zeroed post-analysis block with preset 112 applied, the same steps that
// GetDefaultConfig takes.
class AltRig : public rig::RigOf<CAltEvaluator> {
public:
    explicit AltRig(uint8_t unitMode = 11) : RigOf(unitMode) {
        auto& b = Post().m_Block;
        b = stPostAnalysisBlock{};
        b.version = 9;
        Post().SetByte(100, 112);
    }
    // Touches region 0 only, so regions 1 and 2 keep the preset's disabled method.
    void Band(uint16_t upper, uint16_t lower, uint16_t endOfCurve = 1000) {
        Post().m_Block.upperLimit[0] = upper;
        Post().m_Block.lowerLimit[0] = lower;
        Post().m_Block.regionFrom[0] = endOfCurve;
    }
    // Drains qA after the stroke, so the next call cannot pick up this stroke's curve.
    std::shared_ptr<CObjCurveVZK> Judge(const std::vector<double>& points, uint8_t* result = nullptr) {
        const uint8_t r = Analyze(points);
        if (result) *result = r;
        return rig::LastCurve(rig::Drain(qA), CMD_RUN_CURVE);
    }
};

struct BandCase {
    const char* name;
    uint16_t upper, lower;
    uint8_t status;
    double positive, negative;  // percent
};

class Threshold : public ::testing::TestWithParam<BandCase> {};

// The stroke's peak is 2.0, 2000 once scaled.
TEST_P(Threshold, ThePeakIsHeldAgainstTheBand) {
    const auto& c = GetParam();
    AltRig r;
    ASSERT_TRUE(r.LearnGood());
    rig::Drain(r.qA);
    // The band is set only now, so learning ran with the preset's limits in the record.
    r.Band(c.upper, c.lower);
    Stroke s;
    // Without noise the peak is exactly the value that the table's limits are chosen around; a
    // noisy point could tip the case that lies on the limit.
    s.noise = 0;
    uint8_t result = 0;
    const auto curve = r.Judge(rig::MakeStroke(s), &result);
    ASSERT_TRUE(curve);
    // The call reports a pass even for a curve outside the band. The threshold verdict shows only
    // in the curve: its status, IsPass and HasFail.
    EXPECT_EQ(result, ANA_RESULT_PASS);
    EXPECT_EQ(curve->m_Block.status[0], c.status);
    // The margin of 0.15 covers deviations kept in tenths of a percent, where 11.11 becomes 11.1.
    EXPECT_NEAR(curve->GetPositiveDeviation(0), c.positive, 0.15);
    EXPECT_NEAR(curve->GetNegativeDeviation(0), c.negative, 0.15);
    EXPECT_EQ(curve->m_Block.upperLimit[0], c.upper) << "the band the screens draw";
    EXPECT_EQ(curve->m_Block.lowerLimit[0], c.lower);
    for (int reg : {1, 2}) EXPECT_EQ(curve->m_Block.status[reg], 0) << "disabled region " << reg;
    EXPECT_EQ(curve->IsPass(), c.status == 0);
    EXPECT_EQ(curve->HasFail(), c.status != 0);
}

INSTANTIATE_TEST_SUITE_P(Table, Threshold,
                         ::testing::Values(BandCase{"InsideTheBand", 2500, 1500, 0, 0, 0},
                                           BandCase{"AboveTheUpperThreshold", 1800, 1000, 1, 11.11, 0},
                                           BandCase{"BelowTheLowerThreshold", 3000, 2200, 2, 0, 9.09},
                                           BandCase{"OnTheUpperThresholdPasses", 2000, 1000, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AltEvaluator, TheEndOfCurveShareChoosesThePointsJudged) {
    AltRig r;
    ASSERT_TRUE(r.LearnGood());
    rig::Drain(r.qA);
    // A high peak early, then a plateau of 0.8 (800) over the second half.
    std::vector<double> points(1000, 0.0);
    for (int i = 100; i < 200; ++i) points[size_t(i)] = 2.5;
    for (int i = 500; i < 1000; ++i) points[size_t(i)] = 0.8;
    struct Case {
        const char* name;
        uint16_t endOfCurve;
        uint8_t status;
    };
    // Shares 1000 and 0 start the window at point 0 and meet the peak of 2500, above the limit of
    // 1000. Share 500 starts at point 500 and share 100 at point 900, so both see only 800, which
    // lies between 600 and 1000.
    for (auto c : {Case{"WholeCurveSeesTheEarlyPeak", 1000, 1}, Case{"LastHalfSeesThePlateau", 500, 0},
                   Case{"NoShareIsTheWholeCurve", 0, 1}, Case{"LastTenthSeesThePlateau", 100, 0}}) {
        r.Band(1000, 600, c.endOfCurve);
        const auto curve = r.Judge(points);
        ASSERT_TRUE(curve) << c.name;
        EXPECT_EQ(curve->m_Block.status[0], c.status) << c.name;
    }
    // The same window with its upper limit lowered to 700: the plateau of 800 now fails, which
    // shows that the later points really are judged. A width of 500 out of 1000 points gives the
    // indexes 500 to 999.
    r.Band(700, 600, 500);
    const auto curve = r.Judge(points);
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->m_Block.status[0], 1) << "the plateau above a lower band";
    EXPECT_EQ(curve->m_Block.regionFirst[0], 500);
    EXPECT_EQ(curve->m_Block.regionLast[0], 999);
}

TEST(AltEvaluator, LearnsAndNeverFailsOnATargetRecalculation) {
    AltRig r;
    ASSERT_TRUE(r.LearnGood());
    rig::Drain(r.qA);
    r.block.m_dAtrTolerance[0] = 0.0;  // any recalculated reference would stray
    r.Band(3000, 500);
    for (uint32_t k = 0; k < 20; ++k) {
        Stroke s;
        s.seed = 300 + k;
        // Peaks climb from 1.0 to 1.95, about 1000 to 1950 once scaled, and stay inside the band
        // of 500 to 3000. The steady drift is what would move a recalculated reference.
        s.peak = 1.0 + 0.05 * k;
        uint8_t result = 0;
        const auto curve = r.Judge(rig::MakeStroke(s), &result);
        ASSERT_TRUE(curve) << k;
        EXPECT_EQ(result, ANA_RESULT_PASS) << k;
    }
    // The count is exact, so the strokes used for learning must not have added to it.
    EXPECT_EQ(r.block.m_ChannelRec[0].goodCount, 20);
}

TEST(AltEvaluator, CapabilityFromTenPassingCurves) {
    AltRig r;
    ASSERT_TRUE(r.LearnGood());
    rig::Drain(r.qA);
    r.Band(2600, 1400);
    std::shared_ptr<CObjCurveVZK> curve;
    for (uint32_t k = 0; k < 10; ++k) {
        Stroke s;
        s.noise = 0;
        s.peak = k % 2 ? 2.1 : 1.9;  // mean 2000, deviation 100
        curve = r.Judge(rig::MakeStroke(s));
        ASSERT_TRUE(curve);
        // After curve k the history holds k + 1 values, so curves 0 to 8 stay below the ten that a
        // sigma needs and carry flag 8. The tenth curve clears the condition.
        if (k < 9) {
            EXPECT_TRUE(curve->m_Block.flags & 8) << "too few values at curve " << k;
        }
    }
    EXPECT_FALSE(curve->m_Block.flags & 8);
    // The margin absorbs the forces being stored as whole numbers.
    EXPECT_NEAR(curve->m_Block.sigma[0], 2.0, 0.05);  // min(600, 600) / 300
}

}  // namespace
