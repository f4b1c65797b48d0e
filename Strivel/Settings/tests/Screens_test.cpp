// The user manager, its boxes and the file manager as the operator sees
// them: each lies within the panel with every control in reach, and the
// buttons that give a user rights are on show.
#include <gtest/gtest.h>

#include <map>

#include "Strivel/Settings/Screens.h"
#include "Strivel/Settings/UserManager.h"
#include "Strivel/Settings/tests/SettingsTestKit.h"

namespace {

// Renders the settings screens in one go and checks the report that comes with each picture:
// whether it was drawn, what lies off the panel and which controls are on show.
class SettingsScreens : public settingstest::ScreenTest {};

TEST_F(SettingsScreens, EveryScreenFitsThePanelWithItsButtonsInReach) {
    const auto shots = usermanager::RenderScreens(program);
    std::map<QString, const ui::ScreenShot*> byName;
    // The map points into shots, so that list has to stay alive and unchanged while the map is
    // used.
    for (const ui::ScreenShot& s : shots) byName[s.name] = &s;
    for (const char* name : {"user-manager", "user-manager-tdm", "edit-functionality", "edit-visibility",
                             "user-barcode", "file-manager-users", "file-manager-logs", "file-manager-parts",
                             "file-manager-defaults", "browse-images"})
        EXPECT_TRUE(byName.count(name)) << name << " not rendered";
    for (const ui::ScreenShot& s : shots) {
        EXPECT_FALSE(s.image.isNull()) << s.name.toStdString();
        EXPECT_TRUE(s.offPanel.isEmpty()) << s.name.toStdString() << ": " << s.offPanel.join("; ").toStdString();
    }
    // Stops here if the screen is missing, because looking it up with [] would insert a null
    // pointer that the loop below then follows.
    ASSERT_TRUE(byName.count("user-manager"));
    // The list type is spelled out because enum values and plain numbers are mixed, and no common
    // type could be deduced from them.
    for (int id : std::initializer_list<int>{CDlgUserManager::IDC_ADD, CDlgUserManager::IDC_REMOVE, CDlgUserManager::IDC_FUNCTIONALITY,
                   CDlgUserManager::IDC_VISIBILITY, CDlgUserManager::IDC_MANAGE_SECURITY,
                   CDlgUserManager::IDC_PASSCODE, CDlgUserManager::IDC_BARCODE, ui::IDOK, 1025, 1049, 1042})
        EXPECT_TRUE(byName["user-manager"]->shownControls.count(id)) << "control " << id;
    EXPECT_FALSE(byName["user-manager-tdm"]->shownControls.count(1035)) << "no zone settings on a TDM unit";
    ASSERT_TRUE(byName.count("file-manager-defaults"));
    for (int id : std::initializer_list<int>{1008, 1007, 1116, 1012, 1009, 1010, 1011, 1016, 1015, 1017, ui::IDOK})
        EXPECT_TRUE(byName["file-manager-users"]->shownControls.count(id)) << "control " << id;
}

}  // namespace
