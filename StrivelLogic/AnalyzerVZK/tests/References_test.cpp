// The reference curve: the peak of a curve, the grouping of the learnt
// curves into the first reference, and its rebuilding during production.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>

#include "StrivelLogic/AnalyzerVZK/tests/AnalyzerRig.h"

namespace {

using rig::Rig;

TEST(AnalyzerReferences, CurvePeakAveragesElevenPointsAroundTheFirstMaximum) {
    struct Case {
        const char* name;
        std::vector<double> points;
        int index;
        double mean;
    };
    std::vector<double> middle(20, 1.0);
    middle[10] = 12.0;
    middle[14] = 12.0;  // a later equal maximum is not the peak
    const Case cases[] = {
        {"inside the curve", middle, 10, (9 * 1.0 + 2 * 12.0) / 11.0},
        {"within the first five points: the missing ones count as 0", {1, 9, 1, 1, 1, 1, 1, 1, 1, 1}, 1,
         (6 * 1.0 + 9.0) / 11.0},
        {"near the end: the window shrinks on the right", {1, 1, 1, 1, 1, 1, 1, 1, 9, 1}, 8, (5 * 1.0 + 9.0) / 6.0},
        {"no point above 0 keeps index 0", {0, -1, 0}, 0, -1.0 / 7.0},
    };
    for (const auto& c : cases) {
        const auto p = CAnalyzerVZK::CurvePeak(c.points.data(), int(c.points.size()));
        EXPECT_EQ(p.index, c.index) << c.name;
        EXPECT_DOUBLE_EQ(p.mean, c.mean) << c.name;
    }
}

// Learnt curves of the given peaks: flat curves whose even points hold the peak.
void Learnt(Rig& r, const std::vector<double>& peaks) {
    r.block.m_ChannelRec[0].startIndexMode = 0;  // aligned index for index
    auto& learnt = r.block._dqLearnCurves[0];
    learnt.clear();
    for (double peak : peaks) {
        stLearnEntry e;
        e.points.assign(40, peak * 0.5);
        for (size_t i = 0; i < e.points.size(); i += 2) e.points[i] = peak;
        e.peak = peak;
        learnt.push_back(e);
    }
}

std::vector<double> PeaksOf(const Rig& r) {
    std::vector<double> out;
    for (const auto& e : r.block._dqLearnCurves[0]) out.push_back(e.points[0]);
    return out;
}

TEST(AnalyzerReferences, GroupReferencesFindsTheLargestGroupWithinTheTolerance) {
    struct Case {
        const char* name;
        std::vector<double> peaks;
        int groupSize;
        bool found;
        std::vector<double> kept;
    };
    const Case cases[] = {
        {"group of 4 around the first curve; 120 is freed", {100, 101, 99, 100.5, 120}, 4, true,
         {101, 99, 100.5, 100}},
        {"a group of 5 is not there", {100, 101, 99, 100.5, 120}, 5, false, {100, 101, 99, 100.5, 120}},
        {"no two curves agree", {100, 110, 120, 130, 140}, 2, false, {100, 110, 120, 130, 140}},
        {"group size 1: the first curve", {100, 110, 120}, 1, true, {100}},
        {"a curve without force is no candidate", {0, 0, 100, 100.5}, 2, true, {100.5, 100}},
    };
    for (const auto& c : cases) {
        Rig r(2);
        r.block.m_spConfigLearn[0]->m_nMaxLearnVariation = 30;  // 3.0 %
        r.block.m_spConfigLearn[0]->m_nMinLearnSamples = c.groupSize;
        Learnt(r, c.peaks);
        EXPECT_EQ(r.analyzer.GroupReferences(0), c.found) << c.name;
        EXPECT_EQ(PeaksOf(r), c.kept) << c.name;
        EXPECT_EQ(bool(r.block.m_spLearnCurve[0]), c.found) << c.name;
    }
}

TEST(AnalyzerReferences, TheFirstReferenceIsTheMeanOfItsGroupAndIsSent) {
    Rig r(2);
    r.block.m_spConfigLearn[0]->m_nMinLearnSamples = 4;
    Learnt(r, {100, 101, 99, 100.5, 120});
    ASSERT_TRUE(r.analyzer.GroupReferences(0));
    const auto& ref = r.block.m_spLearnCurve[0];
    EXPECT_EQ(ref, r.block.m_spBaseReference[0]);
    EXPECT_DOUBLE_EQ(ref->m_Points[0], (100 + 101 + 99 + 100.5) / 4);
    EXPECT_EQ(ref->m_bLearn, 1);
    EXPECT_EQ(r.analyzer.m_nAtrCountdown[0], 5);
    EXPECT_EQ(r.block.m_ChannelRec[0].learningState, 0);
    const auto sent = rig::Drain(r.qA);
    EXPECT_EQ(rig::CountCode(sent, CMD_LEARN_CURVE), 1u);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0]->Code(), CMD_MODE);
    EXPECT_EQ(sent[0]->Payload()[0], MODE_REFERENCE_SET);
}

