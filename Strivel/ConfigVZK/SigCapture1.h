#pragma once

// The sensor configuration page: the channel's sensors, their scaling and
// units, and the voltage ranges of the analog inputs, edited on two
// sub-pages (basic and advanced) that share one working set; the page loads
// the set from the channel's records and writes it back on saving.

#include "Strivel/ConfigVZK/DlgConfig.h"
#include "Strivel/ConfigVZK/SensorAdvanced.h"
#include "Strivel/ConfigVZK/SensorBasic.h"
#include "Strivel/ConfigVZK/SensorSettings.h"

class CSigCapture1 : public CDlgConfig {
    Q_OBJECT
public:
    enum : int {
        IDD = 501,
        IDC_HEADING = 1007, IDC_CHANNEL_LABEL = 1172, IDC_NEXT_CHANNEL = 1095, IDC_APPLY_ALL = 1217,
        IDC_APPLY_ALL_LABEL = 1250, IDC_SAVE = 1097,
    };

    CSigCapture1(QWidget* parent, const CLanguageTable* texts);

    void LoadFromConfig() override;
    bool ConfirmSave() override;
    bool CheckRange(int, double*, uint8_t, double, double) override { return false; }
    void SetReadOnly() override;
    void OnCommand(int id) override;
    void Save();
    // Shows the basic (basicShown) or the advanced sub-page for axis `axis`; false when the save question said no.
    bool ShowSubPage(int axis);

    stSensorSettings m_Settings;
    uint8_t m_bBasicShown = 1;
    int32_t m_nApplyToAll = 0;
    CDlgSensorConfigBasic& Basic() { return *m_pBasic; }
    CDlgSensorConfigAdvanced& Advanced() { return *m_pAdvanced; }

protected:
    bool OnInitDialog() override;

private:
    void Refresh();
    int UnitChannel() const;
    CDlgSensorConfigBasic* m_pBasic = nullptr;        // children: Qt owns them
    CDlgSensorConfigAdvanced* m_pAdvanced = nullptr;
};
