// The main view's object, start-up, refresh cycle, worker and teardown, the
// layout handlers and the curve display objects per panel.

#include "CommView.h"

#include <QMessageBox>
#include <QPainter>
#include <QResizeEvent>

#include <chrono>

#include "Platform/Trace.h"
#include "Platform/Ui/DeviceContext.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/View/LogCurvesWindow.h"
#include "Strivel/Strivel/View/LogViewHandlers.h"
#include "Strivel/Strivel/View/MainMenu.h"
#include "Strivel/Strivel/View/ScreenLaunchers.h"
#include "Strivel/Strivel/View/MainViewParts.h"

namespace {

constexpr const char* kMissingTrend = "Missing files, please contact Vexum Inc. (Trend file)";
constexpr const char* kMissingCurve = "Missing files, please contact Vexum Inc. (Curve file)";
constexpr const char* kLVDTTraceModule = "LVDTTrace";

// The quality-system window record of the start-up: kind 10, then left, top, width, height.
std::string StartWindowRecord() {
    // Four bytes of head, of which only the first is set, then four 32-bit numbers with the low
    // byte first. The left value 400 is 0x190, so bytes 4 to 7 hold 0x90, 0x01, 0, 0; the width
    // starts at byte 12.
    std::string r(20, '\0');
    r[0] = 10;
    const int32_t v[4] = {400, 80, 400, 400};
    for (int k = 0; k < 4; ++k)
        for (int b = 0; b < 4; ++b) r[size_t(4 + 4 * k + b)] = char((v[k] >> (8 * b)) & 0xFF);
    return r;
}

}  // namespace

CCommView::CCommView(QWidget* parent)
    : QWidget(parent), m_Timers([this](int id) { OnTimer(id); }, this), m_pWorkerTasks(new ui::TaskQueue(this)) {
    // Qt no longer clears the background before painting, so the paint code has to cover the whole
    // widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_fnMessageBox = [this](const QString& caption, const QString& text) {
        QMessageBox::warning(this, caption, text);
    };
    ui::MessageMap& map = ui::MessageMap::Of(this);
    map.On(UM_SET_VIEW_FLAG, [this](ui::Message&) -> ui::LRESULT {
        // Only marks the view as out of date. The refresh timer does the work, so many requests
        // within one period cost a single refresh.
        m_bRefreshPending = true;
        return 0;
    });
    map.On(UM_SET_SCREEN_STATE, [this](ui::Message& m) -> ui::LRESULT {
        m_nScreenState = int(m.wParam);
        return 0;
    });
    map.On(UM_VIEW_NOTICE_1128, [](ui::Message&) -> ui::LRESULT { return 0; });
    map.On(UM_VIEW_NOTICE_1270, [](ui::Message&) -> ui::LRESULT { return 0; });
    map.On(UM_LAYOUT_SCREEN, [this](ui::Message& m) { return OnLayoutScreen(m.wParam); });
    map.On(UM_REFRESH_VIEW, [this](ui::Message& m) { return OnRefreshView(m.wParam); });
    map.On(UM_CURVE_AREA_CHANGED, [this](ui::Message& m) { return OnCurveAreaChanged(m.wParam); });
    map.On(UM_ADD_LOG_COMMENT, [this](ui::Message& m) { return OnAddLogComment(m.wParam); });
    map.On(UM_EXPORT_CURVE, [this](ui::Message& m) { return OnExportCurve(m.wParam); });
    map.On(UM_LOAD_CURVE_DISPLAYS, [this](ui::Message& m) -> ui::LRESULT {
        // The block {kind, slot} goes with the message on every path.
        const auto* block = dynamic_cast<BytesPayload*>(m.payload.get());
        // Both bytes are read below, so a shorter or foreign payload ends here with a trace and no
        // change.
        if (!block || block->bytes.size() < 2) {
            platform::DebugTrace("Curve display request without its kind and slot");
            return 0;
        }
        return OnLoadCurveDisplays(uint8_t(block->bytes[0]), uint8_t(block->bytes[1]), m.lParam);
    });
    RegisterInteractionHandlers();
    screenlaunch::Install(*this);
}

