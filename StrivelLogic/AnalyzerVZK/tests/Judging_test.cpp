// Judging a curve against a reference: plug-in results and their limits,
// CDA-L and curve mismatch, the built-in peak and area methods, and the
// curves that must not be judged at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "StrivelLogic/AnalyzerVZK/tests/AnalyzerRig.h"

namespace {

using rig::FixedMethod;
using rig::Rig;
using rig::Stroke;

// A channel in the analysing state: a reference made from one good stroke,
// its regions placed, and a method under the test's control for plug-in id 2.
// No target recalculation unless a test turns it on.
std::shared_ptr<FixedMethod> Analysing(Rig& r, uint8_t atrInterval = 0) {
    r.block.m_spConfigLearn[0]->m_nRecalcSamples = atrInterval;
    auto reference = std::make_shared<CObjCurveVZK>(0, 1);
    // The stroke comes in device units while a stored reference holds scaled values, so the peak
    // of 2.0 becomes about 2000.
    for (double v : rig::MakeStroke(Stroke{})) reference->m_Points.push_back(v * 1000.0);
    r.block.m_spLearnCurve[0] = reference;
    // The current and the base reference are one shared object here, so a test that writes to the
    // curve in place changes both.
    r.block.m_spBaseReference[0] = reference;
    r.block.m_bFirstCurve[0] = 0;
    // Needs the reference set above, since the regions are placed on its points.
    r.analyzer.RecalcRegions(0, false, false);
    auto method = std::make_shared<FixedMethod>();
    // The entry holds the test's object and no module handle. Map and caller share ownership, so
    // results the caller writes to pos and neg afterwards still reach the next Evaluate.
    r.analyzer.m_mapMethods[2] = CAnalyzerBase::stMethodEntry{nullptr, method};
    // Drops whatever the setup queued, so that a test finds just the commands of its own strokes.
    rig::Drain(r.qA);
    return method;
}

// Region 1 alone counts towards CDA-L, with weight 1 and factors 1: CDA-L = 5/3 x its percentage.
void OneRegionCdaL(CObjConfigPostAnalysis& post) {
    auto& b = post.m_Block;
    b.method[0] = 2;
    // Method 0 leaves regions 2 and 3 unjudged, so nothing but region 1 enters the CDA-L.
    b.method[1] = b.method[2] = 0;
    // The weight is stored in hundredths and the factors in tenths: 100 and 10 both stand for 1.
    b.cdaWeight[0] = 100;
    b.cdaPosFactor[0] = 10;
    b.cdaNegFactor[0] = 10;
    b.cdaSignBits = 0;
    b.cdaLimit = 1250;  // 125.0 %
    b.mismatchFlags = 0;
    b.dynFlags = 0;
}

// Analyses one stroke of the default shape and decodes the run curve from queue A, or gives null
// if none was sent. Seed 42 gives it other noise than the reference, which uses seed 1. The queue
// is emptied on the way, so repeated calls each see their own curve.
std::shared_ptr<CObjCurveVZK> JudgeGood(Rig& r) {
    Stroke s;
    s.seed = 42;
    r.Analyze(rig::MakeStroke(s));
    return rig::LastCurve(rig::Drain(r.qA), CMD_RUN_CURVE);
}

// Results go in as tenths of a percent and come out multiplied by 5/3: 720 is 72.0 %, which gives
// 120.0 % and is sent as 1200. The limit itself already fails: 750 gives exactly 125.0 %.
TEST(AnalyzerJudging, CdaLLimits) {
    struct Case {
        const char* name;
        uint32_t pos, neg;
        uint8_t analysisFlags;
        uint16_t cdaL;      // tenths, as sent
        uint8_t status;
    };
    // Status 33 is 1 for the limit plus 32 for 1.5 times the limit: 112.5 % x 5/3 = 187.5 % = 1.5
    // x 125 %. The last two cases both reach 420 % x 5/3 = 700 % and differ only in analysis flag
    // 2, which lifts the cap on the value sent.
    const Case cases[] = {
        {"below the limit passes", 720, 0, 0, 1200, 0},
        {"at the limit fails", 750, 0, 0, 1250, 1},
        {"at 1.5 times the limit adds 32", 1125, 0, 0, 1875, 33},
        {"a negative deviation counts the same", 0, 750, 0, 1250, 1},
        {"700 % is sent as 600 %", 4200, 0, 0, 6000, 33},
        {"unless the cap is switched off", 4200, 0, 2, 7000, 33},
    };
    for (const auto& c : cases) {
        // A new rig for each case keeps counters, learnt curves and a rebuilt reference from one
        // case out of the next.
        Rig r(2);
        OneRegionCdaL(r.Post());
        r.block.m_nAnalysisFlags = c.analysisFlags;
        auto method = Analysing(r);
        method->pos[0] = c.pos;
        method->neg[0] = c.neg;
        const auto curve = JudgeGood(r);
        ASSERT_TRUE(curve) << c.name;
        EXPECT_EQ(curve->m_Block.cdaL, c.cdaL) << c.name;
        EXPECT_EQ(curve->m_Block.status[0], c.status) << c.name;
        // In this unit mode region 1's upper limit field carries the CDA-L limit, in tenths.
        EXPECT_EQ(curve->m_Block.upperLimit[0], 1250) << c.name;
        EXPECT_EQ(curve->IsPass(), c.status == 0) << c.name;
    }
}

// The mismatch has its own status value, 16, and replaces the CDA-L in the result when it is the
// larger of the two.
TEST(AnalyzerJudging, CurveMismatchRaisesItsOwnStatusAndTheCdaL) {
    Rig r(2);
    OneRegionCdaL(r.Post());
    auto& b = r.Post().m_Block;
    b.mismatchFlags = 1;
    b.mismatchMode = 1;
    b.mismatchWeight[0] = 1000;
    b.mismatchPosFactor[0] = 10;
    auto method = Analysing(r);
    method->pos[0] = 40;  // 4 %: CDA-L 6.7 %, mismatch 133 %
    const auto curve = JudgeGood(r);
    ASSERT_TRUE(curve);
    // Exactly 16: value 1 stays clear although the curve reports 133.3 %, because the 125 % limit
    // is held against the CDA-L's own 6.7 %.
    EXPECT_EQ(curve->m_Block.status[0], 16);
    EXPECT_NEAR(curve->GetCdaL(), 133.3, 0.1);
}

// The cap keeps a result within 16 bits: 70000 cut down to 16 bits would read 4464, or 446.4 %,
// while the capped 65000 still reads as a huge deviation.
TEST(AnalyzerJudging, ResultsAreCappedAt6500Percent) {
    Rig r(10);
    auto method = Analysing(r);
    method->pos[1] = 70000;  // 7,000 %
    const auto curve = JudgeGood(r);
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->m_Block.positive[1], 65000);
    EXPECT_EQ(curve->m_Block.status[1], 1);
}

