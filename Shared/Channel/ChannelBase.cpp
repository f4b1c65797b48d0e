/*
 * Keeps the state of a block of channels and its groups: which machine input or output serves
 * which group, whether a group is held or running, and the capture windows. New machine records
 * come in through SetMachineInputs and SetMachineOutputs, which rebuild the lookup tables from
 * them; the outputs record may also release a held group through ClearInputWait. Messages leave
 * through two queues, the second one used while a remote client is connected.
 */
#include "Shared/Contracts/ChannelBase.h"

#include <algorithm>
#include <string>

#include "Platform/Trace.h"

namespace {

void Refused(const char* operation, int index) {
    platform::DebugTrace(std::string("Channel block: ") + operation + " refused index " + std::to_string(index));
}

bool SingleGroupUnit(int32_t unitMode) { return unitMode == 1 || unitMode == 10; }

}  // namespace

// ResetState does not touch these three arrays, so they get their empty values here. A latch state
// of -1 lies outside 0 to 3, the range ClearInputWait takes as latched.
CChannelBase::CChannelBase() {
    std::fill(std::begin(m_nPostedReference), std::end(m_nPostedReference), -1);
    std::fill(std::begin(m_nLatchState), std::end(m_nLatchState), -1);
    std::fill(std::begin(m_nLatchChannel), std::end(m_nLatchChannel), kNoInput);
    ResetPartProfile();
    ResetState();
}

CBlockTask::CBlockTask(Work work) : CCmdBase(kCode), m_work(std::move(work)) {}
CBlockTask::~CBlockTask() = default;

void CBlockTask::Run(CChannelBase& block) const {
    if (m_work) m_work(block);
}

// With a queue the work runs later, on whichever block is passed to Run, so what it captures must
// live until then; block is used just for the direct call without a queue.
void HandToCommandLoop(CommandQueue* queue, CChannelBase& block, CBlockTask::Work work) {
    if (queue) queue->enqueue(std::make_shared<CBlockTask>(std::move(work)));
    else if (work) work(block);
}

// Members go in reverse order; the records, curves and learn lists free themselves.
CChannelBase::~CChannelBase() = default;

void CChannelBase::OnCommand(int) {}
void CChannelBase::SetObject(ObjConfigPtr) {}
void CChannelBase::OnRearm(int) {}
void CChannelBase::OnEvent(int, int) {}
void CChannelBase::OnValue(int) {}
void CChannelBase::OnRelearnAll() {}

// With two groups channel 1 belongs to group 1, with one group it falls back to group 0. A channel
// out of range gets kNoGroup.
uint8_t CChannelBase::GroupOfChannel(int c) const {
    if (!IsChannel(c)) return kNoGroup;
    if (SingleGroupUnit(m_nBlockUnitMode) || m_bMultiReference) return 0;
    return c < std::min<int>(m_nGroups, kGroups) ? uint8_t(c) : 0;
}

// Sets the channel records to their defaults and drops the output map and input assignments. The
// notice value depends on the unit mode, so the mode must be set before this runs. Held and
// running flags are left alone.
void CChannelBase::ResetState() {
    const int32_t notice = (m_nBlockUnitMode == 11 || m_nBlockUnitMode == 12) ? 100 : 10;
    for (auto& r : m_ChannelRec) {
        r = ChannelStateRecord{};
        r.startIndexMode = 2;
        r.startThreshold = 100;
        SetSharedByte(r.learningState, 2);
        r.reserved14 = 2;
        r.modeNotice = notice;
    }
    std::fill(std::begin(m_bFirstCurve), std::end(m_bFirstCurve), 1);
    std::fill(std::begin(m_nOutputMap), std::end(m_nOutputMap), -1);
    for (int g = 0; g < kGroups; ++g) {
        m_FiringPulseInput[g].input = -1;
        m_FiringPulseInput[g].polarity = 0;
        m_FiringPulseInput[g].value = 0;
        m_nHomeInput[g] = kNoInput;
        m_nToolInput[g] = kNoInput;
        m_nCaptureInput[g] = kNoInput;
    }
    std::fill(std::begin(m_nGroupCapture), std::end(m_nGroupCapture), 2);
    m_nLearnAllInput = -1;
    m_hLearnAllTimer = 0;
    m_nBcdInput = kNoInput;
}

