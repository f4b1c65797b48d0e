#include "Platform/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/Trace.h"

namespace platform {

namespace {

const char* NonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return (value && *value) ? value : nullptr;
}

std::filesystem::path ChosenFolder() {
    if (const char* dir = NonEmptyEnv("STRIVEL_RUNTIME_DIR")) return dir;
    if (const char* dir = NonEmptyEnv("XDG_RUNTIME_DIR")) return std::filesystem::path(dir) / "strivel";
    return "/tmp/strivel-" + std::to_string(::getuid());
}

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

// A folder in a shared place (/tmp) that another user made first is not ours.
void CheckOwnership(const std::filesystem::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        DebugTrace("Platform: runtime folder " + folder.string() + " is not a folder of this user");
}

}  // namespace

std::filesystem::path RuntimeFolder() {
    const std::filesystem::path folder = ChosenFolder();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) CreateMissing(folder);
    CheckOwnership(folder);
    return folder;
}

}  // namespace platform
