// The driver's side of a real channel block: what the box's answer changes
// in the block and its records, and the reference selection of each pass.

#include <chrono>
#include <algorithm>
#include <vector>
#include <memory>
#include <thread>

#include "Shared/Channel/SampleRing.h"
#include "Shared/Cmd/Vocabulary.h"
#include "StrivelLogic/DeviceVexum/tests/DeviceIO.h"
#include "tests/support/Waits.h"

namespace {

class BlockSide : public DeviceIO {};

TEST_F(BlockSide, BoxAnswerReachesTheBlockAndItsRecords) {
    Make(2, 2, [&] {
        for (int c = 0; c < 3; ++c) m_io->block.m_spConfigTime[c] = std::make_shared<CObjConfigSCTime>(c);
    });
    // Make answered with firmware 2 at 1,000 samples per second; answer again, range 0-24 on ADC 3.
    stDaqConfigBlock reply;
    reply.firmware = 0;
    reply.sampleRate = 5000;
    reply.distanceRange = 1;
    Feed(MakeConfigReply(reply));
    CChannelBase& b = m_io->block;
    EXPECT_EQ(b.m_nSampleRate, 5000u);
    EXPECT_EQ(b.m_bFixedScale.load(), 1) << "firmware 0 sends thousandths";
    // The answer replaces the device record with a changed copy.
    const auto device = b.m_spConfigDevice.load();
    ASSERT_NE(device, m_io->device) << "the record read by other threads is never changed in place";
    EXPECT_EQ(device->GetByte(9), 0);
    EXPECT_EQ(device->GetShort(1), 5000);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(b.m_spConfigTime[c]->GetShort(1), 5000);
        // The distance range goes to channel 0, and to channel 1 on the two-channel types.
        EXPECT_EQ(b.m_spConfigTime[c]->GetByte(8), c < 2 ? 1 : 0);
    }
    // The three time records, then the device record, to the clients.
    const auto posted = m_io->NoticesA();
    ASSERT_EQ(posted.size(), 4u);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(uint8_t(posted[c][0]), CMD_CONFIG_TIME);
    EXPECT_EQ(uint8_t(posted[3][0]), CMD_CONFIG_DEVICE);
}

// With the logic's input queue, the device thread changes no record: the
// answer waits in the queue as work for the command loop, and the records a
// cycle thread holds keep their values.
TEST_F(BlockSide, WithTheInputQueueTheCommandLoopWritesTheAnswer) {
    Make(2, 2, [&] { m_io->block.m_spConfigTime[0] = std::make_shared<CObjConfigSCTime>(0); });
    CommandQueue input;
    m_device->SetCommandQueue(&input);
    CChannelBase& b = m_io->block;
    const auto timeHeld = b.m_spConfigTime[0].load();
    const auto deviceHeld = b.m_spConfigDevice.load();
    const int16_t rateBefore = timeHeld->GetShort(1);
    (void)m_io->NoticesA();

    stDaqConfigBlock reply;
    reply.firmware = 0;
    reply.sampleRate = 6000;
    reply.distanceRange = 1;
    Feed(MakeConfigReply(reply));
    EXPECT_EQ(b.m_spConfigTime[0].load(), timeHeld);
    EXPECT_EQ(b.m_spConfigDevice.load(), deviceHeld);
    EXPECT_NE(b.m_nSampleRate, 6000u);
    auto records = [&] {
        int n = 0;
        for (const std::string& notice : m_io->NoticesA())
            n += uint8_t(notice[0]) == CMD_CONFIG_TIME || uint8_t(notice[0]) == CMD_CONFIG_DEVICE;
        return n;
    };
    EXPECT_EQ(records(), 0) << "nothing is posted before the command loop applies the answer";

    // The command loop's turn: the work it finds in the queue.
    int tasks = 0;
    for (CmdPtr cmd; input.try_dequeue(cmd);)
        if (const auto* work = dynamic_cast<const CBlockTask*>(cmd.get())) {
            work->Run(b);
            ++tasks;
        }
    EXPECT_EQ(tasks, 1);
    EXPECT_EQ(b.m_nSampleRate, 6000u);
    EXPECT_EQ(b.m_spConfigTime[0]->GetShort(1), 6000);
    EXPECT_EQ(b.m_spConfigDevice->GetShort(1), 6000);
    EXPECT_EQ(timeHeld->GetShort(1), rateBefore) << "a record taken before keeps its values";
    EXPECT_EQ(records(), 2) << "the time record and the device record";
}

