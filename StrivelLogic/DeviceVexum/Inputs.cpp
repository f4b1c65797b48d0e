// The four machine inputs and the sensor nibble of the 'D' packets: press
// cycle pulses that select and advance the reference, the Learn All hold,
// BCD reference selection, releases of outputs that wait for an input,
// sensor connect and disconnect, and the clamps and input settings of the
// box's configuration block.

#include <algorithm>

#include "Platform/AtomicFile.h"
#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ChannelBase.h"
#include "StrivelLogic/DeviceVexum/Device.h"

namespace {

using Out = CObjConfigMachineOutputs;

constexpr uint8_t kAllChannels = kOutputAllChannels;
constexpr int kInputs = CChannelBase::kInputs;
constexpr int32_t kMaxReferences = 20;
// The logic I/O file holds six bytes; anything far larger is no such file.
constexpr uint64_t kLogicIOFileMax = 4096;
constexpr uint16_t kClampOn[2] = {DAQ_OUT_CLAMP_ON_1, DAQ_OUT_CLAMP_ON_2};
constexpr uint16_t kClampToggle[2] = {DAQ_OUT_CLAMP_TOGGLE_1, DAQ_OUT_CLAMP_TOGGLE_2};
// Auto-clamp durations by coupling, ms.
constexpr uint16_t kAutoClampDc = 10;
constexpr uint16_t kAutoClampAc = 25;

bool IsInput(int32_t k) { return k >= 0 && k < kInputs; }
bool HoldType(uint8_t function) { return function == MI_OUT_FAIL || function == MI_OUT_CRITICAL_FAIL; }
// Resets that wait for somebody to act: the keypad, the password, or one of four consecutive codes
// that stand for the inputs. RestoreLogicIO resumes only outputs with such a reset.
bool LatchingReset(uint8_t r) {
    return r == MI_RESET_KEYPAD || r == MI_RESET_PASSWORD || (r >= MI_RESET_INPUT && r < MI_RESET_INPUT + 4);
}

void Refused(const char* what, int value) {
    platform::DebugTrace(std::string("Vexum DAQ: ") + what + " " + std::to_string(value) + " refused");
}

}  // namespace

// ---- activity and edges ----

// Active: the line is high and the input is not inverted, or low and inverted.
bool CDeviceVexum::InputActive(int k, uint8_t bits) const {
    const auto inputs = InputsRecord();
    // Without the record the polarity is unknown, so no input counts as active.
    if (!inputs || !IsInput(k)) return false;
    return (((bits >> k) & 1) != 0) != (inputs->Logic(k) == 1);
}

// Compares with m_nPrevInputs, so it holds only until OnInputsChanged stores the new bits. With
// previous bits 0x01 and new bits 0x03 the difference is 0x02, and input 1 alone has an edge. An
// index outside the inputs has none, which lets callers pass an unassigned input.
bool CDeviceVexum::InputEdge(int32_t k, uint8_t bits, bool activation) const {
    if (!IsInput(k) || !(((bits ^ m_nPrevInputs) >> k) & 1)) return false;
    return InputActive(k, bits) == activation;
}

void CDeviceVexum::OnInputsChanged(uint8_t bits) {
    Session session(*this);
    if (bits == m_nPrevInputs) return;
    // Set before the latches are looked at, because ReleaseLatchLocked tests this member and not
    // the argument.
    m_nInputLevels = bits;
    // Without the inputs record no definition is known and no edge is taken.
    if (m_pChannel && InputsRecord()) {
        // Latches go by level, not by edge: a change on one input also releases a latch whose own
        // input was active already.
        for (uint8_t i = 0; i < kDeviceOutputs; ++i) ReleaseLatchLocked(i, false);
        // Home runs before the other pulses, so when both arrive in one packet the reference is
        // first set back and then advanced.
        HomePulses(bits);
        PulseInputs(bits);
        if (SelectBcdReference(*m_pChannel, ActiveInputs(bits))) {
            ClampOffLocked(0);
            ClearLatchedOutputsLocked(0);
        }
        LearnAllInput(bits);
        FiringInputsOfLowModes(bits);
    }
    if (m_bOutputNotify) ReportInputs(bits);
    // Stored last, since the handlers above find their edges against the old value. It is stored
    // without an inputs record too, so a change seen then is not taken for an edge later.
    m_nPrevInputs = bits;
}

