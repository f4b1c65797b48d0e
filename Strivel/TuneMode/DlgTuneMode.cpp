/*
 * Runs the real-time screen, which captures curves from the unit and shows them for one channel at
 * a time. A worker thread takes commands from the unit's queue and posts them to the GUI thread,
 * where the controller handles them and calls back through hooks to send records, redraw or return
 * the buttons to idle. Dialog, controller and plots share one curve store, and UseStore moves the
 * dialog and its plots to a new one. The unit's fields must be filled before Run, because
 * OnInitDialog builds the plots and lists from them.
 */
#include "Strivel/TuneMode/DlgTuneMode.h"

#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <chrono>

#include "Platform/Trace.h"
#include "Platform/Ui/ActiveView.h"
#include "Platform/Ui/Fonts.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/TuneMode/DlgBars.h"
#include "Strivel/GraphSettings/DlgSettings.h"

namespace {

// An idle worker looks at the queue about every 10 ms, which also bounds how long its sleep can
// delay closing.
constexpr int kWorkerSleepMs = 10;
// A bar is 620 by 60, so from here it ends at 710, 455, inside the client area of 800 by 460.
constexpr QPoint kBarPlace{90, 395};
// Both plot windows use this one rectangle. It ends at y = 390, just above the bars at 395.
constexpr QRect kPlotRect{150, 5, 645, 385};

// A cancelled pad gives nullopt, which keeps it apart from an accepted value of 0.
std::optional<double> NumberPad(const QString& prompt, uint8_t decimals) {
    QString text;
    double value = 0.0;
    if (!InvokeShowNumberPad(prompt, QString(), &text, &value, decimals, 0)) return std::nullopt;
    return value;
}

}  // namespace

// ---- entry boxes and plot windows --------------------------------------------------------

void CEditClick::Enter() {
    // A pad function set in m_fnPad takes the place of the real number pad.
    const auto pad = m_fnPad ? m_fnPad : NumberPad;
    const std::optional<double> value = pad(m_strPrompt, m_bOneDecimal);
    // Cancelling keeps the text that was there.
    if (!value) return;
    // The value passes through ClampedEntry with this box's own limits before it is shown, as the
    // pad was opened without a range.
    setText(QString::fromStdString(tunemode::ClampedEntry(*value, m_dMin, m_dMax, m_bOneDecimal != 0)));
}

void CEditClick::mousePressEvent(QMouseEvent* event) {
    // The line edit handles the press first, since Enter then blocks until the pad is closed.
    QLineEdit::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && isEnabled()) Enter();
}


// ---- the screen ------------------------------------------------------------------------------

