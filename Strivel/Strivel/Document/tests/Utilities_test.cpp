// The sounder with its module loaded by name, and the language switch on real files.

#include <gtest/gtest.h>

#include <fstream>

#include "Platform/AtomicFile.h"
#include "Platform/PcSpeaker.h"
#include "Strivel/Strivel/Document/LanguageFile.h"
#include "Strivel/Strivel/Document/Sounder.h"
#include "tests/support/TestFolders.h"

namespace {

TEST(Sounder, FallsBackOnTheSystemBeepWithoutAUsableSpeaker) {
    // Skipped where a usable speaker exists, because the sounder would then pick it and the
    // counted fallback would not run.
    if (platform::FindPcSpeaker() && platform::PcSpeakerUsable(*platform::FindPcSpeaker()))
        GTEST_SKIP() << "this machine has a speaker the test would sound";
    int beeps = 0;
    CSounder sounder([&] { ++beeps; });
    EXPECT_EQ(sounder.Kind(), CSounder::kSystemBeep);  // the probe found no speaker
    sounder.Beep();
    EXPECT_EQ(beeps, 1);
}

// A module that loads but lacks the export leads to the system beep at once. A module that cannot
// be loaded keeps the kind kBuzzer and its beep does nothing, so the count stays at 1. Only after
// Unload() does the same sounder fall back, which brings the count to 2.
TEST(Sounder, ModuleWithoutTheExportUsesTheSystemBeepAndAMissingModuleIsSilent) {
    int beeps = 0;
    CSounder noExport([&] { ++beeps; }, "PlatformProbe");
    EXPECT_EQ(noExport.Kind(), CSounder::kSystemBeep);
    noExport.Beep();
    EXPECT_EQ(beeps, 1);

    CSounder missing([&] { ++beeps; }, "StrivelNoSuchBuzzer");
    EXPECT_EQ(missing.Kind(), CSounder::kBuzzer);
    missing.Beep();
    EXPECT_EQ(beeps, 1);
    missing.Unload();
    missing.Beep();
    EXPECT_EQ(beeps, 2);
}

// Low byte first and without a byte order mark, the form default.txt is compared in. It holds for
// ASCII only, where the high byte is zero: "German" becomes 12 bytes.
std::string Utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

class LanguageSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        lang = folders.Data() / "lang";
        std::filesystem::create_directories(lang);
        // Caller 5 is the operator program; caller 3 is another program's.
        std::ofstream(lang / "German.txt", std::ios::binary)
            << "\xEF\xBB\xBF" << "5\tTEXT_A\t100\tYes\tJa\n3\tTEXT_B\t101\tNo\tNein\n0\tTEXT_C\t102\tOK\tOK\n";
    }
    // Returns the raw bytes, so a comparison also notices a wrong encoding or anything appended.
    std::string DefaultFile() {
        std::string bytes;
        platform::ReadWholeFile(lang / "default.txt", bytes);
        return bytes;
    }

    testsupport::IsolatedFolders folders;
    std::filesystem::path lang;
    CLanguageTable table;
};

// Of the three rows, those of caller 5 and caller 0 are loaded; text 101 belongs to caller 3 and
// stays out of the table.
TEST_F(LanguageSwitch, LoadsTheLanguageAndKeepsTheChoice) {
    std::string loaded = "English";
    EXPECT_TRUE(LoadLanguageFile("German", loaded, table));
    EXPECT_EQ(loaded, "German");
    EXPECT_EQ(DefaultFile(), Utf16("German"));
    EXPECT_EQ(table, (CLanguageTable{{100, "Ja"}, {102, "OK"}}));

    // The loaded language again: false, and default.txt is not written.
    std::ofstream(lang / "default.txt", std::ios::binary | std::ios::trunc) << Utf16("German") << "marker";
    EXPECT_FALSE(LoadLanguageFile("German", loaded, table));
    EXPECT_EQ(DefaultFile(), Utf16("German") + "marker");
}

TEST_F(LanguageSwitch, AMissingLanguageReloadsTheSavedOneAndSaysSo) {
    std::string loaded = "English";
    ASSERT_TRUE(LoadLanguageFile("German", loaded, table));
    // The result is false although a table is loaded afterwards: it tells whether the language
    // asked for was loaded.
    EXPECT_FALSE(LoadLanguageFile("Klingon", loaded, table));
    EXPECT_EQ(loaded, "German");
    EXPECT_EQ(DefaultFile(), Utf16("German"));
    EXPECT_EQ(table.at(100), "Ja");

    // The path leads to the German.txt that exists, yet it is turned down because it is not a
    // plain language name.
    EXPECT_FALSE(LoadLanguageFile("../lang/German", loaded, table));
    EXPECT_EQ(DefaultFile(), Utf16("German"));

    // English needs no file of its own.
    EXPECT_TRUE(LoadLanguageFile("English", loaded, table));
    EXPECT_EQ(loaded, "English");
    EXPECT_EQ(DefaultFile(), Utf16("English"));
    // An empty table means that lookups use the English texts built into the program.
    EXPECT_TRUE(table.empty());
}

}  // namespace
