#pragma once

// Copying an update's folders into their places, and deleting files by a
// pattern. Symbolic links are never followed: a link in a source is not
// copied, and a link in a target is replaced, not written through. Each
// file is written beside its target and renamed over it, with the source's
// mode: a program running from the old file keeps running.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace update {

enum class CopyResult {
    Copied,        // every file found was copied
    NothingFound,  // the source holds nothing that matches (or does not exist)
    Failed,        // the target could not be made, or a file could not be copied
};

struct CopyOptions {
    CopyOptions(bool overwriteFiles = true, std::chrono::milliseconds wait = std::chrono::milliseconds(1000))
        : overwrite(overwriteFiles), retryWait(wait) {}
    bool overwrite;  // false: a file that exists in the target is left alone
    std::chrono::milliseconds retryWait;  // before the one retry of a failed file
    // Puts one file in place (the updater's journal); a plain replace when empty.
    std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)> place;
};

// Copies every file of `source` that matches `pattern` ("*.*" is every file)
// into `target`, and every subfolder (names beginning with "." aside) into
// the same subfolder of `target`, whatever the subfolder's result.
CopyResult CopyFolderTree(const std::filesystem::path& source, const std::filesystem::path& target,
                          const std::string& pattern, const CopyOptions& options = {});

// Deletes the files (not subfolders, not names beginning with ".") of
// `folder` that match `pattern`; 0, or the errno of the first file that
// could not be deleted. A folder that cannot be listed is 0.
int DeleteMatchingFiles(const std::filesystem::path& folder, const std::string& pattern);

// True when `name` matches the wildcard pattern, case-insensitively.
bool MatchesPattern(const std::string& pattern, const std::string& name);

}  // namespace update
