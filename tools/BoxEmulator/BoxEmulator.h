#pragma once

// The acquisition box's side of its protocol, on a pseudo-terminal: answers
// status polls and configuration frames with its 'C' block, records every
// output word it is sent, and streams 'D' packets of synthetic crimp strokes
// at its sample rate once a configuration enables its converters. The force
// converters (ADC 1 and 2) carry a stroke each press cycle, each converter's
// strokes with faults of their own; the distance converters (ADC 3 and 4)
// follow the ram, which moves the same way in every cycle whatever the force
// does. Its machine inputs idle high; strokes, a schedule, the caller and a
// reset that answers an output line pull them low. It keeps a firmware
// version and image and takes a new image through the firmware exchange;
// an option makes it fail that exchange at a chosen step.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/PollWake.h"
#include "Platform/SerialPort.h"
#include "Platform/Thread.h"
#include "StrivelLogic/DeviceVexum/BoxFrames.h"
#include "StrivelLogic/DeviceVexum/FirmwareFrames.h"

// From `atMs` of stream time on, the four input lines carry `levels` (bits 0-3)
// in place of idle high.
struct InputChange {
    unsigned atMs = 0;
    uint8_t levels = 0x0F;
};

// What is wrong with a bad stroke.
enum class StrokeFault : uint8_t {
    None,
    LowPeak,      // the top is badFactor of the normal peak
    HighPeak,     // the top is highFactor of the normal peak
    ShiftedPeak,  // the top comes shiftPart of the stroke later
    Flat,         // no stroke: the force stays at the baseline
};

// "low", "high", "shift" or "flat"; None for any other text.
StrokeFault ParseStrokeFault(std::string_view name);

// Where the box fails the firmware exchange.
enum class FirmwareFault : uint8_t {
    None,
    Connect,  // answers nothing at all
    Version,  // knows no firmware frames (answers no version query)
    Adc,      // does not answer a configuration, so its converters are not seen off
    Record,   // finds record `firmwareFaultRecord` spoilt however often it comes
    Verify,   // does not verify the image at its end
};

// "connect", "version", "adc", "record", "verify"; nothing for any other text.
std::optional<FirmwareFault> ParseFirmwareFault(std::string_view name);

struct BoxEmulatorOptions {
    uint16_t rate = 10000;          // samples per second per converter
    double speed = 1.0;             // time factor: 10 streams ten times faster than real time
    uint8_t firmware = 2;           // the version it starts with; 0: samples in signed thousandths instead of counts
    FirmwareFault firmwareFault = FirmwareFault::None;
    uint32_t firmwareFaultRecord = 1;  // with FirmwareFault::Record, from 0 in file order
    uint8_t protocol = 1;
    double baseline = 0.02;         // force between strokes, in the driver's units
    double peak = 2.0;              // force at the top of a stroke
    double noise = 0.005;           // +/- uniform noise on every force value
    unsigned periodMs = 1000;       // one press cycle
    unsigned strokeMs = 300;        // the force curve inside it
    unsigned badEvery = 0;          // every n-th stroke is bad (0: none)
    double badFactor = 0.7;         // its peak is this part of the normal peak
    std::vector<StrokeFault> badKinds;           // the bad strokes' faults in turn; empty: low peak
    std::map<uint64_t, StrokeFault> faultAt;     // stroke number (from 1) -> its fault on ADC 1 and 2, besides badEvery
    // (stroke number, force ADC 1 or 2) -> the fault of that ADC's stroke
    // alone; it wins over faultAt and badEvery on that ADC. StrokeFault::None
    // keeps the ADC's stroke good.
    std::map<std::pair<uint64_t, int>, StrokeFault> faultOn;
    uint8_t badAdcs = 0x03;         // the force ADCs whose strokes badEvery spoils (bit 0 ADC 1, bit 1 ADC 2)
    double adcPeak[2] = {0, 0};     // the peak of ADC 1's / ADC 2's strokes; 0: peak
    double travel = 4.7;            // ram travel at the bottom of the stroke, in the driver's distance units
    double highFactor = 1.3;        // a high peak's part of the normal peak
    double shiftPart = 0.15;        // how much later a shifted peak comes, as a part of the stroke
    int homeInput = 0;              // machine input 1-4 pulsed at each stroke start (0: none)
    int toolInput = 0;              // machine input 1-4 pulsed at each stroke's top (0: none)
    unsigned pulseMs = 20;
    std::vector<InputChange> inputSchedule;  // in any order
    int resetInput = 0;             // input 1-4 pulsed when output line resetOutput comes on (0: none)
    int resetOutput = 0;            // output 1-6 whose word bit going from 0 to 1 asks for the reset
    unsigned resetDelayMs = 100;    // stream time from that word to the reset pulse
    bool sensorMissing = false;     // report the force sensors not connected
    unsigned packetMs = 10;         // one 'D' packet per this much sample time
    std::filesystem::path record;   // output words with their times; empty: none
    std::filesystem::path linkPath; // symbolic link to the terminal, re-pointed on Replug
    uint32_t seed = 1;
    // Called on the emulator's thread right after each 'D' packet went out,
    // with the number of sample instants sent so far (benchmarks time the road).
    std::function<void(uint64_t instantsSent)> onPacketSent;
};

// One output word as the box received it, on the steady clock.
struct ReceivedOutput {
    std::chrono::steady_clock::time_point at;
    uint16_t word = 0;
};

