// The peak, peak-centre and start searches take the points in blocks;
// each must give what the walk point by point gives, whatever the length
// (the last points of a curve go one by one) and wherever ties, unreadable
// samples and whole-number maxima lie.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "StrivelLogic/AnalyzerVZK/tests/AnalyzerRig.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- the walks point by point ----

int WalkPeakIndex(const double* p, int n) {
    // Starting at 0 with a strict comparison sets three rules: the first of equal maxima wins, a
    // curve with nothing above 0 gives index 0, and NaN is passed over because comparing with it
    // is false.
    double maximum = 0;
    int index = 0;
    for (int i = 0; i < n; ++i)
        if (p[i] > maximum) {
            maximum = p[i];
            index = i;
        }
    return index;
}

int WalkPeakCentre(const double* p, int n) {
    double maximum = 0;
    int peak = 0;
    for (int i = 0; i < n; ++i)
        if (p[i] > maximum) {
            // Keeping only the whole part lets a later point with the same whole number take over.
            // On a flat 200.75 each point beats the stored 200, so the peak moves to the last one;
            // on a flat 200.0 it stays on the first.
            maximum = std::trunc(p[i]);
            peak = i;
        }
    // Example: 0.5, 10.5, 20.5, 30.5 has the maximum 30 at index 3 and the level 29, from 29.4.
    // The left edge is index 2, the right edge stays at 3, and the centre is 2 + 1 / 2 = 2.
    const double level = std::trunc(0.98 * maximum);
    // A side that never falls to the level keeps the peak as its edge. The left walk ends at index
    // 1, so point 0 is not tested.
    int left = peak, right = peak;
    for (int i = peak; i >= 1; --i)
        if (p[i] <= level) {
            left = i;
            break;
        }
    for (int i = peak; i < n; ++i)
        if (p[i] <= level) {
            right = i;
            break;
        }
    return left + (right - left) / 2;
}

int WalkStartIndex(const double* p, int n, int mode, double thr) {
    // Picks the closer of the crossing point i and its neighbour j, with ties going to j. Only j's
    // distance is truncated: at threshold 100 with 99.5 before 100.5, j's distance becomes 0 and j
    // wins, though both are 0.5 away.
    auto pick = [&](int i, int j) { return std::abs(std::trunc(p[j] - thr)) > p[i] - thr ? i : j; };
    // Mode 1 searches forward and leaves out the first point and the last two; other modes search
    // backward and leave out the last point and the first two. Both ranges keep the neighbour
    // inside the curve, and fewer than four points give 0.
    if (mode == 1) {
        for (int i = 1; i <= n - 3; ++i)
            if (p[i] >= thr) return pick(i, i - 1);
    } else {
        for (int i = n - 2; i >= 2; --i)
            if (p[i] >= thr) return pick(i, i + 1);
    }
    return 0;
}

// ---- the curves: each shape at every length from 0 to 21 ----

struct Shape {
    const char* name;
    // Receives the length as well as the index, so that a shape can place a feature on the last
    // point or in the middle at any length.
    double (*at)(int i, int n);
};

const Shape kShapes[] = {
    {"rising", [](int i, int) { return 10.0 * i + 0.5; }},
    {"falling", [](int i, int n) { return 10.0 * (n - i) + 0.25; }},
    {"a hump with a fractional top", [](int i, int n) { return 300.5 - std::fabs(i - n / 2.0) * 40; }},
    {"a flat whole-number plateau", [](int, int) { return 200.0; }},
    {"a flat fractional plateau", [](int, int) { return 200.75; }},
    {"ties on the first and last points", [](int i, int n) { return i == 0 || i == n - 1 ? 500.0 : 100.0; }},
    {"the maximum on the last point", [](int i, int n) { return i == n - 1 ? 500.5 : 100.0 + i; }},
    {"points within one whole number of the top", [](int i, int) { return 200.0 + (i % 3) * 0.25; }},
    {"whole-number top reached twice", [](int i, int) { return i % 5 == 2 ? 300.0 : 299.5; }},
    {"below 1 only", [](int i, int) { return (i % 4) * 0.2; }},
    {"nothing above 0", [](int i, int) { return -1.0 * i; }},
    {"all zero", [](int, int) { return 0.0; }},
    {"unreadable samples", [](int i, int) { return i % 3 == 1 ? kNaN : 50.0 + i; }},
    {"infinite samples", [](int i, int) { return i % 4 == 3 ? (i % 8 == 3 ? kInf : -kInf) : 50.5; }},
};

