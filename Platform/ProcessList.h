#pragma once

// Which programs run on this machine, and whether a service unit is known to
// the service manager: what the operator program asks to decide whether it
// runs on a unit.

#include <string>
#include <string_view>
#include <vector>

#include "Platform/Export.h"

namespace platform {

// The lower-cased program name of every process that can be read
// (/proc/<pid>/comm, which the kernel cuts to 15 bytes).
STRIVEL_API std::vector<std::string> RunningProcessNames();

// True when the service manager has the unit loaded (systemctl's LoadState
// "loaded"); false without systemd or without the unit.
STRIVEL_API bool ServiceUnitLoaded(std::string_view unit);

}  // namespace platform