uint8_t CDeviceVexum::ActiveInputs(uint8_t bits) const {
    uint8_t active = 0;
    for (int k = 0; k < kInputs; ++k)
        if (InputActive(k, bits)) active |= uint8_t(1 << k);
    return active;
}

void CDeviceVexum::ReportInputs(uint8_t bits) {
    uint8_t clear = 0;
    for (int k = 0; k < kInputs; ++k)
        if (!(bits & (1 << k))) clear |= uint8_t(1 << k);
    // Reports raw line levels with no regard to inversion, as a mask of the low lines: bits 0x05
    // on four inputs post 0x0A.
    m_channel->PostToClients(ModeNotice(MODE_IO_INPUTS, clear));
}

// ---- home, firing, tool and capture pulses ----

void CDeviceVexum::HomePulses(uint8_t bits) {
    CChannelBase& b = *m_pChannel;
    const int32_t mode = b.m_nBlockUnitMode;
    const bool multi = b.m_bMultiReference != 0;
    if (!multi && mode != 10 && mode != 20) return;
    // Mode 5 gets this far only with multi reference, because the test above stops it otherwise.
    const int groups = (mode == 20 || mode == 5) ? 2 : 1;
    bool anyFiring = false;
    for (const stFiringPulseInput& f : b.m_FiringPulseInput) anyFiring = anyFiring || IsInput(f.input);
    for (int g = 0; g < groups; ++g) {
        const uint8_t k = b.m_nHomeInput[g];
        if (!IsInput(k)) continue;
        // Home edges are found against a latch of their own per group, not against m_nPrevInputs.
        // The bit is kept in its place, so a high input 2 is stored as 4.
        const uint16_t bit = uint16_t(bits & (1 << k));
        const bool changed = bit != (m_nHomeLatch[g] & (1 << k));
        m_nHomeLatch[g] = bit;
        if (!changed || !InputActive(k, bits)) continue;
        const bool triggered = b.m_nToolInput[g] != CChannelBase::kNoInput || IsInput(b.m_FiringPulseInput[g].input) ||
                               b.m_nCaptureInput[g] != CChannelBase::kNoInput;
        // With no tool, firing or capture input the home pulse is the group's only cycle mark, so
        // it pulses the clamp itself.
        if (!triggered) PulseAutoClampLocked(g);
        // -1 stands before the first reference, so the next step leads to 0. With multi reference
        // and no firing input in any group, 0 is selected at once.
        b.m_nCurReference[g] = (multi && !anyFiring) ? 0 : -1;
        b.m_nHomeReference[g] = -1;
        b.m_bHomeSeen = 1;
        // Learning spans one cycle: the home pulse that opens it finds a count of 0 and leaves
        // learning on, and the next one finds the counted references and ends it.
        if (b.m_bSeqLearning[g] && b.m_nRefCount[g] != 0) b.m_bSeqLearning[g] = 0;
    }
}

void CDeviceVexum::PulseInputs(uint8_t bits) {
    CChannelBase& b = *m_pChannel;
    const int32_t mode = b.m_nBlockUnitMode;
    const bool multi = b.m_bMultiReference != 0;
    // The exact opposite of the test in FiringInputsOfLowModes, so one firing edge is handled by
    // one of the two and not by both.
    if (mode < 10 && !multi) return;
    const int groups = (mode == 12 || mode == 22 || mode == 20 || mode == 5) ? 2 : 1;
    // Sequence mode: the pulses step through the references of group 0.
    const bool sequence = mode == 10 || multi;
    const int max = MachineType() == 20 ? 10 : kMaxReferences;
    for (int g = 0; g < groups; ++g) {
        FiringInput(g, sequence, max, bits);
        ToolInput(g, sequence, max, bits);
        CaptureInput(g, sequence, max, bits);
    }
}

