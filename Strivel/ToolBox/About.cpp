/*
 * Shows the About page with facts on the unit, system, firewall and network, and opens further
 * pages from its buttons. OnInitDialog fills the texts; after that a timer renews the network
 * line, and BuildUnitText runs again when the variant changes or the advanced page closes. While
 * that page is open, m_pAdvanced points to it, so that link and output changes reach it. The
 * system information page collects its text on a worker thread and polls for the result with a
 * timer. The caller's fields, such as language and configuration, must be set before a page
 * starts.
 */
#include "Strivel/ToolBox/About.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <fstream>

#include "Platform/FileVersion.h"
#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Dialogs/ListDialogs.h"
#include "Shared/Settings/Maker.h"
#include "Strivel/ToolBox/Advanced.h"
#include "Strivel/ToolBox/InfoTexts.h"
#include "Strivel/ToolBox/ToolBoxCommon.h"

namespace fs = std::filesystem;

namespace {

// Makes a wrapping text label that lets the page's background through. It has no parent yet; the
// callers hand it straight to AddControl.
QLabel* Label(const QString& text, bool bold = false) {
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setAttribute(Qt::WA_TranslucentBackground);
    if (bold) l->setFont(ui::MakeFont(17, 700, "MS Shell Dlg"));
    return l;
}

}  // namespace

CAbout::CAbout(QWidget* parent) : CDlgLangBase(parent) {
    setWindowTitle("About Strivel");
    SetClientSize(760, 470);
    AddControl(IDC_PICTURE, new QLabel, QRect(10, 10, 200, 120));
    AddControl(IDC_UNIT, Label(QString(), true), QRect(220, 10, 530, 190));
    AddControl(IDC_SYSTEM, Label(QString(), true), QRect(220, 205, 530, 115));
    // Drawn on the page's own light blue like the lines above it, so that a
    // new text needs no background of its own.
    AddControl(IDC_NETWORK, Label("Getting network information..", true), QRect(220, 325, 530, 50));
    AddControl(IDC_PDF, Label(QString()), QRect(220, 380, 530, 30));
    AddControl(IDC_VIEW_CHANGES, new QPushButton("View\nChanges"), QRect(10, 140, 200, 58));
    AddControl(IDC_VIEW_CALIBRATION, new QPushButton("View\nCalibration"), QRect(10, 204, 200, 58));
    AddControl(IDC_ADVANCED, new ui::PictureButton("ADV"), QRect(10, 268, 200, 58));
    AddControl(IDC_SYSTEM_INFO, new QPushButton("System\nInfo"), QRect(10, 332, 200, 58));
    AddControl(ui::IDOK, new ui::PictureButton("OK"), QRect(330, 405, 100, 60));
    toolbox::InstallPostedCommands(*this);
}

CAbout::~CAbout() = default;

fs::path CAbout::ProgramFolder() { return platform::ProgramFolder(); }

bool CAbout::OnEraseBkgnd(ui::DeviceContext& dc) { return OnEraseBkgndLightBlue(this, dc); }

bool CAbout::OnInitDialog() {
    EnableItem(IDC_ADVANCED, m_bAdvancedAllowed != 0);
    toolbox::SetButtonImage(*this, ui::IDOK, toolbox::kImageOk);
    const QImage picture = ui::ImageRes::LoadBitmap(toolbox::kImageAboutPicture);
    if (auto* l = Item<QLabel>(IDC_PICTURE); l && !picture.isNull()) l->setPixmap(QPixmap::fromImage(picture));
    BuildUnitText();

    std::unique_ptr<platform::FirewallCommands> commands = platform::SystemFirewallCommands();
    // Asked once and kept, because the system information page shows the same text. A later change
    // of the firewall appears when the About page is opened anew.
    m_strFirewall = toolbox::FirewallBlock(toolbox::QueryFirewall(*commands));
    const std::string os = platform::SystemInfo().OsName();
    // Without a system name the line break is left out too, so the firewall text starts at the
    // top.
    SetDlgItemText(IDC_SYSTEM, (os.empty() ? QString() : QString::fromStdString(os) + "\n") + m_strFirewall);

    std::error_code ec;
    // With the error code passed in, a failed check does not throw; it counts as a missing file
    // and disables the button.
    if (!fs::exists(ProgramFolder() / "Readme.txt", ec)) EnableItem(IDC_VIEW_CHANGES, false);
    SetControlText(IDC_VIEW_CHANGES, 2005, "View\nChanges");
    SetControlText(IDC_VIEW_CALIBRATION, 1166, "View\nCalibration");
    SetControlText(IDC_ADVANCED, 1022, "ADV");
    SetControlText(IDC_SYSTEM_INFO, 2084, "System\nInfo");
    // Fills the line at once, as the timer first fires a full period later.
    RefreshNetworkLine();
    SetTimer(kNetworkTimer, kNetworkPeriod);
    SetDlgItemText(IDC_PDF, toolbox::PdfViewerLine(ProgramFolder()));
    return true;
}

