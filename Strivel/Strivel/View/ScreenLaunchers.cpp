/*
 * Opens the screens and small windows that messages to the view ask for, and sends calibration and
 * raw records on to the document. Install binds each message to its handler; a plug-in launcher
 * loads a module, gets its factory, makes the window and runs it until it closes. ScreenHost holds
 * the address of each open window, which blocks a second one and lets other handlers reach it.
 * That address is therefore set before the window runs and cleared before the window is destroyed.
 */
#include "Strivel/Strivel/View/ScreenLaunchers.h"

#include <QApplication>
#include <QPointer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "Platform/Process.h"
#include "Platform/Trace.h"
#include "Shared/Contracts/DlgBase.h"
#include "Shared/Contracts/ToolBoxBase.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/Document/HPXLink.h"
#include "Strivel/Strivel/View/CommView.h"
#include "Strivel/Strivel/View/PluginLaunch.h"
#include "Strivel/Strivel/View/SmallDialogs.h"

namespace screenlaunch {

namespace {

using pluginlaunch::Launch;
using pluginlaunch::ScreenHost;

// Guards g_fnStart, which may be replaced while another thread is starting a program.
std::mutex g_StarterLock;
std::function<bool(const std::vector<std::string>&)> g_fnStart;

// Copies the starter under the lock and calls it after the lock is released, so a slow starter
// blocks nobody and may itself call SetProcessStarter.
bool StartProgram(const std::vector<std::string>& argv) {
    std::function<bool(const std::vector<std::string>&)> start;
    {
        std::lock_guard lock(g_StarterLock);
        start = g_fnStart;
    }
    return start ? start(argv) : platform::StartProcess(argv);
}

// The unit settings record's byte `item`; the items of the command line are bytes.
unsigned Item(const CObjConfig& r, int item) { return r.GetByte(uint8_t(item)); }

// Sends a generic record to the unit.
void SendGeneric(CCommDoc& doc, const CObjCmdGeneric& record) { doc.SendRecord(record); }

}  // namespace

// An empty function brings back the platform's own process start.
void SetProcessStarter(std::function<bool(const std::vector<std::string>& argv)> start) {
    std::lock_guard lock(g_StarterLock);
    g_fnStart = std::move(start);
}

// ---- the real-time mode screen -------------------------------------------------

void RunTuneMode(CCommView& view, bool fromUnit) {
    CCommDoc* doc = view.Document();
    ScreenHost& host = ScreenHost::Of(view);
    // Live playback uses the same slot, so neither screen opens while the other is up.
    if (!doc || host.m_pRealTimeWindow) return;
    // Declared before the screen, so it is destroyed after it; the screen is made by a function of
    // this module.
    Launch run(view, {kTuneModeModule, kGetDialog});
    auto* make = run.Export<GetDialogFn>();
    if (!make) return;

    // The mode changes only once the factory is known to exist. If the factory then returns
    // nothing, the mode is set back to 0 with the same origin flag.
    doc->ChangeMode(1, fromUnit ? 1 : 0, 0, 0, 0);
    std::unique_ptr<CDlgBase> screen(make());
    if (!screen) {
        doc->ChangeMode(0, fromUnit ? 1 : 0, 0, 0, 0);
        return;
    }
    host.m_pRealTimeWindow = screen.get();
    doc->m_bRealtimeScreen = 1;

    screen->m_pCommandQueue = doc->HeldBackQueue();
    // A viewer counts as offline only when it is not in remote mode.
    screen->m_bOffline = (doc->IsViewerMode() && !doc->m_bRemoteMode) ? 1 : 0;
    screen->m_bLaunchFlag = fromUnit ? 1 : 0;
    screen->m_nUnitMode = doc->GetUnitMode();
    screen->m_nUnitSetting2 = uint8_t(doc->GetUnitSetting2());
    if (const ObjConfigPtr& unit = doc->m_Config.m_spConfigDevice) {
        screen->m_nUnitSampleRate = unit->GetShort(2);
        screen->m_nUnitChannelSampleRate = unit->GetShort(1);
    }
    // The screen works on the document's own configuration and language objects, not on copies, so
    // its edits are seen there directly.
    screen->m_pConfigContainer = &doc->m_Config;
    screen->m_pLanguage = &doc->m_Language;

    screen->Run();

    // The host pointer is cleared before the screen is destroyed, so a late sample count message
    // finds no window instead of a deleted one.
    doc->m_bRealtimeScreen = 0;
    doc->ChangeMode(0, fromUnit ? 1 : 0, 0, 0, 0);
    host.m_pRealTimeWindow = nullptr;
    screen.reset();
}

void OnTuneSampleCount(CCommView& view, uint16_t perTrace) {
    CDlgBase* window = ScreenHost::Of(view).m_pRealTimeWindow;
    CCommDoc* doc = view.Document();
    if (!window || !doc) return;
    window->m_nUnitChannelSampleRate = perTrace;
    // In unit mode 2 both rates are equal; otherwise the unit's rate is twice the channel's, so
    // 500 per trace gives 1000. The product has to fit 16 bits, which holds up to 32767 per trace.
    window->m_nUnitSampleRate = doc->GetUnitMode() == 2 ? perTrace : uint16_t(2 * perTrace);
}

// ---- the unit-mode switch ---------------------------------------------------------

std::string UnitRestoreCommandLine(const CObjConfig* unit, uint8_t action) {
    if (!unit) return {};
    const unsigned hardware = Item(*unit, 2);
    char line[96];
    // Item 32 appears twice: in fourth place only for hardware 2, and always at the end. With
    // items 0, 8 and 32 at 1, 0 and 7 and action 3, hardware 2 gives "1-2-0-7-3-7" and hardware 1
    // gives "1-1-0-0-3-7". Six bytes and five dashes need at most 23 characters.
    std::snprintf(line, sizeof line, "%u-%u-%u-%u-%u-%u", Item(*unit, 0), hardware, Item(*unit, 8),
                  hardware == 2 ? Item(*unit, 32) : 0u, unsigned(action), Item(*unit, 32));
    return line;
}

// True means only that the program was started, not that the unit has switched. A missing program
// is just traced, while a failed start also shows a message.
bool OnSwitchUnitMode(CCommView& view, uint8_t action) {
    CCommDoc* doc = view.Document();
    if (!doc) return false;
    const std::filesystem::path program = std::filesystem::path(doc->GetProgramFolder()) / kUnitRestoreProgram;
    std::error_code ec;
    // With the error code given, a path that cannot be examined counts as missing instead of
    // throwing.
    if (!std::filesystem::is_regular_file(program, ec)) {
        platform::DebugTrace("Unit mode switch: " + program.string() + " is missing");
        return false;
    }
    const std::string line = UnitRestoreCommandLine(doc->m_Config.m_spConfigDevice.get(), action);
    // The command line is one argument of its own: no shell ever reads it.
    if (StartProgram({program.string(), line})) return true;
    platform::DebugTrace("Unit mode switch: cannot start " + program.string());
    if (view.m_fnMessageBox) view.m_fnMessageBox("Error", "Unable to start the unit reset program");
    return false;
}

// ---- records from the screens -------------------------------------------------------

void OnSendRawRecord(CCommView& view, std::unique_ptr<CObjConfig> record) {
    if (!record) return;
    // The record is owned here and freed on return, whether or not there was a document to send
    // it.
    if (CCommDoc* doc = view.Document()) doc->SendRecord(*record);
}

// ---- calibration and live playback ----------------------------------------------------

void OnOpenCalibration(CCommView& view) {
    CCommDoc* doc = view.Document();
    ScreenHost& host = ScreenHost::Of(view);
    if (!doc || host.m_pCalibration) return;
    Launch run(view, {kCalibrateModule, kGetDialog});
    auto* make = run.Export<GetDialogFn>();
    if (!make) return;
    std::unique_ptr<CDlgBase> dialog(make());
    if (!dialog) return;
    // Has to be set before the tool mode message below, which looks for the open dialog.
    host.m_pCalibration = dialog.get();
    dialog->m_nUnitMode = doc->GetUnitMode();
    dialog->m_nUnitSetting2 = uint8_t(doc->GetUnitSetting2());
    dialog->m_pConfigContainer = &doc->m_Config;
    dialog->m_pLanguage = &doc->m_Language;
    // The tool mode hands the held-back queue to the open dialog.
    ui::SendMessage(&view, UM_TOOL_MODE, 1, 3);
    dialog->Run();
    // The tool mode ends while the dialog still exists and is still registered; only then are the
    // pointer and the dialog let go.
    ui::SendMessage(&view, UM_TOOL_MODE, 0, 0);
    host.m_pCalibration = nullptr;
    dialog.reset();
}

void OnOpenLivePlayback(CCommView& view) {
    ScreenHost& host = ScreenHost::Of(view);
    if (host.m_pRealTimeWindow) return;
    Launch run(view, {kLivePlaybackModule, kGetDialog});
    auto* make = run.Export<GetDialogFn>();
    if (!make) return;
    std::unique_ptr<CDlgBase> player(make());
    if (!player) return;
    // Taking the real-time slot also means that sample count messages reach the player while it
    // runs.
    host.m_pRealTimeWindow = player.get();
    player->Run();
    host.m_pRealTimeWindow = nullptr;
    player.reset();
}

// ---- the tools' set-up mode banner ---------------------------------------------------

void OnToolsTuneWindow(CCommView& view, uint32_t bits, uint8_t cycles) {
    ScreenHost& host = ScreenHost::Of(view);
    // An open tools window is reused: bit 0 clear stops its set-up display, bit 0 set shows it
    // with 5 or 0 depending on bit 1.
    if (CToolBoxBase* tools = host.m_pToolBox) {
        if (!(bits & 1)) tools->StopTuneMode();
        else tools->ShowTuneMode((bits & 2) ? 5 : 0);
        return;
    }
    // Without a tools window, one is made only if bits 0 and 2 are both set. Bits 13 pass and run
    // it with 1 from bit 3; bits 5 run it with 0; bits 1 do nothing.
    if ((bits & 5) != 5) return;
    Launch run(view, {kToolBoxModule, kGetToolBox});
    auto* make = run.Export<GetToolBoxFn>();
    if (!make) return;
    std::unique_ptr<CToolBoxBase> made(make());
    if (!made) return;
    host.m_pToolBox = made.get();
    made->RunTuneMode(uint8_t((bits >> 3) & 1), cycles);
    host.m_pToolBox = nullptr;
    made.reset();
}

// ---- the view's small windows ----------------------------------------------------------

void OnShowInputWait(CCommView& view, ui::WPARAM w) {
    CCommDoc* doc = view.Document();
    ScreenHost& host = ScreenHost::Of(view);
    if (!doc || host.InputWaitOpen()) return;
    // Opens only if at least one input is marked as waiting.
    if (std::none_of(doc->m_bWaitMark.begin(), doc->m_bWaitMark.end(), [](uint8_t b) { return b != 0; })) return;
    const uint8_t type = doc->GetUnitMode();
    // Posted, not sent, so the message is handled after this function has gone on to open the
    // dialog.
    if (type < 10 || type == 21 || type == 22) ui::PostMessage(&view, UM_RESTORE_MAIN_SCREEN, w, 0);
    CDlgInputReset dialog(&view);
    dialog.m_pView = &view;
    dialog.m_bSound = 1;
    dialog.m_fnBeep = [] { QApplication::beep(); };
    const CObjSecurity& user = doc->IsLoggedIn() ? doc->LoggedUser() : doc->DefaultUser();
    // The override needs a drive login and a user with byte 1 or byte 2 of the record set; either
    // byte alone is enough.
    dialog.m_bOverrideAllowed =
        ((user.m_Record.bytes[1] != 0 || user.m_Record.bytes[2] != 0) && doc->m_bDriveLogin) ? 1 : 0;
    // Points into the document's own marks, so the dialog sees them change while it is open.
    dialog.m_pWaiting = doc->m_bWaitMark.data();
    host.m_pInputWait = &dialog;
    dialog.DoModal();
    host.m_pInputWait = nullptr;
}

namespace {

// The window is still there when this returns: its OK command runs later from the event loop. The
// QPointer turns null if the window is destroyed before then.
void CloseToolsWindow(ScreenHost& host) {
    CToolBoxBase* tools = host.m_pToolBox;
    if (!tools) return;
    tools->CloseAboutPage();
    QPointer<CToolBoxBase> window(tools);
    QMetaObject::invokeMethod(
        tools, [window] { if (window) window->OnCommand(ui::IDOK); }, Qt::QueuedConnection);
}

// The document's HPX worker posts each command-log record while this is set.
void SetHpxLogWindow(CCommDoc& doc, bool open) {
    if (CDocPeriphery* p = doc.Periphery())
        if (CHPXLink* link = p->HPXLink()) link->m_bInfoWindowOpen = open ? 1 : 0;
}

// Takes the slot by reference and empties it, so the next show message can open a new window at
// once. The old one is deleted from the event loop, which lets it finish a handler it may still be
// in.
void DeleteWindow(QWidget*& window) {
    if (!window) return;
    window->deleteLater();
    window = nullptr;
}

}  // namespace

// The handlers keep a plain pointer to the view, so they must not be called after the view is
// gone.
void Install(CCommView& view) {
    ui::MessageMap& map = ui::MessageMap::Of(&view);
    CCommView* v = &view;
    map.On(UM_OPEN_TUNE_MODE, [v](ui::Message& m) -> ui::LRESULT {
        RunTuneMode(*v, m.wParam != 0);
        return 0;
    });
    map.On(UM_TUNE_SAMPLE_COUNT, [v](ui::Message& m) -> ui::LRESULT {
        OnTuneSampleCount(*v, uint16_t(m.wParam & 0xFFFF));
        return 0;
    });
    map.On(UM_SET_UNIT_MODE, [v](ui::Message& m) -> ui::LRESULT {
        OnSwitchUnitMode(*v, uint8_t(m.wParam));
        return 0;
    });
    map.On(UM_SEND_RAW_RECORD, [v](ui::Message& m) -> ui::LRESULT {
        // Ownership of the record moves out of the payload, which is left without one; a payload
        // of another type is traced and dropped.
        if (auto* p = dynamic_cast<RecordPayload*>(m.payload.get())) OnSendRawRecord(*v, std::move(p->record));
        else platform::DebugTrace("UM_SEND_RAW_RECORD without its record");
        return 0;
    });
    map.On(UM_OPEN_CALIBRATION, [v](ui::Message&) -> ui::LRESULT {
        OnOpenCalibration(*v);
        return 0;
    });
    map.On(UM_OPEN_LIVE_PLAYBACK, [v](ui::Message&) -> ui::LRESULT {
        OnOpenLivePlayback(*v);
        return 0;
    });
    map.On(UM_TOOLS_TUNE_WINDOW, [v](ui::Message& m) -> ui::LRESULT {
        OnToolsTuneWindow(*v, uint32_t(m.wParam), uint8_t(m.lParam));
        return 0;
    });
    map.On(UM_APPLY_CALIBRATION, [v](ui::Message&) -> ui::LRESULT {
        if (CCommDoc* doc = v->Document()) SendGeneric(*doc, CObjCmdGeneric(GEN_CALIBRATE, 1.0, 0.0, 0.0, 0.0));
        return 0;
    });
    map.On(UM_CALIBRATION_DATA, [v](ui::Message& m) -> ui::LRESULT {
        const auto* pair = dynamic_cast<CalibrationPayload*>(m.payload.get());
        CCommDoc* doc = v->Document();
        if (!pair || !doc) return 0;
        CObjCmdGeneric record(GEN_CALIBRATE, pair->values[0], pair->values[1], 0.0, 0.0);
        // The low byte of lParam becomes the record's index, so 0x102 gives 2.
        record.m_nIndex = int32_t(m.lParam & 0xFF);
        SendGeneric(*doc, record);
        return 0;
    });
    map.On(UM_CALIBRATION_INFO, [v](ui::Message& m) -> ui::LRESULT {
        const auto* value = dynamic_cast<CalibrationInfoPayload*>(m.payload.get());
        if (CCommDoc* doc = v->Document(); value && doc)
            SendGeneric(*doc, CObjCmdGeneric(GEN_TIME_CONFIG_ALL, value->value, 0, 0, 0));
        return 0;
    });
    map.On(UM_SHOW_INPUT_WAIT, [v](ui::Message& m) -> ui::LRESULT {
        OnShowInputWait(*v, m.wParam);
        return 0;
    });
    map.On(UM_SHOW_HPX_INFO, [v](ui::Message&) -> ui::LRESULT {
        ScreenHost& host = ScreenHost::Of(*v);
        CCommDoc* doc = v->Document();
        // The tools window is told to close even when the info window is already open or there is
        // no document.
        CloseToolsWindow(host);
        if (host.m_pHpxInfo || !doc) return 0;
        auto* window = new CDlgHPXInfo(v);
        host.m_pHpxInfo = window;
        window->Create();
        window->show();
        SetHpxLogWindow(*doc, true);
        return 0;
    });
    map.On(UM_HPX_INFO_CLOSED, [v](ui::Message&) -> ui::LRESULT {
        // Logging is switched off before the window is deleted, so the worker stops posting
        // records for it.
        if (CCommDoc* doc = v->Document()) SetHpxLogWindow(*doc, false);
        DeleteWindow(ScreenHost::Of(*v).m_pHpxInfo);
        return 0;
    });
    map.On(UM_SHOW_DAQ_INFO, [v](ui::Message&) -> ui::LRESULT {
        ScreenHost& host = ScreenHost::Of(*v);
        CCommDoc* doc = v->Document();
        CloseToolsWindow(host);
        if (host.m_pDaqInfo || !doc) return 0;
        auto* window = new CDlgVexumDAQ(v);
        window->m_pConfigContainer = &doc->m_Config;
        host.m_pDaqInfo = window;
        window->Create();
        window->show();
        return 0;
    });
    map.On(UM_DAQ_INFO_CLOSED, [v](ui::Message&) -> ui::LRESULT {
        DeleteWindow(ScreenHost::Of(*v).m_pDaqInfo);
        return 0;
    });
    map.On(UM_SHOW_PROCESS_UNSTABLE, [v](ui::Message&) -> ui::LRESULT {
        ScreenHost& host = ScreenHost::Of(*v);
        CCommDoc* doc = v->Document();
        // Unlike the two info windows, this one leaves the tools window open.
        if (host.m_pProcessUnstable || !doc) return 0;
        auto* window = new CDlgProcessUnstable(v);
        window->m_strFolder = std::filesystem::path(doc->DataFolder()) / "Data";
        host.m_pProcessUnstable = window;
        window->Create();
        window->show();
        return 0;
    });
    map.On(UM_PROCESS_UNSTABLE_CLOSED, [v](ui::Message&) -> ui::LRESULT {
        DeleteWindow(ScreenHost::Of(*v).m_pProcessUnstable);
        return 0;
    });
}

}  // namespace screenlaunch
