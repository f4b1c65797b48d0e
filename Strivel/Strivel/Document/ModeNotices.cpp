// Mode notices (code 20) from the logic, the box and a mirrored unit: the
// per-channel state of the document, the prompts started through the main
// window, and the redraws. A channel byte serves as a table index only when
// it is a channel (0 to 19); 254 and 255 mean "all" where a mode says so.

#include <cstdio>

#include "Platform/Trace.h"
#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Strivel/Strivel/Document/CommDoc.h"

namespace {

constexpr uint8_t kAllChannels = 255;
constexpr uint8_t kEnabledChannels = 254;
// The range spans 50 modes but the channel table has 20 entries, so OnModeNotice still checks the
// index it derives.
constexpr int kReferenceIndexFirst = 150, kReferenceIndexLast = 199;

bool IsChannel(int c) { return CChannelDataBlock::IsChannel(c); }

// The 20-byte quality-system record {code, b1, 0, 0, value u32 LE, 12 zero bytes}.
std::string HPXRecord(uint8_t code, uint8_t b1, uint32_t value) {
    // HPXRecord(111, 0, 3) gives the bytes 111, 0, 0, 0, 3, 0, 0, 0, and the resize adds the
    // twelve zeros.
    strivel::ByteWriter w;
    w.U8(code).U8(b1).U8(0).U8(0).U32LE(value);
    std::string r = w.Take();
    r.resize(20, '\0');
    return r;
}

struct Warning {
    uint8_t mode;
    int text;
    bool once;
};
// ModeTable searches this list before its switch, so a mode entered here does not reach a case of
// the same value there.
constexpr Warning kWarnings[] = {
    {MODE_PART_ERROR, 2008, true},    {MODE_NOTICE_39, 597, true},      {MODE_NOTICE_40, 599, false},
    {MODE_INPUT_EVENT_41, 595, true}, {MODE_INPUT_EVENT_42, 596, true}, {MODE_NOTICE_43, 665, true},
    {MODE_NOTICE_44, 666, true},      {MODE_NOTICE_45, 667, false},     {MODE_NOTICE_46, 668, false},
    {MODE_DISK_LOW, 605, false},      {MODE_LOG_FULL, 664, false},
};

}  // namespace

// Null when there is no periphery or it is of another type; callers have to test the result.
CDocPeripheryNotices* CCommDoc::Notices() const { return dynamic_cast<CDocPeripheryNotices*>(m_spPeriphery.get()); }

void CCommDoc::ProcessWarning(int text, bool once) {
    if (once) {
        // One mark serves all warnings of the "once" kind. After text 597 has been shown, 595 or
        // 601 stays silent too, until the mark is cleared elsewhere.
        if (m_bWarningShown) return;
        m_bWarningShown = 1;
    }
    PostToMain(UM_PROCESS_WARNING, ui::WPARAM(text), 0);
}

void CCommDoc::ReleaseDisplayed(uint8_t channel) {
    // The byte comes straight from a notice and may be 254 or 255, which would index past the
    // tables.
    if (!IsChannel(channel)) return;
    m_ChannelData.m_spDisplayedRun[channel].reset();
    m_ChannelData.m_spDisplayedReference[channel].reset();
}

void CCommDoc::OnModeNotice(const CCmdBase& cmd) {
    const auto p = cmd.Payload();
    if (p.size() < 2) {
        platform::DebugTrace("Document: mode notice shorter than two bytes dropped");
        return;
    }
    const uint8_t mode = p[0], ch = p[1];
    CChannelDataBlock& d = m_ChannelData;
    // While a log set is viewed, notices are discarded and not kept for later.
    if (d.m_nLogView) return;
    // The unit-wide disk and log warnings are not a channel's to hold back.
    if (mode != MODE_DISK_LOW && mode != MODE_LOG_FULL && d.IsPaused(ch)) return;

    if (mode >= kReferenceIndexFirst && mode <= kReferenceIndexLast) {
        // In this range the mode itself carries the channel and the second byte a reference group:
        // mode 153 with byte 1 means channel 3 in group 1.
        const int n = mode - kReferenceIndexFirst;
        if (!IsChannel(n)) return;  // beyond the reference table
        d.m_bDisplayEnable[size_t(n)] = 1;
        // The channel has been enabled for display by now whatever its group; the rest applies to
        // the current reference group alone.
        if (m_nReferenceGroup != ch) return;
        // The selection moves only when the navigation mark names the same group. Otherwise the
        // user's channel stays, and just the curve list is told.
        if (m_bNavigationMark == ch) {
            d.m_nSelectedChannel = n;
            m_nLastConfiguredChannel = n;
            RefreshAllViews();
        }
        if (IsChannel(ch)) m_nChannelMode[ch] = mode;
        NotifyCurveListChanged();
        return;
    }
    if (mode >= 200 && mode <= 202) {
        // Modes 200 to 202 stand for entries 0 to 2; the channel byte is not used.
        const int k = mode - 200;
        d.m_bActive[size_t(k)] = 0;
        PostToFirstView(UM_CHANNEL_STATE, 0, k);
        return;
    }
    if (mode >= MODE_LATCH_STATE_1 && mode <= MODE_LATCH_STATE_4) {
        // The distance from the first mode of the range is the index of the mark, so these
        // constants must stay consecutive and within the size of the array.
        m_bWaitMark[size_t(mode - MODE_LATCH_STATE_1)] = 1;
        PostToMain(UM_INPUT_WAIT, ch, 0);
        return;
    }
    if (mode >= MODE_HOLD_GROUP_2 && mode <= MODE_SETUP_LEAVE) {
        // Clears what the range above sets. The first mode of either range belongs to mark 0, so
        // both must keep the same order.
        m_bWaitMark[size_t(mode - MODE_HOLD_GROUP_2)] = 0;
        return;
    }
    if (mode >= MODE_WRONG_DEVICE && mode <= MODE_WRONG_DEVICE_LAST) {
        PostToFirstView(UM_WRONG_DAQ, mode, 0);
        return;
    }
    // A false result is not an error: the mode then also takes the default path, which records it
    // for the channel and redraws the views.
    if (ModeTable(mode, ch)) return;
    ModeDefaultPath(mode, ch);
}