void CChannelBase::ClearFiringInput(uint8_t input, uint8_t groupKept) {
    for (int g = 0; g < kGroups; ++g) {
        if (g == groupKept || m_FiringPulseInput[g].input != int32_t(input)) continue;
        m_FiringPulseInput[g].input = -1;
        // A group that loses its firing input while its reference is -1 gets a first one, 10 for
        // group 1 and 0 for the others; a reference already set stays.
        if (m_nCurReference[g] == -1) m_nCurReference[g] = g == 1 ? 10 : 0;
    }
}

// Each input takes exactly the assignment of its function now: whatever it
// had before is taken away first, so a reconfigured input leaves no stale
// home, tool, capture or Learn All assignment behind.
void CChannelBase::SetMachineInputs(std::shared_ptr<CObjConfigMachineInputs> record) {
    m_spMachineInputs = record;
    if (!record) return;
    const CObjConfigMachineInputs& in = *record;
    auto dropFromGroups = [&](uint8_t k) {
        for (int g = 0; g < kGroups; ++g) {
            if (m_nHomeInput[g] == k) m_nHomeInput[g] = kNoInput;
            if (m_nToolInput[g] == k) m_nToolInput[g] = kNoInput;
            if (m_nCaptureInput[g] == k) m_nCaptureInput[g] = kNoInput;
        }
        if (m_nLearnAllInput == k) m_nLearnAllInput = -1;
    };

    // Cleared before the loop because the first BCD1 input wins; for the other functions a later
    // input overwrites an earlier one of the same group.
    m_nBcdInput = kNoInput;
    for (int i = 0; i < kInputs; ++i) {
        const auto k = uint8_t(i);
        const uint32_t function = in.Function(i);
        const uint8_t group = in.Channel(i);
        const uint8_t pulseGroup = group > 1 ? 0 : group;  // tool and capture inputs serve groups 0 and 1
        const bool firing = function == MI_IN_FIRING_PULSE && IsGroup(group);
        dropFromGroups(k);
        // The group that keeps this input is spared, so sending the same setup again does not hand
        // it a new reference. Any other function passes kNoGroup, which takes the input from each
        // group that had it.
        ClearFiringInput(k, firing ? group : kNoGroup);
        switch (function) {
        case MI_IN_HOME_PULSE:
            if (IsGroup(group)) m_nHomeInput[group] = k;
            else Refused("home input of group", group);
            break;
        case MI_IN_TOOL_PULSE:
            m_nToolInput[pulseGroup] = k;
            break;
        case MI_IN_TOOL_CAPTURE:
            m_nCaptureInput[pulseGroup] = k;
            break;
        case MI_IN_LEARN_ALL:
            m_nLearnAllInput = k;
            m_nLearnAllDelay = int32_t(in.Timeout(i));
            break;
        case MI_IN_FIRING_PULSE:
            if (!firing) {
                Refused("firing input of group", group);
                break;
            }
            m_FiringPulseInput[group].input = k;
            m_FiringPulseInput[group].polarity = in.Logic(i);
            m_FiringPulseInput[group].value = int32_t(in.Timeout(i));
            break;
        case MI_IN_BCD1:
            if (m_nBcdInput == kNoInput) m_nBcdInput = k;
            break;
        default:
            break;
        }
    }
}

