// The six machine outputs: switching one, timed pulses, the periodic
// evaluation of the logic's events, applying a configuration, and the
// releases of outputs latched until the operator's reset.

#include <algorithm>
#include <thread>
#include <utility>

#include "Platform/AtomicFile.h"
#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ChannelBase.h"
#include "Shared/Settings/SettingsKeys.h"
#include "StrivelLogic/DeviceVexum/Device.h"

namespace {

using Out = CObjConfigMachineOutputs;

constexpr uint8_t kAllChannels = kOutputAllChannels;
constexpr auto kReplyWait = std::chrono::milliseconds(500);
// Every change the evaluation acts on wakes it; the limit is a safety net only.
constexpr auto kPassPause = std::chrono::milliseconds(1000);
constexpr auto kEventsLeftPause = std::chrono::milliseconds(1);
// HPXEnabled 2: output 1 belongs to another use and stays off.
constexpr int32_t kHpxOutputOneReserved = 2;
constexpr uint8_t kFaulted = 3;

// Fail and Critical Fail outputs honour the hold flag.
// Relay status 0: the bit is set while the output is on; 1: while it is off.
bool WordBitSet(bool on, uint8_t relay) { return (on && relay == 0) || (!on && relay == 1); }
bool HoldType(uint8_t function) { return function == MI_OUT_FAIL || function == MI_OUT_CRITICAL_FAIL; }
bool OperatorReset(uint8_t failReset) { return failReset == MI_RESET_KEYPAD || failReset == MI_RESET_PASSWORD; }
bool InputReset(uint8_t failReset) { return failReset >= MI_RESET_INPUT && failReset < MI_RESET_INPUT + 4; }
bool LatchingReset(uint8_t failReset) { return OperatorReset(failReset) || InputReset(failReset); }
// The output functions whose running pulse keeps a group's Ready output back.
bool BusyType(uint8_t function) {
    switch (function) {
    case MI_OUT_PASS: case MI_OUT_FAIL: case MI_OUT_DATA_VALID: case MI_OUT_LEARN:
    case MI_OUT_SIGMA_FAIL: case MI_OUT_CRITICAL_FAIL: return true;
    default: return false;
    }
}

void Refused(const char* what, int value) {
    platform::DebugTrace(std::string("Vexum DAQ: ") + what + " " + std::to_string(value) + " refused");
}

}  // namespace

// ---- the device lock ----

CDeviceVexum::Session::Session(CDeviceVexum& device) : m_device(device), m_lock(device.m_deviceLock) {}

CDeviceVexum::Session::~Session() {
    std::vector<IDeviceTimers::Id> cancelled;
    cancelled.swap(m_device.m_cancelAfterUnlock);
    const bool save = std::exchange(m_device.m_bSaveLogicIO, false);
    m_lock.unlock();
    for (const IDeviceTimers::Id id : cancelled) m_device.m_timers->Cancel(id);
    if (save) m_device.WriteLogicIOFile();
}

// The flags are taken under the device lock and written under the file lock,
// so the last writer always writes the newest flags.
void CDeviceVexum::WriteLogicIOFile() {
    std::lock_guard file(m_logicIOFileLock);
    std::string text;
    {
        std::lock_guard lock(m_deviceLock);
        SaveLogicIO(text);
    }
    const auto path = std::filesystem::path(m_strSettingsFolder) / kLogicIOFileName;
    std::error_code error;
    if (!platform::WriteFileAtomic(path, text, &error))
        platform::DebugTrace("Vexum DAQ: writing " + path.string() + " failed: " + error.message());
}

// ---- records and timers ----

std::shared_ptr<CObjConfigMachineOutputs> CDeviceVexum::OutputsRecord() const {
    return m_pChannel ? m_pChannel->m_spMachineOutputs.load() : nullptr;
}

std::shared_ptr<CObjConfigMachineInputs> CDeviceVexum::InputsRecord() const {
    return m_pChannel ? m_pChannel->m_spMachineInputs.load() : nullptr;
}

uint8_t CDeviceVexum::MachineType() const {
    auto device = m_pChannel ? m_pChannel->m_spConfigDevice.load() : nullptr;
    return device ? device->GetByte(0) : 0;
}

