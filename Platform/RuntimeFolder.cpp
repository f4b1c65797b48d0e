#include "Platform/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Module.h"
#include "Platform/Trace.h"

namespace platform {

namespace {

// Where the installed programs (kInstalledProgramFolder) meet: made by the
// package's tmpfiles.d entry, root:strivel 2770.
constexpr const char* kInstalledRuntimeFolder = "/run/strivel";

bool NonEmpty(const char* value) { return value && *value; }

// mkdir of each missing component, so that the parents are 0700 as well.
void CreateMissing(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0) {
            ::chmod(partial.c_str(), 0700);  // whatever the umask took away
        } else if (const int error = errno; error != EEXIST) {
            DebugTrace("Platform: cannot create runtime folder " + partial.string() + ": " +
                       std::strerror(error));
            return;
        }
    }
}

bool InOurGroups(gid_t group) {
    if (group == ::getegid()) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[size_t(i)] == group) return true;
    return false;
}

// Why the folder may not hold our locks and sockets; empty when it may.
std::string Refusal(const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) return "is no folder";
    // Others could take our names first or put their own socket in our place.
    if (st.st_mode & S_IWOTH) return "may be written by others";
    if (st.st_uid == ::geteuid() || st.st_uid == 0 || InOurGroups(st.st_gid)) return {};
    return "belongs to another user and to none of our groups";
}

}  // namespace

std::filesystem::path RuntimeFolderFor(const char* own, const char* xdg, const std::filesystem::path& programFolder,
                                       unsigned uid) {
    if (NonEmpty(own)) return own;
    if (programFolder == kInstalledProgramFolder) return kInstalledRuntimeFolder;
    if (NonEmpty(xdg)) return std::filesystem::path(xdg) / "strivel";
    return "/tmp/strivel-" + std::to_string(uid);
}

std::filesystem::path RuntimeFolder() {
    const std::filesystem::path folder =
        RuntimeFolderFor(std::getenv("STRIVEL_RUNTIME_DIR"), std::getenv("XDG_RUNTIME_DIR"), ProgramFolder(), ::getuid());
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) CreateMissing(folder);
    // lstat: a link in a shared place (/tmp) could be pointed elsewhere later.
    if (::lstat(folder.c_str(), &st) != 0) return folder;
    const std::string why = Refusal(st);
    if (why.empty()) return folder;
    char text[64];
    std::snprintf(text, sizeof text, " (owner %u, group %u, mode %04o) ", unsigned(st.st_uid), unsigned(st.st_gid),
                  unsigned(st.st_mode & 07777));
    DebugTrace("Platform: runtime folder " + folder.string() + text + why + "; refused");
    return {};
}

}  // namespace platform
