// The emulated box on its pseudo-terminal, spoken to as the driver would.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

// The box hands each packet to its line in one piece: a reader that keeps
// up never finds one cut by a read's end. One held up until the line is full
// still gets every packet whole and in order, none lost.
TEST(BoxEmulator, PacketsReachTheLineWhole) {
    struct Case {
        const char* name;
        double speed;
        std::chrono::milliseconds heldUp;
        size_t packets;  // read on; the held-up reader's backlog first
        bool eachReadWhole;
    };
    const Case cases[] = {
        {"a reader that keeps up", 1.0, 0ms, 200, true},
        // Ten times real time: 350 ms are far more packets than the line holds.
        {"a reader held up until the line is full", 10.0, 350ms, 800, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxEmulatorOptions o;  // 10,000 samples a second: 100 instants a packet
        o.speed = c.speed;
        platform::SerialPort port;  // closed after the box has stopped: a box nobody reads waits for room
        BoxEmulator box(o);
        std::string error;
        ASSERT_TRUE(box.Start(&error)) << error;
        ASSERT_TRUE(port.Open(box.Path(), 921600, &error)) << error;
        stDaqConfigBlock config;
        config.adcEnable = 0x05;
        const std::string frame = MakeConfigFrame(config);
        ASSERT_TRUE(port.Write(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), 1000));
        std::this_thread::sleep_for(c.heldUp);

        FrameCutter cutter;
        std::vector<uint8_t> sequences;
        int faults = 0;
        int readsEndingInAPacket = 0;
        std::vector<uint8_t> buffer(DAQ_READ_MAX);
        const auto onFrame = [&](std::string_view f) {
            stDaqDataPacket p;
            if (ReadDataPacket(reinterpret_cast<const uint8_t*>(f.data()), f.size(), p) == DataPacketFault::None)
                sequences.push_back(p.sequence);
        };
        const auto end = std::chrono::steady_clock::now() + testsupport::kEventLimit;
        while (sequences.size() < c.packets && std::chrono::steady_clock::now() < end) {
            const int n = port.Read(buffer.data(), buffer.size(), 100);
            ASSERT_GE(n, 0);
            cutter.Feed(buffer.data(), size_t(n), onFrame, [&](FrameCutter::Fault) { ++faults; });
            if (cutter.Buffered() != 0) ++readsEndingInAPacket;
        }
        ASSERT_GE(sequences.size(), c.packets);
        EXPECT_EQ(faults, 0) << "broken frames";
        if (c.eachReadWhole) {
            EXPECT_EQ(readsEndingInAPacket, 0);
        }
        for (size_t i = 1; i < sequences.size(); ++i)
            ASSERT_EQ(sequences[i], uint8_t(sequences[i - 1] == 255 ? 1 : sequences[i - 1] + 1)) << "packet " << i;
    }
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

// The tops of ADC 1's strokes as the driver reads them, one press cycle a
// stroke: strokes 1, 2, ... of a box streaming ADC 1 alone.
class StrokeTops {
public:
    StrokeTops(Driver& driver, unsigned rate, unsigned periodMs) : m_driver(driver), m_perCycle(uint64_t(rate) * periodMs / 1000) {}

    // Reads on until the stream has reached `instant` (from its start); false when it stopped.
    bool ReadTo(uint64_t instant) {
        while (m_instants < instant) {
            const std::string d = m_driver.Next('D');
            stDaqDataPacket p;
            if (d.empty() || ReadDataPacket(reinterpret_cast<const uint8_t*>(d.data()), d.size(), p) != DataPacketFault::None)
                return false;
            EXPECT_TRUE(m_sequence == 0 || p.sequence == uint8_t(m_sequence == 255 ? 1 : m_sequence + 1)) << "a packet was lost";
            m_sequence = p.sequence;
            for (unsigned i = 0; i < p.instants; ++i, ++m_instants) {
                const size_t stroke = size_t(m_instants / m_perCycle);
                if (m_tops.size() <= stroke) m_tops.resize(stroke + 1);
                m_tops[stroke] = std::max(m_tops[stroke], p.Sample(i, 0));
            }
        }
        return true;
    }
    // Reads on until stroke n (from 1) is over.
    bool ReadThrough(uint64_t n) { return ReadTo(n * m_perCycle); }
    // Stroke n's top as a part of stroke 1's.
    double Part(uint64_t n) const { return double(m_tops.at(size_t(n - 1))) / m_tops.at(0); }

private:
    Driver& m_driver;
    uint64_t m_perCycle;
    uint64_t m_instants = 0;
    uint8_t m_sequence = 0;
    std::vector<uint16_t> m_tops;
};

BoxEmulatorOptions PlainStrokes() {
    BoxEmulatorOptions o;
    o.rate = 1000;
    o.periodMs = 100;  // a stroke from 20 to 80 ms of each cycle
    o.strokeMs = 60;
    o.noise = 0;
    return o;
}

// Streams ADC 1 alone.
void EnableFirstConverter(Driver& driver) {
    stDaqConfigBlock config;
    config.adcEnable = 0x01;
    config.gain[0] = 1;
    driver.Send(MakeConfigFrame(config));
}

// A part of the peak asked for holds from the next stroke that begins on; the
// stroke under way keeps its top, and a part asked again before its stroke
// began replaces it.
TEST(BoxEmulator, APeakPartHoldsFromTheNextStrokeOn) {
    BoxEmulator idle(PlainStrokes());
    EXPECT_EQ(idle.PeakPartOf(1), 1.0);
    EXPECT_EQ(idle.SetPeakPart(3.0), 1u) << "nothing sent yet: from the first stroke";
    EXPECT_EQ(idle.SetPeakPart(1.4), 1u);
    EXPECT_EQ(idle.PeakPartOf(1), 1.4);
    EXPECT_EQ(idle.PeakPartOf(9), 1.4);

    BoxEmulator box(PlainStrokes());
    std::string error;
    ASSERT_TRUE(box.Start(&error)) << error;
    Driver driver(box.Path());
    EnableFirstConverter(driver);
    StrokeTops strokes(driver, 1000, 100);
    ASSERT_TRUE(strokes.ReadTo(100 + 40));  // stroke 2 is under way
    const uint64_t half = box.SetPeakPart(0.5);
    EXPECT_GE(half, 3u);
    ASSERT_TRUE(strokes.ReadTo((half - 1) * 100 + 40));  // stroke `half` is under way
    const uint64_t more = box.SetPeakPart(1.4);
    EXPECT_GT(more, half);
    ASSERT_TRUE(strokes.ReadThrough(more + 1));
    for (uint64_t n = 2; n <= more + 1; ++n) {
        const double part = n < half ? 1.0 : n < more ? 0.5 : 1.4;
        EXPECT_NEAR(strokes.Part(n), part, 0.01) << "stroke " << n << " (0.5 from " << half << ", 1.4 from " << more << ")";
        EXPECT_EQ(box.PeakPartOf(n), part) << "stroke " << n;
    }
}

// The program takes its peak part from a file whenever the file changes, and
// says from which stroke on; a file without a part changes nothing.
TEST(BoxEmulator, ProgramTakesThePeakPartFromItsFile) {
    const auto folder = std::filesystem::temp_directory_path() / ("box-peak-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    const auto peakFile = folder / "peak", portFile = folder / "port", out = folder / "out.txt";
    const auto put = [&](const std::string& text) {
        std::ofstream(folder / "peak.new") << text;
        std::filesystem::rename(folder / "peak.new", peakFile);
    };
    const std::string program = "./StrivelBoxEmulator", p = portFile.string(), f = peakFile.string();
    std::vector<const char*> argv{program.c_str(), "--rate", "1000", "--period", "100", "--stroke", "60", "--noise", "0",
                                  "--port-file", p.c_str(), "--peak-file", f.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (folder / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(argv.data()), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    const auto text = [](const std::filesystem::path& file) {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // The stroke from which the program says it takes `part`; 0 before it said so.
    const auto from = [&](const std::string& part) -> uint64_t {
        const std::string said = text(out), line = "peak part " + part + " from stroke ";
        const size_t at = said.rfind(line);
        return at == std::string::npos || said.find('\n', at) == std::string::npos ? 0 : std::stoull(said.substr(at + line.size()));
    };
    {
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !text(portFile).empty(); })) << "no terminal named";
        std::string port = text(portFile);
        port.resize(port.find('\n'));
        Driver driver(port);
        EnableFirstConverter(driver);
        StrokeTops strokes(driver, 1000, 100);
        ASSERT_TRUE(strokes.ReadThrough(2));
        put("0.6\n");
        uint64_t first = 0;
        ASSERT_TRUE(testsupport::WaitUntil([&] { return (first = from("0.6")) != 0; })) << text(out);
        EXPECT_GE(first, 3u) << "strokes 1 and 2 were read before";
        put("half\n");
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !text(folder / "err.txt").empty(); })) << "a file without a part went unsaid";
        ASSERT_TRUE(strokes.ReadThrough(first + 2));
        for (uint64_t n = 2; n <= first + 2; ++n) EXPECT_NEAR(strokes.Part(n), n < first ? 1.0 : 0.6, 0.01) << "stroke " << n;
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::filesystem::remove_all(folder);
}

TEST(BoxEmulator, ProgramDocumentsItsOptions) {
    const auto out = std::filesystem::temp_directory_path() / ("box-help-" + std::to_string(std::random_device{}()) + ".txt");
    ASSERT_EQ(std::system(("./StrivelBoxEmulator --help > " + out.string()).c_str()), 0);
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(out);
    for (const char* option : {"--rate", "--peak", "--period", "--bad-every", "--home-input", "--record", "--link",
                               "--inputs-at", "--reset-input", "--reset-on-output", "--fault", "--bad-adc",
                               "--peak-adc", "--travel", "--peak-file"})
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
