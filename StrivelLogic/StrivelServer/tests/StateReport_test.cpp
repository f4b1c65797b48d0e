// The state report: the whole ordered sequence of notices for a unit in a
// given state, on endpoint A, and what endpoint B receives of it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Shared/Channel/SampleRing.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "StrivelLogic/StrivelServer/tests/CommandLoopFixture.h"

namespace {

using namespace looptest;
using Strings = std::vector<std::string>;

// The connection notices of indexes 0 to 2, with which most of the expected sequences begin.
const std::string kOn0 = ModeHex(MODE_LOGIC_CONNECTED, 0);
const std::string kOn1 = ModeHex(MODE_LOGIC_CONNECTED, 1);
const std::string kOn2 = ModeHex(MODE_LOGIC_CONNECTED, 2);

// Puts a new record in place of the block's own with byte 0 set, so it has to come before any
// other change to that record. The cases show that this byte decides the number of connections
// whatever the unit mode is: type 5 in unit mode 1 gives two.
void UnitType(LoopUnit& l, uint8_t type) {
    auto device = std::make_shared<CObjConfigDevice>();
    device->SetByte(0, type);
    l.Block().m_spConfigDevice = device;
}

// One state of the unit and what the report must send for it. The name also becomes the test's
// name, so it has to be unique and made of letters and digits.
struct ReportCase {
    const char* name;
    uint8_t unitMode;
    // May be null when the fresh unit is already the state wanted.
    std::function<void(LoopUnit&)> setup;
    // Compared as a whole, so a surplus notice or a changed order fails just as a missing one
    // does.
    Strings outA;
    // Handed to SendState. With it the current part goes out as GEN_TIME_CONFIG_ALL in place of
    // GEN_CALIBRATE.
    bool learnTrigger = false;
};

// Named by the case, so that a failure reads as its name.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class Report : public ::testing::TestWithParam<ReportCase> {};

// Builds a fresh unit for the case, changes its state and calls SendState directly, so no request
// command is part of the expected output.
TEST_P(Report, SendsItsNoticesInOrder) {
    const ReportCase& c = GetParam();
    LoopUnit loop(c.unitMode);
    // Calling an empty std::function would throw, and the first case has none.
    if (c.setup) c.setup(loop);
    loop.unit.SendState(c.learnTrigger);
    EXPECT_EQ(loop.OutA(), c.outA);
}

INSTANTIATE_TEST_SUITE_P(
    StateReport, Report,
    ::testing::Values(
        ReportCase{"NoPartNoLogSetOnlyTheConnection", 1, nullptr, {kOn0}},
        ReportCase{"FirstChannelDisconnected", 2,
                   [](LoopUnit& l) {
                       UnitType(l, 2);
                       // Index 0 alone is marked, so its notice changes in place while index 1
                       // still reports its connection.
                       l.Block().m_nDeviceState[0] = 1;
                   },
                   {ModeHex(MODE_LOGIC_DISCONNECTED, 0), kOn1}},
        ReportCase{"UnitType4HasOneConnection", 1, [](LoopUnit& l) { UnitType(l, 4); }, {kOn0}},
        ReportCase{"UnitType5HasTwo", 1, [](LoopUnit& l) { UnitType(l, 5); }, {kOn0, kOn1}},
        ReportCase{"UnitType3HasThree", 3, [](LoopUnit& l) { UnitType(l, 3); }, {kOn0, kOn1, kOn2}},
        ReportCase{"CurrentPart", 1, [](LoopUnit& l) { l.Block().m_spPartProfile->m_strName = "Hose"; },
                   {kOn0, GenericTextHex(GEN_CALIBRATE, "Hose")}},
        ReportCase{"CurrentPartForTheLearnTrigger", 1,
                   [](LoopUnit& l) { l.Block().m_spPartProfile->m_strName = "Hose"; },
                   {kOn0, GenericTextHex(GEN_TIME_CONFIG_ALL, "Hose")}, true},
        ReportCase{"CurrentPartAndIoSet", 1,
                   [](LoopUnit& l) {
                       l.Block().m_spPartProfile->m_strName = "Hose";
                       l.Block().m_strText = "Press7";
                   },
                   {kOn0, GenericTextHex(GEN_CALIBRATE, "Hose"), GenericTextHex(GEN_IO_NAME, "Press7")}},
        ReportCase{"OnePlainOutputWait", 2,
                   [](LoopUnit& l) {
                       UnitType(l, 2);
                       // Two waits are set but one notice is expected: slot 1 of index 0 gives
                       // MODE_INPUT_RESET_2, and slot 4 of index 1 gives none.
                       l.Block().m_bInputWait[0][1] = 1;
                       l.Block().m_bInputWait[1][4] = 1;
                   },
                   {kOn0, kOn1, ModeHex(MODE_INPUT_RESET_2, 0)}},
        ReportCase{"RelearnPromptStandsForTheWaits", 2,
                   [](LoopUnit& l) {
                       UnitType(l, 2);
                       // Prompt 4 takes the place of the wait set below: MODE_RELEARN_PROMPT is
                       // sent and MODE_INPUT_RESET_2 is not.
                       l.Block().m_GroupRec[0].prompt = 4;
                       l.Block().m_bInputWait[0][1] = 1;
                   },
                   {kOn0, kOn1, ModeHex(MODE_RELEARN_PROMPT, 0)}},
        ReportCase{"SigmaFailWaitOnly", 2,
                   [](LoopUnit& l) {
                       UnitType(l, 2);
                       // With 7 as the last output event, the two waits below give a single
                       // notice, MODE_INPUT_RESET_ALT_3.
                       l.Block().m_GroupRec[1].lastOutputEvent = 7;
                       l.Block().m_bInputWait[1][2] = 1;
                       l.Block().m_bInputWait[1][3] = 1;
                   },
                   {kOn0, kOn1, ModeHex(MODE_INPUT_RESET_ALT_3, 1)}},
        ReportCase{"Latches", 1,
                   [](LoopUnit& l) {
                       l.device->waiting[1] = true;
                       // The notice carries this value, not the number of the latch: latch 1 is
                       // reported with 0.
                       l.Block().m_nLatchChannel[1] = 0;
                   },
                   {kOn0, ModeHex(MODE_LATCH_STATE_2, 0)}},
        ReportCase{"SuspendedGroupsOnlyInIntegrationMode1", 2,
                   [](LoopUnit& l) {
                       UnitType(l, 2);
                       l.unit.m_nHPXMode = 1;
                       l.unit.m_bGroupSuspended[1] = 1;
                   },
                   {kOn0, kOn1, ModeHex(MODE_CHANNEL_ON, 1)}},
        ReportCase{"SuspendedGroupOtherwiseUnreported", 2,
                   [](LoopUnit& l) {
                       UnitType(l, 2);
                       // The same suspended group as in the case before; the mode alone silences
                       // it.
                       l.unit.m_nHPXMode = 4;
                       l.unit.m_bGroupSuspended[1] = 1;
                   },
                   {kOn0, kOn1}},
        ReportCase{"LearnPrompts", 2,
                   [](LoopUnit& l) {
                       UnitType(l, 2);
                       // The prompt's value picks the notice: 2 gives MODE_LEARN_FAILED and 3
                       // MODE_PROCESS_DEVIATION, each with the index of its own group.
                       l.Block().m_GroupRec[0].prompt = 2;
                       l.Block().m_GroupRec[1].prompt = 3;
                   },
                   {kOn0, kOn1, ModeHex(MODE_LEARN_FAILED, 0), ModeHex(MODE_PROCESS_DEVIATION, 1)}},
        ReportCase{"MethodListInUnitMode10", 10,
                   [](LoopUnit& l) { l.Block().m_mapMethodModules[2] = stMethodModule{3, "A", "/x/QM_CDA.so"}; },
                   {kOn0, GenericTextHex(GEN_CAPSTUDY_SETUP, "2,A")}},
        ReportCase{"NoMethodListInUnitMode1", 1,
                   [](LoopUnit& l) { l.Block().m_mapMethodModules[2] = stMethodModule{3, "A", "/x/QM_CDA.so"}; },
                   {kOn0}},
        ReportCase{"DeviceStartFailure", 1, [](LoopUnit& l) { l.Block().m_nDeviceStartFault = 1; },
                   {kOn0, ModeHex(MODE_DEVICE_START_FAILED, 0)}},
        ReportCase{"LearningChannels", 1,
                   [](LoopUnit& l) {
                       // Channels 5 and 7 are reported although this unit has one connection, so
                       // the channel notices do not follow the connection count.
                       l.Block().m_ChannelRec[5].learningState = 2;
                       l.Block().m_ChannelRec[7].rangeCode = 3;
                   },
                   {kOn0, ModeHex(MODE_LEARNING, 5), GenericHex(GEN_RING_CLEAR, 3, 7)}},
        ReportCase{"NoLearningNoticesInUnitMode11", 11,
                   [](LoopUnit& l) {
                       // Both settings would bring notices in unit mode 1, as the next case shows
                       // for the learn start; unit mode 11 drops them.
                       l.Block().m_ChannelRec[0].learningState = 2;
                       l.Block().m_bLearnStart[0] = 1;
                   },
                   {kOn0}},
        ReportCase{"ArmedRecordingAndLearnStart", 1,
                   [](LoopUnit& l) {
                       // The range code goes out twice, once before the learning notice and once
                       // after it.
                       l.Block().m_ChannelRec[0].rangeCode = 99;
                       l.Block().m_bLearnStart[0] = 1;
                   },
                   {kOn0, GenericHex(GEN_RING_CLEAR, 99, 0), ModeHex(MODE_LEARNING, 0), GenericHex(GEN_RING_CLEAR, 99, 0)}},
        ReportCase{"RunningRecordingKeepsItsWholeState", 2,
                   [](LoopUnit& l) {
                       UnitType(l, 2);
                       // 130 is 100 plus the ring's progress of 30. The notice has to carry the
                       // whole 130, not the 30 that the ring holds, and it stands on both sides of
                       // the pulse time.
                       l.Block().m_ChannelRec[1].rangeCode = 130;
                       auto ring = std::make_shared<stSampleRing>();
                       ring->m_nProgress = 30;  // the ring keeps the state less 100
                       l.Block().m_spSampleRing[1] = ring;
                       l.Block().m_FiringPulseInput[1].input = 2;
                       l.Block().m_FiringPulseInput[1].value = 250;
                   },
                   {kOn0, kOn1, GenericHex(GEN_RING_CLEAR, 130, 1), GenericHex(GEN_FIRING_PULSE_TIME, 250, 1),
                    GenericHex(GEN_RING_CLEAR, 130, 1)}},
        ReportCase{"SetupProgressFromTheRing", 1,
                   [](LoopUnit& l) {
                       auto ring = std::make_shared<stSampleRing>();
                       // No range code is set here, so the 12 in both notices can come from the
                       // ring alone.
                       ring->m_nProgress = 12;
                       l.Block().m_spSampleRing[0] = ring;
                   },
                   {kOn0, GenericHex(GEN_RING_CLEAR, 12, 0), GenericHex(GEN_RING_CLEAR, 12, 0)}}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

TEST(StateReport, EndpointBHearsEverythingButTheOutputWaits) {
    LoopUnit loop(2);
    UnitType(loop, 2);
    // Endpoint B counts as connected by this flag; it is set before the report so that B's queue
    // can be compared as well.
    loop.unit.m_bRemoteConnected = 1;
    loop.Block().m_bInputWait[0][1] = 1;
    // Gives MODE_LEARN_COMPLETE, which both endpoints must get, beside the wait that A alone hears
    // of.
    loop.Block().m_GroupRec[1].prompt = 1;
    loop.unit.SendState(false);
    const Strings b = {kOn0, kOn1, ModeHex(MODE_LEARN_COMPLETE, 1)};
    EXPECT_EQ(loop.OutA(), (Strings{kOn0, kOn1, ModeHex(MODE_INPUT_RESET_2, 0), ModeHex(MODE_LEARN_COMPLETE, 1)}));
    EXPECT_EQ(loop.OutB(), b);
}

TEST(StateReport, StateRequestsFromEitherCode) {
    for (const char* hex : {"65", "66"}) {
        // A new unit for each code, so the second comparison does not see the first one's output.
        // The request goes in as a command here, not as a call of SendState.
        LoopUnit loop;
        loop.Send(hex);
        EXPECT_EQ(loop.OutA(), Strings{kOn0}) << hex;
    }
}

}  // namespace
