/*
 * Turns a fatal signal into a text report with the signal, the backtrace and the memory map.
 * PrepareCrashDumps does beforehand, in normal context, the work a signal handler must avoid, and
 * leaves the dump folder and UTC offset in globals. InstallCrashFilter runs it, then routes the
 * fatal signals to a handler that calls the filter once and lets the default action end the
 * process. A filter can call WriteCrashDump, which builds its path and text in fixed buffers
 * through SafeAppend, because the heap may be damaged or locked at the time of the crash.
 */
#include "Platform/CrashDump.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "Platform/Module.h"

namespace platform {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kAltStackSize = 64 * 1024;
// A deeper stack is cut to its innermost 128 frames.
constexpr int kMaxFrames = 128;

// Atomic because the handler may run on any thread, at any moment.
std::atomic<CrashFilter> g_filter{nullptr};
std::atomic<long> g_utcOffset{0};
// Set at the first crash and never cleared, so a second thread that crashes meanwhile skips the
// filter too.
std::atomic<bool> g_inCrash{false};

const char* SignalName(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        default: return "signal";
    }
}

// Gives up silently on an error; what was written before it stays in the file.
void WriteAll(int fd, const char* text, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= size_t(n);
    }
}

void WriteText(int fd, const char* text) { WriteAll(fd, text, std::strlen(text)); }

// Two digits, zero-padded.
void AppendTwo(char* out, size_t capacity, size_t* length, int value) {
    // Keeps the last two digits: 7 gives "07".
    const char digits[3] = {char('0' + value / 10 % 10), char('0' + value % 10), 0};
    SafeAppend(out, capacity, length, digits);
}

void AppendHex(char* out, size_t capacity, size_t* length, uintptr_t value) {
    // Room for "0x", two digits per byte and the terminator.
    char text[2 + 2 * sizeof value + 1] = {'0', 'x'};
    static const char digits[] = "0123456789abcdef";
    // Highest digit first: with 8-byte pointers the shift runs from 60 down to 0, which gives a
    // fixed width of 16 digits.
    for (size_t i = 0; i < 2 * sizeof value; ++i) text[2 + i] = digits[(value >> (4 * (2 * sizeof value - 1 - i))) & 15];
    text[sizeof text - 1] = 0;
    SafeAppend(out, capacity, length, text);
}

// Day of the month of a day count since 1970-01-01 (the civil calendar).
int DayOfMonth(int64_t days) {
    // Moves day 0 to 1 March of year 0, so that a leap day falls at the end of its year.
    days += 719468;
    // An era is 400 years, or 146097 days. The subtraction makes days before the first era round
    // down instead of towards zero.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    // For day 0, 1970-01-01: era is 4, doe 135080, yoe 369, doy 306 and mp 10, the month of
    // January counted from March. The result is 306 - 306 + 1 = 1.
    return int(doy - (153 * mp + 2) / 5 + 1);
}

// The data folder with its closing '/', as PrepareCrashDumps found it.
char g_dumpFolder[1024] = {};

// The folder of this process's executable with its closing '/', or "/tmp/".
void ExecutableFolder(char* out, size_t capacity) {
    // readlink writes no terminator, so one byte is held back for it.
    const ssize_t n = ::readlink("/proc/self/exe", out, capacity - 1);
    if (n > 0) {
        out[n] = 0;
        char* slash = std::strrchr(out, '/');
        if (slash) {
            slash[1] = 0;
            return;
        }
    }
    size_t length = 0;
    out[0] = 0;
    SafeAppend(out, capacity, &length, "/tmp/");
}

// The map shows where each module was loaded, which is needed to match the backtrace's addresses
// to code.
void CopyMemoryMap(int fd) {
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(maps, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        WriteAll(fd, buffer, size_t(n));
    }
    ::close(maps);
}

void OnCrashSignal(int signal, siginfo_t* info, void* context) {
    // A crash inside the filter itself ends the process at once.
    if (!g_inCrash.exchange(true)) {
        if (CrashFilter filter = g_filter.load()) {
            CrashReport report;
            report.signal = signal;
            report.info = info;
            report.context = context;
            filter(report);
        }
    }
    // The signal is blocked while its handler runs, so the raised one stays pending and takes its
    // default action on return. The process thus still ends by the original signal, as its parent
    // sees it.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(signal, &dfl, nullptr);
    ::raise(signal);
}

}  // namespace

