// Unit mode 2 on the maker's box at its default 921,600 baud: two channels,
// each on its own force converter. The emulated box gives the two converters
// strokes of different heights and spoils some strokes on one converter
// only; each channel learns its own converter's strokes and fails exactly
// the strokes spoilt on it.

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "tests/support/LogicOnBox.h"

using namespace std::chrono_literals;

namespace {

constexpr uint64_t kLastStroke = 20;
constexpr double kPeak[2] = {2.0, 1.2};  // ADC 1 and ADC 2, in the driver's units
// Stroke -> the channel whose converter spoils it.
const std::map<uint64_t, int> kSpoiltOn = {{12, 1}, {15, 0}, {18, 1}};

class TwoChannels : public testsupport::LogicOnBox {
protected:
    void SetUp() override {
        BoxEmulatorOptions o;
        o.speed = 5;
        o.adcPeak[0] = kPeak[0];
        o.adcPeak[1] = kPeak[1];
        o.faultOn = {{{12, 2}, StrokeFault::LowPeak}, {{15, 1}, StrokeFault::HighPeak},
                     {{18, 2}, StrokeFault::HighPeak}};
        StartLogic(2, o);
    }
};

TEST_F(TwoChannels, EachChannelLearnsAndJudgesItsOwnConverter) {
    testsupport::CommandClient client = LocalClient();
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(FailResetsByTime(client));

    const testsupport::TwoChannelCurves r = CollectBoth(client, kLastStroke, 40s);
    EXPECT_EQ(box->LastConfig().adcEnable, 0x03) << "ADC 1 and ADC 2 at 921,600 baud";
    EXPECT_EQ(r.duplicates, 0);
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch + 1));
        EXPECT_GT(r.learnt[ch], 0) << "the channel learnt nothing";
        ASSERT_FALSE(r.byStroke[ch].empty()) << "no run curve";
        const uint64_t first = r.byStroke[ch].begin()->first;
        EXPECT_LT(first, kSpoiltOn.begin()->first) << "learning ended before the first spoilt stroke";
        for (uint64_t stroke = first; stroke <= kLastStroke; ++stroke) {
            const auto it = r.byStroke[ch].find(stroke);
            ASSERT_NE(it, r.byStroke[ch].end()) << "stroke " << stroke << " got no run curve";
            const CObjCurveVZK& c = it->second;
            const auto spoilt = kSpoiltOn.find(stroke);
            const bool mine = spoilt != kSpoiltOn.end() && spoilt->second == ch;
            EXPECT_EQ(c.IsPass(), !mine) << "stroke " << stroke << (mine ? " is spoilt here" : " is good here");
            if (!mine) {
                // Each channel carries its own converter's stroke height.
                EXPECT_NEAR(c.GetPeak(), kPeak[ch] * 1000.0, kPeak[ch] * 30.0) << "stroke " << stroke;
            }
        }
    }
}

}  // namespace
