/*
 * Walks from a path up to the root and stops at the first entry whose owner or write bits would
 * let another user change it. The path itself is tested with lstat, so that a link is refused, and
 * the folders above are resolved once and then tested in turn.
 */
#include "Platform/FileTrust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

std::string Describe(const std::filesystem::path& path, const struct stat& st) {
    char text[64];
    // The mask drops the file type: 0100664 prints as 0664.
    std::snprintf(text, sizeof text, " (owner %u, mode %04o)", unsigned(st.st_uid), unsigned(st.st_mode & 07777));
    return path.string() + text;
}

}  // namespace

bool OnlyOwnerCanChange(const std::filesystem::path& path, std::string* why) {
    std::error_code ec;
    // A bare file name has no parent path; made absolute, it gives the folder walk a start.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) {
        if (why) *why = path.string() + ": " + ec.message();
        return false;
    }
    const uid_t self = ::geteuid();
    struct stat st {};
    if (::lstat(absolute.c_str(), &st) != 0) {
        if (why) *why = absolute.string() + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        if (why) *why = absolute.string() + " is a symbolic link";
        return false;
    }
    if ((st.st_uid != 0 && st.st_uid != self) || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        if (why) *why = Describe(absolute, st) + " can be changed by others";
        return false;
    }
    // The folders above, resolved: whoever may rename an entry of one could swap the file.
    std::filesystem::path folder = std::filesystem::canonical(absolute.parent_path(), ec);
    if (ec) {
        if (why) *why = absolute.parent_path().string() + ": " + ec.message();
        return false;
    }
    for (;;) {
        if (::stat(folder.c_str(), &st) != 0) {
            if (why) *why = folder.string() + ": " + std::strerror(errno);
            return false;
        }
        const bool othersWrite = st.st_mode & (S_IWGRP | S_IWOTH);
        // A folder with mode 1777 passes here through its sticky bit, while the path itself gets
        // no such allowance.
        if ((st.st_uid != 0 && st.st_uid != self) || (othersWrite && !(st.st_mode & S_ISVTX))) {
            if (why) *why = Describe(folder, st) + " can be changed by others";
            return false;
        }
        // The root is tested before the walk ends; its parent is itself, so the loop needs this
        // exit.
        if (folder == folder.root_path()) return true;
        folder = folder.parent_path();
    }
}

}  // namespace platform