// Both limits are inclusive and are judged separately: 99 passes and 100 fails against 10.0 %, 69
// passes and 70 fails against 7.0 %. Status 1 is the positive side, 2 the negative side, and 3
// both.
TEST(AnalyzerJudging, TdmRegionsTakeTheirStatusAndLimits) {
    struct Case {
        const char* name;
        uint8_t method;
        uint32_t pos, neg;
        uint16_t positive, negative;  // as sent, tenths
        // Method 5 subtracts before judging: 150 - 80 leaves +70, below the limit of 100, so a
        // curve passes that would fail on both sides with method 2.
        uint8_t status;
    };
    // Region 2 of the TDM preset: +10.0 % / -7.0 %.
    const Case cases[] = {
        {"inside both limits", 2, 99, 69, 99, 69, 0},
        {"positive limit reached", 2, 100, 0, 100, 0, 1},
        {"negative limit reached", 2, 0, 70, 0, 70, 2},
        {"both", 2, 150, 80, 150, 80, 3},
        {"method 5 nets the two results", 5, 150, 80, 70, 0, 0},
        {"method 5: equal results cancel", 5, 120, 120, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Rig r(10);
        // Index 1 is region 2. The other regions keep their preset methods and get zeros from the
        // fixed method.
        r.Post().m_Block.method[1] = c.method;
        auto method = Analysing(r);
        method->pos[1] = c.pos;
        method->neg[1] = c.neg;
        const auto curve = JudgeGood(r);
        ASSERT_TRUE(curve) << c.name;
        EXPECT_EQ(curve->m_Block.positive[1], c.positive) << c.name;
        EXPECT_EQ(curve->m_Block.negative[1], c.negative) << c.name;
        EXPECT_EQ(curve->m_Block.status[1], c.status) << c.name;
        EXPECT_EQ(curve->m_Block.upperLimit[1], 100) << c.name;
        EXPECT_EQ(curve->m_Block.lowerLimit[1], 70) << c.name;
    }
}

// Flag 8 marks a sigma that rests on too few curves. It stays set for nine passing curves and
// clears with the tenth. Equal results have a spread of zero, which must not end up as a division
// by zero in the value sent.
TEST(AnalyzerJudging, SigmaNeedsTenPassingCurvesAndStaysFiniteWithoutSpread) {
    Rig r(10);
    auto method = Analysing(r);
    method->pos[0] = 20;  // every curve the same: no spread
    for (int k = 0; k < 9; ++k) {
        const auto curve = JudgeGood(r);
        ASSERT_TRUE(curve);
        EXPECT_EQ(curve->m_Block.flags & 8, 8) << k;
    }
    // The tenth curve, the first with a usable sigma.
    const auto curve = JudgeGood(r);
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->m_Block.flags & 8, 0);
    EXPECT_TRUE(std::isfinite(curve->m_Block.sigma[0]));
    EXPECT_GT(curve->m_Block.sigma[0], 0.0f);
}

