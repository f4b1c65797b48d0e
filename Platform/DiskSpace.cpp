/*
 * Climbs from a path to its nearest existing entry and asks statvfs there.
 */
#include "Platform/DiskSpace.h"

#include <sys/statvfs.h>

#include <system_error>

namespace platform {

std::optional<uint64_t> FreeBytes(const std::filesystem::path& path) {
    std::filesystem::path probe = path.empty() ? std::filesystem::path(".") : path;
    std::error_code ec;
    while (!std::filesystem::exists(probe, ec) && probe.has_parent_path() && probe != probe.parent_path())
        probe = probe.parent_path();
    struct statvfs info {};
    if (::statvfs(probe.c_str(), &info) != 0) return std::nullopt;
    // f_bavail leaves out blocks reserved for root; it counts units of f_frsize, not f_bsize.
    return uint64_t(info.f_bavail) * uint64_t(info.f_frsize);
}

}  // namespace platform
