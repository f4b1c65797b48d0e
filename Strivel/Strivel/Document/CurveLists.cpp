// Curve lists and navigation: pause and resume, stepping through the live
// lists, the log view with its window of records about the current one,
// showing an entry on the screens, jumping to a curve, the log-file list reply.

#include <QString>

#include "Platform/Trace.h"
#include "Shared/Cmd/CommandFrame.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Shared/Dialogs/DlgLangBase.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/Document/LogCommands.h"

namespace {

// How many files the viewer may load in one window move; a viewer that keeps
// answering true without adding records cannot hold the GUI thread.
constexpr int kWindowLoadLimit = 10000;
// LoadLogWindow tries to keep this many records loaded on either side of the current one.
constexpr int kWindowMargin = 25;

// Gives null for a negative position, one past the end or an empty list; ShowEntry accepts null,
// so the result can be passed straight on. The pointer refers into the list and must be used
// before the list changes.
s_RunStruct* At(RunList& list, int position) {
    if (position < 0 || size_t(position) >= list.size()) return nullptr;
    return &list[size_t(position)];
}

}  // namespace

void CCommDoc::NotifyCurveListChanged() {
    if (!m_pMainWindow) return;
    PostToMain(UM_REFRESH_LOG_TOOLBAR, 0, 0);
    PostToMain(UM_REFRESH_STATUS_BAR, 0, 0);
    PostToFirstView(UM_CURVE_LIST_CHANGED, 0, 0);
}

bool CCommDoc::IsSingleChannel() const {
    // Device modes 2 to 9 and 22 settle the answer without looking at the channels. Otherwise the
    // present flags equal to 1 are counted, and having none present still counts as single.
    if (m_Config.m_spConfigDevice) {
        const uint8_t mode = m_Config.m_spConfigDevice->GetByte(0);
        if ((mode >= 2 && mode <= 9) || mode == 22) return false;
    }
    int present = 0;
    for (uint8_t p : m_ChannelData.m_bChannelPresent) present += p == 1;
    return present < 2;
}

void CCommDoc::OnLogCommand(int commandId, uint8_t channel) {
    switch (commandId) {
    case LOG_CMD_VIEW:
        if (m_ChannelData.m_nLogView) LeaveLogView();
        else EnterLogView();
        NotifyCurveListChanged();
        return;
    case LOG_CMD_LOGGING:
        if (m_ChannelData.m_bLogging) {
            m_ChannelData.m_bLogging = 0;
            SendCommand(std::make_shared<CCmdMode>(MODE_LOG_CLOSE, 0xFF));
            m_ChannelData.m_strLogSetName.clear();
        } else {
            OpenLogSetForLogging();
        }
        NotifyCurveListChanged();
        return;
    case LOG_CMD_PAUSE:
        PauseOrResume();
        return;
    case LOG_CMD_FIRST: case LOG_CMD_PREVIOUS: case LOG_CMD_NEXT: case LOG_CMD_LAST: case LOG_CMD_JUMP:
        StepChannels(commandId, channel);
        return;
    default:
        NotifyCurveListChanged();
        return;
    }
}

