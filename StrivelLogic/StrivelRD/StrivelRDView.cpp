/*
 * Turns button presses into starts and stops of the document's logic and keeps the controls in
 * step with them. Commands arrive in OnCommand, and SetRunning then decides which controls are
 * usable. Whether something runs is not held in a field: the enabled state of the Stop button is
 * the record, and UpdateCustomStart reads it. The restart test works on its own thread and reaches
 * the form only through a posted message. On the way out the restart test has to end before the
 * logic is stopped.
 */
#include "StrivelLogic/StrivelRD/StrivelRDView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Platform/SerialPort.h"

namespace {

constexpr int kCommIpc = 100;
constexpr int kCommUsb = 110;

struct ListItem {
    const char* text;
    int value;
};
constexpr ListItem kUnitModes[] = {{"KRM900", 1}, {"KRM900 - 2 Channel", 2}, {"TDM900", 10}, {"TDM900 - 2 Channel", 20}};
// The values are list keys, not rates: CustomOptions sets its baud bit for 1, and 2 leaves it
// clear.
constexpr ListItem kBauds[] = {{"2000000", 1}, {"921600", 2}};

QComboBox* Fill(QComboBox* box, std::initializer_list<ListItem> items) {
    for (const auto& item : items) box->addItem(item.text, item.value);
    return box;
}

}  // namespace

// The count callback runs on the restart thread, so it only posts a message; the edit field is
// written by the handler on the form's own thread.
CStrivelRDView::CStrivelRDView(CStrivelRDDoc& doc, std::chrono::milliseconds tick, int ticks)
    : m_doc(doc),
      m_restart(std::make_unique<CRestartTest>(
          doc, [this] { ui::PostMessage(this, UM_RESTART_COUNT); }, tick, ticks)) {
    setWindowTitle("StrivelRD");
    SetClientSize(420, 330);
    AddControl(IDC_START_DAQ, new QPushButton("Start - DAQ board"), QRect(10, 10, 190, 30));
    AddControl(IDC_START_NO_NI, new QPushButton("Start - No NI board"), QRect(10, 45, 190, 30));
    AddControl(IDC_STOP, new QPushButton("Stop"), QRect(10, 80, 190, 30));
    AddControl(IDC_START_RESTART, new QPushButton("Start restart test"), QRect(220, 10, 190, 30));
    AddControl(IDC_STOP_RESTART, new QPushButton("Stop restart test"), QRect(220, 45, 190, 30));
    auto* count = new QLineEdit("0");
    count->setReadOnly(true);
    AddControl(IDC_RESTART_COUNT, count, QRect(220, 80, 190, 30));

    auto* group = new QGroupBox("Custom DAQ", this);
    group->setGeometry(10, 120, 400, 200);
    (new QLabel("Comm type:", this))->setGeometry(20, 145, 100, 25);
    AddControl(IDC_COMM_TYPE, new QComboBox, QRect(130, 145, 170, 25));
    AddControl(IDC_REFRESH, new QPushButton("Refresh"), QRect(310, 145, 90, 25));
    (new QLabel("Unit mode:", this))->setGeometry(20, 180, 100, 25);
    AddControl(IDC_UNIT_MODE, Fill(new QComboBox, {kUnitModes[0], kUnitModes[1], kUnitModes[2], kUnitModes[3]}),
               QRect(130, 180, 170, 25));
    (new QLabel("Baud rate:", this))->setGeometry(20, 215, 100, 25);
    AddControl(IDC_BAUD, Fill(new QComboBox, {kBauds[0], kBauds[1]}), QRect(130, 215, 170, 25));
    AddControl(IDC_LOAD_SAVED, new QCheckBox("Load saved config"), QRect(20, 250, 180, 25));
    AddControl(IDC_DEBUG_INFO, new QCheckBox("Debug Info"), QRect(210, 250, 180, 25));
    AddControl(IDC_START_CUSTOM, new QPushButton("Start "), QRect(130, 285, 170, 28));

    Messages().On(UM_RESTART_COUNT, [this](ui::Message&) -> ui::LRESULT {
        // Reads the count when the message is handled, so messages that have queued up all show
        // the latest value.
        SetDlgItemText(IDC_RESTART_COUNT, QString::number(m_restart->Count()));
        return 0;
    });
    connect(Item<QComboBox>(IDC_COMM_TYPE), qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { UpdateCustomStart(); });
    connect(Item<QComboBox>(IDC_UNIT_MODE), qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { UpdateCustomStart(); });
}

// Repeats the stops of OnClose for a form destroyed without being closed. The restart test goes
// first, since its worker could otherwise start the logic again after StopLogic.
CStrivelRDView::~CStrivelRDView() {
    m_restart->Stop();
    m_doc.StopLogic();
}