// The reference index notice; a group without a selected reference has none to report.
void CDeviceVexum::PostReference(int g) {
    const int32_t n = m_pChannel->m_nCurReference[g];
    // The index is added to the notice code, so the upper bound keeps the sum from running into
    // codes of another meaning.
    if (n < 0 || n > MODE_REFERENCE_INDEX_LAST - MODE_REFERENCE_INDEX) return;
    m_channel->PostToClients(ModeNotice(uint8_t(MODE_REFERENCE_INDEX + n), uint8_t(g)));
}

// Takes one of three paths: group 0 of a sequence with a home input steps through the cycle, a
// group without that home mark steps and wraps around, and the rest just flag the pulse. The first
// path sets no firing flags when the references are used up.
void CDeviceVexum::FiringInput(int g, bool sequence, int max, uint8_t bits) {
    CChannelBase& b = *m_pChannel;
    if (!InputEdge(b.m_FiringPulseInput[g].input, bits, true)) return;
    auto fired = [&] { b.m_bFiringPulse[g] = b.m_bFiringPulse2[g] = 1; };
    auto hasHome = [&](int group) { return IsInput(b.m_nHomeInput[group]); };
    auto device = b.m_spConfigDevice.load();
    const uint8_t skipCycles = device ? device->GetByte(111) : 0;
    const bool skipOption = device && (device->GetByte(112) & 1);
    std::atomic<int32_t>& current = b.m_nCurReference[g];

    if (sequence && g == 0 && hasHome(0)) {
        // While learning, the pulse itself makes room for the step below. After home the index is
        // -1 and the count 0; the first pulse makes the count 1 and the index 0, the second 2 and
        // 1.
        if (b.m_bSeqLearning[0]) b.m_nRefCount[0] = std::min(b.m_nRefCount[0] + 1, kMaxReferences);
        if (current < b.m_nRefCount[0] - 1) {
            // Before the first home pulse the place in the cycle is unknown, so the pulse fires
            // without advancing.
            if (b.m_bHomeSeen) {
                ++current;
                if (skipCycles == 1) b.m_nSeqSkip[0] = 2;
            }
            fired();
        } else {
            // More pulses than references: with a count of 3 the fourth pulse after home finds
            // index 2, posts this notice and does not fire.
            m_channel->PostToClients(ModeNotice(MODE_INPUT_EVENT_42, 0));
        }
        // With a max of 10 the index holds at 9, even where the count may grow to kMaxReferences.
        current = std::min<int32_t>(current, int32_t(max - 1));
        PostReference(0);
        return;
    }
    if (((b.m_bMultiReference && g != 0) || (sequence && !hasHome(g))) && b.m_nRefCount[0] > 1) {
        const bool skipFree = b.m_nSeqSkip[g] == 0;
        if (b.m_nCaptureTail[g] == 0) {
            // The index can be -1 here, so IsChannel has to pass before it is used on
            // m_ChannelRec.
            const bool learning = CChannelBase::IsChannel(current) && b.m_ChannelRec[current].learningState != 0;
            // A pulse that may not advance starts over at 0. Only when no home was seen and a skip
            // is still pending does the index stay where it is.
            if (current < b.m_nRefCount[g] - 1 && (b.m_bHomeSeen || learning || (skipOption && skipFree))) {
                ++current;
                // Blocks a further advance by the skip option until the counter is back at 0; a
                // setting of 2 cycles loads 3.
                if (skipOption && skipFree) b.m_nSeqSkip[g] = uint8_t(skipCycles + 1);
            } else if (b.m_bHomeSeen || skipFree) {
                current = 0;
            }
        } else if (skipFree) {
            current = 0;
        }
        fired();
        PostReference(g);
        return;
    }
    fired();
    m_channel->PostToClients(ModeNotice(MODE_INPUT_EVENT_120, uint8_t(g)));
}

// A tool pulse counts only while the group waits for no input and shows no prompt.
bool CDeviceVexum::PulseAccepted(int g, int32_t k) const {
    const CChannelBase& b = *m_pChannel;
    return IsInput(k) && !b.m_bInputWait[g][k] && b.m_GroupRec[g].prompt == 0;
}