// Keeps `out` terminated and *length below the capacity; text that does not fit is cut. Appending
// "abcdef" to an empty buffer of 4 leaves "abc" and a length of 3. *length must be the current
// length of `out` on entry.
void SafeAppend(char* out, size_t capacity, size_t* length, const char* text) {
    if (capacity == 0) return;
    size_t at = *length;
    while (*text && at + 1 < capacity) out[at++] = *text++;
    out[at] = 0;
    *length = at;
}

void SafeAppendNumber(char* out, size_t capacity, size_t* length, long long value) {
    char digits[24];
    int n = 0;
    // Negated as unsigned, since the lowest long long has no positive counterpart.
    unsigned long long v = value < 0 ? 0ULL - (unsigned long long)value : (unsigned long long)value;
    // Runs at least once so that 0 gives "0". The digits come out lowest first and are reversed
    // below.
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v && n < 22);
    if (value < 0) digits[n++] = '-';
    char text[24];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = 0;
    SafeAppend(out, capacity, length, text);
}

void PrepareCrashDumps() {
    // The data folder is resolved now: the rule reads the environment and allocates.
    {
        const std::string folder = DataFolder().string() + "/";
        // A folder too long for the buffer leaves it empty, and WriteCrashDump then falls back to
        // the executable's folder. The extra byte copies the terminator.
        if (folder.size() < sizeof g_dumpFolder) std::memcpy(g_dumpFolder, folder.c_str(), folder.size() + 1);
    }
    // localtime_r may take locks and read files: never inside a signal.
    const time_t now = ::time(nullptr);
    struct tm local {};
    // Seconds east of UTC; if the conversion fails, the offset stays as it was, initially 0.
    if (::localtime_r(&now, &local)) g_utcOffset = local.tm_gmtoff;
    // The first backtrace loads the unwinder's library, which allocates.
    void* frames[4];
    ::backtrace(frames, 4);
}

bool InstallCrashFilter(CrashFilter filter) {
    PrepareCrashDumps();
    // Stored before the handlers are installed, so the first signal already finds its filter.
    g_filter = filter;
    static char* altStack = nullptr;
    if (!altStack) {
        // Allocated once and never freed, since the handler may need it until the process ends.
        // After a stack overflow the ordinary stack has no room to run a handler.
        altStack = new char[kAltStackSize];
        stack_t ss{};
        ss.ss_sp = altStack;
        ss.ss_size = kAltStackSize;
        ::sigaltstack(&ss, nullptr);
    }
    bool ok = true;
    for (int signal : kCrashSignals) {
        struct sigaction action {};
        action.sa_sigaction = &OnCrashSignal;
        // SA_SIGINFO passes the fault's details to the handler. SA_ONSTACK uses the alternate
        // stack on a thread that has one, otherwise the ordinary stack.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        // One refusal does not stop the others from being installed; it only makes the result
        // false.
        if (::sigaction(signal, &action, nullptr) != 0) ok = false;
    }
    return ok;
}

size_t FormatDumpName(char* out, size_t capacity, const char* prefix, int64_t epochSeconds, long utcOffset,
                      uint32_t processId) {
    size_t length = 0;
    if (capacity == 0) return 0;
    out[0] = 0;
    const int64_t local = epochSeconds + utcOffset;
    int64_t days = local / 86400;
    int64_t second = local % 86400;
    // Division rounds towards zero, so a time before 1970 needs this step. With prefix "p", time
    // -1, offset 0 and process 7, second becomes 86399 and days -1, which gives
    // "p31115959PM-7.dmp".
    if (second < 0) {
        second += 86400;
        --days;
    }
    const int hour = int(second / 3600);
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    SafeAppend(out, capacity, &length, prefix ? prefix : "");
    AppendTwo(out, capacity, &length, DayOfMonth(days));
    AppendTwo(out, capacity, &length, hour12);
    AppendTwo(out, capacity, &length, int(second / 60 % 60));
    AppendTwo(out, capacity, &length, int(second % 60));
    SafeAppend(out, capacity, &length, hour < 12 ? "AM" : "PM");
    SafeAppend(out, capacity, &length, "-");
    SafeAppendNumber(out, capacity, &length, processId);
    SafeAppend(out, capacity, &length, ".dmp");
    return length;
}

