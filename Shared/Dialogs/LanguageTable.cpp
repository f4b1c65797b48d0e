/*
 * Finds the selected language and turns its file into a map from text number to UTF-8 text.
 * FindLanguageFolder stores its result in one locator for the whole program; the short
 * LoadLanguageTable runs that search whenever the locator has no language folder yet. The file's
 * bytes then pass through DecodeTextFile and ParseLanguageFile, which filters the lines by caller.
 * Failures are not fatal: the table stays empty and LanguageText hands out the fallback texts.
 */
#include "Shared/Dialogs/LanguageTable.h"

#include <QStandardPaths>

#include <charconv>
#include <cstdint>
#include <vector>

#include "Platform/AtomicFile.h"
#include "Platform/Module.h"
#include "Platform/Trace.h"

namespace {

// Language files are a few hundred kilobytes; anything far larger is not one.
constexpr uint64_t kLargestLanguageFile = 16u << 20;

// Writes one code point as one to four bytes, six bits in each byte after the first. U+20AC, for
// example, becomes E2 82 AC. Nothing is checked here: the caller must have replaced surrogates
// already.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | cp >> 6));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | cp >> 12));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | cp >> 18));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

std::string FromUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size() / 2);
    auto unit = [&](size_t i) {
        const auto a = uint8_t(bytes[i]), b = uint8_t(bytes[i + 1]);
        return bigEndian ? uint16_t(a << 8 | b) : uint16_t(b << 8 | a);
    };
    // An odd last byte is half a unit and is dropped, which also keeps `unit` from reading past
    // the end.
    const size_t units = bytes.size() / 2;
    for (size_t i = 0; i < units; ++i) {
        const uint16_t u = unit(2 * i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const uint16_t low = unit(2 * (i + 1));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. The extra increment skips the low half, which would otherwise be
                // written again as a lone surrogate.
                AppendUtf8(out, 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A lone surrogate is no character.
        AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
    return out;
}

// ASCII text in UTF-16LE has a zero in most odd bytes.
bool LooksLikeUtf16Le(std::string_view bytes) {
    if (bytes.size() < 2 || bytes.size() % 2 != 0) return false;
    // Only the first 256 pairs are sampled, and more than half of them must be a nonzero byte
    // followed by zero; exactly half is not enough.
    size_t zeros = 0, pairs = std::min<size_t>(bytes.size() / 2, 256);
    for (size_t i = 0; i < pairs; ++i) zeros += bytes[2 * i + 1] == 0 && bytes[2 * i] != 0;
    return zeros * 2 > pairs;
}

// The leading decimal value, as the original's conversion read it: blanks,
// a sign, digits; 0 when there are none.
int LeadingNumber(std::string_view field) {
    size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
    bool negative = false;
    // The sign is consumed by hand because std::from_chars accepts no plus sign and skips no
    // blanks.
    if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
    long value = 0;
    auto [ptr, ec] = std::from_chars(field.data() + i, field.data() + field.size(), value);
    (void)ptr;
    // No digits, or a number too large for `long`, count as 0. Characters after the digits are
    // ignored, so "42abc" gives 42.
    if (ec != std::errc()) return 0;
    return int(negative ? -value : value);
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a replacement that contains `from` is not
    // replaced again. `from` must not be empty, or the loop would never end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The name is later joined to the language folder, where a separator would lead into another
// folder. Bytes are compared as unsigned, so UTF-8 letters above 0x7F pass.
bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\\') != std::string_view::npos)
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

LanguageLocator& ProgramLocator() {
    static LanguageLocator locator;
    return locator;
}

bool InSystemFolder(const std::filesystem::path& folder) {
    const std::string text = folder.string();
    // The closing slash in each prefix keeps a folder such as "/opt-data" from matching.
    return text.rfind("/usr/", 0) == 0 || text.rfind("/opt/", 0) == 0;
}

}  // namespace

std::string DecodeTextFile(std::string_view bytes) {
    // Byte-order marks are tested before any guess, and the mark itself is cut off so that it does
    // not end up in the first field.
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) return FromUtf16(bytes.substr(2), false);
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) return FromUtf16(bytes.substr(2), true);
    if (bytes.size() >= 3 && uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB && uint8_t(bytes[2]) == 0xBF)
        return std::string(bytes.substr(3));
    if (LooksLikeUtf16Le(bytes)) return FromUtf16(bytes, false);
    return std::string(bytes);
}

