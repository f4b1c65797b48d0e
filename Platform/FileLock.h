#pragma once

// Files shared with programs of the plant: a writer that appends only while no
// cooperating program holds the file, and the hold itself. The locks are
// advisory (flock), as every reader of such a file on Linux must agree to.

#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "Platform/Export.h"

namespace platform {

// Holds an exclusive lock on a file until the object goes.
class STRIVEL_API FileLock {
public:
    // Null (with the reason) when the file cannot be opened or another holder has
    // it (std::errc::resource_unavailable_try_again). The file is created when missing.
    static std::unique_ptr<FileLock> TryExclusive(const std::filesystem::path& path,
                                                  std::error_code* error = nullptr);
    // The same on a folder itself (nothing is created in it).
    static std::unique_ptr<FileLock> TryExclusiveFolder(const std::filesystem::path& folder,
                                                        std::error_code* error = nullptr);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    explicit FileLock(int fd) : m_fd(fd) {}
    int m_fd;
};

// Opens (creating when missing), takes the exclusive lock without waiting,
// appends the bytes, commits them and closes. False when another holder has
// the file or a write fails; a refused append writes nothing.
STRIVEL_API bool AppendExclusive(const std::filesystem::path& path, std::string_view bytes,
                                 std::error_code* error = nullptr);

}  // namespace platform
