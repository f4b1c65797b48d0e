// Decoding and delivery of the box's frames by the device, on a fake link.

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <thread>

#include "Shared/Cmd/Vocabulary.h"
#include "StrivelLogic/DeviceVexum/Device.h"
#include "StrivelLogic/DeviceVexum/tests/DeviceFixtures.h"

namespace {

// Drives the device without hardware and checks what its decoder, delivery step and configuration
// logic produce. Feed hands a frame straight to DecodeFrame on the test thread, while bytes put on
// m_wire arrive only when Process reads the link. Pass runs one Process call and returns the batch
// it leaves, so a typical test goes Reply, Feed, Pass. m_side records what the device gives the
// logic, and m_wire records the frames it writes.
class DeviceDecode : public ::testing::Test {
protected:
    // Also called again by the table tests: a fresh device, wire and record per case.
    void SetUp() override {
        // The old device goes first: its RecordingSide holds a reference to m_side, which the next
        // line overwrites.
        m_device.reset();
        m_side = SideLog{};
        m_wire = std::make_shared<FakeWire>();
        m_device = std::make_unique<CDeviceVexum>(FakeFactory(m_wire));
        m_device->SetChannelSide(std::make_unique<RecordingSide>(m_side));
        // The unit mode is still 0 here, so tests that depend on a mode set m_side.unitMode and
        // call Start again.
        m_device->Start(false);
    }

    // The length is passed as 16 bits, so a frame must stay below 65536 bytes or its size would
    // wrap.
    void Feed(const std::string& frame) {
        m_device->DecodeFrame(reinterpret_cast<const uint8_t*>(frame.data()), uint16_t(frame.size()));
    }

    // The box's first answer, with `firmware` and the given rate.
    void Reply(uint8_t firmware, uint16_t rate = 10000) {
        stDaqConfigBlock b;
        b.firmware = firmware;
        b.sampleRate = rate;
        Feed(MakeConfigReply(b));
    }

    // One pass of the running device; the batch it hands over.
    std::vector<double> Pass() {
        // A stopped device drops its batch instead of delivering it, so the flag is cleared before
        // each pass.
        m_device->m_bStopped = 0;
        m_device->Process();
        return std::vector<double>(m_device->m_dSamples, m_device->m_dSamples + m_device->m_nSampleCount);
    }

    // The low nibble of enableSensor marks the enabled ADCs and the high nibble those with a
    // sensor connected: 0x11 is ADC 1 with its sensor, 0x01 is ADC 1 without it. Samples are
    // interleaved, one word per enabled ADC and instant.
    std::string Packet(uint8_t seq, uint8_t enableSensor, std::vector<uint16_t> samples, uint8_t inputs = 0x0F) {
        return MakeDataPacket(seq, enableSensor, inputs, samples);
    }

