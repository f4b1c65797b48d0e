#pragma once

// The calibration information dialog shown before each calibration: the
// customer, the monitor, the calibration device, the sensor of each press
// and the limit, kept in Data/CalibrationInfo.dat; on a two-press unit it
// also chooses the press. Start asks to clear the old calibration first.

#include <filesystem>

#include "Shared/Dialogs/DlgLangBase.h"
#include "Strivel/CalibrateVZK/CalibrationInfo.h"

class CDlgCalibrateInfo : public CDlgLangBase {
    Q_OBJECT
public:
    enum : int {
        IDD = 104, IDC_COMPANY = 1025, IDC_ADDRESS = 1028, IDC_MONITOR_SERIAL = 1029, IDC_MAKE = 1030,
        IDC_MODEL = 1031, IDC_DEVICE_SERIAL = 1032, IDC_DATE_CODE = 1033, IDC_SENSOR_PART = 1035,
        IDC_SENSOR_SERIAL = 1036, IDC_LIMIT = 1027, IDC_TITLE = 1065, IDC_PRESS_1 = 3, IDC_PRESS_2 = 1020,
        IDC_START = 1200, IDC_CLOSE = 1021,
    };

    CDlgCalibrateInfo(stReportInfo* info, uint8_t unitMode, uint8_t unitSetting2, std::filesystem::path file,
                      QWidget* parent = nullptr);

    // A touch field's text typed in (what the keyboard or number pad gives).
    void SetFieldText(int id, const QString& text);
    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
    void OnCancel() override;

private:
    void ShowPress(uint8_t press);
    void Store();
    void EditField(int id);
    stReportInfo* m_pInfo;
    uint8_t m_nUnitMode;
    std::filesystem::path m_File;
};