// Timers and worker stop first, because both reach into the document and the view while the
// members are being taken down.
CCommView::~CCommView() {
    StopActivity();
    // The curve window draws the view's displays: it goes first.
    if (CCompactWindow* compact = CompactWindowOf(this)) compact->HideCurveWindow();
    // Display and trend objects go before the modules that made them.
    for (auto& p : m_pPanel) p.reset();
    for (auto& t : m_pTrend) t.reset();
    for (auto& m : m_pCurveModule) m.reset();
    m_pTrendModule.reset();
}

// Can be called more than once: after the join the worker is no longer joinable and is skipped.
// The stop request also wakes a sleeping worker through its stop callback, so the join does not
// sit out the idle wait.
void CCommView::StopActivity() {
    m_Timers.KillAll();
    if (CDriveProbe* probe = DriveProbeOf(this)) probe->Stop();
    if (m_Worker.joinable()) {
        m_Worker.request_stop();
        m_Worker.join();
    }
}

void CCommView::Post(unsigned id, ui::WPARAM w, ui::LPARAM l) { ui::PostMessage(this, id, w, l); }

// Without a main window the message is dropped.
void CCommView::PostToMain(unsigned id, ui::WPARAM w, ui::LPARAM l) {
    if (m_pMainWindow) ui::PostMessage(m_pMainWindow, id, w, l);
}

// Connects the view to its document and starts everything that runs on its own. It returns false
// without a document or without the trend export; in the second case the worker is already running
// and the refresh timer is not, so StopActivity is still needed.
bool CCommView::OnInitialUpdate(CCommDoc* doc) {
    m_pDoc = doc;
    if (!m_pDoc) return false;
    new CLogViewHandlers(this, m_pDoc);  // the log set and log player requests; a child of the view
    MakeMainViewParts(this, m_pDoc);     // parts, remote units, drives, bar codes and the further handlers
    // The messages carry the address of the document's table, so the document must still exist
    // when they are handled.
    const auto table = ui::WPARAM(&m_pDoc->m_Language);
    PostToMain(UM_LANGUAGE_TABLE, table, 0);
    // Started after m_pDoc is set and the handlers exist, since the thread reads the document's
    // queue from its first line.
    m_Worker = std::jthread([this](std::stop_token stop) { WorkerThread(stop); });
    PostToMain(UM_SET_LOG_TOOLBAR_LANGUAGE, table, 0);
    PostToMain(UM_SET_STATUS_BAR_LANGUAGE, table, 0);
    PostToMain(UM_LANGUAGE_TABLE, table, 0);

    m_pTrendModule = platform::Module::Load(m_strTrendModule);
    auto* getTrend = m_pTrendModule ? m_pTrendModule->Function<GetTrendFn>(kGetTrendExport) : nullptr;
    // Covers both a module that did not load and one that lacks the export.
    if (!getTrend) {
        m_pTrendModule.reset();
        m_fnMessageBox("Error", kMissingTrend);
        return false;
    }
    m_pTrend[0].reset(getTrend());
    if (m_pTrend[0]) m_pTrend[0]->m_pLanguage = &m_pDoc->m_Language;
    const QRect client = rect();
    if (m_pPanel[0]) m_pPanel[0]->m_rcPanel = {client.left(), client.top(), client.right(), client.bottom()};
    const bool viewer = m_pDoc->IsViewerMode();
    if (viewer) {
        PostToMain(UM_SHOW_CONNECT_BUTTON, 0, 0);
        PostToMain(UM_FRAME_NOTICE_1282, 20, 0);
    }
    if (m_pPanel[0]) m_pPanel[0]->m_pLanguage = &m_pDoc->m_Language;
    const bool hpxVariant1 = m_pDoc->IsHPXVariant(1);
    if (hpxVariant1) PostToMain(UM_BATCH_BARCODES_DONE, 0, 0);
    if (viewer) {
        PostToMain(UM_SHOW_SCREEN, 0, 1002);
        PostToMain(UM_SHOW_SCREEN, 0, 1005);
        PostToMain(UM_SET_WINDOW_MODE, 0, 0);
    } else if (m_pDoc->m_bWindowed) {
        PostToMain(UM_SET_WINDOW_MODE, 10, 0);
    }
    PostToMain(UM_SET_STATUS_BUTTONS, 1, 0);
    // Posted, not called, so it is handled from the event loop after this start-up has returned.
    if (hpxVariant1) ui::PostMessage(this, UM_HPX_WINDOW_COMMAND, 0, 0, std::make_unique<BytesPayload>(StartWindowRecord()));
    // The refresh cycle begins only once the trend module has been found.
    m_Timers.Set(kTimerRefresh, kRefreshPeriodMs);
    // Nobody is logged in at start; the default user keeps the menu button.
    if (!viewer) PostToMain(UM_USER_CHANGED, 0, 0);
    return true;
}

