// The device on a real pseudo-terminal against the box emulator: the serial
// back end, the reader thread, lost links and reconnects.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <thread>

#include "Shared/Cmd/Vocabulary.h"
#include "StrivelLogic/DeviceVexum/Device.h"
#include "StrivelLogic/DeviceVexum/tests/DeviceFixtures.h"
#include "tests/support/Waits.h"
#include "tools/BoxEmulator/BoxEmulator.h"

namespace {

using namespace std::chrono_literals;

// Polls `done` while running passes of the device; a generous limit only
// guards against a hang, it measures nothing.
template <class Fn>
bool RunUntil(CDeviceVexum& device, Fn done, std::chrono::milliseconds limit = testsupport::kEventLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        device.Process();
        if (done()) return true;
    }
    return false;
}

template <class Fn>
bool WaitFor(Fn done, std::chrono::milliseconds limit = testsupport::kEventLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

class DeviceOnEmulator : public ::testing::Test {
protected:
    void SetUp() override {
        BoxEmulatorOptions o;
        o.rate = 2000;
        o.peak = 1.0;
        o.noise = 0.0;
        o.baseline = 0.5;
        o.linkPath = m_dir.Path() / "daq";
        o.record = m_dir.Path() / "outputs.txt";
        m_box = std::make_unique<BoxEmulator>(o);
        std::string error;
        ASSERT_TRUE(m_box->Start(&error)) << error;
        const std::string path = m_box->Path();
        m_device = std::make_unique<CDeviceVexum>([path](uint32_t baud) { return MakeSerialLink(path, baud); });
        m_side.unitMode = 10;
        m_device->SetChannelSide(std::make_unique<RecordingSide>(m_side));
        m_device->SetCommandQueue(&m_input);
    }

    void StartAndConnect() {
        ASSERT_TRUE(m_device->Start(true));
        ASSERT_EQ(m_device->m_bNotStarted, 0);
        m_device->m_bStopped = 0;
        ASSERT_TRUE(RunUntil(*m_device, [&] { return !m_device->IsAwaitingReply(); }));
    }

    size_t LostLinkReports() {
        size_t n = 0;
        CmdPtr cmd;
        while (m_input.try_dequeue(cmd)) {
            EXPECT_EQ(cmd->Serialize(), std::string("\x15\x05", 2));
            ++n;
        }
        return n;
    }

    TempDataDir m_dir;
    SideLog m_side;
    CommandQueue m_input;
    std::unique_ptr<BoxEmulator> m_box;
    std::unique_ptr<CDeviceVexum> m_device;
};

TEST_F(DeviceOnEmulator, FirstAnswerSetsTheRateAndStartsTheSamples) {
    StartAndConnect();
    EXPECT_EQ(m_side.sampleRate, 2000);
    EXPECT_EQ(m_side.firmware, 2);
    EXPECT_TRUE(m_device->ReaderRunning());
    EXPECT_GE(m_box->Polls(), 1u);
    ASSERT_TRUE(WaitFor([&] { return m_box->Configs() >= 1; }));
    EXPECT_EQ(m_box->LastConfig().adcEnable, 0x05);

    // Samples arrive as scaled batches of force and distance pairs (ADC 1, ADC 3).
    ASSERT_TRUE(RunUntil(*m_device, [&] { return m_device->m_nSampleCount > 0; }));
    const int n = m_device->m_nSampleCount;
    EXPECT_EQ(n % 2, 0);
    // Between strokes the force is the baseline of 0.5, within one count.
    EXPECT_NEAR(m_device->m_dSamples[0], 0.5, DAQ_SENSOR_SCALE);
}

// What the box samples for each unit mode, at the default and at the fast baud rate.
TEST(BoxSampling, ConvertersByUnitMode) {
    struct Case { uint8_t unitMode; uint32_t baud; bool served; uint8_t adcEnable; uint8_t forceChannels; };
    for (const Case c : {Case{1, 921600, true, 0x05, 1}, Case{10, 921600, true, 0x05, 1},
                         Case{11, 921600, true, 0x05, 1}, Case{21, 921600, true, 0x05, 1},
                         Case{2, 921600, true, 0x03, 2}, Case{2, 2000000, true, 0x0F, 2},
                         Case{12, 2000000, true, 0x03, 2}, Case{20, 921600, true, 0x0F, 2},
                         Case{3, 921600, false, 0, 0}, Case{22, 921600, false, 0, 0}, Case{5, 921600, false, 0, 0},
                         Case{0, 921600, false, 0, 0}}) {
        BoxSampling s;
        EXPECT_EQ(SamplingFor(c.unitMode, c.baud, s), c.served) << int(c.unitMode) << " at " << c.baud;
        if (!c.served) continue;
        EXPECT_EQ(s.adcEnable, c.adcEnable) << int(c.unitMode) << " at " << c.baud;
        EXPECT_EQ(s.forceChannels, c.forceChannels) << int(c.unitMode) << " at " << c.baud;
    }
}

// Unit mode 2 at 921,600 baud: the box sends ADC 1 and ADC 2, in that order,
// one value of each per instant.
TEST_F(DeviceOnEmulator, TwoChannelUnitSamplesBothForceConverters) {
    m_box->Stop();
    BoxEmulatorOptions o;
    o.rate = 2000;
    o.noise = 0.0;
    o.baseline = 0.5;
    o.periodMs = 100;
    o.strokeMs = 60;
    for (uint64_t n = 1; n <= 400; ++n) o.faultOn[{n, 1}] = StrokeFault::Flat;  // ADC 1 never moves
    m_box = std::make_unique<BoxEmulator>(o);
    std::string error;
    ASSERT_TRUE(m_box->Start(&error)) << error;
    const std::string path = m_box->Path();
    m_device = std::make_unique<CDeviceVexum>([path](uint32_t baud) { return MakeSerialLink(path, baud); });
    m_side.unitMode = 2;
    m_device->SetChannelSide(std::make_unique<RecordingSide>(m_side));
    StartAndConnect();
    ASSERT_TRUE(WaitFor([&] { return m_box->Configs() >= 1; }));
    EXPECT_EQ(m_box->LastConfig().adcEnable, 0x03);
    ASSERT_EQ(m_side.served.size(), 1u);
    EXPECT_TRUE(m_side.served[0].second);

    double adc2Top = 0.0;
    ASSERT_TRUE(RunUntil(*m_device, [&] {
        const int n = m_device->m_nSampleCount;
        EXPECT_EQ(n % 2, 0);
        for (int i = 0; i + 1 < n; i += 2) {
            EXPECT_NEAR(m_device->m_dSamples[i], 0.5, DAQ_SENSOR_SCALE) << "ADC 1 first in every instant";
            adc2Top = std::max(adc2Top, m_device->m_dSamples[i + 1]);
        }
        return adc2Top > 1.5;
    })) << "ADC 2's strokes reach the second place of the instants";
}

// Unit mode 3 needs three force inputs: the box is told to sample nothing,
// says so, and streams no packet.
TEST_F(DeviceOnEmulator, UnitModeTheBoxCannotServeIsRefusedNotSilent) {
    m_side.unitMode = 3;
    StartAndConnect();
    ASSERT_TRUE(WaitFor([&] { return m_box->Configs() >= 1; }));
    EXPECT_EQ(m_box->LastConfig().adcEnable, 0);
    ASSERT_EQ(m_side.served.size(), 1u);
    EXPECT_EQ(m_side.served[0], std::make_pair(uint8_t(3), false));
    EXPECT_TRUE(m_device->UnitModeRefused());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(m_box->PacketsSent(), 0u);
}

// The line hands the reader whatever has come: a frame in pieces, the end
// of one frame with the start of the next. Every frame is still cut whole
// and handed on once, in order, and nothing is counted as a line fault.
TEST_F(DeviceOnEmulator, FramesInPiecesAreCutWholeAndHandedOnInOrder) {
    m_box->Stop();
    BoxEmulatorOptions o;
    o.firmwareFault = FirmwareFault::Connect;  // silent: the test puts every byte on the line itself
    m_box = std::make_unique<BoxEmulator>(o);
    std::string error;
    ASSERT_TRUE(m_box->Start(&error)) << error;
    const std::string path = m_box->Path();
    m_device = std::make_unique<CDeviceVexum>([path](uint32_t baud) { return MakeSerialLink(path, baud); });
    m_device->SetChannelSide(std::make_unique<RecordingSide>(m_side));
    ASSERT_TRUE(m_device->Start(true));
    m_device->m_bStopped = 0;

    stDaqConfigBlock reply;
    reply.firmware = 2;
    reply.sampleRate = 2000;
    reply.adcEnable = 0x05;
    std::string stream = MakeConfigReply(reply);
    constexpr int kPackets = 4;
    constexpr size_t kInstants = 20;
    for (int k = 1; k <= kPackets; ++k) {
        std::vector<uint16_t> samples;
        for (size_t i = 0; i < kInstants; ++i) samples.insert(samples.end(), {uint16_t(1000 * k), 100});
        stream += MakeDataPacket(uint8_t(k), 0x15, 0x0F, samples);  // ADC 1 and 3, sensor 1 there
    }
    // Cuts inside a header, inside a body, one byte before a frame's end and
    // one after a frame's start, and bytes one at a time.
    const size_t reply0 = MakeConfigReply(reply).size();
    const std::vector<size_t> cuts{2, 4, 11, reply0 - 1, reply0 + 1, reply0 + 2, reply0 + 3, reply0 + 60,
                                   stream.size() / 2, stream.size() - 5, stream.size() - 1};
    size_t from = 0;
    for (size_t cut : cuts) {
        ASSERT_TRUE(m_box->SendRaw(stream.substr(from, cut - from)));
        from = cut;
        std::this_thread::sleep_for(15ms);  // the reader takes each piece in a read of its own
    }
    ASSERT_TRUE(m_box->SendRaw(stream.substr(from)));

    std::vector<double> firstForces;
    ASSERT_TRUE(RunUntil(*m_device, [&] {
        if (m_device->m_nSampleCount > 0) {
            EXPECT_EQ(m_device->m_nSampleCount, int(2 * kInstants)) << "a whole packet's values";
            firstForces.push_back(m_device->m_dSamples[0]);
        }
        return firstForces.size() >= size_t(kPackets);
    }));
    EXPECT_EQ(m_side.replies, 1) << "the reply in pieces was read once";
    EXPECT_EQ(m_side.sampleRate, 2000);
    for (size_t k = 1; k < firstForces.size(); ++k) EXPECT_GT(firstForces[k], firstForces[k - 1]) << "in order";
    EXPECT_TRUE(m_side.counters.empty()) << "no frame was taken for a broken one, none was missed";
}

TEST_F(DeviceOnEmulator, OutputWordReachesTheBox) {
    StartAndConnect();
    m_device->SetOutputWord(0x0401);
    m_device->SendOutputs();
    ASSERT_TRUE(WaitFor([&] { return !m_box->Outputs().empty(); }));
    EXPECT_EQ(m_box->Outputs().back().word, 0x0401);
}

TEST_F(DeviceOnEmulator, LostLinkIsReportedOnceAndReopenedWhenTheBoxIsBack) {
    StartAndConnect();
    m_box->Unplug();
    ASSERT_TRUE(WaitFor([&] { return !m_device->PortOpen() && LostLinkReports() == 1; }));
    EXPECT_TRUE(m_device->ReaderRunning()) << "the reader stays to reopen the link";
    // Writes to the absent box go nowhere, without a second report.
    m_device->SendOutputs();
    m_device->ResendConfig(0);
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(LostLinkReports(), 0u);

    const unsigned configs = m_box->Configs();
    std::string error;
    ASSERT_TRUE(m_box->Replug(&error)) << error;
    // Back on a new terminal behind the same path: reopened without a write.
    ASSERT_TRUE(WaitFor([&] { return m_device->PortOpen(); }));
    EXPECT_TRUE(m_device->ReaderRunning());
    // Polled and, on its answer, configured again.
    ASSERT_TRUE(RunUntil(*m_device, [&] { return !m_device->IsAwaitingReply() && m_box->Configs() > configs; }));
    m_device->SetOutputWord(0x0002);
    m_device->SendOutputs();
    ASSERT_TRUE(WaitFor([&] { return !m_box->Outputs().empty() && m_box->Outputs().back().word == 0x0002; }));
    EXPECT_EQ(LostLinkReports(), 0u);
}

// The reader waits on the line for up to a second; closing the port
// interrupts that wait, so the close does not sit out the limit.
TEST_F(DeviceOnEmulator, ClosingThePortEndsAWaitingReaderAtOnce) {
    ASSERT_TRUE(m_device->Start(false));  // no pass runs: nothing is asked of the box, the line stays silent
    ASSERT_TRUE(m_device->ReaderRunning());
    std::this_thread::sleep_for(50ms);  // the reader waits by now
    const auto began = std::chrono::steady_clock::now();
    m_device.reset();  // closes the port and waits for the reader
    EXPECT_LT(std::chrono::steady_clock::now() - began, 500ms) << "half the read's limit: the close woke it";
}

TEST_F(DeviceOnEmulator, BoxAbsentAtStartStillStarts) {
    m_box->Stop();
    m_device->SetDebugLog(2);
    EXPECT_TRUE(m_device->Start(true));
    EXPECT_EQ(m_device->m_bNotStarted, 1);
    EXPECT_TRUE(m_device->IsAwaitingReply());
    m_device->SetDebugLog(0);
    std::ifstream log(m_device->DebugFolder() / kDebugLogName);
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Vexum DAQ started"), std::string::npos);
}

TEST_F(DeviceOnEmulator, EmulatorRecordsOutputWordsWithTimes) {
    StartAndConnect();
    for (uint16_t w : {0x0001, 0x0000}) {
        m_device->SetOutputWord(w);
        m_device->SendOutputs();
    }
    ASSERT_TRUE(WaitFor([&] { return m_box->Outputs().size() >= 2; }));
    m_box->Stop();
    std::ifstream record(m_dir.Path() / "outputs.txt");
    std::vector<std::pair<long long, std::string>> lines;
    long long at;
    std::string word;
    while (record >> at >> word) lines.emplace_back(at, word);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].second, "0001");
    EXPECT_EQ(lines[1].second, "0000");
    EXPECT_LE(lines[0].first, lines[1].first);
}

