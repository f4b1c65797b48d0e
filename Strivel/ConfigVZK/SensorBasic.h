#pragma once

// The basic sensor sub-page: the force sensor's kind (force/strain or a
// voltage sensor), whether it is inverted, the unit type and unit force is
// shown in; whether curves run against time or distance and the distance
// unit; the AC/DC input mode and the input voltage range; the sensor range
// and the calibration date. It edits the sensor page's working set in place.

#include "Strivel/ConfigVZK/DlgConfig.h"
#include "Strivel/ConfigVZK/SensorSettings.h"

class QComboBox;

class CDlgSensorConfigBasic : public CDlgConfig {
    Q_OBJECT
public:
    enum : int {
        IDD = 525,
        IDC_Y_GROUP = 3135, IDC_X_GROUP = 3136, IDC_SENSOR_TYPE_LABEL = 1408, IDC_RANGE_LABEL = 1294,
        IDC_Y_UNITS_LABEL = 1576, IDC_SENSOR_TYPE = 1404, IDC_INVERTED = 1235, IDC_Y_UNIT_TYPE = 1438,
        IDC_RANGE = 1300, IDC_Y_UNIT = 1207, IDC_Y_ADVANCE = 1407, IDC_MODE_LABEL = 1559, IDC_AC_DC = 1405,
        IDC_CALIBRATION_DATE = 1540, IDC_X_MODE_LABEL = 1409, IDC_X_MODE = 1436, IDC_X_UNITS_LABEL = 1424,
        IDC_X_UNIT_TYPE = 1412, IDC_X_UNIT = 1328, IDC_X_ADVANCE = 1410, IDC_VOLTAGE_LABEL = 1434, IDC_VOLTAGE = 1406,
    };
    static constexpr unsigned kSwitchSubPage = 1364;

    CDlgSensorConfigBasic(QWidget* parent, const CLanguageTable* texts);

    void SetSettings(stSensorSettings* settings) { m_pSettings = settings; }
    void SetReadOnly() override;
    void OnCommand(int id) override;
    void Refresh();
    bool Locked() const;
    // 2 for the second channel of a two-channel unit, else 1.
    uint8_t ChannelBit() const;
    QString CalibrationText() const;

protected:
    bool OnInitDialog() override;

private:
    void SetYDisplayUnit(int32_t id);
    void SetXDisplayUnit(int32_t id);
    void ShowRange();
    void FillUnitList(QComboBox* list, const std::string& typeName, int mode, const stUnits* current);
    void FillTypeLists(bool y, bool x);
    void XLayout(bool distance);
    void VoltageText();
    void OnXUnitType();
    void OnXMode();
    void OnSensorType();
    const CObjConfig* Display(int channel) const;
    void Touched(const char* log);

    stSensorSettings* m_pSettings = nullptr;
    QComboBox* m_pYUnitType = nullptr;
    QComboBox* m_pYUnit = nullptr;
    QComboBox* m_pXMode = nullptr;
    QComboBox* m_pXUnitType = nullptr;
    QComboBox* m_pXUnit = nullptr;
};
