#pragma once

// The running programs of the machine, and ending one of them: the
// maintenance programs find the operator program and the watchdog by name.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Export.h"

namespace platform {

// One running program: the lower-case base name of its executable and its id.
struct ProcessEntry {
    std::string name;
    uint32_t id = 0;
};

// Every process whose executable can be read (its own user's, or all for
// root); one that cannot be read does not appear.
STRIVEL_API std::vector<ProcessEntry> ListProcesses();

// Asks the process to end (SIGTERM), waits up to `wait`, then ends it
// (SIGKILL) and waits for that too. True when it is gone.
STRIVEL_API bool EndProcess(uint32_t id, std::chrono::milliseconds wait);

// This process may change the system's folders (it runs as root).
STRIVEL_API bool IsAdministrator();

// The full path of this process's own program file.
STRIVEL_API std::string ExecutablePath();

// Starts `program` with `args` as a process of its own, without a shell and
// without waiting for it. False when it could not be started.
STRIVEL_API bool StartDetached(const std::string& program, const std::vector<std::string>& args);

}  // namespace platform
