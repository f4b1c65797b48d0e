#pragma once

// The learn settings page: how a channel learns its reference from the
// learning strokes (samples, variation, process deviation, target
// recalculation, learn gain) and the unit-wide learn options that channel 0's
// learn record keeps (stop after learn, learn time-out).

#include "Strivel/ConfigVZK/DlgConfig.h"

class QListWidget;

class CSigLearn : public CDlgConfig {
    Q_OBJECT
public:
    enum : int {
        IDD = 508,
        IDC_VARIATION = 1028, IDC_MIN_SAMPLES = 1107, IDC_MAX_SAMPLES = 1108, IDC_TARGET_RECALC = 1109,
        IDC_PROCESS_DEVIATION = 1110, IDC_TIMEOUT = 1111, IDC_RECALC_LIMIT = 1115, IDC_STOP_AFTER_LEARN = 1267,
        IDC_TIMEOUT_ON = 1268, IDC_GAIN = 1329, IDC_APPLY_ALL = 1219, IDC_CHANNEL = 1085, IDC_SAVE = 1090,
        IDC_HEADING = 1078, IDC_CHANNEL_LABEL = 1209, IDC_VARIATION_LABEL = 1149, IDC_MIN_LABEL = 1150,
        IDC_MAX_LABEL = 1151, IDC_GAIN_LABEL = 1148, IDC_STOP_LABEL = 3134, IDC_TIMEOUT_LABEL = 1154,
        IDC_TARGET_LABEL = 1117, IDC_SAMPLES_LABEL = 1158, IDC_RECALC_LABEL = 1155, IDC_DEVIATION_LABEL = 1153,
        IDC_PREVIEW = 1419, IDC_APPLY_ALL_LABEL = 1250,
    };

    CSigLearn(QWidget* parent, const CLanguageTable* texts);

    bool ConfirmSave() override;
    void LoadFromConfig() override;
    bool CheckRange(int id, double* value, uint8_t digits, double minimum, double maximum) override;
    void SetReadOnly() override;
    void OnCommand(int id) override;

    // Whether the learn gain belongs to the current channel on this machine type.
    bool GainApplies() const;
    // "(%.1f <unit>)": the process deviation as a force, or empty.
    QString DeviationPreview() const;

    int32_t m_nMaxLearnVariation = 0;
    int32_t m_nMinSamples = 0;
    int32_t m_nMaxSamples = 0;
    uint8_t m_nTargetRecalculation = 0;
    int32_t m_nProcessDeviation = 0;
    uint8_t m_nRecalculationLimit = 0;
    uint8_t m_bStopAfterLearn = 0;
    int16_t m_nLearnTimeout = 0;
    uint8_t m_bNoLearnTimeout = 0;
    uint8_t m_nLearnGain = 0;
    int32_t m_nApplyToAll = 0;

protected:
    bool OnInitDialog() override;

private:
    void Refresh();
    void Save();
    void Edit(int id, const QString& unit, uint8_t digits, uint8_t padOption, const char* log);

    QListWidget* m_pGain = nullptr;
};