// True when the mode's entry ends the handling.
bool CCommDoc::ModeTable(uint8_t mode, uint8_t ch) {
    CChannelDataBlock& d = m_ChannelData;
    CDocPeripheryNotices* notices = Notices();
    const bool hpxVariant1 = IsHPXVariant(1);
    const bool hpxVariant2 = IsHPXVariant(2);
    // Only channels 0 and 1 are looked up. Higher channels, and all channels when there is no
    // periphery, count as used.
    auto hpxUses = [&](int c) { return c > 1 || !notices || notices->HPXChannelUsed(uint8_t(c)); };
    auto resetBlock = [&](ui::LPARAM l) {
        // The channel is sent one higher than its index, in byte arithmetic: channel 4 becomes 5,
        // and 255 wraps to 0.
        const uint8_t block[3] = {uint8_t(ch + 1), 0, 0};
        if (QObject* v = GetFirstView())
            ui::SendMessage(v, UM_CHANNEL_RESET_REQUEST, 0, l,
                            std::make_unique<BytesPayload>(std::string(reinterpret_cast<const char*>(block), 3)));
    };

    for (const Warning& w : kWarnings)
        if (w.mode == mode) {
            ProcessWarning(w.text, w.once);
            return true;
        }

    switch (mode) {
    case MODE_MEASURE_MODE_SET:
        // All channels are passed on as 0, so a single one goes as its index plus one; channel 0
        // would otherwise read as all.
        if (ch == kAllChannels) {
            ResetChannels(0);
            ResetChannel(0, 0, 0, 0);
        } else {
            ResetChannels(uint8_t(ch + 1));
        }
        RefreshAllViews();
        return true;
    case MODE_LOGIC_DISCONNECTED:
    case MODE_LOGIC_CONNECTED: {
        const bool connected = mode == MODE_LOGIC_CONNECTED;
        // The byte is a group here and is checked against the size of the group table, not against
        // the channel count.
        if (ch < m_bGroupConnected.size()) m_bGroupConnected[ch] = connected ? 1 : 0;
        ReportChannelMode(true);
        // The queued state is the reverse of the flag: 0 for connected, 1 for disconnected.
        if (hpxVariant2 && notices) notices->QueueHPXDeviceState(ch, connected ? 0 : 1);
        return false;
    }
    case MODE_IO_INPUTS:
        PostToFirstView(UM_TOOLS_STATUS_1, ch, 0);
        // The second byte of this notice is not used as a channel; it goes into the record as its
        // value.
        if (hpxVariant2 && notices) notices->QueueHPXRecord(HPXRecord(111, 0, ch));
        return true;
    case MODE_IO_OUTPUT:
        PostToFirstView(UM_TOOLS_STATUS_2, ch, 0);
        return true;
    case MODE_CLEAR_COUNTERS:
        // 254 releases the run curves of the channels enabled for display. Any other byte that is
        // no channel, 255 included, releases nothing, though the list is still told.
        if (ch == kEnabledChannels) {
            for (int c = 0; c < kChannels; ++c)
                if (d.m_bDisplayEnable[size_t(c)] == 1) d.m_spDisplayedRun[size_t(c)].reset();
        } else if (IsChannel(ch)) {
            d.m_spDisplayedRun[ch].reset();
        }
        NotifyCurveListChanged();
        return true;
    case MODE_DROP_TIME_CAPTURE:
    case MODE_DROP_DISTANCE_CAPTURE: {
        const auto slot = mode == MODE_DROP_TIME_CAPTURE ? CObjConfigContainer::kSlotTime : CObjConfigContainer::kSlotDistance;
        // Only unit mode 20 drops the record of one channel; in other modes the byte is ignored
        // and every channel loses it. Without its time record a run curve goes to the log player
        // unconverted (SendCurveToLogPlayer).
        if (m_nUnitMode == 20) {
            if (IsChannel(ch)) m_Config.Record(ch, slot).reset();
        } else {
            for (int c = 0; c < kChannels; ++c) m_Config.Record(c, slot).reset();
        }
        return true;
    }
    case MODE_RELEARN_PROMPT:
        PostToMain(UM_QUEUE_RELEARN_PROMPT, ch, 0);
        return true;
    case MODE_LEARN_WARNING:
    case MODE_PROCESS_DEVIATION:
    case MODE_LEARN_FAILED:
        if (mode == MODE_PROCESS_DEVIATION) PostToMain(UM_PROCESS_DEVIATION, ch, 0);
        else PostToMain(UM_LEARN_RESULT, ch, mode == MODE_LEARN_FAILED ? 2 : 3);
        ReleaseDisplayed(ch);
        // Written here because returning true skips ModeDefaultPath, which would have stored the
        // notice's own mode.
        if (mode == MODE_LEARN_FAILED && IsChannel(ch)) m_nChannelMode[ch] = 90;
        RefreshAllViews();
        return true;
    case MODE_LEARN_COMPLETE:
        PostToMain(UM_LEARN_RESULT, ch, 1);
        return true;
    case MODE_REALTIME_START:
        d.m_bLogging = 1;
        PostToFirstView(UM_SHOW_SCREEN, 1, 1002);
        return true;
    case MODE_SERVER_SETTINGS_SAVED:
        if (!IsViewerMode()) {
            // The old variant is kept because ReadServerSettings overwrites the member, and the
            // window bounds are to be sent only when it has changed.
            const uint8_t before = m_nVariant;
            uint8_t logging = 0;
            ReadServerSettings(&m_nVariant, &m_nUnitMode, &logging);
            SetSecurityLogging(logging);
            if (m_nVariant != before) PostToFirstView(UM_DEFAULT_WINDOW_BOUNDS, m_nVariant, 0);
        }
        return false;
    case MODE_CHANNEL_UNUSED:
        if (IsChannel(ch)) m_Config.Record(ch, CObjConfigContainer::kSlotPostAnalysis).reset();
        return true;
    case MODE_CHANNEL_REARMED: {
        ResetChannels(ch == kAllChannels ? 0 : ch);
        RefreshAllViews();
        // Below 10 the unit mode is itself the number of channels: mode 4 posts for 0 to 3. Modes
        // 21 and 22 give 1 and 2, and other modes post nothing.
        const int n = m_nUnitMode < 10 ? m_nUnitMode : m_nUnitMode == 21 ? 1 : m_nUnitMode == 22 ? 2 : 0;
        for (int i = 0; i < n; ++i) PostToFirstView(UM_CHANNEL_STATE, hpxVariant1 && !hpxUses(i) ? 0 : 1, i);
        return true;
    }
    case MODE_LEARNING:
        if (!IsChannel(ch)) return true;
        d.m_spDisplayedRun[ch].reset();
        d.m_bActive[ch] = 1;
        // The view is told only of channels within the configured count and, while the HPX link is
        // on, only of those in use. The active mark is set in either case.
        if (ch < d.m_nChannelCount && !(IsHPXLinkOn() && !hpxUses(ch))) PostToFirstView(UM_CHANNEL_STATE, 1, ch);
        if (m_nChannelMode[ch] == 60) m_nChannelMode[ch] = 0;
        if (m_bSerialOpen && notices) notices->SendRecordToSerial(CObjCmdGeneric(uint8_t(MODE_LEARNING)));
        if (m_nUnitMode < 10) d.m_nStatus[ch] = 0;
        return true;
    case MODE_REFERENCE_SET:
        if (!IsChannel(ch)) return true;
        // Undoes the mark set by MODE_LEARNING. A repeated notice finds it cleared and posts no
        // second state, but the serial record is still sent.
        if (d.m_bActive[ch]) {
            d.m_bActive[ch] = 0;
            if (m_nUnitMode < 5 && ch < d.m_nChannelCount) PostToFirstView(UM_CHANNEL_STATE, 0, ch);
        }
        if (m_bSerialOpen && notices) notices->SendRecordToSerial(CObjCmdGeneric(uint8_t(MODE_REFERENCE_SET)));
        return true;
    case MODE_CHANNEL_ON:
    case MODE_CHANNEL_OFF:
        // The report of 110 means the channel's process data went off, 111 on again.
        if (ch < 2 && notices) notices->SetHPXProcessDataOff(ch, mode == MODE_CHANNEL_ON);
        RefreshAllViews();
        if (!IsViewerMode()) {
            PostToMain(UM_SCREEN_NOTICE, 1162, 2);
            PostToFirstView(UM_LINEBAR_FLAG, 1, 0);
        }
        return true;
    case MODE_DROP_OVERLAY:
        PostToFirstView(UM_RELEASE_OVERLAY, 0, 0);
        return true;
    case MODE_INPUT_EVENT_120:
        if (!IsChannel(ch)) return true;
        if (!d.IsPaused(ch)) d.m_spDisplayedRun[ch].reset();
        // A redraw is needed only if the channel is visible, either as the selected one or on the
        // multi-channel screen.
        if (ch == d.m_nSelectedChannel || m_nMultiChannelScreen) RefreshAllViews();
        return true;
    case MODE_REFERENCE_RESET: {
        d.m_bDisplayEnable[0] = 1;
        // All channels but 0 are switched off first, and the loop further down turns on those the
        // device record allows. With byte 110 at 4, channels 0 to 3 end up enabled; without a
        // device record only channel 0 does.
        for (int c = 1; c < kChannels; ++c) d.m_bDisplayEnable[size_t(c)] = 0;
        m_bReferenceResetMark = 1;
        const ObjConfigPtr& unit = m_Config.m_spConfigDevice;
        PostScreenNotice(1000, m_bMultiReference && (!unit || unit->GetByte(110) != 1) ? 1 : 0);
        if (unit && (unit->GetByte(100) == 1 || m_bMultiReference))
            for (int c = 1; c < std::min<int>(unit->GetByte(110), kChannels); ++c) d.m_bDisplayEnable[size_t(c)] = 1;
        if (m_bRemoteMode) {
            ResetChannels(0);
            ResetChannel(0, 1, 0, 0);
            RefreshAllViews();
        }
        return true;
    }
    case MODE_RESET_REQUEST:
        // Stored here because this case ends the handling before ModeDefaultPath could do it.
        if (IsChannel(ch)) m_nChannelMode[ch] = MODE_RESET_REQUEST;
        resetBlock(1);
        return true;
    case MODE_ALARM:
        resetBlock(0);
        return true;
    case MODE_230:
        if (IsChannel(ch)) d.m_bRearm[ch] = 1;
        return true;
    default:
        return false;
    }
}

