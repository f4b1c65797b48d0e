/*
 * Tests how language files become a table of numbers and texts, from the bytes up to the text on a
 * control. The first test feeds bytes straight to ParseLanguageFile. The LanguageFolder tests put
 * real files into the test's own data folder and check which language is found and what is loaded.
 * The last test skips files and gives a dialog a table made by hand. Expected texts are UTF-8,
 * whatever the encoding of the input.
 */
#include "Shared/Dialogs/LanguageTable.h"

#include <QLabel>
#include <QPushButton>

#include "Shared/Dialogs/DlgLangBase.h"
#include "Shared/Dialogs/tests/DialogsTest.h"

namespace {

// Writes each 16-bit unit with its low byte first, so 'A' becomes 41 00. A character beyond the
// basic plane is already two units in the u16string and needs no special step. Without the mark
// the parser has to recognise the encoding from the bytes alone.
std::string Utf16Le(const std::u16string& text, bool bom = true) {
    std::string out = bom ? "\xFF\xFE" : "";
    for (char16_t c : text) {
        out.push_back(char(c & 0xFF));
        out.push_back(char(c >> 8));
    }
    return out;
}

// The same with the high byte first: 'A' becomes 00 41, after the mark FE FF.
std::string Utf16Be(const std::u16string& text) {
    std::string out = "\xFE\xFF";
    for (char16_t c : text) {
        out.push_back(char(c >> 8));
        out.push_back(char(c & 0xFF));
    }
    return out;
}

// Starts from an empty table each time, so that a case sees only the entries of its own bytes.
CLanguageTable Parse(const std::string& bytes, int caller) {
    CLanguageTable table;
    ParseLanguageFile(bytes, caller, table);
    return table;
}

// One input with the caller number it is read for. The table is compared as a whole, so an entry
// too many fails a case just as a missing one does.
struct FileCase {
    const char* name;
    std::string bytes;
    int caller;
    CLanguageTable expected;
};

// The fields of a line are separated by tabs: the first is the caller, the third the number and
// the fifth the text. In "7, A, 130, x, seven" caller 7 gets "seven" for 130. Where several lines
// apply to a caller, the last one in the file wins, even if it is a caller-0 line.
TEST(LanguageFile, LinesAreReadByTheirFieldsInEveryEncoding) {
    const FileCase cases[] = {
        {"UTF-16LE with its mark and Windows line ends",
         Utf16Le(u"0\tA\t130\tEnter Passcode\tKennwort\r\n0\tB\t524\tPlease select user\tBenutzer w\u00e4hlen\r\n"), 0,
         {{130, "Kennwort"}, {524, "Benutzer w\xC3\xA4hlen"}}},
        {"UTF-16BE with its mark", Utf16Be(u"0\tA\t130\tx\tKennwort\n"), 0, {{130, "Kennwort"}}},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" "0\tA\t130\tx\tKennwort\n", 0, {{130, "Kennwort"}}},
        {"UTF-16LE without a mark", Utf16Le(u"0\tA\t130\tx\tKennwort\r\n", false), 0, {{130, "Kennwort"}}},
        {"a character beyond the basic plane", Utf16Le(u"0\tA\t1\tx\t\U0001F600\n"), 0, {{1, "\xF0\x9F\x98\x80"}}},
        {"caller 0 is read by every caller, its own caller's later line replaces it",
         Utf16Le(u"0\tA\t130\tx\tall\n7\tA\t130\tx\tseven\n8\tA\t131\tx\teight\n"), 7, {{130, "seven"}}},
        {"another caller's line is not read", Utf16Le(u"0\tA\t130\tx\tall\n7\tA\t130\tx\tseven\n"), 3, {{130, "all"}}},
        {"an earlier own line is replaced by a later caller-0 line",
         Utf16Le(u"7\tA\t130\tx\tseven\n0\tA\t130\tx\tall\n"), 7, {{130, "all"}}},
        {"backslash-n in the middle breaks the line", Utf16Le(u"0\tA\t1\tx\tone\\ntwo\\nthree\n"), 0,
         {{1, "one\ntwo\nthree"}}},
        {"a text that begins with backslash-n keeps every pair", Utf16Le(u"0\tA\t1\tx\t\\none\\ntwo\n"), 0,
         {{1, "\\none\\ntwo"}}},
        {"the text ends at a further tab", Utf16Le(u"0\tA\t1\tx\ttext\tcomment\r\n"), 0, {{1, "text"}}},
        {"lines without a tab, with too few fields or an empty text are skipped",
         Utf16Le(u"header line\n0\tA\t2\n0\tA\t3\tx\t\n0\tA\t4\tx\tkept\n"), 0, {{4, "kept"}}},
        {"a last line without a line end", Utf16Le(u"0\tA\t9\tx\tlast"), 0, {{9, "last"}}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parse(c.bytes, c.caller), c.expected);
    }
}

class LanguageFolder : public DialogsTest {
protected:
    std::filesystem::path Lang() const { return m_data / "lang"; }
    void InstallGerman() {
        // The folder has to exist first, because copy_file does not create it.
        std::filesystem::create_directories(Lang());
        std::filesystem::copy_file(DataFixture("German-utf16le-crlf.txt"), Lang() / "German.txt");
    }
};

TEST_F(LanguageFolder, DefaultTxtSelectsTheLanguageWhoseFileExists) {
    InstallGerman();
    std::filesystem::copy_file(DataFixture("default-names-german-utf16le.txt"), Lang() / "default.txt");
    const LanguageLocator locator = FindLanguageFolder();
    EXPECT_EQ(locator.language, "German");
    EXPECT_EQ(locator.languageFolder, Lang());
    // The stale entry shows that loading replaces the old content: number 1 must be gone
    // afterwards.
    CLanguageTable table{{1, "stale"}};
    ASSERT_TRUE(LoadLanguageTable(&table, 7));
    // Read for caller 7, so 130 has that caller's own text, while 524 still comes along from the
    // same file.
    EXPECT_EQ(table, (CLanguageTable{{130, "Kennwort (Aufrufer 7)"}, {524, "Benutzer w\xC3\xA4hlen"}}));
}

// German.txt is installed in each case, so the fallback comes from default.txt and not from a
// missing German file. English is the answer although no English file was put there.
TEST_F(LanguageFolder, WhatDefaultTxtCannotSelectFallsBackToEnglish) {
    struct Case {
        const char* name;
        // The value "fixture" is a marker and not file content: it makes the loop copy the
        // prepared file.
        std::string defaultTxt;  // empty: no default.txt
        bool germanInstalled;
    };
    const Case cases[] = {
        {"no default.txt", "", true},
        {"a language whose file is missing", Utf16Le(u"French\r\n"), true},
        {"a name that climbs out of the folder", "fixture", true},
        {"a name with a separator", Utf16Le(u"sub/German\r\n"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting without the folder keeps one case's default.txt out of the next and lets
        // copy_file succeed, as it fails on an existing target. InstallGerman then makes the
        // folder again before default.txt is written.
        std::filesystem::remove_all(Lang());
        if (c.germanInstalled) InstallGerman();
        if (c.defaultTxt == "fixture")
            std::filesystem::copy_file(DataFixture("default-names-path-traversal.txt"), Lang() / "default.txt");
        else if (!c.defaultTxt.empty())
            WriteFile(Lang() / "default.txt", c.defaultTxt);
        EXPECT_EQ(FindLanguageFolder().language, "English");
    }
}

// Nothing is installed here, so the folder can only come from FindLanguageFolder. A failed load
// still empties the table, so no old texts stay in use, and a null table gives false.
TEST_F(LanguageFolder, AMissingFileLeavesTheTableEmptyAndTheFolderIsMade) {
    const LanguageLocator locator = FindLanguageFolder();
    EXPECT_TRUE(std::filesystem::is_directory(Lang()));
    CLanguageTable table{{1, "stale"}};
    EXPECT_FALSE(LoadLanguageTable(&table, 0));
    EXPECT_TRUE(table.empty());
    EXPECT_FALSE(LoadLanguageTable(nullptr, 0));
}

// A small dialog with known starting texts, so that an unchanged control can be told from a
// translated one.
class TranslatedDialog : public CDlgLangBase {
public:
    TranslatedDialog() {
        AddControl(1001, new QLabel("English label"));
        AddControl(1, new QPushButton("OK"));
    }
};

TEST_F(LanguageFolder, ControlTextsComeFromTheTableOrTheDefault) {
    struct Case {
        const char* name;
        bool withTable;
        int control;
        int number;
        const char* defaultText;
        bool result;
        const char* shown;
    };
    const Case cases[] = {
        {"the table's text", true, 1001, 130, "Enter Passcode", true, "Kennwort"},
        {"the default for a number the table lacks", true, 1001, 999, "Default text", true, "Default text"},
        {"an empty text changes nothing", true, 1001, 999, "", false, "English label"},
        {"no table changes nothing", false, 1001, 130, "Enter Passcode", false, "English label"},
        {"a missing control", true, 4242, 130, "x", false, "English label"},
    };
    // Declared outside the loop because the dialogs only hold a pointer to it.
    CLanguageTable table{{130, "Kennwort"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, so that a text set by one case cannot pass for the result of
        // the next.
        TranslatedDialog dialog;
        if (c.withTable) dialog.m_pLanguage = &table;
        EXPECT_EQ(dialog.SetControlText(c.control, c.number, c.defaultText), c.result);
        // The text is read from control 1001 even in the case that names 4242, which shows that a
        // missing control leaves the others alone.
        EXPECT_EQ(dialog.GetDlgItemText(1001), c.shown);
    }
}

}  // namespace
