// A channel learns from good synthetic strokes, then judges good and faulty
// ones with the default analysis settings and the method modules loaded by
// name: good strokes pass, low, high and shifted peaks fail in the result
// block of the run curve the clients receive.

#include <gtest/gtest.h>

#include "StrivelLogic/AnalyzerVZK/tests/AnalyzerRig.h"

namespace {

using rig::Rig;
using rig::Stroke;

struct Fault {
    const char* name;
    Stroke stroke;
};

// Peaks 30 % below and above the learnt 2.0, and one 60 points late. The shifted stroke has its
// centre at 460 and a rise of about 119.5, so it still crosses 10 % near point 279, as a good
// stroke does.
std::vector<Fault> Faults() {
    Stroke low, high;
    low.peak = 2.0 * 0.7;
    high.peak = 2.0 * 1.3;
    return {{"LowPeak", low}, {"HighPeak", high}, {"ShiftedPeak", rig::ShiftedPeak(Stroke{}, 60)}};
}

// The run curve that the clients got for the last stroke.
std::shared_ptr<CObjCurveVZK> RunCurve(Rig& r) {
    // Empties the whole queue, so the next call cannot return this stroke's curve again.
    const auto sent = rig::Drain(r.qA);
    return rig::LastCurve(sent, CMD_RUN_CURVE);
}

TEST(AnalyzerLearnThenJudge, TdmDefaultsPassGoodStrokesAndFailEachFaultInItsRegion) {
    Rig r(10);
    // Learning uses seeds from 101 up, the good strokes below start at 500: they are judged on
    // noise the channel has not learnt.
    ASSERT_TRUE(r.LearnGood());
    rig::Drain(r.qA);

    for (uint32_t k = 0; k < 8; ++k) {
        Stroke good;
        good.seed = 500 + k;
        EXPECT_EQ(r.Analyze(rig::MakeStroke(good)), ANA_RESULT_PASS);
        const auto curve = RunCurve(r);
        ASSERT_TRUE(curve);
        EXPECT_TRUE(curve->IsPass()) << "good stroke " << k << " status " << int(curve->m_Block.status[0]) << ","
                                     << int(curve->m_Block.status[1]) << "," << int(curve->m_Block.status[2]);
    }
    for (const auto& f : Faults()) {
        r.Analyze(rig::MakeStroke(f.stroke));
        const auto curve = RunCurve(r);
        ASSERT_TRUE(curve) << f.name;
        EXPECT_FALSE(curve->IsPass()) << f.name;
        EXPECT_TRUE(curve->HasFail()) << f.name;
    }
}

// The strokes are 30 % off the learnt peak. The checks ask for more than 20 %, because a region
// also covers points away from the peak.
TEST(AnalyzerLearnThenJudge, TdmFaultsFailInTheDirectionOfTheDeviation) {
    Rig r(10);
    ASSERT_TRUE(r.LearnGood());
    rig::Drain(r.qA);
    Stroke low, high;
    low.peak = 1.4;
    high.peak = 2.6;
    r.Analyze(rig::MakeStroke(low));
    auto curve = RunCurve(r);
    ASSERT_TRUE(curve);
    // The peak lies in region 2: the curve is below the reference there.
    EXPECT_EQ(curve->m_Block.status[1], 2);
    EXPECT_GT(curve->GetNegativeDeviation(1), 20.0);

    r.Analyze(rig::MakeStroke(high));
    curve = RunCurve(r);
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->m_Block.status[1], 1);
    EXPECT_GT(curve->GetPositiveDeviation(1), 20.0);
}

