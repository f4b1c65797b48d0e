/*
 * Drives a window that loads captures from capture, CSV or project files, plots them and sends a
 * whole capture or a marked range over a link, singly or as a sequence of steps. Button ids arrive
 * in OnCommand, which hands a chosen path to a loader or saver and shows its failure. A load takes
 * over the file's settings and then runs AfterLoad to refit the plots and controls. Sending runs
 * on worker threads that share the stop and running flags with the window and report back by
 * posting UM_PLAYBACK_DONE. A finished worker has to be joined before the next one starts.
 */
#include "Strivel/LivePlayback/DlgLivePlayback.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

#include "Platform/AtomicFile.h"
#include "Strivel/GraphSettings/DlgSettings.h"
#include "Strivel/LivePlayback/DlgSequenceConfig.h"
#include "Strivel/LivePlayback/PlaybackSender.h"
#include "Strivel/LivePlayback/ProjectFile.h"

namespace {

constexpr const char* kCaption = "Live Playback";
constexpr const char* kCsvImportFilter = "CSV File (*.csv)";
constexpr const char* kCsvExportFilter = "Text File (*.csv)";
const QColor kCheckBoxBrush(211, 227, 250);
// 256 shifted by 20 bits is 268,435,456 bytes; the 64-bit operand matches the limit ReadWhole
// takes.
constexpr uint64_t kMaxCsvBytes = uint64_t(256) << 20;

// Dialog geometry (pixels).
// The plot above five rows of controls, all within the 800x480 panel.
constexpr QRect kPlotRect(10, 5, 780, 300);
// Rows lie 34 pixels apart and buttons are 30 high, which leaves a gap of 4; the last row ends at
// 478, just inside the height of 480.
constexpr int kRow1 = 312, kRow2 = 346, kRow3 = 380, kRow4 = 414, kRow5 = 448;
constexpr int kButtonW = 120, kButtonH = 30;

// Columns repeat every 130 pixels, a button of 120 and a gap of 10. A span also covers the gaps
// between its columns: two columns make 250.
QRect Cell(int column, int row, int span = 1) { return QRect(10 + column * 130, row, kButtonW * span + 10 * (span - 1), kButtonH); }

// Values are kept in pairs that start at an even index, so an odd index moves up to the next pair:
// 7 becomes 8, and 8 stays.
uint32_t Even(uint32_t v) { return v % 2 ? v + 1 : v; }

// The whole file of at most `maxBytes` into `bytes`, or a failure that names it.
RTResult ReadWhole(const std::filesystem::path& path, std::string& bytes, uint64_t maxBytes) {
    std::error_code error;
    if (!platform::ReadWholeFile(path, bytes, maxBytes, &error))
        return RTResult::Fail("cannot read " + path.string() + ": " + error.message());
    return {};
}

}  // namespace

// The link is given a callback and not a finished reply, so a reply is built from the channel rate
// held at the time of the call.
CDlgLivePlayback::CDlgLivePlayback(QWidget* parent)
    : CDlgBase(parent), m_Link([this] { return BuildConfigReply(m_nChannelSampleRate); }) {
    m_nSampleRate = 40000;
    m_nChannelSampleRate = 0;  // a capture load sets both
    // Has to be set before BuildControls, which copies it into the input status field.
    m_nInputStatus = 15;
    ResetStore();
    setWindowTitle(kCaption);
    BuildControls();
    // Workers post this message instead of touching controls, so the clean-up runs on the window's
    // own thread.
    Messages().On(UM_PLAYBACK_DONE, [this](ui::Message& m) {
        // wParam 1: the sequence ended by itself.
        if (m.wParam == 1) StopSequence();
        OnPlaybackDone();
        return ui::LRESULT(0);
    });
}

CDlgLivePlayback::~CDlgLivePlayback() {
    // No worker may outlive the window it reads and posts to.
    m_bSequenceRunning = false;
    // The flags must be set before the join: otherwise it would wait for a repeating sequence or a
    // long send to run its course.
    m_bAutoRepeat = false;
    m_bStopRequest = true;
    JoinWorkers();
    // Comes after the joins because a worker sends its frames through this link.
    m_Link.Disconnect();
}

// Joining a std::thread that was never started throws, hence the joinable checks; a worker that
// has already finished is still joinable.
void CDlgLivePlayback::JoinWorkers() {
    if (m_SequenceWorker.joinable()) m_SequenceWorker.join();
    if (m_SendWorker.joinable()) m_SendWorker.join();
}

