// The document's support archive (Packer loaded by name, the archive copied
// to a drive folder, progress posted to the requester), the export of a
// received log set through LogDump, and the small file services.

#include "Platform/Module.h"
#include "Shared/Contracts/CompressionLibrary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Strivel/LogDump/tests/LogSetBuilder.h"
#include "Strivel/Strivel/Document/FileServices.h"
#include "Strivel/Strivel/Document/tests/UsersFixture.h"

using namespace doctest;
namespace fs = std::filesystem;

namespace {

// Creates the parent folders first, because an ofstream does not create them and would fail
// without a word. An existing file is replaced.
void Put(const fs::path& path, const std::string& bytes = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so a missing export shows up as a failed
// search for its text.
std::string Get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SupportArchiveName, MonthDayYearHourMinute) {
    std::tm t{};
    // tm counts years from 1900 and months from 0, so 124 and 2 are March 2024. The -1 lets mktime
    // decide on daylight saving, which keeps the hour at 8 in whatever time zone the test runs.
    t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 8, t.tm_min = 7, t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    // An empty unit name takes its underscore with it, so no double underscore is left before the
    // month.
    EXPECT_EQ(SupportArchiveName("", when), "Vexum-Files_March-05-2024-08-07.zip");
    EXPECT_EQ(SupportArchiveName("Line 4", when), "Vexum-Files_Line 4_March-05-2024-08-07.zip");
}

TEST(FileServices, WalkSkipsLogFoldersTheArchiveFolderTheUsersAndTheSecrets) {
    testsupport::TempFolder dir("walk");
    const fs::path root = dir.Path();
    // Ten files, of which four count. Log folders are skipped at any depth but by exact letter
    // case, so strivellogs stays in. temp is skipped directly below the root, while Data/temp is
    // an ordinary folder.
    for (const char* f : {"a.txt", "Data/b.dat", "Data/StrivelLogs/x.sav", "Deep/er/StrivelAutoLogs/y.sav",
                          "Deep/er/strivellogs/z.sav", "temp/old.zip", "Users/admin.svu", "Data/temp/kept.txt",
                          "Secrets/UserFileKey", "Secrets/AdminPasscode"})
        Put(root / f);
    // Without an archive and without a window the walk just counts. The support archive test below
    // uses the same call to predict the number of steps.
    EXPECT_EQ(AddFolderToArchive(nullptr, root, nullptr, 0), 4) << "a, b, z (other letter case) and Data/temp/kept";
    EXPECT_EQ(AddFolderToArchive(nullptr, root / "missing", nullptr, 0), 0);
}

TEST(FileServices, EmptyFolderLeavesSubfolders) {
    testsupport::TempFolder dir("empty");
    Put(dir.Path() / "a");
    Put(dir.Path() / "b.csv");
    Put(dir.Path() / "sub/c");
    EmptyFolder(dir.Path().string() + "/");
    EXPECT_FALSE(fs::exists(dir.Path() / "a"));
    EXPECT_FALSE(fs::exists(dir.Path() / "b.csv"));
    EXPECT_TRUE(fs::exists(dir.Path() / "sub/c"));
}

TEST(FileServices, VersionTextOnlyForTheMakersFiles) {
    const fs::path bin = platform::ProgramFolder();
    // Three dots mean a version of four parts. A file without the mark and a file that does not
    // exist both give an empty text, so a caller cannot tell them apart by the result.
    const std::string strivel = GetFileVersionText((bin / "Strivel").string());
    EXPECT_EQ(std::count(strivel.begin(), strivel.end(), '.'), 3) << strivel;
    EXPECT_EQ(GetFileVersionText((bin / "ChannelVZK.so").string()), "") << "no version mark";
    EXPECT_EQ(GetFileVersionText((bin / "no-such-file").string()), "");
}

// Runs the document's export services with their outside ends replaced: file messages are
// collected in shown, progress posted by the archive worker is collected in requester, and a
// temporary folder stands for the drive. Archive tests start the worker and then call
// FinishArchive before they look at any result.
class DocLogExport : public UsersDoc {
protected:
    void SetUp() override {
        Start();
        // Installed after Start, which creates the document. A box of type 12 gets the prepared
        // answer and the others get 1, so a test steers the override question through answer
        // alone.
        doc->SetFileMessages([this](const std::string& text, int type) {
            shown.push_back(text);
            return type == 12 ? answer : 1;
        });
    }
    // Waits for the worker, then for its posted messages.
    void FinishArchive() {
        doc->WaitForSupportArchive();
        // The count is checked first because back() on an empty list is undefined. A last message
        // with w equal to 3 marks the end of the archive.
        PumpUntil([&] { return requester.Count(UM_SUPPORT_ARCHIVE_PROGRESS) > 0 && requester.messages.back().w == 3; });
        // A little more pumping lets a message posted after the end arrive, which would then fail
        // the checks on the last message.
        Pump(50ms);
    }
    std::vector<std::string> shown;
    // The reply to a type 12 box, 7 being No, so a test that does not change it declines to
    // overwrite.
    int answer = 7;
    // Members of this class are destroyed before those of the base, so the worker must be done
    // with this window before a test returns.
    RecordingWindow requester;
    testsupport::TempFolder drive{"drive"};
};

TEST_F(DocLogExport, SupportArchiveLandsOnTheDriveWithOneStepPerFile) {
    Put(Folder() / "Data/settings.txt", "s");
    Put(Folder() / "Secrets/UserFileKey", "Key-of-this-installation");
    Put(Folder() / "StrivelLogs/a.sav", "log");
    auto device = std::make_shared<CObjConfigDevice>();
    // Reset runs before the name is set, so the name stands. It becomes the middle part of the
    // archive's file name.
    device->Reset();
    device->SetString(1, "Press7");
    doc->m_Config.m_spConfigDevice = device;
    doc->SetDrivePath(drive.Path().string());
    // Counted on the same folder before the worker starts, so the expected steps do not depend on
    // what the worker writes. The key file and the log placed above are not in this number.
    const int files = AddFolderToArchive(nullptr, Folder(), nullptr, 0);
    doc->StartSupportArchive(&requester);
    FinishArchive();

    ASSERT_FALSE(requester.messages.empty());
    // Progress messages carry their kind in w: 1 gives the range in l, 2 is one step, 3 is the
    // end. With n files the range is n + 1 while n steps are posted.
    EXPECT_TRUE(requester.Has(UM_SUPPORT_ARCHIVE_PROGRESS, 1, files + 1)) << "the range: files plus one";
    int steps = 0;
    for (const auto& m : requester.messages) steps += m.id == UM_SUPPORT_ARCHIVE_PROGRESS && m.w == 2;
    EXPECT_EQ(steps, files);
    EXPECT_EQ(requester.messages.back().w, 3u);

    std::vector<fs::path> zips;
    for (const auto& e : fs::directory_iterator(drive.Path())) zips.push_back(e.path());
    ASSERT_EQ(zips.size(), 1u);
    // rfind from position 0 succeeds at the very start or not at all, which makes it a prefix
    // test. The rest of the name holds the time of the run and is left open.
    EXPECT_EQ(zips[0].filename().string().rfind("Vexum-Files_Press7_", 0), 0u) << zips[0];
    const std::string zip = Get(zips[0]);
    // A zip keeps its entry names uncompressed, so the raw bytes can be searched for them, both
    // for names that must be there and for those that must not.
    EXPECT_NE(zip.find("Data/settings.txt"), std::string::npos) << "entries are named below the data folder";
    EXPECT_EQ(zip.find("a.sav"), std::string::npos) << "no log set in the support archive";
    EXPECT_EQ(zip.find(".svu"), std::string::npos) << "no user file in the support archive";
    EXPECT_EQ(zip.find("UserFileKey"), std::string::npos) << "no secret in the support archive";
    EXPECT_NE(zip.find("StrivelServer.svs"), std::string::npos) << "the unit's settings are in it";
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "File copied to '" + zips[0].string() + "'");
    // is_empty throws on a missing folder, so temp itself has to remain with nothing in it.
    EXPECT_TRUE(fs::is_empty(Folder() / "temp")) << "the archive leaves the data folder";
}

