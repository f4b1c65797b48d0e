// The received-command dispatcher: every command that reaches the document
// is parked, stored or turned into document state and window messages here,
// on the GUI thread. Records are decoded by the command mapper and curves by
// the curve converter; what they refuse (short, lying or out-of-range
// commands) is dropped with a trace and changes nothing stored.

#include <cstring>
#include <filesystem>
#include <fstream>

#include "Platform/Trace.h"
#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Records/ObjLogFiles.h"
#include "Shared/Records/ObjStoredFiles.h"
#include "Strivel/Strivel/Document/CommDoc.h"

namespace {

// Leaves a trace and nothing more, so the caller has to return by itself before it stores
// anything.
void Dropped(const CCmdBase& cmd, const char* why) {
    platform::DebugTrace("Document: command " + std::to_string(cmd.Code()) + " dropped: " + why);
}

// These are the modes for which UnitDisplayStep sets a channel count of one, so a mode added to
// one place has to be added to the other. OnUnitSettings uses the test to leave a multi-channel
// screen.
bool IsUnitModeWithCount1(uint8_t mode) { return mode == 1 || mode == 10 || mode == 11 || mode == 21; }

// The 26-byte capability record and the 17-byte headroom record of the tools pages.
std::string CapabilityRecord(uint8_t channel, const CObjCurveBase* curve) {
    // One channel byte, three 8-byte doubles and one flag byte make 1 + 24 + 1 = 26 bytes. Without
    // a curve the doubles are 0.0 and the flag byte is 8, the value OnRunCurve also gives status
    // 0, so a null curve blanks the page.
    strivel::ByteWriter w;
    w.U8(channel);
    for (int i = 0; i < 3; ++i) w.F64LE(curve ? double(curve->m_Block.sigma[i]) : 0.0);
    w.U8(curve ? curve->m_Block.flags : 8);
    return w.Take();
}

float PeakOf(const CObjCurveBase& c) { return c.m_Block.peak; }

// Appends first and then evicts from the front, so the newest point survives and the container
// holds at most kTrendLimit points afterwards.
template <class Container>
void PushTrimmed(Container& c, const TrendData& point) {
    c.push_back(point);
    while (c.size() > CChannelDataBlock::kTrendLimit) c.pop_front();
}

}  // namespace

// Applies a change to the channel's latest row, and to its shown row unless the channel is paused
// outside log view. A pause thus freezes what is shown while the latest row keeps up. The setter
// can run twice, so it must not move its captured record away, and the channel has to be
// range-checked by the caller because it indexes both arrays directly.
template <class Set>
void CCommDoc::ToRows(int channel, Set set) {
    set(m_LatestRow[size_t(channel)]);
    if (m_ChannelData.m_nLogView || !m_ChannelData.IsPaused(uint8_t(channel))) set(m_ShownRow[size_t(channel)]);
}

// Gives back a curve whose channel has been checked, so OnReferenceCurve and OnRunCurve can index
// their per-channel arrays without testing again. A missing converter, a refused command and a
// null curve all end in nullopt, already traced.
std::optional<CurvePtr> CCommDoc::Decode(const CmdPtr& cmd, TrendData* trend) {
    CurvePtr curve;
    if (!m_spConvert || !m_spConvert->DecodeCurve(curve, cmd.get(), trend, &m_nUnitMode) || !curve) {
        Dropped(*cmd, "not a curve");
        return std::nullopt;
    }
    if (!CChannelDataBlock::IsChannel(curve->m_nChannel)) {
        Dropped(*cmd, "channel out of range");
        return std::nullopt;
    }
    return curve;
}