// The USB bus behind the FTDI back end: the box may be pulled and plugged in
// again at another place on the bus; each open is recorded with its serial.
class FakeBus final : public IFtdiBus {
public:
    struct Port final : public IFtdiPort {
        explicit Port(FakeBus& bus) : bus(bus) {}
        int Read(uint8_t* buffer, size_t capacity, int timeoutMs) override {
            {
                std::lock_guard l(bus.lock);
                if (closed || !bus.boxPresent) return -1;
                if (!bus.incoming.empty()) {
                    const size_t n = std::min(capacity, bus.incoming.size());
                    std::copy_n(bus.incoming.begin(), n, buffer);
                    bus.incoming.erase(0, n);
                    return int(n);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 5)));
            return 0;
        }
        bool Write(const uint8_t* bytes, size_t count) override {
            std::lock_guard l(bus.lock);
            if (closed || !bus.boxPresent) return false;
            bus.written.emplace_back(reinterpret_cast<const char*>(bytes), count);
            return true;
        }
        void Close() override {
            std::lock_guard l(bus.lock);
            closed = true;
        }
        FakeBus& bus;
        bool closed = false;
    };

    std::vector<platform::FtdiDeviceInfo> List(std::string*) override {
        std::lock_guard l(lock);
        std::vector<platform::FtdiDeviceInfo> devices{{0x403, 0x6001, "Vexum DAQ 2", "A1"}};
        const platform::FtdiDeviceInfo box{0x403, 0x6001, "Vexum DAQ", "B2"};
        if (boxPresent) devices.insert(boxFirst ? devices.begin() : devices.end(), box);
        return devices;
    }
    std::unique_ptr<IFtdiPort> Open(const platform::FtdiDeviceInfo& device, uint32_t baud, std::string*) override {
        std::lock_guard l(lock);
        opened.push_back(device.serial + "@" + std::to_string(baud));
        written.clear();
        return std::make_unique<Port>(*this);
    }

    void Plug(bool present, bool first = false) {
        std::lock_guard l(lock);
        boxPresent = present;
        boxFirst = first;
    }
    void Receive(const std::string& bytes) {
        std::lock_guard l(lock);
        incoming += bytes;
    }
    std::vector<std::string> Opened() {
        std::lock_guard l(lock);
        return opened;
    }
    // The letter and third byte of every frame written since the last open.
    std::vector<std::string> Frames() {
        std::lock_guard l(lock);
        std::vector<std::string> frames;
        for (const auto& f : written) frames.push_back(f.substr(1, 2));
        return frames;
    }

    std::mutex lock;
    bool boxPresent = true;
    bool boxFirst = false;
    std::string incoming;
    std::vector<std::string> opened;
    std::vector<std::string> written;
};

