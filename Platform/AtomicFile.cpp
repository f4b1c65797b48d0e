/*
 * Puts new content into a temporary file beside its target and renames it into place; stored files
 * are also read whole or appended to here. The one-shot write, the copy and the incremental writer
 * follow one order: open the temporary file, set its mode, write, flush, close, rename, then sync
 * the folder. The first errno met is the one reported, and a failed step removes the temporary
 * file. Temporary names carry the writer's pid, which lets RemoveStaleTemporaries recognise those
 * whose process has died. AppendFile has no temporary file and writes to its target directly.
 */
#include "Platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <limits>
#include <string>

#include "Platform/FileResult.h"

namespace platform {

using detail::Fail;
using detail::FsyncRetrying;
using detail::Succeed;

// The pid separates processes and the counter separates calls within one. In process 42 the first
// call for "/data/a.sv" with ".tmp" gives "/data/.a.sv.42-0.tmp". TemporaryWriter parses this
// form, so the two must change together.
std::filesystem::path TemporaryPath(const std::filesystem::path& path, std::string_view suffix) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp = path.parent_path();
    temp /= "." + path.filename().string() + "." + std::to_string(::getpid()) + "-" +
            std::to_string(counter.fetch_add(1)) + std::string(suffix);
    return temp;
}

namespace {

// 0 on success, else the errno of the failed write.
int WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // Interrupted before any byte was written, so the same range is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // A zero return sets no errno; without this case the loop would not advance.
        if (n == 0) return EIO;
        done += size_t(n);
    }
    return 0;
}

// A name no other writer uses at the same time; the leading dot keeps it out
// of the patterns that list stored files (Config*.*, *.sv).
std::filesystem::path TemporaryNameFor(const std::filesystem::path& path) { return TemporaryPath(path, ".tmp"); }