void CDeviceVexum::ToolInput(int g, bool sequence, int max, uint8_t bits) {
    CChannelBase& b = *m_pChannel;
    const uint8_t k = b.m_nToolInput[g];
    if (!InputEdge(k, bits, true) || !PulseAccepted(g, k)) return;
    // Set for a pulse that passes the gate, even if no reference is left for it;
    // m_bToolPulseAccepted is set only when the pulse takes effect.
    b.m_bToolPulseSeen[g] = 1;
    const int32_t mode = b.m_nBlockUnitMode;
    if (sequence && g == 0 && IsInput(b.m_nHomeInput[0])) {
        if (b.m_bSeqLearning[0]) b.m_nRefCount[0] = std::min(b.m_nRefCount[0] + 1, int32_t(max));
        // An accepted step releases the clamp and clears the latched outputs for the new cycle. At
        // the last reference both stay untouched and a notice goes out instead.
        if (b.m_nCurReference[0] < b.m_nRefCount[0] - 1) {
            ++b.m_nCurReference[0];
            b.m_bToolPulseAccepted[0] = 1;
            ClampOffLocked(0);
            ClearLatchedOutputsLocked(0);
        } else {
            m_channel->PostToClients(ModeNotice(MODE_INPUT_EVENT_41, 0));
        }
        // Without this return a mode 10 pulse refused above would reach the block below and be
        // accepted there.
        return;
    }
    if (mode == 11 || mode == 12 || (mode == 10 && g == 0)) {
        b.m_bToolPulseAccepted[g] = 1;
        ClampOffLocked(g);
        ClearLatchedOutputsLocked(uint8_t(g));
        m_channel->PostToClients(ModeNotice(MODE_INPUT_EVENT_120, uint8_t(g)));
    }
}

void CDeviceVexum::CaptureInput(int g, bool sequence, int max, uint8_t bits) {
    CChannelBase& b = *m_pChannel;
    const uint8_t k = b.m_nCaptureInput[g];
    // The end of a capture is tested before PulseAccepted, so a running capture can still finish
    // after the group began to wait for an input or to show a prompt.
    if (InputEdge(k, bits, false) && b.m_bCaptureActive[g]) {
        b.m_bCaptureActive[g] = 0;
        b.m_bCaptureReleased[g] = 1;
        return;
    }
    if (!InputEdge(k, bits, true) || !PulseAccepted(g, k)) return;
    b.m_bToolPulseSeen[g] = 1;
    const int32_t mode = b.m_nBlockUnitMode;
    if (sequence && g == 0) {
        // Without a home input every capture starts over at the first reference.
        if (!IsInput(b.m_nHomeInput[0])) b.m_nCurReference[0] = -1;
        else if (b.m_bSeqLearning[0]) b.m_nRefCount[0] = std::min(b.m_nRefCount[0] + 1, int32_t(max));
        // From -1 a count of 1 is enough to step to 0; with a count of 0 the test is -1 < -1 and
        // the notice goes out.
        if (b.m_nCurReference[0] < b.m_nRefCount[0] - 1) {
            ++b.m_nCurReference[0];
            b.m_bCaptureActive[0] = 1;
            ClampOffLocked(0);
            ClearLatchedOutputsLocked(0);
        } else {
            m_channel->PostToClients(ModeNotice(MODE_INPUT_EVENT_41, 0));
        }
        return;
    }
    // In other modes, and for group 1 of a multi reference outside these two, the pulse leaves no
    // more than m_bToolPulseSeen behind.
    if (mode == 11 || mode == 12) {
        b.m_bCaptureActive[g] = 1;
        ClampOffLocked(g);
        ClearLatchedOutputsLocked(uint8_t(g));
        m_channel->PostToClients(ModeNotice(MODE_INPUT_EVENT_120, uint8_t(g)));
    }
}

// Held for the configured time it asks the logic to learn every channel.
void CDeviceVexum::LearnAllInput(uint8_t bits) {
    CChannelBase& b = *m_pChannel;
    const int32_t k = b.m_nLearnAllInput;
    if (InputEdge(k, bits, true)) {
        // A nonzero handle means the hold is already being timed, so no second timer is started.
        if (b.m_hLearnAllTimer != 0) return;
        b.m_hLearnAllTimer = StartTimerLocked(TimerKind::LearnAll, 0, kAllChannels,
                                              uint32_t(std::max<int32_t>(0, b.m_nLearnAllDelay)));
        return;
    }
    if (!InputEdge(k, bits, false)) return;
    // Released before its time: the timer goes and no request is made.
    if (b.m_hLearnAllTimer != 0) CancelTimerLocked(b.m_hLearnAllTimer);
    b.m_hLearnAllTimer = 0;
    for (stFiringPulseInput& f : b.m_FiringPulseInput) f.learnAllWord = 0;
}

