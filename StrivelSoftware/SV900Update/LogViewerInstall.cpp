/*
 * Unpacks the installer's archive into a work folder below the target and copies from there, so a
 * failed extraction leaves the installed program files untouched. Run clears the work folder,
 * extracts, copies program and system files, clears the folder again and only then judges the
 * copies. The desktop entry comes last, so a failed copy never leads to a new one.
 */
#include "StrivelSoftware/SV900Update/LogViewerInstall.h"

#include "Platform/AtomicFile.h"
#include "Strivel/UnitRestore/MaintenanceHost.h"
#include "StrivelSoftware/SV900Update/SelfExtractor.h"
#include "StrivelUpdate/FolderCopy.h"

namespace fs = std::filesystem;

namespace {

// Run empties this folder before and after its work, so nothing worth keeping may be stored under
// that name in the target.
constexpr const char kWorkFolder[] = "UpdateFiles";

// A desktop entry's Exec argument, quoted as the entry format asks.
std::string QuotedArgument(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
        out += c;
    }
    return out + "\"";
}

// Values of a desktop entry escape the backslash and control characters.
std::string EntryValue(const std::string& text) {
    // A value has to stay on one line: a newline becomes the two characters \n, and a\b becomes
    // a\\b.
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

}  // namespace

std::string CLogViewerInstall::DesktopEntry(const fs::path& folder) {
    const fs::path program = folder / kLogViewerProgram;
    // For /opt/viewer, Exec is "/opt/viewer/Strivel" with the quotes and Path is /opt/viewer
    // without them, since Path is a single value and not a command line.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Strivel Log Viewer\n"
           "Comment=Strivel Log Viewer\n"
           "Exec=" + EntryValue(QuotedArgument(program.string())) + "\n"
           "Path=" + EntryValue(folder.string()) + "\n"
           "Terminal=false\n";
}

bool CLogViewerInstall::Run(const fs::path& folder, bool install, std::string* error) {
    const fs::path work = folder / kWorkFolder;
    std::error_code ec;
    // Leftovers of an interrupted run would otherwise be copied into the target along with the new
    // files.
    maintenance::DeleteFolderContents(work, true, true);
    fs::create_directories(work, ec);
    if (ec) {
        *error = "Cannot create " + work.string() + ": " + ec.message();
        return false;
    }
    CSelfExtractor extractor(m_paths.installer);
    const int extracted = extractor.Extract(work);
    if (extracted != EXTRACT_OK) {
        maintenance::DeleteFolderContents(work, true, true);
        *error = "The installer's archive could not be extracted (" + std::to_string(extracted) + ")";
        return false;
    }
    const update::CopyResult program = update::CopyFolderTree(work / "SVSoftware", folder, "*.*",
                                                              update::CopyOptions{true, std::chrono::milliseconds(0)});
    // System files already there are never replaced.
    const update::CopyResult system = m_paths.systemFolder.empty()
                                          ? update::CopyResult::NothingFound
                                          : update::CopyFolderTree(work / "System32", m_paths.systemFolder, "*.*",
                                                                   update::CopyOptions{false, std::chrono::milliseconds(0)});
    maintenance::DeleteFolderContents(work, true, true);
    // NothingFound passes, so an empty systemFolder is no error.
    if (program == update::CopyResult::Failed || system == update::CopyResult::Failed) {
        *error = "Some files could not be copied";
        return false;
    }
    // An update leaves the desktop alone, and a missing desktop folder is skipped without an
    // error.
    if (install && !m_paths.desktop.empty() && fs::is_directory(m_paths.desktop, ec)) {
        std::string text = DesktopEntry(folder);
        if (!platform::WriteFileAtomic(m_paths.desktop / kDesktopEntryName, text)) {
            *error = "The desktop entry could not be written";
            return false;
        }
        // The outcome in ec is not read: the installation counts as done even if the execute bit
        // could not be set.
        fs::permissions(m_paths.desktop / kDesktopEntryName, fs::perms::owner_exec, fs::perm_options::add, ec);
    }
    return true;
}
