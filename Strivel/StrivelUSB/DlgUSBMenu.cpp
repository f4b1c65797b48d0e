/*
 * Builds the USB menu from two tables, shows or hides its buttons by rights and mode, and turns
 * each click into a dialog, a support archive or a message to the host view. The constructor lays
 * out the controls in English; OnInitDialog then puts in the translated texts and the visibility,
 * so the language, document and mode fields must be set before it runs. Clicks go through
 * OnCommand. m_pSupportProgress ties the archive steps together: while it is set, OK, Cancel, Set
 * Unit Mode and a second archive are held back.
 */
#include "Strivel/StrivelUSB/DlgUSBMenu.h"

#include <QGroupBox>

#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/DlgProgressBar.h"
#include "Shared/Users/UserFile.h"
#include "Strivel/Settings/FileKinds.h"
#include "Strivel/Settings/FileManager.h"

using namespace filemanager;

namespace {

// A button or group box of the menu: its control, text number, English text and place.
struct MenuItem {
    int id;
    int number;
    const char* text;
    QRect rect;
};

// The constructor and OnInitDialog both walk this table, so a new button needs a row here and also
// a case in KindOf or OnCommand. Places are x, y, width and height in the 760 by 400 client area:
// Create starts at 520 and is 105 wide, so it ends at 625 and leaves a gap of 10 before Manage at
// 635.
constexpr MenuItem kButtons[] = {
    {CDlgUSBMenu::IDC_EXPORT_CURVE, 669, "Export Curve...", {20, 35, 220, 50}},
    {CDlgUSBMenu::IDC_SCREENSHOT, 651, "Save Curve Screenshot...", {20, 95, 220, 50}},
    {CDlgUSBMenu::IDC_SECURITY, 533, "Security", {20, 205, 220, 50}},
    {CDlgUSBMenu::IDC_UNIT_MODE, 713, "Set Unit Mode", {20, 265, 220, 50}},
    {CDlgUSBMenu::IDC_SUPPORT_FILE, 644, "Create Vexum Support File", {20, 325, 220, 50}},
    {CDlgUSBMenu::IDC_PART_PROFILES, 697, "Part Profile Manager", {270, 35, 220, 50}},
    {CDlgUSBMenu::IDC_IO_SETTINGS, 670, "I/O Settings", {270, 95, 220, 50}},
    {CDlgUSBMenu::IDC_REAL_TIME, 530, "Manage Real Time", {270, 155, 220, 50}},
    {CDlgUSBMenu::IDC_CALIBRATION, 1182, "Manage Calibration", {270, 215, 220, 50}},
    {CDlgUSBMenu::IDC_USER_LOGS, 703, "Manage User Logs", {520, 35, 220, 50}},
    {CDlgUSBMenu::IDC_AUTO_LOGS, 554, "Manage Auto Logs", {520, 95, 220, 50}},
    {CDlgUSBMenu::IDC_SECURITY_LOGS, 708, "Manage Security Logs", {520, 155, 220, 50}},
    {CDlgUSBMenu::IDC_CREATE_DEFAULT, 535, "Create", {520, 265, 105, 50}},
    {CDlgUSBMenu::IDC_MANAGE_DEFAULTS, 536, "Manage", {635, 265, 105, 50}},
};

constexpr MenuItem kGroups[] = {
    {CDlgUSBMenu::IDC_GROUP_CURVE, 709, "Current curve", {10, 10, 240, 150}},
    {CDlgUSBMenu::IDC_GROUP_SETTINGS, 1511, "Settings", {10, 180, 240, 210}},
    {CDlgUSBMenu::IDC_GROUP_FILES, 712, "Files", {260, 10, 240, 270}},
    {CDlgUSBMenu::IDC_GROUP_LOGS, 710, "Log files", {510, 10, 240, 210}},
    {CDlgUSBMenu::IDC_GROUP_DEFAULT, 711, "Default", {510, 240, 240, 90}},
};

// Tells whether a button opens the file manager and, if so, with which setup. OnCommand takes null
// as "not a file manager button" and goes on to its own switch.
const FileKindSetup* KindOf(int id) {
    switch (id) {
    case CDlgUSBMenu::IDC_PART_PROFILES: return &kPartProfiles;
    case CDlgUSBMenu::IDC_IO_SETTINGS: return &kIoSettings;
    case CDlgUSBMenu::IDC_REAL_TIME: return &kRealTimeFiles;
    case CDlgUSBMenu::IDC_CALIBRATION: return &kCalibrationReports;
    case CDlgUSBMenu::IDC_USER_LOGS: return &kUserLogs;
    case CDlgUSBMenu::IDC_AUTO_LOGS: return &kAutoLogs;
    case CDlgUSBMenu::IDC_SECURITY_LOGS: return &kSecurityLogs;
    case CDlgUSBMenu::IDC_MANAGE_DEFAULTS: return &kDefaultSettings;
    default: return nullptr;
    }
}

}  // namespace