// The input was held for its time: the logic learns every channel.
void CDeviceVexum::OnLearnAllTimer(uint64_t key) {
    CChannelBase* b = m_pChannel;
    // An expiry whose key no longer matches belongs to a timer that was cancelled or replaced, and
    // is dropped.
    if (!b || b->m_hLearnAllTimer != key) return;
    b->m_bLearnAllRequest = 1;
    b->m_hLearnAllTimer = 0;
    if (m_bDebugDecode) platform::DebugTrace("\nLearn All from Input");
}

void CDeviceVexum::FiringInputsOfLowModes(uint8_t bits) {
    CChannelBase& b = *m_pChannel;
    if (b.m_nBlockUnitMode >= 10 || b.m_bMultiReference) return;
    for (int g = 0; g < CChannelBase::kGroups; ++g) {
        const stFiringPulseInput& f = b.m_FiringPulseInput[g];
        // A group whose waitFlag is set takes no pulse here, nor does one that PulseAccepted turns
        // away.
        if (f.waitFlag != 0 || !InputEdge(f.input, bits, true) || !PulseAccepted(g, f.input)) continue;
        b.m_bFiringPulse[g] = b.m_bFiringPulse2[g] = 1;
    }
}

// ---- latches released by an input ----

void CDeviceVexum::ReleaseLatch(uint8_t output, bool force) {
    if (output >= kDeviceOutputs) {
        Refused("latch release of output", output);
        return;
    }
    Session session(*this);
    ReleaseLatchLocked(output, force);
}

// Only an output that waits for an input is released; force skips the input's test.
void CDeviceVexum::ReleaseLatchLocked(uint8_t i, bool force) {
    CChannelBase* b = m_pChannel;
    if (!b) return;
    // Holds the index of the input that releases the output; -1 fails IsInput and means that
    // nothing is awaited.
    const int32_t k = b->m_nLatchState[i];
    if (!IsInput(k) || (!force && !InputActive(k, m_nInputLevels))) return;
    // During a relearn the release is only booked: the output is not switched and the channel's
    // other latched outputs stay as they are.
    if (m_bRelearnAll) {
        m_channel->PostToClients(ModeNotice(uint8_t(MODE_LATCH_RELEASED_1 + k), 0));
        b->m_nLatchState[i] = -1;
        m_bStarted[i] = 0;
        SaveLogicIOLater();
        return;
    }
    const auto record = OutputsRecord();
    const uint8_t function = record ? record->Get(i, Out::kFunction) : 0;
    SetOutputLocked(i, false, HoldType(function), false);
    m_channel->PostToClients(ModeNotice(uint8_t(MODE_LATCH_RELEASED_1 + k), 0));
    b->m_nLatchState[i] = -1;
    const uint8_t channel = record ? record->Get(i, Out::kChannel) : 0;
    if (CChannelBase::IsChannel(channel) || channel == kAllChannels) ClearLatchedOutputsLocked(channel);
    else Refused("output channel", channel);
    // RestoreLogicIO re-arms outputs that have this flag set, so it is cleared before the save is
    // requested.
    m_bStarted[i] = 0;
    SaveLogicIOLater();
    b->m_nLatchChannel[i] = 0xFF;
}

// ---- configuration ----

// An idle inverted input reads as a set bit: priming the previous bits with it
// keeps the first packet from showing an edge.
void CDeviceVexum::ApplyInputConfig(std::shared_ptr<CObjConfig> config) {
    const auto inputs = std::dynamic_pointer_cast<CObjConfigMachineInputs>(config);
    // Another kind of configuration object, or a null one, ends here without effect.
    if (!inputs) return;
    Session session(*this);
    for (int k = 0; k < kInputs; ++k) {
        if (inputs->Logic(k) != 1 || inputs->Function(k) == MI_IN_DISABLED) continue;
        // An inverted input 3 sets 0x08; a first packet of 0x08 then equals the previous bits and
        // is ignored.
        m_nPrevInputs = uint8_t(m_nPrevInputs | (1 << k));
        const uint8_t g = inputs->Channel(k);
        // HomePulses compares with its own latch, so that one needs the same priming.
        if (inputs->Function(k) == MI_IN_HOME_PULSE && g < kDeviceGroups) m_nHomeLatch[g] |= uint16_t(1 << k);
    }
}