TEST(FtdiLinkReopen, BoxPulledAndPluggedElsewhereIsOpenedByItsSerialAndSetUpAgain) {
    TempDataDir dir;
    SideLog side;
    CommandQueue input;
    auto bus = std::make_shared<FakeBus>();
    CDeviceVexum device([bus](uint32_t baud) { return MakeFtdiLink(baud, bus); });
    side.unitMode = 10;
    device.SetChannelSide(std::make_unique<RecordingSide>(side));
    device.SetCommandQueue(&input);
    ASSERT_TRUE(device.Start(false));
    device.m_bStopped = 0;
    stDaqConfigBlock reply;
    reply.firmware = 2;
    reply.sampleRate = 2000;
    bus->Receive(MakeConfigReply(reply));
    ASSERT_TRUE(RunUntil(device, [&] { return !device.IsAwaitingReply(); }));
    device.SetOutputWord(0x0021);

    bus->Plug(false);
    ASSERT_TRUE(WaitFor([&] { return input.size_approx() == 1; })) << "the lost link is reported";
    EXPECT_TRUE(device.ReaderRunning()) << "the reader keeps reopening the link";
    ASSERT_TRUE(RunUntil(device, [&] { return device.m_bSensorMissing[0] != 0; }))
        << "the lost box reads as disconnected";
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(input.size_approx(), 1u) << "reported once, however long the box stays away";

    bus->Plug(true, true);  // back, now first on the bus
    ASSERT_TRUE(WaitFor([&] { return bus->Opened().size() == 2; }));
    EXPECT_EQ(bus->Opened(), (std::vector<std::string>{"B2@921600", "B2@921600"}));
    EXPECT_TRUE(WaitFor([&] { return device.IsAwaitingReply(); })) << "a box that comes back is polled as at the first start";
    ASSERT_TRUE(RunUntil(device, [&] { return !bus->Frames().empty(); }));
    EXPECT_EQ(bus->Frames().front(), std::string("C\x00", 2)) << "the status poll comes first";
    bus->Receive(MakeConfigReply(reply));
    ASSERT_TRUE(RunUntil(device, [&] { return !device.IsAwaitingReply(); }));
    const auto frames = bus->Frames();
    ASSERT_GE(frames.size(), 3u);
    for (size_t i = 0; i + 2 < frames.size(); ++i) EXPECT_EQ(frames[i], std::string("C\x00", 2)) << "polls only";
    EXPECT_EQ(frames[frames.size() - 2], std::string("C\x01", 2)) << "then the configuration";
    EXPECT_EQ(frames.back(), "O\x01") << "then the output word";
    {
        std::lock_guard l(bus->lock);
        EXPECT_EQ(bus->written.back(), MakeOutputFrame(0x0021)) << "the word as it stood";
    }
    EXPECT_EQ(side.replies, 2);
}

TEST(BoxLinkChoice, DescriptionMustMatchWhole) {
    using platform::FtdiDeviceInfo;
    struct Case { const char* name; std::vector<FtdiDeviceInfo> devices; std::string serial; };
    const Case cases[] = {
        {"prefix only, then exact", {{0x403, 0x6001, "Vexum DAQ 2", "A1"}, {0x403, 0x6001, "Vexum DAQ", "B2"}}, "B2"},
        {"first exact wins", {{0, 0, "Vexum DAQ", "C3"}, {0, 0, "Vexum DAQ", "D4"}}, "C3"},
        {"case matters", {{0, 0, "vexum daq", "E5"}}, ""},
        {"none", {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SelectBoxSerial(c.devices), c.serial) << c.name;
}

TEST(BoxLinkChoice, PortVariableSelectsTheSerialDevice) {
    setenv(kDaqPortVariable, "/nonexistent/daq", 1);
    auto serial = MakeBoxLink(921600);
    EXPECT_EQ(serial->Name(), "/nonexistent/daq");
    EXPECT_FALSE(serial->Open());
    unsetenv(kDaqPortVariable);
    EXPECT_NE(MakeBoxLink(921600)->Name(), "/nonexistent/daq");
}

}  // namespace
