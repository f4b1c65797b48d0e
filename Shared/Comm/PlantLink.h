#pragma once

// The wire between the quality-system helper and the plant's quality system:
// a TCP stream of records, each in one frame
//
//   offset 0      start byte 0x02
//   offset 1      L, the whole frame's length, 4 bytes big-endian
//   offset 5      the record (L - 6 bytes: its code byte, then the rest)
//   offset L - 1  check byte: the sum of the record's bytes, low 8 bits
//
// and where the helper finds the plant: the keys HPXHost and HPXPort of the
// server settings. Without a host and a port the link stays off.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Export.h"

namespace plant {

inline constexpr uint8_t kStartByte = 0x02;
inline constexpr size_t kOverhead = 6;                     // start byte, length, check byte
inline constexpr size_t kMinFrameLength = kOverhead + 1;   // a record holds at least its code
inline constexpr size_t kMaxRecordLength = 1u << 20;
inline constexpr size_t kMaxFrameLength = kMaxRecordLength + kOverhead;

STRIVEL_API uint8_t CheckByte(std::string_view record);

// The frame around a record; empty for an empty record or one above kMaxRecordLength.
STRIVEL_API std::string Encode(std::string_view record);

// Cuts received bytes into records. A start byte whose length lies outside
// kMinFrameLength..kMaxFrameLength is skipped by itself and the search goes on
// at the next byte; bytes before a start byte are discarded. A frame whose
// check byte does not match is consumed whole and reported as bad. One reader
// owns it.
class STRIVEL_API FrameCutter {
public:
    enum class Result { NeedMore, Record, BadCheck };

    void Append(std::string_view bytes);
    // The next complete frame: its record in `record` (Record) or a frame with a
    // wrong check byte (BadCheck); NeedMore when the buffer holds no whole frame.
    Result Next(std::string& record);

    size_t Buffered() const { return m_buffer.size() - m_pos; }
    uint64_t SkippedStartBytes() const { return m_skippedStarts; }

private:
    std::string m_buffer;
    size_t m_pos = 0;
    uint64_t m_skippedStarts = 0;
};

struct PlantConnection {
    std::string host;
    uint16_t port = 0;
};

inline constexpr std::string_view kHostKey = "HPXHost";
inline constexpr std::string_view kPortKey = "HPXPort";

// The plant's host and port from the server settings file at `settingsFile`;
// nullopt when the file does not name both (a port outside 1..65535 names none).
STRIVEL_API std::optional<PlantConnection> ReadPlantConnection(const std::filesystem::path& settingsFile);
// The same for the installation's server settings (the data folder's StrivelServer.svs).
STRIVEL_API std::optional<PlantConnection> ReadPlantConnection();

}  // namespace plant
