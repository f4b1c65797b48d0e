/*
 * Collects the choices for a reset or a unit-mode switch and runs one of them through a
 * CUnitRestore made by the factory. The constructor copies the command line's numbers and builds
 * the controls, OnInitDialog fills them and decides which can be seen or used, and OnReset reads
 * them back. Each list entry carries its setting value as item data, so selection and reading go
 * by value and not by position. Success closes the dialog; failure leaves it open with the
 * worker's reason shown.
 */
#include "Strivel/UnitRestore/UnitRestoreDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr uint8_t kBoxPort = 110;  // the maker's box on its USB link

struct Item {
    const char* text;
    int value;
};
constexpr Item kHardware[] = {{"NI DAQ", 0}, {"NI DAQ - New", 1}, {"Vexum DAQ", 2}};
constexpr Item kKrmModes[] = {{"KRM900 - 1 Channel", 1}, {"KRM900 - 2 Channel", 2}};
// In a list that holds both families, the last entry sits at index 3 but carries the value 20, so
// positions must not be used as unit modes.
constexpr Item kTdmModes[] = {{"TDM900 - 1 Channel", 10}, {"TDM900 - 2 Channel", 20}};
constexpr Item kBauds[] = {{"921,600", 1}, {"2,000,000", 2}};
// No entry has the value 0: a link mode of 0 leaves the box without a selection, and OnReset then
// passes 0 on.
constexpr Item kLinks[] = {{"HPX", 1}, {"TOVA", 2}, {"KELM", 3}, {"Ethernet", 4}, {"OPC", 5}};

template <size_t N>
void Fill(QComboBox* box, const Item (&items)[N]) {
    for (const auto& item : items) box->addItem(item.text, item.value);
}

// Dialog units of the template to pixels.
QRect Dlu(int x, int y, int w, int h) { return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8); }

}  // namespace

CUnitRestoreDlg::CUnitRestoreDlg(WorkerFactory factory, const UnitRestoreCommandLine* values)
    : m_factory(std::move(factory)), m_bResetMode(values == nullptr) {
    if (values) {
        m_nHardware = values->hardware;
        m_nLinkMode = values->linkMode;
        m_nUnitMode = values->unitMode;
        m_nPort = values->port;
        m_nAction = values->action;
        m_nBaud = values->baud;
    }
    setWindowFlag(Qt::FramelessWindowHint);
    // The same factors as Dlu: 186 by 160 units become 279 by 260 pixels.
    SetClientSize(186 * 3 / 2, 160 * 13 / 8);
    AddControl(IDC_HEADING, new QLabel("Reset unit, please select hardware used"), Dlu(7, 7, 172, 12));
    AddControl(IDC_HARDWARE_LABEL, new QLabel("Hardware:"), Dlu(7, 25, 70, 10));
    AddControl(IDC_HARDWARE, new QComboBox, Dlu(80, 23, 99, 14));
    AddControl(IDC_UNIT_MODE_LABEL, new QLabel("Unit mode:"), Dlu(7, 43, 70, 10));
    AddControl(IDC_UNIT_MODE, new QComboBox, Dlu(80, 41, 99, 14));
    AddControl(IDC_BAUD_LABEL, new QLabel("Baudrate:"), Dlu(7, 61, 70, 10));
    AddControl(IDC_BAUD, new QComboBox, Dlu(80, 59, 99, 14));
    AddControl(IDC_LINK_LABEL, new QLabel("3rd party communication:"), Dlu(7, 79, 70, 10));
    AddControl(IDC_LINK, new QComboBox, Dlu(80, 77, 99, 14));
    AddControl(IDC_RESET, new QPushButton("Reset"), Dlu(40, 104, 50, 16));
    AddControl(IDC_CLOSE, new QPushButton("Close"), Dlu(96, 104, 50, 16));
    auto* reason = new QLabel;
    reason->setWordWrap(true);
    reason->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    AddControl(IDC_REASON, reason, Dlu(7, 124, 172, 32));
    // Reset mode keeps these hidden, except that the baud pair appears with a Vexum choice.
    // OnInitDialog shows the unit mode and link pairs in change mode.
    for (int id : {IDC_UNIT_MODE, IDC_UNIT_MODE_LABEL, IDC_BAUD, IDC_BAUD_LABEL, IDC_LINK, IDC_LINK_LABEL})
        ShowItem(id, false);
    // The activated signal comes from the user's choice, not from setCurrentIndex, so code that
    // selects an entry must call the handler itself where its effects are needed.
    connect(Combo(IDC_HARDWARE), qOverload<int>(&QComboBox::activated), this, [this] { OnHardwareChanged(); });
    connect(Combo(IDC_BAUD), qOverload<int>(&QComboBox::activated), this, [this] { OnBaudChanged(); });
}

QComboBox* CUnitRestoreDlg::Combo(int id) const { return Item<QComboBox>(id); }

// A value that is not in the list leaves the selection unchanged.
void CUnitRestoreDlg::SelectComboItemByData(QComboBox* box, int value) {
    const int index = box->findData(value);
    if (index >= 0) box->setCurrentIndex(index);
}