// Refused frames reach the clients: the device record, its counter raised.
TEST_F(BlockSide, RefusedFramesCountInTheDeviceRecordAndPostIt) {
    std::string bad = MakeDataPacket(5, 0x11, 0x0F, std::vector<uint16_t>{1000, 1001});
    bad[bad.size() - 2] = char(bad[bad.size() - 2] ^ 0x01);  // the check character
    std::string cut = MakeDataPacket(6, 0x11, 0x0F, std::vector<uint16_t>{1000, 1001, 1002});
    cut.erase(cut.size() - 4, 2);  // two sample bytes lost on the line
    const std::string good = MakeDataPacket(7, 0x11, 0x0F, std::vector<uint16_t>{1000});
    const struct {
        const char* name;
        std::string bytes;
        uint8_t counter;  // the record's short of the code
    } cases[] = {
        {"bad check character", bad + good, 12},
        {"cut short", cut + good, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1, 1);
        m_wire->Receive(c.bytes);
        std::vector<std::string> posted;
        testsupport::WaitUntil([&] { return !(posted = m_io->NoticesA()).empty(); });
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(uint8_t(posted[0][0]), CMD_CONFIG_DEVICE);
        const auto held = m_io->block.m_spConfigDevice.load();
        ASSERT_TRUE(held);
        const CObjConfigDevice& record = *held;
        EXPECT_EQ(record.GetShort(c.counter), 1);
        for (uint8_t other : {10, 11, 12, 13, 20, 21, 22, 30}) {
            if (other == c.counter) continue;
            EXPECT_EQ(record.GetShort(other), 0) << "short " << int(other);
        }
        CObjConfigDevice received;
        const std::string& bytes = posted[0];
        ASSERT_TRUE(received.Deserialize(reinterpret_cast<const uint8_t*>(bytes.data()) + 3, uint32_t(bytes.size() - 3)));
        EXPECT_EQ(received.GetShort(c.counter), 1) << "the posted record carries the count";
    }
}

// A set-up capture ring the logic made in the block is filled by the decode,
// value by value, while the group records and the ring's free count lasts,
// never past its buffer.
TEST_F(BlockSide, TheSetUpCaptureRingIsFilledWhileItsGroupRecordsAndItsCountLasts) {
    struct Case {
        const char* name;
        uint8_t enableSensor;   // of the packet: ADC 1 (and ADC 3), the sensor bit
        bool distanceRing;      // the ring records (force, distance) pairs
        int32_t firingInput;    // -1 none
        uint8_t firingPulse;    // the firing input's pulse came
        uint32_t capacity;
        int32_t remaining;
        std::vector<size_t> recorded;  // indexes into the packet's values, in the ring's order
    };
    const Case cases[] = {
        {"force alone", 0x11, false, -1, 0, 10, 10, {0, 1, 2, 3}},
        {"the free count ends the recording", 0x11, false, -1, 0, 10, 3, {0, 1, 2}},
        {"never past the buffer", 0x11, false, -1, 0, 2, 10, {0, 1}},
        {"a firing input whose pulse has not come", 0x11, false, 1, 0, 10, 10, {}},
        {"a firing input whose pulse came", 0x11, false, 1, 1, 10, 10, {0, 1, 2, 3}},
        {"a distance ring takes ADC 3 too", 0x15, true, -1, 0, 10, 10, {0, 1, 2, 3}},
        {"a force ring leaves ADC 3 out", 0x15, false, -1, 0, 10, 10, {0, 2}},
        {"a sensor not connected records zeros", 0x01, false, -1, 0, 10, 10, {}},
    };
    const std::vector<uint16_t> words = {1000, 2000, 3000, 4000};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1, 1);
        CChannelBase& b = m_io->block;
        auto ring = std::make_shared<stSampleRing>();
        ring->m_bDistance = c.distanceRing ? 1 : 0;
        ring->m_nCapacity = c.capacity;
        ring->m_pValues = std::make_unique<int16_t[]>(c.capacity + 1);
        ring->m_pValues[c.capacity] = 77;  // the word after the buffer
        ring->m_nRemaining = c.remaining;
        b.m_spSampleRing[0] = ring;
        b.m_FiringPulseInput[0].input = c.firingInput;
        b.m_bFiringPulse2[0] = c.firingPulse;
        // The firing input stays at its level: its pulse is only what the case says.
        Feed(MakeDataPacket(0, c.enableSensor, uint8_t(0x0F ^ (1 << 1)), words));

        std::vector<int16_t> expected;
        if (!(c.enableSensor & 0x10)) {
            expected.assign(std::min<size_t>(words.size(), c.capacity), 0);  // not ready: a zero for every value
        } else {
            for (size_t i : c.recorded) {
                const bool force = (c.enableSensor & 0x04) ? i % 2 == 0 : true;
                const double scale = force ? m_device->SensorScale(0) : m_device->DistanceScale(0);
                expected.push_back(int16_t(int32_t(words[i] * scale * 1000.0)));
            }
        }
        ASSERT_EQ(ring->m_nCount.load(), int32_t(expected.size()));
        EXPECT_EQ(std::vector<int16_t>(ring->m_pValues.get(), ring->m_pValues.get() + expected.size()), expected);
        EXPECT_EQ(ring->m_nRemaining.load(), c.remaining - int32_t(expected.size()));
        EXPECT_EQ(ring->m_pValues[c.capacity], 77) << "nothing is written past the buffer";
    }
}