void CChannelBase::SetMachineOutputs(std::shared_ptr<CObjConfigMachineOutputs> record) {
    m_spMachineOutputs = std::move(record);
    // The evaluation takes up the new contacts (relay states) at once.
    OutputEvents().Notify();
    std::fill(std::begin(m_nOutputMap), std::end(m_nOutputMap), -1);
    const auto held = m_spMachineOutputs.load();
    if (!held) return;
    const CObjConfigMachineOutputs& out = *held;
    const int count = std::min<int>(m_nOutputCount, kOutputs);
    for (int k = 0; k < count; ++k) {
        const uint8_t function = out.Get(k, CObjConfigMachineOutputs::kFunction);
        const uint8_t channel = out.Get(k, CObjConfigMachineOutputs::kChannel);
        // A higher function number would index past the map, where function f and channel c sit at
        // f * kChannels + c. When two outputs claim one place, the higher output number stays.
        if (function >= kOutputFunctions) continue;
        if (channel == kOutputAllChannels) {
            for (int c = 0; c < kChannels; ++c) m_nOutputMap[function * kChannels + c] = k;
        } else if (IsChannel(channel)) {
            m_nOutputMap[function * kChannels + channel] = k;
        }
    }
    const int group = out.m_nIndex;
    if (!IsGroup(group)) return;
    const bool triggerInputs = m_spMachineInputs.load() && m_spMachineInputs->GetByte(10) != 0;
    // The record's index is read as a group. A held group is let go when its own byte is 0 and no
    // inputs record has a nonzero byte 10; ClearInputWait may still decline.
    if (m_bGroupHeld[group] && out.GetByte(uint8_t(group)) == 0 && !triggerInputs) ClearInputWait(uint8_t(group));
}

void CChannelBase::ResetChannelConfigs(uint8_t c) {
    if (!IsChannel(c)) {
        Refused("ResetChannelConfigs of channel", c);
        return;
    }
    // New records in place of the held ones: a reader keeps the record it took.
    auto renew = [](auto& slot) {
        slot.Amend([](auto& record) { record.Reset(); });
    };
    renew(m_spConfigTime[c]);
    renew(m_spConfigDistance[c]);
    renew(m_spConfigLearn[c]);
    renew(m_spConfigGUI[c]);
    const int32_t mode = m_nBlockUnitMode;
    // Unit modes 21 and 22 are judged by CDA-L as the modes below 10 are:
    // preset 10 would leave them without a CDA-L limit.
    const uint8_t preset = (mode == 11 || mode == 12) ? 112 : (mode == 10 || mode == 20) ? 10 : 1;
    // Unit mode 11 gives 112 here, 20 gives 10, and 21 gives 1.
    m_spConfigPostAnalysis[c].Amend([preset](CObjConfigPostAnalysis& record) { record.SetByte(100, preset); });
}

bool CChannelBase::HasInputAssignment(uint8_t g) const {
    if (!IsGroup(g)) return false;
    return std::any_of(std::begin(m_bInputWait[g]), std::end(m_bInputWait[g]), [](uint8_t b) { return b != 0; });
}

// Sets a group running again and returns true, unless an input is still marked as waiting or a
// latched input belongs to a channel of the group; then nothing changes.
bool CChannelBase::ClearInputWait(uint8_t g) {
    if (!IsGroup(g)) {
        Refused("ClearInputWait of group", g);
        return false;
    }
    if (HasInputAssignment(g)) return false;
    for (int i = 0; i < kInputs; ++i) {
        const bool latchedToInput = m_nLatchState[i] >= 0 && m_nLatchState[i] <= 3;
        if (latchedToInput && GroupOfChannel(m_nLatchChannel[i]) == g) return false;
    }
    // Single-group units keep these flags in group 0: in mode 10 a call for group 1 releases group
    // 0.
    const uint8_t target = SingleGroupUnit(m_nBlockUnitMode) ? 0 : g;
    m_bGroupHeld[target] = 0;
    m_bGroupRunning[target] = 1;
    m_bGroupFault[target] = 0;
    return true;
}