uint64_t CDeviceVexum::StartTimerLocked(TimerKind kind, uint8_t output, uint8_t channel, uint32_t dueMs) {
    if (m_bTimersStopped) return 0;
    const uint64_t key = m_nNextTimerKey++;
    // The callback needs the device lock, so it cannot run before the context is stored.
    const IDeviceTimers::Id id = m_timers->Start(std::chrono::milliseconds(dueMs), [this, key] { OnTimer(key); });
    if (id == 0) {
        platform::DebugTrace("Vexum DAQ: no timer for output " + std::to_string(output + 1));
        return 0;
    }
    m_timerContexts[key] = TimerContext{kind, output, channel, id};
    return key;
}

void CDeviceVexum::CancelTimerLocked(uint64_t key) {
    const auto it = m_timerContexts.find(key);
    if (it == m_timerContexts.end()) return;
    m_cancelAfterUnlock.push_back(it->second.timer);
    m_timerContexts.erase(it);
}

void CDeviceVexum::StopTimers() {
    {
        std::lock_guard lock(m_deviceLock);
        m_bTimersStopped = true;
        // A callback already waiting for the lock then finds no context and leaves at once.
        m_timerContexts.clear();
        for (OutputTimerKeys& keys : m_outputTimers) keys = OutputTimerKeys{};
    }
    // Every timer started before the flag goes here, and no later one can exist.
    m_timers->CancelAll();
}

void CDeviceVexum::OnTimer(uint64_t key) {
    Session session(*this);
    const auto it = m_timerContexts.find(key);
    if (it == m_timerContexts.end()) return;  // cancelled while it was due
    const TimerContext context = it->second;
    m_timerContexts.erase(it);
    OutputTimerKeys& keys = m_outputTimers[context.output];
    switch (context.kind) {
    case TimerKind::OutputOn:
        if (keys.delay == key) keys.delay = 0;
        SetOutputLocked(context.output, true, false, false);
        break;
    case TimerKind::OutputOff:
        // An older pulse's timer leaves the newer pulse's key alone.
        if (keys.off == key) keys.off = 0;
        SetOutputLocked(context.output, false, false, false);
        m_bStarted[context.output] = 0;
        // The pulse kept a Ready output back: the evaluation sets it now.
        OutputEvents().Notify();
        break;
    case TimerKind::LearnAll:
        OnLearnAllTimer(key);
        break;
    }
}

// ---- switching one output ----

void CDeviceVexum::SetOutput(uint8_t output, bool on, bool useHold, bool setHold) {
    if (output >= kDeviceOutputs) {
        Refused("output", output);
        return;
    }
    Session session(*this);
    SetOutputLocked(output, on, useHold, setHold);
}

void CDeviceVexum::SetOutputLocked(uint8_t i, bool on, bool useHold, bool setHold) {
    if (i >= kDeviceOutputs) return;
    const auto record = OutputsRecord();
    if (!record) return;
    if (useHold) {
        if (setHold) {
            m_bHeld[i] = on;
            if (on) {
                CancelTimerLocked(m_outputTimers[i].off);
                m_outputTimers[i].off = 0;
            }
        } else if (m_bHeld[i]) {
            return;
        }
    }
    const uint16_t bit = uint16_t(1u << i);
    const uint8_t relay = record->Get(i, Out::kContact);
    m_bOutputOn[i] = on;
    m_nWordRelay[i] = relay;
    m_nOutputWord = WordBitSet(on, relay) ? uint16_t(m_nOutputWord | bit) : uint16_t(m_nOutputWord & ~bit);
    SendOutputsLocked();

    const uint8_t function = record->Get(i, Out::kFunction);
    if (!on && (function == MI_OUT_FAIL || function == MI_OUT_DATA_VALID)) ClearInputWaitOf(record->Get(i, Out::kChannel));
    if (m_bOutputNotify)
        m_channel->PostToClients(ModeNotice(MODE_IO_OUTPUT, uint8_t(bit | ((m_nOutputWord & bit) ? 0x80 : 0))));
}

void CDeviceVexum::GetOutputStates(uint8_t* states) {
    std::lock_guard lock(m_deviceLock);
    for (int i = 0; i < kDeviceOutputs; ++i) states[i] = uint8_t((m_nOutputWord >> i) & 1);
}

