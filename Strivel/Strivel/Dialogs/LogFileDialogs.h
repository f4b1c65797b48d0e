#pragma once

// The touch dialogs around log files: new-or-append when manual logging
// starts, the choice of a log set to open from the user or the automatic log
// folder, and the log-out confirmation.

#include <QString>

#include <string>

#include "Shared/Dialogs/ListDialogs.h"

// New log file, or one of the existing sets (name.set or name.sez) to append to.
class CDlgLogFileNewAppend : public CDlgListFiles {
public:
    static constexpr int kNewLogFile = 6;

    CDlgLogFileNewAppend();
    // The sets offered: every file of `folder` matching *.se*.
    void SetFolder(const std::string& folder);
    bool IsNewFile() const { return m_bNewFile != 0; }
    // The chosen set's file name with its extension; empty when none.
    QString GetSelection() override;
    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;

private:
    uint8_t m_bNewFile = 0;
};

// A log set to open, from the user log folder or the automatic one.
class CDlgLogFiles : public CDlgListFiles {
public:
    static constexpr int kFolderChoice = 1153;

    CDlgLogFiles(std::string userFolder, std::string autoFolder);
    void SetPrompt(const QString& prompt) { m_strPrompt = prompt; }
    // The chosen file name with its extension; empty when nothing was selected.
    QString GetSelection() override;
    bool IsShowingAutomatic() const { return m_bShowingAutomatic != 0; }
    std::string ShownFolder() const { return m_bShowingAutomatic ? m_strAutoFolder : m_strUserFolder; }
    // The folder choice (0 user, 1 automatic), as a touch on the combo box makes it.
    void ChooseFolder(int index);
    int Reloads() const { return m_nReloads; }

protected:
    bool OnInitDialog() override;

private:
    std::string m_strUserFolder;
    std::string m_strAutoFolder;
    QString m_strPrompt;
    uint8_t m_bShowingAutomatic = 0;
    int m_nReloads = 0;
};

// "Logged in as: <name>" / "Would you like to log out?".
class CDlgLogout : public CDlgLangBase {
public:
    explicit CDlgLogout(QString userName);

protected:
    bool OnInitDialog() override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;

private:
    QString m_strUser;
};
