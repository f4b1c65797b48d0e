/*
 * Copies folder trees and deletes files by wildcard. CopyFolderTree lists a folder, sorts the
 * entries, calls itself for subfolders and passes matching files to CopyOneFile, which uses the
 * caller's placer or an atomic replace. A file or subfolder that fails does not stop the others;
 * it is remembered and turns the final result into Failed.
 */
#include "StrivelUpdate/FolderCopy.h"

#include <fnmatch.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "Platform/AtomicFile.h"
#include "Platform/Trace.h"

namespace update {

namespace fs = std::filesystem;

bool MatchesPattern(const std::string& pattern, const std::string& name) {
    // "*.*" matched every name on the platform the images were made for.
    const std::string p = pattern == "*.*" ? "*" : pattern;
    // FNM_PERIOD keeps "*" from matching a name that begins with ".", so such files are left out
    // unless the pattern spells the dot. Through the line above, "*.*" also matches "README",
    // which has no dot.
    return ::fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0;
}

namespace {

// A link or a read-only file in the target is replaced like any other: the
// rename needs only the folder's right.
bool CopyOneFile(const fs::path& from, const fs::path& to, const CopyOptions& options) {
    // A placer takes over the whole job, including the trace of a failure.
    if (options.place) return options.place(from, to);
    std::error_code ec;
    if (!platform::CopyFileAtomic(from, to, &ec)) {
        platform::DebugTrace("Cannot replace " + to.string() + ": " + ec.message());
        return false;
    }
    return true;
}

}  // namespace

CopyResult CopyFolderTree(const fs::path& source, const fs::path& target, const std::string& pattern,
                          const CopyOptions& options) {
    std::error_code ec;
    // With a placer the folders are made as their first file is placed (and noted by it).
    if (!options.place && !fs::is_directory(fs::symlink_status(target, ec))) {
        // Makes one level only, so the parent of the top target must exist; deeper levels find
        // theirs made by the call above. A link standing at the target is not taken for a folder,
        // and as nothing can be created over it the call ends as Failed.
        if (!fs::create_directory(target, ec)) {
            platform::DebugTrace("Unable to create folder " + target.string());
            return CopyResult::Failed;
        }
    }
    platform::DebugTrace("Copy Files " + pattern + " " + source.string() + " " + target.string());
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    // Kept now because ec is used again below. Entries read before a listing error are still
    // copied.
    const bool listed = !ec;
    std::sort(entries.begin(), entries.end());
    bool found = false, failed = false;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        std::error_code typeError;
        const fs::file_status st = entry.symlink_status(typeError);
        if (fs::is_symlink(st)) continue;
        if (fs::is_directory(st)) {
            if (name.empty() || name[0] == '.') continue;
            found = true;
            // Only Failed counts against the parent: a subfolder without matching files is no
            // error. The subfolder alone already sets found, so a source holding just an empty
            // subfolder gives Copied.
            if (CopyFolderTree(entry.path(), target / name, pattern, options) == CopyResult::Failed) failed = true;
            continue;
        }
        if (!fs::is_regular_file(st) || !MatchesPattern(pattern, name)) continue;
        found = true;
        const fs::path to = target / name;
        // Looks at the entry itself, so a link whose target is gone also counts as existing and is
        // left alone.
        if (!options.overwrite && fs::exists(fs::symlink_status(to, typeError))) continue;
        if (CopyOneFile(entry.path(), to, options)) continue;
        // The wait gives a passing obstacle time to clear before the single retry; after a second
        // failure the loop goes on with the next file.
        std::this_thread::sleep_for(options.retryWait);
        if (CopyOneFile(entry.path(), to, options)) continue;
        platform::DebugTrace("Unable to copy file " + entry.path().string());
        failed = true;
    }
    // A listing error has two meanings: a source that does not exist is NothingFound, while one
    // that exists but could not be read is Failed.
    if (!listed && !fs::exists(source, ec)) {
        platform::DebugTrace("Unable to find update files " + (source / pattern).string());
        return CopyResult::NothingFound;
    }
    if (!listed) {
        platform::DebugTrace("Error copying files");
        return CopyResult::Failed;
    }
    if (!found) {
        platform::DebugTrace("Unable to find update files " + (source / pattern).string());
        return CopyResult::NothingFound;
    }
    return failed ? CopyResult::Failed : CopyResult::Copied;
}

int DeleteMatchingFiles(const fs::path& folder, const std::string& pattern) {
    std::error_code ec;
    std::vector<fs::path> names;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) names.push_back(it->path());
    std::sort(names.begin(), names.end());
    for (const auto& path : names) {
        const std::string name = path.filename().string();
        if (name.empty() || name[0] == '.' || !MatchesPattern(pattern, name)) continue;
        const fs::file_status st = fs::symlink_status(path, ec);
        if (ec || fs::is_directory(st)) continue;
        // Stops at the first failure, leaving later names in place. remove returning false with no
        // error means the file vanished after the listing, which is reported as ENOENT rather than
        // 0.
        if (!fs::remove(path, ec)) return ec ? ec.value() : ENOENT;
    }
    return 0;
}

}  // namespace update
