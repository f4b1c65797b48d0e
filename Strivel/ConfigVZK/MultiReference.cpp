/*
 * Edits how the unit runs through several references: the mode, the cycle count, the retry count
 * and what happens after a failed cycle. LoadFromConfig copies four bytes of the unit settings
 * block into members, the handlers change only those members, and Save writes them back and tells
 * the host. Refresh fits the controls to the mode and also corrects the cycle count, so it has to
 * run after a mode change. The values must be loaded before OnInitDialog, which shows them.
 */
#include "Strivel/ConfigVZK/MultiReference.h"

#include <QComboBox>

#include "Platform/Ui/Fonts.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigDevice.h"

using namespace config;

namespace {

constexpr int kValueFont = 20;

// Gives null for a missing record as well as for one of another type, so callers test the result
// before they touch the block.
CObjConfigDevice* Device(CObjConfig* unit) { return dynamic_cast<CObjConfigDevice*>(unit); }

}  // namespace

CDlgMultiReference::CDlgMultiReference(QWidget* parent, const CLanguageTable* texts) : CDlgConfig(IDD, parent, texts) {
    AddLabel(IDC_TITLE, "MULTI-REFERENCE OPTIONS", QRect(10, 5, 320, 28), kValueFont);
    AddLabel(IDC_MODE_LABEL, "MULTI-REFERENCE", QRect(20, 60, 200, 24));
    m_pMode = new QComboBox;
    m_pMode->setFont(ui::MakeFont(kValueFont, 400, "MS Shell Dlg"));
    AddControl(IDC_MODE, m_pMode, QRect(230, 55, 180, 36));
    AddLabel(IDC_CYCLES_LABEL, "# of Cycles:", QRect(20, 115, 200, 24));
    AddButton(IDC_CYCLES, "", QRect(230, 105, 90, 42), kValueFont);
    AddLabel(IDC_RETRY_LABEL, "Cycle retry:", QRect(20, 170, 200, 24));
    AddButton(IDC_RETRY, "", QRect(230, 160, 90, 42), kValueFont);
    AddLabel(IDC_CONTINUE_LABEL, "Continue Sequence on fail:", QRect(20, 225, 210, 24));
    AddCheckButton(IDC_CONTINUE, QRect(230, 215, 42, 42));
    // activated comes only from a choice by the user, so filling the list or setting its index in
    // code does not mark the page as modified.
    connect(m_pMode, &QComboBox::activated, this, [this](int index) {
        if (index < 0) return;
        m_nMode = uint8_t(m_pMode->itemData(index).toInt());
        Refresh();
        m_bModified = 1;
        m_bSaved = 0;
        static const char* const names[] = {"disabled", "Sequence", "Random"};
        Log(std::string("Multi reference - ") + (m_nMode <= 2 ? names[m_nMode] : ""));
    });
}

void CDlgMultiReference::LoadFromConfig() {
    const CObjConfigDevice* unit = Device(UnitSettings());
    if (!unit) return;
    m_nMode = unit->m_Block[kModeByte];
    m_nCycles = unit->m_Block[kCyclesByte];
    m_nCycleRetry = unit->m_Block[kRetryByte];
    m_bContinueOnFail = unit->m_Block[kContinueByte];
}

bool CDlgMultiReference::OnInitDialog() {
    const CObjConfig* unit = UnitSettings();
    const uint8_t type = unit ? unit->GetByte(0) : 1;
    // Without unit settings the type counts as 1. For another type the list is hidden and stays
    // empty, and the mode keeps its loaded value.
    if (type != 1) {
        ShowItem(IDC_MODE, false);
        ShowItem(IDC_MODE_LABEL, false);
    } else {
        const QSignalBlocker quiet(m_pMode);
        m_pMode->addItem(LanguageText(kTextDisabled, "Disabled"), 0);
        m_pMode->addItem(LanguageText(1006, "Sequence"), 1);
        m_pMode->addItem(LanguageText(1167, "Random"), 2);
        // A stored mode above 2 is not found, which gives index -1 and a list with nothing
        // selected.
        m_pMode->setCurrentIndex(m_pMode->findData(int(m_nMode)));
    }
    Label(IDC_TITLE, 1223, "MULTI-REFERENCE OPTIONS");
    if (IsReadOnly()) SetReadOnly();
    Refresh();
    return true;
}

