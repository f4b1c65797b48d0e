// The regions on the reference, and the command loop's operations: re-
// evaluation, channel resets, learnt start indexes and raw curves.

#include <gtest/gtest.h>

#include "StrivelLogic/AnalyzerVZK/tests/AnalyzerRig.h"

namespace {

using rig::Rig;
using rig::Stroke;

// Puts a ready-made curve into channel 0's reference slot, so a test skips the learning phase. The
// returned pointer shares the object with the block, which is how a test later sees the limits and
// regions that the analyzer writes into it.
std::shared_ptr<CObjCurveVZK> Reference(Rig& r, std::vector<double> points) {
    auto reference = std::make_shared<CObjCurveVZK>(0, 1);
    reference->m_Points = std::move(points);
    r.block.m_spLearnCurve[0] = reference;
    return reference;
}

std::vector<double> Scaled(const Stroke& s) {
    auto v = rig::MakeStroke(s);
    for (double& x : v) x *= 1000.0;
    return v;
}

// Noise is switched off so that the limits can be worked out from the curve's formula: peak at
// index 400, width 80 on the rising side and 60 on the falling side.
TEST(AnalyzerRegions, TdmRegionsAreShareOfTheSpan) {
    Rig r(10);
    Stroke s;
    s.noise = 0;
    auto reference = Reference(r, Scaled(s));
    r.analyzer.RecalcRegions(0, false, true);
    const auto& b = reference->m_Block;
    const int right = b.upperLimit[0], start = b.lowerLimit[0];
    // 5 % of the peak lies sqrt(ln 20) widths either side of it.
    EXPECT_NEAR(right, 400 + 60 * std::sqrt(std::log(20.0)), 1.5);
    const int left = int(400 - 80 * std::sqrt(std::log(20.0)));
    // The start lies a tenth of the width before the left 5 % point. With left = 261 and right =
    // 504 that is 504 - 243 x 1.1, about 237.
    EXPECT_NEAR(start, right - (right - left) * 1.1, 1.5);
    // Preset 10: 1.0-35.0 %, 35.0-65.0 %, 65.0-99.5 % of the span.
    const double span = (right - start) / 100.0;
    // Offsets are cut to whole points before the start is added. With a start of 237 and an end of
    // 504, one percent is 2.67 points, so region 0 begins at 239 and region 2 ends at 237 + 265 =
    // 502.
    EXPECT_EQ(r.analyzer.m_nRegionStart[0], start + int(1.0 * span));
    EXPECT_EQ(r.analyzer.m_nRegionEnd[2], start + int(99.5 * span));
    // The analyzer's own tables and the block stored with the curve must hold the same borders.
    EXPECT_EQ(b.regionFirst[1], r.analyzer.m_nRegionStart[1]);
    EXPECT_EQ(b.regionLast[1], r.analyzer.m_nRegionEnd[1]);
    EXPECT_EQ(b.sequence, 250);
    EXPECT_EQ(b.highLevel[0], int(1.2 * b.peak));
    EXPECT_EQ(r.block.m_ChannelRec[0].learningState, 0);
    const auto sent = rig::Drain(r.qA);
    // The order counts as well as the number: the mode notice is queued before the curve.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]->Code(), CMD_MODE);
    EXPECT_EQ(sent[1]->Code(), CMD_LEARN_CURVE);
}

TEST(AnalyzerRegions, ATdmReferenceThatNeverFallsBackEndsAtItsLastPoint) {
    Rig r(10);
    std::vector<double> rising(300);
    // Climbs by 20 per point to 1980 at index 99, then stays at 2000. The falling 5 % crossing is
    // missing, so the last index, 299, has to serve as the upper limit.
    for (int i = 0; i < 300; ++i) rising[size_t(i)] = i < 100 ? i * 20.0 : 2000.0;
    auto reference = Reference(r, rising);
    r.analyzer.RecalcRegions(0, false, false);
    EXPECT_EQ(reference->m_Block.upperLimit[0], 299);
}

TEST(AnalyzerRegions, KrmRegionsLieOnTheRisingEdgeAndRegionOneStartsAtFiveForceUnits) {
    Rig r(2);
    Stroke s;
    s.noise = 0;
    s.peak = 0.02;  // 20 force units: 5 % of it would be 1
    auto reference = Reference(r, Scaled(s));
    r.analyzer.RecalcRegions(0, false, false);
    const auto& p = reference->m_Points;
    const int first = r.analyzer.m_nRegionStart[0];
    // The two bounds accept either neighbour of the crossing at 5: the first point at or above it,
    // or the point just below it.
    EXPECT_GE(p[size_t(first)], 4.5);
    EXPECT_LT(p[size_t(first - 1)], 5.0);
    // Preset 1: 5-30 %, 30-90 % of the peak on the rising edge, then over the peak to 90 % falling.
    const double peak = reference->m_Block.peak;
    EXPECT_NEAR(p[size_t(r.analyzer.m_nRegionEnd[0])], 0.3 * peak, 0.02 * peak);
    EXPECT_EQ(r.analyzer.m_nRegionStart[1], r.analyzer.m_nRegionEnd[0]);
    EXPECT_EQ(r.analyzer.m_nRegionStart[2], r.analyzer.m_nRegionEnd[1]);
    // The curve passes 90 % of its peak twice. Without this check a point on the rising edge would
    // satisfy the value test below; an index past 400 proves the falling side was used.
    EXPECT_GT(r.analyzer.m_nRegionEnd[2], 400);
    EXPECT_NEAR(p[size_t(r.analyzer.m_nRegionEnd[2])], 0.9 * peak, 0.02 * peak);
}

TEST(AnalyzerRegions, WithoutAReferenceNothingHappens) {
    Rig r(10);
    r.analyzer.RecalcRegions(0, true, true);
    r.analyzer.ReEvaluate(0);
    EXPECT_TRUE(rig::Drain(r.qA).empty());
    EXPECT_EQ(r.block.m_ChannelRec[0].learningState, 2);
}

TEST(AnalyzerRegions, ReEvaluateSendsTheReferenceOnlyWhenTheStartSettingsChanged) {
    Rig r(10);
    Stroke s;
    s.noise = 0;
    auto reference = Reference(r, Scaled(s));
    auto& rec = r.block.m_ChannelRec[0];
    auto& time = r.block.m_spConfigTime[0]->m_Block;
    // The channel record is filled with what the time settings already give, so the first call
    // finds nothing to update. The level is in thousandths of the peak: 2000 x 100 / 1000 = 200.
    rec.learnStartPeak = 2000;
    rec.startIndexMode = time.alignmentType;                     // rising
    rec.startThreshold = 2000 * time.alignmentLevel / 1000;      // 10 %
    r.analyzer.ReEvaluate(0);
    EXPECT_TRUE(rig::Drain(r.qA).empty()) << "unchanged settings send nothing";

    // The stored threshold must follow to 2000 x 500 / 1000 = 1000. The curve reaches half its
    // peak sqrt(ln 2) widths before index 400, at about 333.
    time.alignmentLevel = 500;  // 50 %
    r.analyzer.ReEvaluate(0);
    EXPECT_EQ(rec.startThreshold, 1000);
    const auto sent = rig::Drain(r.qA);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->Code(), CMD_LEARN_CURVE);
    EXPECT_NEAR(reference->m_nStartIndex, 400 - 80 * std::sqrt(std::log(2.0)), 1.5);