// The outputs that waited for a release before the restart wait again.
void CDeviceVexum::RestoreLogicIO() {
    std::string text;
    // Read before the session opens, which keeps the disk access out of it.
    platform::ReadWholeFile(std::filesystem::path(m_strSettingsFolder) / kLogicIOFileName, text, kLogicIOFileMax);
    Session session(*this);
    if (!text.empty()) {
        unsigned position = 0;
        LoadLogicIO(text, &position);
    }
    CChannelBase* b = m_pChannel;
    const auto record = OutputsRecord();
    if (!b || !record) return;
    for (int i = 0; i < kDeviceOutputs; ++i) {
        if (!m_bStarted[i] || !LatchingReset(record->Get(i, Out::kFailReset))) continue;
        const uint8_t channel = record->Get(i, Out::kChannel);
        // An output that serves all channels holds the group of channel 0, while the timer below
        // still gets the original channel value.
        const uint8_t base = channel == kAllChannels ? 0 : channel;
        if (!CChannelBase::IsChannel(base)) {
            Refused("output channel", channel);
            continue;
        }
        // Keeps SetSensorState from setting the group running when its sensor connects.
        b->m_bGroupHeld[b->GroupOfChannel(base)] = 1;
        StartOutputTimer(i, false, channel);
    }
}

// ---- sensors ----

void CDeviceVexum::OnSensorChanged(uint8_t nibble) {
    Session session(*this);
    // Bit 0 is the first sensor and bit 1 the second, set while connected. A step from 0x3 to 0x2
    // gives 0x1: the first sensor was lost.
    const uint8_t changed = uint8_t(nibble ^ m_nLastSensor);
    const uint8_t type = m_nUnitMode;
    const bool twoForce = type == 2 || type == 20;
    CChannelBase* b = m_pChannel;
    const bool multi = b && b->m_bMultiReference;
    // A clear bit means a voltage input; SetInputTypes sets it for type 0.
    const bool voltage1 = !(m_config.adcInput & 1);
    // A voltage input on ADC 1 has no sensor to lose.
    if ((changed & 1) && !(voltage1 && (type == 1 || twoForce || type == 10))) {
        if (!(nibble & 1)) {
            SetSensorState(false, 0);
            ClampOnLocked(0);
            m_bSensorConnected[0] = 0;
        } else {
            SetSensorState(true, 0);
            if (type < 11 && !multi) {
                // With a firing input assigned, the returning sensor leaves the clamp as it is.
                if (!b || !IsInput(b->m_FiringPulseInput[0].input)) ClampOffLocked(0);
            } else {
                for (int g = 0; g < (type == 12 ? 2 : 1); ++g)
                    if (!b || b->m_nToolInput[g] == CChannelBase::kNoInput || b->m_nCaptureInput[g] == CChannelBase::kNoInput)
                        ClampOffLocked(g);
            }
            m_bSensorConnected[0] = 1;
        }
    }
    if ((changed & 2) && twoForce && (m_config.adcInput & 2)) {
        const bool connected = nibble & 2;
        SetSensorState(connected, 1);
        connected ? ClampOffLocked(1) : ClampOnLocked(1);
        m_bSensorConnected[1] = connected;
    }
    // Stored for changes that were passed over as well, so they do not show up again with the next
    // nibble.
    m_nLastSensor = nibble;
}