// In this mode the three regions are combined into one CDA-L, so each fault shows in region 1's
// status, wherever in the curve it lies. Only bit 1 is tested, as a large deviation may set
// further bits.
TEST(AnalyzerLearnThenJudge, KrmDefaultsFailEachFaultOnCdaL) {
    Rig r(2);
    ASSERT_TRUE(r.LearnGood());
    rig::Drain(r.qA);
    for (uint32_t k = 0; k < 8; ++k) {
        Stroke good;
        good.seed = 700 + k;
        EXPECT_EQ(r.Analyze(rig::MakeStroke(good)), ANA_RESULT_PASS);
        const auto curve = RunCurve(r);
        ASSERT_TRUE(curve);
        EXPECT_TRUE(curve->IsPass()) << "good stroke " << k << " CDA-L " << curve->GetCdaL();
    }
    for (const auto& f : Faults()) {
        r.Analyze(rig::MakeStroke(f.stroke));
        const auto curve = RunCurve(r);
        ASSERT_TRUE(curve) << f.name;
        // On KRM units region 1's status carries the CDA-L judgement.
        EXPECT_TRUE(curve->m_Block.status[0] & 1) << f.name << " CDA-L " << curve->GetCdaL();
        EXPECT_GE(curve->GetCdaL(), 125.0) << f.name;
        // The limit is sent in tenths: 1250 is the 125.0 % checked above.
        EXPECT_EQ(curve->m_Block.upperLimit[0], 1250) << f.name;
    }
}

TEST(AnalyzerLearnThenJudge, BoxMethodJudgesTdmRegions) {
    Rig r(10);
    // Set before learning, so that the channel learns and judges with the same module in all three
    // regions.
    for (int reg = 0; reg < 3; ++reg) r.Post().m_Block.pluginId[reg] = 101;
    ASSERT_TRUE(r.LearnGood());
    rig::Drain(r.qA);
    Stroke good;
    good.seed = 900;
    r.Analyze(rig::MakeStroke(good));
    auto curve = RunCurve(r);
    ASSERT_TRUE(curve);
    EXPECT_TRUE(curve->IsPass());
    for (const auto& f : Faults()) {
        r.Analyze(rig::MakeStroke(f.stroke));
        curve = RunCurve(r);
        ASSERT_TRUE(curve) << f.name;
        EXPECT_TRUE(curve->HasFail()) << f.name;
    }
}

TEST(AnalyzerLearnThenJudge, RunCurvesGoToQueueBOnlyWhileARemoteStationListens) {
    Rig r(10);
    ASSERT_TRUE(r.LearnGood());
    rig::Drain(r.qA);
    // The rig starts with no remote station, so the whole learning phase must have left queue B
    // empty.
    EXPECT_TRUE(rig::Drain(r.qB).empty());

    // The analyzer holds a pointer to this value, so the change applies from the next stroke on
    // without another call.
    r.remote = 1;
    Stroke good;
    r.Analyze(rig::MakeStroke(good));
    const auto a = rig::Drain(r.qA);
    const auto b = rig::Drain(r.qB);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]);  // the same command, not a copy
    EXPECT_EQ(rig::CountCode(a, CMD_RUN_CURVE), 1u);

    // Switching back must stop queue B again while queue A still gets its curve.
    r.remote = 0;
    r.Analyze(rig::MakeStroke(good));
    EXPECT_EQ(rig::CountCode(rig::Drain(r.qA), CMD_RUN_CURVE), 1u);
    EXPECT_TRUE(rig::Drain(r.qB).empty());
}

TEST(AnalyzerLearnThenJudge, TheRunCurveCarriesCountersAndThePreparedPoints) {
    Rig r(10);
    ASSERT_TRUE(r.LearnGood());
    rig::Drain(r.qA);
    Stroke good;
    r.Analyze(rig::MakeStroke(good));
    const auto curve = RunCurve(r);
    ASSERT_TRUE(curve);
    const auto& rec = r.block.m_ChannelRec[0];
    EXPECT_EQ(curve->GetMarker1(), rec.goodCount);
    // The number goes on counting from learning into judging: strokes learnt plus good strokes so
    // far.
    EXPECT_EQ(curve->m_Block.curveNumber, int(rec.learnCurveCounter) + rec.goodCount);
    // The stroke's 2.0 scaled by 1000, with room for noise.
    EXPECT_NEAR(curve->GetPeak(), 2000.0, 20.0);
    ASSERT_EQ(curve->Count(), int(r.last.size()));
    // Index 400 is the stroke's peak. The points are sent as whole numbers with the fraction cut
    // off, not rounded: 2001.7 would arrive as 2001.
    EXPECT_EQ(curve->m_Points[400], std::trunc(r.last[400]));
    EXPECT_EQ(r.block.m_spRunCurve[0].load()->m_nChannel, 0);
}

}  // namespace
