#pragma once

// The acquisition box's frames, both directions:
//   02, letter, third byte, total length (u16 LE), payload, check character, 0D.
// 'C' carries the 25-byte configuration block, 'O' the 16-bit output word and
// 'D' sampled data. Also the scale constants of the box's converters, and the
// cutter that finds whole frames in a received byte stream.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

inline constexpr uint8_t DAQ_STX = 0x02;
inline constexpr uint8_t DAQ_END = 0x0D;
inline constexpr uint8_t DAQ_CMD_CONFIG = 'C';
inline constexpr uint8_t DAQ_CMD_OUTPUT = 'O';
inline constexpr uint8_t DAQ_CMD_DATA = 'D';

// Third byte of a 'C' frame from the driver.
inline constexpr uint8_t DAQ_CONFIG_APPLY = 1;
inline constexpr uint8_t DAQ_CONFIG_POLL = 0;

inline constexpr size_t DAQ_FRAME_MIN = 7;         // header, check character and end byte
inline constexpr size_t DAQ_HEADER_SIZE = 5;
inline constexpr size_t DAQ_CONFIG_SIZE = 25;
inline constexpr size_t DAQ_CONFIG_FRAME_SIZE = DAQ_FRAME_MIN + DAQ_CONFIG_SIZE;  // 32
inline constexpr size_t DAQ_OUTPUT_FRAME_SIZE = DAQ_FRAME_MIN + 2;               // 9
inline constexpr size_t DAQ_DATA_OVERHEAD = 9;     // header, enable/sensor byte, input byte, check, end
inline constexpr size_t DAQ_SAMPLE_CAPACITY = 20000;
// The largest frame worth waiting for: a 'D' packet that fills the sample buffer.
inline constexpr size_t DAQ_FRAME_MAX = DAQ_DATA_OVERHEAD + 2 * DAQ_SAMPLE_CAPACITY;
inline constexpr size_t DAQ_READ_MAX = 5000;

// Output word bits.
inline constexpr uint16_t DAQ_OUT_LINES = 0x003F;         // outputs 1-6
inline constexpr uint16_t DAQ_OUT_CLAMP_TOGGLE_1 = 0x0100;
inline constexpr uint16_t DAQ_OUT_CLAMP_TOGGLE_2 = 0x0200;
inline constexpr uint16_t DAQ_OUT_CLAMP_ON_1 = 0x0400;
inline constexpr uint16_t DAQ_OUT_CLAMP_ON_2 = 0x0800;

// Converter scales (units per count): force sensor input at gain 1, voltage
// input, distance input in the ranges 0-10 and 0-24.
inline constexpr double DAQ_SENSOR_SCALE = 7.856543304082411e-5;
inline constexpr double DAQ_VOLTAGE_SCALE = 3.780398905728689e-4;
inline constexpr double DAQ_DISTANCE_SCALE_10 = 1.575166210720287e-4;
inline constexpr double DAQ_DISTANCE_SCALE_24 = 3.780398905728689e-4;

// Gain codes 1-7 give x1, x2, x2.5, x4, x5, x8, x16; every other code x0.5.
double DaqGainFactor(uint8_t code);

// Sum of `count` bytes masked to seven bits, lifted by 0x20 below 0x20.
uint8_t DaqFrameChecksum(const uint8_t* bytes, uint16_t count);

