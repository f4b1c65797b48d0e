/*
 * Switches the operator program to another language and saves the choice for the next start. A
 * name that differs from the loaded one is checked as a plain file name and looked up in the
 * language folder. If it is accepted, it goes into the locator and, as UTF-16LE, into default.txt
 * before the table is loaded. A refused name leaves the locator as it was found, so the load falls
 * back to the language named there.
 */
#include "Strivel/Strivel/Document/LanguageFile.h"

#include "Platform/AtomicFile.h"
#include "Platform/Trace.h"

namespace {

// The language table's caller number of the operator program's entries.
constexpr int kOperatorProgramEntries = 5;
constexpr const char* kEnglish = "English";

// The name as UTF-16LE, without byte-order mark and without a line end.
std::string Utf16Le(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = uint8_t(utf8[i]);
        uint32_t cp = c;
        size_t n = 1;
        if (c >= 0xF0 && i + 3 < utf8.size()) {
            cp = (c & 0x07u) << 18 | (uint8_t(utf8[i + 1]) & 0x3Fu) << 12 | (uint8_t(utf8[i + 2]) & 0x3Fu) << 6 |
                 (uint8_t(utf8[i + 3]) & 0x3Fu);
            n = 4;
        } else if (c >= 0xE0 && i + 2 < utf8.size()) {
            cp = (c & 0x0Fu) << 12 | (uint8_t(utf8[i + 1]) & 0x3Fu) << 6 | (uint8_t(utf8[i + 2]) & 0x3Fu);
            n = 3;
        } else if (c >= 0xC0 && i + 1 < utf8.size()) {
            cp = (c & 0x1Fu) << 6 | (uint8_t(utf8[i + 1]) & 0x3Fu);
            n = 2;
        }
        i += n;
        auto unit = [&out](uint32_t u) {
            out.push_back(char(u & 0xFF));
            out.push_back(char(u >> 8));
        };
        if (cp >= 0x10000) {
            // Code points above 0xFFFF need two units: U+1F600 leaves 0xF600 here and is written
            // as D83D, DE00.
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

bool IsPlainName(const std::string& name) {
    // The name becomes part of a path, so separators and the dot names are refused.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos)
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

bool LoadLanguageFile(const std::string& name, std::string& loadedName, CLanguageTable& table) {
    if (name == loadedName) return false;
    LanguageLocator locator = FindLanguageFolder();
    std::error_code ec;
    const bool exists = IsPlainName(name) &&
                        std::filesystem::is_regular_file(locator.languageFolder / (name + ".txt"), ec);
    const bool chosen = exists || name == kEnglish;
    if (chosen) {
        locator.language = name;
        // A failed write is only traced; the language still changes for this session.
        if (!platform::WriteFileAtomic(locator.defaultFolder / "default.txt", Utf16Le(name), &ec))
            platform::DebugTrace("Language: default.txt cannot be written: " + ec.message());
    }
    LoadLanguageTable(&table, kOperatorProgramEntries, locator);
    loadedName = locator.language;
    return chosen;
}
