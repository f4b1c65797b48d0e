/*
 * Wipes secrets in place with a clearing call the compiler must keep, and switches the process's
 * dumpable flag.
 */
#include "Platform/SecretMemory.h"

#include <string.h>
#include <sys/prctl.h>

#include "Platform/Trace.h"

namespace platform {

void WipeBytes(void* bytes, size_t n) {
    if (bytes && n) ::explicit_bzero(bytes, n);
}

void WipeString(std::string& text) {
    // Growing to the capacity never reallocates, so the very buffer is wiped.
    text.resize(text.capacity());
    WipeBytes(text.data(), text.size());
    text.clear();
}

bool KeepOutOfCoreDumps() {
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0) return true;
    DebugTrace("The process cannot be kept out of core dumps");
    return false;
}

bool InCoreDumps() { return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1; }

}  // namespace platform