// The 25-byte payload of a 'C' frame. Offsets 0-7 are the box's report,
// 8-24 the driver's settings.
struct stDaqConfigBlock {
    uint8_t firmware = 0;
    uint8_t protocol = 0;
    uint16_t inputStatus = 0;      // bits 0-3: machine inputs 1-4 high
    uint16_t outputStatus = 0;     // bits 0-5: outputs 1-6 high
    uint16_t sampleRate = 0;       // samples per second
    uint8_t adcEnable = 0;         // bits 0-3: ADC 1-4
    uint8_t acdc = 0;              // bit 0 ADC 1, bit 1 ADC 2: set = DC
    uint8_t inverted = 0;          // bit 0 ADC 1, bit 1 ADC 2: set = not inverted
    uint16_t clampTime[2] = {};    // ms
    uint8_t gain[2] = {};          // gain codes of ADC 1 and 2
    uint8_t adcInput = 0;          // bit 0 ADC 1, bit 1 ADC 2: set = force sensor input
    uint8_t autoClamp1 = 0;        // bits 0-3 trigger input, bit 4 rising edge
    uint16_t autoClampTime1 = 0;   // ms
    uint8_t autoClamp2 = 0;
    uint16_t autoClampTime2 = 0;
    uint8_t distanceRange = 0;     // bit 0 ADC 3, bit 1 ADC 4: set = 0-24

    std::array<uint8_t, DAQ_CONFIG_SIZE> Encode() const;
    // Missing trailing bytes read as 0; bytes past 25 are not looked at.
    static stDaqConfigBlock Decode(std::span<const uint8_t> payload);
    bool operator==(const stDaqConfigBlock&) const = default;
};

// 02 letter third lenLE payload check 0D.
std::string MakeDaqFrame(uint8_t letter, uint8_t third, std::span<const uint8_t> payload);
std::string MakeConfigFrame(const stDaqConfigBlock& block);
std::string MakeStatusPoll();
std::string MakeOutputFrame(uint16_t word);
// The box's side: its 'C' reply and a 'D' packet (samples in the order the
// box sends them: per instant, one per enabled ADC, ADC 1 to 4).
std::string MakeConfigReply(const stDaqConfigBlock& block);
std::string MakeDataPacket(uint8_t sequence, uint8_t enableSensor, uint8_t inputs,
                           std::span<const uint16_t> samples);

// A 'D' frame taken apart. Its samples are the raw 16-bit words.
struct stDaqDataPacket {
    uint8_t sequence = 0;
    uint8_t enableSensor = 0;  // bits 0-3 ADC enabled, bits 4-7 sensor connected
    uint8_t inputs = 0;        // bits 0-3 machine inputs, bits 4-5 clamp status
    unsigned adcCount = 0;     // enabled ADCs
    unsigned instants = 0;     // ((length - 9) / n) / 2
    std::span<const uint8_t> samples;  // instants * n words, low byte first

    uint16_t Sample(unsigned instant, unsigned slot) const {
        size_t at = (size_t(instant) * adcCount + slot) * 2;
        return uint16_t(samples[at] | samples[at + 1] << 8);
    }
};

enum class DataPacketFault { None, NoAdc, TooShort };

// Reads the fixed fields of a 'D' frame of `length` bytes (which must hold at
// least 7). NoAdc and TooShort leave the header fields read.
DataPacketFault ReadDataPacket(const uint8_t* frame, size_t length, stDaqDataPacket& out);

// Finds whole frames in a received byte stream. Bytes before a start byte are
// dropped; a start byte whose frame cannot be one (length outside 7..max, no
// end byte, wrong check character) is skipped alone, so a good frame right
// behind it is still found. The buffer never holds more than the largest
// frame plus one read.
class FrameCutter {
public:
    enum class Fault {
        ShortLength,  // length field below 7
        LongLength,   // length field above the largest frame
        NoEnd,        // no 0D where the length says the frame ends
        BadChecksum,
    };
    using FrameFn = std::function<void(std::string_view frame)>;
    using FaultFn = std::function<void(Fault)>;

    explicit FrameCutter(size_t maxFrame = DAQ_FRAME_MAX) : m_maxFrame(maxFrame) {}

    void Feed(const uint8_t* bytes, size_t count, const FrameFn& onFrame, const FaultFn& onFault);
    void Reset() { m_buffer.clear(); }
    size_t Buffered() const { return m_buffer.size(); }

private:
    size_t m_maxFrame;
    std::string m_buffer;
};
