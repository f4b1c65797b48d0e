/*
 * Lets the user pick a folder and installs or updates the log viewer there through
 * CLogViewerInstall. m_strFolder holds the target, either empty or ending in a slash, and decides
 * with the mode whether the install button is enabled. Without administrator rights the install
 * step starts the program again with the folder as its argument and closes this dialog. A dialog
 * constructed with a command line folder begins the work by itself from a posted message. System
 * calls and message boxes go through hooks, which RealInstallerHooks fills with the platform and
 * Qt versions.
 */
#include "StrivelSoftware/SV900Update/SV900UpdateDlg.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

#include "Platform/Processes.h"

namespace fs = std::filesystem;

namespace {

// An empty folder stays empty, because a lone slash would turn "no folder chosen" into the root
// folder.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// Scales dialog units to pixels, by 3/2 across and 13/8 down. Multiplying first keeps the fraction
// until the final cut: a height of 12 gives 156 / 8 = 19, whereas 13 / 8 taken first would give
// 12.
QRect Dlu(int x, int y, int w, int h) { return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8); }

}  // namespace

// commandLineFolder is copied and not moved into m_strFolder, because m_bStartedElevated is
// derived from it as well.
CSV900UpdateDlg::CSV900UpdateDlg(LogViewerInstallPaths paths, fs::path defaultFolder, std::string commandLineFolder,
                                 Hooks hooks)
    : m_paths(std::move(paths)),
      m_defaultFolder(std::move(defaultFolder)),
      m_strFolder(WithSlash(commandLineFolder)),
      m_bStartedElevated(!commandLineFolder.empty()),
      m_hooks(std::move(hooks)) {
    setWindowTitle("Update Log Viewer");
    SetClientSize(207 * 3 / 2, 190 * 13 / 8);
    AddControl(IDC_INSTALL, new QRadioButton("Install"), Dlu(20, 90, 60, 12));
    AddControl(IDC_UPDATE, new QRadioButton("Update"), Dlu(100, 90, 60, 12));
    (new QLabel("Location:", this))->setGeometry(Dlu(7, 112, 40, 10));
    AddControl(IDC_FOLDER, new QLineEdit, Dlu(48, 110, 110, 14));
    // The path changes through Browse alone, which keeps the shown text and m_strFolder the same.
    Item<QLineEdit>(IDC_FOLDER)->setReadOnly(true);
    AddControl(IDC_BROWSE, new QPushButton("Browse..."), Dlu(160, 110, 42, 14));
    AddControl(ui::IDOK, new QPushButton("Update Log Viewer"), Dlu(30, 160, 90, 18));
    AddControl(ui::IDCANCEL, new QPushButton("Cancel"), Dlu(130, 160, 50, 18));
    EnableItem(ui::IDOK, false);
}

bool CSV900UpdateDlg::ProgramExists() const {
    std::error_code ec;
    // With ec, a folder that cannot be examined counts as holding no program instead of throwing.
    return !m_strFolder.empty() && fs::exists(fs::path(m_strFolder) / kLogViewerProgram, ec);
}

void CSV900UpdateDlg::SetMode(bool install) {
    Item<QRadioButton>(install ? IDC_INSTALL : IDC_UPDATE)->setChecked(true);
    SetDlgItemText(ui::IDOK, install ? "Install Log Viewer" : "Update Log Viewer");
}

void CSV900UpdateDlg::ShowFolder() {
    SetDlgItemText(IDC_FOLDER, QString::fromStdString(m_strFolder));
    EnableItem(ui::IDOK, !m_strFolder.empty());
}

bool CSV900UpdateDlg::OnInitDialog() {
    if (m_bStartedElevated) {
        // The mode is not handed over on the command line, so it is read from the disk: a program
        // already in the folder means an update.
        SetMode(!ProgramExists());
    } else {
        m_strFolder = WithSlash(m_defaultFolder.string());
        SetMode(!ProgramExists());
    }
    ShowFolder();
    // Posting lets OnInitDialog finish before OnInstallButton runs and possibly ends the dialog.
    // The handler is registered just below, before the queued message is dispatched.
    if (m_bStartedElevated) ui::PostMessage(this, ui::WM_USER + 2);
    Messages().On(ui::WM_USER + 2, [this](ui::Message&) -> ui::LRESULT {
        OnInstallButton();
        return 0;
    });
    return true;
}

