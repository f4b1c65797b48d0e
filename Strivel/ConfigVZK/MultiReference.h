#pragma once

// The multiple-reference page: the unit-wide mode (disabled, a sequence of
// references, or references chosen by the BCD inputs), the number of
// references in a sequence, the cycle retry count and whether a sequence goes
// on after a failed cycle. They live in the unit settings record, which the
// host sends to the unit on saving.

#include "Strivel/ConfigVZK/DlgConfig.h"

class QComboBox;

class CDlgMultiReference : public CDlgConfig {
    Q_OBJECT
public:
    enum : int {
        IDD = 543,
        IDC_TITLE = 1590, IDC_TITLE_FRAME = 1129, IDC_MODE_LABEL = 1442, IDC_MODE = 1538, IDC_CYCLES_LABEL = 1443,
        IDC_CYCLES = 1533, IDC_RETRY_LABEL = 1583, IDC_RETRY = 1596, IDC_CONTINUE_LABEL = 1543, IDC_CONTINUE = 1544,
    };
    // The four bytes of the unit settings block.
    static constexpr size_t kModeByte = 52, kCyclesByte = 53, kRetryByte = 54, kContinueByte = 55;

    CDlgMultiReference(QWidget* parent, const CLanguageTable* texts);

    void LoadFromConfig() override;
    bool ConfirmSave() override;
    bool CheckRange(int id, double* value, uint8_t digits, double minimum, double maximum) override;
    void SetReadOnly() override;
    void OnCommand(int id) override;
    bool Save();

    uint8_t m_nMode = 0;
    uint8_t m_nCycles = 0;
    uint8_t m_nCycleRetry = 0;
    uint8_t m_bContinueOnFail = 0;

protected:
    bool OnInitDialog() override;

private:
    void Refresh();
    QComboBox* m_pMode = nullptr;
};
