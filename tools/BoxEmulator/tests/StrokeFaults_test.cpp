// The emulator's bad strokes: each fault changes its stroke and no other.

#include <gtest/gtest.h>

#include <vector>

#include "tools/BoxEmulator/BoxEmulator.h"

namespace {

struct Stroke {
    uint16_t top = 0;    // the largest force value, in counts
    uint64_t topAt = 0;  // its instant within the cycle
};

// Strokes 1 to n sampled without noise, one value per millisecond.
std::vector<Stroke> Sample(BoxEmulatorOptions o, int n) {
    o.rate = 1000;
    o.periodMs = 100;
    o.strokeMs = 60;
    o.noise = 0;
    BoxEmulator box(o);
    std::vector<Stroke> strokes(static_cast<size_t>(n));
    for (uint64_t i = 0; i < uint64_t(n) * 100; ++i) {
        uint16_t v[4];
        uint8_t inputs = 0;
        box.SampleAt(i, v, inputs);
        Stroke& s = strokes[size_t(i / 100)];
        if (v[0] > s.top) s = {v[0], i % 100};
    }
    return strokes;
}

TEST(StrokeFaults, NamedStrokesCarryTheirFaults) {
    BoxEmulatorOptions o;
    o.faultAt = {{2, StrokeFault::LowPeak}, {3, StrokeFault::HighPeak}, {4, StrokeFault::ShiftedPeak}};
    const auto s = Sample(o, 5);
    EXPECT_NEAR(double(s[1].top) / s[0].top, o.badFactor, 0.02);
    EXPECT_NEAR(double(s[2].top) / s[0].top, o.highFactor, 0.02);
    EXPECT_NEAR(s[3].top, s[0].top, s[0].top * 0.02) << "a shifted stroke keeps its height";
    EXPECT_GE(s[3].topAt, s[0].topAt + 8) << "0.15 of a 60 ms stroke later";
    EXPECT_EQ(s[4].top, s[0].top);
    EXPECT_EQ(s[4].topAt, s[0].topAt);
}

TEST(StrokeFaults, BadStrokesTakeTheKindsInTurn) {
    BoxEmulatorOptions o;
    o.badEvery = 2;
    o.badKinds = {StrokeFault::HighPeak, StrokeFault::LowPeak};
    BoxEmulator box(o);
    const StrokeFault expected[] = {StrokeFault::None,    StrokeFault::HighPeak, StrokeFault::None,
                                    StrokeFault::LowPeak, StrokeFault::None,     StrokeFault::HighPeak};
    for (uint64_t n = 1; n <= 6; ++n) EXPECT_EQ(box.FaultOf(n), expected[n - 1]) << "stroke " << n;

    o.badKinds.clear();
    EXPECT_EQ(BoxEmulator(o).FaultOf(4), StrokeFault::LowPeak) << "a bad stroke without kinds has a low peak";
}

TEST(StrokeFaults, KindNames) {
    EXPECT_EQ(ParseStrokeFault("low"), StrokeFault::LowPeak);
    EXPECT_EQ(ParseStrokeFault("high"), StrokeFault::HighPeak);
    EXPECT_EQ(ParseStrokeFault("shift"), StrokeFault::ShiftedPeak);
    EXPECT_EQ(ParseStrokeFault("Low"), StrokeFault::None);
}

}  // namespace
