#pragma once

// The logic module's version, as the build gives it, in the two forms that the
// discovery reply, the log sets and the device record carry.

#include <cstdint>
#include <optional>
#include <string>

namespace version {

struct ModuleVersion {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t build = 0;
    uint16_t revision = 0;
};

// The version this module was built as; nullopt when the build named none.
std::optional<ModuleVersion> BuildVersion();

// Major, minor, build, revision, each cut to its low byte; all 0 without a version.
void ToBytes(const std::optional<ModuleVersion>& v, uint8_t out[4]);
// "major.minor.build.revision" of the full numbers, or "Unknown".
std::string ToText(const std::optional<ModuleVersion>& v);

}  // namespace version