CDlgTuneMode::CDlgTuneMode() : CDlgBase(nullptr) {
    setWindowTitle("Real Time Mode");
    SetBackgroundColour(DialogBackgroundColour());
    // The store has to exist before the controller, which is handed the same one.
    m_spCurves = std::make_shared<CRTCurves>();
    m_GraphSettings = stRTGraphSettings{};
    tunemode::CTuneModeController::Hooks hooks;
    // Ownership of the record passes to the active view with the message. With no view, the record
    // is dropped and a trace line is written.
    hooks.send = [this](std::unique_ptr<CObjRTGeneric> record) {
        QObject* view = ui::ActiveView();
        if (!view) return platform::DebugTrace("Real time mode: no view to send the record to");
        ui::SendMessage(view, UM_SEND_RAW_RECORD, 0, 0, std::make_unique<RecordPayload>(std::move(record)));
    };
    // Runs when the controller reports the end of a capture. The buttons are released in any case;
    // the current plot is refitted only with auto zoom on.
    hooks.finished = [this] {
        SetIdle();
        if (m_GraphSettings.bAutoZoom) {
            FullRange(m_nCurrentPlot);
            RedrawCurrent();
        }
    };
    hooks.redraw = [this] {
        // All plots in use are refitted, though one is repainted, because OnChannelChosen does not
        // refit the plot it switches to.
        for (size_t k = 0; k < m_nPlotCount; ++k) FullRange(k);
        RedrawCurrent();
    };
    hooks.trace = [](const std::string& text) { platform::DebugTrace(text); };
    m_pController = std::make_unique<tunemode::CTuneModeController>(m_spCurves, std::move(hooks));
    // When the controller changes to another store, the plots must follow, or they would go on
    // drawing the old curves.
    m_pController->m_fnStoreReplaced = [this](std::shared_ptr<CRTCurves> store) { UseStore(std::move(store)); };

    auto* channels = new QComboBox(this);
    AddControl(IDC_CHANNELS, channels, QRect(5, 5, 140, 40));
    AddControl(IDC_MODE_SWITCH, new QPushButton("Sample Time:", this), QRect(5, 50, 140, 40));
    m_pSampleTime = new CEditClick(this);
    AddControl(IDC_SAMPLE_TIME, m_pSampleTime, QRect(5, 95, 60, 30));
    AddControl(IDC_SECONDS, new QLabel("seconds", this), QRect(70, 95, 75, 30));
    auto* types = new QComboBox(this);
    AddControl(IDC_DISPLAY_TYPE, types, QRect(5, 130, 140, 40));
    AddControl(IDC_TRIGGER_LABEL, new QLabel("Trigger:", this), QRect(5, 175, 70, 30));
    m_pTrigger = new CEditClick(this);
    AddControl(IDC_TRIGGER, m_pTrigger, QRect(75, 175, 50, 30));
    AddControl(IDC_PERCENT, new QLabel("%", this), QRect(128, 175, 17, 30));
    AddControl(IDC_START, new QPushButton("Start", this), QRect(5, 210, 68, 40));
    AddControl(IDC_STOP, new QPushButton("Stop", this), QRect(77, 210, 68, 40));
    AddControl(IDC_CLEAR, new QPushButton("Clear", this), QRect(5, 255, 68, 40));
    AddControl(IDC_ZOOM_ALL, new QPushButton("Zoom All", this), QRect(77, 255, 68, 40));
    AddControl(IDC_LOAD, new QPushButton("Load", this), QRect(5, 300, 68, 40));
    AddControl(IDC_SAVE, new QPushButton("Save", this), QRect(77, 300, 68, 40));
    AddControl(IDC_SETTINGS, new QPushButton("Settings", this), QRect(5, 345, 140, 40));
    for (int k = 0; k < 2; ++k) {
        m_pPlotWindow[size_t(k)] = new CDialogDraw(this);
        AddControl(k == 0 ? IDC_PLOT1 : IDC_PLOT2, m_pPlotWindow[size_t(k)], kPlotRect);
        m_pPlotWindow[size_t(k)]->SetMouseHandler([this](CDialogDraw::MouseEvent e, QPoint p) { OnPlotMouse(e, p); });
    }
    // activated fires for a choice by the user but not for setCurrentIndex, so OnChannelChosen can
    // set the type list without setting off OnDisplayTypeChosen.
    QObject::connect(channels, QOverload<int>::of(&QComboBox::activated), this, [this](int) { OnChannelChosen(); });
    QObject::connect(types, QOverload<int>::of(&QComboBox::activated), this, [this](int) { OnDisplayTypeChosen(); });
    SetClientSize(800, 460);

    Messages().On(UM_RT_SHOW_BAR, [this](ui::Message& m) -> ui::LRESULT {
        ShowBar(unsigned(m.wParam));
        return 0;
    });
    Messages().On(UM_RT_MARKER_COMMAND, [this](ui::Message& m) -> ui::LRESULT {
        OnMarkerCommand(unsigned(m.wParam));
        return 0;
    });
    Messages().On(UM_RT_EXPORT_CSV, [this](ui::Message&) -> ui::LRESULT {
        ExportCsv();
        return 0;
    });
    Messages().On(UM_RT_SEND_PASS_OUTPUT, [this](ui::Message&) -> ui::LRESULT {
        QObject* view = ui::ActiveView();
        if (view)
            ui::SendMessage(view, UM_SEND_RAW_RECORD, 0, 0,
                            std::make_unique<RecordPayload>(tunemode::MakeRecord(tunemode::kPassOutputKind)));
        return 0;
    });
}

// The worker is joined in Run; the bars and plot windows are children and go with the dialog.
CDlgTuneMode::~CDlgTuneMode() {
    // After a normal Run the thread is already joined and this does nothing. If Run was left by an
    // exception, the worker is stopped here before any member it uses is destroyed.
    if (m_Worker.joinable()) {
        m_Worker.request_stop();
        m_Worker.join();
    }
}

void CDlgTuneMode::Run() {
    // The worker starts before the modal loop because DoModal returns only when the screen has
    // closed.
    m_Worker = std::jthread([this](std::stop_token stop) { WorkerThread(stop); });
    DoModal();
    // Joined, not only waited for: nothing of the worker may run once the screen goes.
    m_Worker.request_stop();
    m_Worker.join();
}

