// The set-up capture evaluation, the set-up state notices, the learning start,
// the ring sizes and the fault and alarm outputs, on a real channel block.

#include <fstream>

#include "Shared/Channel/SampleRing.h"
#include "StrivelLogic/StrivelServer/tests/ChannelHandlers.h"

namespace {

using handlers_test::HandlerTest;

struct SetupTest : HandlerTest {
    void SetUp() override {
        // Comes first because the analyzers and the block used below are created there.
        HandlerTest::SetUp();
        // Lets the analyzer post into the queue that the fixture's readers empty.
        analyzers[0]->m_pqOutA = &unit.m_qOutA;
        auto learn = std::make_shared<CObjConfigLearnRef>(0);
        learn->m_nCapturePeakLevel = 1;
        learn->m_nCaptureMinWidth = 6;
        learn->m_nCaptureEdgeLevel1 = 0;  // no quiet ends: the curve starts at index 0
        block->m_spConfigLearn[0] = learn;
        block->m_spConfigTime[0] = std::make_shared<CObjConfigSCTime>(0);
    }
    // A time recording of `count` zeros with the plateaus (first, last inclusive, value).
    std::shared_ptr<stSampleRing> Recording(uint16_t rate, int count, std::vector<std::tuple<int, int, int16_t>> plateaus) {
        auto ring = std::make_shared<stSampleRing>();
        ring->m_nRate = rate;
        ring->m_nCapacity = uint32_t(count);
        // make_unique zeroes the array, so the values outside the plateaus are 0. The plateaus are
        // not checked against count; each must end below it.
        ring->m_pValues = std::make_unique<int16_t[]>(size_t(count));
        for (auto [first, last, value] : plateaus)
            for (int i = first; i <= last; ++i) ring->m_pValues[size_t(i)] = value;
        ring->m_nCount = count;
        // The ring becomes channel 0's recording, which EvaluateSetupCapture(0) works on. The same
        // object is returned, so a test can still change it before the evaluation.
        block->m_spSampleRing[0] = ring;
        return ring;
    }
};

struct WidthCase {
    const char* name;
    uint16_t rate;
    int plateauEnd;  // the first plateau runs from 100; its half-height width is end - 102
    bool accepted;
    int trigger, preTrigger, duration, rawCount;
};

class SetupWidth : public SetupTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(SetupWidth, PeakNarrowerThanTheMinimumWidthIsPassedOver) {
    const WidthCase& c = GetParam();
    // A second, lower and wide plateau after the first.
    Recording(c.rate, 1000, {{100, c.plateauEnd, 1000}, {500, 699, 800}});
    const bool ok = unit.EvaluateSetupCapture(0);
    ASSERT_EQ(ok, c.accepted);
    const auto& time = block->m_spConfigTime[0].load();
    // A rejected case ends here; the zeros in its row are never compared.
    if (!c.accepted) {
        EXPECT_EQ(block->m_ChannelRec[0].channelState, 2) << "a failed set-up faults the channel";
        EXPECT_EQ(block->m_ChannelRec[0].rangeCode, 130);
        return;
    }
    EXPECT_EQ(time->GetInt(2), c.trigger) << "half the chosen peak";
    EXPECT_EQ(time->GetInt(3), c.preTrigger);
    EXPECT_EQ(time->GetInt(4), c.duration);
    EXPECT_EQ(int(analyzers[0]->raw.size()), c.rawCount);
    EXPECT_EQ(block->m_ChannelRec[0].rangeCode, 10);
    EXPECT_EQ(block->m_ChannelRec[0].passEvent, 1);
}

// In the first row the first plateau has a width of 161 - 102 = 59, one short of 60, so the second
// is taken: trigger 400, and a pre-trigger of 51 for a rise at index 500, or 50 ms. In the second
// row the width is exactly 60 and passes: trigger 500, and 11 for a rise at 10 ms. In the third
// row both widths, 100 and 197, are below 300 and the set-up fails, while a limit of 44 would have
// let the first one through.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetupWidth,
    ::testing::Values(
        // 10 values per ms and 6 ms: a width of 60.
        WidthCase{"Width59Rejected", 10000, 161, true, 400, 51, 20, 698},
        WidthCase{"Width60Accepted", 10000, 162, true, 500, 11, 7, 161},
        // 50 values per ms and 6 ms: 300, which an 8-bit width would have cut to 44.
        WidthCase{"Width300NotCutTo44", 50000, 202, false, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupTest, PeakWithoutALeftEdgeFailsTheSetUp) {
    // The plateau already stands at index 0, so the signal never rises to it and there is no left
    // edge to find.
    Recording(10000, 1000, {{0, 200, 1000}});
    EXPECT_FALSE(unit.EvaluateSetupCapture(0));
    EXPECT_EQ(block->m_ChannelRec[0].rangeCode, 130);
    EXPECT_TRUE(analyzers[0]->raw.empty()) << "no raw curve from a missing edge";
}

TEST_F(SetupTest, DistanceThatNeverSettlesLeavesTheRecordingRunning) {
    block->m_spConfigDistance[0] = std::make_shared<CObjConfigSCDistance>(0);
    // 400 values make 200 pairs. The first value of a pair stays at 2000 while the second climbs
    // from 1000 to 1000 + 100 * 199 = 20900, which still fits 16 bits.
    auto ring = Recording(10000, 400, {});
    ring->m_bDistance = 1;
    ring->m_nStart = 1;
    for (int k = 0; k < 200; ++k) {
        ring->m_pValues[size_t(2 * k)] = 2000;
        ring->m_pValues[size_t(2 * k + 1)] = int16_t(1000 + 100 * k);  // always moving, never at 500
    }
    EXPECT_FALSE(unit.EvaluateSetupCapture(0));
    EXPECT_TRUE(Posted().empty()) << "not over yet: nothing is told";
    // A false result here is not a failed set-up: the same ring stays in place and the range code
    // stays 0, where a failure would have set 130.
    EXPECT_EQ(block->m_spSampleRing[0].load(), ring);
    EXPECT_EQ(block->m_ChannelRec[0].rangeCode, 0);
}

struct StateCase {
    uint8_t code;
    uint8_t progress;
    uint8_t channelState;
};

class SetupState : public HandlerTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(SetupState, CodeGoesToClientsRingAndChannelRecord) {
    const StateCase& c = GetParam();
    block->m_spSampleRing[1] = std::make_shared<stSampleRing>();
    // Starts at 1, so the rows that expect 1 show that their code leaves the state alone; only 130
    // turns it into 2. Channel 1 is used because a channel number that got lost and stayed 0 would
    // then be noticed.
    block->m_ChannelRec[1].channelState = 1;
    unit.PostSetupState(c.code, 1);
    EXPECT_EQ(block->m_spSampleRing[1].load()->m_nProgress, c.progress);
    EXPECT_EQ(block->m_ChannelRec[1].rangeCode, c.code);
    EXPECT_EQ(block->m_ChannelRec[1].channelState, c.channelState);
    const auto generics = Generics();
    ASSERT_EQ(generics.size(), 1u);
    EXPECT_EQ(generics[0]->m_nSubCommand, GEN_RING_CLEAR);
    EXPECT_EQ(generics[0]->m_Values.value[0], c.code);
    EXPECT_EQ(generics[0]->m_Values.value[1], 1);
}

// The ring's progress is not always the code itself: 125 gives 25 and 130 gives 30, while 10 stays
// 10. The channel record and the notice carry the full code.
INSTANTIATE_TEST_SUITE_P(Cases, SetupState,
                         ::testing::Values(StateCase{125, 25, 1}, StateCase{10, 10, 1}, StateCase{130, 30, 2}),
                         [](const auto& info) { return "Code" + std::to_string(info.param.code); });

struct RingCase {
    const char* name;
    bool distance;
    int32_t firingInput, firingMs;
    uint32_t capacity;
};

class RingSize : public HandlerTest, public ::testing::WithParamInterface<RingCase> {};

TEST_P(RingSize, CapacityFollowsRateFiringPulseAndDistance) {
    const RingCase& c = GetParam();
    block->m_spConfigDevice->SetShort(1, 10000);
    if (c.distance) block->m_spConfigDistance[0] = std::make_shared<CObjConfigSCDistance>(0);
    block->m_FiringPulseInput[0].input = c.firingInput;
    block->m_FiringPulseInput[0].value = c.firingMs;
    unit.StartSetupCapture(0, 0);
    const auto ring = block->m_spSampleRing[0].load();
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->m_nCapacity, c.capacity);
    // A fresh ring has its whole capacity still to fill.
    EXPECT_EQ(ring->m_nRemaining.load(), int32_t(c.capacity));
    EXPECT_EQ(ring->m_bDistance, c.distance ? 1 : 0);
    // A distance recording stores two values per sample, so its rate counts both: 2 * 10000.
    EXPECT_EQ(ring->m_nRate, c.distance ? 20000 : 10000);
}

// At 10000 values per second, 30 seconds make 300000 values, and pairs double that to 600000. With
// a firing pulse input the window sets the size instead: 250 ms at 10 values per ms make 2500. The
// input of -1 in the first two rows stands for no firing pulse.
INSTANTIATE_TEST_SUITE_P(Cases, RingSize,
                         ::testing::Values(RingCase{"ThirtySeconds", false, -1, 0, 300000},
                                           RingCase{"ThirtySecondsOfPairs", true, -1, 0, 600000},
                                           RingCase{"FiringPulseWindow", false, 1, 250, 2500}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandlerTest, StopSetupCaptureDropsTheRingAndTheSetupState) {
    block->m_spSampleRing[1] = std::make_shared<stSampleRing>();
    // A code other than 0 is set first, so that the check below proves the reset.
    block->m_ChannelRec[1].rangeCode = 125;
    unit.StopSetupCapture(1, false);
    EXPECT_FALSE(block->m_spSampleRing[1].load());
    EXPECT_EQ(block->m_ChannelRec[1].rangeCode, 0);
}

TEST_F(HandlerTest, LearnStartWithTheBoxSetsTheLearnGainAndArmsTheFiringPulseRecording) {
    unit.m_nHardware = 2;
    auto learn = std::make_shared<CObjConfigLearnRef>(0);
    learn->m_nLearnGain = 3;
    block->m_spConfigLearn[0] = learn;
    block->m_spConfigTime[0] = std::make_shared<CObjConfigSCTime>(0);
    block->m_spConfigDevice->SetShort(1, 10000);
    block->m_nGroupCapture[0] = 1;
    block->m_FiringPulseInput[0].input = 2;
    block->m_FiringPulseInput[0].value = 250;
    unit.StartLearnSetup(0);
    // The learn gain of 3 has to reach the device as parameter 20, and as the only parameter set.
    EXPECT_EQ(device->parameters, (std::vector<std::pair<int, int>>{{20, 3}}));
    ASSERT_TRUE(block->m_spSampleRing[0].load());
    // 250 ms at 10 values per ms: the recording is sized by the firing pulse window, not by the 30
    // seconds.
    EXPECT_EQ(block->m_spSampleRing[0].load()->m_nCapacity, 2500u);
    std::vector<std::tuple<int, int, int>> told;
    // Generics empties the queue, so it is read once and both notices are compared together,
    // including their order: the firing pulse time before the ring notice.
    for (const auto& g : Generics()) told.emplace_back(g->m_nSubCommand, g->m_Values.value[0], g->m_Values.value[1]);
    EXPECT_EQ(told, (std::vector<std::tuple<int, int, int>>{{GEN_FIRING_PULSE_TIME, 250, 0}, {GEN_RING_CLEAR, 99, 0}}));
}

// Output 0 Fail of channel 0, 1 Fail of every channel, 2 Critical Fail of channel 1, 3 Pass of channel 0.
void DefineOutputs(CChannelBase& b) {
    auto outputs = std::make_shared<CObjConfigMachineOutputs>();
    const uint8_t defs[4][2] = {{0, MI_OUT_FAIL}, {kOutputAllChannels, MI_OUT_FAIL}, {1, MI_OUT_CRITICAL_FAIL}, {0, 1}};
    // The outputs from 4 on get function 0, so the handlers under test leave them alone and the
    // expected lists name just the first four.
    for (int k = 0; k < CObjConfigMachineOutputs::kOutputs; ++k) {
        outputs->Set(k, CObjConfigMachineOutputs::kChannel, k < 4 ? defs[k][0] : 0);
        outputs->Set(k, CObjConfigMachineOutputs::kFunction, k < 4 ? defs[k][1] : 0);
    }
    b.m_spMachineOutputs = outputs;
}

using Switched = std::vector<std::tuple<int, bool, bool, bool>>;

TEST_F(HandlerTest, FaultOutputsOffKeepTheEveryChannelOutputWhileAnotherChannelIsFaulted) {
    DefineOutputs(*block);
    unit.SetChannelFaultOutputs(0, true);
    // Output 2 belongs to channel 1 and output 3 reports a pass, so neither may switch for a fault
    // of channel 0.
    EXPECT_EQ(device->outputs, (Switched{{0, true, true, false}, {1, true, true, false}}));
    device->outputs.clear();
    // With channel 1 faulted, output 1 still has a reason to be on, so switching channel 0 off may
    // release output 0 alone.
    block->m_ChannelRec[1].channelState = 2;
    unit.SetChannelFaultOutputs(0, false);
    EXPECT_EQ(device->outputs, (Switched{{0, false, true, false}}));
    EXPECT_EQ(unit.m_bChannelOn[0], 0);
    device->outputs.clear();
    // Channel 1 is no longer faulted, so the same call now releases the shared output as well.
    block->m_ChannelRec[1].channelState = 1;
    unit.SetChannelFaultOutputs(0, false);
    EXPECT_EQ(device->outputs, (Switched{{0, false, true, false}, {1, false, true, false}}));
}

TEST_F(HandlerTest, GroupAlarmSwitchesEveryFailOutputAndWaitsForTheOperatorsReset) {
    DefineOutputs(*block);
    unit.SetGroupAlarm(1, true, 0);
    // Unlike a channel fault, the alarm ignores which channel an output belongs to: the critical
    // one of channel 1 switches too, and the pass output stays out.
    EXPECT_EQ(device->outputs, (Switched{{0, true, true, false}, {1, true, true, false}, {2, true, true, false}}));
    EXPECT_EQ(unit.m_bGroupSuspended[1].load(), 1);
    device->outputs.clear();
    // One waiting output holds back all three, yet the group's suspension is lifted at once.
    block->m_bInputWait[1][2] = 1;
    unit.SetGroupAlarm(1, false, 0);
    EXPECT_TRUE(device->outputs.empty()) << "an output still waits for its reset";
    EXPECT_EQ(unit.m_bGroupSuspended[1].load(), 0);
    block->m_bInputWait[1][2] = 0;
    // The group is no longer suspended at this point, but the call must still switch the outputs
    // off; a shortcut for groups that are not suspended would leave them on.
    unit.SetGroupAlarm(1, false, 0);
    EXPECT_EQ(device->outputs, (Switched{{0, false, true, false}, {1, false, true, false}, {2, false, true, false}}));
}

TEST_F(HandlerTest, GroupAlarmWithoutFailOutputsStillSuspendsAndABadGroupIsDropped) {
    // No outputs are defined in this test, so suspending the group must not depend on finding one
    // to switch.
    unit.SetGroupAlarm(0, true, 0);
    EXPECT_TRUE(device->outputs.empty());
    EXPECT_EQ(unit.m_bGroupSuspended[0].load(), 1);
    // Group 3 is the first index past the end; the last real group is checked to have stayed
    // untouched.
    unit.SetGroupAlarm(3, true, 0);  // three groups: 0 to 2
    EXPECT_EQ(unit.m_bGroupSuspended[2].load(), 0);
}

TEST_F(HandlerTest, ChannelResetFaultsTheChannelAndTakesItOutOfService) {
    DefineOutputs(*block);
    // A running curve and a set running flag give the reset something to clear.
    block->m_spRunCurve[1] = std::make_shared<CObjCurveVZK>(1);
    block->m_bGroupRunning[1] = 1;
    unit.ResetChannelState(1);
    EXPECT_EQ(block->m_ChannelRec[1].channelState, 3);
    EXPECT_EQ(block->m_spConfigDevice->GetByte(11), 9);
    EXPECT_EQ(block->m_bGroupRunning[1], 0);
    EXPECT_FALSE(block->m_spRunCurve[1].load());
    EXPECT_EQ(Modes(), (std::vector<std::string>{"14 62 02"}));
    // The reset switches the fail outputs that cover channel 1: the shared output 1 and its own
    // critical output 2. Output 0 belongs to channel 0 and stays as it is.
    EXPECT_EQ(device->outputs, (Switched{{1, true, true, false}, {2, true, true, false}}));
}

TEST_F(HandlerTest, ClearHistoriesEmptiesBothHistoriesOfEveryChannel) {
    // One entry goes into each history, at different indexes, so clearing just one of the two or
    // stopping before index 59 fails the test.
    block->m_dqRegionHistory[0].push_back(5);
    block->m_dqRegionHistory2[59].push_back(7);
    unit.ClearHistories();
    EXPECT_TRUE(block->m_dqRegionHistory[0].empty());
    EXPECT_TRUE(block->m_dqRegionHistory2[59].empty());
}

}  // namespace
