#pragma once

// The runtime folder: lock files of the named mutexes and the sockets of the
// inter-process link.

#include <filesystem>

#include "Platform/Export.h"

namespace platform {

// $STRIVEL_RUNTIME_DIR when set and non-empty, else $XDG_RUNTIME_DIR/strivel,
// else /tmp/strivel-<uid>. Every call creates what is missing of it (with
// parents), mode 0700; a failure is traced and the path returned all the same,
// so that the use that follows fails with its own error.
STRIVEL_API std::filesystem::path RuntimeFolder();

}  // namespace platform
