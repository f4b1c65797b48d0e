// The main road, end to end: the emulated acquisition box streams crimp
// strokes on a pseudo-terminal, StrivelServer.so (loaded by name, as its host
// loads it) samples them through DeviceVexum, cuts, learns and judges them,
// and a client on the local link receives the curves. The first strokes are
// learnt; every stroke after them arrives as one run curve that passes when
// the stroke is good and fails, in the region it spoils, when the emulator
// spoils it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>

#include "Shared/Records/ObjConfigMachineIO.h"
#include "tests/support/LogicOnBox.h"
#include "tests/support/Waits.h"

using namespace std::chrono_literals;

namespace {

constexpr uint64_t kLastStroke = 20;
const std::map<uint64_t, StrokeFault> kFaults = {
    {12, StrokeFault::LowPeak},
    {15, StrokeFault::HighPeak},
    {18, StrokeFault::ShiftedPeak},
};

class MainRoad : public testsupport::LogicOnBox {
protected:
    void SetUp() override {
        // The maker's box, unit mode 1: one channel measuring by time.
        BoxEmulatorOptions o;
        o.speed = 5;  // five strokes a second
        o.faultAt = kFaults;
        StartLogic(1, o);
    }
};

using testsupport::FailingRegions;

TEST_F(MainRoad, LearnsThenJudgesEveryStroke) {
    testsupport::CommandClient client = LocalClient();
    ASSERT_TRUE(client.Connected());
    // A failing stroke must not stop the press for the operator: the Fail
    // output of this machine resets by time, so every stroke is judged.
    CObjConfigMachineOutputs outputs;
    outputs.Set(0, CObjConfigMachineOutputs::kFailReset, MI_RESET_TIME);
    ASSERT_TRUE(client.Send(*RecordCommand(outputs)));

    const testsupport::ReceivedCurves r = Collect(client, kLastStroke, 40s);

    ASSERT_FALSE(r.learnt.empty()) << "no learn curve reached the client";
    ASSERT_FALSE(r.judged.empty()) << "no run curve reached the client; learnt " << r.learnt.size();
    EXPECT_EQ(r.duplicates, 0) << "a stroke was sent twice";
    const uint64_t firstJudged = r.judged.begin()->first;
    EXPECT_LT(firstJudged, kFaults.begin()->first) << "learning ended before the first fault";
    for (const CObjCurveVZK& c : r.learnt) EXPECT_EQ(c.m_nChannel, 0);

    for (uint64_t stroke = firstJudged; stroke <= kLastStroke; ++stroke) {
        const auto it = r.judged.find(stroke);
        ASSERT_NE(it, r.judged.end()) << "stroke " << stroke << " got no run curve";
        const CObjCurveVZK& c = it->second;
        EXPECT_EQ(c.m_nChannel, 0);
        const auto fault = kFaults.find(stroke);
        if (fault == kFaults.end()) {
            EXPECT_TRUE(c.IsPass()) << "good stroke " << stroke << " failed:" << FailingRegions(c);
            EXPECT_NEAR(c.GetPeak(), 2000.0, 50.0) << "stroke " << stroke;
            continue;
        }
        EXPECT_FALSE(c.IsPass()) << "fault of stroke " << stroke << " passed";
        double positive = 0, negative = 0;
        for (uint8_t region = 0; region < 3; ++region) {
            if (c.m_Block.status[region] == 0) continue;
            positive = std::max(positive, c.GetPositiveDeviation(region));
            negative = std::max(negative, c.GetNegativeDeviation(region));
        }
        switch (fault->second) {
        case StrokeFault::LowPeak:
            EXPECT_LT(c.GetPeak(), 1600.0) << "stroke " << stroke << " is the low one";
            EXPECT_GT(negative, positive) << "a low peak falls short:" << FailingRegions(c);
            break;
        case StrokeFault::HighPeak:
            EXPECT_GT(c.GetPeak(), 2400.0) << "stroke " << stroke << " is the high one";
            EXPECT_GT(positive, negative) << "a high peak overshoots:" << FailingRegions(c);
            break;
        default:
            EXPECT_NEAR(c.GetPeak(), 2000.0, 50.0) << "a shifted peak keeps its height";
            EXPECT_GT(positive + negative, 0.0) << "a shifted peak deviates:" << FailingRegions(c);
            break;
        }
    }
}

}  // namespace

// Values that never reach a channel's cutting leave a gap in them: a fail
// that waits for the operator's OK holds the channel, a real-time capture
// takes the values for itself. The gap may end in the middle of a stroke;
// that stroke's tail is no stroke, and the first one judged after the gap
// must be a whole one.
class StrokeGaps : public testsupport::LogicOnBox {
protected:
    void StartOnBox(std::map<uint64_t, StrokeFault> faults) {
        BoxEmulatorOptions o;
        o.faultAt = std::move(faults);
        o.onPacketSent = [this](uint64_t instants) { m_nInstants = instants; };
        m_options = o;
        StartLogic(1, o);
    }

