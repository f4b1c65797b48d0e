// The file transfers on real folders: what a copy or delete of the selected
// names does on the unit and on the drive for each kind, the free-space
// rule, and names that would reach outside their folder.

#include <algorithm>
#include <ctime>

#include "Shared/Users/UserFile.h"
#include "Strivel/Settings/FileKinds.h"
#include "Strivel/Settings/FileTransfer.h"
#include "Strivel/Settings/tests/SettingsTestKit.h"

namespace fs = std::filesystem;
using namespace filemanager;
using namespace settingstest;

namespace {

// A host document that records the log-set operations and the part text.
struct RecordingDoc : CCommDocBase {
    // Names as the transfer passes them, without extension: set1.set is recorded as set1.
    std::vector<std::string> deleted, copied;
    std::string part;
    // The delete of a log set arrives here. The index file is removed for real, and the call
    // reports success even if that fails.
    bool LocateLogRecord(std::string& folder, std::string& name, uint8_t) override {
        deleted.push_back(name);
        std::error_code ec;
        fs::remove(fs::path(folder) / (name + ".set"), ec);
        return true;
    }
    // Stands in for packing: the .set file is copied unchanged under the .sez extension.
    // copy_file() without options fails on an existing target, and the call then returns false.
    bool CopyStoredFile(const std::string& name, const std::string& to, const std::string& from, uint8_t) override {
        copied.push_back(name);
        std::error_code ec;
        fs::copy_file(fs::path(from) / (name + ".set"), fs::path(to) / (name + ".sez"), ec);
        return !ec;
    }
    std::string GetPartText() override { return part; }
    void SetPartText(const std::string& text, uint8_t) override { part = text; }
};

// Fixture whose unit and usb folders are those of the part profiles at first. A test for a kind
// with other folders points both elsewhere before it calls Job(), which copies the paths into the
// job.
class Transfers : public ScreenTest {
protected:
    void SetUp() override {
        // The base has to run first, because it makes the program and drive folders used below.
        ScreenTest::SetUp();
        unit = program / "PartManager";
        usb = drive / "PartManager";
        fs::create_directories(unit);
        fs::create_directories(usb);
    }
    // Builds a job without running it. A true operation copies and a false one deletes; fromUnit
    // tells which side the names are on. The callbacks write into the fixture, so steps, questions
    // and messages add up over all jobs of one test.
    stTransferJob Job(uint8_t kind, bool fromUnit, bool copy, std::vector<std::string> names) {
        stTransferJob job;
        job.hostDoc = &doc;
        job.kind = kind;
        job.fromUnit = fromUnit;
        job.operation = copy;
        job.unitFolder = unit;
        job.driveFolder = usb;
        job.names = std::move(names);
        job.step = [this] { ++steps; };
        // The answer is read when the question is asked, so a test can change it between two jobs.
        job.ask = [this](const std::string& q) {
            questions.push_back(q);
            return answer;
        };
        job.tell = [this](const std::string&, const std::string& text) { told.push_back(text); };
        return job;
    }
    fs::path unit, usb;
    RecordingDoc doc;
    int steps = 0;
    bool answer = true;
    std::vector<std::string> questions, told;
};

TEST_F(Transfers, APartProfileTravelsWithEveryFileOfItsNameAndIsDeletedWithThem) {
    // crimp.JPG shows that the extension does not matter. crimpx.pp only begins with the same
    // letters and must stay behind, so the whole name before the extension has to be equal.
    for (const char* f : {"crimp.pp", "crimp.io", "crimp.JPG", "crimpx.pp", "other.pp"}) WriteFile(unit / f, f);
    stTransferJob copy = Job(KIND_PART_PROFILES, true, true, {"crimp.pp"});
    TransferFiles(copy);
    EXPECT_EQ(copy.failures, 0);
    // Progress counts selected names and not files: three files were copied for one name.
    EXPECT_EQ(steps, 1);
    for (const char* f : {"crimp.pp", "crimp.io", "crimp.JPG"}) EXPECT_EQ(ReadFile(usb / f), f);
    EXPECT_FALSE(fs::exists(usb / "crimpx.pp"));
    EXPECT_FALSE(fs::exists(usb / "other.pp"));

    // The document holds the part without its extension. Deleting crimp.pp has to match it and
    // clear the text through SetPartText().
    doc.part = "crimp";
    stTransferJob del = Job(KIND_PART_PROFILES, true, false, {"crimp.pp"});
    TransferFiles(del);
    for (const char* f : {"crimp.pp", "crimp.io", "crimp.JPG"}) EXPECT_FALSE(fs::exists(unit / f)) << f;
    EXPECT_TRUE(fs::exists(unit / "crimpx.pp"));
    EXPECT_EQ(doc.part, "") << "the deleted profile was the current part";
}

TEST_F(Transfers, AnExistingFileIsReplacedOnlyWhenTheOperatorSaysYes) {
    WriteFile(unit / "a.io", "new");
    WriteFile(usb / "a.io", "old");
    answer = false;
    stTransferJob no = Job(KIND_IO_SETTINGS, true, true, {"a.io"});
    TransferFiles(no);
    EXPECT_EQ(ReadFile(usb / "a.io"), "old");
    // Asserted and not just expected, because reading questions[0] from an empty list would be
    // undefined.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "a file already exists, override?");
    answer = true;
    stTransferJob yes = Job(KIND_IO_SETTINGS, true, true, {"a.io"});
    TransferFiles(yes);
    EXPECT_EQ(ReadFile(usb / "a.io"), "new");
}

TEST_F(Transfers, ALogSetGoesThroughTheDocumentAndItsPackedFormIsAskedAbout) {
    unit = program / "StrivelLogs";
    usb = drive / "StrivelLogs";
    fs::create_directories(unit);
    fs::create_directories(usb);
    WriteFile(unit / "set1.set", "index");
    // The set is called set1.set on the unit and set1.sez on the drive, so the check for an
    // existing file has to look for the packed name.
    WriteFile(usb / "set1.sez", "packed");
    answer = false;
    stTransferJob job = Job(KIND_LOGS, true, true, {"set1.set"});
    TransferFiles(job);
    EXPECT_TRUE(doc.copied.empty()) << "No keeps the packed set on the drive";
    EXPECT_EQ(questions.size(), 1u);
    answer = true;
    // Removed because the recording document's copy would fail on an existing target.
    fs::remove(usb / "set1.sez");
    stTransferJob again = Job(KIND_LOGS, true, true, {"set1.set"});
    TransferFiles(again);
    EXPECT_EQ(doc.copied, std::vector<std::string>{"set1"});
    stTransferJob del = Job(KIND_LOGS, true, false, {"set1.set"});
    TransferFiles(del);
    EXPECT_EQ(doc.deleted, std::vector<std::string>{"set1"});
}

TEST_F(Transfers, TodaysAutoLogSetStaysOnTheUnitAndGoesFromTheDrive) {
    // One time serves for the file name and for both jobs, so the test also holds when it runs
    // across midnight.
    const std::time_t now = std::time(nullptr);
    const std::string today = AutoLogSetName(now) + ".sez";
    WriteFile(unit / today, "u");
    WriteFile(usb / today, "d");
    stTransferJob unitDelete = Job(KIND_AUTO_LOGS, true, false, {today});
    // Job() does not set the day, so it is given here; the transfer compares the set's name with
    // it.
    unitDelete.today = now;
    TransferFiles(unitDelete);
    EXPECT_TRUE(fs::exists(unit / today));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "Unable to delete today's auto log file");
    // A refused delete counts as a failure, besides the message to the operator.
    EXPECT_EQ(unitDelete.failures, 1);
    stTransferJob driveDelete = Job(KIND_AUTO_LOGS, false, false, {today});
    driveDelete.today = now;
    TransferFiles(driveDelete);
    EXPECT_FALSE(fs::exists(usb / today));
}