void ParseLanguageFile(std::string_view bytes, int caller, CLanguageTable& table) {
    const std::string text = DecodeTextFile(bytes);
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);

        size_t tabs[4];
        size_t from = 0;
        int found = 0;
        // Collects the four tabs that separate five fields. In a line with the fields 0, BTN, 12,
        // Yes and Ja, tabs[1] and tabs[2] enclose the 12, and the text Ja begins after tabs[3].
        for (; found < 4; ++found) {
            const size_t tab = line.find('\t', from);
            if (tab == std::string_view::npos) break;
            tabs[found] = tab;
            from = tab + 1;
        }
        // A line without its five fields holds no text.
        if (found < 4) continue;
        // A caller field without a number reads as 0, so such a line applies to every caller.
        const int lineCaller = LeadingNumber(line.substr(0, tabs[0]));
        if (lineCaller != 0 && lineCaller != caller) continue;
        const int number = LeadingNumber(line.substr(tabs[1] + 1, tabs[2] - tabs[1] - 1));
        // A fifth tab ends the text; further columns are ignored.
        const size_t textEnd = line.find('\t', tabs[3] + 1);
        std::string entry(line.substr(tabs[3] + 1, textEnd == std::string_view::npos ? std::string_view::npos
                                                                                      : textEnd - tabs[3] - 1));
        if (entry.empty()) continue;
        // With CRLF line ends the carriage return is still attached to the last field and would
        // become part of the text.
        if (entry.back() == '\r') entry.pop_back();
        const size_t escape = entry.find("\\n");
        // Only the first escape's position counts: a text that begins with one keeps all its
        // escapes as typed, later ones included.
        if (escape != std::string::npos && escape > 0) ReplaceAll(entry, "\\n", "\n");
        // A later line with the same number replaces the earlier one, so the file's order decides
        // between a general entry and one for this caller.
        table[number] = std::move(entry);
    }
}

LanguageLocator FindLanguageFolder() {
    LanguageLocator locator;
    const std::filesystem::path program = platform::ProgramFolder();
    if (InSystemFolder(program)) {
        locator.languageFolder = program;
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (documents.isEmpty()) {
            locator.defaultFolder = locator.languageFolder;
        } else {
            locator.defaultFolder = std::filesystem::path(documents.toStdString()) / "Strivel Log Viewer";
            std::error_code ec;
            std::filesystem::create_directories(locator.defaultFolder, ec);
            if (ec) {
                platform::DebugTrace("Language: cannot create " + locator.defaultFolder.string());
                // Storing an empty locator means that the next LoadLanguageTable without a locator
                // searches again.
                return ProgramLocator() = LanguageLocator();
            }
        }
    } else {
        locator.languageFolder = platform::DataFolder() / "lang";
        locator.defaultFolder = locator.languageFolder;
    }

    std::error_code ec;
    std::filesystem::create_directories(locator.languageFolder, ec);
    if (ec) {
        platform::DebugTrace("Language: cannot create " + locator.languageFolder.string());
        // default.txt has not been read at this point, so the language is still English.
        return ProgramLocator() = locator;
    }

    std::string bytes;
    if (platform::ReadWholeFile(locator.defaultFolder / "default.txt", bytes, kLargestLanguageFile)) {
        const std::string name = FirstLine(DecodeTextFile(bytes));
        // The name becomes a file name: nothing but a plain one is taken.
        if (IsPlainFileName(name))
            locator.language = name;
        else if (!name.empty())
            platform::DebugTrace("Language: default.txt names no plain file; English is used");
    }
    // An error while testing counts as a missing file. English itself is not tested; if its file
    // is absent, LoadLanguageTable returns false.
    if (!std::filesystem::is_regular_file(locator.languageFolder / (locator.language + ".txt"), ec))
        locator.language = "English";
    return ProgramLocator() = locator;
}

const LanguageLocator& CurrentLanguageLocator() { return ProgramLocator(); }

bool LoadLanguageTable(CLanguageTable* table, int caller) {
    if (ProgramLocator().languageFolder.empty()) FindLanguageFolder();
    return LoadLanguageTable(table, caller, ProgramLocator());
}

bool LoadLanguageTable(CLanguageTable* table, int caller, const LanguageLocator& locator) {
    if (!table) return false;
    // Emptied before the read, so a failed load leaves no texts of the previous language behind.
    table->clear();
    std::string bytes;
    if (!platform::ReadWholeFile(locator.languageFolder / (locator.language + ".txt"), bytes, kLargestLanguageFile))
        return false;
    ParseLanguageFile(bytes, caller, *table);
    return true;
}

std::string LanguageText(const CLanguageTable* table, int number, std::string_view fallback) {
    if (table) {
        auto it = table->find(number);
        if (it != table->end()) return it->second;
    }
    return std::string(fallback);
}