void CCommDoc::Dispatch(const CmdPtr& cmd, bool fromLog) {
    // The tests below run in a fixed order: parking first, then the remote-mode shortcut, then the
    // switch. A command caught by either of the first two leaves m_bAwaitingFirst as it was.
    const uint8_t code = cmd->Code();
    // While a mode change is pending the tool window takes what arrives.
    if (m_spHeldBack && code != CMD_CONFIG_DEVICE && code != CMD_CONFIG_GUI) {
        // Device and GUI records are let through even while commands are parked. The device record
        // carries the unit mode, so parking it would keep OnUnitSettings from taking over the new
        // mode.
        EnqueueCommand(*m_spHeldBack, cmd);
        return;
    }
    // In remote mode this command serves as a signal: its content is not decoded, and the view is
    // asked to open the tune mode instead.
    if (m_bRemoteMode && code == CMD_RT_GENERIC) {
        PostToFirstView(UM_OPEN_TUNE_MODE, 1, 0);
        return;
    }
    // Anything but the connection notice counts as the first command, including codes the switch
    // below does not handle.
    if (code != CMD_CLIENT_CONNECTED) m_bAwaitingFirst = 0;

    switch (code) {
    case CMD_LEARN_CURVE: OnReferenceCurve(cmd, fromLog); break;
    case CMD_RUN_CURVE: OnRunCurve(cmd, fromLog); break;
    case CMD_DOCUMENT_FLAG: {
        std::unique_ptr<CObjConfig> r = m_spMapper ? m_spMapper->Decode(cmd.get()) : nullptr;
        if (r) m_nCode5Value = r->GetByte(0);
        else Dropped(*cmd, "not a document flag record");
        break;
    }
    case CMD_MODE: OnModeNotice(*cmd); break;
    case CMD_CONFIG_TIME: case CMD_CONFIG_POST_ANALYSIS: case CMD_CONFIG_LEARN: case CMD_CONFIG_DISTANCE:
    case CMD_CONFIG_MACHINE_INPUTS: case CMD_CONFIG_MACHINE_OUTPUTS: case CMD_CONFIG_GUI:
        OnConfigRecord(cmd, fromLog);
        break;
    case CMD_CONFIG_DEVICE: OnUnitSettings(cmd, fromLog); break;
    case CMD_STORE_LOG_FILE: StoreLogFile(cmd); break;
    case CMD_LIST_LOG_FILES: OnLogFileList(cmd); break;
    case CMD_GENERIC: OnGenericCommand(*cmd); break;
    case CMD_PART_PROFILE_OPTIONS: case CMD_PART_PROFILE_DATA: OnGroupRecord(cmd, fromLog); break;
    case CMD_CLIENT_CONNECTED:
        EndLogPlayerLink();
        break;
    // Codes without a case are ignored here without a trace, unlike records that fail to decode.
    default: break;
    }
}

// ---- configuration records ----