// While group 0 records a distance set-up capture, the batch reaches the
// logic through the ring alone; once the ring is full it is handed over again.
TEST_F(BlockSide, ADistanceSetUpCaptureTakesTheBatchThroughTheRingAlone) {
    CChannelBase& b = m_io->block;
    b.m_spConfigDistance[0] = std::make_shared<CObjConfigSCDistance>(0);
    auto ring = std::make_shared<stSampleRing>();
    ring->m_bDistance = 1;
    ring->m_nCapacity = 4;
    ring->m_pValues = std::make_unique<int16_t[]>(4);
    ring->m_nRemaining = 4;
    b.m_spSampleRing[0] = ring;
    m_device->m_bStopped = 0;
    Feed(MakeDataPacket(0, 0x15, 0x0F, std::vector<uint16_t>{1000, 50}));
    m_device->Process();
    EXPECT_EQ(m_device->m_nSampleCount, 0) << "the batch went into the ring only";
    EXPECT_EQ(ring->m_nCount.load(), 2);
    Feed(MakeDataPacket(0, 0x15, 0x0F, std::vector<uint16_t>{1000, 50, 1100, 60}));
    m_device->Process();
    EXPECT_EQ(ring->m_nCount.load(), 4);
    EXPECT_EQ(m_device->m_nSampleCount, 4) << "a full ring takes nothing: the batch is handed over";
}

TEST_F(BlockSide, EachPassSelectsTheReferenceByTheBcdInputs) {
    CChannelBase& b = m_io->block;
    b.m_bMultiReference = 1;
    b.m_nRefCount[0] = 4;
    m_io->Input(0, MI_IN_BCD1, 0, 1);  // inverted: counts while low
    m_io->Input(1, MI_IN_BCD2, 0, 0);
    Inputs(0x02);  // input 1 low and input 2 high: 1 + 2
    EXPECT_EQ(b.m_nCurReference[0], 3);
    // The logic moves the reference; the next pass takes it back to what the inputs say.
    b.m_nCurReference[0] = 0;
    m_device->m_bStopped = 0;
    m_device->Process();
    EXPECT_EQ(b.m_nCurReference[0], 3);
}

// A unit mode the box cannot sample is the block's device fault, told to the
// clients as the wrong-device notice; a later start that can sample clears
// that fault, and only that one.
TEST_F(BlockSide, AUnitModeTheBoxCannotSampleIsTheBlocksDeviceFault) {
    std::vector<std::string> posted;
    Make(3, 3, [&] { posted = m_io->NoticesA(); });
    CChannelBase& b = m_io->block;
    EXPECT_EQ(b.m_nDeviceStartFault, CChannelBase::kDeviceUnitModeRefused);
    EXPECT_EQ(m_device->Config().adcEnable, 0) << "the box is told to sample nothing";
    EXPECT_TRUE(m_device->UnitModeRefused());
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], std::string("\x14\x83\x00", 3)) << "CMD_MODE 131 (129 + the fault), channel 0";

    b.m_spConfigDevice->SetByte(0, 1);
    ASSERT_TRUE(m_device->Start(false));
    EXPECT_EQ(b.m_nDeviceStartFault, 0);
    EXPECT_FALSE(m_device->UnitModeRefused());
    EXPECT_EQ(m_device->Config().adcEnable, 0x05);
    EXPECT_TRUE(m_io->NoticesA().empty());

    b.m_nDeviceStartFault = CChannelBase::kDeviceNotStarted;
    ASSERT_TRUE(m_device->Start(false));
    EXPECT_EQ(b.m_nDeviceStartFault, CChannelBase::kDeviceNotStarted) << "the logic's own fault stays";
}

}  // namespace