// The document is kept as a plain pointer and must outlive the menu. It may be null: the menu then
// shows just the two curve buttons and OK.
CDlgUSBMenu::CDlgUSBMenu(CCommDocBase* doc, QWidget* parent) : CDlgUSBBase(parent) {
    m_pHostDoc = doc;
    setWindowTitle("USB");
    SetClientSize(760, 400);
    // The boxes go in before the buttons, so that the buttons lie above the boxes around them.
    for (const MenuItem& g : kGroups) AddControl(g.id, new QGroupBox(g.text), g.rect);
    for (const MenuItem& b : kButtons) AddControl(b.id, new ui::PictureButton(b.text), b.rect);
    AddControl(ui::IDOK, new ui::PictureButton, QRect(650, 335, 90, 55));
    // Progress of the support archive: 1 sets the range from lParam, 2 moves one step and 3 ends
    // it. An archive of five steps would send 1 with lParam 5, then 2 five times, then 3. Without
    // a progress window the answer is -1.
    Messages().On(UM_SUPPORT_ARCHIVE_PROGRESS, [this](ui::Message& m) -> ui::LRESULT {
        if (!m_pSupportProgress) return -1;
        if (m.wParam == 1) {
            m_pSupportProgress->SetRange(0, int(m.lParam));
            m_pSupportProgress->SetPos(0);
        } else if (m.wParam == 2) {
            m_pSupportProgress->StepIt();
        } else if (m.wParam == 3) {
            m_pSupportProgress->hide();
            // Clearing the pointer makes SupportFileRunning false, which lets the user close the
            // menu again.
            m_pSupportProgress.reset();
        }
        return 0;
    });
}

// Defined here because the header only forward-declares CDlgProgressBar, and unique_ptr needs the
// full type to delete it.
CDlgUSBMenu::~CDlgUSBMenu() = default;

bool CDlgUSBMenu::OnInitDialog() {
    SetBackgroundColour(DialogBackgroundColour());
    ApplyVisibility();
    for (const MenuItem& b : kButtons) SetControlText(b.id, b.number, b.text);
    for (const MenuItem& g : kGroups) {
        // When no text comes back, the box keeps the English title given by the constructor.
        const QString text = LanguageText(g.number, QString());
        if (!text.isEmpty())
            if (auto* box = Item<QGroupBox>(g.id)) box->setTitle(text);
    }
    if (const auto images = ui::ImageRes::Load())
        if (auto* b = Item<ui::PictureButton>(ui::IDOK)) b->SetImage(images.get(), 154);
    return true;
}

// Runs once, from OnInitDialog, so a later change of rights or mode does not show in an open menu.
// Export Curve and the screenshot button are not touched here and stay visible for every user.
void CDlgUSBMenu::ApplyVisibility() {
    CCommDocBase* doc = m_pHostDoc;
    auto has = [doc](uint32_t mask) { return doc && doc->HasPermission(mask, 0); };
    const bool viewer = m_bViewerMode != 0;
    ShowItem(IDC_PART_PROFILES, has(PERM_MANAGE_PARTS));
    ShowItem(IDC_IO_SETTINGS, has(PERM_MANAGE_PARTS));
    ShowItem(IDC_REAL_TIME, has(PERM_MANAGE_REAL_TIME));
    ShowItem(IDC_USER_LOGS, has(PERM_MANAGE_LOGS));
    ShowItem(IDC_AUTO_LOGS, has(PERM_MANAGE_AUTO_LOGS));
    ShowItem(IDC_SECURITY_LOGS, has(PERM_MANAGE_SECURITY_LOGS));
    ShowItem(IDC_CREATE_DEFAULT, has(kLevelsOnly));
    ShowItem(IDC_MANAGE_DEFAULTS, has(kLevelsOnly));
    // Viewer mode hides this button and the three below it, whatever rights the user has.
    ShowItem(IDC_SECURITY, !viewer && has(PERM_SECURITY));
    ShowItem(IDC_CALIBRATION, !viewer && doc && doc->IsCalibrationDrivePresent());
    ShowItem(IDC_SUPPORT_FILE, !viewer && doc && doc->IsSupervisor());
    // Three ways lead to this button: administrator, all rights, or a supervisor on a unit whose
    // setting 2 equals 2. A supervisor with setting 2 at 1 and neither of the others does not get
    // it.
    const bool unitMode = doc && (doc->IsAdministrator() || doc->HasPermission(PERM_ALL_RIGHTS_ONLY, 0) ||
                                  (doc->IsSupervisor() && doc->GetUnitSetting2() == 2));
    ShowItem(IDC_UNIT_MODE, !viewer && !m_bLogPlayerMode && unitMode);
}