void CDlgMultiReference::SetReadOnly() {
    CDlgConfig::SetReadOnly();
    for (int id : {IDC_MODE, IDC_CYCLES, IDC_CONTINUE, IDC_RETRY}) EnableItem(id, false);
}

void CDlgMultiReference::Refresh() {
    SetDlgItemText(IDC_RETRY, QString::asprintf("%u", unsigned(m_nCycleRetry)));
    const bool sequence = m_nMode == 1;
    if (sequence) {
        // A sequence starts with 2 cycles if none are set. The other modes set the count to 0, so
        // 5 cycles are lost by going to Random and back: the page then shows 2.
        if (m_nCycles == 0) m_nCycles = 2;
        SetDlgItemText(IDC_CYCLES, QString::asprintf("%d", int(m_nCycles)));
    } else {
        m_nCycles = 0;
    }
    for (int id : {IDC_CYCLES_LABEL, IDC_CYCLES, IDC_RETRY_LABEL, IDC_RETRY, IDC_CONTINUE_LABEL, IDC_CONTINUE})
        ShowItem(id, sequence);
    SetCheckButton(IDC_CONTINUE, m_bContinueOnFail != 0);
    Label(IDC_MODE_LABEL, 673, "MULTI-REFERENCE");
    Label(IDC_CYCLES_LABEL, 1178, "# of Cycles:");
    Label(IDC_RETRY_LABEL, 1179, "Cycle retry:");
    Label(IDC_CONTINUE_LABEL, 1169, "Continue Sequence on fail:");
}

bool CDlgMultiReference::CheckRange(int id, double* value, uint8_t, double, double) {
    if (id != IDC_CYCLES) return true;
    if (*value < 1 || *value > 8) return RefuseRange(1, 8);
    return true;
}

void CDlgMultiReference::OnCommand(int id) {
    switch (id) {
    case IDC_CYCLES: {
        double v = 0;
        if (!EditValue(id, &v, QString(), 0, 4, 0, 0)) return;
        m_nCycles = uint8_t(v);
        Log("Changed number of cycles");
        return;
    }
    case IDC_RETRY:
        // Steps through 0, 1, 2 and back to 0; a stored value above 2 also goes to 0.
        m_nCycleRetry = m_nCycleRetry >= 2 ? 0 : m_nCycleRetry + 1;
        SetDlgItemText(IDC_RETRY, QString::asprintf("%u", unsigned(m_nCycleRetry)));
        m_bModified = 1;
        m_bSaved = 0;
        Log("Changed cycles retry");
        return;
    case IDC_CONTINUE:
        m_bModified = 1;
        m_bContinueOnFail = m_bContinueOnFail ? 0 : 1;
        SetCheckButton(id, m_bContinueOnFail != 0);
        Log("Changed continue on sequence fail");
        return;
    default: return;
    }
}

bool CDlgMultiReference::Save() {
    CObjConfigDevice* unit = Device(UnitSettings());
    if (!unit) return false;
    // Compared before the block is overwritten. Only a new mode or cycle count leads to the
    // channel reset below, not a new retry count or continue switch.
    const bool changed = m_nMode != unit->m_Block[kModeByte] || m_nCycles != unit->m_Block[kCyclesByte];
    unit->m_Block[kModeByte] = m_nMode;
    // In mode 2 the count is not entered on this page, where Refresh has set it to 0; it comes
    // from value 115 of the machine inputs.
    if (m_nMode == 2) {
        const CObjConfig* inputs = m_pContainer->m_spMachineInputs.get();
        // Without a machine inputs record no BCD input selects a reference.
        m_nCycles = inputs ? inputs->GetByte(115) : 0;
    }
    unit->m_Block[kCyclesByte] = m_nCycles;
    unit->m_Block[kRetryByte] = m_nCycleRetry;
    unit->m_Block[kContinueByte] = m_bContinueOnFail;
    SendToHost(UM_SEND_CONFIG_ALL, 0);
    SendToHost(UM_DEFAULT_LOADED, 0, 0, nullptr);
    if (changed) SendToHost(UM_RESET_CHANNEL, 0, 0, nullptr);
    return true;
}

bool CDlgMultiReference::ConfirmSave() {
    if (!m_bModified || m_bSaved) return true;
    // Yes goes on to save, No lets the page go without saving, and any other answer returns false.
    if (const int answer = AskSaveDroppingOnNo(); answer != kAnswerYes) return answer == kAnswerNo;
    Log("Changes saved");
    return Save();
}
