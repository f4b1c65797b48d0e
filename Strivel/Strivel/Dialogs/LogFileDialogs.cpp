/*
 * Asks the operator which log set file to use, and whether to log out. The two file dialogs give
 * the base class a file pattern and turn the selected row into a name in GetSelection, which
 * answers with an empty string when no row is selected. One adds a button for starting a new file,
 * the other a choice between two folders.
 */
#include "Strivel/Strivel/Dialogs/LogFileDialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "Platform/Ui/DeviceContext.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"

// ---- new or append ----

CDlgLogFileNewAppend::CDlgLogFileNewAppend() {
    AddControl(kNewLogFile, new QPushButton(QStringLiteral("New Log File")), QRect(16, 10, 200, 34));
    GetDlgItem(listdialog::IDC_CAPTION)->move(16, 48);
}

// The pattern is joined straight onto the folder, which must therefore end with its separator.
void CDlgLogFileNewAppend::SetFolder(const std::string& folder) {
    FillFileList(QString::fromStdString(folder + "*.se*"), QString());
}

bool CDlgLogFileNewAppend::OnInitDialog() {
    CDlgListFiles::OnInitDialog();
    SetControlText(kNewLogFile, 174, QStringLiteral("New Log File"));
    SetDlgItemText(listdialog::IDC_CAPTION, LanguageText(175, QStringLiteral("Append to log file...")));
    // Cleared at each opening, so after IDOK a 1 can only come from the new file button of this
    // run.
    m_bNewFile = 0;
    return true;
}

void CDlgLogFileNewAppend::OnCommand(int id) {
    if (id == kNewLogFile) {
        m_bNewFile = 1;
        EndDialog(ui::IDOK);
        return;
    }
    CDlgListFiles::OnCommand(id);
}

// Rebuilds the extension from the last letter of the name: "A12.sez" stays "A12.sez", while
// "A12.se1" becomes "A12.set". Only the part after the last dot is replaced.
QString CDlgLogFileNewAppend::GetSelection() {
    const int i = SelectedIndex();
    if (i < 0 || size_t(i) >= FileNames().size()) return {};
    const std::string& name = FileNames()[size_t(i)];
    const size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    return QString::fromStdString(base + (!name.empty() && name.back() == 'z' ? ".sez" : ".set"));
}

// ---- the set to open ----

CDlgLogFiles::CDlgLogFiles(std::string userFolder, std::string autoFolder)
    : m_strUserFolder(std::move(userFolder)), m_strAutoFolder(std::move(autoFolder)) {
    auto* combo = new QComboBox;
    AddControl(kFolderChoice, combo, QRect(16, 44, 340, 28));
    // QComboBox sends activated only for a choice by the user, so the setCurrentIndex calls in
    // this class do not lead back into ChooseFolder.
    connect(combo, &QComboBox::activated, this, [this](int index) { ChooseFolder(index); });
    FillFileList(QString::fromStdString(m_strUserFolder + "*.se*"), QString());
}

bool CDlgLogFiles::OnInitDialog() {
    CDlgListFiles::OnInitDialog();
    SetDlgItemText(listdialog::IDC_CAPTION, m_strPrompt);
    auto* combo = Item<QComboBox>(kFolderChoice);
    combo->clear();
    combo->addItem(LanguageText(1502, QStringLiteral("User Log Files")), 0);
    combo->addItem(LanguageText(1503, QStringLiteral("Automatic Log Files")), 1);
    combo->setCurrentIndex(0);
    return true;
}

void CDlgLogFiles::ChooseFolder(int index) {
    auto* combo = Item<QComboBox>(kFolderChoice);
    // The item's data names the folder, 1 being the automatic one. Before OnInitDialog has filled
    // the combo box there is no such data, and the index itself decides.
    const bool automatic = combo && index >= 0 && index < combo->count() ? combo->itemData(index).toInt() == 1 : index == 1;
    if (combo) combo->setCurrentIndex(index);
    // Choosing the folder already shown reads nothing again and leaves m_nReloads alone.
    if (automatic == (m_bShowingAutomatic != 0)) return;
    m_bShowingAutomatic = automatic ? 1 : 0;
    FillFileList(QString::fromStdString((automatic ? m_strAutoFolder : m_strUserFolder) + "*.se*"), QString());
    FillListBox();
    ++m_nReloads;
}

// Unlike the append dialog, this returns the listed name with its extension unchanged;
// m_bShowingAutomatic tells which folder it belongs to.
QString CDlgLogFiles::GetSelection() {
    const int i = SelectedIndex();
    if (i < 0 || size_t(i) >= FileNames().size()) return {};
    return QString::fromStdString(FileNames()[size_t(i)]);
}

// ---- log out ----

CDlgLogout::CDlgLogout(QString userName) : m_strUser(std::move(userName)) {
    // Two buttons of 100 and three gaps of 10 make up the width of 230.
    SetClientSize(230, 136);
    AddControl(1244, new QLabel, QRect(10, 10, 210, 24));
    AddControl(1245, new QLabel, QRect(10, 40, 210, 24));
    AddControl(ui::IDOK, new ui::PictureButton, QRect(10, 76, 100, 50));
    AddControl(ui::IDCANCEL, new ui::PictureButton, QRect(120, 76, 100, 50));
}

bool CDlgLogout::OnInitDialog() {
    SetDlgItemText(1244, LanguageText(656, QStringLiteral("Logged in as")) + ": " + m_strUser);
    SetDlgItemText(1245, LanguageText(1506, QStringLiteral("Would you like to log out?")));
    setWindowTitle(LanguageText(533, QStringLiteral("Security")));
    if (auto library = ui::ImageRes::Load()) {
        Item<ui::PictureButton>(ui::IDOK)->SetImage(library.get(), 368);
        Item<ui::PictureButton>(ui::IDCANCEL)->SetImage(library.get(), 375);
    }
    return true;
}

// Names ui::Dialog directly, so an override in a class between the two is passed over.
bool CDlgLogout::OnEraseBkgnd(ui::DeviceContext& dc) { return ui::Dialog::OnEraseBkgnd(dc); }