TEST_F(DocLogExport, SupportArchiveWithoutADriveSaysSo) {
    // An empty drive path makes the copy fail after the archive is built. The requester must still
    // get its end message and temp must still be emptied.
    doc->SetDrivePath("");
    doc->StartSupportArchive(&requester);
    FinishArchive();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Error: Unable to copy file to USB Drive");
    EXPECT_EQ(requester.messages.back().w, 3u);
    EXPECT_TRUE(fs::is_empty(Folder() / "temp"));
}

// A set from a remote unit: plain or packed, exported beside it as CSV.
logdumptest::LogSetBuilder WriteSet(const fs::path& folder, const std::string& name) {
    logdumptest::LogSetBuilder set(folder, name);
    set.Header(5, 1);
    // The curve goes into this data file. The torn and the failing set are made by changing or
    // removing it, so they depend on this name.
    set.DataFile(name + "-1.sav");
    CObjConfigPostAnalysis analysis(0, 1);
    analysis.Reset();
    set.Record(analysis);
    // The 3 comes back in the CSV row as ", 1, 3, Pass", the text by which the export tests
    // recognise this curve.
    set.Curve({.good = 3});
    set.Write();
    return set;
}

TEST_F(DocLogExport, ReceivedPlainSetIsExportedAndAnExistingCsvAsked) {
    const fs::path remote = Folder() / "Remote";
    fs::create_directories(remote);
    WriteSet(remote, "Line");
    doc->ExportReceivedLog(remote.string(), "Line.set");
    const std::string csv = Get(remote / "Line.csv");
    EXPECT_EQ(csv.rfind("CSV Information - Date of Export: ", 0), 0u) << csv;
    EXPECT_NE(csv.find(", 1, 3, Pass"), std::string::npos) << csv;
    EXPECT_TRUE(shown.empty());

    // Overwrites the finished export with a known text, so reading "old" afterwards proves that
    // the answer No left the file alone.
    Put(remote / "Line.csv", "old");
    answer = 7;  // No
    doc->ExportReceivedLog(remote.string(), "Line.set");
    EXPECT_EQ(Get(remote / "Line.csv"), "old");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "File 'Line.set'  already exists, override?");
}

