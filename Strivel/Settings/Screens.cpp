/*
 * Builds a small demonstration unit on disk and photographs the settings dialogs against it. The
 * folders and user files are written first, because the user manager and the file manager read
 * them from there. Each dialog is then set up, created without a modal loop, captured and ended,
 * and the pictures are returned in the order they were taken.
 */
#include "Strivel/Settings/Screens.h"

#include <memory>

#include "Shared/Users/UserFile.h"
#include "Strivel/Settings/BrowseImages.h"
#include "Strivel/Settings/DlgBarcode.h"
#include "Strivel/Settings/DlgSettings.h"
#include "Strivel/Settings/FileKinds.h"
#include "Strivel/Settings/FileManager.h"
#include "Strivel/Settings/UserManager.h"

namespace fs = std::filesystem;

namespace usermanager {

namespace {

void AddUser(const fs::path& folder, const std::string& name, bool supervisor) {
    stUserRecord record;
    record.SetPasscode("1234");
    if (supervisor) record.bytes[stUserRecord::kMostRights] = 1;
    WriteUserFile(UserFilePath(folder, name), record);
}

// The screen must be fully set up before the call, since Create() comes first here. It is ended
// before the caller's object goes out of scope.
template <class Screen>
ui::ScreenShot Take(const QString& name, Screen& screen) {
    screen.Create();
    ui::ScreenShot s = ui::TakeScreenShot(name, screen);
    screen.EndDialog(ui::IDOK);
    return s;
}

}  // namespace

std::vector<ui::ScreenShot> RenderScreens(const fs::path& programFolder) {
    const fs::path users = programFolder / "Users";
    const fs::path drive = programFolder / "drive";
    std::error_code ec;
    fs::create_directories(users, ec);
    fs::create_directories(drive / "Users", ec);
    AddUser(users, "default", false);
    AddUser(users, "Supervisor", true);
    AddUser(drive / "Users", "Setter", false);

    std::vector<ui::ScreenShot> shots;
    // Mode 20 lies above 19, so the second picture lacks the Zone Settings box.
    for (uint8_t unitMode : {uint8_t(1), uint8_t(20)}) {
        CDlgUserManager manager;
        manager.m_ProgramFolder = programFolder;
        manager.m_strDrivePath = QString::fromStdString(drive.string());
        manager.m_nUnitMode = unitMode;
        manager.Create();
        // The selection needs the filled user list, so it comes between Create() and the capture;
        // that is why Take() is not used here.
        manager.SelectUser("Supervisor");
        shots.push_back(ui::TakeScreenShot(unitMode == 1 ? "user-manager" : "user-manager-tdm", manager));
        manager.EndDialog(ui::IDOK);
    }
    // This user lives in memory and has no file written from here. Both editors work on it through
    // a pointer, so it must outlive them.
    CObjSecurity user;
    user.m_strName = "Setter";
    user.m_Record.SetPermission(PERM_LEARN, 1);
    for (uint8_t mode : {CDlgSettings::MODE_FUNCTIONALITY, CDlgSettings::MODE_VISIBILITY}) {
        CDlgSettings editor(&user, mode, 1);
        shots.push_back(Take(mode == CDlgSettings::MODE_FUNCTIONALITY ? "edit-functionality" : "edit-visibility",
                             editor));
    }
    {
        auto options = std::make_shared<stBarcode>();
        options->enabled = 1;
        options->userPrefix = "UR";
        CDlgBarcode barcode(options);
        shots.push_back(Take("user-barcode", barcode));
    }
    // The table entries are held by pointer, so the loop passes the shared setups to Setup()
    // without copying them.
    for (const auto& [name, kind] : {std::pair{"file-manager-users", &filemanager::kUserFiles},
                                     std::pair{"file-manager-logs", &filemanager::kUserLogs},
                                     std::pair{"file-manager-parts", &filemanager::kPartProfiles},
                                     std::pair{"file-manager-defaults", &filemanager::kDefaultSettings}}) {
        CDlgFileManager files;
        files.Setup(QString::fromStdString(drive.string()), QString::fromStdString(programFolder.string()), *kind);
        shots.push_back(Take(name, files));
    }
    {
        CDlgBrowseImages images;
        images.m_RootFolder = drive;
        images.m_strCaption = "Part images";
        shots.push_back(Take("browse-images", images));
    }
    return shots;
}

}  // namespace usermanager