struct Curve {
    std::string name;
    std::vector<double> points;
};

// Fourteen shapes at 22 lengths make 308 curves. Consecutive lengths vary how many points remain
// after the last full block, and the name carries shape and length so that a failure can be
// traced.
std::vector<Curve> Curves() {
    std::vector<Curve> out;
    for (const Shape& s : kShapes)
        for (int n = 0; n <= 21; ++n) {
            Curve c{std::string(s.name) + ", " + std::to_string(n) + " points", {}};
            for (int i = 0; i < n; ++i) c.points.push_back(s.at(i, n));
            out.push_back(std::move(c));
        }
    return out;
}

// Compares bits, not values: a NaN equals the same NaN, and 0.0 differs from -0.0, neither of
// which holds for ==.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(AnalyzerPointSearch, PeakAsTheWalk) {
    for (const Curve& c : Curves()) {
        const int n = int(c.points.size());
        const auto peak = CAnalyzerVZK::CurvePeak(c.points.data(), n);
        EXPECT_EQ(peak.index, WalkPeakIndex(c.points.data(), n)) << c.name;
        // An empty curve has no window to average, so only its index is compared.
        if (n > 0) {
            EXPECT_TRUE(SameBits(peak.mean, CAnalyzerVZK::PeakWindowMean(c.points.data(), n, peak.index))) << c.name;
        }
    }
}

// The expected peak comes from the cleaned curve, not the raw one. With infinite samples the raw
// walk would stop at the infinity at index 3, whereas after zeroing the first 50.5 at index 0 is
// the peak.
TEST(AnalyzerPointSearch, UnreadableSamplesBecomeZeroAndThePeakIsTheWalks) {
    for (const Curve& c : Curves()) {
        const int n = int(c.points.size());
        std::vector<double> expected = c.points;
        for (double& v : expected)
            if (!std::isfinite(v)) v = 0.0;
        // The search overwrites its input, so it works on a copy and the zeroed points can be
        // compared afterwards.
        std::vector<double> points = c.points;
        const auto peak = CAnalyzerVZK::ZeroUnreadableAndFindPeak(points.data(), n);
        EXPECT_EQ(peak.index, WalkPeakIndex(expected.data(), n)) << c.name;
        for (int i = 0; i < n; ++i)
            EXPECT_TRUE(SameBits(points[size_t(i)], expected[size_t(i)])) << c.name << ", point " << i;
    }
}

TEST(AnalyzerPointSearch, PeakCentreAsTheWalk) {
    rig::Rig r(10);
    for (const Curve& c : Curves()) {
        int n = int(c.points.size());
        if (n == 0) continue;  // no points: 0 without a walk
        EXPECT_EQ(r.analyzer.FindPeakCentre(c.points.data(), &n), WalkPeakCentre(c.points.data(), n)) << c.name;
    }
}

// The mode is read from channel 0's record, while the threshold is an argument. Thresholds 200,
// 300 and 500 equal the tops of some shapes exactly, which tests the "at or above" comparison. The
// 500s on the end points lie outside both search ranges, so that shape gives 0 at threshold 500.
TEST(AnalyzerPointSearch, StartIndexAsTheWalk) {
    rig::Rig r(10);
    for (const Curve& c : Curves())
        for (int mode : {1, 2})
            for (int threshold : {1, 100, 200, 300, 500}) {
                r.block.m_ChannelRec[0].startIndexMode = mode;
                int n = int(c.points.size());
                EXPECT_EQ(r.analyzer.FindStartIndex(c.points.data(), &n, 0, threshold),
                          WalkStartIndex(c.points.data(), n, mode, threshold))
                    << c.name << ", mode " << mode << ", threshold " << threshold;
            }
}

}  // namespace