class BoxEmulator {
public:
    explicit BoxEmulator(BoxEmulatorOptions options);
    ~BoxEmulator();
    BoxEmulator(const BoxEmulator&) = delete;
    BoxEmulator& operator=(const BoxEmulator&) = delete;

    // Opens the terminal and starts serving; false with `error` set when the
    // terminal or the record file cannot be opened.
    bool Start(std::string* error);
    // Stop and Unplug remove the link path, as a box's device node goes.
    void Stop();
    // Hangs the line up, as when the box is unplugged; Replug opens a new
    // terminal and points the link path at it. Given `notOn`, the new
    // terminal is never that one: a freed terminal number is handed out again
    // to whoever asks first, on a shared machine often the same box.
    void Unplug();
    bool Replug(std::string* error, const std::string& notOn = {});

    // The terminal path to give STRIVEL_DAQ_PORT (the link path when one is set).
    std::string Path() const;
    std::string TerminalPath() const;

    std::vector<ReceivedOutput> Outputs() const;
    stDaqConfigBlock LastConfig() const;
    // The firmware it runs and the image it holds (binary S-records in file
    // order; empty until one was loaded).
    uint8_t FirmwareVersion() const;
    std::vector<std::vector<uint8_t>> FirmwareImage() const;
    unsigned Polls() const { return m_nPolls.load(); }
    unsigned Configs() const { return m_nConfigs.load(); }
    uint64_t PacketsSent() const { return m_nPackets.load(); }
    uint64_t StrokesStarted() const { return m_nStrokes.load(); }

    // The box's sample values of one instant for converters 1-4 (counts or
    // thousandths, as the firmware sends them) and its raw input levels; the
    // stroke shape in one place for the program and the tests.
    void SampleAt(uint64_t instant, uint16_t values[4], uint8_t& inputs);
    // The fault of stroke n (from 1) on force ADC 1 or 2.
    StrokeFault FaultOf(uint64_t stroke, int adc = 1) const;
    // From the strokes that begin from the next packet on, both force ADCs'
    // strokes top out at `part` of their peak (a stroke under way keeps its
    // own); the number (from 1) of the first of them.
    uint64_t SetPeakPart(double part);
    // The part of its peak that stroke n (from 1) has: 1 until a part was set.
    double PeakPartOf(uint64_t stroke) const;
    // The ram's travel at an instant, in the driver's distance units: 0 at
    // the top, travel at the bottom. The force's faults do not move the ram.
    double TravelAt(uint64_t instant) const;

    // Input line k (1-4) low for `ms` of stream time, from the next packet on.
    void PulseInput(int input, unsigned ms);
    // The four lines at `levels` from the next packet on, until ReleaseInputs.
    void HoldInputs(uint8_t levels);
    void ReleaseInputs();
    unsigned ResetPulses() const { return m_nResetPulses.load(); }

    // Puts bytes on the line between two packets, as a line fault would (a
    // frame with a wrong check character, one cut short); false when the
    // line is not open or takes nothing.
    bool SendRaw(std::string_view bytes);

private:
    struct Pulse {
        uint8_t mask = 0;
        uint64_t from = 0;  // instants, end exclusive
        uint64_t to = 0;
    };

    void Loop();
    void AddPulse(int input, uint64_t from, unsigned ms);
    void RemoveLink();
    uint8_t ScheduledLevels(double tMs) const;
    void OnFrame(std::string_view frame);
    void OnFirmwareFrame(std::string_view frame);
    void SendDue(std::chrono::steady_clock::time_point now);
    // When the next packet is due; nothing while the box does not stream.
    std::optional<std::chrono::steady_clock::time_point> NextPacketDue() const;
    bool Write(const std::string& frame);
    uint16_t ForceCounts(double value, int adc) const;
    uint16_t DistanceCounts(double value, int channel) const;

    BoxEmulatorOptions m_opt;
    platform::PseudoTerminal m_pty;
    platform::Thread m_thread;
    platform::StopFlag m_stop;
    platform::PollWake m_wake;  // ends the loop's wait: a stop, or the line unplugged or replugged
    mutable std::mutex m_lock;
    stDaqConfigBlock m_config;
    std::vector<ReceivedOutput> m_outputs;
    std::FILE* m_record = nullptr;
    FrameCutter m_cutter;
    std::mt19937 m_random;
    std::chrono::steady_clock::time_point m_streamStart{};
    uint64_t m_nInstantsSent = 0;
    bool m_bStreaming = false;
    uint8_t m_nSequence = 0;
    uint16_t m_nLastWord = 0;
    std::vector<Pulse> m_pulses;
    std::vector<std::pair<uint64_t, double>> m_peakParts;  // (first stroke, part), by stroke
    int m_nHeldLevels = -1;  // -1: none
    uint8_t m_nFirmware = 0;
    std::vector<std::vector<uint8_t>> m_image;
    uint32_t m_nImageCrc = 0;
    struct Loading {
        uint8_t version = 0;
        std::vector<std::vector<uint8_t>> records;
        uint32_t crc = 0;
    };
    std::optional<Loading> m_loading;
    std::atomic<unsigned> m_nResetPulses{0};
    std::atomic<unsigned> m_nPolls{0};
    std::atomic<unsigned> m_nConfigs{0};
    std::atomic<uint64_t> m_nPackets{0};
    std::atomic<uint64_t> m_nStrokes{0};
};
