#pragma once

// The sequence editor (dialog 1009, "Sequence config"): the steps in a list
// view, the flagged ranges to choose from, and the repeat, delay and input
// status of a new step.

#include "Shared/Dialogs/DlgLangBase.h"
#include "Strivel/LivePlayback/Sequence.h"

class QListWidget;
class QTreeWidget;

enum : int {
    IDC_SEQ_ADD = 1004,
    IDC_SEQ_STEPS = 1034,
    IDC_SEQ_REPEAT = 1035,
    IDC_SEQ_DELAY = 1036,
    IDC_SEQ_RANGES = 1037,
    IDC_SEQ_DELETE = 1040,
    IDC_SEQ_INPUT_STATUS = 1053,
};

class CDlgSequenceConfig : public CDlgLangBase {
public:
    explicit CDlgSequenceConfig(QWidget* parent = nullptr);
    void OnCommand(int id) override;

    CObjSequence* m_pSequence = nullptr;
    int m_nRepeat = 0;
    int m_nDelay = 1000;
    uint8_t m_nInputStatus = 15;

    QTreeWidget* Steps() const { return m_pSteps; }
    QListWidget* Ranges() const { return m_pRanges; }

protected:
    bool OnInitDialog() override;

private:
    void FillSteps();
    void AddStep();
    void DeleteStep();

    QTreeWidget* m_pSteps = nullptr;
    QListWidget* m_pRanges = nullptr;
};
