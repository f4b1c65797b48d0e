// The exports' number texts equal the C library's "%.0f", "%.1f", "%.2f",
// "%d" and "%u" byte for byte, on the values where they could part: ties,
// signed zeros, the edge of the integer road, huge and non-finite values,
// and a spread of ordinary points.

#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "Strivel/LogDump/NumberText.h"

namespace {

std::string Printf(const char* format, double value) {
    char text[512];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::vector<double> Values() {
    std::vector<double> v = {0.0, -0.0, 0.4, -0.4, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994,
                             1999.5, 2000.5, 32767.0, -32768.0, 0.05, 0.15, 0.25, 0.35, 1.005, 2.675, -2.675,
                             1234.5678, 4503599627370495.5, 4503599627370497.0, 9007199254740993.0,
                             8.999999999999999e18, 9.0e18, 9.223372036854775e18, 1e19, -1e19, 1e300, -1e300,
                             DBL_MIN, -DBL_MIN, DBL_TRUE_MIN, DBL_MAX, -DBL_MAX,
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
    // Where the digits change in number.
    for (double d : {9.0, 10.0, 99.0, 100.0, 999.0, 1000.0, 9999.0, 10000.0, 99999.0, 99999.5, 100000.0, 1e6}) {
        v.push_back(d);
        v.push_back(-d);
    }
    // Points as the exports make them: whole values scaled by a factor, a gain and an offset.
    uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        const double raw = double(int16_t(x & 0xFFFF));
        const double scale = 1.0 + double((x >> 16) % 1000) / 997.0;
        v.push_back(raw);
        v.push_back(raw * scale + double((x >> 32) % 100) / 8.0);
        v.push_back(raw / 10.0);
    }
    return v;
}

TEST(NumberText, FixedEqualsPrintf) {
    struct Case {
        const char* format;
        int decimals;
    } cases[] = {{"%.0f", 0}, {"%.1f", 1}, {"%.2f", 2}};
    const std::vector<double> values = Values();
    for (const Case& c : cases) {
        for (double value : values) {
            std::string fixed, whole;
            logdump::AppendFixed(fixed, value, c.decimals);
            ASSERT_EQ(fixed, Printf(c.format, value)) << c.format << " of " << Printf("%.17g", value);
            if (c.decimals != 0) continue;
            logdump::AppendWhole(whole, value);
            ASSERT_EQ(whole, Printf("%.0f", value)) << "whole of " << Printf("%.17g", value);
        }
    }
}

TEST(NumberText, IntegersEqualPrintf) {
    const int32_t signedValues[] = {0, 1, -1, 42, -32768, std::numeric_limits<int32_t>::min(),
                                    std::numeric_limits<int32_t>::max()};
    for (int32_t v : signedValues) {
        std::string text;
        logdump::AppendInt(text, v);
        char expected[32];
        std::snprintf(expected, sizeof expected, "%d", v);
        EXPECT_EQ(text, expected);
    }
    const uint32_t unsignedValues[] = {0u, 7u, 65535u, std::numeric_limits<uint32_t>::max()};
    for (uint32_t v : unsignedValues) {
        std::string text;
        logdump::AppendInt(text, v);
        char expected[32];
        std::snprintf(expected, sizeof expected, "%u", v);
        EXPECT_EQ(text, expected);
    }
}

}  // namespace

namespace {

// A points cell list equals ",%.0f" of each scaled value, across the block
// boundaries of a string's block and the growths of a file's buffer.
TEST(NumberText, ScaledPointsEqualPrintf) {
    const std::vector<double> values = Values();
    struct Case {
        const char* name;
        double scale, gain, offset;
    } cases[] = {{"AsStored", 1.0, 1.0, 0.0}, {"Scaled", 0.2248, 1.0, 0.0}, {"GainAndOffset", 4.448, 1.013, -2.5}};
    for (const Case& c : cases) {
        std::string expected;
        for (double v : values) expected += Printf(",%.0f", v * c.scale * c.gain + c.offset);
        std::string text = "row";
        logdump::AppendScaledPoints(text, values, c.scale, c.gain, c.offset);
        ASSERT_EQ(text, "row" + expected) << c.name;
        // The same into a file's buffer, which grows from a small size on the way.
        logdump::TextBuffer buffer(64);
        buffer.Append("row");
        logdump::AppendScaledPoints(buffer, values.data(), values.size(), c.scale, c.gain, c.offset);
        ASSERT_EQ(buffer.View(), "row" + expected) << c.name;
    }
}

}  // namespace