// The word bit of an output whose relay status changed since it was last
// switched follows the new status; so an output that is off has the bit of
// its off state from the start, whenever its record arrives. True when the
// word changed and went to the box.
bool CDeviceVexum::SyncRelayStatusLocked() {
    const auto record = OutputsRecord();
    if (!record) return false;
    const uint16_t before = m_nOutputWord;
    for (int i = 0; i < kDeviceOutputs; ++i) {
        const uint8_t relay = record->Get(i, Out::kContact);
        if (relay == m_nWordRelay[i]) continue;
        m_nWordRelay[i] = relay;
        const uint16_t bit = uint16_t(1u << i);
        m_nOutputWord = WordBitSet(m_bOutputOn[i], relay) ? uint16_t(m_nOutputWord | bit) : uint16_t(m_nOutputWord & ~bit);
    }
    if (m_nOutputWord == before) return false;
    SendOutputsLocked();
    return true;
}

// Every channel: each group the unit runs.
void CDeviceVexum::ClearInputWaitOf(uint8_t channel) {
    CChannelBase* b = m_pChannel;
    if (!b) return;
    if (channel == kAllChannels) {
        const int groups = std::clamp<int>(b->m_nGroups, 1, CChannelBase::kGroups);
        for (int g = 0; g < groups; ++g) b->ClearInputWait(uint8_t(g));
        return;
    }
    const uint8_t g = b->GroupOfChannel(channel);
    if (g == CChannelBase::kNoGroup) {
        Refused("input wait of channel", channel);
        return;
    }
    b->ClearInputWait(g);
}

// ---- starting an output for an event ----

void CDeviceVexum::StartOutputTimer(int i, bool steady, uint8_t channel) {
    const auto record = OutputsRecord();
    if (!record || i < 0 || i >= kDeviceOutputs) return;
    const auto output = uint8_t(i);
    const uint8_t function = record->Get(i, Out::kFunction);
    const bool hold = HoldType(function);
    if (steady) {
        SetOutputLocked(output, true, hold, false);
        return;
    }
    const uint8_t failReset = record->Get(i, Out::kFailReset);
    if (failReset == MI_RESET_TIME && function != MI_OUT_UNIT_MODE && function != MI_OUT_READY) {
        const uint16_t delay = record->Delay(i);
        const uint16_t duration = record->Duration(i);
        if (delay == 0) SetOutputLocked(output, true, hold, false);
        else m_outputTimers[i].delay = StartTimerLocked(TimerKind::OutputOn, output, channel, delay);
        m_outputTimers[i].off = StartTimerLocked(TimerKind::OutputOff, output, channel, uint32_t(delay) + duration);
    } else {
        SetOutputLocked(output, true, hold, false);
    }
    LatchOutput(i, failReset, channel);
}

// An output that waits for a machine input or for the operator. The tables
// exist per channel; an output started for every channel latches as channel 0.
void CDeviceVexum::LatchOutput(int i, uint8_t failReset, uint8_t channel) {
    CChannelBase* b = m_pChannel;
    if (!b || !LatchingReset(failReset)) return;
    const uint8_t c = channel == kAllChannels ? 0 : channel;
    if (!CChannelBase::IsChannel(c)) {
        Refused("latch of channel", channel);
        return;
    }
    const uint8_t g = b->GroupOfChannel(c);
    if (InputReset(failReset)) {
        const int k = failReset - MI_RESET_INPUT;
        b->m_nLatchState[i] = k;
        b->m_nLatchChannel[i] = c;
        b->m_bGroupHeld[g] = 1;
        b->m_bGroupRunning[g] = 0;
        m_channel->PostToClients(ModeNotice(uint8_t(MODE_LATCH_STATE_1 + k), c));
        return;
    }
    const bool waiting = b->HasInputAssignment(g);
    b->m_nLatchState[i] = 100 + i;
    b->m_nLatchChannel[i] = c;
    b->m_bInputWait[g][i] = 1;
    if (b->m_ChannelRec[c].postLearnCountdown != 0 || waiting) return;
    const auto record = OutputsRecord();
    if (record && record->Get(i, Out::kFunction) == MI_OUT_SIGMA_FAIL) {
        for (const stDevicePending& p : m_Pending)
            if (p.channel == c && p.active == 1) return;
        m_channel->PushOutA(ModeNotice(uint8_t(MODE_INPUT_RESET_ALT_1 + i), c));
        return;
    }
    m_channel->PushOutA(ModeNotice(uint8_t(MODE_INPUT_RESET_1 + i), c));
}

// ---- the periodic evaluation ----

