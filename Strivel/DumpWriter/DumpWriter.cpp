/*
 * Turns the result of the platform's crash dump call into the 1-or-0 answer of the exported
 * function and a one-line message. The message goes to the signal-safe trace on each call, and
 * also to a text file when the dump was not saved. It is built in fixed stack buffers because the
 * code runs inside a signal handler, where heap allocation is not permitted.
 */
#include "Strivel/DumpWriter/DumpWriter.h"

#include "Platform/CrashDump.h"

namespace {

constexpr char kErrorFile[] = "vexum-error.txt";

// The time zone and the unwinder are read when the library is loaded, never
// inside the crash.
[[maybe_unused]] const bool g_prepared = (platform::PrepareCrashDumps(), true);

}  // namespace

int32_t DumpWriterCreator::CreateMiniDump(
    const char* prefix, void* crash, uint32_t threadId, void* /*process*/, uint32_t processId,
    const char* /*text*/) {
    char path[1024];
    int error = 0;
    const int result = platform::WriteCrashDump(nullptr, prefix, static_cast<platform::CrashReport*>(crash),
                                                   threadId, processId, path, sizeof path, &error);
    // Folds the platform's result to 1 or 0 for the caller. The raw value is still needed below,
    // where 0 selects the "create" wording and other failures the "save" wording.
    const int32_t saved = result == 1 ? 1 : 0;
    char message[1200];
    size_t length = 0;
    message[0] = 0;
    if (saved == 1) {
        platform::SafeAppend(message, sizeof message, &length, "Saved dump file to '");
        platform::SafeAppend(message, sizeof message, &length, path);
        platform::SafeAppend(message, sizeof message, &length, "'");
    } else {
        platform::SafeAppend(message, sizeof message, &length,
                             result == 0 ? "Failed to create dump file '" : "Failed to save dump file to '");
        platform::SafeAppend(message, sizeof message, &length, path);
        platform::SafeAppend(message, sizeof message, &length, "' (error ");
        platform::SafeAppendNumber(message, sizeof message, &length, error);
        platform::SafeAppend(message, sizeof message, &length, ")");
    }
    platform::SignalSafeTrace(message);
    if (saved != 1) platform::SignalSafeAppendLine(kErrorFile, message);
    return saved;
}
