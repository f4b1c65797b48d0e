#pragma once

// The log viewer installer's dialog: install or update, the folder, and the
// button that runs the work.

#include <functional>
#include <string>

#include "Platform/Ui/Dialog.h"
#include "StrivelSoftware/SV900Update/LogViewerInstall.h"
#include "Strivel/UnitRestore/MaintenanceHost.h"

class CSV900UpdateDlg : public ui::Dialog {
    Q_OBJECT
public:
    enum : int { IDC_FOLDER = 1000, IDC_BROWSE = 1001, IDC_INSTALL = 1002, IDC_UPDATE = 1003 };

    struct Hooks {
        // Whether this process may write the installation.
        std::function<bool()> isAdministrator;
        // Starts this program again with the rights to, passing the folder; false when refused.
        std::function<bool(const std::string& folder)> restartElevated;
        std::function<std::vector<platform::ProcessEntry>()> listProcesses;
        // The retry question while the log viewer runs: true for retry.
        std::function<bool(const QString& text)> askRetry;
        std::function<void(const QString& title, const QString& text)> showError;
        // A folder picker (install) or a file picker for Strivel (update); empty when cancelled.
        std::function<QString(bool install)> browse;
    };

    // `commandLineFolder`: the folder an elevated restart passed on; empty otherwise.
    CSV900UpdateDlg(LogViewerInstallPaths paths, std::filesystem::path defaultFolder, std::string commandLineFolder,
                    Hooks hooks);

    void OnCommand(int id) override;
    const std::string& Folder() const { return m_strFolder; }

protected:
    bool OnInitDialog() override;

private:
    void SetMode(bool install);
    void ShowFolder();
    bool ProgramExists() const;
    void OnInstallButton();

    LogViewerInstallPaths m_paths;
    std::filesystem::path m_defaultFolder;
    std::string m_strFolder;
    bool m_bStartedElevated;
    Hooks m_hooks;
};

// The real hooks: root check, pkexec restart, /proc, message boxes and file dialogs.
CSV900UpdateDlg::Hooks RealInstallerHooks(QWidget* parent);
