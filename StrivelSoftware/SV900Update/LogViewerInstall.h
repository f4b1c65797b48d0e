#pragma once

// Installing or updating the log viewer from the installer's own archive:
// extract into a work folder under the target, copy its program files in,
// add the system files that are missing, remove the work folder and, for a
// new installation, put a desktop entry on the desktop.

#include <filesystem>
#include <string>

struct LogViewerInstallPaths {
    std::filesystem::path installer;     // the program file that carries the archive
    std::filesystem::path systemFolder;  // where the archive's System32 files go
    std::filesystem::path desktop;       // the user's desktop folder; empty: no desktop entry
};

inline constexpr const char kLogViewerProgram[] = "Strivel";
inline constexpr const char kDesktopEntryName[] = "Strivel Log Viewer.desktop";

class CLogViewerInstall {
public:
    explicit CLogViewerInstall(LogViewerInstallPaths paths) : m_paths(std::move(paths)) {}

    // False with `error` set when the archive cannot be extracted whole (the
    // installation is then left as it was) or a program file cannot be copied.
    bool Run(const std::filesystem::path& folder, bool install, std::string* error);

    // The desktop entry's text for a log viewer in `folder`.
    static std::string DesktopEntry(const std::filesystem::path& folder);

private:
    LogViewerInstallPaths m_paths;
};