void CDlgTuneMode::WorkerThread(std::stop_token stop) {
    while (!stop.stop_requested()) {
        // The local shared_ptr keeps the queue alive while it is being emptied. Without a queue
        // the loop just sleeps and looks again.
        if (const std::shared_ptr<CommandQueue> queue = m_pCommandQueue) {
            CmdPtr cmd;
            // Stop is tested between commands too, so a long queue cannot hold up the join.
            while (!stop.stop_requested() && queue->try_dequeue(cmd)) {
                // Every change to the store and the widgets happens on the GUI thread.
                m_pUnitCommands->Post([this, cmd] { OnUnitCommand(cmd); });
                // The posted lambda has its own reference to the command; this gives up the
                // worker's.
                cmd.reset();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kWorkerSleepMs));
    }
}

void CDlgTuneMode::OnUnitCommand(const std::shared_ptr<CCmdBase>& cmd) {
    if (cmd) m_pController->OnCommand(*cmd);
}

// Sets up the controller, plots and lists from the unit's fields, then the texts. Offline or
// locked, capture controls are disabled; offline alone leaves Load usable.
bool CDlgTuneMode::OnInitDialog() {
    m_nPlotCount = uint8_t(tunemode::PlotCount(m_nUnitMode));
    const bool locked = m_bLaunchFlag != 0, offline = m_bOffline != 0;
    m_pController->Configure(m_nUnitMode, m_nUnitSetting2, locked);
    m_pController->m_nSampleRate = m_nSampleRate;
    m_GraphSettings.nLabelRate = m_nUnitSampleRate;
    for (size_t k = 0; k < m_nPlotCount; ++k) {
        CRTPlot& plot = m_Plots[k];
        plot.m_spCurves = m_spCurves;
        plot.m_nChannel = uint8_t(k);
        // The plots keep a pointer to the dialog's own settings, so a later change there reaches
        // all of them without copying.
        plot.m_pGraphSettings = &m_GraphSettings;
        plot.m_nValuesPerSample = m_nUnitMode;
    }
    m_pPlotWindow[0]->SetPlot(0, &m_Plots[0]);
    // A third plot gets no window here; OnChannelChosen lends it the first one.
    if (m_nPlotCount >= 2) m_pPlotWindow[1]->SetPlot(1, &m_Plots[1]);
    ShowItem(IDC_PLOT2, false);

    const QFont big = ui::MakeFont(18, ui::FW_NORMAL, "MS Shell Dlg");
    const QFont small = ui::MakeFont(14, ui::FW_NORMAL, "MS Shell Dlg");
    for (int id : {IDC_CHANNELS, IDC_DISPLAY_TYPE, IDC_MODE_SWITCH}) GetDlgItem(id)->setFont(big);
    for (int id : {IDC_SAMPLE_TIME, IDC_SECONDS, IDC_TRIGGER_LABEL, IDC_TRIGGER, IDC_PERCENT})
        GetDlgItem(id)->setFont(small);

    m_pSampleTime->m_strPrompt = LanguageText(1534, "Enter sample time (1-60 seconds)");
    m_pSampleTime->m_dMax = 60.0;
    m_pSampleTime->m_dMin = 1.0;
    // This flag is also handed to the pad as its decimals argument, so the sample time takes whole
    // seconds and the trigger below allows a decimal point.
    m_pSampleTime->m_bOneDecimal = 0;
    m_pSampleTime->setText(QString::number(m_pController->m_nSampleTime));
    m_pTrigger->m_strPrompt = LanguageText(1524, "Enter sample Trigger") + " (0-99.9%)";
    m_pTrigger->m_dMax = 99.9;
    m_pTrigger->m_dMin = 0.0;
    m_pTrigger->m_bOneDecimal = 1;
    m_pTrigger->setText("0.0");

    // Each entry carries its plot number as data, and OnChannelChosen reads that number, not the
    // position in the list.
    auto* channels = Item<QComboBox>(IDC_CHANNELS);
    channels->addItem(LanguageText(120, "Channel 1"), 0);
    if (m_nPlotCount >= 2) channels->addItem(LanguageText(121, "Channel 2"), 1);
    if (m_nPlotCount >= 3) channels->addItem(LanguageText(122, "Channel 3"), 2);
    channels->setCurrentIndex(0);
    FillDisplayTypes();

    EnableItem(IDC_STOP, false);
    if (offline || locked)
        for (int id : {IDC_START, IDC_CLEAR, IDC_MODE_SWITCH, IDC_SAMPLE_TIME, IDC_TRIGGER}) EnableItem(id, false);
    if (locked) EnableItem(IDC_LOAD, false);

    ShowBar(210);
    SetControlText(IDC_START, 144, "Start");
    SetControlText(IDC_STOP, 145, "Stop");
    SetControlText(IDC_CLEAR, 1507, "Clear");
    SetControlText(IDC_ZOOM_ALL, 1508, "Zoom All");
    SetControlText(IDC_LOAD, 1509, "Load");
    SetControlText(IDC_SAVE, 1510, "Save");
    SetControlText(IDC_SETTINGS, 1511, "Settings");
    SetControlText(IDC_MODE_SWITCH, 1514, "Sample Time:");
    SetControlText(IDC_SECONDS, 1521, "seconds");
    SetControlText(IDC_TRIGGER_LABEL, 1517, "Trigger:");
    setWindowTitle(LanguageText(2004, "Real Time Mode"));
    return true;
}

