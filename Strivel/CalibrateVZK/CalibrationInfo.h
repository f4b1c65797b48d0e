#pragma once

// The calibration information: the customer, the monitor, the calibration
// device and the force sensor of each press, and the calibration limit. It
// lives between calibrations in <program folder>/Data/CalibrationInfo.dat:
//
//   u32 version (2)
//   texts: company, address, monitor serial, device make, model, serial,
//          date code, sensor part number press 1, [press 2], sensor serial
//          number press 1, [press 2]        ([..]: version 2 only)
//   f64 limit in percent
//
// all little-endian. A text is FF FE FF, a count (u8 below 255; FF + u16
// below 0xFFFE; FF FF FF + u32), then UTF-16LE characters; a reader also takes
// the narrow form (the count alone, then one byte per character).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct stReportInfo {
    uint8_t press = 1;  // 1 or 2
    std::string company;
    std::string spare;  // carried into the report; never filled or stored
    std::string address;  // lines separated by CR LF
    std::string monitorSerial;
    std::string deviceMake, deviceModel, deviceSerial, deviceDateCode;
    std::array<std::string, 2> sensorPartNumber, sensorSerialNumber;
    double limitPercent = 5.0;

    bool operator==(const stReportInfo&) const = default;
};

namespace calibration {

inline constexpr uint32_t kInfoVersion = 2;

// The file's bytes for `info` (version 2).
std::string EncodeInfo(const stReportInfo& info);
// The record of a file's bytes; nothing when they are truncated or damaged
// (a count past the end, a version the reader does not know).
std::optional<stReportInfo> DecodeInfo(std::string_view bytes);

std::filesystem::path InfoFilePath(const std::filesystem::path& programFolder);
// Reads the file when it exists and is whole; `info` stays as it was otherwise.
bool ReadInfoFile(const std::filesystem::path& path, stReportInfo& info);
// Writes the file atomically, making its folder; false when it is not on disk.
bool WriteInfoFile(const std::filesystem::path& path, const stReportInfo& info);

}  // namespace calibration
