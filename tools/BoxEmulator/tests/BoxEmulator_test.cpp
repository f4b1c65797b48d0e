// The emulated box on its pseudo-terminal, spoken to as the driver would.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sys/wait.h>
#include <thread>

#include "Platform/SerialPort.h"
#include "tests/support/Waits.h"
#include "tools/BoxEmulator/BoxEmulator.h"

namespace {

using namespace std::chrono_literals;

// The driver's end of the line: writes frames, collects the box's frames.
class Driver {
public:
    explicit Driver(const std::string& path) { EXPECT_TRUE(m_port.Open(path, 921600, &m_error)) << m_error; }

    void Send(const std::string& frame) {
        ASSERT_TRUE(m_port.Write(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), 1000));
    }

    // The next frame with `letter`; empty when none came within the guard time.
    std::string Next(char letter) {
        const auto end = std::chrono::steady_clock::now() + testsupport::kEventLimit;
        while (std::chrono::steady_clock::now() < end) {
            for (auto it = m_frames.begin(); it != m_frames.end(); ++it) {
                if ((*it)[1] != letter) continue;
                std::string f = *it;
                m_frames.erase(m_frames.begin(), it + 1);
                return f;
            }
            uint8_t buf[4096];
            const int n = m_port.Read(buf, sizeof buf, 20);
            if (n < 0) break;
            if (n > 0)
                m_cutter.Feed(buf, size_t(n), [&](std::string_view f) { m_frames.emplace_back(f); },
                              [](FrameCutter::Fault) { ADD_FAILURE() << "the box sent a broken frame"; });
        }
        return {};
    }

private:
    platform::SerialPort m_port;
    std::string m_error;
    FrameCutter m_cutter;
    std::vector<std::string> m_frames;
};

stDaqConfigBlock ReadBlock(const std::string& frame) {
    return stDaqConfigBlock::Decode(std::span(reinterpret_cast<const uint8_t*>(frame.data()) + 5, frame.size() - 7));
}

TEST(BoxEmulator, AnswersPollsAndConfigurationWithItsBlock) {
    BoxEmulatorOptions o;
    o.rate = 4000;
    o.firmware = 3;
    BoxEmulator box(o);
    std::string error;
    ASSERT_TRUE(box.Start(&error)) << error;
    Driver driver(box.Path());

    driver.Send(MakeStatusPoll());
    stDaqConfigBlock reply = ReadBlock(driver.Next('C'));
    EXPECT_EQ(reply.firmware, 3);
    EXPECT_EQ(reply.sampleRate, 4000);
    EXPECT_EQ(reply.adcEnable, 0);
    EXPECT_EQ(box.Polls(), 1u);

    stDaqConfigBlock config;
    config.adcEnable = 0x05;
    config.gain[0] = 4;
    config.firmware = 77;  // not the driver's to set
    driver.Send(MakeConfigFrame(config));
    reply = ReadBlock(driver.Next('C'));
    EXPECT_EQ(reply.firmware, 3);
    EXPECT_EQ(reply.adcEnable, 0x05);
    EXPECT_EQ(reply.gain[0], 4);
    EXPECT_EQ(box.Configs(), 1u);
}

TEST(BoxEmulator, StreamsCountedPacketsOfTheEnabledConverters) {
    BoxEmulatorOptions o;
    o.rate = 2000;
    BoxEmulator box(o);
    std::string error;
    ASSERT_TRUE(box.Start(&error)) << error;
    Driver driver(box.Path());

    stDaqConfigBlock config;
    config.adcEnable = 0x05;
    config.gain[0] = 1;
    driver.Send(MakeConfigFrame(config));
    uint8_t last = 0;
    for (int i = 0; i < 5; ++i) {
        const std::string d = driver.Next('D');
        ASSERT_FALSE(d.empty());
        stDaqDataPacket p;
        ASSERT_EQ(ReadDataPacket(reinterpret_cast<const uint8_t*>(d.data()), d.size(), p), DataPacketFault::None);
        EXPECT_EQ(p.enableSensor, 0x55);
        EXPECT_EQ(p.adcCount, 2u);
        EXPECT_EQ(p.instants, 20u);  // 10 ms of samples at 2,000 per second
        if (last != 0) {
            EXPECT_EQ(p.sequence, uint8_t(last + 1));
        }
        last = p.sequence;
    }
    // Converters off: the stream ends.
    config.adcEnable = 0;
    driver.Send(MakeConfigFrame(config));
    ASSERT_FALSE(driver.Next('C').empty());
    const uint64_t sent = box.PacketsSent();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(box.PacketsSent(), sent);
}

TEST(BoxEmulator, StrokesRiseToTheirPeakAndBadOnesFallShort) {
    BoxEmulatorOptions o;
    o.rate = 1000;
    o.noise = 0;
    o.baseline = 0.1;
    o.peak = 3.0;
    o.periodMs = 500;
    o.strokeMs = 200;
    o.badEvery = 2;
    o.badFactor = 0.5;
    o.homeInput = 2;
    o.pulseMs = 10;
    BoxEmulator box(o);

    double top[2] = {0, 0};
    double first = 0;
    int homeLow[2] = {0, 0};
    for (uint64_t i = 0; i < 1000; ++i) {
        uint16_t v[4];
        uint8_t inputs;
        box.SampleAt(i, v, inputs);
        const double force = v[0] * DAQ_SENSOR_SCALE;
        if (i == 0) first = force;
        top[i / 500] = std::max(top[i / 500], force);
        if (!(inputs & 0x02)) ++homeLow[i / 500];
        EXPECT_EQ(inputs | 0x02, 0x0F) << "only the home input pulses";
    }
    EXPECT_NEAR(first, 0.1, DAQ_SENSOR_SCALE);
    EXPECT_NEAR(top[0], 3.0, 0.01);
    EXPECT_NEAR(top[1], 0.1 + (1.5 - 0.1), 0.01);
    EXPECT_EQ(homeLow[0], 10);
    EXPECT_EQ(homeLow[1], 10);
    EXPECT_EQ(box.StrokesStarted(), 2u);
}

