#pragma once

// What an update changes in one installed folder, noted before each change,
// so that a failed update, or one whose program died, can be put back.
//
// The folder's backup folder (".strivel-update-backup") holds the journal
// and the files the update replaced or removed, kept under their relative
// paths (hard links where the folder's file system allows, copies
// otherwise). Journal lines, each on the medium before its change is made:
//   K <path>   the file existed and is kept in the backup folder
//   N <path>   the file did not exist
//   D <path>   the folder did not exist
// A file's first line is the one that counts. New files are written beside
// their target and renamed over it, so a running program keeps its file.

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "Platform/AtomicFile.h"

namespace update {

inline constexpr const char kBackupFolder[] = ".strivel-update-backup";
inline constexpr const char kJournalName[] = "Journal";
// In the program folder's backup folder: the whole update stands.
inline constexpr const char kCommittedName[] = "Committed";

class CUpdateJournal {
public:
    // Starts the journal of `root`; false when it cannot be written (an
    // unfinished journal there must be rolled back first).
    bool Begin(const std::filesystem::path& root, std::string* error);
    // Puts a copy of `from` (its mode kept) in place of `target`, a path under the root.
    bool Replace(const std::filesystem::path& from, const std::filesystem::path& target, std::string* error);
    // Removes the file `target` (kept in the backup folder).
    bool Remove(const std::filesystem::path& target, std::string* error);
    const std::filesystem::path& Root() const { return m_root; }
    bool Begun() const { return m_log.IsOpen(); }
    // Called after every change (test hook: a test may end the process here).
    std::function<void()> afterChange;

private:
    bool Note(const std::filesystem::path& target, std::string* error);
    bool MakeFolders(const std::filesystem::path& folder, std::string* error);
    bool Line(char kind, const std::filesystem::path& relative, std::string* error);

    std::filesystem::path m_root;
    platform::AppendFile m_log;
    std::set<std::string> m_noted;
};

// True when `root` holds a journal of an update that did not finish.
bool HasJournal(const std::filesystem::path& root);
// Puts back what the journal of `root` noted, newest first, and removes the
// backup folder; false, with `error`, when something could not be put back
// (the backup folder then stays for the next try).
bool RollBack(const std::filesystem::path& root, std::string* error);
// The update of `root` stands: the journal and what it kept go.
void Finish(const std::filesystem::path& root);

}  // namespace update