    // Alignment type 0 does no search, so the start index found above has to return to 0.
    time.alignmentType = 0;
    r.analyzer.ReEvaluate(0);
    EXPECT_EQ(reference->m_nStartIndex, 0);
}

TEST(AnalyzerRegions, ResetChannelPostsOneLearningNoticePerChannelOnQueueA) {
    struct Case {
        const char* name;
        uint8_t unitMode;
        uint8_t multiReference;
        size_t notices;
    };
    const Case cases[] = {
        {"every channel", 2, 0, 20},
        {"unit mode 11 stays quiet", 11, 0, 0},
        {"unit mode 12 stays quiet", 12, 0, 0},
        {"multi-reference unit mode 1: channel 0 only", 1, 1, 1},
    };
    for (const auto& c : cases) {
        Rig r(c.unitMode);
        r.block.m_bMultiReference = c.multiReference;
        r.remote = 1;
        // Every value that the reset must clear is first set to something else, otherwise a reset
        // that does nothing could pass. The region tables hold three entries per channel, hence 3
        // * ch.
        for (int ch = 0; ch < 20; ++ch) {
            r.block._dqLearnCurves[ch].resize(2);
            r.block.m_dqRegionHistory[3 * ch + 1].push_back(5);
            r.block.m_ChannelRec[ch].learningState = 0;
            r.block.m_bFirstCurve[ch] = 0;
            r.analyzer.m_nRegionStart[3 * ch] = 7;
            r.analyzer.m_nCdaHold[ch] = 0;
        }
        r.analyzer.ResetChannel(-1);
        const auto sent = rig::Drain(r.qA);
        EXPECT_EQ(sent.size(), c.notices) << c.name;
        for (const auto& cmd : sent) EXPECT_EQ(cmd->Payload()[0], MODE_LEARNING) << c.name;
        EXPECT_TRUE(rig::Drain(r.qB).empty()) << c.name << ": queue A only";
        // All 20 channels are cleared in each case, including the quiet ones and the
        // multi-reference one; only the number of notices differs.
        for (int ch = 0; ch < 20; ++ch) {
            EXPECT_TRUE(r.block._dqLearnCurves[ch].empty()) << c.name;
            EXPECT_TRUE(r.block.m_dqRegionHistory[3 * ch + 1].empty()) << c.name;
            EXPECT_EQ(r.block.m_ChannelRec[ch].learningState, 2) << c.name;
            EXPECT_EQ(r.block.m_bFirstCurve[ch], 1) << c.name;
            EXPECT_EQ(r.analyzer.m_nRegionStart[3 * ch], 0) << c.name;
            EXPECT_EQ(r.analyzer.m_nCdaHold[ch], 3) << c.name;
        }
    }
}