bool CStrivelRDView::OnInitDialog() {
    ShowItem(IDC_START_NO_NI, false);
    FillCommList();
    Item<QComboBox>(IDC_UNIT_MODE)->setCurrentIndex(0);
    Item<QComboBox>(IDC_BAUD)->setCurrentIndex(0);
    Item<QCheckBox>(IDC_LOAD_SAVED)->setChecked(true);
    SetRunning(false);
    return true;
}

void CStrivelRDView::OnClose() {
    m_restart->Stop();
    m_doc.StopLogic();
    ui::Dialog::OnClose();
}

void CStrivelRDView::FillCommList() {
    auto* list = Item<QComboBox>(IDC_COMM_TYPE);
    // Clearing sets the index to -1, which disables the custom start through the index signal
    // until the list is filled again.
    list->clear();
    list->addItem("IPC", kCommIpc);
    for (int port : platform::FindSerialPorts(10)) list->addItem(QString("COM%1").arg(port), port);
    list->addItem("USB", kCommUsb);
    // Looked up by value because the row depends on the ports found: with two serial ports USB is
    // row 3, with none row 1. A refresh therefore also drops the user's earlier choice.
    list->setCurrentIndex(list->findData(kCommUsb));
}

void CStrivelRDView::SetRunning(bool running) {
    for (int id : {IDC_START_DAQ, IDC_START_NO_NI, IDC_START_RESTART, IDC_COMM_TYPE, IDC_UNIT_MODE, IDC_BAUD})
        EnableItem(id, !running);
    // Must come before UpdateCustomStart, which takes a disabled Stop button to mean that nothing
    // runs.
    EnableItem(IDC_STOP, running);
    if (running)
        EnableItem(IDC_START_CUSTOM, false);
    else
        UpdateCustomStart();
    if (!m_restart->Running()) EnableItem(IDC_STOP_RESTART, false);
}

void CStrivelRDView::UpdateCustomStart() {
    const bool stopped = !GetDlgItem(IDC_STOP)->isEnabled();
    // An index of -1 means that nothing is selected, so no start can be built from that list.
    EnableItem(IDC_START_CUSTOM, stopped && Item<QComboBox>(IDC_COMM_TYPE)->currentIndex() >= 0 &&
                                     Item<QComboBox>(IDC_UNIT_MODE)->currentIndex() >= 0);
}

// Example: saved config ticked, debug info not, 2000000 baud chosen gives 0x01 | 0x04 = 0x05.
uint8_t CStrivelRDView::CustomOptions() const {
    uint8_t options = 0;
    if (Item<QCheckBox>(IDC_LOAD_SAVED)->isChecked()) options |= 0x01;
    if (Item<QCheckBox>(IDC_DEBUG_INFO)->isChecked()) options |= 0x02;
    if (Item<QComboBox>(IDC_BAUD)->currentData().toInt() == 1) options |= 0x04;
    return options;
}

void CStrivelRDView::OnStartCustom() {
    StartChoice choice;
    choice.sourceMode = 3;
    choice.unitMode = Item<QComboBox>(IDC_UNIT_MODE)->currentData().toInt();
    // Fits a byte for the fixed entries, 100 for IPC and 110 for USB; a serial port passes its own
    // number.
    choice.port = uint8_t(Item<QComboBox>(IDC_COMM_TYPE)->currentData().toInt());
    choice.options = CustomOptions();
    SetRunning(true);
    m_doc.StartLogic(choice);
}

void CStrivelRDView::OnStartRestartTest() {
    SetRunning(true);
    m_restart->Start();
    // Comes last because SetRunning, called before the worker runs, has just disabled this button.
    EnableItem(IDC_STOP_RESTART, true);
}

void CStrivelRDView::OnStopRestartTest() {
    // Waits for the worker, which stops the logic on its way out, so the start buttons come back
    // only after that.
    m_restart->Stop();
    SetRunning(false);
    EnableItem(IDC_STOP_RESTART, false);
}

void CStrivelRDView::OnCommand(int id) {
    switch (id) {
        case IDC_START_DAQ:
            SetRunning(true);
            m_doc.StartLogic(StartChoice{0, 1, 0, 0});
            break;
        case IDC_START_NO_NI:
            m_doc.StartLogic(StartChoice{2, 1, 0, 0});
            SetRunning(true);
            break;
        case IDC_STOP:
            // Blocks the form while the start thread is still inside StartServer, as StopLogic
            // repeats its stop call until that thread has ended.
            m_doc.StopLogic();
            SetRunning(false);
            break;
        case IDC_START_RESTART: OnStartRestartTest(); break;
        case IDC_STOP_RESTART: OnStopRestartTest(); break;
        case IDC_REFRESH: FillCommList(); break;
        case IDC_START_CUSTOM: OnStartCustom(); break;
        default: ui::Dialog::OnCommand(id);
    }
}
