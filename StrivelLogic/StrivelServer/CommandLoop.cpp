// The command loop: the only consumer of the input queue. Every client
// request, every record the logic posts to itself and every request of the
// device is applied here, one at a time, on the command thread. Records go to
// ApplyRecord (RecordApply.cpp); the copy queue is recorded by DrainCopyQueue.

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "Platform/SecretMemory.h"
#include "Platform/Trace.h"
#include "Shared/Bytes.h"
#include "Shared/Channel/SampleRing.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/AnalyzerBase.h"
#include "Shared/Contracts/ChannelBase.h"
#include "Shared/Contracts/DeviceBase.h"
#include "Shared/Contracts/ParserBase.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Records/ObjRTGeneric.h"
#include "Shared/Settings/ConfigBase.h"
#include "Shared/Settings/SettingsKeys.h"
#include "StrivelLogic/DeviceVexum/ChannelSide.h"
#include "StrivelLogic/StrivelServer/CommandOrigin.h"
#include "StrivelLogic/StrivelServer/RecordBuffer.h"
#include "StrivelLogic/StrivelServer/Storage/PartFiles.h"
#include "StrivelLogic/StrivelServer/Storage/StorageNames.h"
#include "StrivelLogic/StrivelServer/Unit.h"
#include "StrivelLogic/StrivelServer/UnitLogStorage.h"

using namespace std::chrono_literals;

namespace {

// Five minutes, used when channel 0 has no learn settings at all.
constexpr int32_t kDefaultLearnTimeoutMs = 300000;
constexpr int32_t kRealTimeRunLength = 20;
constexpr uint8_t kEveryGroup = 0xFF;          // MODE_CHANNEL_RESET for every group
constexpr uint8_t kAllChannels = 254;          // MODE_CLEAR_COUNTERS for every channel
constexpr int32_t kMaxReferenceCount = 20;
constexpr int32_t kSetupCaptureValue1 = 40;    // time capture value 1 while set-up mode is on
constexpr int32_t kSetupCaptureValue5 = 8;     // and value 5
constexpr uint8_t kAdvancedNoRelearnPrompt = 0x10;

void Trace(const std::string& text) { platform::DebugTrace("Command loop: " + text); }

// A value from the wire that would index a table beyond its end.
void Refused(const char* what, int64_t value) { Trace(std::string(what) + " " + std::to_string(value) + " refused"); }

// Runs an operation the unit may not have been given: calling an empty std::function would throw,
// so it is traced and skipped. Args come from the operation and Given from the call, so the
// arguments convert to the declared types.
template <class... Args, class... Given>
void Call(const std::function<void(Args...)>& op, const char* name, Given&&... args) {
    if (op) op(std::forward<Given>(args)...);
    else Trace(std::string(name) + " is not available");
}

// Takes int64_t so that a wire value is tested before it is narrowed to a byte: 256 is refused
// here, but as uint8_t it would be 0.
bool IsChannel(int64_t c) { return c >= 0 && c < CUnit::kChannels; }
bool IsGroup(int64_t g) { return g >= 0 && g < CUnit::kGroups; }
bool IsOutput(int64_t i) { return i >= 0 && i < CChannelBase::kOutputs; }

// A name that a handler will turn into a file name; empty means "none" to them.
bool AcceptName(const std::string& name, const char* what) {
    if (name.empty() || strivel::storage::IsSingleComponent(name)) return true;
    Trace(std::string(what) + " name refused: not a single file name");
    return false;
}

// The device's fail-reset records (reset code, channel, linked output, fourth
// byte): the first record of the channel that waits for an operator reset.
uint8_t TakeLinkedOutput(CDeviceBase& device, uint8_t channel, bool fourthByte) {
    // Stops at the channel's first active record. A record that names no output (0xFF) stays in
    // place; one that does is cleared as it is read, so the same link is not taken twice.
    // fourthByte picks value2 in place of value.
    for (stDevicePending& p : device.m_Pending) {
        if (p.active != 1 || p.channel != channel) continue;
        const uint8_t linked = fourthByte ? p.value2 : p.value;
        if (linked == 0xFF) return 0xFF;
        p = stDevicePending{};
        return linked;
    }
    return 0xFF;
}

// The learn-timeout period of the re-arm, in ms; nullopt when channel 0's
// learn settings switch the timeout off.
std::optional<int32_t> LearnTimeoutPeriod(const CChannelBase& block) {
    const auto& learn = block.m_spConfigLearn[0].load();
    if (!learn) return kDefaultLearnTimeoutMs;
    if (learn->GetByte(10) != 0) return std::nullopt;
    // Item 0 counts seconds and is read as a signed 16-bit number: 120 gives 120000 ms, while
    // 40000 becomes -25536 and so a negative period, which Rearm raises to 0.
    return int32_t(int16_t(learn->GetUInt(0))) * 1000;
}

// Lives for one command: it keeps references to the unit and to the caller's CmdPtr and a view of
// the payload, so nothing that runs later, such as a timer callback, may hold on to it.
class CommandDispatch {
public:
    CommandDispatch(CUnit& unit, const CmdPtr& cmd) : u(unit), m_cmd(cmd), m_data(cmd->Payload()) {}

    // Returns 1 for a factory reset, which ends CommandLoop, and 0 for everything else, refused
    // commands included.
    int Run();

private:
    CChannelBase* Block() const { return u.m_pChannel.get(); }
    CDeviceBase* Device() const { return u.m_pDevice.get(); }
    strivel::storage::CLogSets* LogSets() const { return u.m_pLogStorage ? &u.m_pLogStorage->m_LogSets : nullptr; }
    bool NeedsBlock() const {
        if (Block()) return true;
        Trace("command " + std::to_string(m_cmd->Code()) + " dropped: no channel block");
        return false;
    }
    bool Fits(size_t bytes, const char* what) const {
        if (m_data.size() >= bytes) return true;
        Trace(std::string(what) + " shorter than its " + std::to_string(bytes) + " data bytes: dropped");
        return false;
    }

