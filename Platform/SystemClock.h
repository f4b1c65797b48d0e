#pragma once

// Setting the machine's clock. The screens ask through this interface; the
// real form asks the time daemon (timedatectl), and tests put the recording
// form in its place so that they never change the machine they run on.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Export.h"

namespace platform {

// A local calendar time as the screens edit it; dayOfWeek 0 is Sunday.
struct LocalDateTime {
    uint16_t year = 0;
    uint16_t month = 0;  // 1-12
    uint16_t dayOfWeek = 0;
    uint16_t day = 0;    // 1-31
    uint16_t hour = 0;   // 0-23
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
    bool operator==(const LocalDateTime&) const = default;
};

// True when every field names a time that exists: a day the month has (31
// April and 29 February of a common year do not), hours below 24, minutes
// and seconds below 60, a year from 1970 to 9999. The C library's calendar
// routines normalise such dates instead of refusing them.
STRIVEL_API bool IsValidLocalDateTime(const LocalDateTime& t);

// The local time now, milliseconds 0.
STRIVEL_API LocalDateTime CurrentLocalDateTime();

// "YYYY-MM-DD HH:MM:SS", the form the time daemon takes.
STRIVEL_API std::string ClockText(const LocalDateTime& t);

class STRIVEL_API ISystemClock {
public:
    virtual ~ISystemClock();
    // Sets the clock to the local time `t`; false when the time does not exist
    // or the clock refused it.
    virtual bool SetLocalTime(const LocalDateTime& t) = 0;
};

// The clock in force: the time daemon, unless a test installed another.
STRIVEL_API ISystemClock& SystemClock();
// Installs `clock` (not owned) in place of the time daemon; null restores it.
STRIVEL_API void SetSystemClock(ISystemClock* clock);

// The test form: keeps every time it was asked to set and answers `result`
// for a time that exists.
class STRIVEL_API RecordingSystemClock : public ISystemClock {
public:
    explicit RecordingSystemClock(bool result = true) : m_bResult(result) {}
    bool SetLocalTime(const LocalDateTime& t) override;
    std::vector<LocalDateTime> Requests() const;

private:
    bool m_bResult;
    mutable std::mutex m_mutex;
    std::vector<LocalDateTime> m_requests;
};

}  // namespace platform
