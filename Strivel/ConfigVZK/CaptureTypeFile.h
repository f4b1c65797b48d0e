#pragma once

// Writing the capture type into the logic's settings file StrivelServer.svs.

#include <cstdint>
#include <filesystem>
#include <string>

namespace config {

enum class CaptureTypeWrite {
    Saved,     // the file holds the new value, every other key as it was
    Created,   // the file was missing: made with the one key
    Unreadable,  // the file exists but cannot be read: left alone
    SaveFailed,  // the new file could not be written: the old one stands
};

// Sets "CaptureType" to `value` in the settings file at `path`. A missing
// file is made with that one key; a file that exists but cannot be read is
// never replaced (it would lose every other key); the save is atomic.
CaptureTypeWrite WriteCaptureType(const std::filesystem::path& path, int32_t value, std::string* error = nullptr);

// The settings file: in the data folder, or in the user's documents folder
// when the program runs as the log player.
std::filesystem::path ServerSettingsPath(bool logPlayer);

}  // namespace config
