#pragma once

// Whether a file can be changed only by root (or by this process's own user):
// what a privileged program checks before it trusts a key or a folder that
// others could otherwise swap under it.

#include <filesystem>
#include <string>

#include "Platform/Export.h"

namespace platform {

// True when `path` (a file or a folder) and every folder above it belong to
// root or to this process's effective user, and none of them is writable by
// group or others; a folder above may be writable by others when its sticky
// bit keeps them from renaming what is not theirs (as /tmp). Links are
// followed for the folders above, never for `path` itself. Otherwise false,
// with `why` naming the first entry that fails and its owner and mode.
STRIVEL_API bool OnlyOwnerCanChange(const std::filesystem::path& path, std::string* why);

}  // namespace platform