void CCommDoc::PauseOrResume() {
    CChannelDataBlock& d = m_ChannelData;
    const int s = d.m_nSelectedChannel;
    if (!CChannelDataBlock::IsChannel(s)) return;
    if (d.IsPaused(uint8_t(s))) {
        // Resuming lifts the common pause and that of the selected channel; individual pauses of
        // other channels remain.
        d.m_bAllPaused = 0;
        d.m_bPaused[s] = 0;
        *d.m_spDisplayed[s] = *d.m_spBuffer[s];
        // The displayed list has just become a copy of the buffer, so the last index is the newest
        // entry. An empty buffer gives -1, for which At returns null and nothing is shown.
        d.m_nShownIndex[s] = int32_t(d.m_spDisplayed[s]->size()) - 1;
        // A fresh list is built, so the displayed trend does not share its container with the
        // buffer that goes on filling.
        d.m_spDisplayedTrend[s] =
            std::make_shared<std::list<TrendData>>(d.m_spTrendBuffer[s]->begin(), d.m_spTrendBuffer[s]->end());
        if (s_RunStruct* e = At(*d.m_spDisplayed[s], d.m_nShownIndex[s])) ShowEntry(e);
        SendCommand(std::make_shared<CCmdBase>(CMD_STATE_REQUEST));
        RefreshAllViews();
        PostScreenNotice(1162, 3);
        PostScreenNotice(1002, 3);
    } else {
        const bool severalReferences = m_Config.m_spConfigDevice && m_Config.m_spConfigDevice->GetByte(100) != 0;
        // When all channels are handled together, or byte 100 of the device record is not zero,
        // the pause covers every channel; otherwise it covers the selected one.
        if (m_nAllChannels || severalReferences) d.m_bAllPaused = 1;
        else d.m_bPaused[s] = 1;
        RefreshAllViews();
        PostScreenNotice(1162, 2);
        PostScreenNotice(1002, 2);
    }
    NotifyCurveListChanged();
}

// Sends the displayed run of the selected channel, whichever channel StepChannels is working on.
// It has to follow ShowEntry, which sets m_spDisplayedRun. Bit 1 of the player options switches it
// on.
void CCommDoc::SendShownCurve() {
    if (!(m_nLogPlayerOptions & 1)) return;
    std::shared_ptr<CCommClientBase> player;
    {
        std::lock_guard lock(m_linkLock);
        player = m_spLogPlayerClient;
    }
    const int c = m_ChannelData.m_nSelectedChannel;
    if (!player || !CChannelDataBlock::IsChannel(c) || !m_ChannelData.m_spDisplayedRun[c]) return;
    const std::string framed = frame::Encode(m_ChannelData.m_spDisplayedRun[c]->Serialized());
    if (!framed.empty()) player->Send(framed);
}

