// The dump writer of the operator program, called from its crash filter
// inside the signal handler: async-signal-safe calls only.
#include <cstdint>

#include "Platform/CrashDump.h"

extern "C" __attribute__((visibility("default"))) int32_t CreateMiniDump(const char* application, void* crash,
                                                                       uint32_t threadId, void* process,
                                                                       uint32_t processId, const char* contact,
                                                                       const char* folder) {
    (void)process, (void)contact;
    if (!crash || !folder) return 0;
    char path[512];
    int error = 0;
    const int r = platform::WriteCrashDump(folder, application ? application : "UnknownApplicationName",
                                           static_cast<const platform::CrashReport*>(crash), threadId, processId,
                                           path, sizeof path, &error);
    return r == 1 ? 1 : 0;
}
