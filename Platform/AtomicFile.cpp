#include "Platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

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

// 0 on success, else the errno of the failed write.
int WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += size_t(n);
    }
    return 0;
}

int FsyncRetrying(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// A name no other writer uses at the same time; the leading dot keeps it out
// of the patterns that list stored files (Config*.*, *.sv).
std::filesystem::path TemporaryNameFor(const std::filesystem::path& path) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp = path.parent_path();
    temp /= "." + path.filename().string() + "." + std::to_string(::getpid()) + "-" +
            std::to_string(counter.fetch_add(1)) + ".tmp";
    return temp;
}

int OpenTemporary(const std::filesystem::path& path, std::filesystem::path& temp) {
    for (int tries = 0; tries < 100; ++tries) {
        temp = TemporaryNameFor(path);
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// The rename reaches the disk with the folder's own entry list; a file system
// that cannot sync a folder still holds the new file, so this is best effort.
void SyncFolder(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    FsyncRetrying(dfd);
    ::close(dfd);
}

}  // namespace

bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::error_code* error) {
    if (path.filename().empty()) return Fail(error, EINVAL);
    std::filesystem::path temp;
    int fd = OpenTemporary(path, temp);
    if (fd < 0) return Fail(error, errno);

    int code = 0;
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0)
        code = errno;
    if (code == 0) code = WriteAll(fd, bytes);
    if (code == 0) code = FsyncRetrying(fd);
    if (::close(fd) != 0 && code == 0) code = errno;
    if (code == 0 && ::rename(temp.c_str(), path.c_str()) != 0) code = errno;
    if (code != 0) {
        ::unlink(temp.c_str());
        return Fail(error, code);
    }
    SyncFolder(path);
    return Succeed(error);
}

bool ReadWholeFile(const std::filesystem::path& path, std::string& out, uint64_t maxBytes,
                   std::error_code* error) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(error, errno);
    struct stat info {};
    int code = ::fstat(fd, &info) != 0 ? errno : 0;
    if (code == 0 && uint64_t(info.st_size) > maxBytes) code = EFBIG;
    if (code == 0 && info.st_size > 0) out.reserve(size_t(info.st_size));
    char piece[16384];
    while (code == 0) {
        ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) code = errno;
        if (n <= 0) break;
        if (out.size() + uint64_t(n) > maxBytes) code = EFBIG;
        else out.append(piece, size_t(n));
    }
    ::close(fd);
    if (code != 0) {
        out.clear();
        return Fail(error, code);
    }
    return Succeed(error);
}

AppendFile::~AppendFile() { Close(); }

AppendFile::AppendFile(AppendFile&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool AppendFile::Open(const std::filesystem::path& path, std::error_code* error) {
    Close();
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (m_fd < 0) return Fail(error, errno);
    return Succeed(error);
}

bool AppendFile::Append(std::string_view bytes, std::error_code* error) {
    if (m_fd < 0) return Fail(error, EBADF);
    int code = WriteAll(m_fd, bytes);
    if (code == 0) code = FsyncRetrying(m_fd);
    if (code != 0) return Fail(error, code);
    return Succeed(error);
}

bool AppendFile::Close(std::error_code* error) {
    if (m_fd < 0) return Succeed(error);
    int code = ::close(m_fd) != 0 ? errno : 0;
    m_fd = -1;
    if (code != 0) return Fail(error, code);
    return Succeed(error);
}

}  // namespace platform
