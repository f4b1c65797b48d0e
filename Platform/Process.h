#pragma once

// Starting a program without waiting for it, and ending a program by its name:
// the log player, a second instance of the operator program. Arguments travel
// as a vector and are never parsed by a shell.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Export.h"

namespace platform {

// Starts argv[0] (a path, or a name searched in PATH) with argv as its
// arguments and returns at once. The child is reaped by a thread of this
// process when it ends, so it never lingers. False, with a trace, when the
// program cannot be started or argv is empty; `pid` (may be null) receives the
// child's process id.
STRIVEL_API bool StartProcess(const std::vector<std::string>& argv, int* pid = nullptr);

// The identifiers of every running process in ascending order; nullopt when
// the process list cannot be read.
STRIVEL_API std::optional<std::vector<int>> ProcessIds();

// The lower-cased file name of the program that process `pid` runs (the name
// of its executable; for an executable that was replaced on disk, the name it
// had). nullopt when the process is gone or not ours to inspect.
STRIVEL_API std::optional<std::string> ProcessProgramName(int pid);

// True when process `pid` has ended (gone, or a zombie waiting for its parent).
STRIVEL_API bool ProcessEnded(int pid);

// Asks the first process (lowest id) whose program name equals `name` to end
// (SIGTERM), then kills it (SIGKILL) when it has not ended within `wait`. With
// skipOwnProcess, this process is never the target. True when no such process
// runs or the target ended; false when the process list cannot be read or the
// target cannot be signalled or does not end.
STRIVEL_API bool EndProcessByName(std::string_view name, bool skipOwnProcess,
                                  std::chrono::milliseconds wait = std::chrono::milliseconds(5000));

}  // namespace platform
