#pragma once

// Wide texts of records and files: UTF-16LE on the wire, UTF-8 inside the
// program. The conversion happens here and nowhere else.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Export.h"
#include "Shared/Bytes.h"

namespace strivel {

// Malformed input (bad UTF-8, lone surrogates) becomes U+FFFD, so a text
// always converts and a stored record never fails to load over one character.
STRIVEL_API std::u16string Utf8ToUtf16(std::string_view utf8);
STRIVEL_API std::string Utf16ToUtf8(std::u16string_view utf16);

// The record form: a 16-bit big-endian count of UTF-16 units, then each unit
// low byte first. A text of more than 65,535 units is cut at that count.
STRIVEL_API void WriteWideText(ByteWriter& out, std::string_view utf8);
// nullopt when the count announces more units than the reader holds.
STRIVEL_API std::optional<std::string> ReadWideText(ByteReader& in);

// A fixed field of n UTF-16 units, zero-filled; the text is cut to the field
// (never in the middle of a surrogate pair).
STRIVEL_API std::u16string FixedUnits(std::string_view utf8, size_t units);
// The units of a fixed field up to its first zero unit.
STRIVEL_API std::string FromFixedUnits(const char16_t* units, size_t count);

}  // namespace strivel
