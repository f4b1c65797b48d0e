#pragma once

// The advanced sensor sub-page: the scaling of the force (y) or x axis as a
// pair of values, "from" on the signal side (mV, V or engineering units) and
// "to" in a unit of the axis units table, or for the y axis a manual range
// (the force at 5 V), and the choice between the two ways of scaling. It
// edits the sensor page's working set in place; the sensor page saves.

#include "Strivel/ConfigVZK/DlgConfig.h"
#include "Strivel/ConfigVZK/SensorSettings.h"

class QComboBox;

class CDlgSensorConfigAdvanced : public CDlgConfig {
    Q_OBJECT
public:
    enum : int {
        IDD = 3142,
        IDC_GROUP = 3135, IDC_FROM_CALIBRATION = 1413, IDC_FROM_LABEL = 1298, IDC_FROM = 1212, IDC_FROM_KIND = 1214,
        IDC_EQUALS = 1417, IDC_TO = 1006, IDC_TO_UNIT = 1425, IDC_MANUAL = 1221, IDC_MANUAL_LABEL = 1577,
        IDC_RANGE_LABEL = 1294, IDC_RANGE = 1300, IDC_UNITS_LABEL = 1576, IDC_MANUAL_UNIT = 1415,
        IDC_SENSITIVITY_LABEL = 1354, IDC_SENSITIVITY = 1558, IDC_AUTO_VOLTAGE = 1569, IDC_BASIC = 1400,
    };
    static constexpr unsigned kSwitchSubPage = 1364;

    CDlgSensorConfigAdvanced(QWidget* parent, const CLanguageTable* texts);

    void SetSettings(stSensorSettings* settings) { m_pSettings = settings; }
    bool CheckRange(int id, double* value, uint8_t digits, double minimum, double maximum) override;
    void SetReadOnly() override;
    void OnCommand(int id) override;
    void Refresh();
    // The calibration lock of the unit's first two channels.
    bool Locked() const;

    uint8_t m_nAxis = 0;  // 0 y, 1 x

protected:
    bool OnInitDialog() override;

private:
    void YScale();
    void XScale();
    void ShowRange();
    void SetYToUnit(int32_t id);
    void SetXToUnit(int32_t id);
    void FillUnits(QComboBox* list, const stUnits& current);
    void ShowModeMarks();
    void OnToUnit(int index, bool fromManualList);
    void OnRange();
    void Touched(const char* log);

    stSensorSettings* m_pSettings = nullptr;
    QComboBox* m_pFromKind = nullptr;
    QComboBox* m_pToUnit = nullptr;
    QComboBox* m_pManualUnit = nullptr;
};