    void Mode();
    void Mode2();
    void Request();
    int Generic();
    void GroupsStart();
    void RestartLearn();
    void ClientConnected();
    void ReportToClient();
    void ChannelFaultReset(uint8_t channel);

    // CMD_MODE
    bool OneGroupJudgesAll() const;
    void PromptAnswered(uint8_t mode, uint8_t c);
    void CurvePoints(bool on);
    void OutputWaitReset(uint8_t mode, uint8_t c);
    void RealTimeStart();
    void SetupEnter();
    void SetupLeave();
    void AdvancedConfig(uint8_t v);
    void Rearm();

    // CMD_GENERIC
    void ReferenceCount(const CObjCmdGeneric& g);
    void RecordsImport(const CObjCmdGeneric& g);
    void ResultLog(const CObjCmdGeneric& g);

    CUnit& u;
    const CmdPtr& m_cmd;
    std::span<const uint8_t> m_data;
};

int CommandDispatch::Run() {
    // A task brings its own work for the channel block, so it is run before codes, lengths and
    // handlers come into play.
    if (const auto* task = dynamic_cast<const CBlockTask*>(m_cmd.get())) {
        if (NeedsBlock()) task->Run(*Block());
        return 0;
    }
    const uint8_t code = m_cmd->Code();
    if (IsFromRemote(*m_cmd)) {
        // Also a station's command that reached the queue inside another one.
        if (const std::string name = remote::LocalOnlyCommandName(*m_cmd); !name.empty()) {
            TraceRefusedFromStation(*m_cmd, name);
            return 0;
        }
    }
    // What the handlers post to the input queue from here on carries this command's origin.
    const CHandlingScope scope(*m_cmd);
    switch (code) {
    case CMD_LEARN_CURVE: case CMD_RUN_CURVE:
    case CMD_CONFIG_TIME: case CMD_CONFIG_POST_ANALYSIS: case CMD_CONFIG_LEARN: case CMD_CONFIG_DISTANCE:
    case CMD_CONFIG_MACHINE_INPUTS: case CMD_CONFIG_MACHINE_OUTPUTS: case CMD_CONFIG_NORVANE:
    case CMD_RT_GENERIC: case CMD_CONFIG_DEVICE: case CMD_CONFIG_GUI:
    case CMD_PART_PROFILE_OPTIONS: case CMD_PART_PROFILE_DATA: case CMD_DEFAULTS_SAVE:
        u.ApplyRecord(m_cmd);
        break;
    case CMD_MODE:
        // An empty payload is dropped in silence, a single byte with a trace; Mode can therefore
        // read its two bytes unchecked.
        if (!m_data.empty() && Fits(2, "mode command")) Mode();
        break;
    case CMD_REQUEST:
        if (Fits(1, "request")) Request();
        break;
    case CMD_LOG_COMMENT:
        // A lead byte, then the 255-byte comment record.
        if (Fits(1 + CCmdLogComment::kRecordSize, "comment") && LogSets())
            LogSets()->AppendLogComment(m_data.subspan(1, CCmdLogComment::kRecordSize));
        break;
    case CMD_MODE2:
        if (!m_data.empty() && Fits(4, "mode-2 command")) Mode2();
        break;
    case CMD_GENERIC:
        return Generic();
    case CMD_GROUPS_START:
        GroupsStart();
        break;
    case CMD_INPUTS_RESEND:
        if (NeedsBlock()) Block()->ResendMachineInputs();
        break;
    case CMD_RESTART_LEARN:
        RestartLearn();
        break;
    case CMD_LEARN_TRIGGER:
        Call(u.m_Ops.OnLearnTrigger, "OnLearnTrigger");
        break;
    case CMD_CLIENT_CONNECTED:
        ClientConnected();
        break;
    case CMD_STATE_REQUEST:
    case CMD_STATE_REQUEST_LAST: {
        // A station's request is answered to the station: the local link has its own.
        std::optional<CStationAudience> toStation;
        // The audience object covers both reports below through its lifetime; for a local command
        // it is not created.
        if (IsFromRemote(*m_cmd)) toStation.emplace();
        u.SendRecordReport();
        u.SendState(false);
        break;
    }
    case CMD_RESET_FAULTS:
        // Without a payload the reset takes 0 as its argument.
        Call(u.m_Ops.ResetFaults, "ResetFaults", uint8_t(m_data.empty() ? 0 : m_data[0]));
        break;
    case CMD_RESET_CHANNEL_FAULT: case CMD_RESET_CHANNEL_FAULT + 1: case CMD_RESET_CHANNEL_FAULT_LAST:
        // The three codes follow one another, so the distance from the first is channel 0, 1 or 2.
        ChannelFaultReset(uint8_t(code - CMD_RESET_CHANNEL_FAULT));
        break;
    case CMD_OPC_PUBLISH_RESULTS:
        if (NeedsBlock())
            for (int g = 0; g < std::min<int>(Block()->m_nGroups, CUnit::kGroups); ++g)
                u.PublishChannelResult(uint8_t(g));
        break;
    case CMD_CHANNEL_199:
        u.NotifyChannel199();
        break;
    default:
        break;  // unknown codes are ignored without a reply
    }
    return 0;
}

void CommandDispatch::ChannelFaultReset(uint8_t channel) {
    u.UpdateChannelEvents(channel, uint8_t(1));
    // The capture byte counts just in a payload of exactly one byte; any other length means 0.
    const uint8_t capture = m_data.size() == 1 ? m_data[0] : 0;
    Call(u.m_Ops.RearmChannel, "RearmChannel", channel, capture);
}

void CommandDispatch::GroupsStart() {
    if (!NeedsBlock()) return;
    CChannelBase& b = *Block();
    const int groups = std::min<int>(b.m_nGroups, CUnit::kGroups);
    if (const auto device = b.m_spConfigDevice.load()) {
        // Below unit mode 3 a group with an open prompt is held instead of being started on
        // learning. In source mode 1 the prompt does not hold it, and m_bFirstCurve alone decides
        // on the learning start.
        if (u.m_nUnitMode < 3) {
            for (int g = 0; g < groups; ++g) {
                if (b.m_GroupRec[g].prompt != 0 && u.m_nSourceMode != 1)
                    b.SetGroupHeld(1, uint8_t(g), false);
                else if (b.m_bFirstCurve[g])
                    Call(u.m_Ops.StartLearnSetup, "StartLearnSetup", uint8_t(g));
            }
        }
        // Device item 10 + g must be 0 for the group to run. ResetChannelState stores 9 there, so
        // a group that was reset stays stopped at this point.
        for (int g = 0; g < groups; ++g) b.SetGroupRunning(uint8_t(g), device->GetByte(uint8_t(10 + g)) == 0);
    }
    b.ResendMachineInputs();
}

void CommandDispatch::RestartLearn() {
    u.m_bDefaultsRestored = 0;
    CChannelBase* b = Block();
    const bool partLoaded = b && b->m_spPartProfile && !b->m_spPartProfile->m_strName.empty();
    // No payload or a single zero byte drops the loaded part; other payloads relearn with the part
    // kept.
    const bool dropPart = m_data.empty() || (m_data.size() == 1 && m_data[0] == 0);
    if (partLoaded && dropPart) {
        b->ResetPartProfile();
        u.PostRecord(std::make_shared<CObjCmdGeneric>(GEN_CALIBRATE, std::string()));
    }
    u.SendState(false);
    if (u.m_nUnitMode == 11) u.PostMode(MODE_DROP_OVERLAY, 0);
    Call(u.m_Ops.RelearnAll, "RelearnAll");
    // After the relearn, so that the saved state is the one it leaves.
    u.SaveLogicState();
}

void CommandDispatch::ClientConnected() {
    // The start queues the stored records and MODE_REARM behind them from one
    // thread; a client's announcement comes from another, so it may come
    // before they are all applied, when the records it would get are not yet
    // the unit's. Its report then follows the start-up load's end.
    if (u.m_bStartupLoad) u.m_bReportOwed = 1;
    else ReportToClient();
    if (u.m_nSourceMode == 0 && u.m_pLogStorage) {
        // A client that connects also learns at once when the disk of the automatic log is low;
        // other source modes skip the check.
        auto& disk = u.m_pLogStorage->m_Disk;
        if (disk.IsDiskLow(disk.AutoLogFolder())) u.PostMode(MODE_DISK_LOW, 0);
    }
}

void CommandDispatch::ReportToClient() {
    // With the maker's box the wait for the device sends the report once the box has answered.
    CDeviceBase* device = Device();
    u.SendRecordReport();
    if (u.m_nHardware < 2 || !device || !device->IsAwaitingReply()) u.SendState(false);
}

// ---- CMD_MODE ---------------------------------------------------------------

void CommandDispatch::Mode() {
    const uint8_t mode = m_data[0];
    const uint8_t c = m_data[1];
    CDeviceBase* device = Device();
    CChannelBase* b = Block();
    switch (mode) {
    case MODE_IO_INPUTS:
        if (device) device->SetParameter(1, 1);
        break;
    case MODE_IO_OUTPUT:
        if (device) device->SetParameter(1, 0);
        break;
    case MODE_CHANNEL_READY:
        if (!IsChannel(c)) return Refused("MODE_CHANNEL_READY channel", c);
        // A 1 in m_bChannelOn stands for a stopped channel: SetChannelFaultOutputs writes it
        // together with the fault outputs, and so do MODE_CHANNEL_ON and a GEN_CHANNEL_ENABLE
        // whose second value is 0. A channel that is not stopped needs no release, so the request
        // is ignored.
        if (u.m_bChannelOn[c]) u.SetChannelReady(c, 1);
        break;
    case MODE_CHANNEL_RESET:
        if (c == kEveryGroup) {
            // The modes in which GroupOfChannelIndex gives channels groups of their own; in the
            // rest the reset of channel 0 covers group 0.
            const bool twoGroups = u.m_nUnitMode == 2 || u.m_nUnitMode == 12 || u.m_nUnitMode == 20;
            Call(u.m_Ops.ResetChannelState, "ResetChannelState", uint8_t(0));
            if (twoGroups) Call(u.m_Ops.ResetChannelState, "ResetChannelState", uint8_t(1));
        } else if (IsChannel(c)) {
            Call(u.m_Ops.ResetChannelState, "ResetChannelState", c);
        } else {
            Refused("MODE_CHANNEL_RESET channel", c);
        }
        break;
    case MODE_ALARM_OUTPUTS:
        // Bit 3 alone decides, and for group 0: 0x08 switches on, 0x07 off.
        u.SetGroupAlarm(0, (c >> 3) & 1, 0);
        break;
    case MODE_ALL_POINTS_START:
    case MODE_ALL_POINTS_STOP: {
        const bool on = mode == MODE_ALL_POINTS_START;
        if (device) device->SetAllPoints(on ? 1 : 0);
        platform::DebugTrace(on ? "Start All Points" : "Stop All Points");
        break;
    }
    case MODE_CURVE_POINTS_START:
    case MODE_CURVE_POINTS_STOP:
        CurvePoints(mode == MODE_CURVE_POINTS_START);
        break;
    case MODE_LOG_OPEN:
        if (LogSets()) LogSets()->OpenUserLogSet(false, false, std::string());
        break;
    case MODE_LOG_CLOSE:
        if (LogSets()) LogSets()->CloseUserLogSet(false, false);
        break;
    case MODE_CAPSTUDY_LOG_OPEN:
        if (LogSets()) LogSets()->OpenCapStudyLogSet();
        break;
    case MODE_CAPSTUDY_LOG_CLOSE:
        if (LogSets()) LogSets()->CloseCapStudyLogSet();
        break;
    case MODE_PART_ERROR:
        u.DropCapStudyCurve();
        break;
    case MODE_CLEAR_COUNTERS:
        // ResetCounters gets a channel number or 254, which stands for all of them, and nothing
        // else.
        if (!IsChannel(c) && c != kAllChannels) return Refused("MODE_CLEAR_COUNTERS channel", c);
        u.ResetCounters(c, true);
        u.PostMode(MODE_CLEAR_COUNTERS, c);
        break;
    case MODE_RELEARN_PROMPT:
    case MODE_PROCESS_DEVIATION:
    case MODE_LEARN_FAILED:
    case MODE_LEARN_COMPLETE:
    case MODE_WAIT_CANCEL:
        PromptAnswered(mode, c);
        break;
    case MODE_REALTIME_START:
        RealTimeStart();
        break;
    case MODE_REALTIME_STOP:
        if (b) {
            // Undoes RealTimeStart: the stream request it stored in the block is dropped.
            b->m_spAuxObject.reset();
            b->m_bRemoteRealtime = 0;
        }
        break;
    case MODE_HOLD_GROUP_2:
        // The mode names count the groups from 1, the indices from 0.
        u.SetGroupHold(uint8_t(1), c != 0);
        break;
    case MODE_HOLD_GROUP_1:
        u.SetGroupHold(uint8_t(0), c != 0);
        break;
    case MODE_SETUP_ENTER:
        SetupEnter();
        break;
    case MODE_SETUP_LEAVE:
        SetupLeave();
        break;
    case MODE_INPUT_RESET_1: case MODE_INPUT_RESET_2: case MODE_INPUT_RESET_3:
    case MODE_INPUT_RESET_4: case MODE_INPUT_RESET_5: case MODE_INPUT_RESET_6:
    case MODE_INPUT_RESET_ALT_1: case MODE_INPUT_RESET_ALT_2: case MODE_INPUT_RESET_ALT_3:
    case MODE_INPUT_RESET_ALT_4: case MODE_INPUT_RESET_ALT_5: case MODE_INPUT_RESET_ALT_6:
        OutputWaitReset(mode, c);
        break;
    case MODE_INPUT_OVERRIDE:
        if (device)
            for (uint8_t i = 0; i < CChannelBase::kOutputs; ++i) device->ReleaseLatch(i, true);
        break;
    case MODE_CHANNEL_ON:
    case MODE_CHANNEL_OFF: {
        const uint8_t stop = mode == MODE_CHANNEL_ON ? 1 : 0;
        // A byte that is no channel number sets all entries, so one command can stop or release
        // every channel.
        if (IsChannel(c)) u.m_bChannelOn[c] = stop;
        else std::fill(std::begin(u.m_bChannelOn), std::end(u.m_bChannelOn), stop);
        break;
    }
    case MODE_ADVANCED_CONFIG:
        AdvancedConfig(c);
        break;
    case MODE_REARM:
        Rearm();
        break;
    default:
        break;
    }
}

// Prompt answers then name group 0; otherwise their channel byte is the group.
bool CommandDispatch::OneGroupJudgesAll() const {
    const CChannelBase* b = Block();
    return u.m_nUnitMode == 10 || (u.m_nUnitMode == 1 && b && b->m_bMultiReference);
}

void CommandDispatch::PromptAnswered(uint8_t mode, uint8_t c) {
    if (!NeedsBlock()) return;
    CChannelBase& b = *Block();
    const bool singleGroup = OneGroupJudgesAll();
    // The prompt, analyzer and latch entries are reached through this group, so a channel byte
    // beyond the groups is refused before one of them is changed.
    const int g = singleGroup ? 0 : c;
    if (!IsGroup(g)) return Refused("prompt answer for group", g);
    CDeviceBase* device = Device();
    CAnalyzerBase* analyzer = u.m_pAnalyzer[g].get();
    const auto group = uint8_t(g);
    switch (mode) {
    // Of these answers the one that clears latched outputs with 1 as the first argument, not 0,
    // and the one that saves the logic state.
    case MODE_RELEARN_PROMPT:
        b.m_GroupRec[g].prompt = 0;
        if (device) device->ClearLatchedOutputs(1, group);
        u.SaveLogicState();
        break;
    case MODE_PROCESS_DEVIATION:
        b.m_ChannelRec[g].steadyFail = 0;
        u.SetGroupAlarmLatched(false, group);
        b.m_GroupRec[g].prompt = 0;
        if (device) device->ClearLatchedOutputs(0, group);
        // When one group judges for all, everything is relearned; otherwise just the analyzer of
        // the answered group starts anew and the others keep what they learned.
        if (singleGroup) Call(u.m_Ops.RelearnAll, "RelearnAll");
        else if (analyzer) analyzer->ResetChannel(g);
        break;
    case MODE_LEARN_FAILED:
        b.m_GroupRec[g].prompt = 0;
        if (device) device->ClearLatchedOutputs(0, group);
        // Order matters: the failed learning is dropped from the analyzer before the channel is
        // armed for a new one.
        if (analyzer) analyzer->ResetChannel(g);
        Call(u.m_Ops.RearmChannel, "RearmChannel", group, uint8_t(0));
        break;
    case MODE_LEARN_COMPLETE:
        b.m_GroupRec[g].prompt = 0;
        if (device) device->ClearLatchedOutputs(0, group);
        break;
    case MODE_WAIT_CANCEL:
        // Cancels the firing-pulse wait and the wait of output 0; an open prompt of the group
        // stays.
        b.m_FiringPulseInput[g].waitFlag = 0;
        b.m_bInputWait[g][0] = 0;
        if (device) device->ClearLatchedOutputs(0, group);
        break;
    default:
        break;
    }
}

void CommandDispatch::CurvePoints(bool on) {
    const CChannelBase* b = Block();
    // In measure mode 1 of group 0 the switch goes to the parser, in the other modes to the
    // analyzer.
    if (b && b->m_nMeasureMode[0] == 1) {
        if (u.m_pParser[0]) u.m_pParser[0]->SetCurvePoints(on ? 1 : 0);
    } else if (u.m_pAnalyzer[0]) {
        u.m_pAnalyzer[0]->SetCurvePoints(on ? 1 : 0);
    }
    platform::DebugTrace(on ? "Start Curve Points" : "Stop Curve Points");
}

void CommandDispatch::OutputWaitReset(uint8_t mode, uint8_t c) {
    if (!NeedsBlock()) return;
    CChannelBase& b = *Block();
    const int channel = (u.m_nUnitMode == 10 || u.m_nUnitMode == 1) ? 0 : c;
    // The waits are kept per group entry of the block.
    if (!IsGroup(channel)) return Refused("output-wait reset for channel", channel);
    // Decided by the numeric order of the mode codes: a code up to MODE_INPUT_RESET_6 also frees
    // linked outputs. Renumbering the modes would change that.
    const bool withLinked = mode <= MODE_INPUT_RESET_6;
    CDeviceBase* device = Device();
    for (int i = 0; i < CChannelBase::kOutputs; ++i) {
        if (!b.m_bInputWait[channel][i]) continue;
        b.m_bInputWait[channel][i] = 0;
        if (u.m_nUnitMode != 20 && withLinked && device) {
            // Links are looked up twice: the channel's own record through its value, then channel
            // 0's through its fourth byte. If the wait at 2 is cleared and its record names 5, the
            // wait at 5 goes as well and the loop skips it later.
            const uint8_t v = TakeLinkedOutput(*device, uint8_t(channel), false);
            if (IsOutput(v)) b.m_bInputWait[channel][v] = 0;
            const uint8_t v0 = TakeLinkedOutput(*device, 0, true);
            if (IsOutput(v0)) b.m_bInputWait[0][v0] = 0;
        }
        // Checked after each cleared wait, so the latched outputs are released once the last input
        // assignment of the channel has gone.
        if (!b.HasInputAssignment(uint8_t(channel)) && device) device->ClearLatchedOutputs(1, uint8_t(channel));
    }
}

void CommandDispatch::RealTimeStart() {
    if (!NeedsBlock()) return;
    auto request = std::make_shared<stPointStreamRequest>();
    request->runLength = kRealTimeRunLength;
    // Stored after it is filled in, as the block is shared with other threads.
    Block()->m_spAuxObject = std::move(request);
    u.PostRealTimeStatus();
}

void CommandDispatch::SetupEnter() {
    u.m_bSetupActive = 1;
    CChannelBase* b = Block();
    // A second enter keeps the values of the first: they are the ones to restore.
    if (u.m_pSetupSave || !b) return;
    // Channel c keeps value 1 at c and value 5 at c + kChannels; SetupLeave reads the same layout.
    u.m_pSetupSave = std::make_unique<std::array<int32_t, 2 * CUnit::kChannels>>();
    auto& save = *u.m_pSetupSave;
    save.fill(0);
    for (int c = 0; c < CUnit::kChannels; ++c) {
        b->m_spConfigTime[c].Amend([&](CObjConfigSCTime& time) {
            save[c] = time.GetInt(1);
            save[c + CUnit::kChannels] = time.GetInt(5);
            time.SetInt(1, kSetupCaptureValue1);
            time.SetInt(5, kSetupCaptureValue5);
        });
    }
}

void CommandDispatch::SetupLeave() {
    u.m_bSetupActive = 0;
    CChannelBase* b = Block();
    if (!b) return;
    if (u.m_pSetupSave) {
        const auto& save = *u.m_pSetupSave;
        for (int c = 0; c < CUnit::kChannels; ++c) {
            b->m_spConfigTime[c].Amend([&](CObjConfigSCTime& time) {
                time.SetInt(1, save[c]);
                time.SetInt(5, save[c + CUnit::kChannels]);
            });
        }
        // Gone after the restore, so the next enter records the values of that moment.
        u.m_pSetupSave.reset();
    }
    // Posted on every leave with a channel block, whether or not there were values to restore.
    for (int g = 0; g < std::min<int>(b->m_nGroups, CUnit::kGroups); ++g)
        if (b->m_spConfigGUI[g]) u.PostRecord(b->m_spConfigGUI[g].load());
    if (b->m_spConfigDevice) u.PostRecord(b->m_spConfigDevice.load());
}

void CommandDispatch::AdvancedConfig(uint8_t v) {
    if (CChannelBase* b = Block()) b->m_spConfigDevice.Amend([v](CObjConfigDevice& d) { d.SetByte(30, v); });
    if (u.m_spLogicSettings) u.m_spLogicSettings->SetInt(v, strivel::settings::kAdvanceConfig);
    // Bit 0x10 is stored inverted: v = 0x30 gives 0 here, v = 0x2F gives 1.
    u.m_bNoRelearnPrompt = (v & kAdvancedNoRelearnPrompt) ? 0 : 1;
    Call(u.m_Ops.SaveLogicSettings, "SaveLogicSettings");
}

void CommandDispatch::Rearm() {
    // The flag goes first, so a client announced from here on gets its report at once; one that
    // came earlier left m_bReportOwed and is served now. Here and in ClientConnected the flags are
    // handled on the command thread, so no announcement falls between the two steps.
    u.m_bStartupLoad = 0;
    if (u.m_bReportOwed) {
        u.m_bReportOwed = 0;
        ReportToClient();
    }
    if (CDeviceBase* device = Device()) device->m_bStopped = 0;
    Call(u.m_Ops.SendCalibration, "SendCalibration");
    if (!NeedsBlock()) return;
    CChannelBase& b = *Block();
    b.OnRearm(1);
    b.PostToClients(std::make_shared<CCmdMode>(MODE_REARM, 0));
    // The learn timers below are left out in HPX mode 1 and when a reference is loaded.
    if (u.m_nHPXMode == 1 || u.m_bReferenceLoaded) return;
    const auto period = LearnTimeoutPeriod(b);
    if (!period || !u.m_hTimerQueue) return;
    for (int g = 0; g < std::min<int>(b.m_nGroups, CUnit::kGroups); ++g) {
        CUnit::stLearnTimer& timer = u.m_LearnTimer[g];
        // A timer of an earlier re-arm would fire as well.
        if (timer.timer) u.m_hTimerQueue->Cancel(timer.timer);
        timer.channel = uint8_t(g);
        timer.owner = &u;
        CUnit* unit = &u;
        // Captures the unit and the group number and not this object, which is gone when the timer
        // fires. The max turns a negative period into a timeout without delay.
        timer.timer = u.m_hTimerQueue->Start(std::chrono::milliseconds(std::max(*period, 0)), 0ms, [unit, g] {
            Call(unit->m_Ops.OnLearnTimeout, "OnLearnTimeout", unit->m_LearnTimer[g].channel);
        });
    }
}

// ---- CMD_MODE2 --------------------------------------------------------------

void CommandDispatch::Mode2() {
    const uint8_t mode = m_data[0];
    const uint8_t c = m_data[1];
    const uint8_t value = m_data[3];
    if (mode != MODE2_SUSPEND_CHANNEL && mode != MODE2_RESUME_CHANNEL) return;
    // c names a group here: its hold and no-events entries.
    if (!IsGroup(c)) return Refused("mode-2 group", c);
    if (mode == MODE2_SUSPEND_CHANNEL) {
        // In HPX mode 1 the stop entry is put aside and cleared for the time of the hold; the
        // resume below writes it back.
        if (u.m_nHPXMode == 1) {
            u.m_bChannelOnSaved[c] = u.m_bChannelOn[c];
            if (u.m_bChannelOn[c]) u.m_bChannelOn[c] = 0;
        }
        u.SetGroupAlarm(c, false, value);
        u.SetGroupHold(c, true);
        return;
    }
    // A resume counts just for a group that a client holds, so a repeated one does nothing.
    if (!u.m_bClientHold[c]) return;
    if (CChannelBase* b = Block()) b->m_bNoEvents[c] = 0;
    u.m_bChannelOn[c] = u.m_bChannelOnSaved[c];
    // An entry that was set before the hold brings the group's alarm back before the hold ends.
    if (u.m_bChannelOn[c]) u.SetGroupAlarm(c, true, 0);
    u.SetGroupHold(c, false);
}

// ---- CMD_REQUEST ------------------------------------------------------------

void CommandDispatch::Request() {
    switch (m_data[0]) {
    case REQ_ECHO:
        u.PostRecord(std::make_shared<CObjCmdGeneric>(GEN_ECHO));
        break;
    case REQ_CLEAR_HISTORIES:
        Call(u.m_Ops.ClearHistories, "ClearHistories");
        break;
    case REQ_PART_LIST:
    case REQ_IO_LIST:
        // The operation tells the two lists apart by the offset from REQ_PART_LIST, 0 being the
        // part list.
        Call(u.m_Ops.PostPartList, "PostPartList", uint8_t(m_data[0] - REQ_PART_LIST));
        break;
    case REQ_DEFAULTS_LIST:
        Call(u.m_Ops.SendDefaultsList, "SendDefaultsList");
        break;
    case REQ_OUTPUT_STATES:
        u.ReportOutputStates();
        break;
    case REQ_RELEARN:
        Call(u.m_Ops.RelearnAll, "RelearnAll");
        break;
    case REQ_RECALC_REGIONS:
        if (u.m_pAnalyzer[0]) u.m_pAnalyzer[0]->RecalcRegions(0, true, true);
        break;
    default:
        break;
    }
}

// ---- CMD_GENERIC ------------------------------------------------------------

int CommandDispatch::Generic() {
    if (!u.m_spCommandMapper) {
        Trace("generic record dropped: no record decoder");
        return 0;
    }
    // Owns the decoded record, which g and text1 point into, and so has to live to the end of the
    // switch.
    std::unique_ptr<CObjConfig> decoded = u.m_spCommandMapper->Decode(m_cmd.get());
    // A failed decode and a record of another class both end as null here.
    auto* g = dynamic_cast<CObjCmdGeneric*>(decoded.get());
    if (!g) {
        Trace("generic record dropped: it does not decode");
        return 0;
    }
    const int32_t v1 = g->m_Values.value[0], v2 = g->m_Values.value[1], v3 = g->m_Values.value[2];
    const std::string& text1 = g->m_strText1;
    const int32_t index = g->m_nIndex;
    CChannelBase* b = Block();
    CDeviceBase* device = Device();
    const bool fromRemote = IsFromRemote(*m_cmd);

    switch (g->m_nSubCommand) {
    case GEN_CAPSTUDY_SETUP:
        if (LogSets()) LogSets()->SetCapStudy(uint8_t(v1), uint8_t(v2));
        break;
    case GEN_LOG_OPEN:
        // A non-zero option takes text 1 as a full path: a file path only the local link may name.
        if (fromRemote && v1 != 0) {
            TraceRefusedFromStation(*m_cmd, "GEN_LOG_OPEN (55/20) with a full path");
            break;
        }
        if (LogSets()) LogSets()->OpenUserLogSet(false, v1 != 0, text1);
        break;
    case GEN_RESET_FAULTS:
        Call(u.m_Ops.ResetFaults, "ResetFaults", uint8_t(0));
        break;
    case GEN_PART_PROFILE_DATA:
        if (!AcceptName(text1, "part")) break;
        // Checked before the running profile goes: a refused part changes nothing.
        if (u.RefusedPartData(g->m_strText2, strivel::storage::PartKind::Part, "part profile data " + text1)) break;
        if (b) b->ResetPartProfile();
        Call(u.m_Ops.LoadPartProfile, "LoadPartProfile", text1, uint8_t(0), g->m_strText2);
        break;
    case GEN_PART_IO_DATA:
        if (AcceptName(text1, "machine I/O part")) Call(u.m_Ops.LoadPartIoData, "LoadPartIoData", text1, g->m_strText2);
        break;
    case GEN_DEFAULTS_RESTORE:
        if (AcceptName(text1, "defaults")) Call(u.m_Ops.RestoreDefaults, "RestoreDefaults", text1);
        break;
    case GEN_PART_IO_LOAD:
        if (AcceptName(text1, "machine I/O part")) Call(u.m_Ops.LoadPartIO, "LoadPartIO", text1);
        break;
    case GEN_SET_OUTPUT:
        if (!IsOutput(v1)) {
            Refused("GEN_SET_OUTPUT output", v1);
            break;
        }
        if (device) device->SetOutput(uint8_t(v1), v2 == 1, false, false);
        break;
    case GEN_ALARM_OUTPUTS:
        if (!IsGroup(v1)) {
            Refused("GEN_ALARM_OUTPUTS group", v1);
            break;
        }
        // Switching off also ends a client's hold, but of the group in the record's index, which
        // may differ from the group in value 1. Both numbers are checked before anything is
        // changed.
        if (v2 == 0) {
            if (!IsGroup(index)) {
                Refused("GEN_ALARM_OUTPUTS record index", index);
                break;
            }
            u.SetGroupHold(uint8_t(index), false);
        }
        u.SetGroupAlarm(uint8_t(v1), v2 != 0, uint8_t(v3));
        break;
    case GEN_CHANNEL_ENABLE:
        if (!IsChannel(v1)) {
            Refused("GEN_CHANNEL_ENABLE channel", v1);
            break;
        }
        // Inverted: a second value of 0 stores 1, the stopped mark, and any other value stores 0.
        u.m_bChannelOn[v1] = v2 == 0 ? 1 : 0;
        break;
    case GEN_PART_SAVE:
    case GEN_PART_SAVE_NO_CURVES: {
        if (!AcceptName(text1, "part")) break;
        const bool curves = g->m_nSubCommand == GEN_PART_SAVE;
        // Without curves all three numbers go as 0, whatever value 1 of the record holds.
        Call(u.m_Ops.SavePart, "SavePart", uint8_t(curves), uint8_t(curves), uint8_t(curves ? v1 : 0), text1);
        u.SaveLogicState();
        break;
    }
    case GEN_SET_REFERENCE_COUNT:
        ReferenceCount(*g);
        break;
    case GEN_CHANNEL_NUMBER:
        // Only the reply: the record is not also taken as a part load.
        if (b) u.PostRecord(std::make_shared<CObjCmdGeneric>(std::to_string(b->m_nCurReference[0] + 1)));
        break;
    case GEN_SET_LEARN_COUNTS:
        if (!IsChannel(v1)) {
            Refused("GEN_SET_LEARN_COUNTS channel", v1);
            break;
        }
        if (b) {
            ChannelStateRecord& rec = b->m_ChannelRec[v1];
            rec.learnCurveCounter = 0;
            rec.goodCount = v2;
            rec.badCount = v3;
        }
        break;
    case GEN_RECORDS_IMPORT:
        RecordsImport(*g);
        break;
    case GEN_RELEARN_ALL:
        if (u.m_nUnitMode == 2) Call(u.m_Ops.OnRelearnAllCommand, "OnRelearnAllCommand");
        break;
    case GEN_RESTART_WINDOWS:
        u.RestartSystem();
        break;
    case GEN_FACTORY_RESET:
        return 1;
    case GEN_SAVE_CURVE_DATA:
        ResultLog(*g);
        break;
    case GEN_CALIBRATE:
        // The channel comes from the record's index here, not from value 1.
        if (!IsChannel(index)) {
            Refused("GEN_CALIBRATE channel", index);
            break;
        }
        Call(u.m_Ops.SaveCalibration, "SaveCalibration", uint8_t(index), g->m_Doubles.value[0], g->m_Doubles.value[1]);
        break;
    case GEN_TIME_CONFIG_ALL:
        if (b)
            for (auto& time : b->m_spConfigTime) time.Amend([v1](CObjConfigSCTime& t) { t.SetInt(1, v1); });
        break;
    case GEN_PART_LOAD:
        if (!AcceptName(text1, "part")) break;
        Call(u.m_Ops.LoadPart, "LoadPart", uint8_t(v1), uint8_t(v2), text1);
        u.SaveLogicState();
        break;
    case GEN_PART_LOADED:
        if (!AcceptName(text1, "part")) break;
        Call(u.m_Ops.LoadPartProfile, "LoadPartProfile", text1, uint8_t(v1), g->m_strText2);
        u.SaveLogicState();
        break;
    case GEN_DEVICE_FLAG:
        if (b && b->m_spConfigDevice) {
            // Item 10 is the one GroupsStart reads for group 0: with bit 0 set it is not zero,
            // which keeps that group from being set running.
            b->m_spConfigDevice.Amend([&](CObjConfigDevice& d) { d.SetBits(10, 0x01, v1 == 1); });
            u.PostRecord(b->m_spConfigDevice.load());
        }
        break;
    case GEN_DRIVE_LIST:
        u.HandleDriveList();
        break;
    case GEN_DRIVE_UNLOCK:
        u.HandleDriveUnlock(g->m_strText1);
        // The received bytes hold the passphrase too (and the copy queue shares them).
        platform::WipeBytes(m_cmd->m_pData.get(), m_cmd->m_nLength);
        break;
    case GEN_RING_CLEAR:
        // The rings are kept per group.
        if (!IsGroup(v1)) {
            Refused("GEN_RING_CLEAR ring", v1);
            break;
        }
        // Empties the ring by its count alone; the buffer stays, and an evaluation already under
        // way goes on with the count it has read.
        if (const auto ring = b ? b->m_spSampleRing[v1].load() : nullptr) ring->m_nCount = 0;
        break;
    case GEN_DATA_POINT:
    case GEN_DATA_POINT_FILE:
        Call(u.m_Ops.WireData, "WireData", *g);
        break;
    default:
        break;
    }
    return 0;
}

void CommandDispatch::ReferenceCount(const CObjCmdGeneric& g) {
    CChannelBase* b = Block();
    if (!b || !b->m_bMultiReference) return;
    const int32_t v1 = g.m_Values.value[0];
    if (v1 < 0) return Refused("GEN_SET_REFERENCE_COUNT count", v1);
    // The count can grow but not shrink, up to 20, while the current reference follows the value:
    // with 8 references a value of 5 leaves 8 and selects index 4; a value of 25 gives 20 and
    // index 19.
    if (b->m_nRefCount[0] < v1) b->m_nRefCount[0] = v1;
    b->m_nRefCount[0] = std::min<int32_t>(b->m_nRefCount[0], kMaxReferenceCount);
    // The current reference indexes the 20 reference slots.
    b->m_nCurReference[0] = std::min(v1, kMaxReferenceCount) - 1;
}

void CommandDispatch::RecordsImport(const CObjCmdGeneric& g) {
    if (!NeedsBlock()) return;
    const char* why = "";
    const auto imported = storedrecords::DecodeRecordsImport(g.m_strText1, &why);
    if (!imported) return Trace(std::string(why) + ": dropped");
    const std::string& name = imported->name;
    if (!AcceptName(name, "imported part")) return;
    // One foreign record refuses the whole import, before the running profile is replaced.
    if (const auto code = strivel::storage::ForeignRecordIn(imported->records, strivel::storage::PartKind::Part)) {
        Trace("records import " + name + " refused: it holds a record of code " + std::to_string(*code) +
              ", which no part holds");
        u.PostMode(MODE_PART_ERROR, 0);
        return;
    }

    CChannelBase& b = *Block();
    auto part = std::make_shared<stPartProfile>();
    // Named before it is stored, since other threads may read the profile from then on.
    part->m_strName = name;
    b.m_spPartProfile.store(part);
    Call(u.m_Ops.PostRecordsFromBuffer, "PostRecordsFromBuffer", imported->records);
    // Queued, not run here: it comes up after this command and behind anything the operation above
    // has queued.
    u.PostToInput(std::make_shared<CCmdBase>(CMD_LEARN_TRIGGER));
    u.SaveLogicState();
}

void CommandDispatch::ResultLog(const CObjCmdGeneric& g) {
    const int32_t option = g.m_Values.value[0];
    CConfigBase* settings = Block() ? Block()->m_spSettingsStore.get() : nullptr;
    // Written before the log is opened, and set back to 0 below when it does not open. A value of
    // 0 or less closes an open log.
    if (settings) settings->SetInt(option, strivel::settings::kSaveCurveDataOption.key);
    if (u.m_pLogStorage) {
        auto& recorder = u.m_pLogStorage->m_Recorder;
        if (option > 0 && u.m_pLogStorage->OpenResultLog(g.m_strText1)) {
            recorder.ResultLog()->m_bHold = false;
        } else if (option > 0) {
            // Nothing is saved: the settings must not say that curves are.
            if (settings) settings->SetInt(0, strivel::settings::kSaveCurveDataOption.key);
        } else if (option <= 0 && recorder.ResultLog()) {
            recorder.CloseResultLog();
        }
    }
    // Last, so that the option saved is the corrected one.
    Call(u.m_Ops.SaveServerSettings, "SaveServerSettings");
}

}  // namespace

