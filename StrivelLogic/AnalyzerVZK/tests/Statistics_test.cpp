// Where a curve starts, its peak centre, the capability figures and the
// automatic gain choice.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>

#include "StrivelLogic/AnalyzerVZK/HistoryStatistics.h"
#include "StrivelLogic/AnalyzerVZK/tests/AnalyzerRig.h"

namespace {

using rig::Rig;

// One search for the start index. The mode and recordThreshold go into the channel record, while
// threshold is the call's argument, which wins over the record when it is not 0.
struct StartCase {
    const char* name;
    int32_t mode;
    int32_t recordThreshold;
    int threshold;
    std::vector<double> points;
    int expected;
};

TEST(AnalyzerStatistics, FindStartIndex) {
    // Worked by hand for the rising curve: a threshold of 100 falls between 90 (index 3) and 120
    // (index 4), and 90 is nearer, giving 3. At 115 the nearer point is 120, giving 4. At 35 it is
    // 40, giving 2. On the falling curve, 100 lies between 160 (index 4) and 90 (index 5), giving
    // 5.
    const std::vector<double> rising = {0, 10, 40, 90, 120, 200, 300, 300, 300};
    const std::vector<double> falling = {0, 300, 300, 250, 160, 90, 40, 10, 0};
    const StartCase cases[] = {
        {"mode 0 never searches", 0, 100, 0, rising, 0},
        {"rising: the nearer of the two points around the crossing", 1, 100, 0, rising, 3},
        {"rising: the crossing point itself when it is nearer", 1, 115, 0, rising, 4},
        {"the argument overrides the record", 1, 100, 35, rising, 2},
        {"no threshold anywhere uses 100", 1, 0, 0, rising, 3},
        {"rising: a curve that never reaches the threshold", 1, 500, 0, rising, 0},
        {"falling: searched from the end", 2, 100, 0, falling, 5},
        {"falling: never reached", 2, 400, 0, falling, 0},
        {"mode 3: the peak centre", 3, 100, 0, {0, 10, 100, 100, 100, 10, 0}, 3},
    };
    for (const auto& c : cases) {
        // A fresh rig per case keeps one case's record settings out of the next.
        Rig r(2);
        r.block.m_ChannelRec[0].startIndexMode = c.mode;
        r.block.m_ChannelRec[0].startThreshold = c.recordThreshold;
        int n = int(c.points.size());
        EXPECT_EQ(r.analyzer.FindStartIndex(c.points.data(), &n, 0, c.threshold), c.expected) << c.name;
    }
}

TEST(AnalyzerStatistics, FindPeakCentre) {
    struct Case {
        const char* name;
        std::vector<double> points;
        int expected;
    };
    // The expected values fit edges taken just outside the plateau and a halved sum that is cut to
    // a whole number. In the second case the edges are 1 and 6, giving 3. In the third the left
    // edge is 1 and the right one falls back to the peak at 2, giving 1.
    const Case cases[] = {
        {"a flat curve: the peak index", {5, 5, 5, 5, 5}, 0},
        {"the middle of the plateau at 98 %", {0, 50, 99, 100, 99.5, 99, 50, 0}, 3},
        {"a plateau up to the end: its right edge falls back to the peak", {0, 10, 100, 100, 100}, 1},
        {"no force at all", {0, 0, 0}, 0},
    };
    Rig r(2);
    for (const auto& c : cases) {
        int n = int(c.points.size());
        EXPECT_EQ(r.analyzer.FindPeakCentre(c.points.data(), &n), c.expected) << c.name;
    }
}

TEST(AnalyzerStatistics, OneSidedSigma) {
    Rig r(2);
    // Nine values are one short of the minimum, so the result is 0 even though the limit of 100 is
    // far from the mean.
    std::deque<uint16_t> nine(9, 50);
    EXPECT_EQ(r.analyzer.OneSidedSigma(nine, 1000), 0.0f) << "fewer than 10 values";

    std::deque<uint16_t> spread = {40, 60, 40, 60, 40, 60, 40, 60, 40, 60};  // mean 50, sigma 10
    // The limit is passed in tenths, 800 meaning 80.0. The figure is the margin to the mean over
    // three sigma: 30 / 30 = 1.
    EXPECT_FLOAT_EQ(r.analyzer.OneSidedSigma(spread, 800), (80.0f - 50.0f) / 30.0f);

    // All equal: no spread, a bounded figure signed by the margin.
    std::deque<uint16_t> equal(12, 50);
    // With sigma 0 the plain formula would divide by zero. The limits here are 80, 30 and 50
    // against a mean of 50, so the margins are +30, -20 and 0, and the sign of the result must
    // follow them.
    const float inside = r.analyzer.OneSidedSigma(equal, 800);
    const float outside = r.analyzer.OneSidedSigma(equal, 300);
    EXPECT_TRUE(std::isfinite(inside));
    EXPECT_GT(inside, 10.0f);
    EXPECT_TRUE(std::isfinite(outside));
    EXPECT_LT(outside, -10.0f);
    EXPECT_EQ(r.analyzer.OneSidedSigma(equal, 500), 0.0f);
}

TEST(AnalyzerStatistics, TwoSidedSigmaTakesTheNearerLimit) {
    Rig r(10);
    // Histories lie in one table with three regions per channel, so the index is 3 x channel +
    // region.
    auto& h = r.block.m_dqRegionHistory[3 * 0 + 1];
    for (int i = 0; i < 10; ++i) h.push_back(uint16_t(i % 2 ? 1010 : 990));  // mean 1000, sigma 10
    // Band of the reference value 1000: -10 % .. +5 %.
    const float s = r.analyzer.TwoSidedSigma(0, 1, 50, 100, 1000.0);
    EXPECT_FLOAT_EQ(s, 50.0f / 30.0f);

    h.assign(12, 1000);
    EXPECT_TRUE(std::isfinite(r.analyzer.TwoSidedSigma(0, 1, 50, 100, 1000.0)));
    // Region 5 of channel 0 would land on table entry 5, which belongs to region 2 of channel 1,
    // so the region number has to be checked and not just the table index.
    EXPECT_EQ(r.analyzer.TwoSidedSigma(0, 5, 50, 100, 1000.0), 0.0f) << "no such region";
}

// One history at a time, in its order: the figures the joint pass must give bit for bit.
analyzer::stMoments OneAtATime(const std::deque<uint16_t>& h) {
    analyzer::stMoments m;
    if (h.empty()) return m;
    double sum = 0;
    for (uint16_t v : h) sum += double(v);
    m.mean = sum / double(h.size());
    double squares = 0;
    for (uint16_t v : h) squares += (double(v) - m.mean) * (double(v) - m.mean);
    m.sigma = std::sqrt(squares / double(h.size()));
    return m;
}

// Repeatable pseudo-random values from 0 to span - 1; span must not be 0. The 32-bit state wraps
// by design, and its upper half is used because the low bits of such a generator repeat after
// short periods.
std::deque<uint16_t> Spread(size_t n, uint32_t seed, uint16_t span) {
    std::deque<uint16_t> h;
    uint32_t x = seed * 2654435761u + 7u;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        h.push_back(uint16_t(x >> 16) % span);
    }
    return h;
}