void CDlgTuneMode::FillDisplayTypes() {
    auto* types = Item<QComboBox>(IDC_DISPLAY_TYPE);
    types->clear();
    QString suffix;
    if (m_nUnitSetting2 == 2) {
        const CObjConfig* unit = m_pConfigContainer ? m_pConfigContainer->m_spConfigDevice.get() : nullptr;
        const uint8_t ranges = unit ? unit->GetByte(50) : 0;
        // Each channel has one bit in the byte: with a value of 2, plot 0 shows 0-10V and plot 1
        // shows 0-24V. A missing configuration counts as 0, so it shows 0-10V.
        suffix = ((ranges >> m_nCurrentPlot) & 1) ? " (0-24V)" : " (0-10V)";
    }
    const uint8_t t = m_nUnitMode;
    // Mode 2 has the three views only when the second setting is also 2; a mode not named here
    // offers force alone.
    const bool withPosition = t == 1 || t == 10 || t == 20 || t == 21 || t == 22 || (t == 2 && m_nUnitSetting2 == 2);
    const QString voltage = LanguageText(101, "Voltage");
    if (withPosition) {
        // A nonzero second setting changes the captions but not the data values 0 to 2, so view
        // modes keep their meaning.
        const bool s2 = m_nUnitSetting2 != 0;
        types->addItem(LanguageText(0, "Force") + (s2 ? "/" + voltage : QString()), 0);
        types->addItem(s2 ? LanguageText(1, "Position") + suffix : voltage, 1);
        types->addItem(s2 ? "F/V vs P" + suffix : QString("F vs V"), 2);
    } else {
        types->addItem(LanguageText(0, "Force"), 0);
    }
    types->setCurrentIndex(0);
    for (size_t k = 0; k < m_nPlotCount; ++k) m_Plots[k].m_nViewMode = m_pController->m_nViewMode[k];
}

void CDlgTuneMode::OnDisplayTypeChosen() {
    const int mode = Item<QComboBox>(IDC_DISPLAY_TYPE)->currentData().toInt();
    // The controller and the plot each hold the view mode, so both are written. The controller's
    // copy is what restores the list when the channel is chosen again.
    m_pController->m_nViewMode[m_nCurrentPlot] = uint8_t(mode);
    m_Plots[m_nCurrentPlot].m_nViewMode = uint8_t(mode);
    RedrawCurrent();
}

void CDlgTuneMode::OnChannelChosen() {
    m_nCurrentPlot = uint8_t(Item<QComboBox>(IDC_CHANNELS)->currentData().toInt());
    // The controller has its own current plot, which must change together with the dialog's.
    m_pController->m_nCurrentPlot = m_nCurrentPlot;
    const bool second = m_nCurrentPlot == 1;
    ShowItem(IDC_PLOT2, second);
    ShowItem(IDC_PLOT1, !second);
    // The third channel has no window of its own: it is shown in the first.
    m_pPlotWindow[0]->SetPlot(m_nCurrentPlot == 2 ? 2 : 0, &m_Plots[m_nCurrentPlot == 2 ? 2 : 0]);
    auto* types = Item<QComboBox>(IDC_DISPLAY_TYPE);
    const int at = types->findData(m_pController->m_nViewMode[m_nCurrentPlot]);
    // findData gives -1 when the stored view is not in the list; the list then stays on its
    // present entry.
    if (at >= 0) types->setCurrentIndex(at);
    UpdateInfoBar();
}

