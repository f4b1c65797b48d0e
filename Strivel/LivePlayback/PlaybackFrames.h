#pragma once

// The acquisition box's frames as the player writes and reads them when it
// stands in for the box: 0x02, command letter, one byte, u16 little-endian
// total length (0x02 to 0x0D), payload, check byte, 0x0D. The check byte is
// the sum of every byte before it masked to 7 bits, plus 0x20 below 0x20.
// On the inter-process link each frame rides as the data of a mode command
// (code 20) inside a command frame: n frame bytes become n + 9.

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr uint8_t kDaqStart = 0x02;
inline constexpr uint8_t kDaqEnd = 0x0D;
inline constexpr uint8_t kDaqConfig = 'C';
inline constexpr uint8_t kDaqData = 'D';
inline constexpr size_t kDaqConfigReplyLength = 32;
inline constexpr size_t kPairsPerFrame = 30;
inline constexpr size_t kFullDataFrame = 9 + 4 * kPairsPerFrame;  // 129
inline constexpr uint8_t kAdcEnableBits = 5;        // ADC 1 and ADC 3: force and distance
inline constexpr uint8_t kAdcSensorByte = 0x55;     // those two enabled, their sensors connected
inline constexpr size_t kMaxDaqFrame = 0xFFFF;

uint8_t DaqFrameChecksum(std::string_view bytesBefore);

// The answer to the driver's configuration and status poll: firmware 0,
// protocol 1, no inputs or outputs, the per-trace sample rate, ADC 1 and 3.
std::string BuildConfigReply(uint16_t channelSampleRate);

// A sample data frame being filled with (force, distance) pairs.
class DataFrame {
public:
    DataFrame() { Reset(); }
    void Reset();
    void SetInputs(uint8_t bits) { m_strFrame[6] = char((bits ^ 0x0F) & 0x0F); }
    void AddPair(int16_t first, int16_t second);
    size_t Pairs() const { return (m_strFrame.size() - 7) / 4; }
    bool Full() const { return Pairs() >= kPairsPerFrame; }
    // The finished frame (its length, check byte and 0x0D); the frame starts empty again.
    std::string Complete();

private:
    std::string m_strFrame;
};

// A box frame inside the command frame of the inter-process link.
std::string IpcCarrier(std::string_view boxFrame);

// Cuts the bytes received on the serial link into box frames: keeps a part
// frame for the next chunk, skips a start byte whose length cannot be a
// frame, drops frames with a missing end byte or a bad check byte.
class ReceiveCutter {
public:
    // Appends a chunk; returns how many configuration frames ('C') it completed.
    int Feed(std::string_view bytes);
    size_t Buffered() const { return m_strBuffer.size(); }

private:
    std::string m_strBuffer;
};
