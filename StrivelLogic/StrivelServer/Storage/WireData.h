#pragma once

// Wire-data lines of the plant integration: the per-channel WireDataRecord,
// its file SData.cti, the line file Data.cti, and the texts the command loop
// makes from the GEN_DATA_POINT and GEN_DATA_POINT_FILE records.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace strivel::storage {

inline constexpr int kWireDataSlots = 20;

// 255 bytes, the layout of a log comment's payload: channel, number (LE),
// flag, then the text and its terminating zero in 249 bytes.
struct WireDataRecord {
    static constexpr size_t kSize = 255;
    static constexpr size_t kTextField = 249;
    static constexpr size_t kMaxText = kTextField - 1;

    uint8_t channel = 0;
    uint32_t number = 0;
    uint8_t flag = 0;
    std::string text;  // at most kMaxText bytes when written; a read field may fill all 249

    std::string ToBytes() const;
    // A field shorter than 255 bytes reads as zeros beyond its end.
    static WireDataRecord FromBytes(std::span<const uint8_t> field);
};

using WireDataTable = std::array<std::unique_ptr<WireDataRecord>, kWireDataSlots>;

inline constexpr std::string_view kWireDataFile = "SData.cti";
inline constexpr std::string_view kWireDataLineFile = "Data.cti";

// The SData.cti stream: u32 0, entry count, then per slot that holds a record:
// slot, u32 text length + 1, the text, channel, flag, u32 number.
std::string EncodeWireDataFile(const WireDataTable& table);
// Replaces the records of the slots the stream names. An entry with a slot
// beyond the table, a length of 0 or above 249, or one cut short ends the
// reading; what was read before it stays.
void DecodeWireDataFile(std::string_view stream, WireDataTable& table);

bool SaveWireData(const std::filesystem::path& curSettings, const WireDataTable& table);
// False when SData.cti cannot be read.
bool LoadWireData(const std::filesystem::path& curSettings, WireDataTable& table);

// Data.cti: a record file holding the last wire-data file line.
bool SaveWireDataLine(const std::filesystem::path& curSettings, std::string_view text);
std::optional<std::string> LoadWireDataLine(const std::filesystem::path& curSettings);

// The line of a GEN_DATA_POINT record (text 2, 89 bytes) and its slot's
// selector byte; a shorter text reads as zeros beyond its end, a longer one
// is cut to the record.
std::string FormatDataPoint(std::string_view record);
uint8_t DataPointSelector(std::string_view record);
// The line of a GEN_DATA_POINT_FILE record (text 2, 130 bytes).
std::string FormatDataPointFile(std::string_view record);

}  // namespace strivel::storage