TEST(AnalyzerReferences, TheMembersAreAlignedOnTheirStartIndexes) {
    Rig r(2);
    r.block.m_ChannelRec[0].startIndexMode = 1;
    r.block.m_ChannelRec[0].startThreshold = 50;
    r.block.m_spConfigLearn[0]->m_nMinLearnSamples = 2;
    auto& learnt = r.block._dqLearnCurves[0];
    // The same step, two points later in the second curve.
    stLearnEntry a, b;
    a.points = {0, 0, 0, 100, 100, 100, 100, 100, 100, 100};
    b.points = {0, 0, 0, 0, 0, 100, 100, 100, 100, 100};
    learnt = {a, b};
    ASSERT_TRUE(r.analyzer.GroupReferences(0));
    const auto& ref = r.block.m_spLearnCurve[0]->m_Points;
    EXPECT_EQ(ref[2], 0.0);
    EXPECT_EQ(ref[3], 100.0);
}

// Learnt curves of one level with a single highest point in the middle.
void LearntLevel(Rig& r, double level, int count) {
    auto& learnt = r.block._dqLearnCurves[0];
    learnt.clear();
    for (int k = 0; k < count; ++k) {
        stLearnEntry e;
        e.points.assign(30, level);
        e.points[15] = level + 0.001;
        learnt.push_back(e);
    }
}

TEST(AnalyzerReferences, BuildReferenceKeepsThePeakNearTheLearntReference) {
    struct Case {
        const char* name;
        double level;
        bool accepted;
    };
    const Case cases[] = {
        {"inside the tolerance", 1050, true},
        {"outside the tolerance", 1200, false},
    };
    for (const auto& c : cases) {
        Rig r(2);
        auto base = std::make_shared<CObjCurveVZK>(0, 1);
        base->m_Block.peak = 1000.0f;
        r.block.m_spBaseReference[0] = base;
        r.block.m_dAtrTolerance[0] = 100.0;
        LearntLevel(r, c.level, 3);
        EXPECT_EQ(r.analyzer.BuildReference(0), c.accepted) << c.name;
        // Either way the new reference is in force.
        ASSERT_TRUE(r.block.m_spLearnCurve[0]) << c.name;
        EXPECT_NE(r.block.m_spLearnCurve[0], base) << c.name;
        EXPECT_NEAR(r.block.m_spLearnCurve[0]->m_Block.peak, c.level, 1.0) << c.name;
        EXPECT_EQ(r.block.m_spBaseReference[0], base) << c.name;
    }
}

TEST(AnalyzerReferences, BuildReferenceAlignsEntriesWithoutAStartOnTheirPeakCentres) {
    Rig r(2);
    auto& learnt = r.block._dqLearnCurves[0];
    stLearnEntry a, b;
    a.points.assign(30, 0.0);
    b.points.assign(30, 0.0);
    for (int i = 10; i < 16; ++i) a.points[size_t(i)] = 500;
    for (int i = 14; i < 20; ++i) b.points[size_t(i)] = 500;  // four points later, no start, no centre
    learnt = {a, b};
    ASSERT_TRUE(r.analyzer.BuildReference(0));
    const auto& ref = r.block.m_spLearnCurve[0]->m_Points;
    EXPECT_EQ(ref[10], 500.0);
    EXPECT_EQ(ref[15], 500.0);
    EXPECT_EQ(ref[16], 0.0);
}

// The centre found in a learnt curve is kept with it for the next rebuild;
// a rebuild after the list changed must align the curves it holds now: a
// list learnt anew in place (its entries assigned over the old ones, with
// points of the same length) and a curve added with the oldest dropped.
TEST(AnalyzerReferences, RebuildsAlignTheLearntCurvesTheListHoldsNow) {
    Rig r(2);
    auto& learnt = r.block._dqLearnCurves[0];
    // A curve of 30 points, 500 from `from` for six points, no start index, no centre.
    const auto plateau = [](int from) {
        stLearnEntry e;
        e.points.assign(30, 0.0);
        for (int i = from; i < from + 6; ++i) e.points[size_t(i)] = 500;
        return e;
    };
    // Where the reference is 500: its plateau lies on the base's (the first curve's) place.
    const auto plateauOf = [&r] {
        std::vector<int> at;
        const auto& ref = r.block.m_spLearnCurve[0]->m_Points;
        for (size_t i = 0; i < ref.size(); ++i)
            if (ref[i] == 500.0) at.push_back(int(i));
        return at;
    };
    const std::vector<int> from10 = {10, 11, 12, 13, 14, 15}, from4 = {4, 5, 6, 7, 8, 9};

    learnt = {plateau(10), plateau(14)};
    ASSERT_TRUE(r.analyzer.BuildReference(0));
    EXPECT_EQ(plateauOf(), from10);
    ASSERT_TRUE(r.analyzer.BuildReference(0));
    EXPECT_EQ(plateauOf(), from10) << "the same list again";

    learnt = {plateau(4), plateau(20)};
    ASSERT_TRUE(r.analyzer.BuildReference(0));
    EXPECT_EQ(plateauOf(), from4) << "the list learnt anew";

    learnt.push_back(plateau(12));
    learnt.pop_front();  // the base is now the curve at 20
    ASSERT_TRUE(r.analyzer.BuildReference(0));
    EXPECT_EQ(plateauOf(), (std::vector<int>{20, 21, 22, 23, 24, 25})) << "a curve added, the oldest dropped";
}