void CCommDoc::OnConfigRecord(const CmdPtr& cmd, bool fromLog) {
    std::unique_ptr<CObjConfig> decoded = m_spMapper ? m_spMapper->Decode(cmd.get()) : nullptr;
    if (!decoded) {
        Dropped(*cmd, "record not decoded");
        return;
    }
    const uint8_t code = cmd->Code();
    const int ch = decoded->m_nIndex;
    // Machine inputs and outputs belong to the whole unit, so their index may lie outside the
    // channel range. The other records use it to pick array slots and must pass the range check
    // before anything is stored.
    const bool unitWide = code == CMD_CONFIG_MACHINE_INPUTS || code == CMD_CONFIG_MACHINE_OUTPUTS;
    if (!unitWide && !CChannelDataBlock::IsChannel(ch)) {
        Dropped(*cmd, "channel out of range");
        return;
    }
    // Ownership becomes shared here, because the configuration and the rows keep the same record
    // object. The unique pointer is empty from now on, which is why the index was read beforehand.
    ObjConfigPtr record(std::move(decoded));
    stLogRecordSet& log = m_ChannelData.m_LogRecords;

    // Records of a log set stay in the log record set and return before the live configuration,
    // the rows, the periphery and the enabled marks are touched. The multi-reference option of
    // older sets is the exception.
    if (fromLog) {
        switch (code) {
        case CMD_CONFIG_TIME:
            // A channel of a log set keeps either a time or a distance capture. The logged
            // reference decides once it is there: with its flag set the time record is ignored,
            // without the flag the distance record is. Before a reference arrives both are
            // accepted, and the later one clears the other.
            if (log.m_spReference[ch] && log.m_spReference[ch]->IsFlagSet()) return;
            m_nLogCaptureKind = 0;
            log.m_spTimeCapture[ch] = record;
            log.m_spDistanceCapture[ch].reset();
            return;
        case CMD_CONFIG_DISTANCE:
            if (log.m_spReference[ch] && !log.m_spReference[ch]->IsFlagSet()) return;
            m_nLogCaptureKind = 1;
            log.m_spDistanceCapture[ch] = record;
            log.m_spTimeCapture[ch].reset();
            return;
        case CMD_CONFIG_POST_ANALYSIS: log.m_spPostAnalysis[ch] = record; return;
        case CMD_CONFIG_LEARN: log.m_spLearn[ch] = record; return;
        case CMD_CONFIG_GUI: log.m_spGUI[ch] = record; return;
        case CMD_CONFIG_MACHINE_OUTPUTS: log.m_spMachineOutputs = record; return;
        case CMD_CONFIG_MACHINE_INPUTS: {
            log.m_spMachineInputs = record;
            // Older log sets carry the multi-reference option in the inputs record.
            const std::string bytes = record->Serialized();
            // Offset 3 + 69 is 72, so the record needs at least 73 bytes before that byte may be
            // read; one of 72 bytes is skipped. A value other than 1 leaves the option unchanged
            // instead of switching it off.
            if (m_nLogHeaderVersion < 5 && bytes.size() > 3 + 69 && uint8_t(bytes[3 + 69]) == 1) {
                m_Config.m_bMultiReference = m_bMultiReference = 1;
                PostToFirstView(UM_LINEBAR_VALUE, 0, 0);
            }
            return;
        }
        default: return;
        }
    }

    if (!unitWide) {
        m_nLastConfiguredChannel = ch;
        m_ChannelData.m_bEnabled[ch] = 1;
    }
    // Works once per mark: the first matching record clears m_bReferenceResetMark and posts the
    // notice, later ones do nothing. Channel 0 does not trigger it. A time record also needs unit
    // mode 10 or the multi-reference option, a distance record does not.
    auto referenceResetStep = [&](bool needsMode) {
        if ((!needsMode || m_nUnitMode == 10 || m_bMultiReference) && m_bReferenceResetMark && ch > 0) {
            m_bReferenceResetMark = 0;
            PostScreenNotice(1000, 1);
        }
    };
    switch (code) {
    case CMD_CONFIG_POST_ANALYSIS:
        // The configuration takes the new record even while the channel is paused; ToRows alone
        // decides whether the shown row follows. The other cases keep to the same pattern.
        m_Config.Record(ch, CObjConfigContainer::kSlotPostAnalysis) = record;
        ToRows(ch, [&](s_RunStruct& e) { e.SetPostAnalysis(record); });
        if (m_spPeriphery) m_spPeriphery->OnPostAnalysis(ch);
        break;
    case CMD_CONFIG_TIME:
        referenceResetStep(true);
        m_Config.Record(ch, CObjConfigContainer::kSlotTime) = record;
        ToRows(ch, [&](s_RunStruct& e) { e.SetTimeCapture(record); });
        CaptureStep(*record, 1);
        break;
    case CMD_CONFIG_DISTANCE:
        referenceResetStep(false);
        m_Config.Record(ch, CObjConfigContainer::kSlotDistance) = record;
        ToRows(ch, [&](s_RunStruct& e) { e.SetDistanceCapture(record); });
        CaptureStep(*record, 0);
        break;
    case CMD_CONFIG_LEARN:
        if (ch == 0) PostScreenNotice(1162, 1);
        m_Config.Record(ch, CObjConfigContainer::kSlotLearn) = record;
        ToRows(ch, [&](s_RunStruct& e) { e.SetLearn(record); });
        break;
    case CMD_CONFIG_GUI:
        // The periphery sees the display record before it is stored, and for channels 0 and 1
        // only.
        if (m_spPeriphery && ch <= 1) m_spPeriphery->OnDisplayRecord(*record);
        m_Config.Record(ch, CObjConfigContainer::kSlotGUI) = record;
        ToRows(ch, [&](s_RunStruct& e) { e.SetGUI(record); });
        break;
    case CMD_CONFIG_MACHINE_INPUTS:
    case CMD_CONFIG_MACHINE_OUTPUTS: {
        const bool inputs = code == CMD_CONFIG_MACHINE_INPUTS;
        (inputs ? m_Config.m_spMachineInputs : m_Config.m_spMachineOutputs) = record;
        // OnRunCurve asks for the save-screen step after a failed curve only when this mark is
        // set, so an outputs record has to arrive first.
        if (!inputs) m_bOutputsKnown = 1;
        auto set = [&](s_RunStruct& e) { inputs ? e.SetMachineInputs(record) : e.SetMachineOutputs(record); };
        // A unit-wide record is in force for every channel's entries.
        if (CChannelDataBlock::IsChannel(ch)) ToRows(ch, set);
        else for (int c = 0; c < kChannels; ++c) ToRows(c, set);
        break;
    }
    default: break;
    }
}

void CCommDoc::CaptureStep(const CObjConfig& record, uint8_t displayKind) {
    m_nCaptureKind = record.GetByte(2);  // the measuring mode: 1 time, 2 distance
    const std::string block{char(record.GetByte(14)), char(record.m_nIndex)};
    // With two channels the kind is 2 whatever the caller passed; otherwise a time record gives 1
    // and a distance record 0. The count comes from UnitDisplayStep, so the answer depends on the
    // unit settings handled before.
    const ui::LPARAM kind = m_ChannelData.m_nChannelCount == 2 ? 2 : displayKind;
    PostToFirstView(UM_LOAD_CURVE_DISPLAYS, 0, kind, std::make_unique<BytesPayload>(block));
}

