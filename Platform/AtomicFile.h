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

// Removes from `folder` (not below it) the temporary files WriteFileAtomic
// leaves when its process is killed mid-save: ".<name>.<pid>-<n>.tmp" whose pid
// names no live process. Files of any other pattern, and those of live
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
