#pragma once

// The user manager: the unit's users (one file each in <program folder>/Users),
// adding and removing users, their passcodes and barcodes, their permissions
// and hidden buttons, and the file manager on the user files. Every change
// is written to the user's file at once.

#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "Shared/Contracts/CommDocBase.h"
#include "Shared/Dialogs/DlgLangBase.h"
#include "Shared/Users/UserFile.h"

class QListWidget;

class CDlgUserManager : public CDlgLangBase {
    Q_OBJECT
public:
    enum : int {
        IDD = 102, IDC_USERS = 1019, IDC_NAME = 1023, IDC_PASSCODE = 1014, IDC_ADD = 1020, IDC_REMOVE = 1022,
        IDC_FUNCTIONALITY = 1021, IDC_VISIBILITY = 1026, IDC_BARCODE = 1048, IDC_MANAGE_SECURITY = 1006,
        IDC_GROUP_USERS = 1043, IDC_GROUP_DETAILS = 1044, IDC_GROUP_FUNCTIONALITY = 1045,
        IDC_GROUP_VISIBILITY = 1046, IDC_NAME_LABEL = 1015, IDC_PASSCODE_LABEL = 1016,
    };

    explicit CDlgUserManager(QWidget* parent = nullptr);

    CCommDocBase* m_pHostDoc = nullptr;
    std::filesystem::path m_ProgramFolder;
    QString m_strDrivePath;
    uint8_t m_nUnitMode = 0;

    const std::vector<std::shared_ptr<CObjSecurity>>& Users() const { return m_Users; }
    std::shared_ptr<CObjSecurity> CurrentUser() const { return m_spCurrentUser; }
    // Selects the user named `name` as a click on its item would.
    bool SelectUser(const QString& name);

    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;

private:
    std::filesystem::path UsersFolder() const { return m_ProgramFolder / "Users"; }
    void ReadUsers();
    void OnSelect(int index);
    void ShowUser();
    void ClearUser();
    void WriteCurrentUser();
    void Add();
    void Remove();
    void SetPasscode();
    void EditPermissions(uint8_t mode);
    void ScanBarcode();
    void ManageSecurity();
    void Refuse(const QString& text);

    std::vector<std::shared_ptr<CObjSecurity>> m_Users;
    std::shared_ptr<CObjSecurity> m_spCurrentUser;
};
