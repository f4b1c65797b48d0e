/*
 * Finds the folder this library was loaded from and resolves module files against it, as well as
 * the data folder unless the environment or an installation decides otherwise. Module::Load turns
 * a checked name into a path, LoadPath takes one dlopen reference, and the destructor gives it
 * back. Loads that brought a file into memory are counted in a map guarded by g_loadsLock; the
 * counts outlive the modules and do not go down on unload.
 */
#include "Platform/Module.h"

#include <dlfcn.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "Platform/Trace.h"

namespace platform {

namespace {

// Any symbol of this library serves dladdr; this one is never inlined away.
void AnchorOfThisLibrary() {}

std::filesystem::path FolderOfThisLibrary() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&AnchorOfThisLibrary), &info) == 0 || !info.dli_fname) {
        DebugTrace("Platform: dladdr found no file for libStrivelPlatform; using the working folder");
        return std::filesystem::current_path();
    }
    std::error_code ec;
    std::filesystem::path file = std::filesystem::canonical(info.dli_fname, ec);
    // canonical fails if the file cannot be resolved; absolute needs no existing file but leaves
    // symlinks in place.
    if (ec) file = std::filesystem::absolute(info.dli_fname, ec);
    return file.parent_path();
}

// dlerror forgets its text once read, so call this once per failure.
std::string LastDlError() {
    const char* text = ::dlerror();
    return text ? text : "unknown error";
}

// Only ASCII letters change; the bytes of UTF-8 names stay as they are.
std::string Folded(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// Case-insensitive order, as the original platform listed files; byte order
// breaks ties so that the order is total.
bool NameLess(const std::string& a, const std::string& b) {
    // "A.set" and "a.set" fold to the same text, so the bytes decide: 'A' (0x41) comes before 'a'
    // (0x61).
    const std::string fa = Folded(a), fb = Folded(b);
    return fa != fb ? fa < fb : a < b;
}

// A slash or ".." would let a module name lead out of the program folder.
bool IsSingleComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

std::filesystem::path ModulePath(std::string_view baseName) {
    return ProgramFolder() / (std::string(baseName) + ".so");
}

// Fresh loads by file, for FreshLoads.
std::mutex g_loadsLock;
std::map<std::filesystem::path, std::size_t> g_freshLoads;

}  // namespace

std::filesystem::path ProgramFolder() {
    // Worked out once, at the first call; later calls return the same folder.
    static const std::filesystem::path folder = FolderOfThisLibrary();
    return folder;
}

std::filesystem::path DataFolderFor(const char* environment, const std::filesystem::path& programFolder) {
    if (environment && *environment) return std::filesystem::path(environment);
    if (programFolder == kInstalledProgramFolder) return kInstalledDataFolder;
    return programFolder;
}

std::filesystem::path DataFolder() { return DataFolderFor(std::getenv("STRIVEL_DATA_DIR"), ProgramFolder()); }

// The umask belongs to the whole process, so this affects every thread's new files.
void ShareNewFilesWithGroup() { ::umask(007); }

std::vector<std::filesystem::path> FindFiles(const std::filesystem::path& folder,
                                             std::string_view pattern) {
    std::vector<std::filesystem::path> found;
    const std::string pat(pattern);
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    // An error on opening or stepping ends the walk and keeps what was found so far.
    for (; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, so that one unreadable entry is skipped without ending the walk.
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        const std::string name = it->path().filename().string();
        if (::fnmatch(pat.c_str(), name.c_str(), FNM_CASEFOLD) == 0) found.push_back(it->path());
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return NameLess(a.filename().string(), b.filename().string());
    });
    return found;
}

Module::Module(void* handle, std::filesystem::path path) : m_handle(handle), m_path(std::move(path)) {}

Module::~Module() {
    if (m_handle) ::dlclose(m_handle);
}

std::unique_ptr<Module> Module::Load(std::string_view baseName) {
    if (!IsSingleComponent(baseName)) {
        DebugTrace("Platform: refused module name '" + std::string(baseName) + "'");
        return nullptr;
    }
    return LoadPath(ModulePath(baseName));
}

std::unique_ptr<Module> Module::LoadPath(const std::filesystem::path& path) {
    // RTLD_NOLOAD only looks: it takes a reference when the module is in memory already.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    // When the first call finds the module, its reference is kept, so each Module still owns
    // exactly one for its dlclose.
    const bool fresh = handle == nullptr;
    if (fresh) handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        DebugTrace("Platform: cannot load module " + path.string() + ": " + LastDlError());
        return nullptr;
    }
    if (fresh) {
        std::lock_guard lock(g_loadsLock);
        ++g_freshLoads[path];
    }
    return std::unique_ptr<Module>(new Module(handle, path));
}

std::size_t Module::FreshLoads(std::string_view baseName) {
    return IsSingleComponent(baseName) ? FreshLoadsOf(ModulePath(baseName)) : 0;
}

// Counts are kept under the path as it was given to LoadPath, so another spelling of the same file
// has its own count.
std::size_t Module::FreshLoadsOf(const std::filesystem::path& path) {
    std::lock_guard lock(g_loadsLock);
    const auto it = g_freshLoads.find(path);
    return it == g_freshLoads.end() ? 0 : it->second;
}

// The address is valid only while the module stays loaded, so it must not outlive this object.
void* Module::Symbol(const char* name) const {
    ::dlerror();  // clear, so that a failure below is this lookup's
    void* symbol = ::dlsym(m_handle, name);
    if (!symbol) {
        DebugTrace("Platform: module " + m_path.filename().string() + " has no export '" + name +
                   "': " + LastDlError());
    }
    return symbol;
}

}  // namespace platform
