/*
 * Flushes files and renames them into place; ReplaceFile syncs just the target's folder, so
 * CommitFile must run on the new file first.
 */
#include "Platform/FileCommit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/FileResult.h"

namespace platform {

using detail::Fail;
using detail::Succeed;

bool CommitFile(const std::filesystem::path& path, std::error_code* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(error, errno);
    // The code is kept aside because close may overwrite errno.
    int code = detail::FsyncRetrying(fd);
    ::close(fd);
    return code ? Fail(error, code) : Succeed(error);
}

bool ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code* error) {
    if (::rename(from.c_str(), to.c_str()) != 0) return Fail(error, errno);
    detail::SyncFolderOf(to);
    return Succeed(error);
}

}  // namespace platform
