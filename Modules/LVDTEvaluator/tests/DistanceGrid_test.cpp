// The distance axis of a distance record and a stroke's force resampled onto it.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Modules/LVDTEvaluator/DistanceGrid.h"
#include "Shared/Records/ObjConfigSC.h"

using strivel::DistanceGrid;
using strivel::ForceOverDistance;

namespace {

// The grid is given as start, stop and step, in that order; points is the count expected from
// Points(), with the start point included.
struct PointsCase {
    const char* name;
    DistanceGrid grid;
    int points;
};

class GridPoints : public ::testing::TestWithParam<PointsCase> {};

TEST_P(GridPoints, OnePointPerStepFromStartToStop) { EXPECT_EQ(GetParam().grid.Points(), GetParam().points); }

// The count is the whole steps in the travel plus the start point: from 9 down to 1 in steps of
// 0.5 gives 16 + 1 = 17, and 1.0 in steps of 0.3 gives 3 + 1 = 4. A step of 5 over a travel of 1
// still gives two points. A zero or NaN step falls back to a fixed count, and a step that would
// need 100,001 points is held to kMaxPoints.
INSTANTIATE_TEST_SUITE_P(
    Table, GridPoints,
    ::testing::Values(PointsCase{"TenVoltsInTenths", {0.0, 10.0, 0.1}, 101},
                      PointsCase{"StopBelowStart", {9.0, 1.0, 0.5}, 17},
                      PointsCase{"StepThatDoesNotDivideTheTravel", {0.0, 1.0, 0.3}, 4},
                      PointsCase{"StartAtTheStopMeasuresNothing", {2.0, 2.0, 0.1}, 0},
                      PointsCase{"NoResolution", {0.0, 5.0, 0.0}, DistanceGrid::kPointsWithoutStep},
                      PointsCase{"NaNResolution", {0.0, 5.0, NAN}, DistanceGrid::kPointsWithoutStep},
                      PointsCase{"FinerThanTheLargestAxis", {0.0, 10.0, 0.0001}, DistanceGrid::kMaxPoints},
                      PointsCase{"StepLongerThanTheTravel", {0.0, 1.0, 5.0}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DistanceGrid, TakesStartStopAndResolutionOfTheRecord) {
    CObjConfigSCDistance record(0);
    record.m_Block.captureStart = 1.5;
    record.m_Block.captureStop = 8.5;
    record.m_Block.resolution = 0.05;
    const DistanceGrid g = DistanceGrid::Of(&record);
    // 7 V of travel at 0.05 V a step is 140 steps, so the indexes run from 0 to 140.
    EXPECT_EQ(g.Points(), 141);
    EXPECT_DOUBLE_EQ(g.Position(0), 1.5);
    EXPECT_DOUBLE_EQ(g.Position(140), 8.5);
    EXPECT_NEAR(g.Position(20), 2.5, 1e-12);
    const CObjConfigSCDistance defaults(0);
    EXPECT_EQ(DistanceGrid::Of(nullptr).Points(), DistanceGrid::Of(&defaults).Points())
        << "without a record the record's defaults";
}

// Flattens the pairs into the force-first layout that ForceOverDistance reads: {5, 1}, {7, 2}
// becomes 5, 1, 7, 2.
std::vector<double> Pairs(std::initializer_list<std::pair<double, double>> fd) {
    std::vector<double> v;
    for (auto [f, d] : fd) {
        v.push_back(f);
        v.push_back(d);
    }
    return v;
}

struct ResampleCase {
    const char* name;
    DistanceGrid grid;
    std::vector<double> pairs;
    std::vector<double> force;  // empty: nothing on the axis
};

class Resample : public ::testing::TestWithParam<ResampleCase> {};

TEST_P(Resample, ForceAtEveryPointOfTheAxis) {
    const auto& c = GetParam();
    // The leftover value shows that the output is replaced, not appended to, and emptied when no
    // pair lies on the axis.
    std::vector<double> out{99.0};
    // The count is that of values, not of pairs, so a case can end on half a pair.
    const bool any = ForceOverDistance(c.pairs.data(), int(c.pairs.size()), c.grid, out);
    EXPECT_EQ(any, !c.force.empty());
    ASSERT_EQ(out.size(), c.force.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.force[i], 1e-12) << "point " << i;
}

// Forces 1 at 0.9 and 3 at 1.2 both belong to point 1 and average to 2. An unread sample leaves a
// gap like any other: with NaN at distance 1, the point takes 2, midway between 1 and 3. On the
// return leg, 0.5 at distance 2 comes after the furthest pair and does not pull down the 2 already
// measured there.
INSTANTIATE_TEST_SUITE_P(
    Table, Resample,
    ::testing::Values(
        ResampleCase{"PairsOnThePoints", {0, 4, 1}, Pairs({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}), {0, 1, 2, 3, 4}},
        ResampleCase{"PairsNearAPointAreAveraged", {0, 2, 1}, Pairs({{1, 0.9}, {3, 1.2}, {8, 2}}), {0, 2, 8}},
        ResampleCase{"GapsAreInterpolated", {0, 4, 1}, Pairs({{2, 0}, {10, 4}}), {2, 4, 6, 8, 10}},
        ResampleCase{"BeforeTheFirstAndAfterTheLastPairNoForce", {0, 4, 1}, Pairs({{5, 1}, {7, 2}}), {0, 5, 7, 0, 0}},
        ResampleCase{"TheReturnLegIsLeftOut", {0, 4, 1}, Pairs({{1, 1}, {2, 2}, {9, 3}, {0.5, 2}, {0.1, 1}}),
                     {0, 1, 2, 9, 0}},
        ResampleCase{"StopBelowStart", {4, 0, 1}, Pairs({{1, 4}, {2, 3}, {3, 2}}), {1, 2, 3, 0, 0}},
        ResampleCase{"PairsOffTheAxisAndUnreadSamplesAreLeftOut", {0, 2, 1},
                     Pairs({{7, -3}, {1, 0}, {NAN, 1}, {3, 2}, {9, 40}}), {1, 2, 3}},
        ResampleCase{"AHalfPairAtTheEndIsLeftOut", {0, 1, 1}, {4, 0, 6, 1, 8}, {4, 6}},
        ResampleCase{"NoPairOnTheAxis", {0, 4, 1}, Pairs({{1, -2}, {1, 9}}), {}},
        ResampleCase{"AnAxisWithoutTravel", {3, 3, 1}, Pairs({{1, 3}}), {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