void CDeviceVexum::UpdateOutputs() {
    if (IsAwaitingReply()) {
        SendConfig();
        std::this_thread::sleep_for(kReplyWait);
    }
    // Sleeps until something the outputs follow changes: an event, a learning
    // or set-up state, a group's running flag, the outputs record or the end
    // of a pulse. An event left for the next pass (a fail behind a pending
    // pass, a channel skipped for now) keeps the short pace.
    OutputEvents().WaitFor(m_bEventsLeft ? kEventsLeftPause : kPassPause);
    m_bEventsLeft = false;
    Session session(*this);
    CChannelBase* b = m_pChannel;
    if (!b || !OutputsRecord()) return;
    SyncRelayStatusLocked();
    const uint8_t type = MachineType();
    const bool type10 = type == 10;
    const bool multi = b->m_bMultiReference != 0;
    const int32_t refCount = b->m_nRefCount[0];
    const int count = std::clamp<int>(multi ? refCount : type10 ? kDeviceChannels : m_nForceChannels, 0, kDeviceChannels);
    auto sensorMissing = [&](int c) { return ((m_config.adcInput >> c) & 1) && !m_bSensorConnected[c]; };
    bool anyLearning = false;
    for (int c = 0; c < count; ++c) {
        if (c == 0 && (type10 || multi)) {
            if (!IsChannelReady(0)) continue;
        } else if (c <= 1 && !type10 && !multi && sensorMissing(c)) {
            continue;
        }
        if (c == 1 && type == 20 && sensorMissing(1)) continue;
        UpdateChannelOutputs(uint8_t(c), anyLearning);
    }
    if (multi) {
        // One learn state for every reference.
        if (anyLearning != (m_nLastLearn[0] != 0)) {
            const auto record = OutputsRecord();
            for (int i = 0; i < kDeviceOutputs; ++i) {
                if (record->Get(i, Out::kFunction) != MI_OUT_LEARN) continue;
                SetOutputLocked(uint8_t(i), anyLearning, false, false);
                platform::DebugTrace("\nLearn output");
            }
            m_nLastLearn[0] = anyLearning;
        }
    }
    UpdateReadyOutputs();
    for (const ChannelStateRecord& r : b->m_ChannelRec)
        for (const auto* event : {&r.passEvent, &r.failEvent, &r.wireChopEvent, &r.sigmaFailEvent,
                                  &r.criticalFailEvent})
            if (*event != 0) m_bEventsLeft = true;
}

void CDeviceVexum::UpdateChannelOutputs(uint8_t c, bool& anyLearning) {
    CChannelBase& b = *m_pChannel;
    const auto record = OutputsRecord();
    ChannelStateRecord& r = b.m_ChannelRec[c];
    const uint8_t g = b.GroupOfChannel(c);
    auto serving = [&](int i, std::initializer_list<uint8_t> functions) {
        if (!record->Serves(i, c)) return false;
        const uint8_t f = record->Get(i, Out::kFunction);
        return std::find(functions.begin(), functions.end(), f) != functions.end();
    };

    if (TakeEvent(r.passEvent)) {
        for (int i = 0; i < kDeviceOutputs; ++i) {
            if (!serving(i, {MI_OUT_PASS, MI_OUT_DATA_VALID})) continue;
            StartOutputTimer(i, false, c);
            m_bStarted[i] = 1;
        }
    } else if (TakeEvent(r.failEvent)) {
        // A fail event behind a pass event waits for the next pass.
        b.m_GroupRec[g].lastOutputEvent = 0;
        for (int i = 0; i < kDeviceOutputs; ++i) {
            if (!serving(i, {MI_OUT_FAIL, MI_OUT_DATA_VALID})) continue;
            const uint8_t failReset = record->Get(i, Out::kFailReset);
            m_Pending[i].channel = c;
            m_Pending[i].active = OperatorReset(failReset) ? 1 : failReset;
            StartOutputTimer(i, r.steadyFail != 0, c);
            m_bStarted[i] = 1;
            b.m_GroupRec[g].lastOutputEvent = 2;
            if (record->Get(i, Out::kFunction) == MI_OUT_FAIL && LatchingReset(failReset)) SaveLogicIOLater();
        }
    }
    if (TakeEvent(r.sigmaFailEvent)) {
        StartAlarmOutputs(c, MI_OUT_SIGMA_FAIL, 7);
    }
    if (TakeEvent(r.criticalFailEvent)) {
        StartAlarmOutputs(c, MI_OUT_CRITICAL_FAIL, 9);
    }

    const bool learning = SharedByte(r.learningState) != 0;
    if (b.m_bMultiReference) {
        anyLearning = anyLearning || learning;
    } else if (learning != (m_nLastLearn[c] != 0)) {
        for (int i = 0; i < kDeviceOutputs; ++i) {
            if (!serving(i, {MI_OUT_LEARN})) continue;
            SetOutputLocked(uint8_t(i), learning, false, false);
            platform::DebugTrace("\nLearn output");
        }
        m_nLastLearn[c] = learning;
    }

    if (TakeEvent(r.wireChopEvent)) {
        for (int i = 0; i < kDeviceOutputs; ++i) {
            if (!serving(i, {MI_OUT_WIRECHOP})) continue;
            StartOutputTimer(i, false, c);
            m_bStarted[i] = 1;
        }
    }
}

