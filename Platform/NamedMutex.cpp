#include "Platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Platform/RuntimeFolder.h"
#include "Platform/Trace.h"

namespace platform {

namespace {

bool IsAcceptedName(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos ||
        name.find("..") != std::string_view::npos)
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// Empty when the runtime folder is refused.
std::filesystem::path LockFile(std::string_view name) {
    const std::filesystem::path folder = RuntimeFolder();
    return folder.empty() ? folder : folder / (std::string(name) + ".lock");
}

// Lock files are made 0660 (less what the umask takes) and opened for reading
// only, which is all flock needs: in a shared runtime folder every member of
// its group takes and sees the same mutexes, whoever made the file (its group
// is the folder's: the unit's runtime folder is set-group-id). A refused
// runtime folder is a Failed Create and a false Exists. Non-blocking: a FIFO
// in a lock file's place must not hold the caller up.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

// An exclusive, non-blocking flock; false with errno set when it is not taken.
bool TryLock(int fd) {
    int rc;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

void Set(NamedMutex::Result* result, NamedMutex::Result value) {
    if (result) *result = value;
}

}  // namespace

NamedMutex::NamedMutex(int fd, std::string name, std::filesystem::path path)
    : m_fd(fd), m_name(std::move(name)), m_path(std::move(path)) {}

NamedMutex::~NamedMutex() {
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
}

std::unique_ptr<NamedMutex> NamedMutex::Create(std::string_view name, Result* result) {
    if (!IsAcceptedName(name)) {
        DebugTrace("Platform: refused mutex name '" + std::string(name) + "'");
        Set(result, Result::Failed);
        return nullptr;
    }
    const std::filesystem::path path = LockFile(name);
    if (path.empty()) {
        Set(result, Result::Failed);
        return nullptr;
    }
    // Each open is a file description of its own, so a second Create in this
    // process conflicts with the first just as another process would.
    const int fd = ::open(path.c_str(), kOpenFlags | O_CREAT, 0660);
    if (fd < 0) {
        const int error = errno;
        DebugTrace("Platform: cannot open lock file " + path.string() + ": " + std::strerror(error));
        Set(result, Result::Failed);
        return nullptr;
    }
    if (!TryLock(fd)) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            Set(result, Result::AlreadyExists);
        } else {
            DebugTrace("Platform: cannot lock " + path.string() + ": " + std::strerror(error));
            Set(result, Result::Failed);
        }
        return nullptr;
    }
    Set(result, Result::Created);
    return std::unique_ptr<NamedMutex>(new NamedMutex(fd, std::string(name), path));
}

bool NamedMutex::Exists(std::string_view name) {
    if (!IsAcceptedName(name)) return false;
    const std::filesystem::path path = LockFile(name);
    if (path.empty()) return false;
    // No lock file: nobody ever held it here.
    const int fd = ::open(path.c_str(), kOpenFlags);
    if (fd < 0) return false;
    const bool taken = TryLock(fd);
    const bool held = !taken && errno == EWOULDBLOCK;
    if (taken) ::flock(fd, LOCK_UN);
    ::close(fd);
    return held;
}

}  // namespace platform