void CCommDoc::OnGroupRecord(const CmdPtr& cmd, bool fromLog) {
    std::unique_ptr<CObjConfig> decoded = m_spMapper ? m_spMapper->Decode(cmd.get()) : nullptr;
    if (!decoded || decoded->m_nIndex < 0 || decoded->m_nIndex >= CObjConfigContainer::kGroups) {
        Dropped(*cmd, "group record not decoded");
        return;
    }
    // The same number selects the group's slot in the configuration or log set and, for a live
    // record, the row that receives it.
    const int g = decoded->m_nIndex;
    const bool options = cmd->Code() == CMD_PART_PROFILE_OPTIONS;
    ObjConfigPtr record(std::move(decoded));
    if (fromLog) {
        (options ? m_ChannelData.m_LogRecords.m_spPartProfileOptions : m_ChannelData.m_LogRecords.m_spPartProfileData)[size_t(g)] = record;
        return;
    }
    (options ? m_Config.m_spPartProfileOptions : m_Config.m_spPartProfileData)[size_t(g)] = record;
    ToRows(g, [&](s_RunStruct& e) { options ? e.SetPartProfileOptions(record) : e.SetPartProfileData(record); });
}

// ---- unit settings ----

void CCommDoc::OnUnitSettings(const CmdPtr& cmd, bool fromLog) {
    std::unique_ptr<CObjConfig> decoded = m_spMapper ? m_spMapper->Decode(cmd.get()) : nullptr;
    if (!decoded) {
        Dropped(*cmd, "unit settings not decoded");
        return;
    }
    ObjConfigPtr record(std::move(decoded));
    auto value = [&](uint8_t id) { return record->GetByte(id); };

    // This step runs for live and logged settings alike, before m_nUnitMode takes the new value.
    // The mode test inside it therefore sees the mode that was in force when the record arrived.
    if (m_nLogHeaderVersion > 4 || m_strLogProgramVersion == "3.5.0.0") {
        if (value(100)) {
            m_Config.m_bMultiReference = m_bMultiReference = 1;
            PostToFirstView(UM_LINEBAR_VALUE, 0, 0);
        } else {
            m_Config.m_bMultiReference = m_bMultiReference = 0;
            // Without the multi-reference option the post-analysis records of the channels above 0
            // are dropped, while channel 0 keeps its own.
            for (int c = 1; c < kChannels; ++c) m_Config.Record(c, CObjConfigContainer::kSlotPostAnalysis).reset();
        }
        if (m_nUnitMode == 1) {
            if (value(100) && value(110) > 1) PostScreenNotice(1000, 1);
            else if (!value(100)) PostScreenNotice(1000, 0);
        }
    }
    // Must be worked out before m_nUnitMode is assigned below; afterwards both sides would be
    // equal and the comment list would not be reloaded on a mode change.
    const bool modeChanged = value(0) != m_nUnitMode;

    // Logged settings switch the document's mode and display, but the mapper, the live
    // configuration, the rows and the periphery keep what the live unit sent.
    if (fromLog) {
        m_ChannelData.m_LogRecords.m_spDevice = record;
        m_nUnitMode = value(0);
        if (modeChanged) LoadCommentList();
        PostToFirstView(UM_RELOAD_TREND, m_nUnitMode, 0);
        UnitDisplayStep();
        PostToMain(UM_SET_FRAME_FLAG, m_nUnitMode, m_nVariant);
        return;
    }

    m_Config.m_spConfigDevice = record;
    m_nUnitMode = value(0);
    if (modeChanged) LoadCommentList();
    if (m_spMapper) m_spMapper->SetUnitSettings(m_nUnitMode, value(2));
    PostToFirstView(UM_RELOAD_TREND, m_nUnitMode, 0);
    if (modeChanged && IsUnitModeWithCount1(m_nUnitMode)) {
        // After a change to a mode with one channel, a selection such as channel 1 would lie
        // outside the new count, so the multi-channel screen is left and channel 0 selected before
        // the views are refreshed.
        m_nMultiChannelScreen = 0;
        m_ChannelData.m_nSelectedChannel = 0;
        PostToMain(UM_SET_STATUS_BUTTONS, 0, 0);
        RefreshAllViews();
    }
    UnitDisplayStep();

    PostToFirstView(UM_RELOAD_TREND, m_nUnitMode, 0);
    // In mode 1 byte 100 sets the option whatever the log version says. With byte 100 set and byte
    // 110 above 1 notice 1000 goes out with 1; with byte 100 clear the channel count returns to 1
    // and the notice carries 0; with byte 100 set and byte 110 at 1 no notice is posted.
    if (m_nUnitMode == 1) {
        m_Config.m_bMultiReference = m_bMultiReference = value(100) ? 1 : 0;
        if (value(100) && value(110) > 1) {
            PostScreenNotice(1000, 1);
        } else if (!value(100)) {
            SetChannelCount(1);
            PostScreenNotice(1000, 0);
        }
    } else if (m_nUnitMode == 20 && !m_nMultiChannelScreen) {
        PostScreenNotice(1000, 1);
    }

    // Picks the channels whose rows take this record. In mode 1 with byte 100 at 1 and byte 1 at 2
    // they are 0 and 1, capped at kChannels; mode 2 also takes 0 and 1. Other cases use the
    // record's own index, or 0 when that is no channel.
    std::vector<int> channels;
    if (m_nUnitMode == 1 && value(100) == 1)
        for (int c = 0; c < std::min<int>(value(1), kChannels); ++c) channels.push_back(c);
    else if (m_nUnitMode == 2) channels = {0, 1};
    else channels = {CChannelDataBlock::IsChannel(record->m_nIndex) ? int(record->m_nIndex) : 0};
    const bool shownToo = !m_ChannelData.IsPaused(uint8_t(channels.front()));
    for (int c : channels) {
        m_LatestRow[size_t(c)].SetDevice(record);
        if (shownToo) m_ShownRow[size_t(c)].SetDevice(record);
    }

    PostToMain(UM_SET_FRAME_FLAG, m_nUnitMode, m_nVariant);
    // The cast to 16 unsigned bits keeps a short with its top bit set from being sign-extended in
    // the wider message parameter: -1 arrives as 65535.
    if (m_bRealtimeScreen) PostToFirstView(UM_TUNE_SAMPLE_COUNT, ui::WPARAM(uint16_t(record->GetShort(1))), 0);
    if (value(8) != m_nVariant) {
        m_nVariant = value(8);
        PostToFirstView(UM_DEFAULT_WINDOW_BOUNDS, m_nVariant, 0);
    }
    SetSecurityLogging(record->TestBits(25, 1) ? 1 : 0);
    // After the variant is known, so the plant's first status record has its size.
    if (m_spPeriphery) m_spPeriphery->OnUnitSettings(*record);
}