TEST_F(Transfers, TheDefaultUserIsNeitherCopiedNorDeleted) {
    unit = program / "Users";
    usb = drive / "Users";
    fs::create_directories(unit);
    fs::create_directories(usb);
    ASSERT_TRUE(WriteUserFile(unit / "default.svu", stUserRecord{}));
    stTransferJob del = Job(KIND_USERS, true, false, {"default.svu"});
    TransferFiles(del);
    EXPECT_TRUE(fs::exists(unit / "default.svu"));
    stTransferJob copy = Job(KIND_USERS, true, true, {"default.svu"});
    TransferFiles(copy);
    EXPECT_FALSE(fs::exists(usb / "default.svu"));
    EXPECT_EQ(steps, 2) << "each name is still one step";
}

TEST_F(Transfers, AUserFileFromADriveIsTakenOnlyWhenItDecodesToAValidRecord) {
    unit = program / "Users";
    usb = drive / "Users";
    fs::create_directories(unit);
    fs::create_directories(usb);
    stUserRecord good;
    good.SetPasscode("1");
    good.SetPermission(PERM_LEARN, 1);
    ASSERT_TRUE(WriteUserFile(usb / "good.svu", good));
    std::string forged = EncodeUserFile(good, "another installation's key");
    WriteFile(usb / "forged.svu", forged);
    // Twenty bytes that are no encoded record at all, whereas forged.svu is well formed but made
    // with another key.
    WriteFile(usb / "short.svu", std::string(20, '\x01'));
    stTransferJob job = Job(KIND_USERS, false, true, {"good.svu", "forged.svu", "short.svu"});
    TransferFiles(job);
    EXPECT_TRUE(fs::exists(unit / "good.svu"));
    EXPECT_FALSE(fs::exists(unit / "forged.svu"));
    EXPECT_FALSE(fs::exists(unit / "short.svu"));
    EXPECT_EQ(job.failures, 2) << "the refused files are counted";
    EXPECT_EQ(job.done, 1);
}