TEST(AnalyzerRegions, ResetChannelOfOneChannelLeavesTheOthers) {
    Rig r(2);
    r.block.m_ChannelRec[1].learningState = 0;
    r.block.m_ChannelRec[2].learningState = 0;
    r.analyzer.ResetChannel(1);
    EXPECT_EQ(r.block.m_ChannelRec[1].learningState, 2);
    EXPECT_EQ(r.block.m_ChannelRec[2].learningState, 0);
    const auto sent = rig::Drain(r.qA);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->Payload()[1], 1);
    // Valid channels run from 0 to 19, so 20 is the first index past the end.
    r.analyzer.ResetChannel(20);  // outside the tables: nothing
    EXPECT_TRUE(rig::Drain(r.qA).empty());
}

TEST(AnalyzerRegions, RecalcLearnIndexesOnlyInMode0) {
    Rig r(2);
    r.block.m_ChannelRec[0].startIndexMode = 1;
    r.block.m_ChannelRec[0].startThreshold = 50;
    stLearnEntry e;
    // The threshold of 50 lies exactly halfway between point 3 (0) and point 4 (100), and the
    // earlier point is the expected one. The stored index starts at 1, so an untouched entry can
    // be told from a recalculated one.
    e.points = {0, 0, 0, 0, 100, 100, 100, 100};
    e.startIndex = 1;
    r.block._dqLearnCurves[0].push_back(e);
    r.analyzer.RecalcLearnIndexes(1, 0);
    EXPECT_EQ(r.block._dqLearnCurves[0][0].startIndex, 1);
    r.analyzer.RecalcLearnIndexes(0, 0);
    EXPECT_EQ(r.block._dqLearnCurves[0][0].startIndex, 3);
}

TEST(AnalyzerRegions, SendRawCurveSendsTheValuesUnjudged) {
    Rig r(2);
    r.device->SetBits(10, 1, true);
    // Three stored learn curves are what the sent block must report as its learnCount.
    r.block._dqLearnCurves[0].resize(3);
    // The negative value and the drop at the end must arrive as they are, without clipping or
    // smoothing.
    const int16_t raw[] = {-5, 100, 2500, 30};
    r.analyzer.SendRawCurve(0, raw, 4);
    const auto sent = rig::Drain(r.qA);
    ASSERT_EQ(sent.size(), 1u);
    const auto curve = rig::DecodeCurve(sent[0]);
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->m_bLearn, 1);
    EXPECT_EQ(curve->m_Points, (std::vector<double>{-5, 100, 2500, 30}));
    EXPECT_EQ(curve->GetPeak(), 2500.0f);
    EXPECT_EQ(curve->m_Block.learnCount, 3);
    EXPECT_EQ(curve->m_Block.curveNumber, 1);
    EXPECT_EQ(r.analyzer.m_nCurveSeq[0], 1);
    // A channel outside the tables and a null pointer are both dropped without a message.
    r.analyzer.SendRawCurve(25, raw, 4);
    r.analyzer.SendRawCurve(0, nullptr, 4);
    EXPECT_TRUE(rig::Drain(r.qA).empty());
}

TEST(AnalyzerRegions, TheDynamicLimitIsSeededFromTheLearntCurves) {
    Rig r(2);
    // These settings must be in place before LearnGood, because the history is seeded while
    // learning completes. The sigma factor is in tenths: 35 acts as 3.5.
    auto& b = r.Post().m_Block;
    b.dynFlags = 1;
    b.dynSigmaFactor = 35;
    b.dynWarmup = 5;
    b.dynHistory = 16;
    ASSERT_TRUE(r.LearnGood());
    EXPECT_EQ(r.block.m_dqCdaHistory[0].size(), 5u);
    EXPECT_GT(r.block.m_dCdaMean[0], 0.0);
    EXPECT_EQ(r.analyzer.m_nCdaWarmup, 10);
    EXPECT_EQ(r.analyzer.m_nCdaCount, 0);
    const auto& ref = r.block.m_spLearnCurve[0]->m_Block;
    EXPECT_EQ(ref.dynLimit, uint16_t((r.block.m_dCdaStdDev[0] + r.block.m_dCdaMean[0]) * 3.5));

    // Recalculating again does not let the history grow past its length.
    for (int k = 0; k < 5; ++k) r.analyzer.RecalcRegions(0, true, false);
    EXPECT_EQ(r.block.m_dqCdaHistory[0].size(), 16u);
}

}  // namespace
