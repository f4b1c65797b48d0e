#pragma once

// The batch confirmation options of channels 0 and 1: which of the five bar
// code fields are in use, what each names, how many characters it has and
// which characters it may hold, and after how many pieces the bar code is
// scanned again. The dialog edits copies and writes them back on OK.

#include <array>
#include <memory>

#include "Shared/Records/ObjConfigPartProfile.h"
#include "Strivel/ConfigVZK/DlgConfig.h"

class QComboBox;

class CDlgBatchOptions : public CDlgConfig {
    Q_OBJECT
public:
    enum : int {
        IDD = 554, IDC_ENABLE = 1900, IDC_KIND = 1910, IDC_COUNT = 1920, IDC_CLASS = 1930, IDC_RESCAN = 1623,
        IDC_CHANNEL = 3, IDC_CHANNEL_LABEL = 9000, IDC_RESCAN_LABEL = 1624, IDC_PCS_LABEL = 1625,
    };
    static constexpr int kFields = 5;
    static constexpr uint8_t kKindOwnName = 100, kKindOther = 200;

    explicit CDlgBatchOptions(QWidget* owner, const CLanguageTable* texts);

    // Takes channel slot 0 or 1's record (when it exists) and makes its working copy.
    void SetChannelRecord(const ObjConfigPtr& record, uint8_t slot);
    bool CheckRange(int id, double* value, uint8_t digits, double minimum, double maximum) override;
    void OnCommand(int id) override;

    CObjConfigPartProfileOptions* Copy(int slot) { return m_Copy[size_t(slot)].get(); }
    uint8_t m_nChannelCount = 0;
    uint8_t m_nShownChannel = 0;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void ShowChannel();
    void FillKinds(int field);
    void OnKindChosen(int field);
    std::array<ObjConfigPtr, 2> m_Record;
    std::array<std::unique_ptr<CObjConfigPartProfileOptions>, 2> m_Copy;
    std::array<QComboBox*, kFields> m_pKind{};
    std::array<QComboBox*, kFields> m_pClass{};
};
