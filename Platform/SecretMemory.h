#pragma once

// Memory that held a secret (a drive passphrase): wiped in a way the compiler
// may not drop, and a process that handles secrets kept out of core dumps.

#include <cstddef>
#include <string>

#include "Platform/Export.h"

namespace platform {

STRIVEL_API void WipeBytes(void* bytes, size_t n);
// Zeroes every byte the string holds, its spare capacity too, and empties it.
STRIVEL_API void WipeString(std::string& text);

// No core file of this process from now on (and no ptrace by other processes
// of its user). Secrets pass through buffers shared with other data (frames,
// queues), which cannot be excluded page by page, so the whole process is.
STRIVEL_API bool KeepOutOfCoreDumps();
// Whether a crash of this process would leave a core file.
STRIVEL_API bool InCoreDumps();

}  // namespace platform