void CChannelBase::ResendMachineInputs() {
    if (!m_pqOutA) return;
    if (const auto inputs = m_spMachineInputs.load()) m_pqOutA->enqueue(RecordCommand(*inputs));
    if (const auto outputs = m_spMachineOutputs.load()) m_pqOutA->enqueue(RecordCommand(*outputs));
}

void CChannelBase::PostToClients(CmdPtr cmd) {
    if (!cmd) return;
    if (m_pqOutA) m_pqOutA->enqueue(cmd);
    // Both queues get the same command object, so it must not be changed once posted. Without a
    // connected remote client the second queue is skipped and does not fill up.
    if (m_pqOutB && m_pbRemoteConnected && m_pbRemoteConnected->load()) m_pqOutB->enqueue(cmd);
}

void CChannelBase::SetGroupHeld(uint8_t held, uint8_t g, bool updateRunning) {
    if (!IsGroup(g)) {
        Refused("SetGroupHeld of group", g);
        return;
    }
    m_bGroupHeld[g] = held;
    if (updateRunning) m_bGroupRunning[g] = held ? 0 : 1;
}

void CChannelBase::SetGroupRunning(uint8_t g, bool on) {
    if (!IsGroup(g)) {
        Refused("SetGroupRunning of group", g);
        return;
    }
    // A held group cannot be started here; it must be released first, through SetGroupHeld or
    // ClearInputWait.
    if (!on) m_bGroupRunning[g] = 0;
    else if (!m_bGroupHeld[g]) m_bGroupRunning[g] = 1;
}

uint8_t CChannelBase::IsGroupHeld(uint8_t g) const { return IsGroup(g) ? m_bGroupHeld[g].load() : uint8_t(0); }

void CChannelBase::SetToolCaptureWindow(uint8_t g) {
    if (!IsGroup(g) || m_nCaptureLead[g] != 0 || m_nCaptureTail[g] != 0) return;
    const auto& time = m_spConfigTime[g].load();
    if (!time) return;
    const double a = double(uint32_t(time->GetInt(0)));
    const double b = time->GetInt(1);
    // b is the lead in thousandths of a: a = 2000 and b = 250 give a lead of 500 and a tail of
    // 1500. The tail is the remainder, so rounding loses nothing.
    const auto lead = int64_t(b / 1000.0 * a);
    m_nCaptureLead[g] = int32_t(lead);
    m_nCaptureTail[g] = int32_t(int64_t(a) - lead);
}

void CChannelBase::SetFiringCaptureWindow(uint8_t g) {
    if (!IsGroup(g)) return;
    const double rate = m_nSampleRate;
    const double w = m_FiringPulseInput[g].value;
    const int32_t input = m_FiringPulseInput[g].input;
    const double delay = (m_spMachineInputs && input >= 0 && input < kInputs)
                             ? double(uint16_t(m_spMachineInputs->GetShort(uint8_t(input))))
                             : 0.0;
    // A distance record takes precedence and doubles both values. With rate 1000, value 100 and
    // delay 50 it gives tail 200 and span 100; a time record gives tail 100 plus GetInt(2) and
    // span 50.
    if (m_spConfigDistance[g]) {
        m_nCaptureTail[g] = int32_t(2.0 * (w / 1000.0 * rate));
        if (m_spMachineInputs) m_nCaptureSpan[g] = 2 * int32_t(rate * delay / 1000.0);
    } else if (m_spConfigTime[g]) {
        m_nCaptureTail[g] = int32_t(w / 1000.0 * rate + m_spConfigTime[g]->GetInt(2));
        if (m_spMachineInputs) m_nCaptureSpan[g] = int32_t(rate * delay / 1000.0);
    }
}

void CChannelBase::ResetPartProfile() { m_spPartProfile.store(std::make_shared<stPartProfile>()); }

void CChannelBase::SetCurReference(uint8_t g, int8_t index) {
    if (!IsGroup(g)) {
        Refused("SetCurReference of group", g);
        return;
    }
    m_nCurReference[g] = index;
}

int32_t CChannelBase::NextReference() { return ++m_nCurReference[0]; }
