#pragma once

// The monitor inputs page (machine configuration): the function of each of
// the four machine inputs (home pulse, tool pulse, learn all, firing pulse,
// tool capture, BCD bits of a part number), its logic, time-out, delay and
// the channel it serves. The function lists are rebuilt each time one is
// opened, so that only combinations the monitor accepts can be chosen.

#include <array>
#include <initializer_list>
#include <vector>

#include "Strivel/ConfigVZK/DlgConfig.h"

class QComboBox;

class CMonInputs : public CDlgConfig {
    Q_OBJECT
public:
    enum : int {
        IDD = 512,
        IDC_LOGIC = 1221, IDC_FUNCTION = 1227, IDC_SIGNATURE = 1186, IDC_TIMEOUT = 1236, IDC_DELAY = 1559,
        IDC_FAIL_RESET = 1605,  // + row: the label that stands in for the list of a fail-reset input
        IDC_HEADING = 3110, IDC_FUNCTION_LABEL = 1597, IDC_SIG_LABEL = 1252, IDC_LOGIC_LABEL = 3113,
        IDC_TIMEOUT_LABEL = 3115, IDC_DELAY_LABEL = 1340, IDC_ROW_LABEL = 3117,  // + 2 per row
    };
    static constexpr int kRows = 4;
    static constexpr int kBitmapLogic0 = 5021, kBitmapLogic1 = 5022;

    struct Row {
        uint32_t function = 0;
        int32_t logic = 0;
        uint32_t timeout = 500;
        uint8_t channel = 0;
        uint16_t delay = 0;
        bool allowed[2] = {true, true};
    };

    CMonInputs(QWidget* parent, const CLanguageTable* texts);

    void LoadFromConfig() override;
    bool ConfirmSave() override;
    bool CheckRange(int id, double* value, uint8_t digits, double minimum, double maximum) override;
    void SetReadOnly() override;
    void OnCommand(int id) override;

    // Row r is 0 to 3. The codes the opened list of row r offers.
    void OpenList(int r);
    std::vector<uint32_t> Offered(int r) const;
    void ChooseFunction(int r, uint32_t code);
    bool Save();

    std::array<Row, kRows> m_Rows{};
    uint8_t m_nInputMode = 0;

protected:
    bool OnInitDialog() override;

private:
    uint8_t Type() const;
    int ChannelCount() const;
    bool OtherHas(int r, std::initializer_list<uint32_t> functions) const;
    int OthersWith(int r, std::initializer_list<uint32_t> functions) const;
    bool TriggerUsedUp(int r) const;
    bool ChannelTaken(int r, int c, std::initializer_list<uint32_t> functions) const;
    void AddItem(int r, uint32_t code);
    void RefreshRow(int r);
    void OnLogic(int r);
    void OnSignature(int r);
    void OnNumber(int r, bool timeout);
    void Touched(const std::string& log);
    QString FunctionText(uint32_t code, bool opened) const;

    std::array<QComboBox*, kRows> m_pList{};
};