// A lost sensor turns its channel's fail outputs on and faults its group.
void CDeviceVexum::SetSensorState(bool connected, uint8_t adc) {
    // Recorded ahead of the early returns, so it follows the sensor even with no channel or during
    // an alarm.
    m_bGroupReady[adc] = connected;
    CChannelBase* b = m_pChannel;
    if (!b || b->m_bAlarm) return;
    // Inputs can hold back a reconnect but not a loss: the fault then stays set and the outputs
    // stay as they are.
    if (connected && (b->m_FiringPulseInput[adc].waitFlag != 0 || b->HasInputAssignment(adc))) return;
    if (const auto record = OutputsRecord()) {
        for (int i = 0; i < kDeviceOutputs; ++i) {
            const uint8_t f = record->Get(i, Out::kFunction);
            if (!record->Serves(i, adc)) continue;
            if (f == MI_OUT_FAIL || f == MI_OUT_CRITICAL_FAIL || f == MI_OUT_DATA_VALID)
                SetOutputLocked(uint8_t(i), !connected, HoldType(f), false);
        }
    }
    b->m_bGroupFault[adc] = connected ? 0 : 1;
    if (!connected) b->m_bGroupRunning[adc] = 0;
    else if (!b->m_bGroupHeld[adc]) b->m_bGroupRunning[adc] = 1;
}

// ---- clamps ----

void CDeviceVexum::ClampOff(int adc) {
    if (adc < 0 || adc >= kDeviceGroups) {
        // Traces count ADCs from 1, so index 2 is reported as 3.
        Refused("clamp of ADC", adc + 1);
        return;
    }
    Session session(*this);
    ClampOffLocked(adc);
}

void CDeviceVexum::ClampOn(int adc) {
    if (adc < 0 || adc >= kDeviceGroups) {
        Refused("clamp of ADC", adc + 1);
        return;
    }
    Session session(*this);
    ClampOnLocked(adc);
}

void CDeviceVexum::ClampOffLocked(int adc) {
    // The flag makes repeated calls harmless: a clamp already released sends no second output
    // word.
    if (adc < 0 || adc >= kDeviceGroups || m_bClampReleased[adc]) return;
    // Only the first two have a clamp bit in the output word; for a higher index just the flag
    // changes.
    if (adc < 2) {
        m_nOutputWord = uint16_t(m_nOutputWord & ~kClampOn[adc]);
        SendOutputsLocked();
    }
    m_bClampReleased[adc] = 1;
}

void CDeviceVexum::ClampOnLocked(int adc) {
    if (adc < 0 || adc >= kDeviceGroups || !m_bClampReleased[adc]) return;
    if (adc < 2) {
        m_nOutputWord = uint16_t(m_nOutputWord | kClampOn[adc]);
        SendOutputsLocked();
    }
    m_bClampReleased[adc] = 0;
}

void CDeviceVexum::PulseAutoClamp(int adc, int) {
    if (adc < 0 || adc >= 2) {
        Refused("clamp pulse of ADC", adc + 1);
        return;
    }
    Session session(*this);
    PulseAutoClampLocked(adc);
}

// The box clamps on the toggle's change; the word keeps its old toggle bit.
void CDeviceVexum::PulseAutoClampLocked(int adc) {
    if (m_bNoClampPulse || adc < 0 || adc >= 2) return;
    m_nOutputWord = uint16_t(m_nOutputWord ^ kClampToggle[adc]);
    SendOutputsLocked();
    m_nOutputWord = uint16_t(m_nOutputWord ^ kClampToggle[adc]);
}

// Opens no session, so the caller must hold one. The configuration goes to the box only when
// something differs from what m_config holds.
void CDeviceVexum::SetAutoClamp(uint8_t adc, uint8_t input, uint8_t inverted, uint16_t duration) {
    if (adc >= 2) return;
    uint8_t& byte = adc == 0 ? m_config.autoClamp1 : m_config.autoClamp2;
    uint16_t& time = adc == 0 ? m_config.autoClampTime1 : m_config.autoClampTime2;
    if (input == CChannelBase::kNoInput) {
        if (byte == 0) return;
        byte = 0;
        SendConfigLocked();
        return;
    }
    if (input >= kInputs) {
        Refused("auto-clamp input", input + 1);
        return;
    }
    // Bit 4: the box clamps on the rising edge, the active edge of a plain input.
    const auto next = uint8_t((1 << input) | (inverted ? 0 : 0x10));
    // A plain input 2 gives 0x14, an inverted one 0x04.
    if (next == byte && duration == time) return;
    byte = next;
    time = duration;
    SendConfigLocked();
}

