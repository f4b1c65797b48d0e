/*
 * Runs the command file of an update source folder against an installation, one line after
 * another. Split cuts a line into verb and arguments, ResolveUnder turns the arguments into paths
 * inside their root, and Changes carries out the copy or deletion, through the journal when it was
 * given one and directly on disk otherwise. A line whose paths do not resolve is refused with a
 * trace and the run goes on with the next. A failed copy is told to the message sink, a failed
 * deletion only to the trace.
 */
#include "StrivelUpdate/FileUpdates.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "Platform/AtomicFile.h"
#include "Platform/Trace.h"
#include "StrivelUpdate/FolderCopy.h"
#include "StrivelUpdate/UpdateJournal.h"

namespace update {

namespace fs = std::filesystem;

namespace {

struct Line {
    std::string verb, arg1, arg2;
};

// Cuts at the first two commas only, so further commas stay in arg2: "MOVE,a.txt,x,y" gives
// "MOVE", "a.txt" and "x,y". Text without a comma leaves the verb empty, which matches no command
// in Execute and is passed over without a trace.
Line Split(const std::string& text) {
    Line line;
    const size_t first = text.find(',');
    if (first == std::string::npos) return line;  // no verb
    line.verb = text.substr(0, first);
    const size_t second = text.find(',', first + 1);
    if (second == std::string::npos) {
        line.arg1 = text.substr(first + 1);
    } else {
        line.arg1 = text.substr(first + 1, second - first - 1);
        line.arg2 = text.substr(second + 1);
    }
    return line;
}

// Judges one component, already free of separators. The loop takes unsigned char so that bytes
// from 0x80 up, as in UTF-8 names, do not turn negative and fall under the 0x20 test.
bool IsSafeComponent(const std::string& part) {
    if (part == "." || part == "..") return false;
    for (unsigned char c : part)
        if (c < 0x20 || c == 0x7F || c == ':') return false;
    return true;
}

std::string ErrorText(int error) { return std::strerror(error); }

// The changes of the command file, through the journal when there is one.
class Changes {
public:
    // The journal is borrowed: it must outlive this object, and null means direct changes.
    explicit Changes(CUpdateJournal* journal) : m_journal(journal) {}

