/*
 * Checks, formats and sets the local time, and decides which clock object receives such requests.
 * SystemClock() gives the installed clock or, when there is none, the built-in one, which
 * validates a time and hands its text to timedatectl. The recording clock instead keeps requests
 * under a mutex and changes nothing.
 */
#include "Platform/SystemClock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "Platform/ChildProcess.h"
#include "Platform/Trace.h"

namespace platform {

namespace {

// Century years need a multiple of 400: 2000 is a leap year, 2100 is not.
bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table.
int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && IsLeapYear(year)) return 29;
    return kDays[month - 1];
}

// The time daemon: it sets the system clock and keeps the hardware clock in step.
class TimeDaemonClock final : public ISystemClock {
public:
    bool SetLocalTime(const LocalDateTime& t) override {
        if (!IsValidLocalDateTime(t)) {
            DebugTrace("Clock: refused a time that does not exist: " + ClockText(t));
            return false;
        }
        const ChildResult r = RunProgram("timedatectl", {"set-time", ClockText(t)}, {}, std::chrono::seconds(10));
        if (!r.Succeeded()) {
            DebugTrace("Clock: timedatectl set-time failed (" + std::to_string(r.exitCode) + "): " + r.err);
            return false;
        }
        return true;
    }
};

TimeDaemonClock g_daemon;
// Atomic, so clocks can be swapped while other threads look them up; the installed object must
// outlive its use.
std::atomic<ISystemClock*> g_pInstalled{nullptr};

}  // namespace

ISystemClock::~ISystemClock() = default;

bool IsValidLocalDateTime(const LocalDateTime& t) {
    if (t.year < 1970 || t.year > 9999) return false;
    if (t.month < 1 || t.month > 12) return false;
    // Relies on the month check above, without which DaysInMonth could read outside its table.
    if (t.day < 1 || t.day > DaysInMonth(t.year, t.month)) return false;
    return t.hour < 24 && t.minute < 60 && t.second < 60 && t.milliseconds < 1000;
}

LocalDateTime CurrentLocalDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    LocalDateTime t;
    // The C library counts years from 1900 and months from 0, so 124 and 0 mean January 2024.
    t.year = uint16_t(tm.tm_year + 1900);
    t.month = uint16_t(tm.tm_mon + 1);
    t.dayOfWeek = uint16_t(tm.tm_wday);
    t.day = uint16_t(tm.tm_mday);
    t.hour = uint16_t(tm.tm_hour);
    t.minute = uint16_t(tm.tm_min);
    t.second = uint16_t(tm.tm_sec);
    return t;
}

std::string ClockText(const LocalDateTime& t) {
    // Six 16-bit numbers of up to 5 digits, 5 separators and the final zero need at most 36 bytes,
    // so even invalid times fit.
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned(t.year), unsigned(t.month),
                  unsigned(t.day), unsigned(t.hour), unsigned(t.minute), unsigned(t.second));
    return text;
}

ISystemClock& SystemClock() {
    ISystemClock* installed = g_pInstalled.load();
    return installed ? *installed : g_daemon;
}

void SetSystemClock(ISystemClock* clock) { g_pInstalled.store(clock); }

bool RecordingSystemClock::SetLocalTime(const LocalDateTime& t) {
    std::lock_guard lock(m_mutex);
    // Recorded before validation, so Requests() also shows refused times.
    m_requests.push_back(t);
    return m_bResult && IsValidLocalDateTime(t);
}

std::vector<LocalDateTime> RecordingSystemClock::Requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

}  // namespace platform
