// The study's figures: what a stroke was judged by on each unit family, Cp
// and Cpk against one or two limits, and a channel's weakest region.
#include <gtest/gtest.h>

#include <cmath>

#include "Strivel/CapStudy/Capability.h"

namespace {

using capstudy::CapabilityOf;
using capstudy::JudgedValues;
using std::nullopt;

// Runs CapabilityOf over a table in which an empty cp or cpk means the figure must be absent, not
// zero.
TEST(Capability, CpAndCpkAgainstTheLimitsThatExist) {
    struct Case {
        const char* name;
        std::vector<double> values;
        std::optional<double> lower, upper;
        std::optional<double> cp, cpk;
    };
    // 1..5: mean 3, sample s = sqrt(2.5), 3s = 4.7434.
    const double s3 = 3 * std::sqrt(2.5);
    // In the first case the mean 3 lies 6 from both limits, so Cp = 12 / 9.4868 and Cpk = 6 /
    // 4.7434, both 1.265. In the second the lower limit is only 3 away: Cp falls to 0.949 and Cpk
    // to 0.632. An upper limit of 2 lies 1 below the mean and gives -0.211.
    const Case cases[] = {
        {"centred between two limits", {1, 2, 3, 4, 5}, -3.0, 9.0, 12 / (2 * s3), 6 / s3},
        {"off centre: Cpk from the nearer limit", {1, 2, 3, 4, 5}, 0.0, 9.0, 9 / (2 * s3), 3 / s3},
        {"upper limit alone: no Cp", {1, 2, 3, 4, 5}, nullopt, 9.0, nullopt, 6 / s3},
        {"lower limit alone: no Cp", {1, 2, 3, 4, 5}, -3.0, nullopt, nullopt, 6 / s3},
        {"mean beyond the limit: negative Cpk", {1, 2, 3, 4, 5}, nullopt, 2.0, nullopt, -1 / s3},
        {"one value has no spread", {4}, 0.0, 9.0, nullopt, nullopt},
        {"equal values have no spread", {4, 4, 4}, 0.0, 9.0, nullopt, nullopt},
        {"no values", {}, 0.0, 9.0, nullopt, nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const capstudy::stCapability f = CapabilityOf(c.values, c.lower, c.upper);
        EXPECT_EQ(f.count, c.values.size());
        // Presence is asserted first, because the value checks below dereference the result
        // wherever the table expects a figure.
        ASSERT_EQ(f.cp.has_value(), c.cp.has_value());
        ASSERT_EQ(f.cpk.has_value(), c.cpk.has_value());
        if (c.cp) {
            EXPECT_NEAR(*f.cp, *c.cp, 1e-9);
        }
        if (c.cpk) {
            EXPECT_NEAR(*f.cpk, *c.cpk, 1e-9);
        }
    }
}

// Builds a stroke straight from its result block, in the stored tenths of a percent. Lower limits
// are given as positive sizes, and upper[0] serves as the CDA-L limit on units that judge by
// CDA-L.
CObjCurveVZK Stroke(uint16_t cdaL, std::array<uint16_t, 3> positive, std::array<uint16_t, 3> negative,
                    std::array<uint16_t, 3> upper, std::array<uint16_t, 3> lower) {
    CObjCurveVZK c(0, 0);
    c.m_Block.cdaL = cdaL;
    for (int r = 0; r < 3; ++r) {
        c.m_Block.positive[r] = positive[size_t(r)];
        c.m_Block.negative[r] = negative[size_t(r)];
        c.m_Block.upperLimit[r] = upper[size_t(r)];
        c.m_Block.lowerLimit[r] = lower[size_t(r)];
    }
    return c;
}

TEST(Capability, AStrokeIsJudgedByItsCdaLOrByTheRegionsWithLimits) {
    struct Expected {
        int quantity;
        double value;
        std::optional<double> lower, upper;
    };
    struct Case {
        const char* name;
        uint8_t unitMode;
        CObjCurveVZK stroke;
        std::vector<Expected> judged;
    };
    // Region results and limits in tenths of a percent.
    const CObjCurveVZK krm = Stroke(35, {12, 0, 40}, {0, 7, 0}, {150, 0, 0}, {0, 0, 0});
    // Region 1 gives 2.0 between -4.0 and 5.0. Region 2 has a result of 9 but no limits, so it
    // must drop out. Region 3 has only a negative result, giving -1.5 between -3.0 and 3.0.
    const CObjCurveVZK tdm = Stroke(0, {20, 9, 0}, {0, 0, 15}, {50, 0, 30}, {40, 0, 30});
    const Case cases[] = {
        {"crimp monitor: the CDA-L against its limit", 1, krm, {{0, 3.5, nullopt, 15.0}}},
        {"type 22 judges by CDA-L too", 22, krm, {{0, 3.5, nullopt, 15.0}}},
        {"crimp monitor without a CDA-L limit judges nothing", 2, Stroke(35, {}, {}, {0, 50, 0}, {}), {}},
        {"second family: each region with limits, positive less negative", 10, tdm,
         {{1, 2.0, -4.0, 5.0}, {3, -1.5, -3.0, 3.0}}},
        {"second family: a region with one limit", 20, Stroke(0, {0, 30, 0}, {}, {0, 80, 0}, {}), {{2, 3.0, nullopt, 8.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto judged = JudgedValues(c.stroke, c.unitMode);
        // The sizes must agree before the loop indexes both lists.
        ASSERT_EQ(judged.size(), c.judged.size());
        for (size_t i = 0; i < judged.size(); ++i) {
            EXPECT_EQ(judged[i].quantity, c.judged[i].quantity);
            EXPECT_DOUBLE_EQ(judged[i].value, c.judged[i].value);
            // Comparing the optionals themselves also checks absence: an empty limit equals only
            // another empty one.
            EXPECT_EQ(judged[i].lower, c.judged[i].lower);
            EXPECT_EQ(judged[i].upper, c.judged[i].upper);
        }
    }
}

// Covers the path from Add through the series to Result, including the empty study, whose figures
// have no name.
TEST(Capability, AChannelShowsItsWeakestRegion) {
    capstudy::CChannelStudy study;
    EXPECT_EQ(study.Result().what, "");
    // Region 1 spreads little inside wide limits, region 3 much inside narrow ones.
    const uint16_t r1[] = {10, 12, 11, 13};
    const uint16_t r3[] = {5, 25, 0, 20};
    // Region 1 collects 1.0, 1.2, 1.1 and 1.3 within 10 either way, for a Cpk of about 22.8.
    // Region 3 collects 0.5, 2.5, 0.0 and 2.0 within 4 either way: mean 1.25, s about 1.19, Cpk
    // about 0.77. Region 2 has no limits and gets no series.
    for (int i = 0; i < 4; ++i)
        study.Add(Stroke(0, {r1[i], 0, r3[i]}, {}, {100, 0, 40}, {100, 0, 40}), 10);
    study.Add(Stroke(0, {}, {}, {}, {}), 10);  // a stroke without limits counts, but judges nothing
    EXPECT_EQ(study.Strokes(), 5u);
    const auto result = study.Result();
    EXPECT_EQ(result.what, "Region 3");
    const std::vector<double> values = {0.5, 2.5, 0.0, 2.0};
    const auto expected = CapabilityOf(values, -4.0, 4.0);
    ASSERT_TRUE(result.figures.cpk && expected.cpk);
    EXPECT_DOUBLE_EQ(*result.figures.cpk, *expected.cpk);
    // Four values against five strokes: the stroke without limits raised the stroke count but
    // added nothing to the series.
    EXPECT_EQ(result.figures.count, 4u);
}

}  // namespace