// Stricter than ==, which would take 0.0 and -0.0 as equal.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(AnalyzerStatistics, HistoriesTakenTogetherGiveTheFiguresOfEachAlone) {
    struct Case {
        const char* name;
        std::vector<std::deque<uint16_t>> histories;
    };
    // The cases vary the number of histories, their lengths and their values. The last one needs
    // its size: 65,537 values of 65,535 just fill 32 bits, and 600,000 of them go far past that.
    const Case cases[] = {
        {"one full history", {Spread(1000, 1, 900)}},
        {"the six of three plug-in regions, full", {Spread(1000, 1, 900), Spread(1000, 2, 40), Spread(1000, 3, 65535),
                                                    Spread(1000, 4, 3), Spread(1000, 5, 1200), Spread(1000, 6, 2)}},
        {"lengths that differ: the longer ones go on alone", {Spread(1000, 7, 500), Spread(10, 8, 500), Spread(999, 9, 500),
                                                              Spread(257, 10, 60000)}},
        {"an empty history among others", {Spread(300, 11, 800), {}, Spread(12, 12, 800)}},
        {"a history of one value and one without spread", {{4711}, std::deque<uint16_t>(1000, 250)}},
        {"the largest values", {std::deque<uint16_t>(1000, 65535), Spread(1000, 13, 65535)}},
        {"more values than a 32-bit lane of the sum holds",
         {std::deque<uint16_t>(600000, 65535), Spread(600005, 14, 65535), Spread(7, 15, 65535)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const std::deque<uint16_t>*> ptrs;
        for (const auto& h : c.histories) ptrs.push_back(&h);
        // The result array sets the limit for the table above: a case may not hold more than
        // kJointHistories histories.
        analyzer::stMoments got[analyzer::kJointHistories];
        analyzer::JointMoments(ptrs.data(), ptrs.size(), got);
        for (size_t k = 0; k < c.histories.size(); ++k) {
            const analyzer::stMoments want = OneAtATime(c.histories[k]);
            EXPECT_TRUE(SameBits(got[k].mean, want.mean)) << "history " << k << ": mean " << got[k].mean << " vs " << want.mean;
            EXPECT_TRUE(SameBits(got[k].sigma, want.sigma)) << "history " << k << ": sigma " << got[k].sigma << " vs " << want.sigma;
        }
    }
}

TEST(AnalyzerStatistics, MeanStdDev) {
    Rig r(2);
    // Both start at -1 so that the zeros for an empty history prove the outputs were written.
    double sd = -1, mean = -1;
    r.analyzer.MeanStdDev({}, &sd, &mean);
    EXPECT_EQ(sd, 0.0);
    EXPECT_EQ(mean, 0.0);
    // The squared deviations from 5 add up to 32, and 32 / 8 = 4 gives sigma 2. Dividing by n - 1
    // would give about 2.14.
    r.analyzer.MeanStdDev({2, 4, 4, 4, 5, 5, 7, 9}, &sd, &mean);
    EXPECT_DOUBLE_EQ(mean, 5.0);
    EXPECT_DOUBLE_EQ(sd, 2.0);
}

TEST(AnalyzerStatistics, TimeStampStoresTheDayOfTheYear) {
    Rig r(2);
    int64_t plain = 0, stamped = 0;
    // 999 is no day of the year, so a value of at most 365 afterwards shows that slot 4 was
    // written.
    r.block.m_nYearDay[4] = 999;
    r.analyzer.GetLocalTime(&plain);
    r.analyzer.GetLocalTimeStamp(&stamped, 4);
    // The clock may tick between the two calls, so a difference of 1 is allowed.
    EXPECT_LE(stamped - plain, 1);
    EXPECT_LE(r.block.m_nYearDay[4], 365);
}

// The peak that makes the gain choice see x = 45,750 / (counts / (100 x gain)),
// built the way the choice computes it, so a boundary value lands exactly.
double PeakForX(double x, double gain) {
    const double kSensorScale = 7.856543304082411e-5;
    double peak = 45750.0 * 100.0 * 1000.0 * kSensorScale / x;
    for (int i = 0; i < 64; ++i) {
        const double counts = peak / 1000.0 / (kSensorScale / gain);
        const double seen = 45750.0 / (counts / (100.0 * gain));
        if (seen >= x) return peak;
        peak = std::nextafter(peak, 0.0);
    }
    return peak;
}

TEST(AnalyzerStatistics, SelectGainWithTheAcquisitionBox) {
    struct Case {
        const char* name;
        uint8_t code;
        double peak;
        uint8_t result;
        uint8_t newCode;
    };
    // The result is 45,750 x 1.01, about 46,208 counts at gain 1.
    const double fullScale = 45750.0 * 7.856543304082411e-5 * 1000.0 * 1.01;  // counts just above full scale at gain 1
    const Case cases[] = {
        {"x = 199.9 gives code 1", 0, PeakForX(199.9, 0.5), GAIN_CHANGED, 1},
        {"x = 200 gives code 2", 0, PeakForX(200.0, 0.5), GAIN_CHANGED, 2},
        {"counts of 20,000 at gain 1: x = 228.75, code 2", 1, 20000.0 * 7.856543304082411e-5 * 1000.0,
         GAIN_CHANGED, 2},
        {"the code in force is kept", 2, PeakForX(228.75, 2.0), GAIN_UNCHANGED, 2},
        {"small peak: the largest gain", 1, PeakForX(5000.0, 1.0), GAIN_CHANGED, 7},
        {"saturated at code 7: down to code 1", 7, fullScale * 16.0, GAIN_SATURATED, 1},
        {"saturated at code 1: down to code 0", 1, fullScale, GAIN_SATURATED, 0},
        {"saturated at code 0: nothing lower", 0, fullScale * 2.0, GAIN_UNCHANGED, 0},
        {"a zero peak says nothing", 4, 0.0, GAIN_UNCHANGED, 4},
        {"a NaN peak says nothing", 4, std::nan(""), GAIN_UNCHANGED, 4},
    };
    for (const auto& c : cases) {
        Rig r(2);
        // The gain code of channel 0 is device byte 20; channel 1 has byte 21.
        r.device->SetByte(20, c.code);
        const uint8_t channel = 0;
        EXPECT_EQ(r.analyzer.SelectGain(&channel, &c.peak, nullptr), c.result) << c.name;
        EXPECT_EQ(r.block.m_spConfigDevice->GetByte(20), c.newCode) << c.name;
        EXPECT_TRUE(rig::Drain(r.qA).empty()) << c.name << ": the box's code is not sent";
    }
}

TEST(AnalyzerStatistics, SelectGainWithOtherHardwareSendsTheSettings) {
    Rig r(2);
    r.block.m_nHardwareKind = 1;
    // For this hardware the byte holds the gain as a number, 10 here, and not a code from 0 to 7.
    r.device->SetByte(21, 10);
    const uint8_t channel = 1;
    const double peak = 1400.0;  // 1400 x 10 / 7 / 100 = 20
    EXPECT_EQ(r.analyzer.SelectGain(&channel, &peak, nullptr), GAIN_CHANGED);
    EXPECT_EQ(r.block.m_spConfigDevice->GetByte(21), 20);
    const auto sent = rig::Drain(r.qA);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->Code(), CMD_CONFIG_DEVICE);
    EXPECT_EQ(r.analyzer.SelectGain(&channel, &peak, nullptr), GAIN_UNCHANGED);
}

TEST(AnalyzerStatistics, SelectGainRefusesIndexesWithoutAGainItem) {
    Rig r(2);
    const uint8_t channel = 3;  // item 23 is no gain code
    const double peak = 100.0;
    // Byte 23 holds another setting, so refusing the channel also means leaving that byte as it
    // was.
    const uint8_t before = r.device->GetByte(23);
    EXPECT_EQ(r.analyzer.SelectGain(&channel, &peak, nullptr), GAIN_UNCHANGED);
    EXPECT_EQ(r.block.m_spConfigDevice->GetByte(23), before);
}

}  // namespace