// After learning, the run curves appended for the recalculation are aligned
// on their peak centres (no start index) while the learnt curves carry start
// indexes; a run curve longer than every learnt one becomes the base, and the
// learnt curves must still line up with it on the stroke, not on their starts.
TEST(AnalyzerReferences, BuildReferenceLinesUpLearntCurvesWithABaseAlignedOnItsPeakCentre) {
    Rig r(2);
    auto& learnt = r.block._dqLearnCurves[0];
    stLearnEntry a, b, run;
    a.points.assign(50, 0.0);
    for (int i = 10; i < 30; ++i) a.points[size_t(i)] = i < 15 ? 499 : 500;  // the peak's window lies on the stroke
    a.startIndex = 8;  // where the stroke rises above the start threshold
    b = a;
    run.points.assign(60, 0.0);  // the longest: the base
    std::copy(a.points.begin(), a.points.end(), run.points.begin());
    int runCount = run.Count();
    run.peakCentre = r.analyzer.FindPeakCentre(run.points.data(), &runCount);  // as the analysis aligned it
    ASSERT_GT(run.peakCentre, 0);
    learnt = {a, b, run};
    auto base = std::make_shared<CObjCurveVZK>(0, 1);
    base->m_Block.peak = 500.0f;
    r.block.m_spBaseReference[0] = base;
    r.block.m_dAtrTolerance[0] = 50.0;
    EXPECT_TRUE(r.analyzer.BuildReference(0)) << "the recalculated reference keeps the stroke's peak";
    const auto& ref = r.block.m_spLearnCurve[0]->m_Points;
    ASSERT_EQ(ref.size(), 60u);
    for (size_t i = 0; i < ref.size(); ++i) EXPECT_EQ(ref[i], i < a.points.size() ? a.points[i] : 0.0) << "point " << i;
}