void CDlgTuneMode::OnCommand(int id) {
    switch (id) {
    case IDC_MODE_SWITCH: {
        auto& c = *m_pController;
        // In continuous mode the sample time box and its unit are hidden, as the switch button's
        // caption takes their place.
        c.m_bContinuous = c.m_bContinuous ? 0 : 1;
        SetDlgItemText(IDC_MODE_SWITCH, c.m_bContinuous ? LanguageText(1515, "Continuous")
                                                         : LanguageText(1514, "Sample Time:"));
        ShowItem(IDC_SAMPLE_TIME, !c.m_bContinuous);
        ShowItem(IDC_SECONDS, !c.m_bContinuous);
        return;
    }
    case IDC_START: {
        auto& c = *m_pController;
        // Text that is not a number reads as 0, so the sample time becomes 1 second and the
        // trigger 0 percent.
        c.m_nSampleTime = int16_t(std::clamp(m_pSampleTime->text().toInt(), 1, 60));
        c.m_dTriggerPercent = std::clamp(m_pTrigger->text().toDouble(), 0.0, 99.9);
        // The unit's rates are taken over at each start, and the label rate, controller and plot
        // span below use the same one.
        m_nSampleRate = m_nUnitSampleRate;
        m_nChannelSampleRate = m_nUnitChannelSampleRate;
        m_GraphSettings.nLabelRate = m_nSampleRate;
        c.m_nSampleRate = m_nSampleRate;
        // The span is seconds times rate: 10 seconds at 100 samples a second make 1000. It is at
        // least 1, so a rate of 0 does not give an empty span.
        for (size_t k = 0; k < kRTPlots; ++k)
            m_Plots[k].m_nPlotSpan = std::max<int32_t>(1, int32_t(c.m_nSampleTime) * m_nSampleRate);
        c.Start();
        SetCapturing();
        return;
    }
    // The buttons are not reset here; that waits for the finished hook, which calls SetIdle.
    case IDC_STOP: m_pController->Stop(); return;
    case IDC_CLEAR:
        m_pController->Clear();
        RedrawCurrent();
        // Trigger level and markers are reset only while the information bar is showing; under the
        // main bar they stay.
        if (m_pInfoBar) {
            OnMarkerCommand(204);
            OnMarkerCommand(202);
        }
        return;
    case IDC_ZOOM_ALL:
        FullRange(m_nCurrentPlot);
        RedrawCurrent();
        return;
    case IDC_SETTINGS: {
        CDlgSettings settings(CDlgSettings::Host::TuneMode, this);
        settings.m_pLanguage = m_pLanguage;
        // The dialog gets the very settings object the plots point to, and the refit and repaint
        // afterwards apply whatever it changed.
        settings.m_pSettings = &m_GraphSettings;
        settings.DoModal();
        FullRange(m_nCurrentPlot);
        RedrawCurrent();
        return;
    }
    case IDC_SAVE: Save(); return;
    case IDC_LOAD: Load(); return;
    default: CDlgBase::OnCommand(id);
    }
}

void CDlgTuneMode::OnClose() {
    // The controller is closed before the dialog ends, while the widgets its hooks work on are
    // still there.
    m_pController->Close();
    EndDialog(ui::IDCANCEL);
}

// When locked, the start, stop, load and entry controls keep the state OnInitDialog gave them. The
// channel and view lists are disabled in either case, so the current plot cannot change during a
// capture.
void CDlgTuneMode::SetCapturing() {
    const bool locked = m_bLaunchFlag != 0;
    if (!locked) {
        EnableItem(IDC_STOP, true);
        EnableItem(IDC_START, false);
        EnableItem(IDC_LOAD, false);
    }
    for (int id : {IDC_ZOOM_ALL, IDC_CLEAR, IDC_SAVE, IDC_SETTINGS, IDC_CHANNELS, IDC_DISPLAY_TYPE}) EnableItem(id, false);
    if (!locked)
        for (int id : {IDC_MODE_SWITCH, IDC_SAMPLE_TIME, IDC_TRIGGER}) EnableItem(id, false);
}

// Undoes SetCapturing, so a control added to one list must be added to the other or it stays
// disabled after a capture.
void CDlgTuneMode::SetIdle() {
    if (!m_bLaunchFlag) {
        EnableItem(IDC_STOP, false);
        for (int id : {IDC_START, IDC_LOAD, IDC_MODE_SWITCH, IDC_SAMPLE_TIME, IDC_TRIGGER}) EnableItem(id, true);
    }
    for (int id : {IDC_ZOOM_ALL, IDC_CLEAR, IDC_SAVE, IDC_SETTINGS, IDC_CHANNELS, IDC_DISPLAY_TYPE}) EnableItem(id, true);
}

