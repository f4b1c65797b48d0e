// Unit modes 11 and 12 end to end: the second family's one-channel and
// two-channel units on the emulated box, with AltEvaluator bound by name. The
// first strokes are learnt; then every stroke's force is held against the
// threshold band of the channel's analysis settings: good strokes pass, a
// low peak fails below the band, a high one above it, and a peak that only
// comes later passes, since the band judges the force and not its timing.
// In unit mode 12 each channel is judged on its own converter: a stroke
// spoilt on one converter fails on that channel only.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>

#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "tests/support/LogicOnBox.h"

using namespace std::chrono_literals;

namespace {

constexpr uint64_t kLastStroke = 20;
const std::map<uint64_t, StrokeFault> kFaults = {
    {12, StrokeFault::LowPeak},      // 0.7 of the peak: 1400
    {15, StrokeFault::HighPeak},     // 1.3 of the peak: 2600
    {18, StrokeFault::ShiftedPeak},  // the same peak, later
};
constexpr uint16_t kUpper = 2400, kLower = 1600;  // around the normal peak of 2000

// The status a stroke's fault gives on the band: 2 below it, 1 above it.
uint8_t BandStatus(std::optional<StrokeFault> fault) {
    if (fault == StrokeFault::LowPeak) return 2;
    if (fault == StrokeFault::HighPeak) return 1;
    return 0;
}

class ThresholdUnit : public testsupport::LogicOnBox {
protected:
    void SetUp() override {
        BoxEmulatorOptions o;
        o.speed = 5;
        o.faultAt = kFaults;
        StartLogic(11, o);
    }
};

// The threshold preset of these units with a band around the normal stroke, on a channel.
bool SendBand(testsupport::CommandClient& client, int channel, uint8_t unitMode) {
    CObjConfigPostAnalysis post(channel, unitMode);
    post.m_Block.version = 9;
    post.SetByte(100, 112);
    post.m_Block.upperLimit[0] = kUpper;
    post.m_Block.lowerLimit[0] = kLower;
    return client.Send(*RecordCommand(post));
}

TEST_F(ThresholdUnit, LearnsThenHoldsEveryStrokeAgainstTheBand) {
    testsupport::CommandClient client = LocalClient();
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(FailResetsByTime(client));
    ASSERT_TRUE(SendBand(client, 0, 11));

    const testsupport::ReceivedCurves r = Collect(client, kLastStroke, 40s, 0);

    ASSERT_FALSE(r.learnt.empty()) << "no learn curve reached the client";
    ASSERT_FALSE(r.judged.empty()) << "no run curve reached the client; learnt " << r.learnt.size();
    EXPECT_EQ(r.duplicates, 0);
    const uint64_t firstJudged = r.judged.begin()->first;
    EXPECT_LT(firstJudged, kFaults.begin()->first) << "learning ended before the first fault";

    for (uint64_t stroke = firstJudged; stroke <= kLastStroke; ++stroke) {
        const auto it = r.judged.find(stroke);
        ASSERT_NE(it, r.judged.end()) << "stroke " << stroke << " got no run curve";
        const CObjCurveVZK& c = it->second;
        EXPECT_EQ(c.m_Block.upperLimit[0], kUpper) << "the band the screens draw, stroke " << stroke;
        EXPECT_EQ(c.m_Block.lowerLimit[0], kLower);
        const auto fault = kFaults.find(stroke);
        const uint8_t expected =
            BandStatus(fault != kFaults.end() ? std::optional<StrokeFault>(fault->second) : std::nullopt);
        EXPECT_EQ(c.m_Block.status[0], expected)
            << "stroke " << stroke << " peak " << c.GetPeak() << ":" << testsupport::FailingRegions(c);
        EXPECT_EQ(c.m_Block.status[1] | c.m_Block.status[2], 0) << "the disabled regions, stroke " << stroke;
    }
}

// Stroke and converter (1 ADC 1, 2 ADC 2) -> the fault the box puts there.
const std::map<std::pair<uint64_t, int>, StrokeFault> kFaultsOn = {
    {{12, 2}, StrokeFault::LowPeak},
    {{15, 1}, StrokeFault::HighPeak},
    {{17, 2}, StrokeFault::HighPeak},
    {{18, 1}, StrokeFault::ShiftedPeak},
};

class TwoChannelThresholdUnit : public testsupport::LogicOnBox {
protected:
    void SetUp() override {
        BoxEmulatorOptions o;
        o.speed = 5;
        o.faultOn = kFaultsOn;
        StartLogic(12, o);
    }
};

TEST_F(TwoChannelThresholdUnit, EachChannelHoldsItsOwnConverterAgainstItsBand) {
    testsupport::CommandClient client = LocalClient();
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(FailResetsByTime(client));
    ASSERT_TRUE(SendBand(client, 0, 12));
    ASSERT_TRUE(SendBand(client, 1, 12));

    const testsupport::TwoChannelCurves r = CollectBoth(client, kLastStroke, 45s);
    EXPECT_EQ(box->LastConfig().adcEnable, 0x03) << "ADC 1 and ADC 2";
    EXPECT_EQ(r.duplicates, 0);
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch + 1));
        EXPECT_GT(r.learnt[ch], 0) << "the channel learnt nothing";
        ASSERT_FALSE(r.byStroke[ch].empty()) << "no run curve";
        const uint64_t first = r.byStroke[ch].begin()->first;
        EXPECT_LT(first, kFaultsOn.begin()->first.first) << "learning ended before the first fault";
        for (uint64_t stroke = first; stroke <= kLastStroke; ++stroke) {
            const auto it = r.byStroke[ch].find(stroke);
            ASSERT_NE(it, r.byStroke[ch].end()) << "stroke " << stroke << " got no run curve";
            const CObjCurveVZK& c = it->second;
            EXPECT_EQ(c.m_Block.upperLimit[0], kUpper) << "stroke " << stroke;
            EXPECT_EQ(c.m_Block.lowerLimit[0], kLower);
            const auto fault = kFaultsOn.find({stroke, ch + 1});
            const uint8_t expected =
                BandStatus(fault != kFaultsOn.end() ? std::optional<StrokeFault>(fault->second) : std::nullopt);
            EXPECT_EQ(c.m_Block.status[0], expected)
                << "stroke " << stroke << " peak " << c.GetPeak() << ":" << testsupport::FailingRegions(c);
            EXPECT_EQ(c.m_Block.status[1] | c.m_Block.status[2], 0) << "the disabled regions, stroke " << stroke;
        }
    }
}

}  // namespace