TEST_F(Transfers, NamesThatReachOutsideTheFolderOrLinksAreNeverTouched) {
    WriteFile(program / "outside.pp", "keep");
    // The link lies inside the folder but points out of it, so checking the name alone would not
    // catch it.
    fs::create_symlink(program / "outside.pp", unit / "link.pp");
    // Three ways out of the folder: a parent step, a link and an absolute path. The last matters
    // because joining a folder with an absolute path in std::filesystem drops the folder and
    // leaves the absolute path.
    stTransferJob del = Job(KIND_PART_PROFILES, true, false, {"../outside.pp", "link.pp", "/etc/passwd"});
    TransferFiles(del);
    EXPECT_EQ(ReadFile(program / "outside.pp"), "keep");
    EXPECT_TRUE(fs::is_symlink(unit / "link.pp"));
    EXPECT_EQ(del.failures, 3);
    stTransferJob copy = Job(KIND_PART_PROFILES, true, true, {"../outside.pp", "link.pp"});
    TransferFiles(copy);
    EXPECT_TRUE(fs::is_empty(usb));
    EXPECT_EQ(copy.failures, 2);
}

struct SpaceCase {
    const char* label;
    uint64_t needed, available;
    const char* refusal;  // null: the copy goes ahead
};
class FreeSpace : public ::testing::TestWithParam<SpaceCase> {};

TEST_P(FreeSpace, ACopyThatDoesNotFitIsRefusedWithBothAmountsInThousands) {
    const auto refusal = FreeSpaceRefusal(GetParam().needed, GetParam().available, {});
    // A null refusal in the table means that no text may come back at all.
    if (!GetParam().refusal) {
        EXPECT_FALSE(refusal);
        return;
    }
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, GetParam().refusal);
}

// Equal amounts fit. Amounts are divided by 1000 and rounded down, so 123457 and 123456 both read
// 123 KB although one byte is missing, and 1999 reads 1 KB. The labels become the test names, so
// they must be unique and plain letters or digits.
INSTANTIATE_TEST_SUITE_P(
    Amounts, FreeSpace,
    ::testing::Values(SpaceCase{"Fits", 1000, 1000, nullptr},
                      SpaceCase{"OneByteShort", 123457, 123456,
                                "Not enough free space on destination drive.\nNeeded : 123 KB\nAvailable: 123 KB"},
                      SpaceCase{"RoundedDown", 2999999, 1999,
                                "Not enough free space on destination drive.\nNeeded : 2999 KB\nAvailable: 1 KB"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Transfers, TheNeededBytesOfAPartProfileCountEveryFileOfItsName) {
    WriteFile(unit / "p.pp", std::string(100, 'x'));
    WriteFile(unit / "p.jpg", std::string(50, 'x'));
    WriteFile(unit / "q.pp", std::string(7, 'x'));
    // p.pp brings p.jpg along: 100 + 50 = 150.
    EXPECT_EQ(NeededBytes(nullptr, unit, {"p.pp"}, KIND_PART_PROFILES), 150u);
    // Only a .pp name brings others along. q.pp counts 7 and p.jpg just its own 50, which makes 57
    // and not 157.
    EXPECT_EQ(NeededBytes(nullptr, unit, {"q.pp", "p.jpg"}, KIND_PART_PROFILES), 57u);
}

TEST_F(Transfers, TheSecurityLogListHoldsOnlyTheSecurityLogs) {
    const fs::path logging = program / "Logging";
    // The first two match without regard to case; the third has the wrong beginning and the fourth
    // the wrong extension.
    for (const char* f : {"SL-2024-01.txt", "sl-2024-02.TXT", "other.txt", "SL-x.log"}) WriteFile(logging / f, "x");
    // A folder whose name matches must still be left out of the list.
    fs::create_directories(logging / "SL-folder.txt");
    std::vector<std::string> names = ListFolder(logging, kSecurityLogs.extension, kSecurityLogs.nameFilter);
    // Sorting goes by character code, which puts the capital SL before the small sl.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"SL-2024-01.txt", "sl-2024-02.TXT"}));
}

}  // namespace
