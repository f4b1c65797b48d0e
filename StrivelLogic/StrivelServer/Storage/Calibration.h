#pragma once

// Calibration.svs in the data folder: gain, offset and calibration time of
// the first three channels, 73 bytes little-endian: byte 0 = 1, the gains
// (f64) from 1, the offsets from 25, the times (i64) from 49. The values reach
// the clients through the channel's display record and the unit's calibration
// flags (device items 4 to 6).

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

class CObjConfigGUI;
class CObjConfigDevice;

namespace strivel::storage {

inline constexpr std::string_view kCalibrationFile = "Calibration.svs";
inline constexpr size_t kCalibrationFileSize = 73;
inline constexpr int kCalibratedChannels = 3;

struct CalibrationValues {
    std::array<double, kCalibratedChannels> gain{1.0, 1.0, 1.0};
    std::array<double, kCalibratedChannels> offset{};
    std::array<int64_t, kCalibratedChannels> time{};  // local calendar seconds; 0 = never calibrated
};

std::string EncodeCalibration(const CalibrationValues& values);
// A field that the bytes do not hold whole keeps its default, so a short file
// never yields a gain of 0.
CalibrationValues DecodeCalibration(std::string_view bytes);

// The file of the data folder; while there is none, the one an older
// installation kept in `oldFolder` (the program folder; empty: none).
CalibrationValues LoadCalibration(const std::filesystem::path& dataFolder, const std::filesystem::path& oldFolder = {});
// Stores channel c's calibration (c 0 to 2; others are refused and change
// nothing) with `localTime` as its time, in the data folder; the other
// channels keep what LoadCalibration gives. `values` receives what is to be
// applied, also when the file could not be written; false then.
bool SaveCalibration(const std::filesystem::path& dataFolder, const std::filesystem::path& oldFolder, uint8_t channel,
                     double gain, double offset, int64_t localTime, CalibrationValues& values);

// Gain, offset and the eight bytes of the time into the display record.
void ApplyCalibrationToDisplay(CObjConfigGUI& display, const CalibrationValues& values, uint8_t channel);
// Device item 4 + c: 1 while the gain is not 1.0 (a gain that is no number
// counts as not 1.0). True when it changed, so that the record is posted.
bool UpdateCalibrationFlag(CObjConfigDevice& device, uint8_t channel, double gain);

}  // namespace strivel::storage
