/*
 * Keeps gain, offset and time for three channels in one fixed-layout file and copies them into the
 * records that carry them onwards. Loading tries the data folder, then the old folder, then falls
 * back to the defaults. Saving starts with that same load, changes one channel and writes the
 * whole set to the data folder, so after the first successful save the old folder's file is no
 * longer consulted. The last two functions work on records in memory and never touch the file.
 */
#include "StrivelLogic/StrivelServer/Storage/Calibration.h"

#include <cstring>
#include <optional>
#include <system_error>

#include "Platform/AtomicFile.h"
#include "Platform/Trace.h"
#include "Shared/Bytes.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"

namespace strivel::storage {

namespace {

// Each block holds three 8-byte values, so the starts follow from one another: 1 + 24 = 25, 25 +
// 24 = 49, and the times end at 73. Another channel count would move them all.
constexpr size_t kGainsAt = 1;
constexpr size_t kOffsetsAt = 25;
constexpr size_t kTimesAt = 49;
constexpr uint8_t kCalibrationFlagItem = 4;
// Above the 73 bytes of a full file, so the cut in ReadCalibration never reaches into a field.
constexpr uint64_t kLargestRead = 100;

}  // namespace

std::string EncodeCalibration(const CalibrationValues& values) {
    ByteWriter out;
    out.U8(1);
    for (double g : values.gain) out.F64LE(g);
    for (double o : values.offset) out.F64LE(o);
    for (int64_t t : values.time) out.U64LE(uint64_t(t));
    return out.Take();
}

CalibrationValues DecodeCalibration(std::string_view bytes) {
    CalibrationValues values;
    // Gives a reader over exactly eight bytes or nothing, which is why the reads below are
    // dereferenced without a test. With 30 bytes the three gains (ending at 25) are taken, while
    // offset 0 would need 33 and stays 0.
    auto field = [&](size_t at) -> std::optional<ByteReader> {
        if (bytes.size() < at + 8) return std::nullopt;
        return ByteReader(bytes.substr(at, 8));
    };
    for (size_t c = 0; c < kCalibratedChannels; ++c) {
        if (auto f = field(kGainsAt + 8 * c)) values.gain[c] = *f->F64LE();
        if (auto f = field(kOffsetsAt + 8 * c)) values.offset[c] = *f->F64LE();
        if (auto f = field(kTimesAt + 8 * c)) values.time[c] = int64_t(*f->U64LE());
    }
    return values;
}

namespace {

std::optional<CalibrationValues> ReadCalibration(const std::filesystem::path& folder) {
    // An empty folder joined with the file name would be a relative path, looked up in the current
    // directory.
    if (folder.empty()) return std::nullopt;
    const auto path = folder / kCalibrationFile;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    std::string bytes;
    platform::ReadWholeFile(path, bytes, UINT64_MAX);
    // An overlong file is not refused, its front part is decoded. A file that exists also ends the
    // search: fields it lacks take defaults, not the old folder's values.
    if (bytes.size() > kLargestRead) bytes.resize(kLargestRead);
    return DecodeCalibration(bytes);
}

}  // namespace

CalibrationValues LoadCalibration(const std::filesystem::path& dataFolder, const std::filesystem::path& oldFolder) {
    if (auto values = ReadCalibration(dataFolder)) return *values;
    if (auto values = ReadCalibration(oldFolder)) return *values;
    return {};
}

bool SaveCalibration(const std::filesystem::path& dataFolder, const std::filesystem::path& oldFolder, uint8_t channel,
                     double gain, double offset, int64_t localTime, CalibrationValues& values) {
    // Filled before the channel is checked, so the caller holds usable values even when the
    // channel is refused.
    values = LoadCalibration(dataFolder, oldFolder);
    if (channel >= kCalibratedChannels) {
        platform::DebugTrace("Storage: no calibration is kept for channel " + std::to_string(channel));
        return false;
    }
    values.gain[channel] = gain;
    values.offset[channel] = offset;
    values.time[channel] = localTime;
    std::error_code ec;
    std::filesystem::create_directories(dataFolder, ec);
    if (platform::WriteFileAtomic(dataFolder / kCalibrationFile, EncodeCalibration(values), &ec)) return true;
    platform::DebugTrace("Error writing calibration info: " + ec.message());
    return false;
}

void ApplyCalibrationToDisplay(CObjConfigGUI& display, const CalibrationValues& values, uint8_t channel) {
    if (channel >= kCalibratedChannels) return;
    display.SetDouble(10, values.gain[channel]);
    display.SetDouble(11, values.offset[channel]);
    // All eight bytes of the time, zero bytes among them, as the readers take them back.
    ByteWriter time;
    time.U64LE(uint64_t(values.time[channel]));
    // The copy length is that of the destination, which must therefore not exceed the eight bytes
    // just written.
    std::memcpy(display.m_Block.shortText, time.Str().data(), sizeof display.m_Block.shortText);
}

bool UpdateCalibrationFlag(CObjConfigDevice& device, uint8_t channel, double gain) {
    if (channel >= kCalibratedChannels) return false;
    const uint8_t item = uint8_t(kCalibrationFlagItem + channel);
    const bool calibrated = device.GetByte(item) != 0;
    // Compares the stored state with the wanted one. Gain 1.02 with item byte 0 gives false
    // against true, so the byte becomes 1 and the result is true; a second call with 1.02 returns
    // false.
    if (calibrated == (gain != 1.0)) return false;
    device.SetByte(item, calibrated ? 0 : 1);
    return true;
}

}  // namespace strivel::storage