// The unit is null when there is no container or no device in it, and UnitText receives that null.
// The version is read afresh from the program's file on each call.
void CAbout::BuildUnitText() {
    const CObjConfig* unit = m_pConfigContainer ? m_pConfigContainer->m_spConfigDevice.get() : nullptr;
    const QString version = QString::fromStdString(
        platform::FileVersionText(ProgramFolder() / "Strivel", strivel::kMakerName, strivel::kMakerLegalForm));
    SetDlgItemText(IDC_UNIT, toolbox::UnitText(unit, m_nUnitMode, m_bHPXEnabled != 0, m_nHPXVariant, version));
    update();
}

void CAbout::RefreshNetworkLine() {
    const QString line = toolbox::NetworkLine(platform::NetworkSettings());
    // Writes the text only when it has changed, which spares the label a redraw on each tick.
    if (GetDlgItemText(IDC_NETWORK) != line) SetDlgItemText(IDC_NETWORK, line);
}

void CAbout::OnTimer(int id) {
    if (id == kNetworkTimer) RefreshNetworkLine();
}

void CAbout::SetHPXVariant(uint8_t variant) {
    m_nHPXVariant = variant;
    BuildUnitText();
}

// The state is kept as well as passed on, so that an advanced page opened later starts with the
// present one.
void CAbout::SetSerialLinkState(bool open) {
    m_bSerialLinkOpen = open ? 1 : 0;
    if (m_pAdvanced) m_pAdvanced->SetSerialLinkState(open);
}

// Unlike the link state, the bits are not kept: with no advanced page open they are dropped.
void CAbout::SetOutputStatus(uint32_t bits) {
    if (m_pAdvanced) m_pAdvanced->SetOutputStatus(bits);
}

void CAbout::OnCommand(int id) {
    switch (id) {
    case IDC_ADVANCED: OnAdvancedButton(); return;
    case IDC_VIEW_CHANGES: OnViewChanges(); return;
    case IDC_VIEW_CALIBRATION: OnViewCalibration(); return;
    case IDC_SYSTEM_INFO: OnSystemInfo(); return;
    case ui::IDOK:
        // Stops the network timer, then leaves the switch so that the base class still gets the
        // OK.
        KillTimer(kNetworkTimer);
        break;
    default: break;
    }
    CDlgLangBase::OnCommand(id);
}

void CAbout::OnAdvancedButton() {
    // The button is disabled in this case too; the check also covers a command that comes without
    // a click on it.
    if (!m_bAdvancedAllowed) return;
    CAdvanced page(this);
    page.m_pLanguage = m_pLanguage;
    page.m_pUserRecord = m_pUserRecord;
    page.m_bUserFromDrive = m_bUserFromDrive;
    page.m_pConfigContainer = m_pConfigContainer;
    page.m_bViewerMode = m_bViewerMode;
    page.m_pLinkTexts = m_pHPXTexts;
    // Points to this dialog's own member, so what is stored there remains when the page is gone.
    page.m_pSaveCurve = &m_SaveCurve;
    page.m_bSerialLinkOpen = m_bSerialLinkOpen;
    page.m_pHostDoc = m_pHostDoc;
    // DoModal keeps handling events, so SetSerialLinkState and SetOutputStatus can be called while
    // it runs. The pointer is valid just for that time and has to be cleared before the page on
    // the stack is destroyed.
    m_pAdvanced = &page;
    page.DoModal();
    m_pAdvanced = nullptr;
    // The page worked with the same configuration container, so the text is built again from its
    // present content.
    BuildUnitText();
}

void CAbout::OnViewChanges() {
    CDlgViewChanges changes(ProgramFolder() / "Readme.txt", this);
    changes.DoModal();
}