TEST(AnalyzerJudging, APluginRegionWithoutAModuleIsNotJudged) {
    Rig r(10);
    Analysing(r);
    // The rig names modules for ids 2 and 101 only, and the fixed method is entered under id 2, so
    // nothing answers to 77. The region must then stay at zero with a passing status.
    r.Post().m_Block.pluginId[0] = 77;  // no module for id 77
    const auto curve = JudgeGood(r);
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->m_Block.positive[0], 0);
    EXPECT_EQ(curve->m_Block.status[0], 0);
    EXPECT_FALSE(r.analyzer.m_spRegionMethod[0] && r.analyzer.m_mapMethods.count(77));
}

// Method 1 compares the two peaks: a stroke of 2.2 scales to 2200, which is 10 % above 2000 and
// past the limit of 50 tenths. A reference peak of 0 leaves nothing to divide by, and the result
// is the cap of 6500 % instead of infinity.
TEST(AnalyzerJudging, PeakPercent) {
    struct Case {
        const char* name;
        double peak;          // the stroke's, in device units
        float referencePeak;  // scaled
        uint8_t status;
        bool positive;
    };
    const Case cases[] = {
        {"10 % above a +5 % limit", 2.2, 2000.0f, 1, true},
        {"inside the band", 2.02, 2000.0f, 0, true},
        {"10 % below a -5 % limit", 1.8, 2000.0f, 2, false},
        {"a reference without force: the largest deviation", 2.0, 0.0f, 1, true},
    };
    for (const auto& c : cases) {
        Rig r(10);
        auto& b = r.Post().m_Block;
        b.method[0] = 1;
        b.method[1] = b.method[2] = 0;
        b.upperLimit[0] = 50;
        b.lowerLimit[0] = 50;
        Analysing(r);
        // Written after Analysing, so the regions still lie where the reference's points put them
        // and only the peak used for the percentage changes.
        r.block.m_spLearnCurve[0]->m_Block.peak = c.referencePeak;
        Stroke s;
        s.peak = c.peak;
        // Without noise the measured peak follows from the stroke alone.
        s.noise = 0;
        r.Analyze(rig::MakeStroke(s));
        const auto curve = rig::LastCurve(rig::Drain(r.qA), CMD_RUN_CURVE);
        ASSERT_TRUE(curve) << c.name;
        EXPECT_EQ(curve->m_Block.status[0], c.status) << c.name;
        const double result = c.positive ? curve->GetPositiveDeviation(0) : curve->GetNegativeDeviation(0);
        EXPECT_TRUE(std::isfinite(result)) << c.name;
        if (c.referencePeak > 0) {
            // The expectation uses the peak the analyzer measured, not the stroke's nominal one.
            // The tolerance of 0.11 leaves room for a result kept in tenths of a percent.
            const double expected = std::fabs(r.block.m_spRunCurve[0].load()->m_Block.peak / c.referencePeak - 1) * 100;
            EXPECT_NEAR(result, expected, 0.11) << c.name;
        } else {
            EXPECT_EQ(result, 6500.0) << c.name;
        }
    }
}

