// Unit mode 12 on the emulated box, switched between measuring by time and by
// distance again and again while both channels take strokes. A switch
// received for channel 0 rebuilds the parsers and analyzers of every group,
// so group 1's cycle thread, busy with its own strokes, must be stopped
// before its objects go. The logic keeps running through the switches, and
// both channels learn and judge strokes after the last one.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjConfigSC.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "tests/support/LogicOnBox.h"

using namespace std::chrono_literals;

namespace {

constexpr int kSwitches = 6;  // an even count: the unit ends measuring by time, as it began

class ModeSwitchUnderStrokes : public testsupport::LogicOnBox {
protected:
    void SetUp() override {
        BoxEmulatorOptions o;
        o.speed = 5;
        StartLogic(12, o);
    }

    // Curves per channel until the notice that group 0's measuring mode is
    // set, or with stopAtSet false, until each channel has `runs` run curves
    // after a learn curve; false at the time limit.
    struct Counts {
        int learnt[2] = {0, 0};
        int judged[2] = {0, 0};  // run curves after the channel's first learn curve
    };
    static bool Receive(testsupport::CommandClient& client, Counts& n, bool stopAtSet, int runs = 0) {
        const std::string set = CCmdMode(MODE_MEASURE_MODE_SET, 0).Serialize();
        for (const auto end = std::chrono::steady_clock::now() + 60s * testsupport::kSlowBuildFactor;
             std::chrono::steady_clock::now() < end;) {
            if (!stopAtSet && n.judged[0] >= runs && n.judged[1] >= runs) return true;
            const CmdPtr cmd = client.Receive(1s);
            if (!cmd) continue;
            const std::string bytes = cmd->Serialize();
            if (stopAtSet && bytes == set) return true;
            if (cmd->Code() != CMD_RUN_CURVE && cmd->Code() != CMD_LEARN_CURVE) continue;
            CObjCurveVZK curve;
            if (!curve.ReadFrom({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})) continue;
            const int ch = curve.m_nChannel;
            if (ch != 0 && ch != 1) continue;
            if (cmd->Code() == CMD_LEARN_CURVE) ++n.learnt[ch];
            else if (n.learnt[ch] > 0) ++n.judged[ch];
        }
        return false;
    }
};

std::shared_ptr<CObjConfigSC> CaptureRecord(int measuringMode) {
    std::shared_ptr<CObjConfigSC> rec;
    if (measuringMode == 2) rec = std::make_shared<CObjConfigSCDistance>(0);
    else rec = std::make_shared<CObjConfigSCTime>(0);
    rec->MeasureMode() = measuringMode;
    return rec;
}

TEST_F(ModeSwitchUnderStrokes, BothChannelsJudgeAfterSwitchesWhileTheOtherGroupRuns) {
    testsupport::CommandClient client = LocalClient();
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(FailResetsByTime(client));

    // Group 1's cycle thread judges strokes before the first switch.
    const testsupport::TwoChannelCurves before = CollectBoth(client, 8, 40s);
    ASSERT_FALSE(before.byStroke[1].empty()) << "channel 2 judged nothing before the switches";

    Counts between;
    for (int k = 0; k < kSwitches; ++k) {
        SCOPED_TRACE("switch " + std::to_string(k + 1));
        ASSERT_TRUE(client.Send(*RecordCommand(*CaptureRecord(k % 2 == 0 ? 2 : 1))));
        ASSERT_TRUE(Receive(client, between, true)) << "the switch was not completed";
        // The next switch lands elsewhere in a press cycle (200 ms at this speed).
        std::this_thread::sleep_for(std::chrono::milliseconds(70 * (k + 1)));
    }
    ASSERT_TRUE(CommandLoopAnswers(client)) << "the logic stopped answering";

    // Measuring by time again, both groups learn and then judge the strokes that follow.
    Counts after;
    EXPECT_TRUE(Receive(client, after, false, 5))
        << "learnt " << after.learnt[0] << " and " << after.learnt[1] << ", judged " << after.judged[0] << " and "
        << after.judged[1] << " strokes after the switches";
}

}  // namespace
