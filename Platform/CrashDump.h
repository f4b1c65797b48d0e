#pragma once

// Crash dumps: a handler installed before anything can fail, which hands a
// fatal signal to the host's crash filter, and the dump file writer that a
// filter calls. Everything that runs inside the signal uses async-signal-safe
// calls only (open, write, readlink, clock_gettime, backtrace_symbols_fd);
// whatever needs more (the local time zone, the unwinder's library) is
// prepared before the crash.

#include <cstddef>
#include <cstdint>

#include "Platform/Export.h"

namespace platform {

// What a crash filter learns of the crash: the signal, and the kernel's
// siginfo_t and ucontext_t as they came to the handler.
struct CrashReport {
    int signal = 0;
    const void* info = nullptr;
    const void* context = nullptr;
};

// A crash filter runs inside the signal handler. The process ends after it
// in every case, by the signal's default action.
using CrashFilter = int (*)(const CrashReport& report);

// Installs the filter for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, on a
// stack of its own (a stack overflow still reaches it), and prepares the
// dump writer. False when a handler could not be installed.
STRIVEL_API bool InstallCrashFilter(CrashFilter filter);

// Caches the data folder and the local time offset and loads the unwinder, so
// that a later dump needs none of them; called by InstallCrashFilter, and safe to call again.
STRIVEL_API void PrepareCrashDumps();

// The dump file's name, <prefix><DD><hhmmss><AM|PM>-<pid>.dmp, from a time in
// seconds since the epoch and the local offset from UTC in seconds. The
// process id keeps the dumps of two crashes in one second apart. Returns the
// length written (the name is cut to fit `capacity`, always terminated).
STRIVEL_API size_t FormatDumpName(char* out, size_t capacity, const char* prefix, int64_t epochSeconds,
                                  long utcOffset, uint32_t processId);

// Writes the dump file in `folder` (ending with '/'; null: the data folder as
// PrepareCrashDumps found it, else the folder of this process's executable,
// /tmp/ when that cannot be read): the signal, the
// thread and process ids, the backtrace of the calling thread and the memory
// map of the process. `path` receives the file's path. Returns 1 when the
// dump was saved, 0 when the file could not be created and -1 when it could
// not be written, with `error` set to the errno of the failure.
// Async-signal-safe.
STRIVEL_API int WriteCrashDump(const char* folder, const char* prefix, const CrashReport* report,
                               uint32_t threadId, uint32_t processId, char* path, size_t pathCapacity,
                               int* error);

// Async-signal-safe helpers for filters and writers: one line of text to
// standard error (the debugger output), one CR LF ended line appended to a
// file, and the ids of the calling thread and process.
STRIVEL_API void SignalSafeTrace(const char* text);
STRIVEL_API bool SignalSafeAppendLine(const char* file, const char* text);
STRIVEL_API uint32_t CurrentThreadId();
STRIVEL_API uint32_t CurrentProcessId();

// Small async-signal-safe text building: appends `text` (or the decimal `value`)
// at out[*length], keeping the terminator and never passing `capacity`.
STRIVEL_API void SafeAppend(char* out, size_t capacity, size_t* length, const char* text);
STRIVEL_API void SafeAppendNumber(char* out, size_t capacity, size_t* length, long long value);

}  // namespace platform
