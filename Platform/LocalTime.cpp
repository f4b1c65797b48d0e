/*
 * Turns counts of seconds since 1970 into calendar fields or text. LocalCalendar applies the time
 * zone and also feeds LocalSeconds and CtimeText. A result of LocalSeconds has the offset in it
 * already, so PlainCalendar is the one to break it down.
 */
#include "Platform/LocalTime.h"

#include <chrono>
#include <cstdio>

namespace platform {

int64_t NowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::tm LocalCalendar(int64_t seconds) {
    std::time_t t = std::time_t(seconds);
    std::tm out{};
    ::localtime_r(&t, &out);
    return out;
}

std::tm PlainCalendar(int64_t seconds) {
    std::time_t t = std::time_t(seconds);
    std::tm out{};
    ::gmtime_r(&t, &out);
    return out;
}

// The offset is the one in force at that moment, summer time included: one hour east of UTC, 1000
// becomes 4600.
int64_t LocalSeconds(int64_t seconds) { return seconds + LocalCalendar(seconds).tm_gmtoff; }

std::string CtimeText(int64_t seconds) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::tm tm = LocalCalendar(seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %2d %.2d:%.2d:%.2d %d", kDays[tm.tm_wday % 7], kMonths[tm.tm_mon % 12],
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
    return text;
}

}  // namespace platform