void CCommDoc::StepChannels(int commandId, uint8_t x) {
    CChannelDataBlock& d = m_ChannelData;
    // The channels that move together: the first m_nChannelCount when all are handled, the
    // channels of the log for a paired set in mode 10 (at least channel 0), or else just the
    // selected one.
    std::vector<int> loop;
    if (m_nAllChannels) {
        for (int c = 0; c < std::min<int>(d.m_nChannelCount, kChannels); ++c) loop.push_back(c);
    } else if (d.m_bPairedChannels && m_nUnitMode == 10) {
        for (int c = 0; c < std::min<int>(d.m_nLogChannelCount, kChannels); ++c) loop.push_back(c);
        if (loop.empty()) loop.push_back(0);
    } else {
        loop.push_back(d.m_nSelectedChannel);
    }
    // Holds the record chosen for channel 0, so that the other channels of a paired set can follow
    // it. It stays -1 if the jump was cancelled or out of range.
    int jump = -1;
    for (int c : loop) {
        if (!CChannelDataBlock::IsChannel(c)) continue;
        const uint8_t uc = uint8_t(c);
        switch (commandId) {
        case LOG_CMD_FIRST:
            // A value other than 0xFF names the channel whose first loaded entry is to be shown:
            // with x = 2, channel 2 is used whatever c is. If x is no valid channel, c is taken.
            if (x != 0xFF) {
                const int target = CChannelDataBlock::IsChannel(x) ? x : c;
                if (!d.IsPaused(uc)) LoadLogWindow(uint8_t(target));
                s_RunStruct* first = d.FirstEntry(target);
                ShowEntry(first);
                if (target == 0 && !first) {
                    const uint16_t one = 1;
                    PostToFirstView(UM_LOAD_CURVE_DISPLAYS, 0, d.m_nChannelCount,
                                    std::make_unique<BytesPayload>(std::string(reinterpret_cast<const char*>(&one), 2)));
                }
                SendShownCurve();
            } else if (!d.IsPaused(uc)) {
                // GotoLogRecord moves to the record, and LoadLogWindow then fills in its
                // neighbours, so that the next step finds an entry to show.
                GotoLogRecord(uc, 0);
                if (!d.IsPaused(uc)) LoadLogWindow(uc);
                SendShownCurve();
            } else {
                ShowEntry(d.FirstEntry(c));
            }
            break;
        case LOG_CMD_LAST:
            if (!d.IsPaused(uc)) {
                GotoLogRecord(uc, d.m_nLogRecordCount[c] - 1);
                if (!d.IsPaused(uc)) LoadLogWindow(uc);
                SendShownCurve();
            } else {
                ShowEntry(d.LastEntry(c));
            }
            break;
        case LOG_CMD_PREVIOUS:
            if (d.m_nLogView) {
                d.m_nLogCurrentRecord[c] = std::max(0, d.m_nLogCurrentRecord[c] - 1);
                // The current record counts from the start of the log, the window from its own
                // start: record 130 in a window starting at 100 is position 30. If that entry is
                // not loaded, the shown record keeps its old value.
                if (s_RunStruct* e = At(*d.m_spLogWindow[c], d.m_nLogCurrentRecord[c] - d.m_nLogWindowStart[c])) {
                    ShowEntry(e);
                    d.m_nLogShownRecord[c] = d.m_nLogCurrentRecord[c];
                }
            } else if (!d.m_spDisplayed[c]->empty()) {
                // At the first entry the index stays at 0 and the same entry is shown again.
                if (d.m_nShownIndex[c] > 0) --d.m_nShownIndex[c];
                ShowEntry(At(*d.m_spDisplayed[c], d.m_nShownIndex[c]));
            }
            if (!d.IsPaused(uc)) LoadLogWindow(uc);
            SendShownCurve();
            break;
        case LOG_CMD_NEXT: {
            bool end = false;
            if (d.m_nLogView) {
                if (d.m_nLogCurrentRecord[c] < d.m_nLogRecordCount[c] - 1) {
                    ++d.m_nLogCurrentRecord[c];
                    s_RunStruct* e = At(*d.m_spLogWindow[c], d.m_nLogCurrentRecord[c] - d.m_nLogWindowStart[c]);
                    // A record that is not in the window is treated like the end of the log, even
                    // if the record count says there are more.
                    if (e) {
                        ShowEntry(e);
                        d.m_nLogShownRecord[c] = d.m_nLogCurrentRecord[c];
                    } else {
                        end = true;
                    }
                } else {
                    end = true;
                }
            } else if (d.m_spDisplayed[c]->empty()) {
                end = true;
            } else {
                const int32_t n = int32_t(d.m_spDisplayed[c]->size());
                if (d.m_nShownIndex[c] < n - 1) ++d.m_nShownIndex[c];
                // The clamp matters when the list has become shorter than the index: index 7 with
                // 3 entries becomes 2, the last one.
                d.m_nShownIndex[c] = std::clamp(d.m_nShownIndex[c], 0, n - 1);
                ShowEntry(At(*d.m_spDisplayed[c], d.m_nShownIndex[c]));
            }
            if (end) {
                // With bit 4 of the player options, playback starts over at record 0. Without it,
                // the first view and the main window are told instead.
                if (m_nLogPlayerOptions & 4) {
                    GotoLogRecord(uc, 0);
                } else {
                    PostToFirstView(UM_LOG_PLAYER_COMMAND, 200, 0);
                    PostToMain(UM_LOG_PLAYER_STATE, 0, 2);
                }
            }
            if (!d.IsPaused(uc)) LoadLogWindow(uc);
            SendShownCurve();
            break;
        }
        case LOG_CMD_JUMP: {
            const bool pairedSet = d.m_bPairedChannels && m_nUnitMode != 11 && m_nUnitMode != 12 && m_nUnitMode != 20;
            // In a paired set the number is asked for once, at channel 0, and the others go to the
            // same record. Without pairing, and in modes 11, 12 and 20, each channel in the loop
            // asks for itself.
            if (!pairedSet || c == 0) {
                jump = JumpToCurve(uc);
                if (!d.IsPaused(uc)) LoadLogWindow(uc);
                SendShownCurve();
            } else if (jump != -1) {
                GotoLogRecord(uc, jump);
            }
            break;
        }
        default: break;
        }
    }
    NotifyCurveListChanged();
}