// Returns 0 when stopped and 1 after a factory reset. A pass empties the input queue, records the
// waiting copies when they are due, then sleeps.
int CUnit::CommandLoop(CLogicServer*) {
    using Clock = std::chrono::steady_clock;
    // Copies that came without a command are recorded m_CopyRecordDelay after
    // the first of them: the sender's copy of a run curve wakes the loop just
    // as the clients are woken for the curve itself. A pass that handled a
    // command records them at once, as every pass did.
    bool copiesWaiting = false;
    Clock::time_point copiesDue;
    for (;;) {
        // Tested between passes, not between commands: a stop that comes while the queue is being
        // emptied waits for the rest of it.
        if (m_bStop) return 0;
        CmdPtr cmd;
        bool handled = false;
        while (m_qIn.try_dequeue(cmd)) {
            // What still waits in the queue after a factory reset is not handled.
            if (DispatchCommand(cmd) == 1) return 1;
            // Frees the command now; cmd would otherwise hold the last one through the recording
            // and the sleep.
            cmd.reset();
            handled = true;
        }
        const Clock::time_point now = Clock::now();
        const bool waitForCopies = !handled && m_CopyRecordDelay.count() > 0 && m_qCopy.size_approx() > 0;
        if (waitForCopies && !copiesWaiting) {
            copiesWaiting = true;
            // Set once for the first copies seen and not moved by later ones: at a delay of 50 ms,
            // copies at 0 and 30 ms are both recorded at 50.
            copiesDue = now + m_CopyRecordDelay;
        }
        if (!waitForCopies || now >= copiesDue) {
            DrainCopyQueue();
            copiesWaiting = false;
        }
        // Sleeps until a command or a copy is queued, or the stop wakes it:
        // every push notifies, so no limit is needed to see one. Copies
        // waiting to be recorded limit the sleep.
        if (copiesWaiting)
            m_qIn.WaitUntil(copiesDue);
        else
            m_qIn.Wait();
    }
}