// Derives the channel count and the pairing from the unit mode alone, so m_nUnitMode has to be
// assigned before the call. Modes 10 and 20 do not ask for a reload of the curve displays.
void CCommDoc::UnitDisplayStep() {
    CChannelDataBlock& d = m_ChannelData;
    const uint8_t mode = m_nUnitMode;
    switch (mode) {
    case 10: d.m_nChannelCount = 1; d.m_bPairedChannels = 1; break;
    case 20: d.m_nChannelCount = 2; d.m_bPairedChannels = 1; break;
    case 11: case 12:
        d.m_nChannelCount = mode == 11 ? 1 : 2;
        d.m_bPairedChannels = 1;
        PostToFirstView(UM_RELOAD_CURVE_DISPLAYS, d.m_nChannelCount, 0);
        break;
    case 21: case 22:
        d.m_nChannelCount = mode == 21 ? 1 : 2;
        d.m_bPairedChannels = 0;
        PostToFirstView(UM_RELOAD_CURVE_DISPLAYS, d.m_nChannelCount, 0);
        break;
    default:
        // Plain modes are their own channel count, limited to kChannels: mode 2 gives two
        // channels. The message below still carries the unlimited mode.
        d.m_nChannelCount = std::min<uint8_t>(mode, kChannels);
        d.m_bPairedChannels = 0;
        PostToFirstView(UM_RELOAD_CURVE_DISPLAYS, mode, 0);
        break;
    }
    // The four modes listed are the ones that set m_bPairedChannels above, so both lists have to
    // change together.
    if (mode == 10 || mode == 20 || mode == 11 || mode == 12) PostToMain(UM_FRAME_NOTICE_1282, 20, 0);
}

// ---- curves ----

