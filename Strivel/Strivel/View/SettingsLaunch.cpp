#include "Strivel/Strivel/View/SettingsLaunch.h"

#include <memory>

#include "Platform/Module.h"
#include "Platform/RemovableDrives.h"
#include "Platform/Trace.h"
#include "Shared/Contracts/DlgUSBBase.h"
#include "Shared/Contracts/SettingsBase.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/View/CommView.h"

namespace settingslaunch {

namespace {

void ShowError(CCommView& view, const QString& text) {
    if (view.m_fnMessageBox) return view.m_fnMessageBox("Error", text);
    CBigMessageBox box(0, nullptr);
    box.ShowOnce("Error", text, CBigMessageBox::MB_FLAG_OK, false);
}

// Lowers the busy counter on every way out.
struct Busy {
    explicit Busy(CCommDoc& d) : doc(d) { ++doc.m_nBusy; }
    ~Busy() { --doc.m_nBusy; }
    CCommDoc& doc;
};

}  // namespace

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
    Busy busy(*doc);
    // Modules come from the program folder only, never from a drive.
    std::unique_ptr<platform::Module> module = platform::Module::Load(kStrivelUSBModule);
    if (!module) return ShowError(view, "Unable to load USB Dialog File");
    auto* factory = module->Function<GetDlgUSBFn>(kGetDlgUSB);
    if (!factory) return ShowError(view, "Unable to load USB Dialog");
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
    if (menu->m_nResult & 1) doc->CreateDefaultUsers();
    menu.reset();
    module.reset();
    view.update();
}

void OpenSettings(CCommView& view) {
    CCommDoc* doc = view.Document();
    std::unique_ptr<platform::Module> module = platform::Module::Load(kSettingsModule);
    auto* show = module ? module->Function<ShowSettingsFn>(kShowSettings) : nullptr;
    if (!show) return;
    const std::string drive = DrivePath(view);
    const std::string folder = doc ? doc->GetProgramFolder() : platform::ProgramFolder().string() + "/";
    const uint8_t viewer = doc && doc->IsViewerMode() ? 1 : 0;
    if (doc) ++doc->m_nBusy;
    show(doc, &drive, &folder, &viewer, doc ? &doc->m_Language : nullptr, doc ? doc->GetUnitMode() : 0);
    if (doc) --doc->m_nBusy;
    module.reset();
}

}  // namespace settingslaunch
