#pragma once

// The counters page: clears the production counters of one channel or of
// all, and switches clearing them on learn and part load, and the status
// bar's clear-counters button. It posts its requests to the window, which
// changes the records and tells the host.

#include "Strivel/ConfigVZK/DlgConfig.h"

class CDlgClearCounters : public CDlgConfig {
    Q_OBJECT
public:
    enum : int {
        IDD = 3201, IDC_HEADING = 1124, IDC_CH1 = 1160, IDC_CH2 = 1161, IDC_CLEAR_ON_LEARN = 1578,
        IDC_CLEAR_ON_LEARN_LABEL = 1310, IDC_OPTIONS_LABEL = 1588, IDC_COUNTER_BUTTON = 1606,
        IDC_COUNTER_BUTTON_LABEL = 3205,
    };

    CDlgClearCounters(QWidget* parent, const CLanguageTable* texts);

    void LoadFromConfig() override;
    void SetReadOnly() override;
    void OnCommand(int id) override;

    uint8_t m_bClearOnLearn = 0;
    uint8_t m_bCounterButton = 0;
    uint8_t m_nChannelCount = 1;
    uint8_t m_bAllChannels = 0;
    uint8_t m_nMachineType = 0;

protected:
    bool OnInitDialog() override;

private:
    bool ClearsAll() const { return m_nMachineType == 10 || m_bAllChannels; }
};
