#pragma once

// The runtime folder: lock files of the named mutexes and the sockets of the
// inter-process link.

#include <filesystem>

#include "Platform/Export.h"

namespace platform {

// $STRIVEL_RUNTIME_DIR when set and non-empty; else, for programs run from the
// installed program folder, the installation's /run/strivel, where the logic
// service and its operators meet; else $XDG_RUNTIME_DIR/strivel, else
// /tmp/strivel-<uid>. Every call creates what is missing of it (with parents),
// mode 0700; a failure to create is traced and the path returned all the same,
// so that the use that follows fails with its own error.
//
// A folder that is there is used when it is a real folder (no link) that
// others may not write, and that is ours, root's, or of one of our groups (the
// unit's shared folder, /run/strivel: root:strivel, set-group-id, 2770, where
// the logic service and its operators meet). Any other is refused: traced, and
// the path is empty, so that no lock or socket is made in it.
STRIVEL_API std::filesystem::path RuntimeFolder();

// The choice above (nothing made, nothing checked) from the two variables (null
// when unset), the program folder and the user.
STRIVEL_API std::filesystem::path RuntimeFolderFor(const char* own, const char* xdg,
                                                   const std::filesystem::path& programFolder, unsigned uid);

}  // namespace platform
