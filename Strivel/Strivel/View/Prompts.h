#pragma once

// The channel prompt of the main view: which channel an action applies to
// (the Learn? prompt and the CLEAR COUNTERS? prompt).

#include <QString>

#include <cstdint>

#include "Shared/Dialogs/DlgLangBase.h"

class CDlgPrompt : public CDlgLangBase {
public:
    static constexpr int IDC_TEXT = 1124;
    static constexpr int IDC_CH1 = 1160;
    static constexpr int IDC_CH2 = 1161;
    static constexpr int IDC_ALL = 9;
    static constexpr int IDC_CANCEL = 2;
    static constexpr int kWidth = 340;

    explicit CDlgPrompt(QWidget* parent = nullptr);

    // Set before DoModal.
    uint8_t m_nChannels = 1;
    uint8_t m_bPresetAll = 0;
    uint8_t m_nUnitMode = 1;
    uint8_t m_nLearnChannel = 0;
    QString m_strPrompt;
    uint8_t m_nKind = 1;  // 1 learn, 2 clear counters
    uint8_t m_bHideCh1 = 0;
    uint8_t m_bHideCh2 = 0;

    // Read after DoModal: 1 CH1, 2 CH2, 0 all.
    int m_nResult = 0;

    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
};
