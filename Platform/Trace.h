#pragma once

// The debugger output: one line of text to standard error, where the service
// manager's journal picks it up.

#include <string_view>

#include "Platform/Export.h"

namespace platform {

STRIVEL_API void DebugTrace(std::string_view text);

}  // namespace platform