TEST_F(DocLogExport, ReceivedPackedSetOfAnotherNameIsExported) {
    // The set is built in a folder of its own, so the remote folder holds the archive and no plain
    // set that could be exported in its place. Inside, the set is called Other, yet the CSV must
    // take the archive's name, Line.
    const fs::path remote = Folder() / "Remote", staging = Folder() / "Staging";
    fs::create_directories(remote);
    fs::create_directories(staging);
    WriteSet(staging, "Other");
    {
        // The library object is declared after the module and so deleted before it is unloaded,
        // while its code is still there. The block ends before the export loads the module for
        // itself.
        auto packer = platform::Module::Load(kCompressionModule);
        ASSERT_TRUE(packer);
        std::unique_ptr<CCompressionLibrary> zip(packer->Function<GetCompressionLibraryFn>(kGetCompressionLibrary)());
        ASSERT_TRUE(zip->CreateArchive((remote / "Line.sez").string(), 0));
        for (const auto& e : fs::directory_iterator(staging)) ASSERT_TRUE(zip->AddFile(e.path().string(), 0));
        ASSERT_TRUE(zip->CloseArchive());
    }
    doc->ExportReceivedLog(remote.string(), "Line.sez");
    EXPECT_NE(Get(remote / "Line.csv").find(", 1, 3, Pass"), std::string::npos) << Get(remote / "Line.csv");
    EXPECT_TRUE(fs::is_empty(remote / "temp")) << "the unpacked files are removed again";
    EXPECT_TRUE(shown.empty());
}

TEST_F(DocLogExport, ReceivedTornSetIsExportedUpToTheTearAndSaysSoAlone) {
    const fs::path remote = Folder() / "Remote";
    fs::create_directories(remote);
    WriteSet(remote, "Line");
    const std::string bytes = Get(remote / "Line-1.sav");
    // Appends five bytes that begin a record and stop short. The length is given because the text
    // starts with a zero, at which a plain C string would end.
    Put(remote / "Line-1.sav", bytes + std::string("\x00\x00\x10\x00\x02", 5));
    doc->ExportReceivedLog(remote.string(), "Line.set");
    EXPECT_NE(Get(remote / "Line.csv").find(", 1, 3, Pass"), std::string::npos) << Get(remote / "Line.csv");
    ASSERT_EQ(shown.size(), 1u) << "no hint about the drive's free space";
    EXPECT_EQ(shown[0], "The log file is damaged: Line-1.sav ends inside a record. The curves up to the damage are exported.");
}

TEST_F(DocLogExport, ReceivedSetThatFailsShowsTheErrorThenTheHint) {
    const fs::path remote = Folder() / "Remote";
    fs::create_directories(remote);
    WriteSet(remote, "Line");
    // The index still names the data file that is now gone, so the export fails as a whole and
    // shows two texts in a fixed order.
    fs::remove(remote / "Line-1.sav");
    doc->ExportReceivedLog(remote.string(), "Line.set");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Error exporting file");
    EXPECT_EQ(shown[1], "Errors exporting log file.\nCheck available free space on USB drive.");
    // The refusal is silent: no third text is added to the two already shown.
    doc->ExportReceivedLog(remote.string(), "../Line.set");
    EXPECT_EQ(shown.size(), 2u) << "a name that is no plain file name is refused";
}

}  // namespace