// O_EXCL makes open fail on a name that exists, even as a link, so no other file is ever
// overwritten. Each retry draws a new counter value. Errors other than EEXIST return at once,
// since another name would not cure them. The caller must read errno before making another call.
int OpenTemporary(const std::filesystem::path& path, std::filesystem::path& temp) {
    for (int tries = 0; tries < 100; ++tries) {
        temp = TemporaryNameFor(path);
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The name without the ".tmp" or ".part" that TemporaryPath gives, or
// ".part" and the six characters the archive library adds to its own
// temporary copy of such a file; empty when `name` ends in none of them.
std::string_view WithoutTemporarySuffix(std::string_view name) {
    constexpr size_t kLibrarySuffix = 7;  // ".XXXXXX"
    for (std::string_view suffix : {std::string_view(".tmp"), std::string_view(".part")})
        if (name.ends_with(suffix)) return name.substr(0, name.size() - suffix.size());
    // The length test keeps the subtractions from wrapping. ".a.sv.42-0.part.Ab12Cd" has its dot
    // seven characters from the end, leaving ".a.sv.42-0.part" as head and ".a.sv.42-0" as the
    // result.
    if (name.size() > kLibrarySuffix && name[name.size() - kLibrarySuffix] == '.') {
        const std::string_view head = name.substr(0, name.size() - kLibrarySuffix);
        for (char c : name.substr(name.size() - kLibrarySuffix + 1))
            if (!std::isalnum(static_cast<unsigned char>(c))) return {};
        if (head.ends_with(".part")) return head.substr(0, head.size() - 5);
    }
    return {};
}

// The writer's number of a name TemporaryPath makes (a pid; older archive
// writers used a random number above every pid), or 0 when `name` is not one.
uint64_t TemporaryWriter(std::string_view name) {
    if (name.size() < 2 || name.front() != '.') return 0;
    std::string_view rest = WithoutTemporarySuffix(name);
    if (rest.size() < 2) return 0;
    rest.remove_prefix(1);  // <name>.<pid>-<n>
    // The last dot counts because the file's own name may hold dots: "a.sv.42-0" splits into
    // "a.sv" and "42-0", giving pid 42.
    const size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return 0;
    const std::string_view tail = rest.substr(dot + 1);
    const size_t dash = tail.find('-');
    if (dash == std::string_view::npos) return 0;
    const std::string_view pidText = tail.substr(0, dash);
    if (!AllDigits(pidText) || !AllDigits(tail.substr(dash + 1))) return 0;
    uint64_t pid = 0;
    auto [end, ec] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
    // Digits too many for 64 bits still form a writer's number; the maximum makes ProcessGone
    // answer true.
    if (ec == std::errc::result_out_of_range) return UINT64_MAX;
    if (ec != std::errc() || end != pidText.data() + pidText.size() || pid == 0) return 0;
    return pid;
}

// A number beyond every pid names no process.
bool ProcessGone(uint64_t writer) {
    // Tested before the cast, which could otherwise narrow the number to the pid of a live
    // process.
    if (writer > uint64_t(std::numeric_limits<pid_t>::max())) return true;
    // Signal 0 delivers nothing and only checks that the process exists. EPERM means it exists
    // under another user, so only ESRCH counts as gone.
    return ::kill(pid_t(writer), 0) != 0 && errno == ESRCH;
}

}  // namespace

size_t RemoveStaleTemporaries(const std::filesystem::path& folder) {
    size_t removed = 0;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    // A folder that cannot be opened gives 0, and an error midway ends the scan with the count so
    // far.
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        const uint64_t writer = TemporaryWriter(it->path().filename().string());
        // Zero must be ruled out before ProcessGone, because kill with pid 0 addresses the
        // caller's process group. This process's own files may still be in use by another thread.
        if (writer == 0 || writer == uint64_t(::getpid()) || !ProcessGone(writer)) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::error_code* error) {
    // A path that ends in a slash has no file name to replace.
    if (path.filename().empty()) return Fail(error, EINVAL);
    std::filesystem::path temp;
    int fd = OpenTemporary(path, temp);
    if (fd < 0) return Fail(error, errno);

    int code = 0;
    struct stat old {};
    // The mode is set before the rename, so the new file never appears under its final name with
    // the default bits. Without a regular file at the path, the temporary file keeps 0666 less the
    // umask.
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0)
        code = errno;
    if (code == 0) code = WriteAll(fd, bytes);
    // Flushed before the rename; otherwise a power loss could leave the new name on incomplete
    // data.
    if (code == 0) code = FsyncRetrying(fd);
    // The descriptor is closed even after a failure, but an earlier error takes precedence.
    if (::close(fd) != 0 && code == 0) code = errno;
    if (code == 0 && ::rename(temp.c_str(), path.c_str()) != 0) code = errno;
    if (code != 0) {
        ::unlink(temp.c_str());
        return Fail(error, code);
    }
    detail::SyncFolderOf(path);
    return Succeed(error);
}

bool CopyFileAtomic(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code* error) {
    if (to.filename().empty()) return Fail(error, EINVAL);
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return Fail(error, errno);
    struct stat source {};
    // The open descriptor is examined, not the path, so the type and mode belong to the very file
    // being read. A folder gives EINVAL.
    int code = ::fstat(in, &source) != 0 ? errno : S_ISREG(source.st_mode) ? 0 : EINVAL;
    std::filesystem::path temp;
    const int out = code == 0 ? OpenTemporary(to, temp) : -1;
    if (code == 0 && out < 0) code = errno;
    if (code != 0) {
        ::close(in);
        return Fail(error, code);
    }
    // fchmod ignores the umask, so the copy gets the exact bits: a source of 04755 becomes 0755.
    code = ::fchmod(out, source.st_mode & 0777) != 0 ? errno : 0;
    char piece[65536];
    while (code == 0) {
        const ssize_t n = ::read(in, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) code = errno;
        // End of file leaves with code still 0, a read error with its errno; a failed write ends
        // the loop through its condition.
        if (n <= 0) break;
        code = WriteAll(out, std::string_view(piece, size_t(n)));
    }
    ::close(in);
    if (code == 0) code = FsyncRetrying(out);
    if (::close(out) != 0 && code == 0) code = errno;
    if (code == 0 && ::rename(temp.c_str(), to.c_str()) != 0) code = errno;
    if (code != 0) {
        ::unlink(temp.c_str());
        return Fail(error, code);
    }
    detail::SyncFolderOf(to);
    return Succeed(error);
}

