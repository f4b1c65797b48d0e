#pragma once

// Modules loaded by name from the program folder, the folders that the system
// finds relative to it, and finding files by a wildcard pattern.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "Platform/Export.h"

namespace platform {

// The folder of libStrivelPlatform.so itself, where every program and module
// lives (build/bin). Absolute, symlinks resolved.
STRIVEL_API std::filesystem::path ProgramFolder();

// Where an installation puts its programs and what they write.
inline constexpr const char* kInstalledProgramFolder = "/opt/strivel/bin";
inline constexpr const char* kInstalledDataFolder = "/var/lib/strivel";

// The root of everything the system writes or lists (settings files,
// CurSettings/, logs, users, reports, dumps, ...), one rule for every program
// and plug-in: $STRIVEL_DATA_DIR when set and non-empty; else, for programs run
// from the installed program folder, the installed data folder; else (a build
// tree) ProgramFolder(). Read on every call, so a test may point it at a folder
// of its own.
STRIVEL_API std::filesystem::path DataFolder();
STRIVEL_API std::filesystem::path DataFolderFor(const char* environment, const std::filesystem::path& programFolder);

// Files and folders made from here on are the group's as much as the user's and
// nobody else's (umask 007): the logic and the operators of its group share the
// data folder, whose set-group-id bit gives what they make to that group.
STRIVEL_API void ShareNewFilesWithGroup();

// The files (not folders) in `folder` whose name matches the wildcard
// `pattern` (`*.set`, `QM_CDA*`) case-insensitively, as the original platform
// matched. Sorted by name, case-insensitively, then byte for byte. A missing
// folder gives an empty list.
STRIVEL_API std::vector<std::filesystem::path> FindFiles(const std::filesystem::path& folder,
                                                         std::string_view pattern);

// A loaded module, unloaded when its owner lets it go: by then no object,
// thread or callback of the module may remain. A failure to load or find an
// export is a debug trace and a null result: the caller decides what the
// failure means (most often, the feature is skipped).
class STRIVEL_API Module {
public:
    // <ProgramFolder>/<baseName>.so; a base name is a single path component.
    static std::unique_ptr<Module> Load(std::string_view baseName);
    static std::unique_ptr<Module> LoadPath(const std::filesystem::path& path);

    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // The export `name`, or null (with a trace) when the module has none.
    void* Symbol(const char* name) const;

    // The export `name` as a function: Function<IAnalyzer*()>("GetAnalyzer").
    template <class Fn>
    Fn* Function(const char* name) const {
        return reinterpret_cast<Fn*>(Symbol(name));
    }

    const std::filesystem::path& Path() const { return m_path; }

    // How often this process brought the module `baseName` (or the file `path`)
    // into memory anew: a load of a module that is already in memory, through
    // another owner, is not counted.
    static std::size_t FreshLoads(std::string_view baseName);
    static std::size_t FreshLoadsOf(const std::filesystem::path& path);

private:
    Module(void* handle, std::filesystem::path path);

    void* m_handle;
    std::filesystem::path m_path;
};

}  // namespace platform
