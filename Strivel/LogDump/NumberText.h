#pragma once

// Numbers appended to CSV text as the C library's "%d", "%u", "%.0f", "%.1f"
// and "%.2f" write them in the "C" locale, character for character, without
// a format string to parse: the exports write millions of points, and
// formatting is most of their time.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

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

// "%.0f" of a value inside 64 bits: rounded as printf rounds (to nearest,
// ties to even) without a call into the maths library, "-0" for the small
// negatives printf writes so. False for a value outside.
inline char* WholeChars(char* at, char* end, double value) {
    constexpr double kIntegerRange = 9.0e18;
    if (!(std::fabs(value) < kIntegerRange)) return nullptr;
    int64_t whole = int64_t(value);  // towards zero; exact below 2^52 and whole above
    const double rest = value - double(whole);
    if (rest != 0.0) {
        if (rest > 0.5 || (rest == 0.5 && (whole & 1))) ++whole;
        else if (rest < -0.5 || (rest == -0.5 && (whole & 1))) --whole;
    }
    if (whole == 0 && std::signbit(value)) {
        *at++ = '-';
        *at++ = '0';
        return at;
    }
    return std::to_chars(at, end, whole).ptr;
}

// Text appended to a string through a block of its own, so that millions of
// small cells cost no string bookkeeping each.
class BlockText {
public:
    explicit BlockText(std::string& out) : m_out(out) {}
    ~BlockText() { Flush(); }
    BlockText(const BlockText&) = delete;
    BlockText& operator=(const BlockText&) = delete;

    void Char(char c) {
        Room(1);
        *m_at++ = c;
    }
    void Text(std::string_view text) {
        if (text.size() > kRoom) {
            Flush();
            m_out.append(text);
            return;
        }
        Room(text.size());
        m_at = std::copy(text.begin(), text.end(), m_at);
    }
    // "%.0f"
    void Whole(double value) {
        Room(kCell);
        if (char* end = WholeChars(m_at, m_block + sizeof m_block, value)) {
            m_at = end;
            return;
        }
        Flush();
        char digits[352];  // the longest double in fixed notation
        m_out.append(digits, std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 0).ptr);
    }
    void Flush() {
        m_out.append(m_block, m_at);
        m_at = m_block;
    }

private:
    static constexpr size_t kCell = 24;  // a sign and 19 digits, or "-0"
    static constexpr size_t kRoom = 4096;
    void Room(size_t n) {
        if (size_t(m_block + sizeof m_block - m_at) < n) Flush();
    }
    std::string& m_out;
    char m_block[16384];
    char* m_at = m_block;
};

// "%.0f".
inline void AppendWhole(std::string& out, double value) {
    char digits[24];
    if (char* end = WholeChars(digits, digits + sizeof digits, value)) out.append(digits, end);
    else AppendFixed(out, value, 0);
}

// ",%.0f" of every value * scale * gain + offset (in that order, as the rows
// scale their values).
inline void AppendScaledPoints(std::string& out, const std::vector<double>& values, double scale, double gain,
                               double offset) {
    BlockText text(out);
    if (scale == 1.0 && gain == 1.0 && offset == 0.0) {
        for (double value : values) {  // the stored values as they are (+ 0.0: a -0 reads 0, as scaled)
            text.Char(',');
            text.Whole(value + 0.0);
        }
        return;
    }
    for (double value : values) {
        text.Char(',');
        text.Whole(value * scale * gain + offset);
    }
}

}  // namespace logdump
