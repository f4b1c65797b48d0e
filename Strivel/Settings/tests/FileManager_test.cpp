// The file manager window on real widgets: lists, buttons without a drive,
// a copy both ways on the worker thread behind the progress dialog, the
// delete of every user keeping the default one, the CSV export of a damaged
// log set, the image browser.

#include <QImage>

#include <algorithm>
#include <QListWidget>

#include "Shared/Cipher/InstallationSecret.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Users/UserFile.h"
#include "Strivel/LogDump/tests/LogSetBuilder.h"
#include "Strivel/Settings/BrowseImages.h"
#include "Strivel/Settings/FileManager.h"
#include "Strivel/Settings/tests/SettingsTestKit.h"

namespace fs = std::filesystem;
using namespace filemanager;
using namespace settingstest;

namespace {

// Drives the file manager and the image browser as real dialogs, with two temporary folders
// standing for the unit and the USB drive. A typical test writes its files, opens the window for
// one file kind, selects names in one of the two lists and clicks a button. Answers to message
// boxes are queued before that click, because a box can open while the click is still being
// handled. A copy or delete may go on after the click, so the tests that transfer something pump
// events until TransferRunning() is false before they look at the folders.
class FileManager : public ScreenTest {
protected:
    // The drive, the program folder and the kind must be set before Create() builds the window.
    // Without a drive the window gets an empty path; the drive folder itself still exists on disk.
    void Open(CDlgFileManager& m, const FileKindSetup& kind, bool withDrive = true) {
        m.Setup(withDrive ? QString::fromStdString(drive.string()) : QString(), QString::fromStdString(program.string()),
                kind);
        m.Create();
    }
    bool Enabled(CDlgFileManager& m, int id) { return m.GetDlgItem(id)->isEnabled(); }
};

TEST_F(FileManager, WithoutADriveNothingCanBeCopiedAndTheDriveListIsEmpty) {
    WriteFile(program / "PartManager" / "a.pp", "a");
    CDlgFileManager m;
    Open(m, kPartProfiles, false);
    EXPECT_TRUE(m.UsbFiles().empty());
    // A file is selected so that the copy button can only be disabled for want of a drive. The
    // delete button is enabled by the same selection.
    m.SelectFiles(CDlgFileManager::IDC_BOX_LIST, {"a.pp"});
    EXPECT_FALSE(Enabled(m, CDlgFileManager::IDC_COPY_TO_USB));
    EXPECT_TRUE(Enabled(m, CDlgFileManager::IDC_DELETE_BOX));
    for (int id : {CDlgFileManager::IDC_COPY_TO_BOX, CDlgFileManager::IDC_DELETE_USB, CDlgFileManager::IDC_ALL_USB,
                   CDlgFileManager::IDC_NONE_USB})
        EXPECT_FALSE(Enabled(m, id)) << id;
    EXPECT_FALSE(Enabled(m, CDlgFileManager::IDC_ADD_IMAGE)) << "images come from the drive";
}

TEST_F(FileManager, CopiesToTheDriveAndBackOnTheWorker) {
    WriteFile(program / "PartManager" / "crimp.pp", "profile");
    // This file is never selected in either direction. It travels because it shares the name crimp
    // with the selected profile.
    WriteFile(program / "PartManager" / "crimp.io", "io");
    CDlgFileManager m;
    Open(m, kPartProfiles);
    EXPECT_EQ(m.GetDlgItemText(CDlgFileManager::IDC_BOX_CAPTION), "Part Profile files on Box");
    m.SelectFiles(CDlgFileManager::IDC_BOX_LIST, {"crimp.pp"});
    EXPECT_FALSE(Enabled(m, CDlgFileManager::IDC_ALL_BOX)) << "every file is selected";
    ASSERT_TRUE(uitest::Click(m, CDlgFileManager::IDC_COPY_TO_USB));
    // The copy runs on the worker, so reading the target folder before it has finished would race
    // with it.
    ASSERT_TRUE(PumpUntil([&] { return !m.TransferRunning(); }));
    EXPECT_EQ(ReadFile(drive / "PartManager" / "crimp.io"), "io");
    // The drive list was refreshed without reopening the window. It shows the profile alone,
    // although crimp.io was copied as well.
    EXPECT_EQ(m.UsbFiles(), std::vector<std::string>{"crimp.pp"});

    // With the unit's folder gone, the contents checked below can only come from the drive, and
    // the folder has to be made again on the way back.
    fs::remove_all(program / "PartManager");
    CDlgFileManager back;
    Open(back, kPartProfiles);
    back.SelectFiles(CDlgFileManager::IDC_USB_LIST, {"crimp.pp"});
    SaveScreen(back, "Settings-FileManager");
    ASSERT_TRUE(uitest::Click(back, CDlgFileManager::IDC_COPY_TO_BOX));
    ASSERT_TRUE(PumpUntil([&] { return !back.TransferRunning(); }));
    EXPECT_EQ(ReadFile(program / "PartManager" / "crimp.pp"), "profile");
    EXPECT_EQ(ReadFile(program / "PartManager" / "crimp.io"), "io");
    EXPECT_EQ(back.LastFailures(), 0);
}

TEST_F(FileManager, DeletingEveryUserAsksOnceAndKeepsTheDefaultUser) {
    fs::create_directories(program / "Users");
    // All three files hold the same empty record, so only its name sets the default user apart.
    for (const char* name : {"default", "Anna", "Bob"}) ASSERT_TRUE(WriteUserFile(UserFilePath(program / "Users", name), {}));
    CDlgFileManager m;
    Open(m, kUserFiles);
    ASSERT_EQ(m.BoxFiles().size(), 3u);
    uitest::Click(m, CDlgFileManager::IDC_ALL_BOX);
    QString question, notice;
    // Two boxes follow each other, first the question and then the notice. The script for the
    // notice is queued inside the first one, because it has to be in place before Yes is clicked
    // and the delete goes on.
    OnModalWith(kBoxText, [&](ui::Dialog& box) {
        question = box.GetDlgItemText(kBoxText);
        OnModalWith(kBoxText, [&](ui::Dialog& second) {
            notice = second.GetDlgItemText(kBoxText);
            uitest::Click(second, kBoxOk);
        });
        uitest::Click(box, kBoxYes);
    });
    ASSERT_TRUE(uitest::Click(m, CDlgFileManager::IDC_DELETE_BOX));
    ASSERT_TRUE(PumpUntil([&] { return !m.TransferRunning(); }));
    EXPECT_EQ(question, "Are you sure you want to delete all users from unit?");
    EXPECT_EQ(notice, "User default cannot be deleted.");
    EXPECT_EQ(m.BoxFiles(), std::vector<std::string>{"default.svu"});
}

TEST_F(FileManager, FilesThatCouldNotBeTransferredAreCountedAndShownAtTheEnd) {
    fs::create_directories(drive / "Users");
    stUserRecord good;
    good.SetPasscode("1");
    ASSERT_TRUE(WriteUserFile(drive / "Users" / "good.svu", good));
    // Same record as good.svu but encoded with a different key, so the refusal can only come from
    // the key and not from the contents.
    WriteFile(drive / "Users" / "forged.svu", EncodeUserFile(good, "another installation's key"));
    CDlgFileManager m;
    Open(m, kUserFiles);
    m.SelectFiles(CDlgFileManager::IDC_USB_LIST, {"forged.svu", "good.svu"});
    QString notice;
    NextBoxAnswers(kBoxOk, &notice);
    ASSERT_TRUE(uitest::Click(m, CDlgFileManager::IDC_COPY_TO_BOX));
    // Both conditions are waited for: the notice comes at the end, and its text could still be
    // empty when the worker has already stopped.
    ASSERT_TRUE(PumpUntil([&] { return !m.TransferRunning() && !notice.isEmpty(); }));
    EXPECT_EQ(notice, "1 file(s) could not be transferred.");
    EXPECT_EQ(m.LastFailures(), 1);
    EXPECT_TRUE(fs::exists(program / "Users" / "good.svu"));
    EXPECT_FALSE(fs::exists(program / "Users" / "forged.svu"));
}

// A unit with a key of its own takes no user file made with the shipped key,
// whether it can read its key (the group may) or not (then it has no key at all).
TEST_F(FileManager, AnAllRightsUserForgedWithTheShippedKeyIsRefused) {
    // Taken before the loop writes a key file for this unit, so that the forged file is encoded
    // with the key used when there is none.
    const std::string shipped = UserFileKey();
    stUserRecord forged;
    forged.bytes[stUserRecord::kAllRights] = 1;
    const fs::path secret = program / "Secrets" / "UserFileKey";
    struct Case {
        const char* what;
        fs::perms mode;
    } cases[] = {
        {"the key readable by the group", fs::perms::owner_read | fs::perms::group_read},
        {"a key file this program may not use", fs::perms::owner_read | fs::perms::others_read},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each round without user files, so that a file accepted in one round cannot be
        // mistaken for a result of the next.
        fs::remove_all(program / "Users");
        WriteFile(drive / "Users" / "Intruder.svu", EncodeUserFile(forged, shipped));
        // Written before the permissions are narrowed, since neither mode in the table lets the
        // owner write.
        WriteFile(secret, "Key-of-this-installation-only-0123456789a\n");
        fs::permissions(secret, c.mode);
        CDlgFileManager m;
        Open(m, kUserFiles);
        m.SelectFiles(CDlgFileManager::IDC_USB_LIST, {"Intruder.svu"});
        QString notice;
        NextBoxAnswers(kBoxOk, &notice);
        ASSERT_TRUE(uitest::Click(m, CDlgFileManager::IDC_COPY_TO_BOX));
        ASSERT_TRUE(PumpUntil([&] { return !m.TransferRunning() && !notice.isEmpty(); }));
        EXPECT_EQ(m.LastFailures(), 1);
        EXPECT_FALSE(fs::exists(program / "Users" / "Intruder.svu"));
        // Gives the owner write access again, so that the next round can overwrite the key file.
        fs::permissions(secret, fs::perms::owner_all);
    }
}

TEST_F(FileManager, ATornLogSetIsExportedUpToTheTearAndTheOperatorIsToldBoth) {
    logdumptest::LogSetBuilder set(program / "StrivelAutoLogs", "2026-12-18");
    fs::create_directories(program / "StrivelAutoLogs");
    set.Header(5, 1);
    set.DataFile("a.sav");
    CObjConfigPostAnalysis analysis(0, 1);
    analysis.Reset();
    set.Record(analysis);
    // A complete curve ahead of the tear; the export has to keep it.
    set.Curve({.good = 3});
    // The length 5 is needed because the bytes start with a zero: without it the string would end
    // there and be empty.
    set.Raw(std::string("\x00\x00\x10\x00\x02", 5));  // a record cut short
    set.Write();
    CDlgFileManager m;
    Open(m, kAutoLogs);
    m.SelectFiles(CDlgFileManager::IDC_BOX_LIST, {"2026-12-18.set"});
    QString note, closing;
    // The damage note comes first and the closing message after it. The answer to the second is
    // queued before OK is clicked on the first, since that click lets the export go on.
    OnModalWith(kDlgMsgText, [&](ui::Dialog& box) {
        note = box.GetDlgItemText(kDlgMsgText);
        NextMessageAnswers(ui::IDOK, &closing);
        ASSERT_TRUE(uitest::Click(box, ui::IDOK));
    });
    ASSERT_TRUE(uitest::Click(m, CDlgFileManager::IDC_EXPORT));
    // No events are pumped here: unlike a copy, the export and both its messages are over when
    // Click() returns.
    EXPECT_EQ(note.toStdString(),
              "The log file is damaged: a.sav ends inside a record. The curves up to the damage are exported.");
    EXPECT_TRUE(closing.startsWith("Log file exported to")) << closing.toStdString();
    EXPECT_NE(ReadFile(drive / "CSVFiles" / "2026-12-18.csv").find(", 1, 3, Pass"), std::string::npos);
}

TEST_F(FileManager, ACopyThatDoesNotFitIsRefusedBeforeAnythingMoves) {
    // A drive folder on a file system too small for the file: /dev/shm is
    // not always there, so the rule is shown on a sparse file bigger than
    // any free space the test machine may have.
    const fs::path big = program / "RealTimeFiles" / "huge.rt3";
    fs::create_directories(big.parent_path());
    { std::ofstream(big, std::ios::binary); }
    // 1 << 43 bytes are 8 TiB. Only the length is set and no data is written. The cast is needed
    // because a 32-bit int cannot be shifted by 43.
    fs::resize_file(big, uint64_t(1) << 43);
    CDlgFileManager m;
    Open(m, kRealTimeFiles);
    m.SelectFiles(CDlgFileManager::IDC_BOX_LIST, {"huge.rt3"});
    QString refusal;
    NextBoxAnswers(kBoxOk, &refusal);
    ASSERT_TRUE(uitest::Click(m, CDlgFileManager::IDC_COPY_TO_USB));
    EXPECT_TRUE(refusal.startsWith("Not enough free space on destination drive.\nNeeded : ")) << refusal.toStdString();
    // The refusal comes within the click, so there is nothing to wait for, and the worker must not
    // have been started.
    EXPECT_FALSE(m.TransferRunning());
    // is_empty() throws when the folder does not exist, so this also needs the drive's folder to
    // have been made before the refusal.
    EXPECT_TRUE(fs::is_empty(drive / "RealTimeFiles"));
}

TEST_F(FileManager, TheImageBrowserOffersTheFourExactExtensionsAndScalesThePreview) {
    QImage wide(550, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    // One picture lies in a subfolder, so the browser has to search below its root as well.
    fs::create_directories(drive / "a");
    ASSERT_TRUE(wide.save(QString::fromStdString((drive / "a" / "wide.jpg").string()), "JPG"));
    QImage tall(200, 275, QImage::Format_RGB32);
    tall.fill(Qt::blue);
    ASSERT_TRUE(tall.save(QString::fromStdString((drive / "tall.BMP").string()), "BMP"));
    // Neither .jpg nor .JPG, so it must be missing from the list. broken.jpg is listed all the
    // same, because its contents only matter once it is selected.
    WriteFile(drive / "mixed.Jpg", "x");
    WriteFile(drive / "broken.jpg", "not a picture");
    CDlgBrowseImages browse;
    browse.m_RootFolder = drive;
    browse.Create();
    std::vector<std::string> found;
    for (const auto& p : browse.Images()) found.push_back(p.filename().string());
    // Folders are read in no fixed order, so the names are sorted before they are compared.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"broken.jpg", "tall.BMP", "wide.jpg"}));
    browse.SelectPath(drive / "a" / "wide.jpg");
    // 550 x 100 is halved to 275 x 50, which keeps the proportions. The 200 x 275 picture below is
    // shown at its own size.
    EXPECT_EQ(browse.PreviewSize(), QSize(275, 50));
    EXPECT_TRUE(browse.GetDlgItem(ui::IDOK)->isEnabled());
    SaveScreen(browse, "Settings-ImageBrowser");
    browse.SelectPath(drive / "tall.BMP");
    EXPECT_EQ(browse.PreviewSize(), QSize(200, 275));
    QString error;
    NextBoxAnswers(kBoxOk, &error);
    browse.SelectPath(drive / "broken.jpg");
    EXPECT_EQ(error, "Unable to load image file");
    // The picture selected before had enabled OK; one that cannot be loaded has to disable it
    // again.
    EXPECT_FALSE(browse.GetDlgItem(ui::IDOK)->isEnabled());
}

}  // namespace