void CCommDoc::ModeDefaultPath(uint8_t mode, uint8_t ch) {
    CChannelDataBlock& d = m_ChannelData;
    // Stored first because the checks on the selected channel below read the table and not the
    // argument.
    if (IsChannel(ch)) m_nChannelMode[ch] = mode;
    // The longest text, with 255 twice, takes 28 characters and fits with room to spare.
    char text[64];
    std::snprintf(text, sizeof text, "Mode is %d for channel %d.", mode, ch);
    platform::DebugTrace(text);
    // Both reset ranges post the result frame; only this one also brings the main screen back.
    if (mode >= MODE_INPUT_RESET_1 && mode <= MODE_INPUT_RESET_6) {
        if (!d.m_nLogView) {
            PostToFirstView(UM_RESTORE_MAIN_SCREEN, ch, 0);
            PostToMain(UM_CHANNEL_RESULT_FRAME, ch, mode);
        }
    } else if (mode >= MODE_INPUT_RESET_ALT_1 && mode <= MODE_INPUT_RESET_ALT_6) {
        if (!d.m_nLogView) PostToMain(UM_CHANNEL_RESULT_FRAME, ch, mode);
    } else if (IsChannel(d.m_nSelectedChannel)) {
        // The stored mode of the selected channel is examined, and that need not be the channel of
        // this notice.
        const uint32_t m = m_nChannelMode[size_t(d.m_nSelectedChannel)];
        if (m == MODE_NOTICE_47) {
            ProcessWarning(600, true);
        } else if (m == MODE_NOTICE_61) {
            platform::DebugTrace("Received firing pulse but no curve.");
            ProcessWarning(601, true);
        } else if (m >= MODE_INPUT_RESET_1 && m <= MODE_INPUT_RESET_6 && !d.m_nLogView) {
            PostToMain(UM_CHANNEL_RESULT_FRAME, ch, ui::LPARAM(m));
        }
    }
    // Modes that ModeTable finishes do not get this far, so they are not entered as the last mode
    // here.
    if (IsChannel(ch)) d.m_nLastMode[ch] = m_nChannelMode[ch];
    RefreshAllViews();
}