    // Where the box's press cycle stands now, in ms from the cycle's start.
    unsigned PhaseMs() const { return unsigned(m_nInstants.load() * 1000 / m_options.rate % m_options.periodMs); }

    // Waits until the box is half way through a stroke, its force well above
    // the level at which a stroke starts.
    bool WaitForHalfAStroke() const {
        const unsigned half = (m_options.periodMs - m_options.strokeMs) / 2 + m_options.strokeMs / 2;
        return testsupport::WaitUntil([&] {
            const unsigned p = PhaseMs();
            return p >= half && p < half + 20;
        });
    }

    // The strokes judged after a gap pass with their whole peak and keep coming
    // (a failing one would wait for an OK, and the strokes would stop).
    static void ExpectWholeStrokesAfter(testsupport::CommandClient& client, uint64_t lastBefore) {
        const testsupport::ReceivedCurves after = Collect(client, lastBefore + 3, 30s);
        for (const auto& [stroke, curve] : after.judged) {
            if (stroke <= lastBefore) continue;
            EXPECT_TRUE(curve.IsPass()) << "stroke " << stroke << " after the gap failed:" << FailingRegions(curve);
            EXPECT_NEAR(curve.GetPeak(), 2000.0, 50.0) << "stroke " << stroke;
        }
        EXPECT_TRUE(after.judged.contains(lastBefore + 3)) << "the strokes after the gap were not judged";
    }

    BoxEmulatorOptions m_options;
    std::atomic<uint64_t> m_nInstants{0};
};

TEST_F(StrokeGaps, AnOkInTheMiddleOfAStrokeLetsOnlyWholeStrokesBeJudged) {
    constexpr uint64_t kFailing = 12;
    StartOnBox({{kFailing, StrokeFault::LowPeak}});
    testsupport::CommandClient client = LocalClient();
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(CommandLoopAnswers(client));
    CObjConfigMachineOutputs outputs;
    outputs.Set(0, CObjConfigMachineOutputs::kFailReset, MI_RESET_KEYPAD);
    ASSERT_TRUE(client.Send(*RecordCommand(outputs)));

    // The failing stroke's run curve and the notice that its fail waits for
    // the operator, in either order.
    const std::string waits = CCmdMode(MODE_INPUT_RESET_1, 0).Serialize();
    bool failed = false, waiting = false;
    for (const auto end = std::chrono::steady_clock::now() + 90s;
         !(failed && waiting) && std::chrono::steady_clock::now() < end;) {
        const CmdPtr cmd = client.Receive(1s);
        if (!cmd) continue;
        const std::string bytes = cmd->Serialize();
        if (bytes == waits) waiting = true;
        if (cmd->Code() != CMD_RUN_CURVE) continue;
        CObjCurveVZK curve;
        ASSERT_TRUE(curve.ReadFrom({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
        const uint64_t stroke = uint64_t(curve.m_Block.channelValue) + 1;
        ASSERT_LE(stroke, kFailing) << "a stroke after the fail was judged before the OK";
        if (stroke == kFailing) {
            EXPECT_FALSE(curve.IsPass()) << "the spoilt stroke passed";
            failed = true;
        }
    }
    ASSERT_TRUE(failed) << "the failing stroke got no run curve";
    ASSERT_TRUE(waiting) << "the fail does not wait for the operator";

    ASSERT_TRUE(WaitForHalfAStroke()) << "the box's strokes do not come";
    ASSERT_TRUE(client.Send(CCmdMode(MODE_INPUT_RESET_1, 0)));
    ExpectWholeStrokesAfter(client, kFailing);
}

TEST_F(StrokeGaps, ARealTimeCaptureEndingInTheMiddleOfAStrokeLetsOnlyWholeStrokesBeJudged) {
    StartOnBox({});
    testsupport::CommandClient client = LocalClient();
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(FailResetsByTime(client));
    const testsupport::ReceivedCurves before = Collect(client, 8, 60s);
    ASSERT_TRUE(before.judged.contains(8)) << "no strokes judged before the capture";

    ASSERT_TRUE(client.Send(CCmdMode(MODE_REALTIME_START, 0)));
    // The capture holds the values for two strokes, and ends half way through a third.
    ASSERT_TRUE(WaitForHalfAStroke());
    const uint64_t twoStrokesOn = m_nInstants + 2ull * m_options.periodMs * m_options.rate / 1000;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return m_nInstants >= twoStrokesOn; }));
    ASSERT_TRUE(WaitForHalfAStroke());
    ASSERT_TRUE(client.Send(CCmdMode(MODE_REALTIME_STOP, 0)));
    ExpectWholeStrokesAfter(client, 8);
}