bool CUnitRestoreDlg::OnInitDialog() {
    SetTopmost(true);
    Fill(Combo(IDC_HARDWARE), kHardware);
    // QComboBox selects the first entry added to an empty box; clearing that keeps "NI DAQ" from
    // passing as the user's choice.
    Combo(IDC_HARDWARE)->setCurrentIndex(-1);
    if (!m_bResetMode && m_nAction == 0) EnableItem(IDC_HARDWARE, false);
    Fill(Combo(IDC_BAUD), kBauds);
    Combo(IDC_BAUD)->setCurrentIndex(-1);
    if (m_nBaud != 0) SelectComboItemByData(Combo(IDC_BAUD), m_nBaud);
    // No hardware is chosen yet: there is nothing to reset to.
    if (m_bResetMode) {
        EnableItem(IDC_RESET, false);
        return true;
    }

    SetDlgItemText(IDC_HEADING, "Set Unit Mode");
    // Action 1 offers both families; otherwise only the family of the current mode is listed. Unit
    // mode 2 with action 0 gives the two KRM900 entries.
    if (m_nAction == 1 || m_nUnitMode == 1 || m_nUnitMode == 2) Fill(Combo(IDC_UNIT_MODE), kKrmModes);
    if (m_nAction == 1 || m_nUnitMode == 10 || m_nUnitMode == 20) Fill(Combo(IDC_UNIT_MODE), kTdmModes);
    Combo(IDC_UNIT_MODE)->setCurrentIndex(-1);
    // With action 0 and hardware 0 or 1 the dialog only displays the current values: hardware,
    // unit mode and link are disabled and Reset is hidden.
    if (m_nHardware < 2 && m_nAction == 0) {
        EnableItem(IDC_UNIT_MODE, false);
        ShowItem(IDC_RESET, false);
    }
    Fill(Combo(IDC_LINK), kLinks);
    Combo(IDC_LINK)->setCurrentIndex(-1);
    if (m_nAction == 0) EnableItem(IDC_LINK, false);
    SelectComboItemByData(Combo(IDC_UNIT_MODE), m_nUnitMode);
    SelectComboItemByData(Combo(IDC_HARDWARE), m_nHardware);
    SelectComboItemByData(Combo(IDC_LINK), m_nLinkMode);
    // The selection above emitted no activated signal, so this call brings up the baud list.
    if (m_nHardware == 2) OnHardwareChanged();
    for (int id : {IDC_UNIT_MODE, IDC_UNIT_MODE_LABEL, IDC_LINK, IDC_LINK_LABEL}) ShowItem(id, true);
    return true;
}

void CUnitRestoreDlg::OnHardwareChanged() {
    QComboBox* box = Combo(IDC_HARDWARE);
    if (box->currentIndex() < 0) return;
    m_nHardware = uint8_t(box->currentData().toInt());
    EnableItem(IDC_RESET, true);
    ShowItem(IDC_BAUD, m_nHardware == 2);
    ShowItem(IDC_BAUD_LABEL, m_nHardware == 2);
}

void CUnitRestoreDlg::OnBaudChanged() {
    QComboBox* box = Combo(IDC_BAUD);
    if (box->currentIndex() >= 0) m_nBaud = uint8_t(box->currentData().toInt());
}

// Reset is disabled before the work starts and stays so after a failure, which allows one attempt
// per dialog.
void CUnitRestoreDlg::OnReset() {
    EnableItem(IDC_RESET, false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto selected = [this](int id, uint8_t fallback) {
        QComboBox* box = Combo(id);
        return box->currentIndex() >= 0 ? uint8_t(box->currentData().toInt()) : fallback;
    };
    // A command can arrive without the button, so the choice is checked again here, before a
    // worker exists. The wait cursor must come off on this path too, because Qt stacks override
    // cursors.
    if (m_bResetMode && Combo(IDC_HARDWARE)->currentIndex() < 0) {
        QApplication::restoreOverrideCursor();
        return;
    }
    const uint8_t link = selected(IDC_LINK, 0);
    const uint8_t hardware = selected(IDC_HARDWARE, m_nHardware);
    const uint8_t port = hardware == 2 ? kBoxPort : 0;
    // Only a change to or from HPX (1) restarts the machine: 1 to 2 and 4 to 1 do, 2 to 4 does
    // not.
    const bool restart = link != m_nLinkMode && (link == 1 || m_nLinkMode == 1);
    std::unique_ptr<CUnitRestore> worker = m_factory();
    bool ok;
    if (m_bResetMode)
        ok = worker->ResetToFactory(hardware, port, m_nBaud);
    else
        ok = worker->ChangeUnitMode(selected(IDC_UNIT_MODE, m_nUnitMode), link, hardware, port, restart, true, m_nBaud);
    QApplication::restoreOverrideCursor();
    if (ok) {
        EndDialog(ui::IDOK);
        return;
    }
    m_bFailed = true;
    SetDlgItemText(IDC_REASON, QString::fromStdString(worker->LastError()));
    if (m_bResetMode) {
        // The hardware box must be disabled as well, because choosing from it would enable Reset
        // again through OnHardwareChanged.
        EnableItem(IDC_HARDWARE, false);
        SetDlgItemText(IDC_HEADING, "Reset unit failed.");
    } else {
        for (int id : {IDC_UNIT_MODE, IDC_HARDWARE, IDC_LINK}) EnableItem(id, false);
        SetDlgItemText(IDC_HEADING, "Set unit mode failed.");
    }
}

void CUnitRestoreDlg::OnCommand(int id) {
    switch (id) {
        case IDC_RESET: OnReset(); break;
        case IDC_CLOSE: EndDialog(ui::IDCANCEL); break;
        default: ui::Dialog::OnCommand(id);
    }
}