void CDlgLivePlayback::BuildControls() {
    SetClientSize(800, 480);
    SetBackgroundColour(DialogBackgroundColour());
    m_pPlotWindow = new CDialogDraw;
    AddControl(IDC_LP_PLOT, m_pPlotWindow, kPlotRect);
    auto button = [&](int id, const char* text, QRect rect) { AddControl(id, new QPushButton(text), rect); };
    button(IDC_LP_LOAD, "Load file...", Cell(0, kRow1));
    button(IDC_LP_APPEND, "Append file...", Cell(1, kRow1));
    button(IDC_LP_IMPORT, "Import csv file...", Cell(2, kRow1));
    button(IDC_LP_SAVE_AS, "Save as..", Cell(3, kRow1));
    button(IDC_LP_EXPORT_RANGE, "Export to csv...", Cell(4, kRow1));
    button(IDC_LP_EXPORT_ALL, "Export to csv...", Cell(5, kRow1));
    button(IDC_LP_SEND, "Start Sending Data", Cell(0, kRow2));
    button(IDC_LP_SEND_SELECTED, "Start sending selected", Cell(1, kRow2));
    button(IDC_LP_START_SELECT, "Start select", Cell(2, kRow2));
    button(IDC_LP_END_SELECT, "End select", Cell(3, kRow2));
    button(IDC_LP_CLEAR_ALL, "Clear all", Cell(4, kRow2));
    button(IDC_LP_ZOOM_ALL, "Zoom All", Cell(5, kRow2));
    AddControl(1041, new QLabel("Curve:"), QRect(10, kRow3, 50, kButtonH));
    // The range buttons take consecutive ids from IDC_LP_RANGE1, and OnCommand gets the range
    // index back by subtraction. The captions count from 1, the indices from 0.
    for (int k = 0; k < int(kRanges); ++k) {
        auto* radio = new QPushButton(QString::number(k + 1));
        radio->setCheckable(true);
        // Auto-exclusive makes these checkable push buttons act as one radio group within their
        // parent.
        radio->setAutoExclusive(true);
        AddControl(IDC_LP_RANGE1 + k, radio, QRect(60 + k * 40, kRow3, 36, kButtonH));
    }
    AddControl(IDC_LP_DISPLAY_TYPE, new QComboBox, Cell(2, kRow3));
    AddControl(IDC_LP_CAPTURES, new QComboBox, Cell(3, kRow3));
    AddControl(1054, new QLabel("Input Status"), Cell(4, kRow3));
    auto* status = new QLineEdit(QString::number(m_nInputStatus));
    status->setMaxLength(3);
    AddControl(IDC_LP_INPUT_STATUS, status, QRect(600, kRow3, 60, kButtonH));
    button(IDC_LP_SETTINGS, "Settings", Cell(5, kRow4));
    AddControl(1042, new QLabel("Strivel Connection:"), Cell(0, kRow4));
    AddControl(IDC_LP_PORTS, new QComboBox, Cell(1, kRow4));
    AddControl(1043, new QLabel("Baud rate:"), Cell(2, kRow4));
    AddControl(IDC_LP_BAUD, new QComboBox, Cell(3, kRow4));
    button(IDC_LP_CONNECT, "Connect", Cell(4, kRow4));
    button(IDC_LP_SEQ_CONFIG, "Configuration...", Cell(0, kRow5));
    button(IDC_LP_SEQ_START, "Start", Cell(1, kRow5));
    auto* repeat = new QCheckBox("Auto repeat");
    repeat->setStyleSheet(QStringLiteral("background-color: %1").arg(kCheckBoxBrush.name()));
    AddControl(IDC_LP_AUTO_REPEAT, repeat, Cell(2, kRow5));
    button(IDC_LP_LOAD_PROJECT, "Load LVPB file...", Cell(3, kRow5));
    button(IDC_LP_SAVE_PROJECT, "Save LVPB file...", Cell(4, kRow5));
    // The panel has no window frame to close the player with.
    button(ui::IDCANCEL, "Close", Cell(5, kRow5));

    // QComboBox emits activated for a choice by the user, not for setCurrentIndex, so code that
    // selects a port itself must call OnPortChosen, as OnInitDialog does.
    connect(Item<QComboBox>(IDC_LP_PORTS), QOverload<int>::of(&QComboBox::activated), this, [this] { OnPortChosen(); });
    // For a serial port, choosing a baud rate is the step that unlocks Connect; the inter-process
    // entry unlocks it in OnPortChosen.
    connect(Item<QComboBox>(IDC_LP_BAUD), QOverload<int>::of(&QComboBox::activated), this,
            [this] { EnableItem(IDC_LP_CONNECT, true); });
    connect(Item<QComboBox>(IDC_LP_DISPLAY_TYPE), QOverload<int>::of(&QComboBox::activated), this, [this] {
        // The view mode is stored as the item's data, so it does not depend on the item's place in
        // the list.
        m_Plots[m_nCurrentPlot].m_nViewMode = uint8_t(Item<QComboBox>(IDC_LP_DISPLAY_TYPE)->currentData().toInt());
        Redraw();
    });
    connect(Item<QComboBox>(IDC_LP_CAPTURES), QOverload<int>::of(&QComboBox::activated), this, [this] { ChooseCapture(); });
    // Empty text or text that is no number gives 0, which is what toUInt returns on failure.
    connect(status, &QLineEdit::textChanged, this, [this](const QString& text) { m_nInputStatus = uint8_t(text.toUInt()); });
    m_pPlotWindow->SetMouseHandler([this](CDialogDraw::MouseEvent e, QPoint p) { OnPlotMouse(e, p); });
}

bool CDlgLivePlayback::OnInitDialog() {
    CDlgBase::OnInitDialog();
    m_Graph.nGraphMin = -500;
    m_Graph.nGraphMax = 5000;
    m_Graph.nLabelRate = m_nSampleRate;
    m_Graph.bAutoZoom = 1;
    m_pPlotWindow->SetPlot(0, &m_Plots[0]);
    m_nCurrentPlot = 0;
    // The number of plots that AfterLoad refits: two for unit modes 2, 12, 20 and 22, three for
    // mode 3 and one for the rest.
    m_nPlotCount = (m_nUnitMode == 2 || m_nUnitMode == 12 || m_nUnitMode == 20 || m_nUnitMode == 22) ? 2
                   : m_nUnitMode == 3                                                                 ? 3
                                                                                                      : 1;
    // The plots get the same curve store and point at the one m_Graph, so a changed graph setting
    // holds for all of them.
    for (size_t c = 0; c < m_Plots.size(); ++c) {
        m_Plots[c].m_spCurves = m_spCurves;
        m_Plots[c].m_nChannel = uint8_t(c);
        m_Plots[c].m_nViewMode = 0;
        m_Plots[c].m_pGraphSettings = &m_Graph;
    }
    auto* ports = Item<QComboBox>(IDC_LP_PORTS);
    ports->clear();
    // The item data is the connection number that Connect expects: kConnectionIpc here, the COM
    // number for a serial port.
    ports->addItem("IPC", kConnectionIpc);
    for (int n : CPlaybackLink::ListSerialPorts()) ports->addItem(QStringLiteral("COM%1").arg(n), n);
    // Nothing is preselected; OnPortChosen and ConnectButton both return early on a negative
    // index.
    ports->setCurrentIndex(-1);

    // These controls need a loaded capture, a connection or a chosen port. FillCaptureList,
    // UpdateRangeButtons and OnPortChosen enable them as those conditions are met.
    for (int id : {IDC_LP_SEND, IDC_LP_DISPLAY_TYPE, IDC_LP_START_SELECT, IDC_LP_END_SELECT, IDC_LP_SEND_SELECTED,
                   IDC_LP_SAVE_AS, IDC_LP_ZOOM_ALL, IDC_LP_EXPORT_RANGE, IDC_LP_APPEND, IDC_LP_EXPORT_ALL,
                   IDC_LP_CLEAR_ALL, IDC_LP_CAPTURES, IDC_LP_CONNECT, IDC_LP_BAUD, IDC_LP_SEQ_CONFIG, IDC_LP_SEQ_START,
                   IDC_LP_SAVE_PROJECT})
        EnableItem(id, false);
    for (int k = 0; k < int(kRanges); ++k) EnableItem(IDC_LP_RANGE1 + k, false);

    // Bit 0 of the start options connects at once over the inter-process link, taking the same
    // path as a user who picks the port and presses Connect.
    if (m_nStartOptions & 1) {
        ports->setCurrentIndex(ports->findData(kConnectionIpc));
        OnPortChosen();
        ConnectButton();
    }
    return true;
}

