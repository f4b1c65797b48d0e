/*
 * Shows two clear buttons and two switches, and turns a press into a message posted to the parent
 * window. LoadFromConfig copies the switch states and unit settings into members, and OnInitDialog
 * lays out the page from them, so loading has to come first. A switch press flips the member and
 * the check mark here, while the record stays untouched until the parent handles the message.
 */
#include "Strivel/ConfigVZK/ClearCounters.h"

#include "Platform/Ui/Fonts.h"
#include "Shared/Contracts/ViewMessages.h"

using namespace config;

CDlgClearCounters::CDlgClearCounters(QWidget* parent, const CLanguageTable* texts) : CDlgConfig(IDD, parent, texts) {
    const QFont font = ui::PointFont(110, "MS Shell Dlg");
    AddLabel(IDC_HEADING, "CLEAR COUNTERS?", QRect(10, 10, 400, 28))->setFont(font);
    AddButton(IDC_CH1, "CH1", QRect(120, 60, 120, 60))->setFont(font);
    AddButton(IDC_CH2, "CH2", QRect(320, 60, 120, 60))->setFont(font);
    AddLabel(IDC_OPTIONS_LABEL, "COUNTER OPTIONS", QRect(10, 250, 400, 28));
    AddCheckButton(IDC_CLEAR_ON_LEARN, QRect(20, 290, 42, 42));
    AddLabel(IDC_CLEAR_ON_LEARN_LABEL, "Clear counters on learn and load part", QRect(75, 300, 420, 22))->setFont(font);
    AddCheckButton(IDC_COUNTER_BUTTON, QRect(20, 345, 42, 42));
    AddLabel(IDC_COUNTER_BUTTON_LABEL, "Enable clear counters on status bar", QRect(75, 355, 420, 22))->setFont(font);
}

void CDlgClearCounters::LoadFromConfig() {
    if (!m_pContainer) return;
    if (const CObjConfig* learn = m_pContainer->Record(0, CObjConfigContainer::kSlotLearn).get())
        m_bClearOnLearn = learn->GetByte(4);
    if (const CObjConfig* gui = m_pContainer->Record(0, CObjConfigContainer::kSlotGUI).get())
        m_bCounterButton = gui->GetByte(0);
    // Without a unit record the defaults stand: one channel, not all channels, machine type 0.
    if (const CObjConfig* unit = UnitSettings()) {
        m_nChannelCount = unit->GetByte(40);
        m_bAllChannels = unit->GetByte(100) != 0 ? 1 : 0;
        m_nMachineType = unit->GetByte(0);
    }
}

bool CDlgClearCounters::OnInitDialog() {
    // With a single channel one button is enough: CH1 moves, CH2 disappears, and the caption
    // becomes "All" when the press would clear everything.
    if (m_nChannelCount == 1) {
        if (QWidget* ch1 = GetDlgItem(IDC_CH1)) ch1->move(229, 210);
        if (ClearsAll()) SetDlgItemText(IDC_CH1, LanguageText(1120, "All"));
        ShowItem(IDC_CH2, false);
    }
    Label(IDC_HEADING, 1020, "CLEAR COUNTERS?");
    Label(IDC_CLEAR_ON_LEARN_LABEL, 1162, "Clear counters on learn and load part");
    Label(IDC_OPTIONS_LABEL, 1222, "COUNTER OPTIONS");
    Label(IDC_COUNTER_BUTTON_LABEL, 1021, "Enable clear counters on status bar");
    SetCheckButton(IDC_CLEAR_ON_LEARN, m_bClearOnLearn != 0);
    SetCheckButton(IDC_COUNTER_BUTTON, m_bCounterButton != 0);
    if (IsReadOnly()) SetReadOnly();
    return true;
}

void CDlgClearCounters::SetReadOnly() {
    CDlgConfig::SetReadOnly();
    for (int id : {IDC_CH1, IDC_CH2, IDC_CLEAR_ON_LEARN, IDC_COUNTER_BUTTON}) EnableItem(id, false);
}

void CDlgClearCounters::OnCommand(int id) {
    QObject* window = parent();
    // With no parent to receive the message the press is dropped before a member changes, so the
    // page cannot show a state that nobody stores.
    if (!window) return;
    switch (id) {
    case IDC_CLEAR_ON_LEARN:
        // Any nonzero value becomes 0 and 0 becomes 1, so the posted value is 0 or 1 whatever byte
        // the record held.
        m_bClearOnLearn = m_bClearOnLearn ? 0 : 1;
        SetCheckButton(id, m_bClearOnLearn != 0);
        ui::PostMessage(window, UM_CFG_CLEAR_ON_LEARN, m_bClearOnLearn, 0);
        Log("Clear counters on learn and load part enable/disable");
        return;
    case IDC_CH1:
        // The message carries 0 for all channels, otherwise the channel counted from 1; the window
        // subtracts one, so CH1 ends up as channel 0.
        ui::PostMessage(window, UM_CFG_CLEAR_COUNTERS, ClearsAll() ? 0 : 1, 0);
        Log("Clear counters channel 1");
        return;
    case IDC_CH2:
        ui::PostMessage(window, UM_CFG_CLEAR_COUNTERS, 2, 0);
        Log("Clear counters channel 2");
        return;
    case IDC_COUNTER_BUTTON:
        m_bCounterButton = m_bCounterButton ? 0 : 1;
        SetCheckButton(id, m_bCounterButton != 0);
        ui::PostMessage(window, UM_CFG_COUNTER_BUTTON, m_bCounterButton, 0);
        Log("Clear counters enable/disable on status bar");
        return;
    default: return;
    }
}
