/*
 * Checks the settings store and its text file together. Text goes through Parse into the two maps
 * of a CConfigBase, one for numbers and one for texts, and Format turns them back into lines of
 * key, comma and value; Load and Save do the same with a file on disk. Much of the code pins down
 * when a key holds a number, a text or both, and that saving and loading again settles on a stable
 * form. The rest covers defaults entered by reading, merging on load, and failures that must leave
 * store and file alone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "Shared/Settings/ConfigBase.h"
#include "Shared/Settings/ConfigFile.h"
#include "Shared/Settings/SettingsKeys.h"
#include "Shared/tests/StorageTestFolder.h"

namespace {

using storagetest::FileText;
using storagetest::Fixture;
using storagetest::Listing;
using storagetest::PutFile;
using storagetest::TempFolder;

using Numbers = std::map<std::string, int32_t>;
using Texts = std::map<std::string, std::string>;

// Copies into a sorted map, so the comparisons don't depend on the order in which the store hands
// out its entries.
Numbers NumbersOf(const CConfigBase& store) { return {store.Numbers().begin(), store.Numbers().end()}; }
Texts TextsOf(const CConfigBase& store) { return {store.Texts().begin(), store.Texts().end()}; }

TEST(SettingsText, StoreIsSavedInTheExactTextFormAndReadBack) {
    TempFolder folder;
    CConfigBase store;
    store.SetInt(2, "b");
    store.SetInt(-5, "A");
    store.SetString("name", "x,y");
    CConfigFile file;
    file.SetPath(folder / "StrivelServer.svs");
    ASSERT_TRUE(file.Save(&store)) << file.LastError();
    // Numbers come before texts, and each group is sorted by key, not by the order of setting. The
    // comma in "x,y" needs no escape, because only the first comma of a line separates key and
    // value.
    EXPECT_EQ(FileText(folder / "StrivelServer.svs"), "A,-5\r\nb,2\r\nname,x,y\r\n");

    // A fresh store, because Load adds to what is there and old entries would hide a missing line.
    CConfigBase loaded;
    ASSERT_TRUE(file.Load(&loaded)) << file.LastError();
    EXPECT_EQ(NumbersOf(loaded), (Numbers{{"A", -5}, {"b", 2}}));
    EXPECT_EQ(TextsOf(loaded), (Texts{{"name", "x,y"}}));
}

TEST(SettingsText, EachLineIsReadByItsValue) {
    struct Case {
        const char* what;
        std::string text;
        // A value counts as a number when it starts with a digit, or with a minus directly
        // followed by one. A plus sign or a blank in front makes it a text.
        Numbers numbers;
        // The text is kept beside the number when the number alone wouldn't write it back: "0012"
        // gives 12 and keeps "0012", while "7" gives only 7.
        Texts texts;
    };
    const Case cases[] = {
        {"leading digits make a number, and the text is kept whole", "Count,12abc\r\n", {{"Count", 12}},
         {{"Count", "12abc"}}},
        {"an address is its leading number and its text", "HPXHost,127.0.0.1\r\n", {{"HPXHost", 127}},
         {{"HPXHost", "127.0.0.1"}}},
        {"nothing behind the comma is an empty text", "Count,\r\n", {}, {{"Count", ""}}},
        {"a blank before the digit makes a text", "Count, 7\r\n", {}, {{"Count", " 7"}}},
        {"last number without a line end", "Level,3", {{"Level", 3}}, {}},
        {"last text without a line end", "Name,abc", {}, {{"Name", "abc"}}},
        {"a negative number is a number", "A,-5\r\n", {{"A", -5}}, {}},
        {"a minus without a digit is a text", "A,-\r\nB,-x\r\nC,--5\r\nD,+5\r\n", {},
         {{"A", "-"}, {"B", "-x"}, {"C", "--5"}, {"D", "+5"}}},
        {"a blank line is skipped, not glued to the next key", "\r\nKey,1\r\n\r\n", {{"Key", 1}}, {}},
        {"a line without a comma is skipped", "Key\r\nOther,2\r\n", {{"Other", 2}}, {}},
        {"the later of two lines wins", "Key,1\r\nKey,2\r\n", {{"Key", 2}}, {}},
        {"keys match exactly: case and blanks count", "Key,1\r\nkey,2\r\nKey ,3\r\n",
         {{"Key", 1}, {"key", 2}, {"Key ", 3}}, {}},
        {"the value runs to the end of the line", "name,x,y\r\n", {}, {{"name", "x,y"}}},
        {"lines ended by a line feed alone", "Unix,4\nStyle,x\n", {{"Unix", 4}}, {{"Style", "x"}}},
        {"a text line after a number leaves the key its text alone", "A,1\r\nA,x\r\n", {}, {{"A", "x"}}},
        {"a number line after a text leaves the key its number alone", "A,x\r\nA,1\r\n", {{"A", 1}}, {}},
        {"a plain number after an address drops the address", "H,127.0.0.1\r\nH,5\r\n", {{"H", 5}}, {}},
        {"an address after a plain number is both", "H,5\r\nH,127.0.0.1\r\n", {{"H", 127}},
         {{"H", "127.0.0.1"}}},
        {"a text with an inner return, then a plain number", std::string(",3\r\x01\0\0\0\n,2\r\n", 12), {{"", 2}},
         {}},
        {"other keys are not touched by a key's later line", "A,x\r\nB,1\r\nA,2\r\n", {{"A", 2}, {"B", 1}}, {}},
        {"the 32-bit limits", "Max,2147483647\r\nMin,-2147483648\r\n",
         {{"Max", 2147483647}, {"Min", -2147483647 - 1}}, {}},
        {"numbers beyond 32 bits clamp, and their text is kept", "Big,99999999999\r\nLow,-99999999999\r\n",
         {{"Big", 2147483647}, {"Low", -2147483647 - 1}}, {{"Big", "99999999999"}, {"Low", "-99999999999"}}},
        {"leading zeros and a minus zero keep their text", "Pin,0012\r\nZero,-0\r\nNone,0\r\n",
         {{"Pin", 12}, {"Zero", 0}, {"None", 0}}, {{"Pin", "0012"}, {"Zero", "-0"}}},
        {"a byte above 127 is no digit", "Price,\xE2\x82\xAC" "5\r\n", {}, {{"Price", "\xE2\x82\xAC" "5"}}},
        {"an empty file holds nothing", "", {}, {}},
    };
    for (const auto& c : cases) {
        CConfigBase store;
        // Parse works on a string in memory, so no file is needed. The store is new for each case,
        // so nothing carries over.
        CConfigFile::Parse(&store, c.text);
        EXPECT_EQ(NumbersOf(store), c.numbers) << c.what;
        EXPECT_EQ(TextsOf(store), c.texts) << c.what;
    }
}

// A text that starts with a number (a host address) went through the store
// as that number alone, and every save cut the address in the file down to
// its first part. It now comes back whole, and a number set since still wins.
TEST(SettingsText, TextsThatStartWithANumberSurviveASave) {
    struct Case {
        const char* what;
        std::string file;
        // Runs between parsing and saving, as a program using the store would.
        std::function<void(CConfigBase&)> change;
        std::string saved;
        // What GetInt must return for the first key once the saved text has been parsed again.
        int32_t number;
        const char* savedAgain = nullptr;  // the second save, when the first held a line a load drops
    };
    // When a number set later disagrees with the kept text, its line is written behind the text
    // line, since the later line wins on load: "Count,12abc" and then "Count,7" reads back as 7,
    // and the next save holds only that. In the last case the value of A is "3\r#-2"; cut at the
    // return it is just "3", the same as its number, so it is written among the numbers, ahead of
    // C and of the text B.
    const Case cases[] = {
        {"an address", "HPXHost,127.0.0.1\r\nHPXPort,2110\r\n", [](CConfigBase&) {},
         "HPXPort,2110\r\nHPXHost,127.0.0.1\r\n", 127},
        {"a number read from it", "Count,12abc\r\n",
         [](CConfigBase& s) {
             // Reading the number must not replace the text: the key gives 12 here, and "12abc"
             // still has to be saved.
             int32_t v = 0;
             s.GetInt("Count", v);
         },
         "Count,12abc\r\n", 12},
        {"a number set since", "Count,12abc\r\n", [](CConfigBase& s) { s.SetInt(7, "Count"); },
         "Count,12abc\r\nCount,7\r\n", 7, "Count,7\r\n"},
        {"a later number line", "Count,12abc\r\nCount,7\r\n", [](CConfigBase&) {}, "Count,7\r\n", 7},
        {"a code with leading zeros", "Pin,0012\r\n", [](CConfigBase&) {}, "Pin,0012\r\n", 12},
        {"a value beyond 32 bits", "Big,99999999999\r\n", [](CConfigBase&) {}, "Big,99999999999\r\n", 2147483647},
        {"a stray carriage return after leading zeros", ",0000\r\r", [](CConfigBase&) {}, ",0000\r\n", 0},
        {"a text cut to its number at a line break is saved among the numbers", "A,3\r#-2\r\nB,x\r\nC,1\r\n",
         [](CConfigBase&) {}, "A,3\r\nC,1\r\nB,x\r\n", 3},
    };
    for (const auto& c : cases) {
        CConfigBase store;
        CConfigFile::Parse(&store, c.file);
        c.change(store);
        const std::string saved = CConfigFile::Format(&store);
        EXPECT_EQ(saved, c.saved) << c.what;
        CConfigBase again;
        CConfigFile::Parse(&again, saved);
        // GetInt enters an absent key with the caller's value. If the first save had lost the key,
        // -1 would stay here and also turn up in the second save.
        int32_t number = -1;
        // The key is everything before the first comma, which is the empty string in the case that
        // starts with a comma.
        again.GetInt(c.file.substr(0, c.file.find(',')), number);
        EXPECT_EQ(number, c.number) << c.what;
        const std::string savedAgain = c.savedAgain ? c.savedAgain : saved;
        // Loading may drop a line that a later one overrides, so one more save can differ once;
        // from then on the text must stay the same.
        EXPECT_EQ(CConfigFile::Format(&again), savedAgain) << c.what << ": the second save";
        CConfigBase third;
        CConfigFile::Parse(&third, savedAgain);
        EXPECT_EQ(CConfigFile::Format(&third), savedAgain) << c.what << ": a third save changes nothing";
    }
}

TEST(SettingsText, KeysAreWrittenInUnsignedByteOrder) {
    CConfigBase store;
    for (const char* key : {"\xC3\xA9t\xC3\xA9", "z", "ab", "a", "B"}) {
        // Each key gets a number and a text, so the order is checked in both groups.
        store.SetInt(1, key);
        store.SetString(key, "t");
    }
    // The accented key starts with byte 0xC3 and belongs behind "z" (0x7A). Compared as signed
    // chars it would be negative and come first. "B" (0x42) stands before "a" (0x61), and "a"
    // before the longer "ab".
    EXPECT_EQ(CConfigFile::Format(&store),
              "B,1\r\na,1\r\nab,1\r\nz,1\r\n\xC3\xA9t\xC3\xA9,1\r\n"
              "B,t\r\na,t\r\nab,t\r\nz,t\r\n\xC3\xA9t\xC3\xA9,t\r\n");
}

TEST(SettingsText, LineBreakInsideATextCannotAddAKey) {
    // A unit name comes from a client; its line break would otherwise start a line of its own.
    TempFolder folder;
    CConfigBase store;
    store.SetString("UnitName", "Press 4\r\nHPXEnabled,5");
    CConfigFile file;
    file.SetPath(folder / "StrivelServer.svs");
    ASSERT_TRUE(file.Save(&store)) << file.LastError();
    // The text is cut at its first line break and the rest is dropped, so the next load finds
    // UnitName alone and no HPXEnabled.
    EXPECT_EQ(FileText(folder / "StrivelServer.svs"), "UnitName,Press 4\r\n");
}

TEST(SettingsStore, AbsentKeyIsInsertedWithTheCallersDefault) {
    TempFolder folder;
    CConfigBase store;
    // The variable is both default and result: GetInt leaves it alone when the key is absent, but
    // enters its value into the store.
    int32_t baud = 921600;
    store.GetInt("VexumBaudRate", baud);
    EXPECT_EQ(baud, 921600);
    std::string name = "Press";
    store.GetString("UnitName", name);
    EXPECT_EQ(name, "Press");

    // A stored value wins over the caller's default.
    int32_t again = 5;
    store.GetInt("VexumBaudRate", again);
    // The first read has stored 921600, so the 5 offered here is overwritten.
    EXPECT_EQ(again, 921600);
    store.SetString("UnitName", "Line 2");
    store.GetString("UnitName", name);
    EXPECT_EQ(name, "Line 2");

    CConfigFile file;
    file.SetPath(folder / "StrivelServer.svs");
    ASSERT_TRUE(file.Save(&store)) << file.LastError();
    // Both keys are written, though VexumBaudRate was only ever read and never set.
    EXPECT_EQ(FileText(folder / "StrivelServer.svs"), "VexumBaudRate,921600\r\nUnitName,Line 2\r\n");

    // Setting changes the store only; the file changes with the next save.
    store.SetInt(2000000, "VexumBaudRate");
    EXPECT_EQ(FileText(folder / "StrivelServer.svs"), "VexumBaudRate,921600\r\nUnitName,Line 2\r\n");
}

TEST(SettingsFile, LoadAddsToWhatTheStoreHolds) {
    TempFolder folder;
    // Y is a plain number here and Z a plain text. Each replaces both kinds of entry the store had
    // for its key: Y loses "old" and Z loses 3. X isn't in the file and keeps its number and its
    // text.
    PutFile(folder / "StrivelLogic.svs", "Y,5\r\nZ,z\r\n");
    CConfigBase store;
    store.SetInt(1, "X");
    store.SetInt(2, "Y");
    store.SetString("X", "kept");
    store.SetString("Y", "old");  // the file's plain number decides what Y holds
    store.SetInt(3, "Z");         // and its text what Z holds
    CConfigFile file;
    file.SetPath(folder / "StrivelLogic.svs");
    ASSERT_TRUE(file.Load(&store)) << file.LastError();
    EXPECT_EQ(NumbersOf(store), (Numbers{{"X", 1}, {"Y", 5}}));
    EXPECT_EQ(TextsOf(store), (Texts{{"X", "kept"}, {"Z", "z"}}));
}

TEST(SettingsFile, UnreadableFileLeavesTheStoreAsItWas) {
    TempFolder folder;
    // A folder under the file's name is a case of its own: on Linux it can be opened for reading,
    // and only the read itself fails.
    std::filesystem::create_directory(folder / "folder.svs");
    for (const char* name : {"missing.svs", "folder.svs"}) {
        CConfigBase store;
        store.SetInt(1, "X");
        CConfigFile file;
        file.SetPath(folder / name);
        EXPECT_FALSE(file.Load(&store)) << name;
        EXPECT_FALSE(file.LastError().empty()) << name;
        // The entry set before must survive, so a caller can go on with its defaults after a
        // failed load.
        EXPECT_EQ(NumbersOf(store), (Numbers{{"X", 1}})) << name;
        EXPECT_TRUE(TextsOf(store).empty()) << name;
    }
    CConfigFile file;
    file.SetPath(folder / "missing.svs");
    // With no store to fill the call must return false and not follow the null pointer.
    EXPECT_FALSE(file.Load(nullptr));
}

TEST(SettingsFile, FailedSaveIsReportedAndChangesNothing) {
    struct Case {
        const char* what;
        const char* name;
    };
    const Case cases[] = {
        {"below a regular file", "plain-file/StrivelServer.svs"},
        {"in a missing folder", "missing/StrivelServer.svs"},
        {"onto a folder", "occupied"},
    };
    // Each case gets its own folder, so a change made by one failed save can't be mistaken for the
    // work of another.
    for (const auto& c : cases) {
        TempFolder folder;
        PutFile(folder / "plain-file", "old");
        // Makes "occupied" a folder with content, which a saved file can't replace.
        PutFile(folder / "occupied" / "inside", "kept");
        const auto before = Listing(folder.Path());
        CConfigBase store;
        store.SetInt(1, "X");
        CConfigFile file;
        file.SetPath(folder / c.name);
        EXPECT_FALSE(file.Save(&store)) << c.what;
        EXPECT_FALSE(file.LastError().empty()) << c.what;
        // A temporary file left by a failed save would appear here as an extra name.
        EXPECT_EQ(Listing(folder.Path()), before) << c.what;
        EXPECT_EQ(FileText(folder / "plain-file"), "old") << c.what;
        EXPECT_EQ(FileText(folder / "occupied" / "inside"), "kept") << c.what;
    }
}

TEST(SettingsFile, SaveWithoutAStoreKeepsTheFile) {
    TempFolder folder;
    PutFile(folder / "StrivelServer.svs", "X,1\r\n");
    CConfigFile file;
    file.SetPath(folder / "StrivelServer.svs");
    // The missing store has to be noticed before the file is touched; a save that opened the file
    // first would leave it empty.
    EXPECT_FALSE(file.Save(nullptr));
    EXPECT_EQ(FileText(folder / "StrivelServer.svs"), "X,1\r\n");
}

TEST(SettingsFile, SaveReplacesTheFileAndLeavesNothingElse) {
    TempFolder folder;
    CConfigFile file;
    file.SetPath(folder / "StrivelServer.svs");
    CConfigBase store;
    store.SetInt(1, "X");
    ASSERT_TRUE(file.Save(&store)) << file.LastError();
    store.SetInt(2, "X");
    ASSERT_TRUE(file.Save(&store)) << file.LastError();
    EXPECT_EQ(FileText(folder / "StrivelServer.svs"), "X,2\r\n");
    // The second save replaces an existing file, and neither a backup nor a temporary file may
    // remain beside it.
    EXPECT_EQ(Listing(folder.Path()), std::vector<std::string>{"StrivelServer.svs"});
}

TEST(SettingsFile, HandEditedFileIsReadAndWrittenBackClean) {
    TempFolder folder;
    // Works on a copy, because the save below would otherwise rewrite the fixture itself.
    std::filesystem::copy_file(Fixture("server-settings-with-blank-lines.svs"), folder / "StrivelServer.svs");
    CConfigBase store;
    CConfigFile file;
    file.SetPath(folder / "StrivelServer.svs");
    ASSERT_TRUE(file.Load(&store)) << file.LastError();
    EXPECT_EQ(NumbersOf(store), (Numbers{{"DAQDebug", -1}, {"HPXEnabled", 4}, {"VexumBaudRate", 2000000}}));
    EXPECT_EQ(TextsOf(store), (Texts{{"UnitName", "Press 4"}}));
    ASSERT_TRUE(file.Save(&store)) << file.LastError();
    // The blank lines are gone, and the numbers stand sorted by key ahead of the text.
    EXPECT_EQ(FileText(folder / "StrivelServer.svs"),
              "DAQDebug,-1\r\nHPXEnabled,4\r\nVexumBaudRate,2000000\r\nUnitName,Press 4\r\n");
}

TEST(SettingsKeys, ServerStoreReadWithEveryDefaultSavesTheFullFile) {
    TempFolder folder;
    CConfigBase store;
    // Reading a setting enters its default when the key is absent, so going through both tables
    // fills the empty store completely. A setting added to a table, or a changed default,
    // therefore needs the fixture updated as well.
    for (const auto& setting : strivel::settings::kServerNumberSettings) strivel::settings::Read(store, setting);
    for (const auto& setting : strivel::settings::kServerTextSettings) strivel::settings::Read(store, setting);
    CConfigFile file;
    file.SetPath(folder / strivel::settings::kServerSettingsFile);
    ASSERT_TRUE(file.Save(&store)) << file.LastError();
    // The file is read under its literal name, so this also fails if kServerSettingsFile is
    // changed.
    EXPECT_EQ(FileText(folder / "StrivelServer.svs"), FileText(Fixture("server-settings-all-defaults.svs")));
}

TEST(SettingsKeys, StoredValueWinsOverTheDefault) {
    CConfigBase store;
    CConfigFile::Parse(&store, "VexumBaudRate,2000000\r\nUnitName,Press 4\r\n");
    EXPECT_EQ(strivel::settings::Read(store, strivel::settings::kVexumBaudRate), 2000000);
    EXPECT_EQ(strivel::settings::Read(store, strivel::settings::kUnitName), "Press 4");
    EXPECT_EQ(strivel::settings::Read(store, strivel::settings::kClampAfterCurve), 1);
    // ClampAfterCurve wasn't in the parsed text. Reading it returned the default 1 and entered the
    // key, so the next save will write it.
    EXPECT_EQ(store.Numbers().count("ClampAfterCurve"), 1u);
}

}  // namespace