AtomicFileWriter::~AtomicFileWriter() { Abandon(); }

void AtomicFileWriter::Abandon() {
    if (m_fd < 0) return;
    ::close(m_fd);
    ::unlink(m_Temp.c_str());
    // Marks the writer closed, so a second call cannot close a descriptor number that has since
    // been reused.
    m_fd = -1;
}

bool AtomicFileWriter::Open(const std::filesystem::path& path, std::error_code* error) {
    // Opening again discards a file that was not committed.
    Abandon();
    if (path.filename().empty()) return Fail(error, EINVAL);
    m_Path = path;
    m_fd = OpenTemporary(path, m_Temp);
    if (m_fd < 0) return Fail(error, errno);
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(m_fd, old.st_mode & 07777) != 0) {
        // Saved first, because the close and unlink in Abandon may change errno.
        const int code = errno;
        Abandon();
        return Fail(error, code);
    }
    return Succeed(error);
}

bool AtomicFileWriter::Append(std::string_view bytes, std::error_code* error) {
    if (m_fd < 0) return Fail(error, EBADF);
    const int code = WriteAll(m_fd, bytes);
    if (code != 0) {
        // After a failed write the writer is closed, so a later Commit gives EBADF instead of
        // installing a partial file.
        Abandon();
        return Fail(error, code);
    }
    return Succeed(error);
}

bool AtomicFileWriter::Commit(std::error_code* error) {
    if (m_fd < 0) return Fail(error, EBADF);
    int code = FsyncRetrying(m_fd);
    if (::close(m_fd) != 0 && code == 0) code = errno;
    // Cleared whatever close returned; from here the destructor has nothing to undo, and Commit
    // removes the temporary file itself on failure.
    m_fd = -1;
    if (code == 0 && ::rename(m_Temp.c_str(), m_Path.c_str()) != 0) code = errno;
    if (code != 0) {
        ::unlink(m_Temp.c_str());
        return Fail(error, code);
    }
    detail::SyncFolderOf(m_Path);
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
        // Checked again while reading, since the file may grow after fstat or report a size of 0,
        // as files under /proc do.
        if (out.size() + uint64_t(n) > maxBytes) code = EFBIG;
        else out.append(piece, size_t(n));
    }
    ::close(fd);
    if (code != 0) {
        // A failure midway leaves no partial content with the caller.
        out.clear();
        return Fail(error, code);
    }
    return Succeed(error);
}

AppendFile::~AppendFile() { Close(); }

// The source gives up the descriptor, so exactly one object closes it.
AppendFile::AppendFile(AppendFile&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    // Without this test, assigning an object to itself would close its own file.
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool AppendFile::Open(const std::filesystem::path& path, std::error_code* error) {
    Close();
    // With O_APPEND the kernel moves to the end at each write, even when other processes append
    // too.
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (m_fd < 0) return Fail(error, errno);
    return Succeed(error);
}

bool AppendFile::Append(std::string_view bytes, std::error_code* error) {
    if (m_fd < 0) return Fail(error, EBADF);
    int code = WriteAll(m_fd, bytes);
    // An error leaves the file open, and bytes already written are not taken back.
    if (code == 0) code = FsyncRetrying(m_fd);
    if (code != 0) return Fail(error, code);
    return Succeed(error);
}

bool AppendFile::Close(std::error_code* error) {
    // Closing a closed file succeeds, so Open and the destructor can call this unconditionally.
    if (m_fd < 0) return Succeed(error);
    int code = ::close(m_fd) != 0 ? errno : 0;
    m_fd = -1;
    if (code != 0) return Fail(error, code);
    return Succeed(error);
}

}  // namespace platform