void CCommDoc::OnReferenceCurve(const CmdPtr& cmd, bool fromLog) {
    TrendData trend;
    std::optional<CurvePtr> decoded = Decode(cmd, &trend);
    if (!decoded) return;
    const CurvePtr curve = *decoded;
    const int ch = curve->m_nChannel;
    CChannelDataBlock& d = m_ChannelData;

    // A running study takes the curve for itself, and the document's lists, rows and trends stay
    // untouched. It has slots for channels 0 and 1; the views are notified for a higher channel
    // too.
    if (m_spCapStudy) {
        if (ch < 2) m_spCapStudy->m_spReference[size_t(ch)] = curve;
        SendToAllViews(UM_SET_VIEW_FLAG, 0, 0);
        return;
    }
    if (fromLog) {
        // A logged learn curve becomes the reference of the run curves after
        // it; it is no cycle of its own, so that cycle n is the n-th run curve
        // of the set whichever way the operator reaches it.
        d.m_LogRecords.m_spReference[size_t(ch)] = curve;
        d.m_nReferencePending[ch] = 0;
        d.m_nLastLearntMarker[ch] = curve->m_Block.sequence;
        return;
    }

    d.m_bEnabled[ch] = 1;
    RunList& shown = *d.m_spDisplayed[ch];
    // On a re-armed channel a reference with the same sequence, part name and peak as the one in
    // the last shown row is a repeat. It refreshes the views at most and adds no row or trend
    // point.
    if (!shown.empty() && d.m_bRearm[ch]) {
        const CurvePtr& last = shown.back().m_spReference;
        if (last && d.m_spDisplayedReference[ch] && last->m_Block.sequence == curve->m_Block.sequence &&
            last->PartName() == curve->PartName() && PeakOf(*last) == PeakOf(*curve)) {
            if (ch == d.m_nSelectedChannel || m_nMultiChannelScreen || m_bWindowed) RefreshAllViews();
            return;
        }
    }
    if (d.m_bActive[ch] || d.m_bRearm[ch]) {
        // The mark has to be set before the pushes, because the live and the displayed trend each
        // store their own copy of the point.
        trend.bytes[TrendData::kReferenceMark] = 1;
        PushTrimmed(*d.m_spTrendBuffer[ch], trend);
        PushTrimmed(*d.m_spDisplayedTrend[ch], trend);
        // An inactive channel gets one marked point per re-arming. An active channel keeps the
        // re-arm mark, and with it the repeat test above.
        if (!d.m_bActive[ch]) d.m_bRearm[ch] = 0;
    }
    if (m_nUnitMode == 10 && !IsSingleChannel()) PostScreenNotice(1000, 1);
    const bool paused = d.IsPaused(uint8_t(ch));
    if (!d.m_nLogView && !paused) d.m_spDisplayedReference[ch] = curve;
    ToRows(ch, [&](s_RunStruct& e) { e.SetReference(curve); });
    if (!d.m_nLogView && d.m_bActive[ch]) {
        // The reference gets a row of its own without a run curve. Leaving the previous curve in
        // place would pair it with a reference it was not measured against. OnRunCurve relies on
        // this when it checks the last row for a curve before comparing markers.
        m_ShownRow[ch].SetCurve(nullptr);
        m_LatestRow[ch].SetCurve(nullptr);
        shown.push_back(m_ShownRow[ch]);
        d.m_spBuffer[ch]->push_back(m_LatestRow[ch]);
        d.TrimLists(paused, ch);
    }
    m_nLastCurveChannel = ch;
    const bool announce = ch == d.m_nSelectedChannel || m_bWindowed || m_nMultiChannelScreen;
    if (announce) SendToAllViews(UM_SET_VIEW_FLAG, 0, 0);
    if ((m_nToolPages & 2) && IsChannelActive(uint8_t(ch)))
        PostToFirstView(UM_TOOL_DATA_RECORD, 2, 0, std::make_unique<BytesPayload>(CapabilityRecord(uint8_t(ch), nullptr)));
    if (m_spPeriphery) m_spPeriphery->OnCurve(curve, *cmd, true);
    if (announce) NotifyCurveListChanged();
}

