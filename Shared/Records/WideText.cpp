/*
 * Converts between UTF-8 and UTF-16 and reads and writes two text layouts: counted units on the
 * wire and zero-padded fields of fixed length. Malformed input never fails a conversion; it turns
 * into U+FFFD. Only ReadWideText can refuse, when the bytes are too few.
 */
#include "Shared/Records/WideText.h"

#include <algorithm>

namespace strivel {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One code point from the front of `s`; advances `i`. Overlong forms,
// surrogates and values above U+10FFFF give U+FFFD and consume one byte.
char32_t NextCodePoint(std::string_view s, size_t& i) {
    const auto b0 = uint8_t(s[i]);
    if (b0 < 0x80) { ++i; return b0; }
    // min is the smallest code point that needs this length; a smaller result marks an overlong
    // form.
    size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
    else { ++i; return kReplacement; }
    if (i + len > s.size()) { ++i; return kReplacement; }
    for (size_t k = 1; k < len; ++k) {
        const auto b = uint8_t(s[i + k]);
        if ((b & 0xC0) != 0x80) { ++i; return kReplacement; }
        cp = cp << 6 | (b & 0x3F);
    }
    // C0 80 decodes to 0, below min 0x80, and gives U+FFFD. Only one byte is consumed, so the
    // stray 80 gives a second one.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return kReplacement; }
    i += len;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        // The shift binds tighter than the OR: U+00E9 gives C3, then A9.
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += char16_t(cp);
    } else {
        // Leaves 20 bits, ten for each surrogate: U+1F600 becomes 0xF600, then D83D DE00.
        cp -= 0x10000;
        out += char16_t(0xD800 | cp >> 10);
        out += char16_t(0xDC00 | (cp & 0x3FF));
    }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input, as no sequence yields more units than it has bytes.
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) AppendUtf16(out, NextCodePoint(utf8, i));
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        const char16_t u = utf16[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            // Skips the low surrogate already used; an unpaired one falls to the branch below.
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

void WriteWideText(ByteWriter& out, std::string_view utf8) {
    std::u16string units = Utf8ToUtf16(utf8);
    // The count field has 16 bits, so longer text is cut to 65,535 units.
    if (units.size() > 0xFFFF) units.resize(0xFFFF);
    out.U16BE(uint16_t(units.size()));
    for (char16_t u : units) out.U16LE(u);
}

std::optional<std::string> ReadWideText(ByteReader& in) {
    auto count = in.U16BE();
    // The count is in units of two bytes; checking it first makes the reads below certain to
    // succeed.
    if (!count || !in.Has(size_t(*count) * 2)) return std::nullopt;
    std::u16string units;
    units.reserve(*count);
    for (uint16_t k = 0; k < *count; ++k) units += char16_t(*in.U16LE());
    return Utf16ToUtf8(units);
}

std::u16string FixedUnits(std::string_view utf8, size_t units) {
    std::u16string text = Utf8ToUtf16(utf8);
    if (text.size() > units) {
        size_t cut = units;
        // Avoids ending on half a surrogate pair. With two units, U+0061 U+1F600 is cut to one
        // unit and padded with a zero.
        if (cut > 0 && text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
        text.resize(cut);
    }
    text.resize(units, u'\0');
    return text;
}

std::string FromFixedUnits(const char16_t* units, size_t count) {
    // Text that fills the field has no zero, and then all count units are taken.
    const char16_t* end = std::find(units, units + count, u'\0');
    return Utf16ToUtf8(std::u16string_view(units, size_t(end - units)));
}

}  // namespace strivel