// Sigma Fail (event code 7) and Critical Fail (9) outputs; each is linked to
// the fail-reset record that the same cycle's Fail output left.
void CDeviceVexum::StartAlarmOutputs(uint8_t c, uint8_t function, uint8_t eventCode) {
    CChannelBase& b = *m_pChannel;
    const auto record = OutputsRecord();
    stGroupRecord& group = b.m_GroupRec[b.GroupOfChannel(c)];
    for (int i = 0; i < kDeviceOutputs; ++i) {
        if (!record->Serves(i, c) || record->Get(i, Out::kFunction) != function) continue;
        const uint8_t failReset = record->Get(i, Out::kFailReset);
        // The records hold code 1 for both operator resets.
        const uint8_t code = OperatorReset(failReset) ? 1 : failReset;
        for (stDevicePending& p : m_Pending) {
            if (p.channel != c || p.active != code) continue;
            p.value = uint8_t(i);
            break;
        }
        StartOutputTimer(i, false, c);
        m_bStarted[i] = 1;
        if (group.lastOutputEvent != 2) group.lastOutputEvent = eventCode;
        if (LatchingReset(failReset)) SaveLogicIOLater();
    }
}

// A Ready output follows the running flag of its channel's group (every
// channel: group 0). Any output of a busy function whose pulse still runs
// keeps its group's Ready output from coming on; every channel: every group.
void CDeviceVexum::UpdateReadyOutputs() {
    CChannelBase& b = *m_pChannel;
    const auto record = OutputsRecord();
    auto groupOf = [&](int i) -> uint8_t {
        const uint8_t channel = record->Get(i, Out::kChannel);
        return channel == kAllChannels ? 0 : b.GroupOfChannel(channel);
    };
    const int groups = std::min<int>(b.m_nGroups, kDeviceGroups);
    for (int g = 0; g < groups; ++g) {
        const bool running = b.m_bGroupRunning[g] != 0;
        if (running == (m_bLastReady[g] != 0)) continue;
        bool busy = false;
        for (int i = 0; i < kDeviceOutputs && !busy; ++i) {
            if (!BusyType(record->Get(i, Out::kFunction)) || m_outputTimers[i].off == 0) continue;
            busy = record->Get(i, Out::kChannel) == kAllChannels || groupOf(i) == g;
        }
        if (busy && running) continue;
        for (int i = 0; i < kDeviceOutputs; ++i)
            if (record->Get(i, Out::kFunction) == MI_OUT_READY && groupOf(i) == g)
                SetOutputLocked(uint8_t(i), running, false, false);
        m_bLastReady[g] = running;
    }
}

// ---- configuration ----

void CDeviceVexum::ApplyOutputConfig(const uint8_t* channelStop) {
    CChannelBase* b = m_pChannel;
    int32_t hpx = 0;
    if (b && b->m_spSettingsStore) hpx = strivel::settings::Read(*b->m_spSettingsStore, strivel::settings::kHPXEnabled);
    Session session(*this);
    const auto record = OutputsRecord();
    if (!b || !record) return;
    auto learning = [&](int c) { return b->m_ChannelRec[c].learningState != 0; };
    for (int i = 0; i < kDeviceOutputs; ++i) {
        const auto output = uint8_t(i);
        if (hpx == kHpxOutputOneReserved && i == 0) {
            SetOutputLocked(0, false, false, false);
            continue;
        }
        const uint8_t channel = record->Get(i, Out::kChannel);
        const uint8_t base = channel == kAllChannels ? 0 : channel;
        const uint8_t function = record->Get(i, Out::kFunction);
        if ((function == MI_OUT_READY || function == MI_OUT_LEARN || function == MI_OUT_FAIL) &&
            !CChannelBase::IsChannel(base)) {
            Refused("output channel", channel);
            continue;
        }
        switch (function) {
        case MI_OUT_UNIT_MODE:
            StartOutputTimer(i, false, kAllChannels);
            m_bStarted[i] = 1;
            break;
        case MI_OUT_READY: {
            const uint8_t g = b->GroupOfChannel(base);
            const bool running = b->m_bGroupRunning[g] != 0;
            SetOutputLocked(output, running, false, false);
            m_bLastReady[g] = running;
            break;
        }
        case MI_OUT_LEARN: {
            bool on = learning(base);
            if (channel == kAllChannels && MachineType() == 1 && b->m_bMultiReference) on = learning(0) || learning(1);
            if (on) {
                StartOutputTimer(i, true, channel);
                m_bStarted[i] = 1;
            } else {
                SetOutputLocked(output, false, false, false);
            }
            break;
        }
        case MI_OUT_FAIL: {
            bool on = b->m_ChannelRec[base].channelState == kFaulted;
            if (channelStop && channel == kAllChannels) {
                const int n = b->m_bMultiReference && b->m_spConfigDevice ? b->m_spConfigDevice->GetByte(1) : b->m_nGroups;
                for (int c = 0; c < std::min(n, kDeviceChannels); ++c) on = on || channelStop[c] != 0;
            } else if (channelStop) {
                on = on || channelStop[channel] != 0;
            }
            SetOutputLocked(output, on, true, false);
            break;
        }
        default:
            SetOutputLocked(output, false, true, false);
            break;
        }
    }
}

