#pragma once

// The USB menu: a button for everything the operator moves between the unit
// and a removable drive, shown by the user's rights and the program's mode.
// Most buttons open the file manager on one kind of file; the others post
// their request to the host's main view.

#include <memory>

#include "Shared/Contracts/DlgUSBBase.h"

class CDlgProgressBar;

class CDlgUSBMenu : public CDlgUSBBase {
    Q_OBJECT
public:
    enum : int {
        IDD = 701,
        IDC_EXPORT_CURVE = 1031, IDC_SCREENSHOT = 1030, IDC_PART_PROFILES = 1004, IDC_IO_SETTINGS = 1008,
        IDC_REAL_TIME = 1025, IDC_USER_LOGS = 1024, IDC_AUTO_LOGS = 1027, IDC_SECURITY_LOGS = 1029,
        IDC_CREATE_DEFAULT = 1002, IDC_MANAGE_DEFAULTS = 1026, IDC_SECURITY = 1005, IDC_CALIBRATION = 1028,
        IDC_SUPPORT_FILE = 1007, IDC_UNIT_MODE = 1003,
        IDC_GROUP_CURVE = 1015, IDC_GROUP_SETTINGS = 1017, IDC_GROUP_FILES = 1016, IDC_GROUP_LOGS = 1018,
        IDC_GROUP_DEFAULT = 1019,
    };
    // The mask that only the all-rights and most-rights levels pass.
    static constexpr uint32_t kLevelsOnly = 0x100;

    explicit CDlgUSBMenu(CCommDocBase* doc, QWidget* parent = nullptr);
    ~CDlgUSBMenu() override;

    bool SupportFileRunning() const { return m_pSupportProgress != nullptr; }
    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void ApplyVisibility();
    void OpenFileManager(int id);
    void ExportCurve();
    void StartSupportFile();
    void SetUnitMode();
    std::unique_ptr<CDlgProgressBar> m_pSupportProgress;
};

// The export-curve dialog: three buttons that ask the host view for the
// learn curve, the run curve or both.
class CDlgExportCurve : public CDlgLangBase {
    Q_OBJECT
public:
    enum : int { IDD = 110, IDC_LEARN = 1021, IDC_RUN = 1022, IDC_BOTH = 1023 };
    explicit CDlgExportCurve(QObject* hostView, QWidget* parent = nullptr);
    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;

private:
    QObject* m_pHostView;
};