// ---- the log view ----

void CCommDoc::EnterLogView() {
    CChannelDataBlock& d = m_ChannelData;
    for (int c = 0; c < kChannels; ++c) {
        d.m_spDisplayedRun[c].reset();
        d.m_spDisplayedReference[c].reset();
        d.m_spLogWindow[c]->clear();
        d.m_bActive[c] = 0;
        d.m_bFirstRecord[c] = 1;
        d.m_nStatus[c] = 0xFF;
    }
    SetPartText({}, 0);
    // LeaveLogView restores the unit mode from this copy and also derives m_nAllChannels from it,
    // which is set to 0 below.
    m_nSavedUnitMode = m_nUnitMode;
    PostToMain(UM_SHOW_CONNECT_BUTTON, 0, 0);
    d.m_nEntryCounter = 0;
    // This has to be set before DisconnectServer at the end: OnLinkLost ignores a lost link while
    // a log view is open, so ending the link on purpose starts no reconnection.
    d.m_nLogView = 1;
    for (int c = 0; c < 3; ++c) d.m_nLogShownRecord[c] = 0;
    d.m_bFirstCurveShown = 0;
    d.m_nSelectedChannel = 0;
    m_nAllChannels = 0;
    PostToFirstView(UM_OPEN_LOG_FILE, 0, 0);
    DisconnectServer();
}

void CCommDoc::LeaveLogView() {
    CChannelDataBlock& d = m_ChannelData;
    // Cleared before Reconnect, because OnLinkLost would otherwise go on ignoring losses of the
    // new link.
    d.m_nLogView = 0;
    m_strViewedLogSet.clear();
    // The mark goes first: the viewer takes it itself while it packs the set.
    m_pLogSetInUse.reset();
    if (m_pLogView) m_pLogView->CloseLogSet();
    m_nUnitMode = m_nSavedUnitMode;
    // The unit mode has just been restored, so all three comparisons test the same value: modes 1,
    // 10 and 11 give 0, the others 1.
    m_nAllChannels = (m_nSavedUnitMode == 1 || m_nSavedUnitMode == 10 || m_nUnitMode == 11) ? 0 : 1;
    for (int c = 0; c < kChannels; ++c) {
        d.m_spLogWindow[c]->clear();
        d.m_nStatus[c] = 0;
    }
    d.Clear();
    // DisconnectServer left the client slot empty when the log view was opened, so outside viewer
    // mode this makes a new client and starts the connect thread.
    Reconnect();
    // The status bar leaves its log-viewing mode, so the menu offers the log pane again.
    if (!m_bViewerMode) PostToMain(UM_SET_WINDOW_MODE, 5, 0);
    // The live lists come back on screen where they were.
    for (int c = 0; c < kChannels; ++c)
        if (s_RunStruct* e = At(*d.m_spDisplayed[c], d.m_nShownIndex[c])) ShowEntry(e);
}

