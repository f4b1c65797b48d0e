#pragma once

// The machine outputs page (first page of the machine configuration): a row
// of six output buttons over the detail panel of the output chosen. The panel
// keeps a working copy of all six outputs of the machine outputs record:
// function, channel, relay logic, fail reset, duration and delay, the
// wire-chop options and the sigma-fail options; Save writes the copy back
// and has the host send the record.

#include <array>

#include "Strivel/ConfigVZK/DlgConfig.h"

class QComboBox;

class CDlgMIOutput : public CDlgConfig {
    Q_OBJECT
public:
    enum : int {
        IDD = 3104,
        IDC_FUNCTION = 1529, IDC_CHANNEL = 9001, IDC_RELAY = 1335, IDC_FAIL_RESET = 1336, IDC_DURATION = 1334,
        IDC_DELAY = 1397, IDC_CHOP_STATION = 1348, IDC_CHOP_START = 1349, IDC_CHOP_RUN = 1350, IDC_CHOP_LEARN = 1351,
        IDC_SIGMA_CYCLES = 1579, IDC_SIGMA_GROSS = 1580,
        IDC_CHANNEL_LABEL = 9000, IDC_FUNCTION_LABEL = 1597, IDC_RELAY_LABEL = 1339, IDC_DELAY_LABEL = 1340,
        IDC_DURATION_LABEL = 1341, IDC_CHOP_START_LABEL = 1345, IDC_CHOP_RUN_LABEL = 1346, IDC_CHOP_LEARN_LABEL = 1347,
        IDC_CHOP_STATION_LABEL = 1344, IDC_FAIL_RESET_LABEL = 1343, IDC_OPTIONS_LABEL = 1342,
        IDC_SIGMA_LABEL = 1546, IDC_SIGMA_CYCLES_LABEL = 1547,
    };
    static constexpr int kOutputs = 6;
    static constexpr uint32_t kAllChannels = 254;

    struct Output {
        uint32_t function = 0;
        uint32_t channel = 0;
        uint32_t resetChoice = 0;
        uint32_t resetValue = 0;
        uint32_t duration = 100;
        uint32_t delay = 0;
        uint32_t timed = 1;
        uint32_t relayLogic = 0;
        uint8_t chopStation = 0;
        uint8_t options = 0;
        uint8_t sigmaCycles = 0;
    };

    CDlgMIOutput(QWidget* parent, const CLanguageTable* texts);

    void LoadFromConfig() override;
    bool CheckRange(int id, double* value, uint8_t digits, double minimum, double maximum) override;
    void OnCommand(int id) override;

    // Shows output k (0 to 5).
    void Select(int k);
    void Save();
    // Outputs 5 and 6 follow outputs 3 and 1 (the older acquisition hardware).
    bool Paired() const;

    uint8_t m_nCurrent = 0;
    std::array<Output, kOutputs> m_Outputs{};
    std::array<uint8_t, 4> m_bInputInUse{};
    uint8_t m_bChannelFixed = 0;

private:
    void Refresh();
    void RefreshSigma();
    void ShowTexts();
    void CopyToPartner(bool channelToo);
    void OnFunctionChosen();
    void OnChannel();
    void OnFailReset();
    void EditNumber(int id);
    uint32_t ChannelCount() const;
    uint8_t BcdValue() const;
    QString FailResetText(uint32_t choice) const;
    Output& Cur() { return m_Outputs[m_nCurrent]; }

    QComboBox* m_pFunction = nullptr;
};

class CDlgMachineInterface : public CDlgConfig {
    Q_OBJECT
public:
    enum : int {
        IDD = 3102,
        IDC_OUTPUT1 = 1330, IDC_OUTPUT2 = 1331, IDC_OUTPUT3 = 1332, IDC_OUTPUT4 = 1333, IDC_OUTPUT5 = 1398,
        IDC_OUTPUT6 = 1399, IDC_OUTPUTS_LABEL = 3203, IDC_HEADING = 1604, IDC_FRAME = 3202,
    };
    static constexpr int kButtons[CDlgMIOutput::kOutputs] = {IDC_OUTPUT1, IDC_OUTPUT2, IDC_OUTPUT3,
                                                             IDC_OUTPUT4, IDC_OUTPUT5, IDC_OUTPUT6};

    CDlgMachineInterface(QWidget* parent, const CLanguageTable* texts);
    ~CDlgMachineInterface() override;

    bool ConfirmSave() override;
    void LoadFromConfig() override;
    void SetReadOnly() override;
    void OnCommand(int id) override;

    CDlgMIOutput& Panel() { return *m_pPanel; }
    int m_nSelectedButton = 0;

protected:
    bool OnInitDialog() override;

private:
    void Highlight(int id);
    CDlgMIOutput* m_pPanel = nullptr;  // a child widget: Qt owns it
};
