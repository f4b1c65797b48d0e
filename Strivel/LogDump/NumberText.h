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

// The decimal digits of v below 100,000, as to_chars writes them, by pairs.
inline char* SmallDigits(char* at, uint32_t v) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    auto pair = [&](uint32_t two) {
        *at++ = kPairs[2 * two];
        *at++ = kPairs[2 * two + 1];
    };
    if (v >= 10000) {
        *at++ = char('0' + v / 10000);
        v %= 10000;
        pair(v / 100);
        pair(v % 100);
    } else if (v >= 1000) {
        pair(v / 100);
        pair(v % 100);
    } else if (v >= 100) {
        *at++ = char('0' + v / 100);
        pair(v % 100);
    } else if (v >= 10) {
        pair(v);
    } else {
        *at++ = char('0' + v);
    }
    return at;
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
    // Points are mostly small: their digits by pairs, the rest through to_chars.
    if (whole > -100000 && whole < 100000) {
        if (whole < 0) *at++ = '-';
        return SmallDigits(at, uint32_t(whole < 0 ? -whole : whole));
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
    const bool asStored = scale == 1.0 && gain == 1.0 && offset == 0.0;
    char block[16384];
    constexpr size_t kCell = 24;  // ',', a sign and 19 digits
    char* at = block;
    for (double value : values) {
        if (size_t(block + sizeof block - at) < kCell) {
            out.append(block, at);
            at = block;
        }
        // The stored values as they are (+ 0.0: a -0 reads 0, as scaled), or scaled in the rows' order.
        const double v = asStored ? value + 0.0 : value * scale * gain + offset;
        *at++ = ',';
        if (char* end = WholeChars(at, block + sizeof block, v)) {
            at = end;
            continue;
        }
        out.append(block, at);
        at = block;
        AppendFixed(out, v, 0);
    }
    out.append(block, at);
}

}  // namespace logdump