// ---- cancelling and releasing ----

void CDeviceVexum::CancelOutputTimers(uint8_t channel) {
    if (!CChannelBase::IsChannel(channel)) {
        Refused("cancel of channel", channel);
        return;
    }
    Session session(*this);
    const auto record = OutputsRecord();
    if (!record) return;
    for (int i = 0; i < kDeviceOutputs; ++i) {
        if (record->Get(i, Out::kFunction) != MI_OUT_PASS) continue;
        bool wasOn = false;
        std::vector<uint64_t> keys;
        for (const auto& [key, context] : m_timerContexts) {
            if (context.kind == TimerKind::LearnAll || context.output != i || context.channel != channel) continue;
            keys.push_back(key);
            wasOn = wasOn || context.kind == TimerKind::OutputOff;
        }
        if (keys.empty()) continue;
        // Off first, then the timers: a pulse whose delay had not ended never comes on.
        if (wasOn) {
            SetOutputLocked(uint8_t(i), false, false, false);
            m_bStarted[i] = 0;
        }
        for (const uint64_t key : keys) {
            CancelTimerLocked(key);
            if (m_outputTimers[i].off == key) m_outputTimers[i].off = 0;
            if (m_outputTimers[i].delay == key) m_outputTimers[i].delay = 0;
        }
        // A cancelled pulse no longer keeps a Ready output back.
        OutputEvents().Notify();
    }
}

void CDeviceVexum::ClearLatchedOutputs(int, uint8_t channel) {
    if (!CChannelBase::IsChannel(channel) && channel != kAllChannels) {
        Refused("release of channel", channel);
        return;
    }
    Session session(*this);
    ClearLatchedOutputsLocked(channel);
}

void CDeviceVexum::ClearLatchedOutputsLocked(uint8_t c) {
    CChannelBase* b = m_pChannel;
    const auto record = OutputsRecord();
    if (!b || !record) return;
    // Every channel: all sensors must be there; a channel beyond the sensors
    // is served by ADC 1 in multi-reference operation.
    const bool ready = c == kAllChannels ? IsChannelReady(kAllChannels)
                                          : IsChannelReady(c) || (b->m_bMultiReference && m_bSensorConnected[0]);
    for (int i = 0; i < kDeviceOutputs; ++i) {
        const int32_t entry = b->m_nLatchState[i];
        if (entry < 100) continue;
        const int o = entry - 100;
        if (o >= kDeviceOutputs) {
            Refused("latch entry", entry);
            b->m_nLatchState[i] = -1;
            continue;
        }
        const uint8_t function = record->Get(o, Out::kFunction);
        const bool ours = record->Get(o, Out::kChannel) == kAllChannels || c == kAllChannels || b->m_nLatchChannel[i] == c;
        if (function == MI_OUT_CRITICAL_FAIL || (!b->m_bAlarm && ours && ready)) {
            SetOutputLocked(uint8_t(o), false, HoldType(function), false);
            b->m_nLatchState[i] = -1;
            b->m_nLatchChannel[i] = 0xFF;
        }
        m_bStarted[o] = 0;
        SaveLogicIOLater();
    }
    ClearInputWaitOf(c);
}
