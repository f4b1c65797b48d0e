#pragma once

// The end of a service or a program: SIGTERM from the service manager, SIGINT
// from Ctrl-C.

#include <chrono>

#include "Platform/Export.h"

namespace platform {

// Blocks SIGTERM and SIGINT in the calling thread. Call it first thing in
// main(), before any thread starts: threads inherit the mask, so the signal
// stays pending for WaitForTerminationSignal instead of ending the process in
// whichever thread it lands.
STRIVEL_API void BlockTerminationSignals();

// Waits until SIGTERM or SIGINT arrives and returns its number (blocking the
// two in the calling thread if that was not done yet).
STRIVEL_API int WaitForTerminationSignal();
// The same, for at most `limit`; 0 when none came.
STRIVEL_API int WaitForTerminationSignal(std::chrono::milliseconds limit);

}  // namespace platform