// A run curve of a browsed log set takes the log-view road by the log-view
// byte, whoever delivers it.
void CCommDoc::OnRunCurve(const CmdPtr& cmd, bool) {
    TrendData trend;
    std::optional<CurvePtr> decoded = Decode(cmd, &trend);
    if (!decoded) return;
    const CurvePtr curve = *decoded;
    const int ch = curve->m_nChannel;
    CChannelDataBlock& d = m_ChannelData;

    if (m_spCapStudy) {
        // Stored first: the study screen takes the judged stroke from the
        // recorder when the notice reaches it.
        if (ch < 2) m_spCapStudy->m_spRun[size_t(ch)] = curve;
        SendToAllViews(UM_CAP_STUDY_NOTIFY, ui::WPARAM(ch), 0);
        SendToAllViews(UM_SET_VIEW_FLAG, 0, 0);
        return;
    }
    // While a log set is browsed, AddLogCurve takes the curve. Only the first one after
    // m_bFirstRecord was set goes on to the lists below; the following ones end here.
    if (d.m_nLogView) {
        AddLogCurve(curve, trend, &ch, false);
        d.m_nReferencePending[ch] = 0;
        if (!d.m_bFirstRecord[ch]) return;
        d.m_bFirstRecord[ch] = 0;
    }
    d.m_bEnabled[ch] = 1;
    if (ch == d.m_nSelectedChannel && m_nUnitMode < 10 && !d.m_nLogView) {
        const CObjCurveBase& c = *curve;
        // Flag value 8 is tested first, so such a curve gets status 0 whatever its sigma values
        // are. Otherwise sigma[0] decides: 0.8 gives 2, 1.2 gives 1, and 1.33 or more gives 0.
        if (c.m_Block.flags == 8) d.m_nStatus[ch] = 0;
        else if (c.m_Block.sigma[0] < 1.0f) d.m_nStatus[ch] = 2;
        else if (c.m_Block.sigma[0] < 1.33f) d.m_nStatus[ch] = 1;
        else d.m_nStatus[ch] = 0;
    }
    const bool selectedOrWide = ch == d.m_nSelectedChannel || m_nMultiChannelScreen || m_bWindowed;
    RunList& shown = *d.m_spDisplayed[ch];
    // Three equal markers mean the curve already in the last shown row has come again. It replaces
    // the displayed run but adds no row and no trend point. A reference row in between has no
    // curve and lets it through as new.
    if (!shown.empty() && shown.back().m_spCurve) {
        const CObjCurveBase& last = *shown.back().m_spCurve;
        if (last.GetMarker1() == curve->GetMarker1() && last.GetMarker3() == curve->GetMarker3() &&
            last.GetMarker2() == curve->GetMarker2()) {
            d.m_spDisplayedRun[ch] = curve;
            if (selectedOrWide) SendToAllViews(UM_SET_VIEW_FLAG, 0, 0);
            return;
        }
    }
    const bool paused = d.IsPaused(uint8_t(ch));
    // Both rows share this one point, while the trend lists further down store copies of their
    // own.
    auto point = std::make_shared<TrendData>(trend);
    // The rows are completed before they are appended, since the lists receive them as they are at
    // that moment.
    m_LatestRow[ch].SetCurve(curve);
    m_LatestRow[ch].m_spTrend = point;
    if (d.m_nLogView || !paused) {
        m_ShownRow[ch].SetCurve(curve);
        m_ShownRow[ch].m_spTrend = point;
        shown.push_back(m_ShownRow[ch]);
    }
    // The live buffer grows during a pause as well, so nothing received is lost to it, but curves
    // of a browsed log set stay out of it.
    if (!d.m_nLogView) d.m_spBuffer[ch]->push_back(m_LatestRow[ch]);
    d.TrimLists(paused || (d.m_nLogView && d.m_bFirstCurveShown), ch);
    // A live, unpaused channel shows each new curve as its displayed run. In log view only the
    // first curve does so, after which m_bFirstCurveShown keeps later ones from replacing it here.
    if ((!d.m_nLogView && !paused) || (d.m_nLogView && !d.m_bFirstCurveShown)) {
        d.TrimLists(false, ch);
        d.m_spDisplayedRun[ch] = curve;
        d.m_bFirstCurveShown = 1;
    }
    if (!d.m_nLogView) PushTrimmed(*d.m_spTrendBuffer[ch], trend);
    if (d.m_nLogView || !paused) PushTrimmed(*d.m_spDisplayedTrend[ch], trend);

    ReportChannelMode(true);
    m_nLastCurveChannel = ch;
    if (selectedOrWide || m_bBarShown) SendToAllViews(UM_SET_VIEW_FLAG, 0, 0);
    if (m_spPeriphery) m_spPeriphery->OnCurve(curve, *cmd, false);

    // The record is one channel byte and two doubles, 1 + 8 + 8 = 17 bytes, with the reference
    // peak before the run peak. It needs a displayed reference; the capability record below does
    // not.
    if ((m_nToolPages & 1) && d.m_spDisplayedReference[ch]) {
        strivel::ByteWriter w;
        w.U8(uint8_t(ch)).F64LE(PeakOf(*d.m_spDisplayedReference[ch])).F64LE(PeakOf(*curve));
        PostToFirstView(UM_TOOL_DATA_RECORD, 1, 0, std::make_unique<BytesPayload>(w.Take()));
    }
    if (m_nToolPages & 2)
        PostToFirstView(UM_TOOL_DATA_RECORD, 2, 0, std::make_unique<BytesPayload>(CapabilityRecord(uint8_t(ch), curve.get())));

    // A failed live curve brings its channel to the front unless the navigation mark is set or a
    // channel pair is in use. Log sets do not change the selection this way.
    if (!curve->IsPass() && !d.m_nLogView && !m_bNavigationMark) {
        if (m_nUnitMode < 10 && m_bHoldByte == 0 && m_bOutputsKnown == 1)
            PostToFirstView(UM_SAVE_RESTORE_SCREEN, 0, m_bBarShown ? 254 : d.m_nSelectedChannel);
        if (!UsesChannelPair() && d.m_nSelectedChannel != ch) {
            d.m_nSelectedChannel = ch;
            SendToAllViews(UM_SET_VIEW_FLAG, 0, 0);
        }
    }
}