void CCommDoc::AddLogCurve(CurvePtr curve, TrendData point, const int* channel, bool isReference) {
    if (!channel || !CChannelDataBlock::IsChannel(*channel) || !curve) return;
    const int c = *channel;
    CChannelDataBlock& d = m_ChannelData;
    const stLogRecordSet& log = d.m_LogRecords;
    bool reload = false;
    // When the counter reaches its target, the target is disarmed with -1 and one reload is noted.
    // The reload itself waits until the end of the method, when the new entry is in the window.
    if (d.m_nCounterTarget != -1 && d.m_nCounterTarget == d.m_nEntryCounter) {
        d.m_nCounterTarget = -1;
        d.m_bLogFileListPending = 0;
        reload = true;
    }
    // Only channel 1 in mode 2 uses the second part profile group; everything else uses the first.
    const int group = (m_nUnitMode == 2 && c == 1) ? 1 : 0;
    s_RunStruct e;
    e.m_spCurve = curve;
    if (m_nUnitMode != 11 && m_nUnitMode != 12) {
        // A reference curve serves as its own reference. In modes 11 and 12 both the reference and
        // the learn record stay null.
        e.m_spReference = isReference ? curve : log.m_spReference[c];
        e.m_spLearn = log.m_spLearn[c];
    }
    // The entry keeps the records that are current in m_LogRecords at this moment, so ShowEntry
    // can later restore the configuration that belongs to this curve.
    e.m_spPostAnalysis = log.m_spPostAnalysis[c];
    e.m_spTimeCapture = log.m_spTimeCapture[c];
    e.m_spDistanceCapture = log.m_spDistanceCapture[c];
    e.m_spGUI = log.m_spGUI[c];
    e.m_spSpare = log.m_spSpare;
    e.m_spDevice = log.m_spDevice;
    e.m_spMachineInputs = log.m_spMachineInputs;
    e.m_spMachineOutputs = log.m_spMachineOutputs;
    e.m_spPartProfileOptions = log.m_spPartProfileOptions[size_t(group)];
    e.m_spPartProfileData = log.m_spPartProfileData[size_t(group)];
    // Takes the counter before it is advanced, so the first entry after EnterLogView gets number
    // 0.
    e.m_spEntryNumber = std::make_shared<int32_t>(d.m_nEntryCounter);
    e.m_spTrend = std::make_shared<TrendData>(point);

    RunList& window = *d.m_spLogWindow[c];
    if (!window.empty()) {
        // The neighbour to compare with is the entry at the insert position, or the last one when
        // appending or when that position is past the end.
        s_RunStruct* r = d.m_bInsertMode ? At(window, d.m_nInsertPosition[c]) : &window.back();
        if (!r) r = &window.back();
        // A window holding a single entry without a GUI record gets it now, if the record has
        // arrived since.
        if (window.size() == 1 && !r->m_spGUI && log.m_spGUI[c]) r->m_spGUI = log.m_spGUI[c];
        // An equal marker sum means the same curve again, and it is dropped before the counter
        // moves. Reference curves are let through.
        if (r->m_spCurve && r->m_spCurve->GetMarkerSum() == curve->GetMarkerSum() && !isReference) return;
    }
    ++d.m_nEntryCounter;
    if (d.m_bInsertMode && d.m_nInsertPosition[c] >= 0 && size_t(d.m_nInsertPosition[c]) <= window.size()) {
        window.insert(window.begin() + d.m_nInsertPosition[c], std::move(e));
        // Advancing the position keeps curves inserted one after another in their order: the first
        // goes to 0, the next to 1, both ahead of the older entries.
        ++d.m_nInsertPosition[c];
    } else {
        window.push_back(std::move(e));
    }
    if (d.m_bPairedChannels && c == 0 && m_nUnitMode == 10 && window.size() > 1) {
        // Channel 0 leads in mode 10, and the windows of the other present channels are padded to
        // follow it. With 5 entries in channel 0, a window of 3 gets a filler while one of 4 does
        // not. The loop stops at the first channel that is not present.
        const size_t n = window.size();
        for (int i = 1; i < kChannels && d.m_bChannelPresent[i]; ++i)
            if ((d.m_spLogWindow[i]->size() % 256) < n - 1) AddCurve(uint8_t(i));
    }
    if (reload) LoadLogWindow(uint8_t(c));
}