void CDlgUSBMenu::OnCommand(int id) {
    if (KindOf(id)) return OpenFileManager(id);
    switch (id) {
    case IDC_EXPORT_CURVE: return ExportCurve();
    case IDC_SCREENSHOT:
        // The export dialog sends the same message with 0, 1 or 2; the value 4 sets the screenshot
        // apart from those.
        ui::PostMessage(m_pHostView, UM_EXPORT_CURVE, 4);
        return;
    case IDC_CREATE_DEFAULT:
        ui::PostMessage(m_pHostView, UM_SAVE_DEFAULT);
        return;
    case IDC_SECURITY:
        ui::PostMessage(m_pHostView, UM_OPEN_SETTINGS);
        // Sets bit 0 and keeps the other bits, so that whoever reads m_nResult can tell that the
        // settings were asked for. The menu itself stays open.
        m_nResult |= 1;
        return;
    case IDC_SUPPORT_FILE: return StartSupportFile();
    case IDC_UNIT_MODE: return SetUnitMode();
    default: CDlgUSBBase::OnCommand(id);
    }
}

// While the support file is made the menu stays.
void CDlgUSBMenu::OnOK() {
    if (!SupportFileRunning()) CDlgUSBBase::OnOK();
}
void CDlgUSBMenu::OnCancel() {
    if (!SupportFileRunning()) CDlgUSBBase::OnCancel();
}

// The id must be one that KindOf knows, since its result is dereferenced unchecked; OnCommand
// makes sure of that.
void CDlgUSBMenu::OpenFileManager(int id) {
    CDlgFileManager manager(this);
    manager.m_pLanguage = m_pLanguage;
    manager.m_pHostDoc = m_pHostDoc;
    manager.Setup(m_strDrivePath, m_strDataFolder, *KindOf(id));
    manager.DoModal();
}

void CDlgUSBMenu::ExportCurve() {
    CDlgExportCurve dialog(m_pHostView, this);
    dialog.m_pLanguage = m_pLanguage;
    dialog.DoModal();
}

// The progress window is made before the archive starts, because a progress message that came
// earlier would get -1 and be lost. Its presence also makes a second click do nothing.
void CDlgUSBMenu::StartSupportFile() {
    if (SupportFileRunning() || !m_pHostDoc) return;
    m_pSupportProgress = std::make_unique<CDlgProgressBar>(this);
    m_pSupportProgress->Create();
    m_pSupportProgress->SetTitle(LanguageText(644, "Creating Vexum Support file"));
    m_pSupportProgress->SetWaitText(LanguageText(160, "Please wait"));
    m_pHostDoc->StartSupportArchive(this);
}

void CDlgUSBMenu::SetUnitMode() {
    if (SupportFileRunning()) return;
    // Seeing the button is not enough for a free switch: that takes administrator and all rights
    // together. A supervisor who got here through setting 2 posts 0.
    const bool free = m_pHostDoc && m_pHostDoc->IsAdministrator() && m_pHostDoc->HasPermission(PERM_ALL_RIGHTS_ONLY, 0);
    ui::PostMessage(m_pHostView, UM_SET_UNIT_MODE, free ? 1 : 0);
    // The request is addressed to the host view, not to this menu, so closing the menu now does
    // not take it back.
    EndDialog(ui::IDOK);
}

CDlgExportCurve::CDlgExportCurve(QObject* hostView, QWidget* parent) : CDlgLangBase(parent), m_pHostView(hostView) {
    setWindowTitle("Export Curve");
    SetClientSize(300, 260);
    AddControl(IDC_LEARN, new ui::PictureButton("Export Learn Curve"), QRect(20, 15, 260, 50));
    AddControl(IDC_RUN, new ui::PictureButton("Export Run Curve"), QRect(20, 75, 260, 50));
    AddControl(IDC_BOTH, new ui::PictureButton("Export Learn/Run Curve"), QRect(20, 135, 260, 50));
    AddControl(ui::IDOK, new ui::PictureButton, QRect(190, 195, 90, 55));
}

bool CDlgExportCurve::OnInitDialog() {
    SetBackgroundColour(DialogBackgroundColour());
    SetControlText(IDC_LEARN, 525, "Export Learn Curve");
    SetControlText(IDC_RUN, 526, "Export Run Curve");
    SetControlText(IDC_BOTH, 527, "Export Learn/Run Curve");
    if (const auto images = ui::ImageRes::Load())
        if (auto* b = Item<ui::PictureButton>(ui::IDOK)) b->SetImage(images.get(), 154);
    return true;
}

// A choice posts its request and leaves the dialog open, so several exports can be asked for in
// one visit. Learn is 1, run is 0 and both is 2.
void CDlgExportCurve::OnCommand(int id) {
    if (id == IDC_LEARN) ui::PostMessage(m_pHostView, UM_EXPORT_CURVE, 1);
    else if (id == IDC_RUN) ui::PostMessage(m_pHostView, UM_EXPORT_CURVE, 0);
    else if (id == IDC_BOTH) ui::PostMessage(m_pHostView, UM_EXPORT_CURVE, 2);
    else CDlgLangBase::OnCommand(id);
}