// The reference is added up in blocks of points; each point must still be
// the mean of the entries covering it, added in the entries' order.
TEST(AnalyzerReferences, BuildReferenceIsThePointWiseMeanInTheEntriesOrder) {
    struct Entry {
        int count;
        int32_t start;
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
    };
    const Case cases[] = {
        {"aligned entries of one length", {{64, 5}, {64, 5}, {64, 5}, {64, 5}, {64, 5}}},
        {"a length that no block divides", {{53, 5}, {53, 5}, {53, 5}}},
        {"fewer points than a block", {{11, 5}, {11, 5}}},
        {"entries shifted both ways", {{70, 9}, {70, 12}, {70, 4}, {70, 20}, {70, 1}}},
        {"a short entry inside the longest", {{90, 5}, {23, 30}, {90, 5}, {61, 2}}},
        {"an entry that covers nothing of the base", {{40, 5}, {10, 200}, {40, 6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(10);
        auto& learnt = r.block._dqLearnCurves[0];
        uint32_t x = 12345;
        for (const Entry& e : c.entries) {
            stLearnEntry le;
            le.startIndex = e.start;
            for (int i = 0; i < e.count; ++i) {
                x = x * 1664525u + 1013904223u;
                le.points.push_back(1000.0 + double(x >> 8) / 7.0);  // fractions: the order of the sum shows
            }
            learnt.push_back(le);
        }
        r.analyzer.BuildReference(0);
        size_t base = 0;
        for (size_t k = 1; k < learnt.size(); ++k)
            if (learnt[k].Count() > learnt[base].Count()) base = k;
        const auto& ref = r.block.m_spLearnCurve[0]->m_Points;
        ASSERT_EQ(ref.size(), learnt[base].points.size());
        for (size_t p = 0; p < ref.size(); ++p) {
            double sum = 0;
            int taken = 0;
            for (const auto& e : learnt) {
                const long idx = long(e.startIndex) + long(p) - learnt[base].startIndex;
                if (idx < 0 || idx >= long(e.points.size())) continue;
                sum += e.points[size_t(idx)];
                ++taken;
            }
            const double expected = taken ? sum / taken : 0.0;
            EXPECT_EQ(std::memcmp(&ref[p], &expected, sizeof expected), 0) << "point " << p;
        }
    }
}


// The sums made ahead of a rebuild stand in for the learnt curves it keeps:
// its reference must be the one added up from the list, to the last bit,
// whatever became of the list in between.
TEST(AnalyzerReferences, ARebuildFromSumsMadeAheadIsTheRebuildFromTheList) {
    using List = std::deque<stLearnEntry>;
    uint32_t x = 777;
    // A curve of `count` points from `start` (0: aligned on its peak centre,
    // a plateau at `start` then), its points with fractions: the order of a sum shows.
    const auto curve = [&x](int count, int32_t start, int plateau = 0) {
        stLearnEntry e;
        e.startIndex = start;
        for (int i = 0; i < count; ++i) {
            x = x * 1664525u + 1013904223u;
            e.points.push_back(1000.0 + double(x >> 8) / 7.0);
        }
        if (plateau > 0)
            for (int i = plateau; i < plateau + 6 && i < count; ++i) e.points[size_t(i)] = 2e6;
        return e;
    };
    // The list of `n` curves of 70 points, their starts shifted both ways.
    const auto list = [&curve](int n) {
        List l;
        for (int k = 0; k < n; ++k) l.push_back(curve(70, 5 + (k * 7) % 11));
        return l;
    };
    // What the recalculation does with a new curve.
    const auto add = [](List& l, stLearnEntry e) {
        l.push_back(std::move(e));
        while (l.size() > size_t(LEARN_CURVES_MAX)) l.pop_front();
    };
    struct Case {
        const char* name;
        List learnt;
        std::function<void(List&)> between;  // after the sums were made, before the rebuild
    };
    List centred;
    for (int k = 0; k < LEARN_CURVES_MAX; ++k) centred.push_back(curve(60 + k % 3, 0, 20 + k % 5));
    const Case cases[] = {
        {"a full list, the new curve no longer than the base", list(16), [&](List& l) { add(l, curve(60, 9)); }},
        {"a new curve longer than every learnt one: it is the base", list(16), [&](List& l) { add(l, curve(90, 7)); }},
        {"a list not yet full: nothing is dropped", list(6), [&](List& l) { add(l, curve(70, 12)); }},
        {"a new curve that covers the base in part", list(16), [&](List& l) { add(l, curve(40, 60)); }},
        {"the list learnt anew in place, of the same lengths",
         list(16),
         [&](List& l) {
             for (stLearnEntry& e : l) e = curve(e.Count(), e.startIndex);
             add(l, curve(60, 9));
         }},
        {"start indexes found again in place",
         list(16),
         [&](List& l) {
             for (size_t k = 0; k < l.size(); k += 3) l[k].startIndex += 2;
             add(l, curve(60, 9));
         }},
        {"curves aligned on their peak centres", centred, [&](List& l) { add(l, curve(61, 0, 22)); }},
        {"two curves added before the rebuild", list(16),
         [&](List& l) {
             add(l, curve(60, 9));
             add(l, curve(65, 3));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig ahead(10), fresh(10);
        ahead.block._dqLearnCurves[0] = c.learnt;
        ahead.analyzer.PrepareRebuild(0);
        c.between(ahead.block._dqLearnCurves[0]);
        fresh.block._dqLearnCurves[0] = ahead.block._dqLearnCurves[0];
        const bool built = ahead.analyzer.BuildReference(0);
        EXPECT_EQ(built, fresh.analyzer.BuildReference(0));
        const auto& got = ahead.block.m_spLearnCurve[0]->m_Points;
        const auto& want = fresh.block.m_spLearnCurve[0]->m_Points;
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0);

        // A second rebuild, its sums made ahead again after the first.
        ahead.analyzer.PrepareRebuild(0);
        add(ahead.block._dqLearnCurves[0], curve(58, 4));
        fresh.block._dqLearnCurves[0] = ahead.block._dqLearnCurves[0];
        EXPECT_EQ(ahead.analyzer.BuildReference(0), fresh.analyzer.BuildReference(0));
        const auto& again = ahead.block.m_spLearnCurve[0]->m_Points;
        const auto& wantAgain = fresh.block.m_spLearnCurve[0]->m_Points;
        ASSERT_EQ(again.size(), wantAgain.size());
        EXPECT_EQ(std::memcmp(again.data(), wantAgain.data(), again.size() * sizeof(double)), 0) << "the second";
    }
}

}  // namespace
