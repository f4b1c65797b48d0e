#pragma once

// Whole files on disk: an atomic replace that reports every failure, a whole-
// file read, and an append-only file whose every write is committed to disk.
// Each call returns true on success; on failure it returns false and, when
// `error` is given, the reason.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "Platform/Export.h"

namespace platform {

// Replaces `path` by `bytes`: written to a temporary file in the same folder,
// committed to disk, then renamed over the old file, so a reader sees the old
// file or the new one, never a torn mix. A replaced file keeps its permission
// bits. On failure the old file is untouched and no temporary file is left.
STRIVEL_API bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                                 std::error_code* error = nullptr);

// Replaces `to` by a copy of the regular file `from` in the same way: the
// copy is written beside `to` with `from`'s permission bits (set-id bits
// dropped), committed, then renamed over it. A program running from the old
// `to` keeps its file: its inode is never written. A link at `from` is refused.
STRIVEL_API bool CopyFileAtomic(const std::filesystem::path& from, const std::filesystem::path& to,
                                std::error_code* error = nullptr);

// WriteFileAtomic for a file too large to hold in memory: the bytes go to
// the temporary file as they come, and Commit puts the file in place (the
// same guarantees and temporary name). Destroyed without a successful
// Commit, the temporary file goes and `path` is untouched.
class STRIVEL_API AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    bool Open(const std::filesystem::path& path, std::error_code* error = nullptr);
    bool Append(std::string_view bytes, std::error_code* error = nullptr);
    bool Commit(std::error_code* error = nullptr);
    bool IsOpen() const { return m_fd >= 0; }

private:
    void Abandon();
    int m_fd = -1;
    std::filesystem::path m_Path;
    std::filesystem::path m_Temp;
};

// A temporary name beside `path` that no other writer uses at the same time:
// ".<name>.<pid>-<n>" and `suffix`, in the same folder (so a rename puts it in
// place), hidden from the patterns that list stored files.
STRIVEL_API std::filesystem::path TemporaryPath(const std::filesystem::path& path, std::string_view suffix);

// Removes from `folder` (not below it) the temporary files a save leaves when
// its process is killed midway: ".<name>.<pid>-<n>.tmp" (WriteFileAtomic,
// AtomicFileWriter), ".<name>.<pid>-<n>.part" (archives being packed) and the
// archive library's copy of one, ".<name>.<pid>-<n>.part.XXXXXX", whose pid
// names no live process (a number above every pid, as older archive writers
// used, names none). Files of any other pattern, and those of live
// processes, stay. Returns how many were removed.
STRIVEL_API size_t RemoveStaleTemporaries(const std::filesystem::path& folder);

// The whole file into `out` (emptied first). A file larger than `maxBytes` is
// refused with std::errc::file_too_large before anything is read.
STRIVEL_API bool ReadWholeFile(const std::filesystem::path& path, std::string& out,
                               uint64_t maxBytes = UINT64_MAX, std::error_code* error = nullptr);

// A file opened for appending: every Append lands at the end and is on the
// medium when the call returns.
class STRIVEL_API AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Created when missing; a file already open here is closed first.
    bool Open(const std::filesystem::path& path, std::error_code* error = nullptr);
    bool Append(std::string_view bytes, std::error_code* error = nullptr);
    // The descriptor is released whatever the result.
    bool Close(std::error_code* error = nullptr);
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace platform
