#pragma once

// Running a helper program of the system (the service manager's client, the
// disk manager's client) without a shell: its arguments are passed as they
// are, never parsed. Secrets go through its standard input, never its
// arguments, which every user of the machine can read.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Export.h"

namespace platform {

struct STRIVEL_API ChildResult {
    bool started = false;    // the program was found and run
    bool timedOut = false;   // it was killed at the time limit
    int exitCode = -1;       // its exit status when it ended on its own, else -1
    std::string out;         // standard output, cut at kChildOutputLimit
    std::string err;         // standard error, cut likewise
    bool Succeeded() const { return started && !timedOut && exitCode == 0; }
};

inline constexpr size_t kChildOutputLimit = 4 * 1024 * 1024;

// Runs `program` (searched in PATH) with `args`; `input` is written to its
// standard input, which is then closed. Waits at most `limit`, then kills it.
STRIVEL_API ChildResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                   std::string_view input, std::chrono::milliseconds limit);

}  // namespace platform