TEST(BoxEmulator, InputLinesFollowTheScheduleHoldsAndPulses) {
    BoxEmulatorOptions o;
    o.rate = 1000;
    o.inputSchedule = {{200, 0x0D}, {100, 0x0E}};  // in any order
    BoxEmulator box(o);
    auto levels = [&](uint64_t instant) {
        uint16_t v[4];
        uint8_t inputs;
        box.SampleAt(instant, v, inputs);
        return inputs;
    };
    struct Case { uint64_t instant; uint8_t levels; };
    for (const Case c : {Case{0, 0x0F}, Case{99, 0x0F}, Case{100, 0x0E}, Case{199, 0x0E}, Case{250, 0x0D}})
        EXPECT_EQ(levels(c.instant), c.levels) << c.instant;
    box.PulseInput(4, 10);  // from the next packet: nothing sent yet, so instant 0
    EXPECT_EQ(levels(5), 0x07);
    EXPECT_EQ(levels(10), 0x0F);
    box.HoldInputs(0x03);
    EXPECT_EQ(levels(300), 0x03);
    box.ReleaseInputs();
    EXPECT_EQ(levels(300), 0x0D);
}

TEST(BoxEmulator, ResetInputAnswersTheOutputLine) {
    BoxEmulatorOptions o;
    o.rate = 1000;
    o.resetInput = 2;
    o.resetOutput = 1;
    o.resetDelayMs = 20;
    o.pulseMs = 30;
    BoxEmulator box(o);
    std::string error;
    ASSERT_TRUE(box.Start(&error)) << error;
    Driver driver(box.Path());
    stDaqConfigBlock config;
    config.adcEnable = 0x01;
    driver.Send(MakeConfigFrame(config));
    ASSERT_FALSE(driver.Next('C').empty());

    driver.Send(MakeOutputFrame(0x0002));  // another output: no reset
    driver.Send(MakeOutputFrame(0x0001));
    driver.Send(MakeOutputFrame(0x0001));  // still on: no second press
    // Input 2 goes low for the pulse's length, then high again.
    unsigned low = 0;
    bool released = false;
    for (int n = 0; n < 200 && !released; ++n) {
        const std::string d = driver.Next('D');
        ASSERT_FALSE(d.empty());
        stDaqDataPacket p;
        ASSERT_EQ(ReadDataPacket(reinterpret_cast<const uint8_t*>(d.data()), d.size(), p), DataPacketFault::None);
        if (!(p.inputs & 0x02)) ++low;
        else released = low > 0;
        EXPECT_EQ(p.inputs & 0x0D, 0x0D) << "only the reset input moves";
    }
    EXPECT_TRUE(released);
    EXPECT_EQ(low, 3u) << "30 ms in packets of 10 ms";
    EXPECT_EQ(box.ResetPulses(), 1u);
}

TEST(BoxEmulator, ProgramDocumentsItsOptions) {
    const auto out = std::filesystem::temp_directory_path() / ("box-help-" + std::to_string(std::random_device{}()) + ".txt");
    ASSERT_EQ(std::system(("./StrivelBoxEmulator --help > " + out.string()).c_str()), 0);
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(out);
    for (const char* option : {"--rate", "--peak", "--period", "--bad-every", "--home-input", "--record", "--link",
                               "--inputs-at", "--reset-input", "--reset-on-output", "--fault", "--bad-adc",
                               "--peak-adc", "--travel"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}

// Options are read in order, so a --help behind them ends the program with 0
// once they were taken; a refused one ends it with 2 first.
TEST(BoxEmulator, ProgramTakesPerConverterStrokesAndRefusesBadOnes) {
    struct Case { const char* options; int status; };
    for (const Case c : {Case{"--fault 3:low@2 --fault 4:flat@1 --fault 5:none@1 --fault 6:shift", 0},
                         Case{"--bad-every 3 --bad-adc 2 --bad-kinds low,flat", 0},
                         Case{"--peak-adc 2:1.5 --travel 6.5", 0},
                         Case{"--fault 3:none", 2},      // none only takes a named converter
                         Case{"--fault 3:low@3", 2},     // ADC 3 carries distance
                         Case{"--fault 0:low", 2},
                         Case{"--fault 3:lowish@1", 2},
                         Case{"--bad-adc 1,4", 2},
                         Case{"--peak-adc 3:1.0", 2},
                         Case{"--peak-adc 1:0", 2}}) {
        const int raw = std::system((std::string("./StrivelBoxEmulator ") + c.options + " --help >/dev/null 2>&1").c_str());
        ASSERT_TRUE(WIFEXITED(raw)) << c.options;
        EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.options;
    }
}

}  // namespace
