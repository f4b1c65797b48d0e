/*
 * Takes exclusive flock locks without waiting, held either for the life of a FileLock or for a
 * single append. Both ways go through OpenLocked, which returns a descriptor that carries the
 * lock, and the callers turn its errno into their error code.
 */
#include "Platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

bool Fail(std::error_code* error, int code) {
    if (error) *error = std::error_code(code, std::generic_category());
    return false;
}

// The descriptor of the opened and locked file, or -1 with errno set.
int OpenLocked(const std::filesystem::path& path, int flags) {
    // O_CLOEXEC matters for the lock too: a program started meanwhile would inherit the descriptor
    // and keep the file locked after the close here.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int code = errno == EWOULDBLOCK ? EAGAIN : errno;
        ::close(fd);
        // Set again after close, which may have changed errno.
        errno = code;
        return -1;
    }
    return fd;
}

}  // namespace

std::unique_ptr<FileLock> FileLock::TryExclusive(const std::filesystem::path& path, std::error_code* error) {
    int fd = OpenLocked(path, O_RDWR | O_CREAT);
    if (fd < 0) {
        Fail(error, errno);
        return nullptr;
    }
    if (error) error->clear();
    return std::unique_ptr<FileLock>(new FileLock(fd));
}

std::unique_ptr<FileLock> FileLock::TryExclusiveFolder(const std::filesystem::path& folder, std::error_code* error) {
    int fd = OpenLocked(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        Fail(error, errno);
        return nullptr;
    }
    if (error) error->clear();
    return std::unique_ptr<FileLock>(new FileLock(fd));
}

// Closing releases the lock; the file itself stays.
FileLock::~FileLock() { ::close(m_fd); }

bool AppendExclusive(const std::filesystem::path& path, std::string_view bytes, std::error_code* error) {
    int fd = OpenLocked(path, O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0) return Fail(error, errno);
    int code = 0;
    size_t done = 0;
    while (code == 0 && done < bytes.size()) {
        // A write may take fewer bytes than asked, so the next one starts at done.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) code = errno;
        else if (n == 0) code = EIO;
        else done += size_t(n);
    }
    while (code == 0 && ::fsync(fd) != 0) {
        if (errno != EINTR) code = errno;
    }
    // Closing also drops the lock, so the fsync above comes before another holder can append.
    if (::close(fd) != 0 && code == 0) code = errno;
    if (code) return Fail(error, code);
    if (error) error->clear();
    return true;
}

}  // namespace platform
