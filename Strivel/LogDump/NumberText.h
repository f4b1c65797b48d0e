#pragma once

// Numbers appended to CSV text as the C library's "%d", "%u", "%.0f", "%.1f"
// and "%.2f" write them in the "C" locale, character for character, without
// a format string to parse: the exports write millions of points, and
// formatting is most of their time.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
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

// "0000" to "9999", four characters each, and four characters more so that
// four bytes can be read from any place in it.
struct FourDigits {
    char text[4 * 10000 + 4] = {};
    constexpr FourDigits() {
        for (int v = 0; v < 10000; ++v) {
            text[4 * v] = char('0' + v / 1000);
            text[4 * v + 1] = char('0' + v / 100 % 10);
            text[4 * v + 2] = char('0' + v / 10 % 10);
            text[4 * v + 3] = char('0' + v % 10);
        }
    }
};
inline constexpr FourDigits kFourDigits{};

// The decimal digits of v below 100,000, as to_chars writes them. Writes four
// bytes past the digits' end at most: the caller leaves room for them.
inline char* SmallDigits(char* at, uint32_t v) {
    if (v >= 10000) {
        *at++ = char('0' + v / 10000);
        std::memcpy(at, &kFourDigits.text[4 * (v % 10000)], 4);
        return at + 4;
    }
    // The last `digits` characters of v's four, without a branch on their number.
    const uint32_t digits = 1 + (v >= 10) + (v >= 100) + (v >= 1000);
    std::memcpy(at, &kFourDigits.text[4 * v + 4 - digits], 4);
    return at + digits;
}

// WholeChars beyond the small values.
inline char* LargeWholeChars(char* at, double value) {
    constexpr double kIntegerRange = 9.0e18;
    if (!(std::fabs(value) < kIntegerRange)) return nullptr;
    int64_t whole = int64_t(value);  // towards zero; exact below 2^52 and whole above
    const double rest = value - double(whole);
    if (rest != 0.0) {
        if (rest > 0.5 || (rest == 0.5 && (whole & 1))) ++whole;
        else if (rest < -0.5 || (rest == -0.5 && (whole & 1))) --whole;
    }
    return std::to_chars(at, at + 24, whole).ptr;
}

// "%.0f" of a value inside 64 bits: rounded as printf rounds (to nearest,
// ties to even) without a call into the maths library, "-0" for the small
// negatives printf writes so. Nullptr for a value outside. Needs 24 bytes of
// room at `at`.
inline char* WholeChars(char* at, double value) {
    // Points are mostly small: those here, their digits from the table.
    if (!(value > -99999.5 && value < 99999.5)) [[unlikely]]
        return LargeWholeChars(at, value);
    int32_t whole = int32_t(value);  // towards zero
    const double rest = value - double(whole);
    if (rest != 0.0) {
        if (rest > 0.5 || (rest == 0.5 && (whole & 1))) ++whole;
        else if (rest < -0.5 || (rest == -0.5 && (whole & 1))) --whole;
    }
    if (whole < 0 || (whole == 0 && std::signbit(value))) {
        *at++ = '-';
        whole = -whole;
    }
    return SmallDigits(at, uint32_t(whole));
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
        *Room(1) = c;
        ++m_at;
    }
    void Text(std::string_view text) {
        if (text.size() > kRoom) {
            Flush();
            m_out.append(text);
            return;
        }
        m_at = std::copy(text.begin(), text.end(), Room(text.size()));
    }
    // "%.0f"
    void Whole(double value) {
        if (char* end = WholeChars(Room(kCell), value)) {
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

    // Room for n bytes (at most kRoom) at the end: written there, their end is committed.
    char* Room(size_t n) {
        if (size_t(m_block + sizeof m_block - m_at) < n) Flush();
        return m_at;
    }
    void Commit(char* end) { m_at = end; }
    void Append(std::string_view text) { Text(text); }

    static constexpr size_t kRoom = 16384;

private:
    static constexpr size_t kCell = 24;  // WholeChars's room
    std::string& m_out;
    char m_block[kRoom];
    char* m_at = m_block;
};

// The text of one output file on its way to disk, in one buffer that keeps its
// size: cells are written straight into it and copied nowhere else before the
// file takes them (View, then Clear).
class TextBuffer {
public:
    explicit TextBuffer(size_t capacity) { Reserve(capacity); }

    size_t Size() const { return m_nUsed; }
    std::string_view View() const { return {m_pData.get(), m_nUsed}; }
    void Clear() { m_nUsed = 0; }
    void Append(std::string_view text) {
        char* at = Room(text.size());
        std::memcpy(at, text.data(), text.size());
        m_nUsed += text.size();
    }
    // Room for n bytes at the end: written there, their end is committed.
    char* Room(size_t n) {
        if (m_nCapacity - m_nUsed < n) Reserve(std::max(2 * m_nCapacity, m_nUsed + n));
        return m_pData.get() + m_nUsed;
    }
    void Commit(char* end) { m_nUsed = size_t(end - m_pData.get()); }

private:
    void Reserve(size_t capacity) {
        std::unique_ptr<char[]> data(new char[capacity]);
        if (m_nUsed) std::memcpy(data.get(), m_pData.get(), m_nUsed);
        m_pData = std::move(data);
        m_nCapacity = capacity;
    }
    std::unique_ptr<char[]> m_pData;
    size_t m_nUsed = 0;
    size_t m_nCapacity = 0;
};

// "%.0f".
inline void AppendWhole(std::string& out, double value) {
    char digits[24];
    if (char* end = WholeChars(digits, value)) out.append(digits, end);
    else AppendFixed(out, value, 0);
}

// ",%.0f" of every value * scale * gain + offset (in that order, as the rows
// scale their values), at the end of a BlockText or a TextBuffer.
template <class Out>
void AppendScaledPoints(Out& out, const double* values, size_t count, double scale, double gain, double offset) {
    const bool asStored = scale == 1.0 && gain == 1.0 && offset == 0.0;
    // The stored values as they are (+ 0.0: a -0 reads 0, as scaled), or scaled in the rows' order.
    auto scaled = [&](double value) { return asStored ? value + 0.0 : value * scale * gain + offset; };
    constexpr size_t kCell = 25;  // ',' and WholeChars's room
    constexpr size_t kChunk = 512;  // values a room is asked for at a time
    static_assert(kCell * kChunk <= BlockText::kRoom);
    size_t i = 0;
    while (i < count) {
        const size_t stop = i + std::min(kChunk, count - i);
        char* at = out.Room((stop - i) * kCell);
        for (; i < stop; ++i) {
            *at = ',';
            char* end = WholeChars(at + 1, scaled(values[i]));
            if (!end) break;
            at = end;
        }
        out.Commit(at);
        if (i == stop) continue;
        // Huge or not finite: the fixed notation, which can be long.
        char digits[352];
        digits[0] = ',';
        const auto r = std::to_chars(digits + 1, digits + sizeof digits, scaled(values[i]), std::chars_format::fixed, 0);
        out.Append(std::string_view(digits, size_t(r.ptr - digits)));
        ++i;
    }
}

inline void AppendScaledPoints(std::string& out, const std::vector<double>& values, double scale, double gain,
                               double offset) {
    BlockText text(out);
    AppendScaledPoints(text, values.data(), values.size(), scale, gain, offset);
}

}  // namespace logdump