void CDlgLivePlayback::OnCommand(int id) {
    if (id >= IDC_LP_RANGE1 && id < IDC_LP_RANGE1 + int(kRanges)) return SelectRange(uint8_t(id - IDC_LP_RANGE1));
    // An empty name means that the file dialog was cancelled, so no action runs and no message
    // appears; any other outcome goes through ReportFailure.
    auto onFile = [this](QString name, auto action) {
        if (name.isEmpty()) return;
        ReportFailure(action(std::filesystem::path(name.toStdString())));
    };
    switch (id) {
    case IDC_LP_LOAD:
        return onFile(OpenName(kRTFileFilter), [this](const auto& p) { return LoadFile(p); });
    case IDC_LP_APPEND:
        return onFile(OpenName(kRTFileFilter), [this](const auto& p) { return AppendFile(p); });
    case IDC_LP_IMPORT:
        return onFile(OpenName(kCsvImportFilter), [this](const auto& p) { return ImportCsvFile(p); });
    case IDC_LP_SAVE_AS:
        // With no capture on the current plot there is nothing to save, so the user is not even
        // asked for a name.
        if (!m_spCurves->CaptureCount(m_Plots[m_nCurrentPlot].m_nChannel)) return;
        return onFile(SaveName(kRTFileFilter, "rt3"), [this](const auto& p) { return SaveRange(p); });
    case IDC_LP_EXPORT_RANGE:
    case IDC_LP_EXPORT_ALL:
        if (!m_spCurves->CaptureCount(m_Plots[m_nCurrentPlot].m_nChannel)) return;
        // Both export buttons share this path; the id alone decides between the whole capture and
        // the marked range.
        return onFile(SaveName(kCsvExportFilter, "csv"),
                      [this, id](const auto& p) { return ExportCsv(p, id == IDC_LP_EXPORT_ALL); });
    case IDC_LP_LOAD_PROJECT:
        return onFile(OpenName(kProjectFilter), [this](const auto& p) { return LoadProject(p); });
    case IDC_LP_SAVE_PROJECT:
        return onFile(SaveName(kProjectFilter, "lvpb"), [this](const auto& p) { return SaveProject(p); });
    case IDC_LP_SEND:
        return ToggleSend(false);
    case IDC_LP_SEND_SELECTED:
        return ToggleSend(true);
    case IDC_LP_START_SELECT:
        // Mouse modes from 10 upwards come in pairs, the even one for a range's start and the odd
        // one for its end: curve index 2 gives 14 here and 15 for "End select".
        m_Plots[m_nCurrentPlot].m_nMouseMode = 10 + 2 * m_nSelectedCurve;
        return;
    case IDC_LP_END_SELECT:
        m_Plots[m_nCurrentPlot].m_nMouseMode = 11 + 2 * m_nSelectedCurve;
        return;
    case IDC_LP_CLEAR_ALL:
        return ClearAll();
    case IDC_LP_ZOOM_ALL:
        FullRange(m_nCurrentPlot);
        return Redraw();
    case IDC_LP_CONNECT:
        return ConnectButton();
    case IDC_LP_SEQ_CONFIG:
        return RunSequenceEditor();
    case IDC_LP_SEQ_START:
        return ToggleSequence();
    case IDC_LP_SETTINGS: {
        CDlgSettings settings(CDlgSettings::Host::LivePlayback, this);
        settings.m_pLanguage = m_pLanguage;
        // The dialog works on m_Graph itself through this pointer, so the view is refitted and
        // redrawn after it closes, however it was closed.
        settings.m_pSettings = &m_Graph;
        settings.DoModal();
        FullRange(m_nCurrentPlot);
        return Redraw();
    }
    default:
        CDlgBase::OnCommand(id);
    }
}

QString CDlgLivePlayback::OpenName(const QString& filter) {
    return QFileDialog::getOpenFileName(this, QString(), QString(), filter, nullptr, QFileDialog::DontUseNativeDialog);
}

