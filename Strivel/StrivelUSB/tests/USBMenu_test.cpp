// The USB menu loaded by name: which buttons a user sees by rights and mode,
// and what the buttons ask of the host view.

#include <algorithm>

#include "Platform/Module.h"
#include "Shared/Contracts/DlgUSBBase.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Users/UserFile.h"
#include "Strivel/Settings/tests/SettingsTestKit.h"
#include "Strivel/StrivelUSB/DlgUSBMenu.h"

using namespace settingstest;

namespace {

// A document whose user has the given rights.
struct RightsDoc : CCommDocBase {
    stUserRecord user;
    bool supervisor = false, administrator = false, calibrationDrive = false;
    int setting2 = 0;
    bool HasPermission(uint32_t mask, uint8_t) override {
        // This mask is answered from the level bytes instead of the single permissions. A set byte
        // 1 passes by itself; byte 2 passes only while byte 0 is zero.
        if (mask == CDlgUSBMenu::kLevelsOnly) return user.bytes[1] || (user.bytes[2] && !user.bytes[0]);
        return CheckUserPermission(user, mask);
    }
    bool IsSupervisor() override { return supervisor; }
    bool IsAdministrator() override { return administrator; }
    bool IsCalibrationDrivePresent() override { return calibrationDrive; }
    int GetUnitSetting2() override { return setting2; }
};

// One row of the table: rights changes a fresh document, viewer goes into m_bViewerMode, and shown
// lists the buttons that must be visible. Buttons of kAll missing from shown must be hidden. The
// label becomes the test's name.
struct MenuCase {
    const char* label;
    std::function<void(RightsDoc&)> rights;
    uint8_t viewer;
    std::vector<int> shown;
};

// The buttons whose visibility is checked. A button added to the menu has to be added here too, or
// no case looks at it.
const std::vector<int> kAll = {
    CDlgUSBMenu::IDC_EXPORT_CURVE, CDlgUSBMenu::IDC_SCREENSHOT, CDlgUSBMenu::IDC_PART_PROFILES, CDlgUSBMenu::IDC_IO_SETTINGS,
    CDlgUSBMenu::IDC_REAL_TIME, CDlgUSBMenu::IDC_USER_LOGS, CDlgUSBMenu::IDC_AUTO_LOGS, CDlgUSBMenu::IDC_SECURITY_LOGS,
    CDlgUSBMenu::IDC_CREATE_DEFAULT, CDlgUSBMenu::IDC_MANAGE_DEFAULTS, CDlgUSBMenu::IDC_SECURITY, CDlgUSBMenu::IDC_CALIBRATION,
    CDlgUSBMenu::IDC_SUPPORT_FILE, CDlgUSBMenu::IDC_UNIT_MODE};

// Keeps the module loaded while a test uses a menu whose code lives in it. The tests therefore
// destroy the menu themselves before TearDown lets the module go.
class MenuTest : public ScreenTest {
protected:
    // Gives null when the module or its function can't be found, which the expectation also
    // reports. A second call replaces the module handle, so the menu from the first call should be
    // gone by then.
    std::unique_ptr<CDlgUSBBase> Make(RightsDoc& doc) {
        m_module = platform::Module::Load(kStrivelUSBModule);
        auto* get = m_module ? m_module->Function<GetDlgUSBFn>(kGetDlgUSB) : nullptr;
        EXPECT_TRUE(get);
        return std::unique_ptr<CDlgUSBBase>(get ? get(&doc) : nullptr);
    }
    void TearDown() override {
        m_module.reset();
        ScreenTest::TearDown();
    }
    std::unique_ptr<platform::Module> m_module;
};
class USBMenu : public MenuTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(USBMenu, ShowsTheButtonsOfTheUsersRightsAndTheProgramsMode) {
    RightsDoc doc;
    GetParam().rights(doc);
    std::unique_ptr<CDlgUSBBase> menu = Make(doc);
    ASSERT_TRUE(menu);
    // Set before Create, because the menu works out its visibility while it is being set up.
    menu->m_bViewerMode = GetParam().viewer;
    menu->Create();
    for (int id : kAll) {
        const bool expected = std::find(GetParam().shown.begin(), GetParam().shown.end(), id) != GetParam().shown.end();
        // Qt calls a control visible only if its window is shown as well, so this relies on Create
        // having shown the menu.
        EXPECT_EQ(menu->GetDlgItem(id)->isVisible(), expected) << "button " << id;
    }
    // One picture is enough, so it is taken from the case that shows every button.
    if (std::string(GetParam().label) == "AllRights") SaveScreen(*menu, "StrivelUSB-Menu-AllRights");
    menu.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Rights, USBMenu,
    ::testing::Values(
        MenuCase{"OnlyManageLogs", [](RightsDoc& d) { d.user.SetPermission(PERM_MANAGE_LOGS, 1); }, 0,
                 {CDlgUSBMenu::IDC_EXPORT_CURVE, CDlgUSBMenu::IDC_SCREENSHOT, CDlgUSBMenu::IDC_USER_LOGS}},
        MenuCase{"MostRightsSupervisorOnHardware2",
                 [](RightsDoc& d) {
                     d.user.bytes[1] = 1;
                     d.supervisor = true;
                     // Supervisor and setting 2 together bring up Set Unit Mode without
                     // administrator. Calibration stays hidden, because this document reports no
                     // calibration drive.
                     d.setting2 = 2;
                 },
                 0,
                 {CDlgUSBMenu::IDC_EXPORT_CURVE, CDlgUSBMenu::IDC_SCREENSHOT, CDlgUSBMenu::IDC_PART_PROFILES,
                  CDlgUSBMenu::IDC_IO_SETTINGS, CDlgUSBMenu::IDC_REAL_TIME, CDlgUSBMenu::IDC_USER_LOGS,
                  CDlgUSBMenu::IDC_AUTO_LOGS, CDlgUSBMenu::IDC_SECURITY_LOGS, CDlgUSBMenu::IDC_CREATE_DEFAULT,
                  CDlgUSBMenu::IDC_MANAGE_DEFAULTS, CDlgUSBMenu::IDC_SECURITY, CDlgUSBMenu::IDC_SUPPORT_FILE,
                  CDlgUSBMenu::IDC_UNIT_MODE}},
        MenuCase{"AllRightsInViewerMode",
                 [](RightsDoc& d) {
                     // The same rights as in the AllRights case below. Viewer mode alone takes
                     // away Security, Calibration, the support file and Set Unit Mode, which
                     // leaves 10 of the 14 buttons.
                     d.user.bytes[2] = 1;
                     d.supervisor = d.administrator = d.calibrationDrive = true;
                 },
                 1,
                 {CDlgUSBMenu::IDC_EXPORT_CURVE, CDlgUSBMenu::IDC_SCREENSHOT, CDlgUSBMenu::IDC_PART_PROFILES,
                  CDlgUSBMenu::IDC_IO_SETTINGS, CDlgUSBMenu::IDC_REAL_TIME, CDlgUSBMenu::IDC_USER_LOGS,
                  CDlgUSBMenu::IDC_AUTO_LOGS, CDlgUSBMenu::IDC_SECURITY_LOGS, CDlgUSBMenu::IDC_CREATE_DEFAULT,
                  CDlgUSBMenu::IDC_MANAGE_DEFAULTS}},
        MenuCase{"AllRights",
                 [](RightsDoc& d) {
                     d.user.bytes[2] = 1;
                     d.supervisor = d.administrator = d.calibrationDrive = true;
                 },
                 0, kAll}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(MenuTest, SecurityAsksTheViewForTheUserManagerAndUnitModeSaysWhetherTheSwitchIsFree) {
    RecordingHost host({UM_OPEN_SETTINGS, UM_SET_UNIT_MODE, UM_EXPORT_CURVE});
    // Both passes show Set Unit Mode but for different reasons: the first through supervisor and
    // setting 2, the second also through administrator and all rights.
    for (bool allRights : {false, true}) {
        RightsDoc doc;
        // Byte 1 gives most rights in the first pass, byte 2 all rights in the second.
        doc.user.bytes[allRights ? 2 : 1] = 1;
        doc.supervisor = true;
        doc.setting2 = 2;
        doc.administrator = allRights;
        doc.user.SetPermission(PERM_SECURITY, 1);
        std::unique_ptr<CDlgUSBBase> menu = Make(doc);
        menu->m_pHostView = &host;
        menu->Create();
        ASSERT_TRUE(uitest::Click(*menu, CDlgUSBMenu::IDC_SECURITY));
        EXPECT_EQ(menu->m_nResult & 1, 1);
        ASSERT_TRUE(uitest::Click(*menu, CDlgUSBMenu::IDC_SCREENSHOT));
        // Clicked last, because this button closes the menu.
        ASSERT_TRUE(uitest::Click(*menu, CDlgUSBMenu::IDC_UNIT_MODE));
        // The menu posts its requests, so the host sees none of them until the events are
        // processed.
        QApplication::processEvents();
        ASSERT_EQ(host.seen.size(), 3u);
        EXPECT_EQ(host.seen[0].id, UM_OPEN_SETTINGS);
        EXPECT_EQ(host.seen[1].id, UM_EXPORT_CURVE);
        EXPECT_EQ(host.seen[1].w, 4u);
        EXPECT_EQ(host.seen[2].id, UM_SET_UNIT_MODE);
        // Only the second pass has administrator and all rights together, so only there is the
        // switch free.
        EXPECT_EQ(host.seen[2].w, allRights ? 1u : 0u);
        // The host lives through both passes; without this the count of 3 would fail in the
        // second.
        host.seen.clear();
        menu.reset();
    }
}

}  // namespace

namespace {

TEST_F(MenuTest, TheExportCurveDialogAsksForTheLearnTheRunOrBothCurves) {
    RecordingHost host({UM_EXPORT_CURVE});
    RightsDoc doc;
    std::unique_ptr<CDlgUSBBase> menu = Make(doc);
    menu->m_pHostView = &host;
    menu->Create();
    // Set up before the click, since the click does not return until the modal dialog has closed.
    OnModalWith(CDlgExportCurve::IDC_LEARN, [](ui::Dialog& d) {
        SaveScreen(d, "StrivelUSB-ExportCurve");
        // Three clicks in one visit also show that a choice leaves the dialog open.
        for (int id : {CDlgExportCurve::IDC_LEARN, CDlgExportCurve::IDC_RUN, CDlgExportCurve::IDC_BOTH})
            EXPECT_TRUE(uitest::Click(d, id));
        // Ends the modal dialog, so that the click on the menu can return.
        uitest::Click(d, ui::IDOK);
    });
    ASSERT_TRUE(uitest::Click(*menu, CDlgUSBMenu::IDC_EXPORT_CURVE));
    QApplication::processEvents();
    ASSERT_EQ(host.seen.size(), 3u);
    // The values follow the click order: learn 1, run 0, both 2.
    EXPECT_EQ(host.seen[0].w, 1u);
    EXPECT_EQ(host.seen[1].w, 0u);
    EXPECT_EQ(host.seen[2].w, 2u);
    menu.reset();
}

}  // namespace