// Every point of the stroke is 1.1 times that of a 2.0 stroke, so its area is 10 % larger too. The
// tolerance of 0.5 takes up the reference's noise, which cannot go below 0 on the flat parts.
TEST(AnalyzerJudging, AreaPercentUsesTheReferencePointsWhenItCarriesNoArea) {
    Rig r(10);
    auto& b = r.Post().m_Block;
    b.method[0] = 3;
    b.method[1] = b.method[2] = 0;
    Analysing(r);
    // A precondition: the handmade reference has points but no area, so the analyzer has to sum
    // the points itself.
    ASSERT_EQ(r.block.m_spLearnCurve[0]->m_dArea, 0.0);
    Stroke s;
    s.peak = 2.2;
    s.noise = 0;
    r.Analyze(rig::MakeStroke(s));
    const auto curve = rig::LastCurve(rig::Drain(r.qA), CMD_RUN_CURVE);
    ASSERT_TRUE(curve);
    EXPECT_NEAR(curve->GetPositiveDeviation(0), 10.0, 0.5);
    EXPECT_EQ(curve->m_Block.status[0], 0) << "the area method sets no status";
}

// The low three flag bits stand for the regions, 1, 2 and 4. Only region 3 is switched off here,
// which gives 4.
TEST(AnalyzerJudging, UnitType22FlagsTheRegionsItDoesNotJudge) {
    Rig r(22);
    r.Post().m_Block.method[2] = 0;
    Analysing(r);
    const auto curve = JudgeGood(r);
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->m_Block.flags & 7, 4);
}

TEST(AnalyzerJudging, PassingCurvesRecalculateTheReference) {
    Rig r(10);
    Analysing(r, 5);
    // Holding this pointer keeps the old reference alive, so a new one cannot get the same address
    // and the comparison below is sound.
    const auto first = r.block.m_spLearnCurve[0];
    EXPECT_EQ(r.Analyze(rig::MakeStroke(Stroke{})), ANA_RESULT_PASS);
    // Fewer than 16 learnt curves: every passing curve joins them and the reference is rebuilt.
    EXPECT_EQ(r.block._dqLearnCurves[0].size(), 1u);
    EXPECT_NE(r.block.m_spLearnCurve[0], first);
    // The rebuilt reference is only marked for sending and the countdown reloaded with the
    // interval; the curve goes out with a later stroke.
    EXPECT_EQ(r.analyzer.m_bSendReference[0], 1);
    EXPECT_EQ(r.analyzer.m_nAtrCountdown[0], 5);
    auto sent = rig::Drain(r.qA);
    EXPECT_EQ(rig::CountCode(sent, CMD_LEARN_CURVE), 0u);

    // The next passing curve says that the reference follows, and it does.
    Stroke s;
    s.seed = 7;
    EXPECT_EQ(r.Analyze(rig::MakeStroke(s)), ANA_RESULT_PASS);
    sent = rig::Drain(r.qA);
    // The order matters to a client: the run curve announces the reference, then the reference
    // arrives as the last command.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2]->Code(), CMD_RUN_CURVE);
    EXPECT_EQ(rig::DecodeCurve(sent[sent.size() - 2])->m_Block.referenceFollows, 1);
    EXPECT_EQ(sent.back()->Code(), CMD_LEARN_CURVE);
}

