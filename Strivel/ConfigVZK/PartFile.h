#pragma once

// The part file page. In signature mode: what a stored part profile carries
// (the learn curves with it, when they are loaded back, when they are
// updated), the batch confirmation switch with its options, and saving the
// current settings as a named part profile. In machine mode: saving and
// loading named machine I/O sets, and the batch confirmation switch. The
// options are the unit settings value 33.

#include "Strivel/ConfigVZK/DlgConfig.h"

class QComboBox;

class CDlgPartFile : public CDlgConfig {
    Q_OBJECT
public:
    enum : int {
        IDD = 550,
        IDC_TITLE = 1599, IDC_CURVES_SAVED = 1602, IDC_CURVES_SAVED_LABEL = 1589, IDC_LOAD_LABEL = 1563,
        IDC_WHEN_LOADED = 1594, IDC_UPDATED_LABEL = 1591, IDC_ON_PART_UPDATE = 1603, IDC_ON_PART_UPDATE_LABEL = 1565,
        IDC_ON_ATR = 1604, IDC_ON_ATR_LABEL = 1566, IDC_ON_RELEARN = 1605, IDC_ON_RELEARN_LABEL = 1567,
        IDC_BATCH = 1612, IDC_BATCH_LABEL = 1568, IDC_BATCH_OPTIONS = 1613, IDC_SAVE_SET = 1586, IDC_LOAD_SET = 1587,
    };
    enum : uint8_t {
        kCurvesSaved = 1, kLoadPrompt = 2, kLoadAlways = 4, kOnPartUpdate = 8, kOnAtr = 16, kOnRelearn = 32, kBatch = 64,
    };
    static constexpr int kBitmapSaveSet = 5111, kBitmapLoadSet = 5114;

    CDlgPartFile(QWidget* parent, const CLanguageTable* texts, bool signatureMode);

    bool ConfirmSave() override;
    void SetReadOnly() override;
    void OnCommand(int id) override;

    uint8_t m_bSignatureMode = 1;
    uint8_t m_nOptions = 0;

protected:
    bool OnInitDialog() override;

private:
    void Toggle(int id, uint8_t bit, const char* log);
    void OnBatchOptions();
    QComboBox* m_pWhenLoaded = nullptr;
};