void CDlgTuneMode::UseStore(std::shared_ptr<CRTCurves> store) {
    m_spCurves = std::move(store);
    for (CRTPlot& plot : m_Plots) {
        plot.m_spCurves = m_spCurves;
        // The old selection belongs to the old store, so each plot starts again at capture 0 of
        // the new one.
        plot.SelectCapture(0);
    }
}

void CDlgTuneMode::RedrawCurrent() {
    // Only the second channel uses the second window; the first and third are both drawn in the
    // first. update merely schedules the painting, so repeated calls are cheap.
    CDialogDraw* window = m_pPlotWindow[m_nCurrentPlot == 1 ? 1 : 0];
    if (window) window->update();
}

QWidget* CDlgTuneMode::Bar() const {
    if (m_pMainBar) return m_pMainBar;
    return m_pInfoBar;
}

void CDlgTuneMode::ShowBar(unsigned which) {
    // An unknown number leaves the present bar in place.
    if (which != 210 && which != 211) return;
    // The old bar goes at once; a message it posted still reaches the screen.
    delete m_pMainBar;
    m_pMainBar = nullptr;
    delete m_pInfoBar;
    // The pointer must be null whenever the information bar is not shown, since other methods test
    // it before writing to the bar.
    m_pInfoBar = nullptr;
    ui::Dialog* bar = nullptr;
    if (which == 210) {
        m_pMainBar = new CDlgBarMainMenu(this);
        bar = m_pMainBar;
    } else {
        m_pInfoBar = new CDlgBarInfo(this);
        bar = m_pInfoBar;
    }
    // Set before Create, because the bar's OnInitDialog looks up its texts with it.
    static_cast<CDlgLangBase*>(bar)->m_pLanguage = m_pLanguage;
    bar->move(kBarPlace);
    bar->Create();
}

void CDlgTuneMode::OnMarkerCommand(unsigned command) {
    CRTPlot* plot = &m_Plots[m_nCurrentPlot];
    switch (command) {
    // Modes 5, 6 and 4 stand for marker A, marker B and the trigger level. They only arm the plot;
    // the next press on it does the placing.
    case 200: plot->m_nMouseMode = 5; return;
    case 201: plot->m_nMouseMode = 6; return;
    case 203: plot->m_nMouseMode = 4; return;
    case 202:
        // -1 means no marker is set, and the bar shows 0 for it.
        plot->m_nTimeMarkerA = plot->m_nTimeMarkerB = -1;
        if (m_pInfoBar) m_pInfoBar->SetTimeDistance(0);
        RedrawCurrent();
        return;
    case 204:
        plot->m_nTriggerLevel = -1;
        if (m_pInfoBar) m_pInfoBar->SetTriggerValue(0);
        RedrawCurrent();
        return;
    default: return;
    }
}

void CDlgTuneMode::UpdateInfoBar() {
    CRTPlot* plot = &m_Plots[m_nCurrentPlot];
    if (!m_pInfoBar) return;
    m_pInfoBar->SetTimeDistance(plot->GetTimeDistance());
    // 5000 is full scale, so a level of 1250 shows as 25. The cast cuts off decimals: 1249 shows
    // as 24, and the unset level -1 comes to -0.02 and shows as 0.
    m_pInfoBar->SetTriggerValue(int(plot->m_nTriggerLevel / 5000.0 * 100));
}

// Presses place what the plot's mouse mode asks for; the plot keeps its drags.
void CDlgTuneMode::OnPlotMouse(CDialogDraw::MouseEvent event, QPoint at) {
    if (event != CDialogDraw::MouseEvent::Press) return;
    CRTPlot* plot = &m_Plots[m_nCurrentPlot];
    // OnClick returns the number of the mode it acted on, matching the ones OnMarkerCommand sets.
    switch (plot->OnClick(at.x(), at.y())) {
    case 4:
        UpdateInfoBar();
        RedrawCurrent();
        return;
    case 5:
        RedrawCurrent();
        UpdateInfoBar();
        // Placing marker A arms marker B, so two presses in a row set both. It is posted so that
        // the mode changes after this press has been dealt with.
        ui::PostMessage(this, UM_RT_MARKER_COMMAND, 201, 0);
        return;
    case 6:
        UpdateInfoBar();
        RedrawCurrent();
        return;
    // A press that placed nothing listed above still repaints the plot but leaves the information
    // bar alone.
    default: RedrawCurrent(); return;
    }
}