void CCommView::OnTimer(int id) {
    if (id != kTimerRefresh) return OnInteractionTimer(id);
    // During a capability study the flag is left set, so a refresh asked for meanwhile is made at
    // the first tick after the study closes.
    if (m_bRefreshPending && !m_bCapStudyOpen) {
        m_bRefreshPending = false;
        Post(UM_REFRESH_VIEW, 0, 0);
    }
}

// Takes operator requests from the document's queue and hands them to the GUI thread. It touches
// no window itself and runs until the stop is requested.
void CCommView::WorkerThread(std::stop_token stop) {
    using namespace std::chrono;
    auto& queue = m_pDoc->m_UserInput;
    // A stop request does not by itself end a wait on the queue, so the callback signals it.
    const std::stop_callback wakeOnStop(stop, [&queue] { queue.Signal().Notify(); });
    while (!stop.stop_requested()) {
        stUserInput item;
        // Read before the dequeue: while the document is busy, items stay in the queue in their
        // order and are not lost.
        const bool busy = m_pDoc->m_nBusy.load() != 0;
        if (!busy && queue.try_dequeue(item)) {
            // Prompts are windows: they run on the GUI thread.
            if (item.kind == 2) {
                // Copied out because item ends with this pass of the loop, while the task runs
                // later. Items of any other kind are removed and dropped.
                const uint8_t channel = item.value;
                m_pWorkerTasks->Post([this, channel] { OnUserInput(2, channel); });
            }
            // Goes straight back for the next item, so a filled queue is emptied without sleeping
            // in between.
            continue;
        }
        // Nothing to run: sleep until an item comes or the stop; while a prompt
        // keeps the document busy, look again at the worker's pace.
        queue.WaitFor(busy ? milliseconds(kWorkerSteps * kWorkerStepMs) : milliseconds(kWorkerIdleLimitMs));
    }
}

void CCommView::OnUserInput(uint8_t kind, uint8_t value) {
    if (kind == 2 && m_pDoc) m_pDoc->OnRelearnPrompt(value);
}

void CCommView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The stored size feeds the layout and the column refresh, so it is updated before either
    // runs.
    m_nClientWidth = event->size().width();
    m_nClientHeight = event->size().height();
    // The last layout mode is used again, so a resize keeps the arrangement. Before a document and
    // a first panel exist there is nothing to lay out.
    if (m_pDoc && m_pPanel[0]) OnLayoutScreen(ui::WPARAM(m_nLayoutMode));
    OnCurveAreaChanged(0);
}

// Gathers all that the layout depends on into plain values, so the calculation needs neither the
// document nor the display objects. Without a document the unit mode is 0 and pairing is off.
mainscreen::LayoutInput CCommView::MakeLayoutInput(int mode) const {
    mainscreen::LayoutInput in;
    in.width = m_nClientWidth;
    in.height = m_nClientHeight;
    in.mode = mode;
    in.unitMode = m_pDoc ? m_pDoc->GetUnitMode() : 0;
    in.pairing = m_pDoc && m_pDoc->UsesChannelPair();
    if (m_pDoc) {
        const CChannelDataBlock& d = m_pDoc->m_ChannelData;
        for (size_t c = 0; c < in.enabled.size(); ++c) in.enabled[c] = d.m_bEnabled[c];
        if (const ObjConfigPtr& u = m_pDoc->m_Config.m_spConfigDevice) in.setting110 = u->GetByte(110);
    }
    for (int k = 0; k < 3; ++k) {
        in.havePanel[size_t(k)] = bool(m_pPanel[size_t(k)]);
        in.haveTrend[size_t(k)] = bool(m_pTrend[size_t(k)]);
    }
    return in;
}

