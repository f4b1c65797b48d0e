#pragma once

// Calendar times of the C library: local time through the time-zone rules,
// and the plain breakdown of stored time stamps.

#include <cstdint>
#include <ctime>
#include <string>

#include "Platform/Export.h"

namespace platform {

// Seconds since 1970-01-01 00:00 UTC.
STRIVEL_API int64_t NowSeconds();
// The local calendar time of a moment.
STRIVEL_API std::tm LocalCalendar(int64_t seconds);
// The calendar fields of a time stamp without any zone applied.
STRIVEL_API std::tm PlainCalendar(int64_t seconds);
// The moment's local calendar time counted in seconds as if it were UTC
// (the stored calibration times).
STRIVEL_API int64_t LocalSeconds(int64_t seconds);
// The C library's ctime text of a moment in local time, without its line feed:
// "Mon Jan  6 14:03:05 2025".
STRIVEL_API std::string CtimeText(int64_t seconds);

}  // namespace platform
