#pragma once

// Numbers appended to CSV text as the C library's "%d", "%u", "%.0f", "%.1f"
// and "%.2f" write them in the "C" locale, character for character, without
// a format string to parse: the exports write millions of points, and
// formatting is most of their time.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace logdump {

template <class Integer>
inline void AppendInt(std::string& out, Integer value) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, r.ptr);
}

// "%.*f" with 0 to 6 decimals.
inline void AppendFixed(std::string& out, double value, int decimals) {
    char digits[352];  // the longest double in fixed notation with its decimals
    const auto r = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    out.append(digits, r.ptr);
}

// "%.0f". A point is most often a whole number well inside 64 bits: it is
// rounded as printf rounds (to nearest, ties to even, in the default rounding
// mode) and written as an integer, with printf's "-0" for small negatives.
inline void AppendWhole(std::string& out, double value) {
    constexpr double kIntegerRange = 9.0e18;
    if (!(std::fabs(value) < kIntegerRange)) {
        AppendFixed(out, value, 0);
        return;
    }
    const double rounded = std::nearbyint(value);
    if (rounded == 0.0 && std::signbit(value)) {
        out += "-0";
        return;
    }
    AppendInt(out, int64_t(rounded));
}

}  // namespace logdump