// The layout names only the areas it wants to change; a panel or trend without a new area, or an
// area without an object, is passed over and keeps what it had.
void CCommView::ApplyLayout(const mainscreen::LayoutResult& r) {
    for (int k = 0; k < 3; ++k) {
        if (const auto& a = r.panels[size_t(k)]; a && m_pPanel[size_t(k)])
            m_pPanel[size_t(k)]->m_rcPanel = {a->left, a->top, a->width, a->height};
        if (const auto& a = r.trends[size_t(k)]; a && m_pTrend[size_t(k)])
            m_pTrend[size_t(k)]->m_rcArea = {a->left, a->top, a->width, a->height};
    }
}

// Computes and applies a layout, then tells the main frame and refreshes. Returns -1 when neither
// of the first two panels exists.
ui::LRESULT CCommView::OnLayoutScreen(ui::WPARAM mode, ui::LPARAM) {
    // Kept even if the layout is refused below, so the next resize uses the mode asked for last.
    m_nLayoutMode = int(mode);
    if (!m_pPanel[0] && !m_pPanel[1]) return -1;
    // OnCurveAreaChanged goes by this stored value and not by the document, so it follows the unit
    // mode of the latest layout.
    if (m_pDoc) m_nUnitType = m_pDoc->GetUnitMode();
    const mainscreen::LayoutResult r = mainscreen::Layout(MakeLayoutInput(m_nLayoutMode));
    ApplyLayout(r);
    for (const mainscreen::Notice& n : r.notices) PostToMain(n.id, n.wParam, n.lParam);
    OnRefreshView(0);
    if (m_pDoc && m_pDoc->m_ChannelData.m_nLogView) PostToMain(UM_LOG_PLAYER_STATE, 0, 11);
    return 0;
}

// Redraws the curves. Only a recompute of 1 on a unit that uses a channel pair recalculates the
// panel columns first; any other value keeps the present areas.
ui::LRESULT CCommView::OnRefreshView(ui::WPARAM recompute, ui::LPARAM) {
    if (recompute == 1 && m_pDoc && m_pDoc->UsesChannelPair()) {
        const auto cols = mainscreen::RefreshColumns(m_nClientWidth, m_nClientHeight, m_pDoc->GetUnitMode());
        for (int k = 0; k < 3; ++k)
            if (m_pPanel[size_t(k)]) {
                const mainscreen::Area& a = cols[size_t(k)];
                m_pPanel[size_t(k)]->m_rcPanel = {a.left, a.top, a.width, a.height};
            }
    }
    // An open curve window is fed instead, and the view itself is not repainted.
    if (CDlgCurves* window = CurveWindow(); window && m_pDoc) {
        FeedCurveWindow(*window);
        return 0;
    }
    update();
    return 0;
}

// Compares whether a trend is active with what was last shown and acts on the change only.
// Repeated calls in the same state do nothing, apart from the complete exit handled last.
ui::LRESULT CCommView::OnCurveAreaChanged(ui::WPARAM completeExit, ui::LPARAM) {
    bool active = false;
    for (const auto& t : m_pTrend) active = active || (t && t->m_bActive);
    const uint8_t t = m_nUnitType;
    const bool pairedType = t == 22 || t == 12 || t == 20 || t == 5 || t == 2 || t == 3;
    if (!m_bTrendShown && active) {
        // Element 2 is the width. It gives up 65 when the trend appears and gets it back when the
        // trend goes: with no layout in between, 400 becomes 335 and then 400 again.
        if ((t == 11 || t == 12) && m_pTrend[0]) m_pTrend[0]->m_rcArea[2] -= 65;
        m_bTrendShown = 1;
        update();
    } else if (m_bTrendShown && !active) {
        if ((t == 11 || t == 12) && m_pTrend[0]) m_pTrend[0]->m_rcArea[2] += 65;
        m_bTrendShown = 0;
        PostToMain(UM_SHOW_TOLERANCE_PANE, 2, 0);
        PostToMain(UM_SCREEN_NOTICE, 1004, 1);
        if (pairedType) PostToMain(UM_SCREEN_NOTICE, 1000, 1);
        update();
    } else if (completeExit == 1 && m_bTrendExit) {
        // Reached only if the trend did not change in this call, and once per m_bTrendExit, which
        // is cleared here. Unit type 2 posts only notice 1000, type 11 only 1004, and type 12
        // both.
        PostToMain(UM_SHOW_TOLERANCE_PANE, 2, 0);
        m_bTrendExit = 0;
        if (t > 3) PostToMain(UM_SCREEN_NOTICE, 1004, 1);
        if (pairedType) PostToMain(UM_SCREEN_NOTICE, 1000, 1);
        update();
    }
    return 0;
}

