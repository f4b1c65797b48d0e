// The log viewer installer's dialog headless, with the system's answers
// (rights, elevation, running programs, questions) played by the test.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>

#include <filesystem>
#include <fstream>
#include <thread>

#include "Platform/Module.h"
#include "Platform/Ui/tests/UiTest.h"
#include "StrivelSoftware/SV900Update/SV900UpdateDlg.h"
#include "tests/support/TestFolders.h"
#include "tests/support/Waits.h"
#include "tools/SfxPack/SfxPack.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Gives each test a packed installer with one small row and its own folders under a temporary
// root. The hooks answer from the fixture's members and record what the dialog asked, so a test
// sets the members and then checks the records.
class InstallerDialog : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::App();
        std::string error;
        ASSERT_TRUE(sfxpack::WriteInstaller(platform::ProgramFolder() / "SV900Update", root.Path() / "installer",
                                            {{"Strivel", "SVSoftware\\", "viewer"}}, &error))
            << error;
        paths.installer = root.Path() / "installer";
        paths.systemFolder = root.Path() / "system";
        paths.desktop = root.Path() / "Desktop";
        fs::create_directories(paths.desktop);
        // The hooks capture the fixture and read its members when called, so a test can still
        // change an answer after SetUp.
        hooks.isAdministrator = [this] { return admin; };
        hooks.restartElevated = [this](const std::string& folder) {
            elevatedWith.push_back(folder);
            return elevationGranted;
        };
        hooks.listProcesses = [this] { return processes; };
        hooks.askRetry = [this](const QString&) {
            ++questions;
            // The viewer "closes" at the second question. The first retry therefore finds it still
            // running and asks again, and the second finds an empty list, which ends the loop.
            if (questions >= 2) processes.clear();
            return retry;
        };
        hooks.showError = [this](const QString& title, const QString& text) { errors << title + ": " + text; };
    }
    // The dialog is created without a modal loop, so the test keeps control and can click or pump
    // events itself.
    std::unique_ptr<CSV900UpdateDlg> Open(const std::string& commandLineFolder = {}) {
        auto d = std::make_unique<CSV900UpdateDlg>(paths, root.Path() / "Default Viewer", commandLineFolder, hooks);
        d->Create();
        return d;
    }
    testsupport::TempFolder root{"installer-dialog"};
    LogViewerInstallPaths paths;
    CSV900UpdateDlg::Hooks hooks;
    bool admin = true, elevationGranted = true, retry = true;
    std::vector<std::string> elevatedWith;
    std::vector<platform::ProcessEntry> processes;
    int questions = 0;
    QStringList errors;
};

TEST_F(InstallerDialog, OpensOnTheDefaultFolderInInstallMode) {
    auto d = Open();
    EXPECT_EQ(d->windowTitle(), "Update Log Viewer");
    EXPECT_TRUE(d->Item<QRadioButton>(CSV900UpdateDlg::IDC_INSTALL)->isChecked());
    EXPECT_EQ(d->GetDlgItemText(ui::IDOK), "Install Log Viewer");
    // The default folder is passed without a final slash and the dialog shows it with one.
    EXPECT_EQ(d->GetDlgItemText(CSV900UpdateDlg::IDC_FOLDER).toStdString(), (root.Path() / "Default Viewer").string() + "/");
    EXPECT_TRUE(d->GetDlgItem(ui::IDOK)->isEnabled());
    // The default folder was never created, so switching to update finds no program there and the
    // button goes grey.
    ASSERT_TRUE(uitest::Click(*d, CSV900UpdateDlg::IDC_UPDATE));
    EXPECT_EQ(d->GetDlgItemText(ui::IDOK), "Update Log Viewer");
    EXPECT_FALSE(d->GetDlgItem(ui::IDOK)->isEnabled()) << "nothing to update in that folder";
}

TEST_F(InstallerDialog, WithoutRightsItRestartsElevatedWithTheFolder) {
    admin = false;
    // Both answers end this copy with IDCANCEL and install nothing. They differ only in the error
    // message, which a refusal alone brings up.
    for (bool granted : {true, false}) {
        elevationGranted = granted;
        elevatedWith.clear();
        errors.clear();
        auto d = Open();
        ASSERT_TRUE(uitest::Click(*d, ui::IDOK));
        EXPECT_EQ(elevatedWith, (std::vector<std::string>{(root.Path() / "Default Viewer").string() + "/"}));
        EXPECT_EQ(d->result(), ui::IDCANCEL) << "this copy ends";
        EXPECT_EQ(errors.size(), granted ? 0 : 1);
        EXPECT_FALSE(fs::exists(root.Path() / "Default Viewer" / "Strivel"));
    }
}

TEST_F(InstallerDialog, TheElevatedCopyWaitsForTheViewerToCloseThenInstalls) {
    // The log player counts as the viewer running, not just the main program.
    processes = {{"svlogplayer", 5}};
    const std::string folder = (root.Path() / "Chosen").string();
    // Nothing is clicked in this test: passing a folder on the command line is enough to start the
    // work.
    auto d = Open(folder);
    const auto end = std::chrono::steady_clock::now() + testsupport::kEventLimit;
    // The dialog hides when the installation is done. The time limit turns a dialog that never
    // closes into failed expectations instead of a hang.
    while (d->isVisible() && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(questions, 2) << "asked again while the log player ran";
    EXPECT_EQ(d->result(), ui::IDOK);
    std::ifstream in(fs::path(folder) / "Strivel");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "viewer");
    EXPECT_TRUE(fs::exists(paths.desktop / kDesktopEntryName)) << "a new installation gets its desktop entry";
}

TEST_F(InstallerDialog, CancelWhileTheViewerRunsKeepsTheDialogOpen) {
    processes = {{"strivel", 5}};
    // Refusing the retry ends the attempt after a single question, before any file is written, and
    // the dialog stays usable.
    retry = false;
    auto d = Open();
    ASSERT_TRUE(uitest::Click(*d, ui::IDOK));
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->GetDlgItem(ui::IDCANCEL)->isEnabled());
    EXPECT_FALSE(fs::exists(root.Path() / "Default Viewer" / "Strivel"));
}

}  // namespace
