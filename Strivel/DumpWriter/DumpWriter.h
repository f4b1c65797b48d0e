#pragma once

// The crash dump writer, loaded by name ("DumpWriter") by a host that wants
// dumps of its crashes. Its one export is the member function below, looked
// up by its decorated name (kCreateMiniDumpSymbol) and called without an
// object.

#include <cstdint>

class __attribute__((visibility("default"))) DumpWriterCreator {
public:
    // Writes <host folder><prefix><DD><hhmmss><AM|PM>-<pid>.dmp: the signal,
    // the backtrace of the failing thread and the memory map. `crash` is the
    // platform::CrashReport of the signal; `process` is unused on this
    // platform and `text` is not part of the dump. Returns 1 when the dump was
    // saved, 0 otherwise (the reason is then appended to "vexum-error.txt" in
    // the working folder). Runs inside a signal handler: async-signal-safe.
    static int32_t CreateMiniDump(const char* prefix, void* crash, uint32_t threadId, void* process,
                                  uint32_t processId, const char* text);
};

using CreateMiniDumpFn = int32_t(const char*, void*, uint32_t, void*, uint32_t, const char*);

// The decorated name of DumpWriterCreator::CreateMiniDump.
inline constexpr const char kCreateMiniDumpSymbol[] = "_ZN17DumpWriterCreator14CreateMiniDumpEPKcPvjS2_jS1_";
