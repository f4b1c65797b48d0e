#pragma once

// Inside Platform only: the result convention of the file calls (true, or
// false with the reason in `error` when given) and committing to the medium.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace platform::detail {

inline bool Fail(std::error_code* error, int code) {
    if (error) *error = std::error_code(code, std::generic_category());
    return false;
}

inline bool Succeed(std::error_code* error) {
    if (error) error->clear();
    return true;
}

// 0 on success, else the errno of the failed fsync.
inline int FsyncRetrying(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// Commits the entry list of the folder holding `path`, so that a rename into
// it reaches the disk. Best effort: a file system that cannot sync a folder
// still holds the new name.
inline void SyncFolderOf(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    FsyncRetrying(dfd);
    ::close(dfd);
}

}  // namespace platform::detail