void CCommDoc::ReportChannelMode(bool quiet) {
    const int s = m_ChannelData.m_nSelectedChannel;
    if (!quiet && CChannelDataBlock::IsChannel(s) && m_ChannelData.m_nLastMode[s] != m_nLastReportedMode) {
        uint32_t mode = m_ChannelData.m_nLastMode[s];
        if (mode == 0) mode = 20;
        // The raw value is remembered although 0 is traced as 20. Remembering 20 would make the
        // comparison above differ again at the next call and repeat the trace.
        m_nLastReportedMode = m_ChannelData.m_nLastMode[s];
        platform::DebugTrace("Mode = " + std::to_string(mode));
    }
    NotifyCurveListChanged();
}

// ---- files and lists ----

void CCommDoc::StoreLogFile(const CmdPtr& cmd) {
    std::unique_ptr<CObjConfig> decoded = m_spMapper ? m_spMapper->Decode(cmd.get()) : nullptr;
    // Casting a null pointer gives null, so the one test below covers a missing mapper, a refused
    // command and a record of another type.
    auto* file = dynamic_cast<CObjStoreLogFile*>(decoded.get());
    if (!file) {
        Dropped(*cmd, "not a file record");
        return;
    }
    // Only a plain file name lands in the drive's StoredLogs folder, and only when a drive is there.
    if (!IsPlainFileName(file->m_strName) || m_strDrivePath.empty()) {
        Dropped(*cmd, "no drive or not a plain file name");
        return;
    }
    const std::filesystem::path path = std::filesystem::path(m_strDrivePath) / "StoredLogs" / file->m_strName;
    // A stored file of the same name is overwritten. The StoredLogs folder must exist already,
    // because opening the stream does not create it; the command then ends without a message to
    // the view.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(file->m_strContent.data(), std::streamsize(file->m_strContent.size()));
    if (!out) return;
    out.close();
    // Posted after the stream is closed, so that the content has left the stream's buffer before
    // the view opens the file.
    if (file->m_bNoOpen == 0) PostToFirstView(UM_OPEN_LOG_FILE, 0, 0);
}

void CCommDoc::OnLogFileList(const CmdPtr& cmd) {
    std::unique_ptr<CObjConfig> decoded = m_spMapper ? m_spMapper->Decode(cmd.get()) : nullptr;
    auto* list = dynamic_cast<CObjLogFileList*>(decoded.get());
    if (!list || list->m_Entries.empty()) {
        Dropped(*cmd, "log-file list without entries");
        return;
    }
    CChannelDataBlock& d = m_ChannelData;
    // Copied, so the reply and the counter below do not depend on the list once the document owns
    // it.
    const CObjLogFileList::Entry first = list->m_Entries.front();
    d.m_spLogFileList = ObjConfigPtr(std::move(decoded));
    auto names = std::make_shared<CObjLogFiles::NameList>();
    names->push_back(first.name);
    CObjLogFiles reply(52, names);
    reply.m_nIndex = 0;
    d.m_bLogFileListPending = 1;
    // The size is made signed before the subtraction: five items give 4, and an entry without
    // items gives -1 instead of a wrapped unsigned number. Target and pending mark are both set
    // before the request is sent, so they are ready when the answer comes.
    d.m_nCounterTarget = int32_t(first.items.size()) - 1;
    SendFrame(reply.Serialized(), 0);
}

void CCommDoc::EndLogPlayerLink() {
    std::shared_ptr<CCommClientBase> player;
    {
        // The lock covers just the copying of the pointer. The copy keeps the player alive through
        // Disconnect, which runs without the lock held.
        std::lock_guard lock(m_linkLock);
        player = m_spLogPlayerClient;
    }
    if (!player) return;
    PostToMain(UM_LOG_PLAYER_STATE, 0, 0);
    player->Disconnect();
    // The option bits are read before they are cleared on the next line; the other way round this
    // command would not be posted.
    if (m_nLogPlayerOptions & 2) PostToFirstView(UM_LOG_PLAYER_COMMAND, 200, 0);
    m_nLogPlayerOptions = 0;
    PostToMain(UM_LOG_PLAYER_STATE, 0, 10);
}