void CCommDoc::AddCurve(uint8_t channel) {
    if (!CChannelDataBlock::IsChannel(channel)) return;
    const int c = channel;
    CChannelDataBlock& d = m_ChannelData;
    const stLogRecordSet& log = d.m_LogRecords;
    const int group = (m_nUnitMode == 2 && c == 1) ? 1 : 0;
    s_RunStruct e;
    // An empty curve fills the place, so that equal positions in the windows go on meaning the
    // same record. The entry counter is read for the number but not advanced.
    auto empty = std::make_shared<CObjCurveVZK>(c);
    e.m_spCurve = empty;
    e.m_spReference = log.m_spReference[c];
    e.m_spPostAnalysis = log.m_spPostAnalysis[c];
    e.m_spTimeCapture = log.m_spTimeCapture[c];
    e.m_spDistanceCapture = log.m_spDistanceCapture[c];
    e.m_spGUI = log.m_spGUI[c];
    e.m_spSpare = log.m_spSpare;
    e.m_spDevice = log.m_spDevice;
    e.m_spMachineInputs = log.m_spMachineInputs;
    e.m_spMachineOutputs = log.m_spMachineOutputs;
    e.m_spPartProfileOptions = log.m_spPartProfileOptions[size_t(group)];
    e.m_spPartProfileData = log.m_spPartProfileData[size_t(group)];
    e.m_spEntryNumber = std::make_shared<int32_t>(d.m_nEntryCounter);
    e.m_spTrend = std::make_shared<TrendData>();
    RunList& window = *d.m_spLogWindow[c];
    if (d.m_bInsertMode && d.m_nInsertPosition[c] >= 0 && size_t(d.m_nInsertPosition[c]) <= window.size()) {
        window.insert(window.begin() + d.m_nInsertPosition[c], std::move(e));
        ++d.m_nInsertPosition[c];
    } else {
        window.push_back(std::move(e));
    }
}

void CCommDoc::LoadLogWindow(uint8_t channel) {
    if (!CChannelDataBlock::IsChannel(channel)) return;
    const int c = channel;
    CChannelDataBlock& d = m_ChannelData;
    // In mode 10 the other channels do not load for themselves; their windows are kept in step
    // while channel 0 loads, see AddLogCurve.
    if (m_nUnitMode == 10 && d.m_nLogView && c != 0) return;
    for (int n = 0; n < kWindowLoadLimit && m_pLogView; ++n) {
        // The window must reach 25 entries from the current position on. With current record 40
        // and window start 10, that takes 30 + 25 = 55 entries. Records are appended until this
        // holds or NextRecord returns false.
        if (d.m_nLogCurrentRecord[c] - d.m_nLogWindowStart[c] + kWindowMargin <= int32_t(d.m_spLogWindow[c]->size()))
            break;
        d.m_bInsertMode = 0;
        if (!m_pLogView->NextRecord(channel)) break;
    }
    if (d.m_nLogCurrentRecord[c] <= kWindowMargin) return;
    for (int n = 0; n < kWindowLoadLimit && m_pLogView && d.m_nLogCurrentRecord[c] > kWindowMargin; ++n) {
        // The same margin towards the front: current record 40 with window start 20 gives -5, so
        // earlier records are fetched until the start is 15 or lower. The first records of a log,
        // up to number 25, need no such loading.
        if (d.m_nLogCurrentRecord[c] - d.m_nLogWindowStart[c] - kWindowMargin >= 0) break;
        d.m_bInsertMode = 1;
        // The insert position goes back to the front before each step, because AddLogCurve moves
        // it on with every entry it inserts.
        if (m_bInsertAll) d.m_nInsertPosition.fill(0);
        else d.m_nInsertPosition[c] = 0;
        int start = d.m_nLogWindowStart[c];
        const bool more = m_pLogView->PrevRecord(channel, &start);
        // The start has to move along with the entries put in front. Positions are computed as
        // record minus start and would otherwise point to the wrong entries.
        d.m_nLogWindowStart[c] = start;
        // Switched off straight after the step, so that curves added later are appended again.
        d.m_bInsertMode = 0;
        if (!more) break;
    }
}

