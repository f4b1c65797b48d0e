// The emulator's bad strokes: each fault changes its stroke and no other.

#include <gtest/gtest.h>

#include <vector>

#include "tools/BoxEmulator/BoxEmulator.h"

namespace {

struct Stroke {
    uint16_t top = 0;    // the largest force value, in counts
    uint64_t topAt = 0;  // its instant within the cycle
};

// Strokes 1 to n of force ADC `adc` sampled without noise, one value per millisecond.
std::vector<Stroke> Sample(BoxEmulatorOptions o, int n, int adc = 1) {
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
        if (v[adc - 1] > s.top) s = {v[adc - 1], i % 100};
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
    EXPECT_EQ(ParseStrokeFault("flat"), StrokeFault::Flat);
    EXPECT_EQ(ParseStrokeFault("Low"), StrokeFault::None);
}

// Each force converter has its strokes: a fault named for one ADC spoils that
// ADC's stroke and leaves the other's as it was.
TEST(StrokeFaults, EachForceConverterCarriesItsOwnStrokes) {
    BoxEmulatorOptions o;
    o.faultAt = {{3, StrokeFault::HighPeak}};
    o.faultOn = {{{2, 2}, StrokeFault::LowPeak},
                 {{3, 1}, StrokeFault::None},  // stroke 3 high on ADC 2 only
                 {{4, 1}, StrokeFault::Flat},
                 {{5, 2}, StrokeFault::ShiftedPeak}};
    o.adcPeak[1] = 1.0;
    const auto one = Sample(o, 5, 1);
    const auto two = Sample(o, 5, 2);
    EXPECT_NEAR(double(two[0].top) / one[0].top, 0.5, 0.01) << "ADC 2 has a peak of its own";
    struct Case { int stroke; double oneTop, twoTop; bool twoShifted; };
    for (const Case c : {Case{2, 1.0, o.badFactor, false}, Case{3, 1.0, o.highFactor, false},
                         Case{4, 0.0, 1.0, false}, Case{5, 1.0, 1.0, true}}) {
        const auto& a = one[size_t(c.stroke - 1)];
        const auto& b = two[size_t(c.stroke - 1)];
        if (c.oneTop == 0.0) {
            EXPECT_NEAR(a.top * DAQ_SENSOR_SCALE, o.baseline, DAQ_SENSOR_SCALE) << "stroke " << c.stroke << " flat on ADC 1";
        } else {
            EXPECT_NEAR(double(a.top) / one[0].top, c.oneTop, 0.02) << "stroke " << c.stroke << " on ADC 1";
            EXPECT_EQ(a.topAt, one[0].topAt) << "stroke " << c.stroke << " on ADC 1";
        }
        EXPECT_NEAR(double(b.top) / two[0].top, c.twoTop, 0.02) << "stroke " << c.stroke << " on ADC 2";
        EXPECT_EQ(b.topAt > two[0].topAt + 5, c.twoShifted) << "stroke " << c.stroke << " on ADC 2";
    }

    o.badEvery = 2;
    o.badAdcs = 0x02;
    o.faultAt.clear();
    o.faultOn.clear();
    BoxEmulator box(o);
    EXPECT_EQ(box.FaultOf(4, 1), StrokeFault::None) << "bad strokes only on ADC 2";
    EXPECT_EQ(box.FaultOf(4, 2), StrokeFault::LowPeak);
}

// The distance converters follow the ram, which goes down to the bottom where
// a good stroke's force tops out and back up, in every cycle alike: a stroke
// whose force comes late shows it against the distance too.
TEST(StrokeFaults, DistanceFollowsTheRamWhateverTheForceDoes) {
    BoxEmulatorOptions o;
    o.rate = 1000;
    o.periodMs = 100;
    o.strokeMs = 60;
    o.noise = 0;
    o.travel = 4.0;
    o.faultAt = {{2, StrokeFault::ShiftedPeak}};
    BoxEmulator box(o);
    uint16_t bottom = 0;
    uint64_t bottomAt = 0;
    double forceAtHalfTravel[2] = {0, 0};
    for (uint64_t i = 0; i < 200; ++i) {
        uint16_t v[4];
        uint8_t inputs = 0;
        box.SampleAt(i, v, inputs);
        EXPECT_EQ(v[2], v[3]) << "both distance converters follow the ram";
        EXPECT_EQ(v[2] == 0, i % 100 <= 20 || i % 100 >= 80) << "the ram rests at the top between strokes, " << i;
        const uint16_t second = [&] {
            uint16_t w[4];
            uint8_t in = 0;
            box.SampleAt(i + 100, w, in);
            return w[2];
        }();
        EXPECT_EQ(v[2], second) << "the ram moves alike in every cycle, " << i;
        if (i < 100 && v[2] > bottom) bottom = v[2], bottomAt = i;
        // The force where the ram passes half its travel on the way down.
        if (i % 100 == 20 + 21) forceAtHalfTravel[i / 100] = v[0] * DAQ_SENSOR_SCALE;
    }
    EXPECT_NEAR(bottom * DAQ_DISTANCE_SCALE_10, 4.0, 0.01);
    EXPECT_EQ(bottomAt, 20u + 42u) << "at the good force's top, 0.7 of the stroke";
    EXPECT_LT(forceAtHalfTravel[1], 0.8 * forceAtHalfTravel[0]) << "the late stroke rises later on the distance axis";
}

}  // namespace
