/*
 * Keeps an installed folder restorable while an update changes it. Begin opens a fresh journal;
 * Replace and Remove then keep the old file and append a journal line before they touch the
 * target. RollBack reads those lines back and undoes them in reverse, while Finish drops the
 * journal and the kept files once the changes stand. The journal file's presence is the mark of an
 * unfinished update, which is why Begin refuses to start over it.
 */
#include "StrivelUpdate/UpdateJournal.h"

#include <sstream>
#include <vector>

#include "Platform/FileCommit.h"
#include "Platform/Trace.h"

namespace update {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kJournalLimit = 16 * 1024 * 1024;

fs::path BackupOf(const fs::path& root) { return root / kBackupFolder; }

std::string Why(const std::string& what, const fs::path& path, const std::error_code& ec) {
    return what + " " + path.string() + ": " + ec.message();
}

}  // namespace

// Has to succeed before Replace or Remove: they append to the log opened here and take paths
// relative to the root set here.
bool CUpdateJournal::Begin(const fs::path& root, std::string* error) {
    m_root = root;
    m_noted.clear();
    std::error_code ec;
    if (HasJournal(root)) {
        *error = "an unfinished update is noted in " + BackupOf(root).string();
        return false;
    }
    fs::remove_all(BackupOf(root), ec);  // what a finished update left
    fs::create_directories(BackupOf(root), ec);
    if (ec || !m_log.Open(BackupOf(root) / kJournalName, &ec)) {
        *error = Why("Cannot start the journal in", BackupOf(root), ec);
        return false;
    }
    return true;
}

bool CUpdateJournal::Line(char kind, const fs::path& relative, std::string* error) {
    std::error_code ec;
    if (!m_log.Append(std::string(1, kind) + " " + relative.generic_string() + "\n", &ec)) {
        *error = Why("Cannot write the journal in", BackupOf(m_root), ec);
        return false;
    }
    return true;
}

bool CUpdateJournal::MakeFolders(const fs::path& folder, std::string* error) {
    std::error_code ec;
    if (folder == m_root || fs::is_directory(fs::symlink_status(folder, ec))) return true;
    // Parents come first, so the journal lists outer folders before inner ones, and the reverse
    // walk in RollBack removes the inner ones first.
    if (!MakeFolders(folder.parent_path(), error)) return false;
    const fs::path relative = folder.lexically_relative(m_root);
    if (m_noted.insert(relative.generic_string()).second && !Line('D', relative, error)) return false;
    if (!fs::create_directory(folder, ec) && ec) {
        *error = Why("Cannot create", folder, ec);
        return false;
    }
    return true;
}

bool CUpdateJournal::Note(const fs::path& target, std::string* error) {
    const fs::path relative = target.lexically_relative(m_root);
    if (relative.empty() || *relative.begin() == ".." || *relative.begin() == kBackupFolder) {
        *error = target.string() + " is not in " + m_root.string();
        return false;
    }
    // Only a path's first change is noted. A second Replace would otherwise keep the update's own
    // file in place of the original.
    if (!m_noted.insert(relative.generic_string()).second) return true;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(target, ec);
    if (!fs::exists(st)) return Line('N', relative, error);
    if (fs::is_directory(st)) {
        *error = target.string() + " is a folder";
        return false;
    }
    const fs::path keep = BackupOf(m_root) / relative;
    fs::create_directories(keep.parent_path(), ec);
    fs::remove(keep, ec);
    ec.clear();
    // A link is enough because Replace renames a new file over the target, which leaves the old
    // contents under the kept name.
    fs::create_hard_link(target, keep, ec);
    if (ec) {
        ec.clear();
        if (!fs::is_regular_file(st) || !platform::CopyFileAtomic(target, keep, &ec)) {
            *error = Why("Cannot keep", target, ec);
            return false;
        }
    }
    // Written only once the kept file exists, so a crash before this leaves an unnamed copy and an
    // untouched target.
    return Line('K', relative, error);
}

bool CUpdateJournal::Replace(const fs::path& from, const fs::path& target, std::string* error) {
    if (!MakeFolders(target.parent_path(), error) || !Note(target, error)) return false;
    std::error_code ec;
    if (!platform::CopyFileAtomic(from, target, &ec)) {
        *error = Why("Cannot replace", target, ec);
        return false;
    }
    if (afterChange) afterChange();
    return true;
}

bool CUpdateJournal::Remove(const fs::path& target, std::string* error) {
    if (!Note(target, error)) return false;
    std::error_code ec;
    // A file that is already missing makes remove return false without an error, and that counts
    // as done; rolling back its N line then changes nothing.
    if (!fs::remove(target, ec) && ec) {
        *error = Why("Cannot remove", target, ec);
        return false;
    }
    if (afterChange) afterChange();
    return true;
}

bool HasJournal(const fs::path& root) {
    std::error_code ec;
    return fs::exists(BackupOf(root) / kJournalName, ec);
}

bool RollBack(const fs::path& root, std::string* error) {
    std::string text;
    if (!platform::ReadWholeFile(BackupOf(root) / kJournalName, text, kJournalLimit)) {
        Finish(root);
        return true;
    }
    struct Entry {
        char kind;
        fs::path relative;
    };
    std::vector<Entry> entries;
    std::set<std::string> seen;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // A line cut short by the crash has no line end: its change was never made.
        if (lines.eof() || line.size() < 3 || line[1] != ' ') break;
        // Normalising first makes a look at the first part enough: "a/../../x" becomes "../x" and
        // is skipped.
        const fs::path relative = fs::path(line.substr(2)).lexically_normal();
        if (relative.is_absolute() || relative.empty() || *relative.begin() == ".." ||
            *relative.begin() == kBackupFolder)
            continue;
        if (seen.insert(relative.generic_string()).second) entries.push_back({line[0], relative});
    }
    // A file that cannot be put back is remembered here but does not stop the loop, so the
    // remaining entries are still tried.
    bool ok = true;
    std::error_code ec;
    std::set<fs::path> folders{root};
    // Newest first: after "D new" and "N new/a", new/a is removed and then the folder new, by then
    // empty.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const fs::path target = root / it->relative;
        folders.insert(target.parent_path());
        ec.clear();
        if (it->kind == 'K') {
            fs::create_directories(target.parent_path(), ec);
            if (!platform::ReplaceFile(BackupOf(root) / it->relative, target, &ec)) {
                *error = Why("Cannot put back", target, ec);
                ok = false;
            }
        } else if (it->kind == 'N') {
            // The line was written before the change, so the file may never have been created;
            // removing a missing file is no error.
            if (!fs::is_directory(fs::symlink_status(target, ec))) fs::remove(target, ec);
        } else if (it->kind == 'D') {
            fs::remove(target, ec);  // only when it is empty again
        }
    }
    // What a writer left half made beside its target.
    for (const auto& folder : folders) platform::RemoveStaleTemporaries(folder);
    if (ok) Finish(root);
    return ok;
}

void Finish(const fs::path& root) {
    std::error_code ec;
    // The journal first: a journal never names a kept file that is gone.
    fs::remove(BackupOf(root) / kJournalName, ec);
    // If this stops partway, the leftover folder has no journal, and the next Begin clears it.
    fs::remove_all(BackupOf(root), ec);
}

}  // namespace update
