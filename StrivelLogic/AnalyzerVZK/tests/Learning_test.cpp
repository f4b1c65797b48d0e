// Learning: the gain-check curve, the countdown to a reference, the learn
// limit, the post-learn checks, and the preparation every curve gets.

#include <gtest/gtest.h>

#include "StrivelLogic/AnalyzerVZK/tests/AnalyzerRig.h"

namespace {

using rig::Rig;
using rig::Stroke;

// Curves from different seeds share the default peak and shape, so they count as similar to each
// other. Tests use this where curves must group into one reference.
std::vector<double> Good(uint32_t seed) {
    Stroke s;
    s.seed = seed;
    return rig::MakeStroke(s);
}

// A count of 0 returns before the first-curve flag is touched, so the next curve with points still
// gets the gain check.
TEST(AnalyzerLearning, AnEmptyCurveChangesNothing) {
    Rig r(2);
    double point = 1.0;
    int n = 0;
    EXPECT_EQ(r.analyzer.AnalyzeCurve(0, &point, &n, 0, 0, 0), ANA_RESULT_NONE);
    EXPECT_TRUE(rig::Drain(r.qA).empty());
    EXPECT_EQ(r.block.m_bFirstCurve[0], 1);
    EXPECT_EQ(point, 1.0);
}

// The gain check consumes the first curve: it is held in m_spGainCurve, not in the learn list, and
// the result is LEARN_STEP. A test that wants N learnt curves therefore has to analyze N + 1.
TEST(AnalyzerLearning, TheFirstCurveChecksTheGainAndIsNotLearnt) {
    Rig r(2);
    EXPECT_EQ(r.Analyze(Good(1)), ANA_RESULT_LEARN_STEP);
    EXPECT_TRUE(r.block._dqLearnCurves[0].empty());
    EXPECT_EQ(r.block.m_bFirstCurve[0], 0);
    ASSERT_TRUE(r.block.m_spGainCurve[0]);
    const auto sent = rig::Drain(r.qA);
    // The fatal check guards the indexing below. The order matters too: the mode notice goes out
    // ahead of the curve it applies to.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]->Code(), CMD_MODE);
    EXPECT_EQ(sent[0]->Payload()[0], MODE_LEARNING);
    EXPECT_EQ(sent[1]->Code(), CMD_LEARN_CURVE);
    EXPECT_EQ(r.block.m_ChannelRec[0].modeNotice, MODE_LEARNING);

    // The next curve is learnt and the gain curve is dropped.
    EXPECT_EQ(r.Analyze(Good(2)), ANA_RESULT_NONE);
    EXPECT_EQ(r.block._dqLearnCurves[0].size(), 1u);
    EXPECT_FALSE(r.block.m_spGainCurve[0]);
}

// The same stroke is sent three times. The first is over range, so byte 20 drops from 1 to 0 and
// the first-curve flag stays at 1; the second passes the check at the lower gain and clears the
// flag; the third is learnt and returns NONE.
TEST(AnalyzerLearning, ASaturatedGainChecksAgainWithTheNextCurve) {
    Rig r(2);
    r.device->SetByte(20, 1);
    Stroke over;
    over.peak = 4.0;  // above full scale at gain 1
    EXPECT_EQ(r.Analyze(rig::MakeStroke(over)), ANA_RESULT_LEARN_STEP);
    // Read through the block, because the analyzer puts a new record there; r.device still refers
    // to the one the test changed.
    EXPECT_EQ(r.block.m_spConfigDevice->GetByte(20), 0) << "the gain is lowered in a new device record";
    EXPECT_EQ(r.block.m_bFirstCurve[0], 1);
    EXPECT_EQ(r.Analyze(rig::MakeStroke(over)), ANA_RESULT_LEARN_STEP) << "in range at gain 0.5";
    EXPECT_EQ(r.block.m_bFirstCurve[0], 0);
    EXPECT_EQ(r.Analyze(rig::MakeStroke(over)), ANA_RESULT_NONE);
}

TEST(AnalyzerLearning, FiveSimilarCurvesMakeTheReference) {
    Rig r(2);
    ASSERT_EQ(r.Analyze(Good(1)), ANA_RESULT_LEARN_STEP);
    // Empties the queue of the gain check's notice and curve, so the first pass of the loop sees
    // only what its own curve sent.
    rig::Drain(r.qA);
    for (uint32_t k = 1; k <= 4; ++k) {
        EXPECT_EQ(r.Analyze(Good(1 + k)), ANA_RESULT_NONE) << k;
        const auto curve = rig::LastCurve(rig::Drain(r.qA), CMD_LEARN_CURVE);
        ASSERT_TRUE(curve);
        // learnCount counts from 1 and sequence from 0: the four curves carry counts 1 to 4 and
        // sequences 0 to 3.
        EXPECT_EQ(curve->m_Block.learnCount, k);
        EXPECT_EQ(curve->m_Block.sequence, k - 1);
    }
    EXPECT_EQ(r.Analyze(Good(9)), ANA_RESULT_LEARN_DONE);
    const auto sent = rig::Drain(r.qA);
    // The fifth curve itself is not sent; the reference is.
    EXPECT_EQ(rig::CountCode(sent, CMD_LEARN_CURVE), 1u);
    const auto reference = rig::LastCurve(sent, CMD_LEARN_CURVE);
    ASSERT_TRUE(reference);
    // Sequence 250 sets the reference apart from the learnt curves, which were numbered 0 to 3
    // under the same command code.
    EXPECT_EQ(reference->m_Block.sequence, 250);
    EXPECT_EQ(r.block.m_ChannelRec[0].learningState, 0);
    EXPECT_EQ(r.block.m_ChannelRec[0].postLearnCountdown, 0);
}

// After the gain curve, the first four curves are too few to group and return NONE. Curves five to
// seven each trigger a grouping that fails, hence LEARN_CONTINUE. The eighth meets a full list of
// seven, returns LEARN_LIMIT and is not stored.
TEST(AnalyzerLearning, DissimilarCurvesContinueUntilTheLimit) {
    Rig r(2);
    r.block.m_spConfigLearn[0]->m_nMaxLearnSamples = 7;
    ASSERT_EQ(r.Analyze(Good(1)), ANA_RESULT_LEARN_STEP);
    std::vector<uint8_t> results;
    for (int k = 0; k < 8; ++k) {
        Stroke s;
        // Peaks run from 1.0 to 2.4. Even the closest pair, 2.2 and 2.4, differs by about 9 %, so
        // no two curves can form a group.
        s.peak = 1.0 + 0.2 * k;  // 20 % apart: never within 3 %
        results.push_back(r.Analyze(rig::MakeStroke(s)));
    }
    const std::vector<uint8_t> expected = {ANA_RESULT_NONE,           ANA_RESULT_NONE,           ANA_RESULT_NONE,
                                           ANA_RESULT_NONE,           ANA_RESULT_LEARN_CONTINUE, ANA_RESULT_LEARN_CONTINUE,
                                           ANA_RESULT_LEARN_CONTINUE, ANA_RESULT_LEARN_LIMIT};
    EXPECT_EQ(results, expected);
    EXPECT_EQ(r.block._dqLearnCurves[0].size(), 7u);
}

// The countdown stands at 6 after learning, yet only five low strokes return FAIL; the sixth
// already returns PASS. Changing the start value or the moment it is decremented shifts this
// boundary.
TEST(AnalyzerLearning, APostLearnCountdownFailsTheNextFiveFailingCurves) {
    Rig r(2);
    r.block.m_spConfigLearn[0]->m_nMinLearnSamples = 3;
    // The OR keeps the other bits of byte 30. The option has to be set before LearnGood, since the
    // countdown is already loaded when learning ends.
    r.device->SetByte(30, uint8_t(r.device->GetByte(30) | 0x10));
    ASSERT_TRUE(r.LearnGood());
    EXPECT_EQ(r.block.m_ChannelRec[0].postLearnCountdown, 6);
    Stroke low;
    low.peak = 1.2;
    std::vector<uint8_t> results;
    for (int k = 0; k < 7; ++k) results.push_back(r.Analyze(rig::MakeStroke(low)));
    const std::vector<uint8_t> expected = {ANA_RESULT_FAIL, ANA_RESULT_FAIL, ANA_RESULT_FAIL, ANA_RESULT_FAIL,
                                           ANA_RESULT_FAIL, ANA_RESULT_PASS, ANA_RESULT_PASS};
    EXPECT_EQ(results, expected);
}

// The return code and the verdict are separate things: without a countdown a low stroke returns
// PASS, while the run curve stored in the block records that it did not pass.
TEST(AnalyzerLearning, WithoutTheOptionThereIsNoPostLearnCountdown) {
    Rig r(2);
    r.block.m_spConfigLearn[0]->m_nMinLearnSamples = 3;
    ASSERT_TRUE(r.LearnGood());
    Stroke low;
    low.peak = 1.2;
    EXPECT_EQ(r.Analyze(rig::MakeStroke(low)), ANA_RESULT_PASS);
    EXPECT_FALSE(r.block.m_spRunCurve[0].load()->IsPass());
}

TEST(AnalyzerPreparation, KrmCurvesEndAfterTenPointsAtTheNoiseFloor) {
    struct Case {
        const char* name;
        uint8_t unitMode;
        std::vector<double> tail;
        int count;  // of the 10-point head plus the tail
    };
    const std::vector<double> quiet(12, 0.001);
    // The louder point splits the twelve quiet ones into runs of six and five. Neither reaches
    // ten, so all 22 points stay; the unbroken tail is cut at 10 + 10 = 20.
    std::vector<double> broken(12, 0.001);
    broken[6] = 0.01;
    const Case cases[] = {
        {"cut at the tenth quiet point", 2, quiet, 10 + 10},
        {"a louder point starts the run again", 2, broken, 10 + 12},
        {"TDM curves keep their tail", 10, quiet, 10 + 12},
    };
    for (const auto& c : cases) {
        Rig r(c.unitMode);
        std::vector<double> points = {0.1, 0.5, 1.0, 1.5, 2.0, 1.5, 1.0, 0.5, 0.1, 0.05};
        points.insert(points.end(), c.tail.begin(), c.tail.end());
        r.Analyze(points);
        EXPECT_EQ(int(r.last.size()), c.count) << c.name;
        EXPECT_DOUBLE_EQ(r.last[4], 2000.0) << c.name << ": scaled by 1000";
    }
}

TEST(AnalyzerPreparation, ABaselineIsTakenOnTriggeredTdmCaptures) {
    Rig r(10);
    r.block.m_spConfigTime[0]->m_Block.common.triggerInput = 1;
    std::vector<double> points(60, 0.2);
    points[40] = 1.2;
    r.Analyze(points);
    EXPECT_DOUBLE_EQ(r.last[0], 0.0);
    EXPECT_NEAR(r.last[40], 1000.0, 1e-9);
}

TEST(AnalyzerPreparation, TheFirstCurveSetsTheChannelsStartSettings) {
    Rig r(2);
    r.block.m_spConfigTime[0]->m_Block.alignmentType = 1;
    // The level is in tenths of a percent, so 200 of a peak near 2000 gives the threshold of about
    // 400 expected below.
    r.block.m_spConfigTime[0]->m_Block.alignmentLevel = 200;  // 20.0 % of the peak
    Stroke s;
    r.Analyze(rig::MakeStroke(s));
    const auto& rec = r.block.m_ChannelRec[0];
    EXPECT_NEAR(rec.learnStartPeak, 2000, 10);
    EXPECT_EQ(rec.startIndexMode, 1);
    EXPECT_NEAR(rec.startThreshold, 400, 5);
}

}  // namespace
