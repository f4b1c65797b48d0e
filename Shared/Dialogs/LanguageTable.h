#pragma once

// The language table: text number to text, read from the language file of
// the selected language, and the locator that finds that file.
//
// A language file is UTF-16 text (a byte-order mark says which order; UTF-8
// with its mark is read too), one entry per line of five tab-separated
// fields: caller number (0 = every caller), the text's name, text number,
// the English text, and the text. "\n" (backslash, n) inside a text is a line
// break unless the text begins with it.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "Platform/Export.h"

// One per program, built at start and lent to every dialog; texts in UTF-8.
using CLanguageTable = std::map<int, std::string>;

struct LanguageLocator {
    std::string language = "English";
    std::filesystem::path languageFolder;
    std::filesystem::path defaultFolder;  // holds "default.txt"
};

// Finds the language folder and the selected language of this installation:
// <data folder>/lang/, whose "default.txt" names the language in its first
// line. Under a system-wide installation (/usr, /opt) the files are beside the
// program and the choice is the user's, in <documents>/Strivel Log Viewer/.
// A name that is not a plain file name, or a language without its file,
// selects "English". The result also becomes the program's locator.
STRIVEL_API LanguageLocator FindLanguageFolder();

// The program's locator, as the last FindLanguageFolder left it.
STRIVEL_API const LanguageLocator& CurrentLanguageLocator();

// Empties the table and reads the current language's file into it for
// `caller`; false for a null table or a file that cannot be opened.
STRIVEL_API bool LoadLanguageTable(CLanguageTable* table, int caller);
STRIVEL_API bool LoadLanguageTable(CLanguageTable* table, int caller, const LanguageLocator& locator);

// The entries of one language file's bytes for `caller`, added to `table`.
STRIVEL_API void ParseLanguageFile(std::string_view bytes, int caller, CLanguageTable& table);

// A text file's bytes as UTF-8, by its byte-order mark: UTF-16 little- or
// big-endian, UTF-8; without a mark, UTF-16LE when it looks like it, else UTF-8.
STRIVEL_API std::string DecodeTextFile(std::string_view bytes);

// The table's text `number`, or `fallback` when the table is null or lacks it.
STRIVEL_API std::string LanguageText(const CLanguageTable* table, int number, std::string_view fallback);