// The sums the next rebuild starts from are made between strokes, not on
// the path of the stroke whose curve passed. Whether a rebuild took sums
// made ahead shows when a learnt curve's points are changed in place after
// them (the logic never does so): the sums still hold the old points.
TEST(AnalyzerJudging, TheNextRebuildsSumsAreMadeBetweenStrokes) {
    for (const bool caughtUp : {false, true}) {
        SCOPED_TRACE(caughtUp ? "caught up" : "not caught up");
        Rig r(10);
        Analysing(r, 5);
        Stroke s;
        s.seed = 20;
        EXPECT_EQ(r.Analyze(rig::MakeStroke(s)), ANA_RESULT_PASS);
        auto& learnt = r.block._dqLearnCurves[0];
        ASSERT_EQ(learnt.size(), 1u);
        // The stroke only notes that sums are due; CatchUp makes them and clears the mark.
        EXPECT_TRUE(r.analyzer.m_bSumsDue[0]);
        if (caughtUp) {
            r.analyzer.CatchUp();
            EXPECT_FALSE(r.analyzer.m_bSumsDue[0]);
        }

        // The second entry copies the points before they are changed, so both rebuilds read the
        // same values for it and differ at most in the first entry.
        stLearnEntry next;
        next.points = learnt[0].points;
        next.startIndex = learnt[0].startIndex;
        next.peakCentre = learnt[0].peakCentre;
        // Sums made ahead still hold the first entry's old values; sums made during the rebuild
        // read the values raised by 50.
        for (double& v : learnt[0].points) v += 50.0;
        learnt.push_back(std::move(next));
        // The fresh rig has made no sums, so its rebuild reads each point as it is now and serves
        // as the yardstick.
        Rig fresh(10);
        fresh.block._dqLearnCurves[0] = learnt;
        r.analyzer.BuildReference(0);
        fresh.analyzer.BuildReference(0);
        const auto& got = r.block.m_spLearnCurve[0]->m_Points;
        const auto& want = fresh.block.m_spLearnCurve[0]->m_Points;
        ASSERT_EQ(got.size(), want.size());
        const bool same = std::equal(got.begin(), got.end(), want.begin());
        // Without CatchUp both rebuilds read the raised points and agree. After it the first one
        // works from the old sums, so the references must differ.
        EXPECT_EQ(same, !caughtUp) << (caughtUp ? "no sums were made ahead" : "the sums were made on the stroke's path");
    }

    // Target recalculation off: nothing is put off.
    Rig off(10);
    Analysing(off, 0);
    EXPECT_EQ(off.Analyze(rig::MakeStroke(Stroke{})), ANA_RESULT_PASS);
    EXPECT_FALSE(off.analyzer.m_bSumsDue[0]);
}

TEST(AnalyzerJudging, ARecalculatedReferenceThatStraysFailsTheTargetRecalculation) {
    Rig r(10);
    Analysing(r, 5);
    Stroke high;
    high.peak = 2.1;  // passes its regions, but moves the peak by about 100 force units
    high.noise = 0;
    // The rig's default of 100 would be too close to the expected shift; 20 puts a move from about
    // 2000 to 2100 clearly outside.
    r.block.m_dAtrTolerance[0] = 20.0;
    EXPECT_EQ(r.Analyze(rig::MakeStroke(high)), ANA_RESULT_ATR_FAILED);
    EXPECT_EQ(r.block.m_ChannelRec[0].steadyFail, 1);
    EXPECT_EQ(r.block.m_ChannelRec[0].failEvent, 1);
    // The stroke passes its regions, so it is the rebuilt reference alone that turns the result
    // into a failure and holds the curve back.
    EXPECT_EQ(rig::CountCode(rig::Drain(r.qA), CMD_RUN_CURVE), 0u) << "the curve is not sent";
}

TEST(AnalyzerJudging, AnalysingWithoutAReferenceJudgesNothing) {
    Rig r(10);
    r.block.m_ChannelRec[0].learningState = 0;  // no reference curve
    std::vector<double> points = rig::MakeStroke(Stroke{});
    // Analyze works on its own copy and leaves it in r.last, so that is what gets compared with
    // these values.
    const std::vector<double> before = points;
    EXPECT_EQ(r.Analyze(points), ANA_RESULT_NONE);
    EXPECT_EQ(r.last, before) << "the points are not touched";
    EXPECT_TRUE(rig::Drain(r.qA).empty());
    EXPECT_FALSE(r.block.m_spRunCurve[0].load());
}

