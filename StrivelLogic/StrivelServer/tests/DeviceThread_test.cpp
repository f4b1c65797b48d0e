// The device thread: connection notices once per change, the batch shared
// among the groups by every sample layout, the clamp countdown, the delivery
// gate, Learn All and group 0's distance recording. A fake device hands over
// scripted batches; the channel block is the real one.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "Shared/Channel/SampleRing.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/DeviceBase.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "StrivelLogic/StrivelServer/Unit.h"
#include "tests/support/CommandClient.h"

namespace {

// Stands in for the hardware. Each pass of the device thread calls Process, which hands over the
// next scripted batch; the pulses that come back are kept for the clamp tests. With no batch left
// it reports zero samples, so a test can also run passes that look at connection states and
// requests alone.
class FakeDevice : public CDeviceBase {
public:
    bool Start(bool) override { return true; }
    void SetInverted(uint8_t, bool) override {}
    // Keeps the first argument and drops the second, so a test sees which group was pulsed and how
    // often.
    void PulseAutoClamp(int adc, int) override { pulses.push_back(adc); }
    // One scripted batch per pass: values 0, 1, 2, ... so each value names its position.
    int Process() override {
        m_nSampleCount = 0;
        if (batches.empty()) return 0;
        const int n = batches.front();
        batches.pop_front();
        // The write stops at the end of the buffer, but the count set after the loop is passed on
        // unclamped. ACountBeyondTheBufferIsNotRead depends on that: it names 5,000 values too
        // many and checks that the reader limits itself.
        for (int i = 0; i < n && i < kDeviceSampleCapacity; ++i) m_dSamples[i] = i;
        m_nSampleCount = n;
        return 0;
    }
    std::deque<int> batches;
    std::vector<int> pulses;
};

// Empties the queue and joins its batches into one list. The borders between batches are lost, so
// a test that counts arrays has to dequeue by itself.
std::vector<double> Drain(PointQueue& q) {
    std::vector<double> out;
    std::shared_ptr<stReadData> batch;
    while (q.try_dequeue(batch)) out.insert(out.end(), batch->pValues.get(), batch->pValues.get() + batch->nCount);
    return out;
}

// Empties the queue as it reads, so each call returns just what was posted since the call before,
// in posting order.
std::vector<std::string> Notices(CommandQueue& q) {
    std::vector<std::string> out;
    CmdPtr cmd;
    while (q.try_dequeue(cmd)) out.push_back(testsupport::Hex(cmd->Serialize()));
    return out;
}

struct DeviceThreadTest : ::testing::Test {
    void SetUp() override {
        device = new FakeDevice;
        device->m_bNotStarted = 0;
        // The unit holds the device from here on. The raw pointer stays for scripting batches and
        // reading pulses, and must not be used once m_pDevice has been reset.
        unit.m_pDevice = AdoptModuleObject<CDeviceBase>(device);
        unit.m_pChannel = std::make_unique<CChannelBase>();
        block = unit.m_pChannel.get();
        // Two groups in use, which is why LayoutTest can demand that the queue of index 2 stays
        // empty.
        block->m_nGroups = 2;
        // No channel is learning at the start. A learning channel can add a "14 63" reminder to a
        // connection notice, and the tests compare the complete list of notices.
        for (auto& r : block->m_ChannelRec) r.learningState = 0;
        unit.m_nHardware = 2;
    }
    // Scripts one batch and runs one pass over it. Settings have to be in place before the call,
    // because the values are shared out during the pass.
    void Pass(int values) {
        device->batches.push_back(values);
        unit.DevicePass();
    }

