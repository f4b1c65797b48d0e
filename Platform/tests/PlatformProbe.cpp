// A module that the tests of Module load by name from the program folder.

#include <string>

#include "Platform/Export.h"
#include "Platform/Module.h"

STRIVEL_EXPORT int PlatformProbeAnswer() { return 42; }

// The program folder as the module finds it: the same as its host's.
STRIVEL_EXPORT const char* PlatformProbeProgramFolder() {
    static const std::string folder = platform::ProgramFolder().string();
    return folder.c_str();
}