void CCommDoc::GotoLogRecord(uint8_t channel, int record) {
    if (!CChannelDataBlock::IsChannel(channel)) return;
    const int c = channel;
    CChannelDataBlock& d = m_ChannelData;
    const bool pairedModes = m_nUnitMode == 11 || m_nUnitMode == 12 || m_nUnitMode == 20;
    // In a paired set of mode 10, moving channel 0 empties all windows. Unpaired channels and
    // modes 11, 12 and 20 empty just their own, and in the remaining cases the windows are left as
    // they are.
    if (d.m_bPairedChannels && c == 0 && m_nUnitMode == 10) {
        for (int i = 0; i < kChannels; ++i) {
            d.m_spLogWindow[i]->clear();
            d.m_bFirstRecord[i] = 1;
        }
    } else if (!d.m_bPairedChannels || pairedModes) {
        d.m_spLogWindow[c]->clear();
        d.m_bFirstRecord[c] = 1;
    }
    int position = 0;
    if (d.m_bPairedChannels && (!d.m_nLogView || c != 0) && !pairedModes) {
        // A following channel does not ask the log view but takes over the window start of channel
        // 0, which must therefore have been moved first. With start 100, record 130 is position
        // 30.
        d.m_nLogWindowStart[c] = d.m_nLogWindowStart[0];
        position = record - d.m_nLogWindowStart[c];
    } else {
        int start = d.m_nLogWindowStart[c];
        if (d.m_bLogStartsWithReference[c] && m_pLogView && m_pLogView->GetRecordAt(channel, record, &start, &position))
            d.m_nReferencePending[c] = 2;
        if (m_pLogView) m_pLogView->GotoRecord(channel, record, &start, &position);
        d.m_nLogWindowStart[c] = start;
    }
    d.m_nLogCurrentRecord[c] = record;
    // If the position lies outside the window, At gives null and the screens stay as they are,
    // while the record numbers around this line still move to the new record.
    ShowEntry(At(*d.m_spLogWindow[c], position));
    d.m_nLogShownRecord[c] = record;
}

int CCommDoc::JumpToCurve(uint8_t channel) {
    if (!CChannelDataBlock::IsChannel(channel)) return -1;
    const int n = m_ChannelData.m_nLogRecordCount[channel];
    const std::string title = LanguageText(518, "Jump to Curve") + " [1 - " + std::to_string(n) + "]";
    std::optional<double> entered;
    // A function set here replaces the number pad, and m_fnShowBox below does the same for the
    // message box.
    if (m_fnAskNumber) {
        entered = m_fnAskNumber(title);
    } else {
        QString text;
        double value = 0;
        if (InvokeShowNumberPad(QString::fromStdString(title), QString(), &text, &value, 0, 0)) entered = value;
    }
    if (!entered) return -1;
    // The operator counts from 1, the records from 0, and a fraction is cut off: 7.9 becomes
    // record 6. An entry of 0 gives -1 and is refused, and an empty log refuses every number.
    const int j = int(*entered) - 1;
    if (j >= 0 && j < n) {
        GotoLogRecord(channel, j);
        return j;
    }
    const std::string caption = "Strivel - Jump Aborted";
    const std::string text = "The specified jump location is out-of-range.";
    if (m_fnShowBox) {
        m_fnShowBox(caption, text);
    } else {
        CBigMessageBox box;
        box.ShowOnce(QString::fromStdString(caption), QString::fromStdString(text), CBigMessageBox::MB_FLAG_OK, false);
    }
    return -1;
}

