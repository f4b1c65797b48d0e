#pragma once

// Free space on the drive of a path, for the log drive's limits.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "Platform/Export.h"

namespace platform {

// Bytes that this process may still write on the file system holding `path`.
// A path that does not exist yet is measured at its nearest existing folder,
// so a log folder can be tested before it is made. Nullopt when the query fails.
STRIVEL_API std::optional<uint64_t> FreeBytes(const std::filesystem::path& path);

// The form the storage code takes the query in, so that tests can set the figure.
using FreeSpaceProbe = std::function<std::optional<uint64_t>(const std::filesystem::path&)>;

}  // namespace platform