int CUnit::DispatchCommand(const CmdPtr& cmd) {
    // A null entry counts as handled. The dispatch object below is a temporary that lives until
    // Run returns, which is as long as its reference to cmd is needed.
    if (!cmd) return 0;
    return CommandDispatch(*this, cmd).Run();
}

// Marks the command with the origin of the one being handled, so that what a station's command
// leads to is checked as a station's when its turn comes.
void CUnit::PostToInput(CmdPtr cmd) { m_qIn.enqueue(WithHandledOrigin(std::move(cmd))); }

void CUnit::SetChannelReady(uint8_t channel, uint8_t state) {
    if (!m_pChannel || !CChannelBase::IsChannel(channel)) return;
    // Written before the outputs are switched: CUnit::SetChannelFaultOutputs counts a state 3 on
    // the channel itself as a fault still open and would leave the every-channel outputs on. State
    // 1 is the one that switches them off.
    m_pChannel->m_ChannelRec[channel].channelState = state;
    Call(m_Ops.SetChannelFaultOutputs, "SetChannelFaultOutputs", channel, state != 1);
}

void CUnit::DropCapStudyCurve() {
    if (m_pLogStorage) m_pLogStorage->m_LogSets.DropCapStudyCurve();
}

void CUnit::PostRealTimeStatus() {
    auto status = std::make_shared<CObjRTGeneric>(1);
    const uint16_t word = m_pDevice ? m_pDevice->GetStatusWord() : 0;
    // Low byte first: a status word of 0x1234 goes out as 0x34, 0x12; without a device both are 0.
    status->m_Data[0] = uint8_t(word);
    status->m_Data[1] = uint8_t(word >> 8);
    PostRecord(status);
}

void CUnit::NotifyChannel199() {
    if (m_pChannel) m_pChannel->OnCommand(CMD_CHANNEL_199);
}