// Lets the user pick a calibration report and opens it in PdfShow if that is in the program
// folder, otherwise through xdg-open. Cancel or an empty selection ends it without a message.
void CAbout::OnViewCalibration() {
    const fs::path reports = platform::DataFolder() / "Reports";
    CDlgListFiles list;
    list.m_pLanguage = m_pLanguage;
    list.FillFileList(QString::fromStdString((reports / "*.pdf").string()),
                      LanguageText(1165, "Select Calibration Report to open"));
    if (list.DoModal() != ui::IDOK || list.GetSelection().isEmpty()) return;
    std::error_code ec;
    // The extension is put back onto the selected name, so a selection of Press1 opens
    // Reports/Press1.pdf.
    const std::string report = (reports / (list.GetSelection().toStdString() + ".pdf")).string();
    const fs::path viewer = ProgramFolder() / "PdfShow";
    // The report goes to the viewer as one argument: no shell ever reads it.
    if (fs::exists(viewer, ec) ? toolbox::StartProgram({viewer.string(), report})
                               : toolbox::StartProgram({"xdg-open", report}))
        return;
    // Reached when the chosen program did not start. If PdfShow exists but fails, xdg-open is not
    // tried.
    toolbox::ShowBigMessage("Error", "PDF Viewer not installed, contact Vexum for update.", toolbox::kButtonsOk);
}

void CAbout::OnSystemInfo() {
    const CObjConfig* unit = m_pConfigContainer ? m_pConfigContainer->m_spConfigDevice.get() : nullptr;
    CDlgSystemInfo info(this);
    info.m_pLanguage = m_pLanguage;
    info.m_strDaqLine = toolbox::DaqLine(unit);
    info.m_strFirewall = m_strFirewall;
    info.DoModal();
}

CDlgViewChanges::CDlgViewChanges(const fs::path& readme, QWidget* parent) : CDlgLangBase(parent), m_readme(readme) {
    SetClientSize(640, 480);
    auto* text = new QPlainTextEdit;
    text->setReadOnly(true);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    AddControl(IDC_TEXT, text, QRect(10, 10, 620, 390));
    AddControl(ui::IDOK, new ui::PictureButton("OK"), QRect(270, 410, 100, 60));
}

// Reads the file line by line and joins the lines with uniform line ends. A file that can't be
// opened gives an empty page, not an error.
bool CDlgViewChanges::OnInitDialog() {
    toolbox::SetButtonImage(*this, ui::IDOK, toolbox::kImageOk);
    std::ifstream in(m_readme);
    QString all;
    std::string line;
    while (std::getline(in, line)) all += QString::fromStdString(line) + "\r\n";
    if (auto* t = Item<QPlainTextEdit>(IDC_TEXT)) t->setPlainText(all);
    return true;
}

CDlgSystemInfo::CDlgSystemInfo(QWidget* parent) : CDlgLangBase(parent) {
    setWindowTitle("System Info");
    setFont(ui::MakeFont(10, 400, "Microsoft Sans Serif"));
    SetClientSize(520, 460);
    auto* text = new QLabel("Retrieving system information, Please wait");
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    AddControl(IDC_TEXT, text, QRect(10, 10, 500, 370));
    AddControl(ui::IDOK, new ui::PictureButton("OK"), QRect(210, 390, 100, 60));
}

// Destroying a thread that is still joinable would end the program, so the worker is joined here
// however the page was closed.
CDlgSystemInfo::~CDlgSystemInfo() { Join(); }

// The check allows repeated calls, as OK joins first and the destructor again, and covers a page
// whose worker was never started.
void CDlgSystemInfo::Join() {
    if (m_worker.joinable()) m_worker.join();
}

bool CDlgSystemInfo::OnInitDialog() {
    toolbox::SetButtonImage(*this, ui::IDOK, toolbox::kImageOk);
    SetControlText(IDC_TEXT, 2085, "Retrieving system information, Please wait");
    setWindowTitle(LanguageText(2084, "System Info"));
    // The worker touches no control, since those belong to the main thread; it just leaves its
    // text in m_strSystem. The slow collecting is done before the lock is taken, so OnTimer never
    // waits for it.
    m_worker = std::thread([this] {
        const QString text = toolbox::SystemText(platform::SystemInfo());
        std::lock_guard lock(m_mutex);
        m_strSystem = text;
    });
    SetTimer(kTimer, kPeriod);
    return true;
}

// Takes a copy under the lock and works on that. An empty text is read as not ready yet, and the
// timer goes on; the first text that is not empty stops the timer and replaces the waiting line.
void CDlgSystemInfo::OnTimer(int id) {
    if (id != kTimer) return;
    QString system;
    {
        std::lock_guard lock(m_mutex);
        system = m_strSystem;
    }
    if (system.isEmpty()) return;
    KillTimer(kTimer);
    SetDlgItemText(IDC_TEXT, m_strDaqLine + "\n" + system + "\n\n" + m_strFirewall);
}

void CDlgSystemInfo::OnCommand(int id) {
    if (id == ui::IDOK) {
        // The window never goes while its worker still writes the text.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Holds up the page until the worker has ended, which is why the wait cursor is set around
        // it. With the work already done it returns at once.
        Join();
        QApplication::restoreOverrideCursor();
    }
    CDlgLangBase::OnCommand(id);
}
