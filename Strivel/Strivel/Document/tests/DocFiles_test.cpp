// The document's small files byte for byte: the comment lists, the barcode
// settings, the settings readers, the channel count, the real-time capture
// services, the CSV export and the calibration drive test.

#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/Strivel/Document/tests/UsersFixture.h"

using namespace doctest;
namespace fs = std::filesystem;

namespace {

class DocFiles : public UsersDoc {
protected:
    // Written in binary so that line ends and zero bytes reach the disk unchanged. The temporary
    // stream closes at the end of its statement, so the document finds the complete file.
    void Put(const fs::path& relative, const std::string& bytes) {
        fs::create_directories((Folder() / relative).parent_path());
        std::ofstream(Folder() / relative, std::ios::binary) << bytes;
    }
    // A missing file reads as an empty string, so this helper alone cannot tell an absent file
    // from an empty one.
    std::string Get(const fs::path& relative) {
        std::ifstream in(Folder() / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string Utf16(const std::string& ascii) {
        std::string out;
        // The braces make a string of two characters, the letter and a zero byte. With parentheses
        // the letter's code would be taken as a repeat count.
        for (char c : ascii) out += std::string{c, '\0'};
        return out;
    }
};

TEST_F(DocFiles, TheCommentListOfTheMachineTypeIsReadAsUtf16Lines) {
    Start();
    // One file has no byte order mark and the other begins with FF FE; both must read alike. An
    // empty line in the middle is kept, while the line end after Tool worn adds no empty comment.
    Put("CommentsKRM.txt", Utf16("Burr\r\n\r\nBent wire"));
    Put("CommentsTDM.txt", std::string("\xFF\xFE", 2) + Utf16("Tool worn\n"));
    const struct {
        uint8_t unitMode;
        std::vector<std::string> comments;
    } cases[] = {
        {9, {"Burr", "", "Bent wire"}}, {21, {"Burr", "", "Bent wire"}}, {22, {"Burr", "", "Bent wire"}},
        {10, {"Tool worn"}},            {20, {"Tool worn"}},             {23, {"Tool worn"}},
    };
    for (const auto& c : cases) {
        doc->m_nUnitMode = c.unitMode;
        doc->LoadCommentList();
        EXPECT_EQ(doc->CommentList(), c.comments) << int(c.unitMode);
    }
    fs::remove(Folder() / "CommentsKRM.txt");
    // The last row of the table has left Tool worn loaded, and a load that finds no file has to
    // leave that list in place.
    doc->m_nUnitMode = 1;
    doc->LoadCommentList();
    EXPECT_EQ(doc->CommentList(), (std::vector<std::string>{"Tool worn"})) << "a missing file keeps the list";
}

TEST_F(DocFiles, BarcodeSettingsRoundTripByteForByte) {
    Start();
    // The second byte is the enabled flag. Then come the suffix, the part prefix and the user
    // prefix as UTF-16, each closed by 0A 00. The empty suffix leaves just its closing pair: 2 + 2
    // + 4 + 4 = 12 bytes.
    const std::string twelve("\x00\x01\x0A\x00\x50\x00\x0A\x00\x55\x00\x0A\x00", 12);
    auto b = std::make_shared<stBarcode>();
    b->enabled = 1;
    b->partProfilePrefix = "P";
    b->userPrefix = "U";
    doc->SetBarcode(b);
    // The folder must be absent beforehand, or the save would not show that it creates it.
    ASSERT_FALSE(fs::exists(Folder() / "Data"));
    doc->SaveBarcodes();
    EXPECT_EQ(Get("Data/barcodes.txt"), twelve) << "a fresh unit makes the folder";

    const struct {
        const char* name;
        std::string bytes;
        uint8_t enabled;
        const char* suffix;
        const char* part;
        const char* user;
    } cases[] = {
        {"the twelve bytes", twelve, 1, "", "P", "U"},
        {"two bytes", std::string("\x00\x01", 2), 1, "", "", ""},
        {"a wide suffix", std::string("\x00\x00", 2) + Utf16("#") + std::string("\x0A\x00", 2) + Utf16("PP"), 0, "#", "PP", ""},
    };
    // One document loads all three in turn, so each load has to clear what the last one left: two
    // bytes must empty P and U. In the third file the text ends without a closing pair, and the
    // user prefix stays empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Put("Data/barcodes.txt", c.bytes);
        doc->LoadBarcodes();
        ASSERT_TRUE(doc->GetBarcode());
        EXPECT_EQ(doc->GetBarcode()->enabled, c.enabled);
        EXPECT_EQ(doc->GetBarcode()->suffix, c.suffix);
        EXPECT_EQ(doc->GetBarcode()->partProfilePrefix, c.part);
        EXPECT_EQ(doc->GetBarcode()->userPrefix, c.user);
    }
}

TEST_F(DocFiles, TheChannelCountEnablesTheFirstChannelsAndTellsTheFrame) {
    Start();
    const struct {
        uint8_t n;
        int enabled;
        // The message tells the frame whether there is more than one channel: 0 for counts of 0
        // and 1, and 1 from 2 upwards. A count of 25 is held to the 20 entries of the table.
        ui::LPARAM l;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 1}, {20, 20, 1}, {25, 20, 1}};
    for (const auto& c : cases) {
        // A notice from an earlier case may have the same parameters and would satisfy the check
        // below.
        mainWindow.messages.clear();
        doc->SetChannelCount(c.n);
        Pump(10ms);
        int on = 0;
        // The flags are 0 or 1, so their sum is the number of enabled channels.
        for (uint8_t e : doc->m_ChannelData.m_bDisplayEnable) on += e;
        EXPECT_EQ(on, c.enabled) << int(c.n);
        EXPECT_EQ(doc->m_ChannelData.m_bDisplayEnable[0], c.n > 0 ? 1 : 0);
        EXPECT_TRUE(mainWindow.Has(UM_SCREEN_NOTICE, 1000, c.l)) << int(c.n);
    }
}

TEST_F(DocFiles, ServerSettingsAreReadByTheirExactKeys) {
    Start();
    const struct {
        const char* name;
        const char* file;  // null: no file
        // An expected unit mode of 7 or logging of 9 is the value passed in and means the file did
        // not change it. The variant goes in as 0, so its 4 has to be written even when there is
        // no file.
        uint8_t variant, unitMode, logging;
    } cases[] = {
        {"HPXEnabled 1", "HPXEnabled,1\r\nUnitMode,2\r\nSecurityLogging,1\r\n", 4, 2, 1},
        {"HPXEnabled 0", "HPXEnabled,0\r\n", 4, 7, 9},
        {"HPXEnabled 3", "HPXEnabled,3\r\n", 3, 7, 9},
        {"the first line of a key counts", "UnitMode,4\r\nUnitMode,5\r\n", 4, 4, 9},
        {"a value that names a key is no key", "UnitName,UnitMode,5\r\nMyUnitMode,6\r\n", 4, 7, 9},
        {"no file keeps the unit mode", nullptr, 4, 7, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the last case has to go, or the case without a file would read it. Removing
        // a file that is not there is no error.
        fs::remove(Folder() / "StrivelServer.svs");
        if (c.file) Put("StrivelServer.svs", c.file);
        uint8_t variant = 0, unitMode = 7, logging = 9;
        doc->ReadServerSettings(&variant, &unitMode, &logging);
        EXPECT_EQ(variant, c.variant);
        EXPECT_EQ(unitMode, c.unitMode);
        EXPECT_EQ(logging, c.logging);
    }
    Put("StrivelServer.svs", "SaveCurveDataOption,x\r\nSaveCurveDataFile,\r\n");
    // Starts from values that differ from the expected ones. A value that is no number must become
    // 0 and an empty one an empty name, not leave 5 and old standing.
    stSaveCurveDataOptions o{5, "old"};
    doc->GetSaveCurveDataOptions(o);
    EXPECT_EQ(o.option, 0);
    EXPECT_EQ(o.file, "");
    Put("StrivelServer.svs", "SaveCurveDataOption,2\r\nSaveCurveDataFile,/media/u/rec.txt\r\n");
    doc->GetSaveCurveDataOptions(o);
    EXPECT_EQ(o.option, 2);
    EXPECT_EQ(o.file, "/media/u/rec.txt");
}

TEST_F(DocFiles, RealTimeCapturesAreListedAndCopiedWithoutOverwriting) {
    Start();
    Put("RealTimeFiles/Run1.RT3", "one");
    Put("RealTimeFiles/Run2.rt3", "two");
    fs::create_directories(Folder() / "RealTimeFiles/Folder.RT3");
    // The entry put in here must be gone afterwards. The names come back without their extension,
    // in either letter case, and the folder named like a capture is left out.
    std::vector<std::string> names{"stale"};
    doc->ListFiles(names, 2);
    // A folder is listed in no particular order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Run1", "Run2"}));

    const std::string from = (Folder() / "RealTimeFiles").string(), to = (Folder() / "Drive/Captures").string();
    // The target folder does not exist yet and has to be created. The second call below is
    // identical and must fail because its copy is then in place.
    EXPECT_TRUE(doc->CopyStoredFile("Run1", to, from, 2));
    EXPECT_EQ(Get("Drive/Captures/Run1.RT3"), "one");
    EXPECT_FALSE(doc->CopyStoredFile("Run1", to, from, 2)) << "an existing copy is not overwritten";
    EXPECT_FALSE(doc->CopyStoredFile("Missing", to, from, 2));
    EXPECT_FALSE(doc->CopyStoredFile("../Users/Learner", to, from, 2));
    EXPECT_FALSE(doc->CopyStoredFile("Run1", to, from, 0)) << "no log-set viewer here";
}

TEST_F(DocFiles, TheExportOfBothCurvesMarksTheRegionsAndFillsAMissingRunWithZeros) {
    Start();
    testsupport::TempFolder drive("strivel-drive");
    doc->SetDrivePath(drive.Path().string() + "/");
    auto reference = std::make_shared<CObjCurveVZK>(0, 1);
    reference->m_Points = {1.0, 2.0, 3.0};
    reference->m_Block.peak = 3.0f;
    // The first region spans all three points, hence S0 on the first row and E0 on the last. The
    // other two lie at 5, past the end of the curve, and leave no mark.
    reference->m_Block.regionFirst[0] = 0;
    reference->m_Block.regionLast[0] = 2;
    reference->m_Block.regionFirst[1] = reference->m_Block.regionLast[1] = 5;
    reference->m_Block.regionFirst[2] = reference->m_Block.regionLast[2] = 5;
    doc->m_ChannelData.m_spDisplayedReference[0] = reference;
    // The first argument picks the curves: 2 takes both, 0 the run curve and 1 the reference. With
    // no run curve its column is filled with 0.0 for as many rows as the reference has.
    doc->ExportCurveCsv(2, "both.csv");
    std::ifstream in(drive.Path() / "CSVFiles" / "both.csv", std::ios::binary);
    const std::string csv(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(csv, "\r\nLearn Curve, Run Curve\r\nPeak value is 3\r\n1.0, 0.0,S0\r\n2.0, 0.0\r\n3.0, 0.0,E0");
    doc->ExportCurveCsv(0, "run.csv");
    EXPECT_FALSE(fs::exists(drive.Path() / "CSVFiles" / "run.csv")) << "no run curve, no file";
    // A reference is there to be exported, so the path in the name is what has to stop this one.
    doc->ExportCurveCsv(1, "../escape.csv");
    EXPECT_FALSE(fs::exists(drive.Path() / "escape.csv"));
}

TEST_F(DocFiles, ACalibrationDriveIsARemovableDriveWithTheModuleFileAtItsRoot) {
    Start();
    // The program folder holds the module itself; it is no drive and never counts.
    Put(CCommDoc::kCalibrationDriveFile, "module");
    testsupport::TempFolder plain("strivel-plain"), marked("strivel-marked"), deep("strivel-deep");
    std::ofstream(marked.Path() / CCommDoc::kCalibrationDriveFile) << "marker";
    fs::create_directories(deep.Path() / "Tools");
    std::ofstream(deep.Path() / "Tools" / CCommDoc::kCalibrationDriveFile) << "marker";
    // A path below an existing folder that is never created stands in for a drive pulled out after
    // it was listed.
    const std::string gone = (plain.Path() / "pulled").string();
    const struct {
        const char* name;
        std::vector<std::string> roots;
        bool present;
    } cases[] = {
        {"no drive", {}, false},
        {"a drive without the file", {plain.Path().string()}, false},
        {"a drive with the file", {marked.Path().string()}, true},
        {"its mount point as the probe spells it", {marked.Path().string() + "/"}, true},
        {"the file below the root", {deep.Path().string()}, false},
        {"two drives, the second with the file", {plain.Path().string(), marked.Path().string()}, true},
        {"two drives, the first with the file", {marked.Path().string(), plain.Path().string()}, true},
        {"two drives, neither with the file", {plain.Path().string(), deep.Path().string()}, false},
        {"a drive pulled after the listing", {gone, ""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Refers to the loop's current case, so it has to be replaced before it is called again
        // once that case is over; the next pass and the line after the loop do so.
        doc->m_fnRemovableMountPoints = [&] { return c.roots; };
        EXPECT_EQ(doc->IsCalibrationDrivePresent(), c.present);
    }
    // The answer follows the drives as they come and go.
    std::vector<std::string> mounted;
    // Bound to the variable and not to a copy, so later changes to the list show without setting
    // the function again. An answer remembered from an earlier call would fail the checks that
    // follow.
    doc->m_fnRemovableMountPoints = [&] { return mounted; };
    EXPECT_FALSE(doc->IsCalibrationDrivePresent());
    mounted = {marked.Path().string()};
    EXPECT_TRUE(doc->IsCalibrationDrivePresent());
    mounted.clear();
    EXPECT_FALSE(doc->IsCalibrationDrivePresent());
}

// Without a folder of the test's own the document takes the one rule of the
// installation: what it writes and reads goes to the data folder, never beside
// the programs.
TEST(DocumentFolders, WhatTheDocumentWritesAndReadsIsInTheDataFolder) {
    App();
    testsupport::IsolatedFolders folders;  // STRIVEL_DATA_DIR is the test's
    // The settings have to be on disk before the document starts. The security log further down
    // depends on SecurityLogging,1, and the full path of the save file has to come back unchanged.
    std::ofstream(folders.Data() / "StrivelServer.svs", std::ios::binary)
        << "SaveCurveDataOption,1\r\nSaveCurveDataFile," << (folders.Data() / "SaveData" / "Data.txt").string()
        << "\r\nSecurityLogging,1\r\n";
    auto logic = FakeLogic::Local();
    auto doc = std::make_unique<CCommDoc>(OperatorOptions());
    ASSERT_TRUE(doc->OnNewDocument());
    EXPECT_EQ(doc->DataFolder(), folders.Data().string() + "/");
    EXPECT_NE(doc->GetProgramFolder(), doc->DataFolder());
    // Nothing in this test writes the file, so starting the document must have created it, and in
    // the data folder.
    EXPECT_TRUE(fs::exists(folders.Data() / "Users" / "admin.svu"));
    EXPECT_FALSE(fs::exists(fs::path(doc->GetProgramFolder()) / "Users")) << "nothing beside the programs";
    stSaveCurveDataOptions save;
    doc->GetSaveCurveDataOptions(save);
    EXPECT_EQ(save.option, 1) << "the options page sees what the logic saved";
    EXPECT_EQ(save.file, (folders.Data() / "SaveData" / "Data.txt").string());
    auto b = std::make_shared<stBarcode>();
    b->enabled = 1;
    doc->SetBarcode(b);
    doc->SaveBarcodes();
    EXPECT_TRUE(fs::exists(folders.Data() / "Data" / "barcodes.txt"));
    ASSERT_TRUE(doc->SecurityLog());
    // Asks for the log file of the present time but compares just its folder, so the result does
    // not depend on when the test runs.
    EXPECT_EQ(doc->SecurityLog()->FileOf(platform::NowSeconds()).parent_path(), folders.Data() / "Logging");
    doc.reset();
}

}  // namespace
