// The set-up capture, end to end: a reset that asks for it makes the logic
// record the box's samples into the group's set-up ring at the next learn
// start; the first stroke ends the recording, and the logic derives the
// capture settings from it and tells the clients, all on the emulated box.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "tests/support/LogicOnBox.h"

using namespace std::chrono_literals;

namespace {

class SetupCapture : public testsupport::LogicOnBox {
protected:
    void SetUp() override {
        BoxEmulatorOptions o;
        o.speed = 5;  // five strokes a second
        StartLogic(1, o);
    }
};

TEST_F(SetupCapture, AResetThatAsksForItRecordsAStrokeAndSetsTheTriggerFromIt) {
    testsupport::CommandClient client = LocalClient();
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(CommandLoopAnswers(client));
    // As on the press, the recording starts between strokes: right after a
    // stroke's curve came, so the next stroke is recorded whole.
    const auto curveBy = std::chrono::steady_clock::now() + 20s * testsupport::kSlowBuildFactor;
    for (CmdPtr cmd; std::chrono::steady_clock::now() < curveBy;)
        if ((cmd = client.Receive(1s)) && (cmd->Code() == CMD_LEARN_CURVE || cmd->Code() == CMD_RUN_CURVE)) break;
    CCmdBase reset{uint32_t(CMD_RESET_FAULTS)};
    const uint8_t withCapture = 1;
    reset.SetData(&withCapture, 1);
    ASSERT_TRUE(client.Send(reset));

    // Channel 0's set-up states, in order, until the recording has been evaluated.
    std::vector<int32_t> states;
    bool timeRecord = false;
    const auto end = std::chrono::steady_clock::now() + 30s * testsupport::kSlowBuildFactor;
    while (std::chrono::steady_clock::now() < end) {
        const CmdPtr cmd = client.Receive(1s);
        if (!cmd) continue;
        const std::string bytes = cmd->Serialize();
        // A record's second byte is its channel + 1.
        if (cmd->Code() == CMD_CONFIG_TIME && !states.empty()) {
            timeRecord = timeRecord || (bytes.size() > 1 && uint8_t(bytes[1]) == 1);
            continue;
        }
        if (cmd->Code() != CMD_GENERIC || bytes.size() < 3) continue;
        CObjCmdGeneric generic;
        if (!generic.Deserialize(reinterpret_cast<const uint8_t*>(bytes.data()) + 3, uint32_t(bytes.size() - 3)) ||
            generic.m_nSubCommand != GEN_RING_CLEAR || generic.m_Values.value[1] != 0)
            continue;
        states.push_back(generic.m_Values.value[0]);
        if (states.back() == 10 || states.back() == 130) break;
    }
    ASSERT_FALSE(states.empty()) << "the set-up capture never started";
    EXPECT_EQ(states.front(), 100) << "the recording starts without a firing input";
    EXPECT_EQ(states.back(), 10) << "the recorded stroke was not evaluated (130: it was, and failed)";
    EXPECT_TRUE(timeRecord) << "the channel's capture record with the trigger from the recording";
}

}  // namespace