// Makes one display and gives it what it needs from the document; the caller adds the
// post-analysis record. The module for the kind must already be loaded, as it is used without a
// check: kind 1 takes module 0, any other kind module 1. Null means no export or no object.
std::unique_ptr<CCurveBase> CCommView::MakeDisplay(uint8_t kind) {
    auto* get = m_pCurveModule[kind == 1 ? 0 : 1]->Function<GetCurveFn>(kGetCurveExport);
    if (!get) return nullptr;
    std::unique_ptr<CCurveBase> display(get());
    if (!display) return nullptr;
    display->m_nUnitMode = m_pDoc->GetUnitMode();
    display->m_bDatabaseView = m_pDoc->m_ChannelData.m_nLogView ? 1 : 0;
    const QRect client = rect();
    display->m_rcPanel = {client.left(), client.top(), client.right(), client.bottom()};
    display->m_pLanguage = &m_pDoc->m_Language;
    return display;
}

// Puts displays of the given kind into the panels, starting at slot 0 or 1, with panels as the
// number wanted. After the replacement it hands new displays to the curve window and lays the
// screen out again. All paths return 0, a missing module included.
ui::LRESULT CCommView::OnLoadCurveDisplays(uint8_t kind, uint8_t slot, ui::LPARAM panels) {
    if (!m_pDoc || slot > 1) return 0;
    const uint8_t t = m_pDoc->GetUnitMode();
    // In unit modes 1 and 10 a request for slot 1 is served by panel 0, and only if that is empty.
    const bool single = (t == 1 || t == 10) && slot > 0;
    CDlgCurves* window = CurveWindow();
    if (window) {
        // Done ahead of the early returns, so the window's second slot is corrected even when no
        // display has to be loaded.
        if (panels == 1 && kind == 1) window->SetSlot(1, nullptr);
        if (panels == 2 && kind == 2 && !window->Slot(1) && m_pPanel[1]) window->SetSlot(1, m_pPanel[1].get());
    }
    if (!single && m_nLoadedKind[slot] == kind) return 0;
    const auto& existing = m_pPanel[slot];
    if (existing && existing->m_nDisplayKind == kind) return 0;

    // The curve window never keeps a display that is about to go.
    if (window) window->SetSlot(slot, nullptr);
    m_pPanel[slot].reset();
    // Taken after the reset on purpose. The replaced slot is null here, so its new display is seen
    // as new even if it is allocated at the old address.
    std::array<CCurveBase*, 3> before{};
    for (int k = 0; k < 3; ++k) before[size_t(k)] = m_pPanel[size_t(k)].get();
    const size_t module = kind == 1 ? 0 : 1;
    // Each module is loaded at the first request for its kind and then stays, as the displays run
    // its code.
    if (!m_pCurveModule[module]) m_pCurveModule[module] = platform::Module::Load(kind == 1 ? kCurveVZKModule : kLVDTTraceModule);
    m_strPartText = m_pDoc->GetPartText();
    if (!m_pCurveModule[module] || !m_pCurveModule[module]->Function<GetCurveFn>(kGetCurveExport)) {
        m_fnMessageBox("Error", kMissingCurve);
        return 0;
    }
    const CChannelDataBlock& d = m_pDoc->m_ChannelData;
    // Gives null if the channel has no such record or one of another type.
    auto postAnalysisOf = [&](int channel) {
        return std::dynamic_pointer_cast<CObjConfigPostAnalysis>(
            m_pDoc->m_Config.Record(channel, CObjConfigContainer::kSlotPostAnalysis));
    };
    if (slot == 0) {
        m_pPanel[0] = MakeDisplay(kind);
        // The selected channel is held within 0 to 19, so 25 would read the record of 19. The
        // other panels take the channel of their own number.
        if (m_pPanel[0]) m_pPanel[0]->m_spPostAnalysis = postAnalysisOf(std::clamp<int>(d.m_nSelectedChannel, 0, 19));
    } else if (!single) {
        m_pPanel[1] = MakeDisplay(kind);
        if (m_pPanel[1]) m_pPanel[1]->m_spPostAnalysis = postAnalysisOf(1);
    } else if (!m_pPanel[0]) {
        m_pPanel[0] = MakeDisplay(kind);
        if (m_pPanel[0]) m_pPanel[0]->m_spPostAnalysis = postAnalysisOf(0);
    }
    if (!single) {
        const uint8_t wanted = uint8_t(panels);
        // Kind 1 fills the empty panels up to the number wanted: on an empty view, slot 0 with
        // panels 3 makes panels 0, 1 and 2, and with panels 2 it stops after panel 1. Other kinds
        // get an extra panel only in unit modes 21 and 22.
        if (kind == 1) {
            if (wanted > 1 && !m_pPanel[1]) {
                m_pPanel[1] = MakeDisplay(kind);
                if (m_pPanel[1]) m_pPanel[1]->m_spPostAnalysis = postAnalysisOf(1);
                if (wanted > 2 && !m_pPanel[2]) {
                    m_pPanel[2] = MakeDisplay(kind);
                    if (m_pPanel[2]) m_pPanel[2]->m_spPostAnalysis = postAnalysisOf(2);
                }
            }
        } else if ((t == 21 || t == 22) && wanted > 1 && !m_pPanel[1]) {
            m_pPanel[1] = MakeDisplay(kind);
            if (m_pPanel[1]) m_pPanel[1]->m_spPostAnalysis = postAnalysisOf(1);
        }
        // Not recorded in the single case, so the check for an already loaded kind does not hold
        // back such requests.
        m_nLoadedKind[slot] = kind;
    }
    // New displays go into the curve window's matching slots.
    if (window)
        for (int k = 0; k < 3; ++k)
            if (m_pPanel[size_t(k)] && m_pPanel[size_t(k)].get() != before[size_t(k)])
                window->SetSlot(k, m_pPanel[size_t(k)].get());
    const bool unpairedType = t == 1 || t == 4 || t == 5 || t == 10 || t == 11 || t == 21;
    if (m_pDoc->m_nAllChannels && !unpairedType) {
        // Two halves side by side: a width of 800 gives 0 to 400 and 400 to 800. The layout that
        // follows replaces them wherever it names an area.
        if (m_pPanel[0]) m_pPanel[0]->m_rcPanel = {0, 0, m_nClientWidth / 2, m_nClientHeight};
        if (m_pPanel[1]) m_pPanel[1]->m_rcPanel = {m_nClientWidth / 2, 0, m_nClientWidth / 2, m_nClientHeight - 1};
    }
    // Unit modes 1, 10 and 11 always get the split layout and leave m_nAllChannels alone. The
    // others show all channels, starting from channel 0, unless the document is busy or in viewer
    // mode; then they fall back to the split layout and clear the flag.
    if (t == 1 || t == 10 || t == 11) {
        OnLayoutScreen(mainscreen::kSplit);
    } else if (m_pDoc->m_nBusy.load() != 0 || m_pDoc->IsViewerMode()) {
        m_pDoc->m_nAllChannels = 0;
        OnLayoutScreen(mainscreen::kSplit);
    } else {
        m_pDoc->m_nAllChannels = 1;
        m_pDoc->m_ChannelData.m_nSelectedChannel = 0;
        OnLayoutScreen(mainscreen::kPanels);
    }
    return 0;
}