    CUnit unit;
    FakeDevice* device = nullptr;
    CChannelBase* block = nullptr;
};

// ---- layouts ----

struct LayoutCase {
    const char* name;
    uint8_t unitMode;
    uint8_t hardware;
    // 2 selects distance and 1 time in the unit mode 10 rows, where it decides whether group 0
    // gets both values of a pair or the first alone.
    int32_t measureMode0;
    uint8_t inputType[2];
    // True installs a distance configuration for the group. In the unit mode 20 rows this gives a
    // group two values of each frame of four instead of one.
    bool configDistance[2];
    // The unit mode 22 rows turn on this flag instead of a configuration object: a group whose
    // flag is set takes two values of a frame of three.
    int32_t distanceActive[2];
    int values;
    size_t count[2];               // values each group gets
    std::vector<double> first[2];  // their first positions in the batch
    // Rows that leave this out run at 921,600 baud. The one row that sets it shows the same unit
    // mode switching from frames of two values to frames of four.
    int32_t boxBaud = 921600;
};

// Each row can be checked by its frame size. Mode20DistanceOnGroup1 has 400 values in frames of
// four, so 100 frames: group 0 takes position 0 of each (100 values), group 1 positions 2 and 3
// (200 values), and position 1 goes to nobody. Mode22PartialFrameLeftOut has 302 values in frames
// of three: 100 whole frames give 200 and 100 values, and the last two values are dropped.
const LayoutCase kLayouts[] = {
    {"Mode20DistanceOnGroup1", 20, 2, 1, {0, 0}, {false, true}, {0, 0}, 400, {100, 200}, {{0, 4, 8}, {2, 3, 6, 7}}},
    {"Mode20DistanceOnGroup0", 20, 2, 1, {0, 0}, {true, false}, {0, 0}, 400, {200, 100}, {{0, 1, 4, 5}, {2, 6, 10}}},
    {"Mode20VoltageInputs", 20, 2, 1, {1, 1}, {false, false}, {0, 0}, 400, {100, 100}, {{1, 5}, {3, 7}}},
    {"Mode20VoltageOnHardware1", 20, 1, 1, {1, 1}, {false, false}, {0, 0}, 400, {100, 100}, {{0, 4}, {2, 6}}},
    {"Mode2OnTheBoxFastLinkTakesFourValues", 2, 2, 1, {0, 0}, {false, false}, {0, 0}, 400, {100, 100}, {{0, 4}, {2, 6}},
     2000000},
    // At 921,600 baud the box sends ADC 1 and ADC 2 alone: each group its own converter.
    {"Mode2OnTheBoxDefaultBaudTakesTwoValues", 2, 2, 1, {0, 0}, {false, false}, {0, 0}, 400, {200, 200},
     {{0, 2, 4}, {1, 3, 5}}},
    {"Mode2OtherHardware", 2, 0, 1, {0, 0}, {false, false}, {0, 0}, 400, {200, 200}, {{0, 2, 4}, {1, 3, 5}}},
    {"Mode12", 12, 2, 1, {0, 0}, {false, false}, {0, 0}, 100, {50, 50}, {{0, 2}, {1, 3}}},
    {"Mode11AllToGroup0", 11, 1, 1, {0, 0}, {false, false}, {0, 0}, 100, {100, 0}, {{0, 1, 2}, {}}},
    // The box sends force and distance in unit mode 11: the distance is no force value.
    {"Mode11OnTheBoxTakesTheForceOfEachPair", 11, 2, 1, {0, 0}, {false, false}, {0, 0}, 100, {50, 0}, {{0, 2, 4}, {}}},
    {"Mode22DistanceOnGroup0", 22, 2, 1, {0, 0}, {false, false}, {1, 0}, 300, {200, 100}, {{0, 1, 3, 4}, {2, 5}}},
    {"Mode22DistanceOnGroup1", 22, 2, 1, {0, 0}, {false, false}, {0, 1}, 300, {100, 200}, {{0, 3}, {1, 2, 4, 5}}},
    {"Mode22BothAlike", 22, 2, 1, {0, 0}, {false, false}, {1, 1}, 300, {150, 150}, {{0, 2}, {1, 3}}},
    {"Mode22PartialFrameLeftOut", 22, 2, 1, {0, 0}, {false, false}, {1, 0}, 302, {200, 100}, {{0, 1}, {2}}},
    {"Mode10Distance", 10, 2, 2, {0, 0}, {false, false}, {0, 0}, 200, {200, 0}, {{0, 1, 2, 3}, {}}},
    {"Mode10Time", 10, 2, 1, {0, 0}, {false, false}, {0, 0}, 200, {100, 0}, {{0, 2, 4}, {}}},
    {"Mode3TimeIgnoresDistanceMode", 3, 2, 2, {0, 0}, {false, false}, {0, 0}, 200, {100, 0}, {{0, 2}, {}}},
    {"Mode1VoltageOnHardware0", 1, 0, 1, {1, 0}, {false, false}, {0, 0}, 200, {100, 0}, {{1, 3}, {}}},
    {"Mode1VoltageOnTheBox", 1, 2, 1, {1, 0}, {false, false}, {0, 0}, 200, {100, 0}, {{0, 2}, {}}},
    {"Mode5IsNoLayout", 5, 2, 1, {0, 0}, {false, false}, {0, 0}, 200, {0, 0}, {{}, {}}},
};

class LayoutTest : public DeviceThreadTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, SharesTheBatchAmongTheGroups) {
    const LayoutCase& c = GetParam();
    unit.m_nUnitMode = c.unitMode;
    unit.m_nHardware = c.hardware;
    unit.m_nBoxBaud = c.boxBaud;
    block->m_nMeasureMode[0] = c.measureMode0;
    for (int g = 0; g < 2; ++g) {
        unit.m_nInputType[g] = c.inputType[g];
        block->m_bDistanceActive[g] = c.distanceActive[g];
        if (c.configDistance[g]) block->m_spConfigDistance[g] = std::make_shared<CObjConfigSCDistance>(g);
    }
    Pass(c.values);
    for (int g = 0; g < 2; ++g) {
        const std::vector<double> got = Drain(unit.m_qPoints[g]);
        // Stops the test on a wrong count, since the loop below indexes the result and would read
        // past a list that came out too short.
        ASSERT_EQ(got.size(), c.count[g]) << "group " << g;
        // Exact comparison of doubles is fine here: the fake's values are small whole numbers,
        // which a double holds exactly.
        for (size_t i = 0; i < c.first[g].size(); ++i) EXPECT_EQ(got[i], c.first[g][i]) << "group " << g << " value " << i;
    }
    EXPECT_EQ(Drain(unit.m_qPoints[2]).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(DeviceThread, LayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// Counts arrays, not values: three passes with 100, 0 and 40 values must leave two arrays in each
// group's queue, one for each pass that brought something.
TEST_F(DeviceThreadTest, OneArrayPerGroupAndPassNoneWhenEmpty) {
    unit.m_nUnitMode = 12;
    Pass(100);
    Pass(0);
    Pass(40);
    for (int g = 0; g < 2; ++g) {
        size_t batches = 0;
        std::shared_ptr<stReadData> batch;
        while (unit.m_qPoints[g].try_dequeue(batch)) ++batches;
        EXPECT_EQ(batches, 2u) << "group " << g << ": a pass without values queues nothing";
    }
}

// Unit mode 11 on this hardware gives every value to group 0, so the number of values delivered
// equals the number read from the buffer.
TEST_F(DeviceThreadTest, ACountBeyondTheBufferIsNotRead) {
    unit.m_nUnitMode = 11;
    unit.m_nHardware = 1;  // one value per instant
    device->batches.push_back(kDeviceSampleCapacity + 5000);  // names more values than the buffer holds
    unit.DevicePass();
    EXPECT_EQ(Drain(unit.m_qPoints[0]).size(), size_t(kDeviceSampleCapacity));
}

// ---- connection notices ----

TEST_F(DeviceThreadTest, ConnectionNoticeOncePerChange) {
    unit.m_nUnitMode = 12;
    block->m_nBlockUnitMode = 12;
    struct Step {
        uint8_t missing;
        std::vector<std::string> notices;
    };
    // The steps build on each other, as the state left by one is what the next is compared with.
    // The second 1 is silent because nothing changed, while 2 after 128 is a change and is
    // reported although both mean disconnected.
    const Step steps[] = {
        {0, {}},
        {1, {"14 14 00"}},
        {1, {}},
        {0, {"14 15 00"}},
        {128, {"14 14 00"}},
        {2, {"14 14 00"}},  // another value that means disconnected is reported again
        {7, {}},  // an unknown state is stored, not reported
        {0, {"14 15 00"}},
    };
    for (const Step& s : steps) {
        // No batch is scripted, so these passes carry no samples and the notices come from the
        // state alone.
        device->m_bSensorMissing[0] = s.missing;
        unit.DevicePass();
        EXPECT_EQ(Notices(unit.m_qOutA), s.notices) << "state " << int(s.missing);
        // The state is stored even in steps without a notice. That is how the step after 7 counts
        // as a change and reports the connection.
        EXPECT_EQ(block->m_nDeviceState[0], s.missing);
    }
}

// Only channel 1 is learning, so both groups get their disconnect notice but a single reminder
// follows, for group 1 and after its notice.
TEST_F(DeviceThreadTest, LearningChannelIsRemindedAfterTheNotice) {
    unit.m_nUnitMode = 20;
    block->m_nBlockUnitMode = 20;
    block->m_ChannelRec[1].learningState = 2;
    device->m_bSensorMissing[0] = 1;
    device->m_bSensorMissing[1] = 1;
    unit.DevicePass();
    EXPECT_EQ(Notices(unit.m_qOutA), (std::vector<std::string>{"14 14 00", "14 14 01", "14 63 01"}));

    block->m_nBlockUnitMode = 12;  // these unit modes keep learning to themselves
    // Group 0 stays missing and therefore silent. Channel 1 still has learning state 2, so the
    // lone "14 15 01" shows that block unit mode 12 holds the reminder back.
    device->m_bSensorMissing[1] = 0;
    unit.DevicePass();
    EXPECT_EQ(Notices(unit.m_qOutA), (std::vector<std::string>{"14 15 01"}));
}

// Connection states are looked at before the check for a started device: the pass posts the
// notice, yet the scripted batch never reaches a group.
TEST_F(DeviceThreadTest, NoticesComeBeforeTheDeviceHasStarted) {
    unit.m_nUnitMode = 12;
    device->m_bNotStarted = 1;
    device->m_bSensorMissing[1] = 1;
    Pass(100);
    EXPECT_EQ(Notices(unit.m_qOutA), (std::vector<std::string>{"14 14 01"}));
    EXPECT_TRUE(Drain(unit.m_qPoints[0]).empty()) << "no batch from a device that has not started";
}

TEST_F(DeviceThreadTest, LearnAllRequestPostsOneEmptyGenericRecord) {
    unit.m_nUnitMode = 10;
    block->m_bLearnAllRequest = 1;
    unit.DevicePass();
    // The second pass must add nothing, because the first one has cleared the request flag.
    unit.DevicePass();
    const auto notices = Notices(unit.m_qOutA);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], testsupport::Hex(CObjCmdGeneric(GEN_RESET_FAULTS).Serialized()));
    EXPECT_EQ(block->m_bLearnAllRequest, 0);
}

// ---- clamp countdown ----

struct ClampCase {
    const char* name;
    int group;
    uint8_t unitMode;
    int32_t measureMode0;
    int32_t distanceActive0;
    bool sensorConnected;
    uint8_t deviceInputType;
    bool pulseInput;
    int32_t start;
    std::vector<int> batches;
    // -1 means that no clamp is waiting, either from the start or because the count ran out and
    // the pulse was given.
    int32_t countdown;  // after the last batch
    size_t pulses;
};

// The countdown drops by values per group, not by raw values. TimeCountsFramesAndPulsesOnce starts
// at 150, and each batch of 200 holds 100 pairs: 50 remain after the first, the second uses them
// up, gives the pulse and leaves -1, and the third finds nothing to count. In the unit mode 22 row
// 300 values are 100 frames of three, of which group 0 gets two each, so group 1 goes from 450 to
// 250.
const ClampCase kClamps[] = {
    {"TimeCountsFramesAndPulsesOnce", 0, 10, 1, 0, true, 0, false, 150, {200, 200, 200}, -1, 1},
    {"DistanceCountsPairs", 0, 10, 2, 0, true, 0, false, 150, {200}, 50, 0},
    {"Mode22CountsGroup0sValuesForEveryGroup", 1, 22, 1, 1, true, 0, false, 450, {300}, 250, 0},
    {"SensorMissingStopsTheCount", 0, 10, 1, 0, false, 0, false, 150, {200, 200}, 150, 0},
    {"VoltageInputCountsInModesWithOneValuePerGroup", 0, 12, 1, 0, false, 1, false, 150, {200, 200}, -1, 1},
    {"PulseInputOnTheBoxLeavesItToTheDevice", 0, 10, 1, 0, true, 0, true, 150, {200, 200}, 150, 0},
    {"NoneWaiting", 0, 10, 1, 0, true, 0, false, -1, {200}, -1, 0},
};

class ClampTest : public DeviceThreadTest, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(ClampTest, CountsDownAndPulses) {
    const ClampCase& c = GetParam();
    unit.m_nUnitMode = c.unitMode;
    block->m_nMeasureMode[0] = c.measureMode0;
    block->m_bDistanceActive[0] = c.distanceActive0;
    device->m_bSensorConnected[c.group] = c.sensorConnected ? 1 : 0;
    device->m_nInputType[c.group] = c.deviceInputType;
    if (c.pulseInput) {
        // With a tool pulse input configured on this hardware the thread leaves the countdown
        // untouched, so the row expects 150 both before and after.
        auto inputs = std::make_shared<CObjConfigMachineInputs>();
        inputs->SetInput(0, MI_IN_TOOL_PULSE, 0, 500, 0);
        block->m_spMachineInputs = inputs;
    }
    unit.m_nClampCountdown[c.group] = c.start;
    for (int n : c.batches) Pass(n);
    EXPECT_EQ(unit.m_nClampCountdown[c.group].load(), c.countdown);
    EXPECT_EQ(device->pulses.size(), c.pulses);
    if (c.pulses) {
        EXPECT_EQ(device->pulses[0], c.group);
    }
}

INSTANTIATE_TEST_SUITE_P(DeviceThread, ClampTest, ::testing::ValuesIn(kClamps),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- delivery gate ----

struct GateCase {
    const char* name;
    uint8_t unitMode;
    bool sensorConnected;
    // The unit and the device each have an input type, and the rows set one at a time: the unit's
    // opens the gate in unit mode 10, the device's in unit mode 12, both without a connected
    // sensor.
    uint8_t unitInputType0;
    uint8_t deviceInputType0;
    bool held;
    bool firingInput;
    bool firingPulse2;
    bool delivered;
};

const GateCase kGates[] = {
    {"Open", 10, true, 0, 0, false, false, false, true},
    {"SensorMissing", 10, false, 0, 0, false, false, false, false},
    {"VoltageUnitTakesTimeValuesWithoutSensor", 10, false, 1, 0, false, false, false, true},
    {"PerGroupLayoutTakesTheDevicesVoltageFlag", 12, false, 0, 1, false, false, false, true},
    {"HeldGroup", 10, true, 0, 0, true, false, false, false},
    {"FiringInputWaitsForItsPulse", 10, true, 0, 0, false, true, false, false},
    {"FiringPulseCame", 10, true, 0, 0, false, true, true, true},
    {"FourValueLayoutIgnoresTheFiringInput", 20, true, 0, 0, false, true, false, true},
};

class GateTest : public DeviceThreadTest, public ::testing::WithParamInterface<GateCase> {};

// Each row changes one or two conditions against the open case, and only group 0 is looked at. The
// 200 values give it a share in every unit mode used here, so an empty queue means that the gate
// was shut.
TEST_P(GateTest, DeliversOnlyThroughAnOpenGate) {
    const GateCase& c = GetParam();
    unit.m_nUnitMode = c.unitMode;
    device->m_bSensorConnected[0] = c.sensorConnected ? 1 : 0;
    unit.m_nInputType[0] = c.unitInputType0;
    device->m_nInputType[0] = c.deviceInputType0;
    block->m_bGroupHeld[0] = c.held ? 1 : 0;
    // -1 stands for no firing input. With an input assigned, values in unit mode 10 wait until
    // m_bFiringPulse2 is set; the four-value layout of unit mode 20 does not wait.
    block->m_FiringPulseInput[0].input = c.firingInput ? 2 : -1;
    block->m_bFiringPulse2[0] = c.firingPulse2 ? 1 : 0;
    Pass(200);
    EXPECT_EQ(!Drain(unit.m_qPoints[0]).empty(), c.delivered);
}

INSTANTIATE_TEST_SUITE_P(DeviceThread, GateTest, ::testing::ValuesIn(kGates),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- group 0's distance recording ----

std::shared_ptr<stSampleRing> DistanceRing(std::vector<int16_t> values, int32_t remaining) {
    // Builds a recording that is already filled: force and distance alternate, and capacity and
    // count are in single values, not pairs. A remaining count of 0 makes it a finished recording,
    // anything above 0 one still running.
    auto ring = std::make_shared<stSampleRing>();
    ring->m_bDistance = 1;
    ring->m_nRate = 20000;
    ring->m_nCapacity = uint32_t(values.size());
    ring->m_pValues.reset(new int16_t[values.size()]);
    std::copy(values.begin(), values.end(), ring->m_pValues.get());
    ring->m_nCount = int32_t(values.size());
    ring->m_nRemaining = remaining;
    return ring;
}

TEST_F(DeviceThreadTest, DistanceRecordingFindsTheStrokesFirstDistance) {
    unit.m_nUnitMode = 10;
    block->m_spConfigDistance[0] = std::make_shared<CObjConfigSCDistance>(0);
    // (force, distance) pairs; the stroke starts where the distance is 600 above its first value.
    block->m_spSampleRing[0] = DistanceRing({5, 100, 5, 300, 9, 699, 40, 700, 80, 1500}, 1000);
    unit.DevicePass();
    // The first distance is 100, so the stroke starts at 700. 699 falls one short, and 700 stands
    // at index 7 of the single values, which is the distance half of the fourth pair.
    EXPECT_EQ(block->m_spSampleRing[0].load()->m_nStart, 7);
    // All ten values have been looked at; the mark is kept in the ring itself.
    EXPECT_EQ(block->m_spSampleRing[0].load()->m_nLastCount, 10);
    EXPECT_FALSE(block->m_bGroupHeld[0]);
}

TEST_F(DeviceThreadTest, FinishedDistanceRecordingThatFailsHoldsGroup0) {
    unit.m_nUnitMode = 10;
    block->m_spConfigDistance[0] = std::make_shared<CObjConfigSCDistance>(0);
    // The distance never leaves 100 and nothing remains to be recorded, so no later pass could
    // still find a start.
    block->m_spSampleRing[0] = DistanceRing({5, 100, 5, 100}, 0);
    unit.DevicePass();
    EXPECT_TRUE(block->m_bGroupHeld[0]) << "a recording without a usable stroke leaves the group held";
}

TEST_F(DeviceThreadTest, RecordingWithoutARateIsLeftAlone) {
    unit.m_nUnitMode = 10;
    block->m_spConfigDistance[0] = std::make_shared<CObjConfigSCDistance>(0);
    block->m_spSampleRing[0] = DistanceRing({5, 100, 5, 100}, 100);
    // The helper sets a rate of 20,000, so it has to be cleared afterwards. The pass still notes
    // the count of 4.
    block->m_spSampleRing[0].load()->m_nRate = 0;
    unit.DevicePass();  // no progress can be computed: no division by zero
    EXPECT_EQ(block->m_spSampleRing[0].load()->m_nLastCount, 4);
}

TEST_F(DeviceThreadTest, WithoutADeviceTheThreadOnlyLoops) {
    // Drops the fake device, so nothing below may use the fixture's raw pointer to it.
    unit.m_pDevice.reset();
    unit.DevicePass();
    EXPECT_TRUE(Notices(unit.m_qOutA).empty());
}

}  // namespace