    bool Copy(const fs::path& from, const fs::path& to, std::string* error) {
        if (m_journal) return m_journal->Replace(from, to, error);
        std::error_code ec;
        fs::create_directories(to.parent_path(), ec);
        if (!platform::CopyFileAtomic(from, to, &ec)) {
            *error = ErrorText(ec.value());
            return false;
        }
        return true;
    }
    bool Remove(const fs::path& file, std::string* error) {
        if (m_journal) return m_journal->Remove(file, error);
        std::error_code ec;
        // remove gives false with no error when the file was already gone; that counts as removed,
        // and only a set ec is a failure.
        if (!fs::remove(file, ec) && ec) {
            *error = ec.message();
            return false;
        }
        return true;
    }
    // Every file below `folder` (names beginning with "." stay, and with them their folder).
    bool RemoveTree(const fs::path& folder, std::string* error) {
        std::error_code ec;
        std::vector<fs::path> entries;
        // The names are collected before the first deletion, so the folder does not change while
        // it is being listed. Sorting then gives a fixed order.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
        std::sort(entries.begin(), entries.end());
        for (const auto& entry : entries) {
            const std::string name = entry.filename().string();
            if (name.empty() || name[0] == '.') continue;
            // The status is that of the entry itself: a link to a folder is not a folder here, so
            // the link is removed and what it points to is not emptied.
            const bool isFolder = fs::is_directory(fs::symlink_status(entry, ec));
            if (!(isFolder ? RemoveTree(entry, error) : Remove(entry, error))) return false;
        }
        // remove takes only an empty folder, which is how one that still holds a "." name
        // survives. That is an expected outcome, so ec is not read and the result stays true.
        fs::remove(folder, ec);
        return true;
    }

private:
    CUpdateJournal* m_journal;
};

// Asks about the entry itself, so a link counts as a file even when its target is a folder or is
// gone.
bool IsFile(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

void Refuse(const std::string& text) { platform::DebugTrace("FileUpdates: refused line '" + text + "'"); }

void Execute(const fs::path& install, const fs::path& source, const std::string& text, const MessageSink& message,
             Changes& changes) {
    const Line line = Split(text);
    fs::path a, b;
    std::string why;
    if (line.verb == "MOVE") {
        fs::path folder;
        if (!ResolveUnder(source, line.arg1, &a) || !ResolveUnder(install, line.arg2, &folder) ||
            a == source)
            return Refuse(text);
        // The path below the source is kept below the target folder: "MOVE,bin/a.txt,opt" ends at
        // install/opt/bin/a.txt. It is resolved a second time under that folder, so links lying on
        // the way in the installation are checked too.
        const std::string relative = fs::relative(a, source).string();
        if (!ResolveUnder(folder, relative, &b)) return Refuse(text);
        // The copy stands first in the condition, so it also runs when there is no message sink.
        if (!changes.Copy(a, b, &why) && message)
            message("Error", why + " with file " + a.string() + " to " + b.string());
    } else if (line.verb == "DELETEFILE") {
        // The arguments come as file, then folder, so they are swapped: "DELETEFILE,a.txt,logs"
        // becomes "logs/a.txt". An empty file name is refused below, because "logs/" would resolve
        // to the folder itself.
        const std::string relative = line.arg2.empty() ? line.arg1 : line.arg2 + "/" + line.arg1;
        if (line.arg1.empty() || !ResolveUnder(install, relative, &a) || a == install) return Refuse(text);
        // A file that is not there is passed over silently, which lets the same command file run
        // twice.
        if (IsFile(a) && !changes.Remove(a, &why)) platform::DebugTrace("FileUpdates: " + why);
    } else if (line.verb == "DELETEFILES") {
        // The pattern is compared with bare names, so one with a separator is refused. An empty
        // folder argument resolves to the installation itself, whose top level is then searched.
        if (line.arg1.find_first_of("/\\") != std::string::npos || !ResolveUnder(install, line.arg2, &a))
            return Refuse(text);
        std::error_code ec;
        std::vector<fs::path> names;
        for (fs::directory_iterator it(a, ec), end; !ec && it != end; it.increment(ec)) names.push_back(it->path());
        std::sort(names.begin(), names.end());
        for (const auto& path : names) {
            const std::string name = path.filename().string();
            if (name.empty() || name[0] == '.' || !MatchesPattern(line.arg1, name) || !IsFile(path)) continue;
            if (!changes.Remove(path, &why)) {
                platform::DebugTrace("FileUpdates: " + why);
                // The first failure ends this line only: matching files later in the sorted order
                // stay, and the next command still runs.
                break;
            }
        }
    } else if (line.verb == "DELETEFOLDER") {
        // The installation itself is never the folder to delete.
        if (!ResolveUnder(install, line.arg1, &a) || a == install) return Refuse(text);
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(a, ec)) && !changes.RemoveTree(a, &why))
            platform::DebugTrace("FileUpdates: " + why);
    }
}

}  // namespace

// Builds the path one component at a time and looks for a link after each, so a link in the middle
// is caught as well as one at the end. Components that do not exist yet pass, since targets may
// still have to be made. "a\b//c" gives root/a/b/c. On false, out holds only the part built so far
// and must not be used.
bool ResolveUnder(const fs::path& root, const std::string& relative, fs::path* out) {
    *out = root;
    if (!relative.empty() && (relative[0] == '/' || relative[0] == '\\')) return false;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find_first_of("/\\", start);
        if (end == std::string::npos) end = relative.size();
        const std::string part = relative.substr(start, end - start);
        // Moved on before the checks, so that skipping an empty part still advances. After the
        // last part start is size + 1, which ends the loop: for "a/b" it takes the values 0, 2 and
        // 4.
        start = end + 1;
        if (part.empty()) continue;
        if (!IsSafeComponent(part)) return false;
        *out /= part;
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(*out, ec))) return false;
    }
    return true;
}

void RunFileUpdates(const fs::path& install, const fs::path& source, const std::string& fileName,
                    const MessageSink& message, CUpdateJournal* journal) {
    const fs::path file = source / fileName;
    std::error_code ec;
    // No command file means nothing to do, without a message; a link in its place is ignored in
    // the same way.
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) return;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (message) message("Update Error", "Error: Problems with version file. " + ErrorText(errno));
        return;
    }
    Changes changes(journal);
    std::string text;
    while (std::getline(in, text)) {
        // Files with CR LF line ends would otherwise carry the CR into the last argument, where
        // IsSafeComponent refuses it as a control character.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        Execute(install, source, text, message, changes);
    }
    // getline stops at the end of the file and on a read error alike; bad() singles out the error.
    // Commands already run by then stay done.
    if (in.bad() && message) message("Update Error", "Error: Problems with version file. " + ErrorText(errno));
}

}  // namespace update
