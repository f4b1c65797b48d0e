/*
 * Registers two message handlers on the view and runs a screen from a plug-in module for each.
 * Both launchers hold a pluginlaunch::Launch on the stack, fetch one exported function through it
 * and return quietly when the export is absent. The document supplies the data folder, unit mode,
 * viewer flag and language, while DrivePath picks the drive. The USB menu needs a document; the
 * settings screen also runs without one.
 */
#include "Strivel/Strivel/View/SettingsLaunch.h"

#include <memory>

#include "Platform/Module.h"
#include "Platform/RemovableDrives.h"
#include "Shared/Contracts/DlgUSBBase.h"
#include "Shared/Contracts/SettingsBase.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/View/CommView.h"
#include "Strivel/Strivel/View/PluginLaunch.h"

namespace settingslaunch {

std::string DrivePath(CCommView& view) {
    CCommDoc* doc = view.Document();
    if (doc && !doc->GetDrivePath().empty()) return doc->GetDrivePath();
    const std::vector<std::string> drives = platform::RemovableMountPoints();
    return drives.empty() ? std::string() : drives.front();
}

void Install(CCommView& view) {
    ui::MessageMap& map = ui::MessageMap::Of(&view);
    map.On(UM_OPEN_USB_MENU, [&view](ui::Message&) -> ui::LRESULT {
        OpenUsbMenu(view);
        return 0;
    });
    map.On(UM_OPEN_SETTINGS, [&view](ui::Message&) -> ui::LRESULT {
        OpenSettings(view);
        return 0;
    });
}

void OpenUsbMenu(CCommView& view) {
    CCommDoc* doc = view.Document();
    if (!doc) return;
    // The menu is made after the launch, so it goes before the module is unloaded.
    pluginlaunch::Launch run(view, {kStrivelUSBModule, kGetDlgUSB, /*busy*/ true, "Unable to load USB Dialog File",
                                    "Unable to load USB Dialog"});
    auto* factory = run.Export<GetDlgUSBFn*>();
    if (!factory) return;
    std::unique_ptr<CDlgUSBBase> menu(factory(doc));
    if (!menu) return;
    menu->m_pHostView = &view;
    menu->m_strDrivePath = QString::fromStdString(DrivePath(view));
    menu->m_strDataFolder = QString::fromStdString(doc->DataFolder());
    menu->m_nUnitMode = doc->GetUnitMode();
    menu->m_bViewerMode = doc->IsViewerMode() ? 1 : 0;
    menu->m_bLogPlayerMode = doc->m_bLogPlayerRunning;
    menu->m_pLanguage = &doc->m_Language;
    menu->ApplyLanguage();
    menu->DoModal();
    // Bit 0 of the result is tested alone, so other bits may be set beside it. It has to be read
    // before the menu is destroyed below.
    if (menu->m_nResult & 1) doc->CreateDefaultUsers();
    menu.reset();
    view.update();
}

void OpenSettings(CCommView& view) {
    CCommDoc* doc = view.Document();
    pluginlaunch::Launch run(view, {kSettingsModule, kShowSettings, /*busy*/ true});
    auto* show = run.Export<ShowSettingsFn*>();
    if (!show) return;
    const std::string drive = DrivePath(view);
    // The settings screens list and write the unit's files: the data folder.
    const std::string folder = doc ? doc->DataFolder() : platform::DataFolder().string() + "/";
    const uint8_t viewer = doc && doc->IsViewerMode() ? 1 : 0;
    // The module gets the addresses of locals, which are valid until this call returns. Without a
    // document it receives null for document and language, and 0 for viewer flag and unit mode.
    show(doc, &drive, &folder, &viewer, doc ? &doc->m_Language : nullptr, doc ? doc->GetUnitMode() : 0);
}

}  // namespace settingslaunch
