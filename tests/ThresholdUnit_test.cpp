// Unit mode 11 end to end: the second family's one-channel unit on the
// emulated box, with AltEvaluator bound by name. The first strokes are
// learnt; then every stroke's force is held against the threshold band of
// the channel's analysis settings: good strokes pass, a low peak fails below
// the band, a high one above it, and a peak that only comes later passes,
// since the band judges the force and not its timing.

#include <gtest/gtest.h>

#include <chrono>
#include <map>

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

class ThresholdUnit : public testsupport::LogicOnBox {
protected:
    void SetUp() override {
        BoxEmulatorOptions o;
        o.speed = 5;
        o.faultAt = kFaults;
        StartLogic(11, o);
    }
};

TEST_F(ThresholdUnit, LearnsThenHoldsEveryStrokeAgainstTheBand) {
    testsupport::CommandClient client = LocalClient();
    ASSERT_TRUE(client.Connected());
    CObjConfigMachineOutputs outputs;
    outputs.Set(0, CObjConfigMachineOutputs::kFailReset, MI_RESET_TIME);
    ASSERT_TRUE(client.Send(*RecordCommand(outputs)));
    // The threshold preset of these units with a band around the normal stroke.
    CObjConfigPostAnalysis post(0, 11);
    post.m_Block.version = 9;
    post.SetByte(100, 112);
    post.m_Block.upperLimit[0] = kUpper;
    post.m_Block.lowerLimit[0] = kLower;
    ASSERT_TRUE(client.Send(*RecordCommand(post)));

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
        uint8_t expected = 0;
        if (fault != kFaults.end() && fault->second == StrokeFault::LowPeak) expected = 2;
        if (fault != kFaults.end() && fault->second == StrokeFault::HighPeak) expected = 1;
        EXPECT_EQ(c.m_Block.status[0], expected)
            << "stroke " << stroke << " peak " << c.GetPeak() << ":" << testsupport::FailingRegions(c);
        EXPECT_EQ(c.m_Block.status[1] | c.m_Block.status[2], 0) << "the disabled regions, stroke " << stroke;
    }
}

}  // namespace