void CDeviceVexum::ApplyAutoClampConfig() {
    Session session(*this);
    ApplyAutoClampConfigLocked();
}

void CDeviceVexum::ApplyAutoClampConfigLocked() {
    CChannelBase* b = m_pChannel;
    if (!b) return;
    const auto inputs = InputsRecord();
    const int groups = std::min<int>(b->m_nGroups, 2);
    for (int g = 0; g < groups; ++g) {
        // Without an inputs record both lookups count as no input, and the auto-clamp is switched
        // off below.
        const uint8_t pulse = inputs ? inputs->TestCondition(10, uint8_t(g)) : CChannelBase::kNoInput;
        const uint8_t capture = inputs ? inputs->TestCondition(11, uint8_t(g)) : CChannelBase::kNoInput;
        const auto adc = uint8_t(g);
        if (IsInput(pulse)) {
            // Bit g set means DC: with acdc 0x02 group 0 gets 25 ms and group 1 gets 10 ms.
            const bool dc = (m_config.acdc >> g) & 1;
            SetAutoClamp(adc, pulse, inputs->Logic(pulse) == 1, dc ? kAutoClampDc : kAutoClampAc);
        }
        // Comes second, so where a group has both inputs the capture input and its duration of 0
        // are what remains.
        if (IsInput(capture)) SetAutoClamp(adc, capture, inputs->Logic(capture) == 1, 0);
        if (!IsInput(pulse) && !IsInput(capture)) SetAutoClamp(adc, CChannelBase::kNoInput, 0, 0);
    }
}

void CDeviceVexum::ClearAutoClamp(uint8_t adc) {
    if (adc >= 2) {
        Refused("auto clamp of ADC", adc + 1);
        return;
    }
    Session session(*this);
    uint8_t& byte = adc == 0 ? m_config.autoClamp1 : m_config.autoClamp2;
    uint16_t& time = adc == 0 ? m_config.autoClampTime1 : m_config.autoClampTime2;
    if (byte == 0 && time == 0) return;
    byte = 0;
    time = 0;
    SendConfigLocked();
}

void CDeviceVexum::SetInverted(uint8_t adc, bool inverted) {
    if (adc > 1) {
        Refused("inversion of ADC", adc + 1);
        return;
    }
    Session session(*this);
    const uint8_t bit = uint8_t(1 << adc);
    // The bit works the other way round: cleared means inverted. From 0x03, inverting ADC 1 leaves
    // 0x01.
    const uint8_t next = inverted ? uint8_t(m_config.inverted & ~bit) : uint8_t(m_config.inverted | bit);
    if (next == m_config.inverted) return;
    m_config.inverted = next;
    SendConfigLocked();
}

void CDeviceVexum::SetInputTypes(const uint8_t type[2]) {
    Session session(*this);
    // Kept even when no frame is needed, since LoadConfigFromBlock builds adcInput from these
    // again.
    m_nInputType[0] = type[0];
    m_nInputType[1] = type[1];
    // Types 0 and 1 give 0x01.
    const uint8_t next = uint8_t((type[0] == 0 ? 1 : 0) | (type[1] == 0 ? 2 : 0));
    if (next == m_config.adcInput) return;
    m_config.adcInput = next;
    SendConfigLocked();
}

// The settings the driver decides on the box's first answer; the capture and
// device records add theirs through the channel side.
void CDeviceVexum::LoadConfigFromBlock() {
    Session session(*this);
    BoxSampling sampling;
    // A unit mode and baud rate without a sampling entry leave the converters off.
    m_config.adcEnable = SamplingFor(m_nUnitMode, m_nBaudRate, sampling) ? sampling.adcEnable : 0;
    m_channel->LoadCaptureSettings(m_config, m_nUnitMode);
    // Set after the capture settings, so the input types win over whatever those put there.
    m_config.adcInput = uint8_t((m_nInputType[0] == 0 ? 1 : 0) | (m_nInputType[1] == 0 ? 2 : 0));
    // Runs last because it reads acdc from m_config and may send the whole block, which must be
    // complete by then.
    ApplyAutoClampConfigLocked();
}