// A dialog object is needed because the static QFileDialog call takes no default suffix: with
// "rt3", a name typed as "run" comes back as "run.rt3". Cancelling gives an empty string.
QString CDlgLivePlayback::SaveName(const QString& filter, const QString& extension) {
    QFileDialog dialog(this, QString(), QString(), filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(extension);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().front()
                                                                                    : QString();
}

void CDlgLivePlayback::ReportFailure(const RTResult& r) {
    if (r) return;
    m_strLastError = QString::fromStdString(r.error);
    // open() returns at once, so the box has to outlive this method: it lives on the heap and
    // deletes itself when closed.
    auto* box = new QMessageBox(QMessageBox::Warning, kCaption, m_strLastError, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// The counterpart of TakeHeader: it gathers the settings now in force for the saving methods. A
// setting added to one belongs in the other too.
stRTFileHeader CDlgLivePlayback::Header() const {
    stRTFileHeader h;
    h.m_nUnitMode = m_nUnitMode;
    h.m_nUnitSetting2 = m_nUnitSetting2;
    h.m_nSampleRate = m_nSampleRate;
    h.m_nChannelSampleRate = m_nChannelSampleRate;
    return h;
}

void CDlgLivePlayback::Redraw() {
    // update() only schedules a paint, so several calls in one handler normally end in a single
    // repaint.
    if (m_pPlotWindow) m_pPlotWindow->update();
}

void CDlgLivePlayback::ResetStoreAndPlot() {
    ResetStore();
    Redraw();
}

// Runs after new data is in place and the unit settings are taken over, since the list of display
// types depends on them. With false the lists and their selections stay as they are.
void CDlgLivePlayback::AfterLoad(bool fillCaptureList) {
    for (size_t p = 0; p < m_nPlotCount && p < m_Plots.size(); ++p) FullRange(p);
    Redraw();
    if (fillCaptureList) {
        FillDisplayTypes();
        FillCaptureList();
    }
}

// Called only once a file has been read successfully, so a refused file does not change the unit
// settings here.
void CDlgLivePlayback::TakeHeader(const stRTFileHeader& h) {
    m_nUnitMode = h.m_nUnitMode;
    m_nUnitSetting2 = h.m_nUnitSetting2;
    m_nSampleRate = h.m_nSampleRate;
    m_nChannelSampleRate = h.m_nChannelSampleRate;
    // The graph keeps its own copy of the rate for its labels, which has to follow m_nSampleRate.
    m_Graph.nLabelRate = m_nSampleRate;
    // Time markers refer to positions in the previous data; -1 means not set.
    for (auto& plot : m_Plots) plot.m_nTimeMarkerA = plot.m_nTimeMarkerB = -1;
}

void CDlgLivePlayback::TitleWith(const std::filesystem::path& path) {
    setWindowTitle(QStringLiteral("%1 - %2").arg(kCaption, QString::fromStdString(path.filename().string())));
}

RTResult CDlgLivePlayback::LoadFile(const std::filesystem::path& path) {
    std::string bytes;
    if (auto r = ReadWhole(path, bytes, kRTMaxFileBytes); !r) return r;
    strivel::ByteReader in(bytes);
    stRTFileHeader h;
    // Kept before TakeHeader overwrites it: a connected peer gets a new configuration reply only
    // when the channel rate has really changed.
    const uint16_t heldRate = m_nChannelSampleRate;
    // Read into a fresh store: a refused file leaves the captures shown.
    if (auto r = ReadBody(in, h); !r) return r;
    TakeHeader(h);
    if (m_nChannelSampleRate != heldRate && m_Link.Connection() != kConnectionNone) m_Link.SendConfigReply();
    AfterLoad(true);
    TitleWith(path);
    return {};
}

// Adds to the captures already held. The file's header supplies only the plot spans; the current
// rates and unit mode stay in force.
RTResult CDlgLivePlayback::AppendFile(const std::filesystem::path& path) {
    std::string bytes;
    if (auto r = ReadWhole(path, bytes, kRTMaxFileBytes); !r) return r;
    strivel::ByteReader in(bytes);
    stRTFileHeader h;
    if (auto r = ReadCaptureHeader(in, h); !r) return r;
    if (auto r = m_spCurves->AppendFrom(in); !r) return r;
    // The spans are added in 64 bits and capped, since a 32-bit sum could overflow: 2,000,000,000
    // plus 500,000,000 is stored as 2,147,483,647.
    for (size_t i = 0; i < h.m_nPlotCount; ++i)
        m_Plots[i].m_nPlotSpan = int32_t(std::min<int64_t>(int64_t(m_Plots[i].m_nPlotSpan) + h.m_Spans[i], INT32_MAX));
    AfterLoad(false);
    return {};
}

RTResult CDlgLivePlayback::ImportCsvFile(const std::filesystem::path& path) {
    std::string text;
    if (auto r = ReadWhole(path, text, kMaxCsvBytes); !r) return r;
    // The rate used when the file has no "Sample rate" line or gives an unusable number.
    uint16_t rate = 40000;
    std::string_view rest(text);
    // Returns the next line with its newline but does not consume it; the caller removes it by its
    // size once the line is recognised. The last line may lack a newline.
    auto line = [&rest] {
        const size_t eol = rest.find('\n');
        return eol == std::string_view::npos ? rest : rest.substr(0, eol + 1);
    };
    std::string_view held = line();
    if (held.find("Sample rate") != std::string_view::npos) {
        const size_t comma = held.find(',');
        if (comma != std::string_view::npos) {
            const long v = std::strtol(std::string(held.substr(comma + 1)).c_str(), nullptr, 10);
            // The rate must fit 16 bits and be positive: "Sample rate, 20000" gives 20000, while
            // 70000, 0 or plain text leaves 40000.
            if (v > 0 && v <= 0xFFFF) rate = uint16_t(v);
        }
        rest.remove_prefix(held.size());
        held = line();
    }
    // Matches the start of the column line that ExportCsv writes; a file without one goes straight
    // to its values.
    if (held.find("Force, Distance") != std::string_view::npos) rest.remove_prefix(held.size());
    // A file that is no CSV of values is refused before the shown captures go.
    if (auto r = CRTCurves::CheckCsvText(rest); !r) return r;
    ResetStoreAndPlot();
    if (auto r = m_spCurves->ImportCsv(rest); !r) return r;
    if (auto c = m_spCurves->Capture(0, 0)) m_Plots[0].m_nPlotSpan = int32_t(std::min<uint32_t>(c->m_nCapacity, INT32_MAX));
    // A CSV file has no header to pass to TakeHeader, so the settings are filled in by hand, and
    // before AfterLoad reads them.
    m_nSampleRate = rate;
    m_Graph.nLabelRate = rate;
    // Half of the file's rate: 40000 gives a channel rate of 20000.
    m_nChannelSampleRate = uint16_t(rate / 2);
    // Unit mode 1 with a nonzero second setting makes FillDisplayTypes offer all three views.
    m_nUnitMode = 1;
    m_nUnitSetting2 = 2;
    for (auto& plot : m_Plots) plot.SelectCapture(0);
    AfterLoad(true);
    return {};
}

// The list counts captures from 1 and uses 0 for "Show all", while the store counts from 0:
// selection 3 reads index 2. With several captures and "Show all" the first one is used; a single
// capture is taken whatever the selection.
std::shared_ptr<RTCurveData> CDlgLivePlayback::ShownCapture() const {
    const size_t count = m_spCurves->CaptureCount(0);
    if (count == 0) return nullptr;
    if (count == 1) return m_spCurves->Capture(0, 0);
    const uint8_t n = m_Plots[0].m_nSelectedCapture;
    return m_spCurves->Capture(0, n == 0 ? 0 : n - 1u);
}

std::pair<uint32_t, uint32_t> CDlgLivePlayback::SelectedRange(uint8_t curve) const {
    return RangeOf(m_Plots[0].SelectedMarkersCapture().get(), curve);
}

// Turns the two markers of a curve into a start and an end index, with start not above end.
// Markers 101 and 40 in a capture of 1000 values give 102 and 40, swapped to 40 and 102. A missing
// capture, an invalid curve or an unset marker gives 0, 0.
std::pair<uint32_t, uint32_t> CDlgLivePlayback::RangeOf(const RTCurveData* selected, uint8_t curve) {
    if (!selected || curve >= kRanges) return {0, 0};
    const int32_t a = selected->m_Markers[2 * curve], b = selected->m_Markers[2 * curve + 1];
    if (a == -1 || b == -1) return {0, 0};
    // Click positions may lie past the values.
    const uint32_t count = selected->Count();
    // Negative positions are raised to 0 before the cast, which would turn them into huge numbers.
    // The limit comes after the rounding: marker 999 of 1000 values becomes 1000 and still fits.
    uint32_t start = std::min(Even(uint32_t(std::max(a, 0))), count);
    uint32_t end = std::min(Even(uint32_t(std::max(b, 0))), count);
    // The user may set the end marker to the left of the start marker.
    if (end < start) std::swap(start, end);
    return {start, end};
}

RTResult CDlgLivePlayback::SaveRange(const std::filesystem::path& path) {
    const auto [start, end] = SelectedRange(m_nSelectedCurve);
    const uint8_t n = m_Plots[0].m_nSelectedCapture;
    return SaveSelectionFile(path, Header(), *m_spCurves, uint8_t(n == 0 ? 0 : n - 1), start, end);
}

RTResult CDlgLivePlayback::ExportCsv(const std::filesystem::path& path, bool whole) {
    auto capture = ShownCapture();
    // Each row begins with its own newline, so neither the header nor the last row ends with one.
    // Without a capture the file holds just these two lines.
    std::string text = "Sample rate, " + std::to_string(m_nSampleRate) + "\nForce, Distance, Inputs";
    if (capture) {
        auto [start, end] = whole ? std::pair<uint32_t, uint32_t>{0, capture->Count()} : SelectedRange(m_nSelectedCurve);
        // Rows start on a force value, which lies at an even index with its distance right after
        // it.
        start = Even(start);
        const auto& runs = capture->m_InputRuns;
        // Both the index and the runs move forward only, so one pass is enough. m_nEnd is the last
        // index a run covers; past the final run the column keeps its last value.
        size_t run = 0;
        unsigned column = 0;
        char row[64];
        // The 64-bit index cannot wrap when stepping past a large 32-bit end, and the test on i +
        // 1 drops a last force value that has no distance.
        for (uint64_t i = start; i < end && i + 1 < capture->Count(); i += 2) {
            while (run < runs.size() && runs[run].m_nEnd < i) ++run;
            // Flips the four lowest bits and keeps the low byte: 0x05 is written as 10.
            if (run < runs.size()) column = (runs[run].m_nBits ^ 0x0F) & 0xFF;
            // A stored value of 1234 is written as 1.234.
            std::snprintf(row, sizeof row, "\n%.3f,%.3f, %u", capture->m_Values[i] / 1000.0,
                          capture->m_Values[i + 1] / 1000.0, column);
            text += row;
        }
    }
    std::error_code error;
    if (!platform::WriteFileAtomic(path, text, &error))
        return RTResult::Fail("cannot write " + path.string() + ": " + error.message());
    return {};
}

RTResult CDlgLivePlayback::SaveProject(const std::filesystem::path& path) {
    // The title changes only after the save has succeeded, so it names a file that was written.
    if (auto r = SaveProjectFile(path, *this, Header(), m_Sequence); !r) return r;
    TitleWith(path);
    return {};
}

RTResult CDlgLivePlayback::LoadProject(const std::filesystem::path& path) {
    // A project changes the steps a playing sequence walks: not while it plays.
    if (m_bSequenceRunning) return RTResult::Fail("stop the sequence before loading a project");
    stRTFileHeader h;
    if (auto r = LoadProjectFile(path, *this, h, m_Sequence); !r) return r;
    TakeHeader(h);
    AfterLoad(true);
    TitleWith(path);
    return {};
}

// The texts depend on the unit settings, so this must run after TakeHeader or the settings made by
// the CSV import. The number beside each text is the view mode stored in the plot.
void CDlgLivePlayback::FillDisplayTypes() {
    auto* list = Item<QComboBox>(IDC_LP_DISPLAY_TYPE);
    list->clear();
    const bool wide = m_nUnitMode == 1 || m_nUnitMode == 10 || m_nUnitMode == 20 || m_nUnitMode == 21 || m_nUnitMode == 22;
    const bool second = m_nUnitSetting2 != 0;
    if (wide) {
        list->addItem(second ? LanguageText(0, "Force") + "/" + LanguageText(101, "Voltage") : LanguageText(0, "Force"), 0);
        list->addItem(second ? LanguageText(1, "Position") : LanguageText(101, "Voltage"), 1);
        list->addItem(second ? "F/V vs P" : "F vs V", 2);
    } else {
        list->addItem(LanguageText(0, "Force"), 0);
    }
    list->setCurrentIndex(0);
}

void CDlgLivePlayback::FillCaptureList() {
    auto* list = Item<QComboBox>(IDC_LP_CAPTURES);
    list->clear();
    list->addItem("Show all", 0);
    const size_t n = m_spCurves->CaptureCount(0);
    // With fewer than two captures there is nothing to choose between, so the list holds "Show
    // all" alone and the selection returns to 0.
    if (n < 2) {
        m_Plots[0].SelectCapture(0);
    } else {
        for (size_t i = 1; i <= n; ++i) list->addItem(QStringLiteral("Capture #%1").arg(i), int(i));
    }
    list->setCurrentIndex(0);
    if (Connection() != kConnectionNone) EnableItem(IDC_LP_SEND_SELECTED, false);
    // These depend on a range being selected, which UpdateRangeButtons checks when the user picks
    // one.
    for (int id : {IDC_LP_START_SELECT, IDC_LP_END_SELECT, IDC_LP_EXPORT_RANGE, IDC_LP_SAVE_AS}) EnableItem(id, false);
    EnableItem(IDC_LP_APPEND, true);
    EnableItem(IDC_LP_SAVE_PROJECT, true);
    LoadTimeEnabling();
    // A sequence without steps cannot be started; RunSequenceEditor applies the same rule after
    // editing.
    EnableItem(IDC_LP_SEQ_START, !m_Sequence.m_Steps.empty());
}

// Shared by a fresh load and the end of playback. A single capture can be marked at once; with
// several, the range buttons wait until ChooseCapture names one.
void CDlgLivePlayback::LoadTimeEnabling() {
    const size_t n = m_spCurves->CaptureCount(0);
    const bool one = n == 1;
    for (int k = 0; k < int(kRanges); ++k) {
        EnableItem(IDC_LP_RANGE1 + k, one);
        if (!one) Item<QPushButton>(IDC_LP_RANGE1 + k)->setChecked(false);
    }
    EnableItem(IDC_LP_CLEAR_ALL, one);
    // 255 stands for no marker pair, which SelectRange replaces with an even index.
    if (!one) m_Plots[0].m_nSelectedMarkerPair = 255;
    for (int id : {IDC_LP_ZOOM_ALL, IDC_LP_DISPLAY_TYPE, IDC_LP_LOAD, IDC_LP_EXPORT_ALL, IDC_LP_SEQ_CONFIG}) EnableItem(id, true);
    EnableItem(IDC_LP_CAPTURES, n >= 2);
    EnableItem(IDC_LP_SEND, Connection() != kConnectionNone);
}

void CDlgLivePlayback::UpdateRangeButtons() {
    const auto& selected = m_Plots[0].SelectedMarkersCapture();
    const uint8_t k = m_nSelectedCurve;
    // A range counts as complete once both of its markers differ from -1; only then may it be
    // saved, exported or, when connected, sent.
    const bool complete = selected && selected->m_Markers[2 * k] != -1 && selected->m_Markers[2 * k + 1] != -1;
    if (complete) {
        EnableItem(IDC_LP_SEND_SELECTED, Connection() != kConnectionNone);
        EnableItem(IDC_LP_SAVE_AS, true);
        EnableItem(IDC_LP_EXPORT_RANGE, true);
        // Records that this curve has a complete range; ClearAll resets these flags together with
        // the markers.
        m_Sequence.m_Flags[k] = 1;
    } else {
        for (int id : {IDC_LP_SEND_SELECTED, IDC_LP_SAVE_AS, IDC_LP_EXPORT_RANGE}) EnableItem(id, false);
    }
    const bool any = m_spCurves->CaptureCount(0) > 0;
    EnableItem(IDC_LP_START_SELECT, any);
    EnableItem(IDC_LP_END_SELECT, any);
}

void CDlgLivePlayback::SelectRange(uint8_t k) {
    if (k >= kRanges) return;
    m_nSelectedCurve = k;
    // Holds the index of the pair's first marker, so curve index 2 selects markers 4 and 5.
    m_Plots[m_nCurrentPlot].m_nSelectedMarkerPair = uint8_t(2 * k);
    Item<QPushButton>(IDC_LP_RANGE1 + k)->setChecked(true);
    Redraw();
    UpdateRangeButtons();
}

void CDlgLivePlayback::ChooseCapture() {
    const int n = Item<QComboBox>(IDC_LP_CAPTURES)->currentData().toInt();
    m_Plots[0].SelectCapture(uint8_t(n));
    Redraw();
    // Markers belong to one capture, so "Show all", which is 0, turns the range controls off and
    // any numbered capture turns the range buttons on.
    const bool one = n > 0;
    for (int k = 0; k < int(kRanges); ++k) {
        EnableItem(IDC_LP_RANGE1 + k, one);
        if (!one) Item<QPushButton>(IDC_LP_RANGE1 + k)->setChecked(false);
    }
    EnableItem(IDC_LP_CLEAR_ALL, one);
    if (!one) {
        m_Plots[0].m_nSelectedMarkerPair = 255;
        for (int id : {IDC_LP_SEND_SELECTED, IDC_LP_START_SELECT, IDC_LP_END_SELECT, IDC_LP_EXPORT_RANGE, IDC_LP_SAVE_AS})
            EnableItem(id, false);
    }
}

void CDlgLivePlayback::ClearAll() {
    m_Sequence.m_Flags.fill(0);
    // The pointer is null when no capture's markers are selected; in that case just the flags and
    // buttons are reset.
    if (int32_t* markers = m_Plots[m_nCurrentPlot].SelectedMarkers()) std::fill(markers, markers + kRTMarkers, -1);
    Redraw();
    for (int id : {IDC_LP_SEND_SELECTED, IDC_LP_SAVE_AS, IDC_LP_EXPORT_RANGE}) EnableItem(id, false);
}

void CDlgLivePlayback::OnPortChosen() {
    auto* ports = Item<QComboBox>(IDC_LP_PORTS);
    if (ports->currentIndex() < 0) return;
    const int n = ports->currentData().toInt();
    auto* baud = Item<QComboBox>(IDC_LP_BAUD);
    // The inter-process link has no baud rate, so Connect is available at once.
    if (n == kConnectionIpc) {
        EnableItem(IDC_LP_CONNECT, true);
        EnableItem(IDC_LP_BAUD, false);
        return;
    }
    baud->clear();
    baud->addItem("115,200 - Port on unit", 115200);
    baud->addItem("921,600 - Virtual port", 921600);
    // No rate is preselected: the user has to pick one, and that choice enables Connect.
    baud->setCurrentIndex(-1);
    EnableItem(IDC_LP_BAUD, true);
}

void CDlgLivePlayback::ConnectButton() {
    if (Connection() != kConnectionNone) return Disconnect();
    auto* ports = Item<QComboBox>(IDC_LP_PORTS);
    if (ports->currentIndex() < 0) return;
    const int n = ports->currentData().toInt();
    auto* baud = Item<QComboBox>(IDC_LP_BAUD);
    // The default stands in when no rate is selected, as with the inter-process entry.
    const uint32_t rate = baud->currentIndex() >= 0 ? uint32_t(baud->currentData().toUInt()) : kDefaultPlaybackBaud;
    Connect(n, rate);
}

bool CDlgLivePlayback::Connect(int connection, uint32_t baud) {
    bool ok = false;
    if (connection == kConnectionIpc) {
        ok = m_Link.ConnectIpc();
        // A refused inter-process connect leaves the window as it was.
        if (!ok) return false;
    } else if (connection > 0 && connection < kConnectionIpc) {
        // Serial port numbers run from 1 to just below kConnectionIpc; any other number leaves ok
        // false. The controls are refreshed even after a failed serial attempt.
        ok = m_Link.ConnectSerial(connection, baud);
    }
    AfterConnectChange();
    return ok;
}

void CDlgLivePlayback::Disconnect() {
    m_Link.Disconnect();
    AfterConnectChange();
}

void CDlgLivePlayback::AfterConnectChange() {
    const bool connected = Connection() != kConnectionNone;
    EnableItem(IDC_LP_PORTS, !connected);
    SetDlgItemText(IDC_LP_CONNECT, connected ? "Disconnect" : "Connect");
    // Sending everything needs exactly one capture here, besides the connection.
    EnableItem(IDC_LP_SEND, connected && m_spCurves->CaptureCount(0) == 1);
    UpdateRangeButtons();
    // The other side gets the current configuration as soon as a link is up, without waiting for a
    // request.
    if (connected) m_Link.SendConfigReply();
}

// Runs on a worker thread, either for a single send or for one step of a sequence, and returns
// when the send is over. It must not touch controls.
void CDlgLivePlayback::SendRangeNow(uint32_t start, uint32_t end, uint8_t inputStatus) {
    m_bStopRequest = false;
    auto capture = ShownCapture();
    if (!capture) {
        // Posted even though nothing was sent, since OnPlaybackDone is what clears m_bSending and
        // gives the controls back.
        ui::PostMessage(this, UM_PLAYBACK_DONE);
        return;
    }
    const SendOutcome outcome =
        SendCapture(*capture, start, end, inputStatus, m_bStopRequest, [this](const std::string& f) { m_Link.SendFrame(f); });
    // A step that completes inside a running sequence posts nothing, as that would release the
    // controls between steps. A single send and a stopped one do post.
    if (outcome.stopped || !m_bSequenceRunning) ui::PostMessage(this, UM_PLAYBACK_DONE);
}

bool CDlgLivePlayback::StartSend(uint32_t start, uint32_t end, uint8_t inputStatus) {
    if (m_bSending || m_bSequenceRunning || m_spCurves->CaptureCount(0) == 0) return false;
    // The last worker may have finished without being joined, and assigning to a joinable
    // std::thread ends the program.
    if (m_SendWorker.joinable()) m_SendWorker.join();
    // Set before the thread starts, so that another press of the button is taken as a request to
    // stop.
    m_bSending = true;
    m_bStopRequest = false;
    m_SendWorker = std::thread([this, start, end, inputStatus] { SendRangeNow(start, end, inputStatus); });
    return true;
}

void CDlgLivePlayback::ToggleSend(bool selected) {
    if (m_spCurves->CaptureCount(0) == 0) return;
    if (m_bSending) {
        // The second press only asks the worker to stop; the button stays disabled until
        // OnPlaybackDone confirms the end.
        m_bStopRequest = true;
        EnableItem(selected ? IDC_LP_SEND_SELECTED : IDC_LP_SEND, false);
        return;
    }
    uint32_t start = 0, end = 0;
    uint8_t status = 0;
    // The field is read at the start of the send, so later edits do not affect it. A send that is
    // not limited to a selection passes 0 for start, end and status.
    if (selected) {
        std::tie(start, end) = SelectedRange(m_nSelectedCurve);
        status = uint8_t(GetDlgItemText(IDC_LP_INPUT_STATUS).toUInt());
    }
    m_bSendingSelected = selected;
    // StartSend refuses while a sequence runs, and then the controls must stay as they are.
    if (StartSend(start, end, status)) SetSendingControls(true, selected);
}

void CDlgLivePlayback::SetSendingControls(bool sending, bool selected) {
    SetDlgItemText(selected ? IDC_LP_SEND_SELECTED : IDC_LP_SEND,
                   selected ? (sending ? "Stop sending selected" : "Start sending selected")
                            : (sending ? "Stop Sending Data" : "Start Sending Data"));
    // Going back to idle restores only the caption here; OnPlaybackDone enables the controls.
    if (!sending) return;
    // The worker reads the capture while it sends, so what could replace or change it, and closing
    // the window, is locked meanwhile.
    for (int id : std::initializer_list<int>{IDC_LP_LOAD, IDC_LP_APPEND, IDC_LP_IMPORT, IDC_LP_ZOOM_ALL, IDC_LP_DISPLAY_TYPE, IDC_LP_EXPORT_ALL,
                   IDC_LP_CAPTURES, IDC_LP_CLEAR_ALL, IDC_LP_SAVE_AS, IDC_LP_EXPORT_RANGE, IDC_LP_START_SELECT,
                   IDC_LP_END_SELECT, IDC_LP_LOAD_PROJECT, ui::IDCANCEL})
        EnableItem(id, false);
    // The other send button is locked, which leaves the pressed one as the stop button.
    EnableItem(selected ? IDC_LP_SEND : IDC_LP_SEND_SELECTED, false);
    for (int k = 0; k < int(kRanges); ++k) {
        EnableItem(IDC_LP_RANGE1 + k, false);
        Item<QPushButton>(IDC_LP_RANGE1 + k)->setChecked(false);
    }
    m_Plots[0].m_nSelectedMarkerPair = 255;
}

// Resets both captions because it is not told which kind of send has ended. Without captures the
// remaining controls have nothing to work on.
void CDlgLivePlayback::OnPlaybackDone() {
    m_bSending = false;
    SetDlgItemText(IDC_LP_SEND, "Start Sending Data");
    SetDlgItemText(IDC_LP_SEND_SELECTED, "Start sending selected");
    for (int id : std::initializer_list<int>{IDC_LP_SEND_SELECTED, IDC_LP_IMPORT, IDC_LP_LOAD_PROJECT, ui::IDCANCEL}) EnableItem(id, true);
    if (m_spCurves->CaptureCount(0) == 0) return;
    LoadTimeEnabling();
    // Follows LoadTimeEnabling, since the range controls also depend on the markers of the
    // selected capture.
    UpdateRangeButtons();
    for (int k = 0; k < int(kRanges); ++k) EnableItem(IDC_LP_RANGE1 + k, true);
}

// Does nothing while a sequence or a single send is active, as both use the same link and stop
// flag.
void CDlgLivePlayback::StartSequence(bool autoRepeat) {
    if (m_bSequenceRunning || m_bSending) return;
    if (m_SequenceWorker.joinable()) m_SequenceWorker.join();
    m_bSequenceRunning = true;
    m_bAutoRepeat = autoRepeat;
    m_bStopRequest = false;
    SetDlgItemText(IDC_LP_SEQ_START, "Stop");
    EnableItem(IDC_LP_SEQ_CONFIG, false);
    EnableItem(IDC_LP_LOAD_PROJECT, false);
    // The steps and the shown capture as they stand: editing waits until the sequence stops.
    const auto steps = m_Sequence.m_Steps;
    // Holding the shared pointer keeps the capture alive for as long as the worker needs its
    // markers.
    const auto shown = m_Plots[0].SelectedMarkersCapture();
    // The exchange reads and clears the running flag in one step: if "Stop" has already cleared
    // it, no message with 1 is posted and StopSequence does not run twice.
    m_SequenceWorker = std::thread([this, steps, shown] {
        PlaySequence([&steps] { return steps; }, m_bAutoRepeat, m_bSequenceRunning, [this, &shown](const stSeqItem& step) {
            const auto [start, end] = RangeOf(shown.get(), step.m_nCurve);
            SendRangeNow(start, end, step.m_nInputStatus);
        });
        // Ended by itself: the player stops as "Stop" does.
        if (m_bSequenceRunning.exchange(false)) ui::PostMessage(this, UM_PLAYBACK_DONE, 1);
    });
}

// Only sets flags and does not wait, so the window stays responsive; the worker is joined by the
// next StartSequence or by the destructor.
void CDlgLivePlayback::StopSequence() {
    m_bSequenceRunning = false;
    m_bAutoRepeat = false;
    m_bStopRequest = true;
    SetDlgItemText(IDC_LP_SEQ_START, "Start");
    EnableItem(IDC_LP_SEQ_CONFIG, true);
    EnableItem(IDC_LP_LOAD_PROJECT, true);
}

void CDlgLivePlayback::ToggleSequence() {
    if (m_bSequenceRunning) return StopSequence();
    StartSequence(Item<QCheckBox>(IDC_LP_AUTO_REPEAT)->isChecked());
}

void CDlgLivePlayback::RunSequenceEditor() {
    if (m_bSequenceRunning) return;
    CDlgSequenceConfig editor(this);
    // The editor changes m_Sequence directly, which is why it is refused while a sequence plays.
    editor.m_pSequence = &m_Sequence;
    editor.DoModal();
    EnableItem(IDC_LP_SEQ_START, !m_Sequence.m_Steps.empty());
}

void CDlgLivePlayback::OnPlotMouse(CDialogDraw::MouseEvent event, QPoint point) {
    CRTPlot& plot = m_Plots[m_nCurrentPlot];
    // Keeps a position between the inner left edge and the right edge of the plot: with left 0,
    // margin 50 and width 780, 20 becomes 50 and 900 becomes 780.
    auto clampX = [&plot](int x) {
        int e = plot.m_nLeft + plot.m_nLeftMargin;
        if (x >= e) e = std::min(x, plot.m_nLeft + plot.m_nWidth);
        return e;
    };
    switch (event) {
    case CDialogDraw::MouseEvent::Press: {
        const int32_t done = plot.OnClick(point.x(), point.y());
        // Results 5 and 6 need just a repaint; those from 10 up also update the range buttons.
        if (done == 5 || done == 6) Redraw();
        if (done >= 10) {
            Redraw();
            UpdateRangeButtons();
        }
        return;
    }
    case CDialogDraw::MouseEvent::Move:
        // A zoom drag takes precedence over dragging a capture.
        if (m_Plots[0].m_bZoomDragActive) {
            m_Plots[0].m_nLastZoomRectX = clampX(point.x());
            Redraw();
        } else if (plot.m_nDraggedCapture != -1) {
            plot.m_nDragOffset = point.x() - plot.m_nCaptureDragStartX;
            Redraw();
        }
        return;
    case CDialogDraw::MouseEvent::Release: {
        // Only a zoom drag is finished here, so releasing the button after a plain click leaves
        // the view alone.
        if (!plot.m_bZoomDragActive) return;
        const int e = clampX(point.x());
        plot.m_bZoomed = 1;
        plot.m_bZoomDragActive = 0;
        plot.m_nLastZoomRectX = 0;
        // Converts pixels to an offset in the view: position 250 with left 0, margin 50 and scale
        // 0.5 gives 400. A scale of 0 or less counts as 1, which avoids a division by zero.
        const int32_t p = int32_t((e - plot.m_nLeft - plot.m_nLeftMargin) / (plot.m_dXScale > 0 ? plot.m_dXScale : 1.0));
        // The integer division rounds down to hundreds, so 437 gives 400. If that equals the view
        // start, the previous start is put back and the end is left alone.
        if (plot.m_nViewStart == p / 100 * 100) {
            plot.m_nViewStart = plot.m_nPrevViewStart;
        } else {
            plot.m_nViewEnd = plot.m_nPrevViewStart + p;
            // Covers a drag to the left: with a view start of 1800, a previous start of 1000 and p
            // at 400, the end would be 1400, so the view becomes 1400 to 1800.
            if (plot.m_nViewEnd < plot.m_nViewStart) {
                plot.m_nViewEnd = plot.m_nViewStart;
                plot.m_nViewStart = plot.m_nPrevViewStart + p;
            }
        }
        Redraw();
        return;
    }
    }
}
