/*
 * Builds the table of fault texts by number and maps fault kinds to those numbers. A language
 * file, if lang/default.txt names one, is read first and the built-in texts then fill the gaps, so
 * every built-in number ends up with a text. That order matters because an entry once made is not
 * replaced.
 */
#include "StrivelLogic/StrivelServer/Storage/FaultNames.h"

#include <string_view>
#include <vector>

#include "Platform/AtomicFile.h"
#include "Shared/Records/WideText.h"
#include "StrivelLogic/StrivelServer/Storage/StorageNames.h"

namespace strivel::storage {

namespace {

struct BuiltInText {
    uint16_t number;
    const char* text;
};

// Also the list of numbers accepted from a language file; lines with other numbers are ignored.
constexpr BuiltInText kFaultTexts[] = {
    {613, "-1 Strand"},        {614, "-2 Strands"}, {615, "25% High Insulation"}, {616, "50% High Insulation"},
    {617, "No Strip"},         {618, "Headroom"},   {619, "Good Called Bad"},     {654, "-3 Strands"},
};

constexpr uint64_t kLargestLanguageFile = 16 * 1024 * 1024;

const char* BuiltIn(uint16_t number) {
    for (const auto& entry : kFaultTexts)
        if (entry.number == number) return entry.text;
    return nullptr;
}

// A UTF-16 file's lines as UTF-8: FF FE little-endian, FE FF or no mark big-endian.
// Lines end at a line feed; a carriage return before it is dropped.
std::optional<std::vector<std::string>> ReadUtf16Lines(const std::filesystem::path& path) {
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes, kLargestLanguageFile)) return std::nullopt;
    bool little = false;
    size_t at = 0;
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) little = true, at = 2;
    else if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) at = 2;
    std::vector<std::string> lines;
    std::u16string line;
    auto finish = [&] {
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        lines.push_back(Utf16ToUtf8(line));
        line.clear();
    };
    // Takes whole pairs only, so an odd last byte is dropped. After the mark FF FE the bytes 41 00
    // give 0x0041, the letter A; big-endian needs 00 41 for it.
    for (; at + 1 < bytes.size(); at += 2) {
        const uint8_t a = uint8_t(bytes[at]), b = uint8_t(bytes[at + 1]);
        const char16_t unit = little ? char16_t(a | b << 8) : char16_t(a << 8 | b);
        if (unit == u'\n') finish();
        else line += unit;
    }
    // Keeps a last line that has no line feed; a file ending in one gets no extra empty line.
    if (!line.empty()) finish();
    return lines;
}

// Empty fields are kept so that columns hold their positions: two tabs in a row still give three
// fields. The views point into the line and must not outlive it.
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string_view::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

uint16_t LeadingNumber(std::string_view field) {
    uint32_t value = 0;
    for (char c : field) {
        if (c < '0' || c > '9') break;
        value = value * 10 + uint32_t(c - '0');
        // Tested after each digit, so the value cannot overflow: at most 65535 * 10 + 9 is
        // reached. 65536 gives 0, as does a field without a leading digit, while "613x" gives 613.
        if (value > 0xFFFF) return 0;
    }
    return uint16_t(value);
}

void ReadLanguageFile(const std::filesystem::path& path, FaultNameTable& table) {
    auto lines = ReadUtf16Lines(path);
    if (!lines) return;
    for (size_t i = 1; i < lines->size(); ++i) {  // the first line is a heading
        const std::string& line = (*lines)[i];
        if (line.find('\t') == std::string::npos) continue;
        const auto fields = SplitTabs(line);
        // The number is in the third column and the text in the fifth. 0 is no built-in number, so
        // a line without a usable number is skipped below.
        const uint16_t number = fields.size() > 2 ? LeadingNumber(fields[2]) : 0;
        const char* builtIn = BuiltIn(number);
        if (!builtIn || table.count(number)) continue;  // the first line for a number wins
        std::string text = fields.size() > 4 ? std::string(fields[4]) : std::string();
        // A line with an empty text still claims its number with the built-in text, so a later
        // line for that number is ignored.
        table.emplace(number, text.empty() ? builtIn : text);
    }
}

}  // namespace

FaultNameTable LoadLanguageTexts(const std::filesystem::path& programFolder) {
    FaultNameTable table;
    const auto lang = programFolder / "lang";
    std::string language;
    // The first line of default.txt is the language's name and also the base name of its file.
    if (auto lines = ReadUtf16Lines(lang / "default.txt"); lines && !lines->empty()) language = lines->front();
    // The name becomes a file name: only a plain one is looked up.
    if (!language.empty() && language != "English" && IsSingleComponent(language))
        ReadLanguageFile(lang / (language + ".txt"), table);
    for (const auto& entry : kFaultTexts) table.emplace(entry.number, entry.text);
    return table;
}

std::optional<uint16_t> FaultTextNumber(uint8_t faultKind) {
    // Kinds 6 to 12 run parallel to 613 to 619, so kind 8 gives 615. Kind 14 stands apart, and 13
    // has no text.
    if (faultKind >= 6 && faultKind <= 12) return uint16_t(613 + faultKind - 6);
    if (faultKind == 14) return 654;
    return std::nullopt;
}

}  // namespace strivel::storage