    // Declared first, so the folder is removed only after the device has been destroyed.
    TempDataDir m_dir;
    std::shared_ptr<FakeWire> m_wire = std::make_shared<FakeWire>();
    SideLog m_side;
    std::unique_ptr<CDeviceVexum> m_device;
};

TEST_F(DeviceDecode, SamplesAreScaledByFirmwareGainAndInput) {
    struct Case {
        const char* name;
        uint8_t firmware;
        uint8_t gain;
        uint16_t raw;
        double value;
        int16_t ring;
    };
    // The ring holds thousandths with the fraction cut off, not rounded: 0.78565 becomes 785 and
    // 0.078565 becomes 78. Without firmware the raw word is a signed number of thousandths, so
    // 0xFF38 is -200, or -0.2.
    const Case cases[] = {
        {"no firmware: signed thousandths", 0, 1, 0xFF38, -0.2, -200},
        {"firmware 2, gain 1, sensor", 2, 1, 10000, 0.7856543304082411, 785},
        {"gain 16", 2, 7, 16000, 16000 * DAQ_SENSOR_SCALE / 16.0, 78},
        {"unknown gain code counts x0.5", 2, 9, 1000, 1000 * DAQ_SENSOR_SCALE / 0.5, 157},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // RecordingSide reports a ring as writable only below this capacity, and the default of 0
        // would leave the ring empty.
        m_side.ringCapacity[0] = 10;
        m_device->SetParameter(DEV_PARAM_GAIN_ADC1, c.gain);
        Reply(c.firmware);
        Feed(Packet(0, 0x11, {c.raw}));
        const auto batch = Pass();
        ASSERT_EQ(batch.size(), 1u);
        EXPECT_DOUBLE_EQ(batch[0], c.value);
        ASSERT_EQ(m_side.ring[0].size(), 1u);
        EXPECT_EQ(m_side.ring[0][0], c.ring);
    }
}

// Index 0 follows the gain of ADC 1 and index 1 that of ADC 2, for distance as well as force. Gain
// code 9 is unknown and divides by 0.5, which doubles the scale.
TEST_F(DeviceDecode, ScaleFactorsFollowGainAndRange) {
    Reply(2);
    EXPECT_DOUBLE_EQ(m_device->SensorScale(0), DAQ_SENSOR_SCALE);
    EXPECT_DOUBLE_EQ(m_device->VoltageScale(0), DAQ_VOLTAGE_SCALE);
    m_device->SetParameter(DEV_PARAM_GAIN_ADC1, 9);
    EXPECT_DOUBLE_EQ(m_device->SensorScale(0), 7.856543304082411e-5 / 0.5);
    EXPECT_DOUBLE_EQ(m_device->DistanceScale(0), DAQ_DISTANCE_SCALE_10 / 0.5);
    m_device->SetParameter(DEV_PARAM_GAIN_ADC2, 2);
    // Bit 1 selects the other distance scale for index 1; index 0 was checked above with its bit
    // clear.
    m_device->SetParameter(DEV_PARAM_DISTANCE_RANGE, 0x02);
    EXPECT_DOUBLE_EQ(m_device->DistanceScale(1), DAQ_DISTANCE_SCALE_24 / 2.0);
}

TEST_F(DeviceDecode, BatchOrderIsAdc1Adc3Adc2Adc4) {
    Reply(0);
    // Per instant the box sends ADC 1, 2, 3, 4; values in thousandths 1..8.
    Feed(Packet(0, 0xFF, {1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Pass(), (std::vector<double>{0.001, 0.003, 0.002, 0.004, 0.005, 0.007, 0.006, 0.008}));
    // 0x55 enables only ADC 1 and ADC 3, so the words are two instants already in delivery order
    // and nothing moves.
    Feed(Packet(0, 0x55, {1, 3, 2, 4}));
    EXPECT_EQ(Pass(), (std::vector<double>{0.001, 0.003, 0.002, 0.004}));
}

// A packet no ring takes values from is decoded apart from one a ring takes
// them from: both give the same batch, value for value.
TEST_F(DeviceDecode, ABatchIsTheSameWhetherARingTakesItsValuesOrNot) {
    struct Case {
        const char* name;
        uint8_t firmware;
        uint8_t enableSensor;
        uint8_t gain;
        uint8_t inputType[2] = {0, 0};  // 0 a sensor, else a voltage input
    };
    // In the two voltage cases the sensor bit of that converter is clear: 0x13 lacks it for ADC 2
    // and 0xEF for ADC 1.
    const Case cases[] = {
        {"force alone, no firmware", 0, 0x11, 1},
        {"force alone, firmware", 2, 0x11, 1},
        {"force and distance", 2, 0x15, 3},
        {"two forces", 2, 0x33, 7},
        {"two forces, ADC 2 a voltage input", 2, 0x13, 7, {0, 1}},
        {"all four converters", 2, 0xFF, 2},
        {"all four, ADC 1 a voltage input", 2, 0xEF, 2, {1, 0}},
        {"all four, no firmware", 0, 0xFF, 1},
        {"ADC 2 and ADC 4 only", 2, 0x3A, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned adcs = unsigned(std::popcount(unsigned(c.enableSensor & 0x0F)));
        std::vector<uint16_t> words;
        // Seven instants per enabled converter. The product is cut to 16 bits, giving 0x9E37,
        // 0x3C6E, 0xDAA5 and so on, so words on both sides of 0x8000 occur and the signed reading
        // is exercised too.
        for (unsigned i = 0; i < 7 * adcs; ++i) words.push_back(uint16_t(0x9E37u * (i + 1)));
        std::vector<double> batch[2];
        for (int ring = 0; ring < 2; ++ring) {
            SetUp();
            // At most 28 words are sent, so a capacity of 1000 never fills up halfway, and 0
            // refuses every value from the start.
            m_side.ringCapacity[0] = m_side.ringCapacity[1] = ring ? 1000 : 0;
            m_side.ringDistance = true;
            m_device->SetInputTypes(c.inputType);
            m_device->SetParameter(DEV_PARAM_GAIN_ADC1, c.gain);
            m_device->SetParameter(DEV_PARAM_GAIN_ADC2, c.gain);
            Reply(c.firmware);
            Feed(Packet(0, c.enableSensor, words));
            batch[ring] = Pass();
            // Makes sure the two runs really differed; without it the comparison below could pass
            // with both rings unused. Both rings are looked at because one case has no ADC 1.
            EXPECT_EQ(m_side.ring[0].empty() && m_side.ring[1].empty(), ring == 0);
        }
        ASSERT_EQ(batch[0].size(), words.size());
        // Exact equality on purpose: both ways of decoding must do the same arithmetic, not merely
        // come close.
        EXPECT_EQ(batch[0], batch[1]);
    }
}

TEST_F(DeviceDecode, SequenceGapsAreReportedOnce) {
    struct Case { const char* name; std::vector<uint8_t> sequence; size_t gaps; };
    // The first packet has no predecessor, so starting at 7 or 254 is no gap. Numbering skips 0,
    // which makes 1 the successor of 255. A packet numbered 0 leaves the remembered number alone,
    // so 8 still follows 7.
    const Case cases[] = {
        {"7, 8, 10 misses 9", {7, 8, 10}, 1},
        {"255 wraps to 1", {254, 255, 1, 2}, 0},
        {"0 is not counted", {7, 0, 8}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (uint8_t s : c.sequence) Feed(Packet(s, 0x11, {1}));
        size_t gaps = 0;
        for (int counter : m_side.counters) gaps += counter == 5;
        EXPECT_EQ(gaps, c.gaps);
        // The total must match as well, so no other counter may be raised along the way.
        EXPECT_EQ(m_side.counters.size(), c.gaps);
    }
}

TEST_F(DeviceDecode, OversizeFramesAreRefusedAndCounted) {
    // A packet of more values than the batch buffer holds: refused whole, counted as a size error.
    const std::vector<uint16_t> tooMany(DAQ_SAMPLE_CAPACITY + 2, 100);
    // 0x33 enables two converters, so the two extra words are one whole instant too many.
    std::string big = Packet(0, 0x33, tooMany);
    Feed(big);
    EXPECT_TRUE(Pass().empty());
    ASSERT_EQ(m_side.counters, std::vector<int>{6});

    // A 'C' reply longer than the block changes nothing and is counted too.
    std::vector<uint8_t> payload(30, 0);
    // The payload is 30 bytes against a block of 25. Byte 0 is the firmware, so a partly accepted
    // reply would show up as firmware 9 below.
    payload[0] = 9;
    Feed(MakeDaqFrame(DAQ_CMD_CONFIG, 0, payload));
    EXPECT_TRUE(m_device->IsAwaitingReply());
    EXPECT_EQ(m_device->Config().firmware, 0);
    EXPECT_EQ(m_side.counters, (std::vector<int>{6, 6}));

    // A full buffer is still delivered.
    Feed(Packet(0, 0x11, std::vector<uint16_t>(DAQ_SAMPLE_CAPACITY, 1)));
    EXPECT_EQ(Pass().size(), DAQ_SAMPLE_CAPACITY);
}

TEST_F(DeviceDecode, FirstReplyConfiguresTheBoxOnce) {
    m_side.unitMode = 10;
    ASSERT_TRUE(m_device->Start(true));
    EXPECT_EQ(m_device->m_bNotStarted, 0);
    Pass();  // the first pass polls at once
    EXPECT_EQ(m_wire->CountLetter('C', DAQ_CONFIG_POLL), 1u);
    Reply(2, 5000);
    // The repeated answer is still passed on to the logic, hence two replies, but it must not send
    // the configuration again.
    Reply(2, 5000);
    EXPECT_FALSE(m_device->IsAwaitingReply());
    EXPECT_EQ(m_side.replies, 2);
    EXPECT_EQ(m_side.sampleRate, 5000);
    ASSERT_EQ(m_wire->CountLetter('C', DAQ_CONFIG_APPLY), 1u);
    // Written returns a copy, which has to stay alive because sent refers into it.
    const auto written = m_wire->Written();
    const std::string& sent = written.back();
    // The block is 25 bytes long and follows five header bytes.
    const auto block = stDaqConfigBlock::Decode(std::span(reinterpret_cast<const uint8_t*>(sent.data()) + 5, 25));
    EXPECT_EQ(block.firmware, 2);
    EXPECT_EQ(block.sampleRate, 5000);
    EXPECT_EQ(block.adcEnable, 0x05);
    Pass();
    EXPECT_EQ(m_wire->CountLetter('C', DAQ_CONFIG_POLL), 1u);  // no polls once answered
}

TEST_F(DeviceDecode, AdcEnableFollowsUnitModeAndBaudRate) {
    struct Case { uint8_t mode; int baud; uint8_t enable; uint8_t forces; };
    // 0x05 is ADC 1 and 3, 0x03 is ADC 1 and 2. Mode 2 gets all four converters only at the higher
    // rate, mode 12 stays at two even there, and mode 20 has four at the lower rate. The force
    // count covers ADC 1 and 2 only, so 0x0F gives 2, and mode 3 enables nothing.
    const Case cases[] = {{1, 921600, 0x05, 1}, {11, 921600, 0x05, 1}, {2, 921600, 0x03, 2},
                          {2, 2000000, 0x0F, 2}, {12, 2000000, 0x03, 2}, {20, 921600, 0x0F, 2},
                          {21, 921600, 0x05, 1}, {3, 921600, 0x00, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        SetUp();
        m_side.unitMode = c.mode;
        m_device->SetBaudRate(0, c.baud);
        m_device->Start(false);
        EXPECT_EQ(m_device->Config().adcEnable, c.enable);
        EXPECT_EQ(m_device->ForceChannels(), c.forces);
    }
}

TEST_F(DeviceDecode, StopTellsTheBoxToStopAndKeepsTheLink) {
    m_side.unitMode = 10;
    m_device->Start(false);
    m_device->Stop();
    const auto written = m_wire->Written();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(uint8_t(written.back()[1]), DAQ_CMD_CONFIG);
    // Byte 8 of the block, counted after the five header bytes, is zero in the frame that stops
    // the box.
    EXPECT_EQ(uint8_t(written.back()[5 + 8]), 0);
    EXPECT_TRUE(m_device->PortOpen());
}

// The switch comes on the command loop while the device thread decodes; the
// box is the source again afterwards, and its frames are decoded.
TEST_F(DeviceDecode, SwitchSourceWhileTheDeviceThreadRuns) {
    m_side.ringCapacity[0] = 10;
    Reply(2);
    std::atomic<bool> stop{false};
    // Cleared before the thread starts, since Process would otherwise deliver nothing.
    m_device->m_bStopped = 0;
    std::thread deviceThread([&] {
        while (!stop) m_device->Process();
    });
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(m_device->SwitchSource(6, DEV_SOURCE_IPC, 112500));
        EXPECT_TRUE(m_device->SwitchSource(6, 0, 0));
    }
    stop = true;
    // Joined before the checks, because Pass below calls Process on this thread and the two must
    // not overlap.
    deviceThread.join();
    ASSERT_TRUE(m_device->PortOpen());
    // Sent over the wire rather than through Feed, so the value reaches the ring only if the
    // reopened link is really read.
    m_wire->Receive(Packet(0, 0x11, {1000}));
    // Reading and delivering may take more than one pass, so this retries up to 500 times and ends
    // at the first value.
    for (int i = 0; i < 500 && m_side.ring[0].empty(); ++i) Pass();
    EXPECT_EQ(m_side.ring[0].size(), 1u);
}

TEST_F(DeviceDecode, DisconnectedSensorDeliversZeros) {
    m_side.ringCapacity[0] = 10;
    Reply(2);
    // Each word still yields one value, so two words of 10000 become two zeros and the batch keeps
    // its length.
    Feed(Packet(0, 0x01, {10000, 10000}));  // ADC 1 enabled, its sensor not connected
    EXPECT_EQ(Pass(), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(m_side.ring[0], (std::vector<int16_t>{0, 0}));
    EXPECT_EQ(m_device->m_bSensorMissing[0], 1);
    EXPECT_EQ(m_device->m_bSensorConnected[0], 0);

    // The next packet with the sensor bit set is enough to clear the missing state.
    Feed(Packet(0, 0x11, {10000}));
    EXPECT_EQ(Pass().size(), 1u);
    EXPECT_EQ(m_device->m_bSensorMissing[0], 0);
    EXPECT_EQ(m_device->m_bSensorConnected[0], 1);
}

TEST_F(DeviceDecode, PointStreamSendsSampleBlocksOnQueueAOnly) {
    Reply(0);
    m_side.stream = std::make_unique<stPointStreamRequest>();
    m_side.stream->perBurst = 2;
    m_side.stream->toSend = 2;
    m_side.stream->repeat = 1;
    // Three values for a burst of two: the 7 must not appear in the block.
    Feed(Packet(0, 0x11, {100, uint16_t(-5), 7}, 0x0E));
    EXPECT_TRUE(Pass().empty());  // the stream takes the batch
    ASSERT_EQ(m_side.outA.size(), 2u);
    EXPECT_TRUE(m_side.clients.empty());
    // [mode][inputs][count BE][points LE]: 0.1 and -0.005 at point scale 1000.
    const CmdPtr& block = m_side.outA[0];
    EXPECT_EQ(block->Code(), CMD_SAMPLE_BLOCK);
    // The length is given because the payload contains zero bytes. Input levels 0x0E, with only
    // bit 0 low, appear as 0x01, and -5 is 0xFFFB, sent as FB FF.
    EXPECT_EQ(std::string(block->PayloadView()), std::string("\x01\x01\x00\x02\x64\x00\xFB\xFF", 8));
    // The burst is done and repeats: mode 80 for channel 0, and the next burst is loaded.
    EXPECT_EQ(m_side.outA[1]->Serialize(), std::string("\x14\x50\x00", 3));
    EXPECT_EQ(m_side.stream->toSend, 2u);
    EXPECT_EQ(m_side.stream->sent, 2u);
}

TEST_F(DeviceDecode, PointStreamWaitsForItsTrigger) {
    Reply(0);
    m_side.stream = std::make_unique<stPointStreamRequest>();
    // A burst of 100 is far more than this test feeds, so it never completes and no end notice
    // joins the block in outA.
    m_side.stream->perBurst = m_side.stream->toSend = 100;
    m_side.stream->threshold = 0.5;
    m_side.stream->runLength = 2;
    Feed(Packet(0, 0x11, {900, 0, 900, 0}));  // values 0 and 2 count: above, above
    Pass();
    // The packet that fulfils the trigger is not sent itself; sending begins with the next one.
    EXPECT_TRUE(m_side.outA.empty());
    Feed(Packet(0, 0x11, {1, 2}));
    Pass();
    ASSERT_EQ(m_side.outA.size(), 1u);
    EXPECT_EQ(m_side.stream->sent, 2u);
}

// The logic's command loop sets up the bursts of the real-time screen while the
// device thread serves them; both hold the request's lock.
TEST_F(DeviceDecode, PointStreamIsSetUpWhileTheDeviceThreadServesIt) {
    Reply(0);
    // Created before the thread starts and not replaced while it runs, as the lock inside the
    // request cannot protect the pointer to it.
    m_side.stream = std::make_unique<stPointStreamRequest>();
    stPointStreamRequest& request = *m_side.stream;
    auto setUp = [&](uint8_t repeat) {
        // The fields belong together: without the lock the device thread could see a new toSend
        // beside an old sent count.
        std::lock_guard lock(request.lock);
        request.sent = 0;
        request.perBurst = request.toSend = 2;
        request.repeat = repeat;
    };
    std::atomic<bool> stop{false};
    m_device->m_bStopped = 0;
    std::thread deviceThread([&] {
        while (!stop) m_device->Process();
    });
    // Nothing is checked inside the loop, since how packets and set-ups interleave depends on
    // scheduling. Repeating and single bursts alternate.
    for (int i = 0; i < 200; ++i) {
        m_wire->Receive(Packet(uint8_t(i), 0x11, {100, 200}));
        setUp(uint8_t(i % 2));
    }
    stop = true;
    deviceThread.join();

    // The request still serves a burst set up afterwards.
    m_side.outA.clear();
    setUp(0);
    m_wire->Receive(Packet(0, 0x11, {100, 200}));
    // Packets left over from the loop may be read first; they hold the same two values, so the
    // burst may be served from either.
    for (int i = 0; i < 500 && m_side.outA.empty(); ++i) Pass();
    ASSERT_FALSE(m_side.outA.empty());
    EXPECT_EQ(m_side.outA[0]->Code(), CMD_SAMPLE_BLOCK);
    EXPECT_EQ(request.sent, 2u);
}

TEST_F(DeviceDecode, StoppedDeviceDecodesButDeliversNothing) {
    Reply(0);
    Feed(Packet(0, 0x11, {1}));
    m_device->m_bStopped = 1;
    // The batch decoded before the stop is discarded, not held back: after the flag is cleared
    // again the count is still 0.
    EXPECT_EQ(m_device->Process(), 0);
    m_device->m_bStopped = 0;
    m_device->Process();
    EXPECT_EQ(m_device->m_nSampleCount, 0);
}

TEST_F(DeviceDecode, OutputWordIsSentAsItsFrame) {
    m_device->Start(false);
    m_device->SetOutputWord(0x0401);
    m_device->SendOutputs();
    const auto written = m_wire->Written();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), MakeOutputFrame(0x0401));
}

TEST_F(DeviceDecode, ParametersChangeTheBlockAndSendOnlyOnChange) {
    m_device->Start(false);
    auto configs = [&] { return m_wire->CountLetter('C', DAQ_CONFIG_APPLY); };
    m_device->SetParameter(DEV_PARAM_DISTANCE_RANGE, 1);
    m_device->SetParameter(DEV_PARAM_DISTANCE_RANGE, 1);
    // Start(false) writes no apply frame, so the count begins at zero and the repeated value adds
    // nothing.
    EXPECT_EQ(configs(), 1u);
    m_device->SetParameter(DEV_PARAM_COUPLING_ADC1, 0);  // already AC
    EXPECT_EQ(configs(), 1u);
    m_device->SetParameter(DEV_PARAM_COUPLING_ADC2, 1);
    EXPECT_EQ(configs(), 2u);
    const auto b = m_device->Config();
    // Bit 1 stands for ADC 2. The clamp time follows the coupling: 25 for ADC 1, which stays AC,
    // and 10 for ADC 2, whose coupling was set to 1.
    EXPECT_EQ(b.acdc, 0x02);
    EXPECT_EQ(b.clampTime[0], 25);
    EXPECT_EQ(b.clampTime[1], 10);
}

TEST_F(DeviceDecode, SwitchSourceRestoresTheSourceAndBaudRate) {
    EXPECT_FALSE(m_device->SwitchSource(5, DEV_SOURCE_IPC, 112500));
    m_device->SetBaudRate(0, 2000000);
    EXPECT_TRUE(m_device->SwitchSource(6, DEV_SOURCE_IPC, 112500));
    // Asking for the source already in use is refused, so callers cannot read false as a failed
    // link.
    EXPECT_FALSE(m_device->SwitchSource(6, DEV_SOURCE_IPC, 112500));
    EXPECT_TRUE(m_device->SwitchSource(6, 0, 0));
    // Back on the box at the earlier rate: the link opens again.
    EXPECT_TRUE(m_device->PortOpen());
}

}  // namespace