void CCommDoc::ShowEntry(const s_RunStruct* e) {
    if (!e) return;
    CChannelDataBlock& d = m_ChannelData;
    // The index stored in a record selects the slot it is written to, so it is checked before each
    // use.
    auto inRange = [](const ObjConfigPtr& r) { return r && CChannelDataBlock::IsChannel(r->m_nIndex); };
    // The curve goes to the channel it names itself, not to one chosen by the caller. An entry
    // without a curve leaves the old one in place for now; the device part below clears it.
    if (e->m_spCurve && CChannelDataBlock::IsChannel(e->m_spCurve->m_nChannel))
        d.m_spDisplayedRun[e->m_spCurve->m_nChannel] = e->m_spCurve;
    if (e->m_spReference && CChannelDataBlock::IsChannel(e->m_spReference->m_nChannel))
        d.m_spDisplayedReference[e->m_spReference->m_nChannel] = e->m_spReference;
    if (inRange(e->m_spPostAnalysis))
        m_Config.Record(e->m_spPostAnalysis->m_nIndex, CObjConfigContainer::kSlotPostAnalysis) = e->m_spPostAnalysis;

    const ObjConfigPtr capture = e->m_spTimeCapture ? e->m_spTimeCapture : e->m_spDistanceCapture;
    // Without a capture record the method ends here: run, reference and post-analysis are already
    // taken over, but the device, the comment and the refresh of the views are left out.
    if (!capture) return;
    if (inRange(capture)) {
        const int g = capture->m_nIndex;
        if (e->m_spTimeCapture) {
            m_Config.Record(g, CObjConfigContainer::kSlotTime) = e->m_spTimeCapture;
            // Time and distance capture exclude each other, so setting one slot empties the other.
            // If an entry carries both, time wins.
            m_Config.Record(g, CObjConfigContainer::kSlotDistance).reset();
        } else {
            m_Config.Record(g, CObjConfigContainer::kSlotDistance) = e->m_spDistanceCapture;
            m_Config.Record(g, CObjConfigContainer::kSlotTime).reset();
        }
    }
    const uint8_t displayKind = capture->GetByte(14);
    if (const ObjConfigPtr& u = e->m_spDevice) {
        if (u->GetByte(0) != m_nUnitMode) PostToFirstView(UM_RELOAD_TREND, u->GetByte(0), 0);
        m_Config.m_spConfigDevice = u;
        const int uc = u->m_nIndex;
        if (CChannelDataBlock::IsChannel(uc)) {
            // Without this, the curve of an earlier entry would stay on screen beside the settings
            // of this one.
            if (!e->m_spCurve) d.m_spDisplayedRun[uc].reset();
            if (!e->m_spReference) d.m_spDisplayedReference[uc].reset();
            const std::string block{char(displayKind), char(uc)};
            PostToFirstView(UM_LOAD_CURVE_DISPLAYS, 0, d.m_nChannelCount, std::make_unique<BytesPayload>(block));
        }
    }
    if (inRange(e->m_spLearn)) m_Config.Record(e->m_spLearn->m_nIndex, CObjConfigContainer::kSlotLearn) = e->m_spLearn;
    if (inRange(e->m_spGUI)) m_Config.Record(e->m_spGUI->m_nIndex, CObjConfigContainer::kSlotGUI) = e->m_spGUI;
    if (inRange(e->m_spSpare)) m_Config.Record(e->m_spSpare->m_nIndex, CObjConfigContainer::kSlotSpare) = e->m_spSpare;
    if (e->m_spMachineInputs) m_Config.m_spMachineInputs = e->m_spMachineInputs;
    if (e->m_spMachineOutputs) m_Config.m_spMachineOutputs = e->m_spMachineOutputs;
    // These two records are indexed by group, not by channel, hence the separate range check
    // against kGroups.
    for (const ObjConfigPtr* p : {&e->m_spPartProfileOptions, &e->m_spPartProfileData}) {
        const ObjConfigPtr& r = *p;
        if (!r || r->m_nIndex < 0 || r->m_nIndex >= CObjConfigContainer::kGroups) continue;
        (p == &e->m_spPartProfileOptions ? m_Config.m_spPartProfileOptions : m_Config.m_spPartProfileData)[size_t(r->m_nIndex)] = r;
    }
    if (const CurvePtr& curve = e->m_spCurve; curve && CChannelDataBlock::IsChannel(curve->m_nChannel)) {
        const int ch = curve->m_nChannel;
        int key = CommentKey(*curve);
        // The log view gets the addresses of copies, so the results below are stored under ch
        // whatever happens to these variables.
        int channel = ch;
        std::string comment;
        int number = 0;
        if (m_pLogView) {
            comment = m_pLogView->GetComment(&channel, &key);
            number = m_pLogView->FindComment(&channel, &key);
        }
        // Written even when no log view is there, so the comment and number of the previous entry
        // do not remain; they become empty and 0.
        d.m_strComment[ch] = comment;
        d.m_nCommentNumber[ch] = number;
        SetPartText(curve->m_Block.partNameLength > 0 ? curve->PartName() : std::string(), 0);
    }
    // The views are told last, once the displayed curves, the configuration and the comment all
    // belong to the new entry.
    NotifyCurveListChanged();
    RefreshAllViews();
}