// Returns 0 when no file could be opened, 1 when the dump was flushed and closed, and -1 when the
// file exists but one of those two steps failed. `path` receives the name in full, even if the
// open fails.
int WriteCrashDump(const char* folder, const char* prefix, const CrashReport* report, uint32_t threadId,
                   uint32_t processId, char* path, size_t pathCapacity, int* error) {
    if (error) *error = 0;
    if (!path || pathCapacity == 0) return 0;
    size_t length = 0;
    path[0] = 0;
    if (folder) {
        // The name is appended directly, so a folder given by the caller must bring its closing
        // '/'.
        SafeAppend(path, pathCapacity, &length, folder);
    } else if (g_dumpFolder[0]) {
        SafeAppend(path, pathCapacity, &length, g_dumpFolder);
    } else {
        ExecutableFolder(path, pathCapacity);
        length = std::strlen(path);
    }
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char name[256];
    FormatDumpName(name, sizeof name, prefix, now.tv_sec, g_utcOffset.load(), processId);
    SafeAppend(path, pathCapacity, &length, name);

    // Mode 0600 keeps the dump readable by its owner only, and a link under that name is refused.
    // An earlier dump of the same name is overwritten.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error) *error = errno;
        return 0;
    }
    char line[256];
    size_t n = 0;
    line[0] = 0;
    SafeAppend(line, sizeof line, &n, "Crash dump\nSignal: ");
    const int signal = report ? report->signal : 0;
    SafeAppendNumber(line, sizeof line, &n, signal);
    SafeAppend(line, sizeof line, &n, " (");
    SafeAppend(line, sizeof line, &n, SignalName(signal));
    SafeAppend(line, sizeof line, &n, ")\n");
    if (report && report->info) {
        const auto* info = static_cast<const siginfo_t*>(report->info);
        SafeAppend(line, sizeof line, &n, "Code: ");
        SafeAppendNumber(line, sizeof line, &n, info->si_code);
        SafeAppend(line, sizeof line, &n, "\nAddress: ");
        AppendHex(line, sizeof line, &n, uintptr_t(info->si_addr));
        SafeAppend(line, sizeof line, &n, "\n");
    }
    SafeAppend(line, sizeof line, &n, "Thread: ");
    SafeAppendNumber(line, sizeof line, &n, threadId);
    SafeAppend(line, sizeof line, &n, "\nProcess: ");
    SafeAppendNumber(line, sizeof line, &n, processId);
    SafeAppend(line, sizeof line, &n, "\n\nBacktrace:\n");
    // Written before the stack is walked: if a damaged stack makes backtrace crash, the signal and
    // address are already in the file.
    WriteText(fd, line);

    // The frames live on the stack and their symbols go straight to the descriptor, because
    // backtrace_symbols would allocate its result.
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    WriteText(fd, "\nMemory map:\n");
    CopyMemoryMap(fd);
    int result = 1;
    // EINVAL means the target does not support syncing, which is not counted as a failure.
    if (::fsync(fd) != 0 && errno != EINVAL) {
        if (error) *error = errno;
        result = -1;
    }
    // A close error counts only when the flush succeeded, so `error` keeps the first reason.
    if (::close(fd) != 0 && result == 1) {
        if (error) *error = errno;
        result = -1;
    }
    return result;
}

// Text and line end are joined first so that both go out in one write, which keeps other threads'
// output from landing between them.
void SignalSafeTrace(const char* text) {
    char line[512];
    size_t length = 0;
    line[0] = 0;
    SafeAppend(line, sizeof line, &length, text);
    SafeAppend(line, sizeof line, &length, "\n");
    WriteAll(STDERR_FILENO, line, length);
}

bool SignalSafeAppendLine(const char* file, const char* text) {
    // Created when missing; O_APPEND puts the text after what the file already holds.
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    WriteText(fd, text);
    WriteText(fd, "\r\n");
    return ::close(fd) == 0;
}

// The kernel's thread number, as listed under /proc, not the pthread handle. On the main thread it
// equals the process number.
uint32_t CurrentThreadId() { return uint32_t(::syscall(SYS_gettid)); }
uint32_t CurrentProcessId() { return uint32_t(::getpid()); }

}  // namespace platform
