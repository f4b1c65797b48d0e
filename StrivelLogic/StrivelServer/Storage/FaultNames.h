#pragma once

// The names of the fault kinds that operator comments carry, in the
// operator's language: the language files of the operator program
// (lang/default.txt names the language, lang/<language>.txt holds the texts),
// with the built-in English texts wherever a file gives none.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace strivel::storage {

using FaultNameTable = std::map<uint16_t, std::string>;  // text number -> UTF-8 text

// The eight fault texts; a missing or unreadable language file leaves English.
FaultNameTable LoadLanguageTexts(const std::filesystem::path& programFolder);

// The text number of a comment's fault kind (6 to 12 and 14), else nothing.
std::optional<uint16_t> FaultTextNumber(uint8_t faultKind);

}  // namespace strivel::storage