TEST(AnalyzerJudging, ChannelsOutsideTheTablesAreNeverAnalysed) {
    // Indices on both sides of the tables. The group stays 0 and channel 0 is ready to judge, so
    // it is the channel number that stops the analysis.
    for (int channel : {-1, -2, 20, 1000}) {
        Rig r(10);
        Analysing(r);
        EXPECT_EQ(r.Analyze(rig::MakeStroke(Stroke{}), channel), ANA_RESULT_NONE) << channel;
        EXPECT_TRUE(rig::Drain(r.qA).empty()) << channel;
    }
}

TEST(AnalyzerJudging, UnreadableSamplesCountAsNoForce) {
    Rig r(10);
    Analysing(r);
    std::vector<double> points = rig::MakeStroke(Stroke{});
    // These points lie on the flat part before the rise, more than three flank widths from the
    // peak, where the force is practically 0 anyway. Reading them as 0 leaves the stroke's shape
    // alone and it can still pass.
    points[100] = std::nan("");
    points[101] = INFINITY;
    points[102] = -INFINITY;
    EXPECT_EQ(r.Analyze(points), ANA_RESULT_PASS);
    EXPECT_EQ(r.last[100], 0.0);
    EXPECT_EQ(r.last[101], 0.0);
    const auto curve = rig::LastCurve(rig::Drain(r.qA), CMD_RUN_CURVE);
    ASSERT_TRUE(curve);
    EXPECT_TRUE(std::isfinite(curve->GetPeak()));
}

TEST(AnalyzerJudging, AnalyzeCurveHoldsTheAnalyzersLockWhileAMethodRuns) {
    // A method that looks at the lock from another thread while it is being called.
    class Probe : public CAnalyzerMethodBase {
    public:
        explicit Probe(CAnalyzerBase& a) : analyzer(a) {}
        int Evaluate(uint8_t*, std::shared_ptr<CObjConfigPostAnalysis>, const double*, int*, int, const double*,
                     int*, double, int, int, uint32_t* p, uint32_t* n, int, int) override {
            *p = *n = 0;
            // Another thread has to try: the owner of a plain mutex must not try it again, and a
            // recursive one would let it in. A blocking lock would hang, as AnalyzeCurve holds the
            // lock until this call returns.
            std::thread other([&] { lockedElsewhere = !analyzer.Lock(std::try_to_lock).owns_lock(); });
            // Joining first makes the answer complete before the method returns and the test reads
            // it.
            other.join();
            return 0;
        }
        CAnalyzerBase& analyzer;
        bool lockedElsewhere = false;
    };
    Rig r(10);
    Analysing(r);
    auto probe = std::make_shared<Probe>(r.analyzer);
    r.analyzer.m_mapMethods[2] = CAnalyzerBase::stMethodEntry{nullptr, probe};
    JudgeGood(r);
    EXPECT_TRUE(probe->lockedElsewhere);
}

TEST(AnalyzerJudging, CommandLoopCallsBetweenCyclesKeepTheChannelWhole) {
    // The cycle thread judges and learns while the command loop resets and
    // recalculates the same channel: every call runs alone.
    Rig r(2);
    ASSERT_TRUE(r.LearnGood());
    std::atomic<bool> done{false};
    std::atomic<int> analysed{0};
    std::thread commandLoop([&] {
        // Overlap with the cycle thread's analyses, however the threads are scheduled.
        while (analysed.load() == 0) std::this_thread::yield();
        for (int k = 0; k < 100; ++k) {
            r.analyzer.ResetChannel(0);
            r.analyzer.RecalcRegions(0, true, true);
            r.analyzer.ReEvaluate(0);
        }
        done = true;
    });
    uint32_t seed = 1;
    std::vector<double> points;
    while (!done) {
        Stroke s;
        s.seed = seed++;
        points = rig::MakeStroke(s);
        int n = int(points.size());
        r.analyzer.AnalyzeCurve(0, points.data(), &n, 0, 0, 0);
        ++analysed;
        // Keeps the queue from growing for as long as the other thread runs.
        rig::Drain(r.qA);
    }
    commandLoop.join();
    // Read after the join, when no other thread touches the channel. Learning and resetting in
    // turn must not push the list past its maximum.
    EXPECT_LE(r.block._dqLearnCurves[0].size(), size_t(LEARN_CURVES_MAX));
    EXPECT_GT(seed, 1u);
}

}  // namespace
