#include "Platform/FileCommit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

bool Fail(std::error_code* error, int code) {
    if (error) *error = std::error_code(code, std::generic_category());
    return false;
}

bool Succeed(std::error_code* error) {
    if (error) error->clear();
    return true;
}

int SyncDescriptor(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

}  // namespace

bool CommitFile(const std::filesystem::path& path, std::error_code* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(error, errno);
    int code = SyncDescriptor(fd);
    ::close(fd);
    return code ? Fail(error, code) : Succeed(error);
}

bool ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code* error) {
    if (::rename(from.c_str(), to.c_str()) != 0) return Fail(error, errno);
    std::filesystem::path folder = to.parent_path().empty() ? "." : to.parent_path();
    // Best effort: a file system that cannot sync a folder still holds the new name.
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        SyncDescriptor(dfd);
        ::close(dfd);
    }
    return Succeed(error);
}

}  // namespace platform