void CSV900UpdateDlg::OnInstallButton() {
    if (m_strFolder.empty()) return;
    if (!m_hooks.isAdministrator()) {
        if (!m_hooks.restartElevated(m_strFolder))
            m_hooks.showError("Error", "Log Player updater must run as Administrator. Update Failed.");
        // This process is finished either way: the elevated one takes over, or the error has been
        // shown.
        EndDialog(ui::IDCANCEL);
        return;
    }
    // The processes are listed afresh on each pass, because the user closes the viewer between two
    // tries. Cancel returns with the dialog still open and its buttons unchanged.
    for (;;) {
        const auto list = m_hooks.listProcesses();
        if (!maintenance::FindProcess(list, "strivel") && !maintenance::FindProcess(list, "svlogplayer")) break;
        if (!m_hooks.askRetry("Please close Strivel Log Viewer and press retry. Or cancel to abort update.")) return;
    }
    EnableItem(ui::IDOK, false);
    EnableItem(ui::IDCANCEL, false);
    const bool install = Item<QRadioButton>(IDC_INSTALL)->isChecked();
    std::string error;
    CLogViewerInstall work(m_paths);
    if (!work.Run(m_strFolder, install, &error)) {
        m_hooks.showError("Update Error", QString::fromStdString(error));
        // The install button stays disabled after a failure until a mode is clicked or a folder is
        // chosen again.
        EnableItem(ui::IDCANCEL, true);
        return;
    }
    EndDialog(ui::IDOK);
}

void CSV900UpdateDlg::OnCommand(int id) {
    switch (id) {
        case IDC_INSTALL:
            SetMode(true);
            EnableItem(ui::IDOK, !m_strFolder.empty());
            break;
        case IDC_UPDATE:
            SetMode(false);
            // An update needs a program to replace, while an installation accepts any chosen
            // folder.
            EnableItem(ui::IDOK, ProgramExists());
            break;
        case IDC_BROWSE: {
            const bool install = Item<QRadioButton>(IDC_INSTALL)->isChecked();
            // A missing hook acts like a cancelled file dialog: the empty string leaves the folder
            // as it was.
            const QString chosen = m_hooks.browse ? m_hooks.browse(install) : QString();
            if (chosen.isEmpty()) break;
            // Install mode browses for a folder, update mode for the program file, so
            // /opt/viewer/Strivel becomes /opt/viewer/.
            m_strFolder = install ? WithSlash(chosen.toStdString())
                                  : WithSlash(fs::path(chosen.toStdString()).parent_path().string());
            ShowFolder();
            break;
        }
        case ui::IDOK: OnInstallButton(); break;
        default: ui::Dialog::OnCommand(id);
    }
}

// The hooks keep the plain parent pointer, so the widget must outlive them.
CSV900UpdateDlg::Hooks RealInstallerHooks(QWidget* parent) {
    CSV900UpdateDlg::Hooks hooks;
    hooks.isAdministrator = [] { return platform::IsAdministrator(); };
    hooks.restartElevated = [](const std::string& folder) {
        // The elevation helper gets the program and the folder as arguments, never a command line.
        return platform::StartDetached("/usr/bin/pkexec", {platform::ExecutablePath(), folder});
    };
    hooks.listProcesses = [] { return platform::ListProcesses(); };
    hooks.askRetry = [parent](const QString& text) {
        return QMessageBox::critical(parent, "Update Error", text, QMessageBox::Retry | QMessageBox::Cancel) ==
               QMessageBox::Retry;
    };
    hooks.showError = [parent](const QString& title, const QString& text) { QMessageBox::critical(parent, title, text); };
    hooks.browse = [parent](bool install) {
        if (install) return QFileDialog::getExistingDirectory(parent, "Select Folder to install Strivel Log Viewer");
        return QFileDialog::getOpenFileName(parent, QString(), QString(), "Strivel Log Viewer (Strivel)");
    };
    return hooks;
}
