#pragma once

// The program's end on a close request (SIGTERM from the service manager or
// from a maintenance program), whatever screen or box is open: every modal
// run ends with IDCANCEL, a modal run asked for later returns IDCANCEL without
// showing its window, and the application's event loops return, so that the
// program leaves its handlers and ends in order from main(). Loops that
// reopen a window until it is answered stop once CloseRequested() is true.

#include "Platform/Export.h"

namespace ui {

// On the GUI thread; later requests only repeat the first.
STRIVEL_API void RequestClose(int exitCode = 0);
// True from the first request on (any thread).
STRIVEL_API bool CloseRequested();

}  // namespace ui
