// Putting channels back into operation and feeding the command loop: the
// re-arm of a channel and its learn timeout, the fault reset of every channel,
// the learn trigger, the wire-chop pipeline, the part lists and the records of
// a stored buffer replayed into the logic's own input queue.

#include <algorithm>
#include <chrono>

#include "Platform/Trace.h"
#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/AnalyzerBase.h"
#include "Shared/Contracts/DeviceBase.h"
#include "Shared/Contracts/OPCBridgeBase.h"
#include "Shared/Contracts/ParserBase.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "StrivelLogic/StrivelServer/Storage/PartFiles.h"
#include "StrivelLogic/StrivelServer/RecordBuffer.h"
#include "StrivelLogic/StrivelServer/Unit.h"

namespace {

// Five minutes, used when channel 0 holds no learn record.
constexpr int32_t kDefaultLearnTimeoutMs = 300000;
constexpr uint8_t kEveryChannelRearmed = 0xFF;
constexpr uint8_t kLearnTriggerRelearnBits = 7;
constexpr uint8_t kLearnTriggerAskedBits = 6;
constexpr uint8_t kLearnTriggerNotify = 0x40;
constexpr uint8_t kMultiReferenceFromPart = 2;

uint8_t DeviceItem(const CChannelBase& b, uint8_t id) { return b.m_spConfigDevice ? b.m_spConfigDevice->GetByte(id) : 0; }

// Keeps a count usable as a loop limit over the tables that have one entry per channel.
int32_t CappedRefCount(int32_t n) { return std::clamp<int32_t>(n, 0, CChannelBase::kChannels); }

// Under the analyzers' locks: a cycle thread may be storing the channel's reference.
bool HasReference(const CUnit& u, const CChannelBase& b, int c) {
    const auto locks = u.LockAnalyzers();
    return b.m_spLearnCurve[c] != nullptr;
}

}  // namespace

// Channel 0's learn record sets the delay for every channel. No value means that no timer is
// started, which differs from 0, a timer that is due at once.
std::optional<int32_t> CUnit::LearnTimeoutDelay(const CChannelBase& b) {
    const auto& learn = b.m_spConfigLearn[0].load();
    if (!learn) return kDefaultLearnTimeoutMs;
    // A nonzero byte 10 switches the timeout off. Otherwise 60 in the low bits gives 60000 ms,
    // while 0xFFFF reads as -1 second and is raised to 0.
    if (learn->GetByte(10) != 0) return std::nullopt;
    // The low 16 bits are signed seconds.
    return std::max<int32_t>(0, int32_t(int16_t(learn->GetUInt(0))) * 1000);
}

// A device that is not ready outranks a faulted channel, and both are sent with the value 1. The
// caller's value goes out only with kind 0.
void CUnit::SetLearnGroupState(uint8_t g, uint8_t otherValue) {
    if (!m_spOPCBridge || !CChannelBase::IsGroup(g)) return;
    uint8_t kind = 0, value = otherValue;
    if (m_pDevice && !m_pDevice->m_bGroupReady[g]) {
        kind = 4;
        value = 1;
    } else if (m_pChannel && m_pChannel->m_ChannelRec[g].channelState == 3) {
        kind = 3;
        value = 1;
    }
    m_spOPCBridge->SetGroupState(g, kind, value);
}

void CUnit::PostUnitSettings() {
    if (!m_pChannel || !m_pChannel->m_spConfigDevice) return;
    PostRecord(m_pChannel->m_spConfigDevice.load());
    SaveConfigFile(CFGFILE_DEVICE, 0);
}

// The fault is cleared first, then the old timer is cancelled, the references restarted and a new
// timer armed. Kept in this order, an old timeout cannot end the new learning.
void CUnit::RearmChannel(uint8_t c, uint8_t capture) {
    if (!m_pChannel || !CChannelBase::IsChannel(c)) {
        platform::DebugTrace("RearmChannel of channel " + std::to_string(c) + " refused");
        return;
    }
    CChannelBase& b = *m_pChannel;
    const uint8_t g = GroupOfChannelIndex(c);
    if (!CChannelBase::IsGroup(g)) return;
    ChannelStateRecord& rec = b.m_ChannelRec[c];
    // This comes before the bridge is told, as the kind sent below depends on the channel state.
    // Other states are left as they are.
    if (rec.channelState == 2 || rec.channelState == 3) {
        rec.channelState = 1;
        SetChannelFaultOutputs(c, false);
    }
    if (m_spOPCBridge) {
        // Here every state is published with the value 1.
        uint8_t kind = 0;
        if (m_pDevice && !m_pDevice->m_bGroupReady[g]) kind = 4;
        else if (b.m_ChannelRec[g].channelState == 3) kind = 3;
        m_spOPCBridge->SetGroupState(g, kind, 1);
    }
    PostMode(MODE_HELD_CYCLE, c);
    // A capture of 0 leaves the group's present setting alone.
    if (capture != 0) b.m_nGroupCapture[g] = capture;
    if ((m_nUnitMode == 1 && c == 0) || (m_nUnitMode == 2 && c < 2)) StartLearnSetup(c);
    if (c < kGroups && m_LearnTimer[c].timer) {
        if (m_hTimerQueue) m_hTimerQueue->Cancel(m_LearnTimer[c].timer);
        m_LearnTimer[c].timer = 0;
    }

    RestartReferences(c);

    // Clears the mark that OnLearnTimeout sets to 9 in the same byte, so the settings posted and
    // saved next no longer show the timeout.
    b.m_spConfigDevice.Amend([c](CObjConfigDevice& d) { d.SetByte(uint8_t(10 + c), 0); });
    PostUnitSettings();
    b.m_bLearnStart[c] = 1;

    if (c < kGroups) {
        stLearnTimer& t = m_LearnTimer[c];
        t.channel = c;
        t.owner = this;
        const auto delay = LearnTimeoutDelay(b);
        // Unit mode 1 arms a timer for channel 0 only, modes above 1 for each channel below
        // kGroups, and mode 0 for none.
        const bool armed = (m_nUnitMode == 1 && c == 0) || m_nUnitMode > 1;
        if (delay && armed && m_nHPXMode != 1 && m_hTimerQueue) {
            // The callback holds a plain pointer to the unit, so the timer must be cancelled or
            // done before the unit is destroyed.
            CUnit* unit = this;
            t.timer = m_hTimerQueue->Start(std::chrono::milliseconds(*delay), std::chrono::milliseconds(0),
                                           [unit, c] { unit->OnLearnTimeout(c); });
        }
    }
    // A held group is re-armed but does not start running here.
    if (!b.m_bGroupHeld[g]) b.m_bGroupRunning[g] = 1;
}

// RearmChannel has checked the channel block, which is used here without a test. Only unit modes 1
// and 10 and multi-reference units restart their reference selection; mode 2 otherwise just sets
// the channel's learning state, and the remaining modes do nothing.
void CUnit::RestartReferences(uint8_t c) {
    CChannelBase& b = *m_pChannel;
    const bool multi = b.m_bMultiReference != 0;
    if (!(m_nUnitMode == 1 || m_nUnitMode == 10 || multi)) {
        if (m_nUnitMode == 2) SetSharedByte(b.m_ChannelRec[c].learningState, 2);
        return;
    }
    if (m_pAnalyzer[0]) m_pAnalyzer[0]->ResetChannel(-1);
    if (m_pParser[0]) m_pParser[0]->ResetChannel(-1);
    const int32_t item100 = DeviceItem(b, 100);
    const int32_t item110 = CappedRefCount(DeviceItem(b, 110));
    const int groups = m_nUnitMode == 20 ? 2 : 1;
    for (int h = 0; h < groups; ++h) {
        // The current reference of -1 is no valid index, so none is selected yet, whereas
        // selectFirst starts at index 0.
        const auto selectByPulse = [&] {
            b.m_nRefCount[h] = item110;
            b.m_nCurReference[h] = -1;
        };
        const auto selectFirst = [&](int32_t count) {
            b.m_nRefCount[h] = count;
            b.m_nCurReference[h] = 0;
        };
        // A BCD input takes precedence over the home and firing pulse inputs, and leaves the
        // reference count and the current reference as they are.
        if (b.m_nBcdInput != CChannelBase::kNoInput) {
            b.m_bSeqLearning[0] = 1;
        } else if (b.m_nHomeInput[h] == CChannelBase::kNoInput) {
            // Without a home input, a firing pulse input and a nonzero item 100 select by pulse.
            // Otherwise a multi-reference unit whose item 110 is 4 gets a count of 4 starting at
            // reference 0, and any other unit a count of 1.
            if (b.m_FiringPulseInput[h].input >= 0 && item100 != 0) selectByPulse();
            else selectFirst(multi ? item110 : 1);
            b.m_bSeqLearning[h] = 1;
        } else {
            // With a home input, a multi-reference unit selects by pulse only if item 100 is set
            // and else begins with one reference. Without multi-reference, unit mode 10 begins at
            // a count of 0 and mode 1 at 1.
            if (multi) {
                if (item100 != 0) selectByPulse();
                else selectFirst(1);
            } else {
                selectFirst(m_nUnitMode == 10 ? 0 : 1);
            }
            b.m_bSeqLearning[h] = 1;
        }
        PostMode(MODE_REFERENCE_RESET, uint8_t(h));
    }
}

void CUnit::OnLearnTimeout(uint8_t c) {
    if (!m_pChannel || !CChannelBase::IsChannel(c)) return;
    CChannelBase& b = *m_pChannel;
    const uint8_t g = GroupOfChannelIndex(c);
    if (!CChannelBase::IsGroup(g)) return;
    // Published before the channel enters state 3 below, so a ready group that was not yet faulted
    // is reported with kind 0 and value 0.
    SetLearnGroupState(g, 0);
    if (m_nUnitMode < 3) {
        // Puts back the device byte that the group's timer entry has kept.
        b.m_spConfigDevice.Amend([&](CObjConfigDevice& d) { d.SetByte(uint8_t(20 + g), m_LearnTimer[g].saved); });
        if (m_pDevice) m_pDevice->OnLearnCycle();
    }
    PostMode(MODE_CHANNEL_REARMED, uint8_t(c + 1));
    b.m_ChannelRec[c].channelState = 3;
    SetChannelFaultOutputs(c, true);
    b.m_bGroupRunning[g] = 0;
    // Written before the settings are posted, so both the clients and the saved file get the
    // timeout mark.
    b.m_spConfigDevice.Amend([c](CObjConfigDevice& d) { d.SetByte(uint8_t(10 + c), 9); });
    PostUnitSettings();
    {
        // The timer's thread meets the cycle thread, which judges with the reference under its analyzer's lock.
        const auto locks = LockAnalyzers();
        b.m_spLearnCurve[c].reset();
        b.m_spRunCurve[c].reset();
    }
    // The index that the re-arm armed.
    if (c < kGroups) m_LearnTimer[c].timer = 0;
    b.m_bLearnStart[c] = 0;
    SetSharedByte(b.m_ChannelRec[c].learningState, 0);
    SaveLogicState();
}

void CUnit::ResetFaults(uint8_t capture) {
    PostMode(MODE_CHANNEL_REARMED, kEveryChannelRearmed);
    if (!m_pChannel) return;
    CChannelBase& b = *m_pChannel;
    const int groups = m_nUnitMode == 20 ? 2 : 1;
    // Keeps the last group's value after the loop. The re-arm below uses it only where there is a
    // single group.
    int count = 0;
    for (int h = 0; h < groups; ++h) {
        const int base = h == 1 ? 1 : 0;
        if (m_nUnitMode == 12 || m_nUnitMode == 22) count = 2;
        else if (m_nUnitMode == 11 || m_nUnitMode == 21) count = 1;
        else count = uint8_t(b.m_nRefCount[h]);
        // The second group starts at channel 1, so in unit mode 20 with one reference each the
        // loop reaches channels 0 and 1.
        for (int i = 0; i < count && base + i < kChannels; ++i) UpdateChannelEvents(uint8_t(base + i), 1);
    }
    const bool multi = b.m_bMultiReference != 0;
    // The marks are set from the present count first, because re-arming channel 0 can change both
    // the count and the current reference.
    if (multi) {
        b.m_nCurReference[0] = 0;
        for (int i = 0; i < CappedRefCount(b.m_nRefCount[0]); ++i) b.m_bSetupPending[i] = 1;
    }
    RearmChannel(0, capture);
    // Unit mode 10 re-arms channel 0 alone, mode 20 and a multi-reference mode 2 re-arm 0 and 1,
    // and the others go by the count. With three references channels 0 to 2 are re-armed, and
    // higher channels never are here.
    if (m_nUnitMode == 10 || m_nUnitMode == 20 || multi) {
        if (m_nUnitMode == 2 || m_nUnitMode == 20) RearmChannel(1, capture);
    } else {
        if (count >= 2) RearmChannel(1, capture);
        if (count >= 3) RearmChannel(2, capture);
    }
    b.m_bHomeSeen = 1;
}

void CUnit::OnLearnTrigger() {
    // Cleared before the checks, so the loading mark also ends when there is no named part to
    // learn.
    m_bPartLoading = 0;
    if (!m_pChannel) return;
    CChannelBase& b = *m_pChannel;
    const auto part = b.m_spPartProfile.load();
    if (!part || part->m_strName.empty()) return;
    // The clients dropped their records when the load began: they get the
    // part's, as a client that connects gets the unit's, with the report.
    SendRecordReport();
    SendState(true);
    if (m_nUnitMode == 11) PostMode(MODE_DROP_OVERLAY, 0);
    PostMode(MODE_REFERENCE_RESET, 0);

    const uint8_t t = DeviceItem(b, 33);
    bool relearnt = false;
    // A byte of 0x41 relearns everything and also notifies. A value of 2 or 3 in the low bits
    // leaves it to the load option, and relearns everything only if that is 1.
    if ((t & kLearnTriggerRelearnBits) == 1 || ((t & kLearnTriggerAskedBits) == 2 && part->m_nLoadOption == 1)) {
        RelearnAll();
        relearnt = true;
        if (m_nUnitMode < 3)
            for (int h = 0; h < GroupCount(m_nUnitMode); ++h) {
                b.m_bFirstCurve[h] = 1;
                StartLearnSetup(uint8_t(h));
            }
    } else if (DeviceItem(b, 100) == kMultiReferenceFromPart) {
        // Here only the references that are missing are learnt again; those that came with the
        // part are kept.
        for (int i = 0; i < CappedRefCount(b.m_nRefCount[0]); ++i)
            if (!HasReference(*this, b, i)) {
                RelearnChannel(uint8_t(i));
                relearnt = true;
            }
    } else {
        // A single enabled channel without a reference makes all of them relearn, so the search
        // stops at the first one.
        for (int i = 0; i < kChannels; ++i)
            if (b.m_ChannelRec[i].channelEnabled != 0 && !HasReference(*this, b, i)) {
                RelearnAll();
                relearnt = true;
                break;
            }
    }
    if (t & kLearnTriggerNotify) PostMode(relearnt ? MODE_RESET_REQUEST : MODE_ALARM, 0);
}

// Events with bit 0 set post an immediate event if the condition has that bit too, and leave the
// queue alone. Other events add one decision to the channel's delay queue.
void CUnit::UpdateChannelEvents(uint8_t c, uint8_t events) {
    if (!m_pChannel || !m_pChannel->m_spMachineOutputs) return;
    if (c >= kGroups) return;  // the wire-chop conditions exist for channels 0 to 2
    CChannelBase& b = *m_pChannel;
    // The slot is read once more and held, since it may have been changed after the first test;
    // the reference below then stays valid.
    const auto held = b.m_spMachineOutputs.load();
    if (!held) return;
    const auto& outputs = *held;
    // The output map is one flat table with a row of kChannels entries for each output kind. An
    // entry outside the output range falls back to output 0.
    const int32_t mapped = b.m_nOutputMap[MI_OUT_WIRECHOP * CChannelBase::kChannels + c];
    const uint8_t o = mapped >= 0 && mapped < CObjConfigMachineOutputs::kOutputs ? uint8_t(mapped) : 0;
    const uint8_t f = outputs.TestCondition(uint8_t(20 + c), o);
    if (events & 1) {
        if (f & events) PostEvent(b.m_ChannelRec[c].wireChopEvent);
        return;
    }
    auto& queue = m_qWireChop[c];
    queue.enqueue((f & events) != 0);
    // With a station of 2, the first two curves post 0 and the third posts the decision of the
    // first.
    const size_t station = outputs.TestCondition(uint8_t(25 + c), o);
    bool last = false;
    bool popped = false;
    // The chop happens `station` curves after the curve that decided it.
    while (queue.size_approx() > station + 1 && queue.try_dequeue(last)) popped = true;
    // If the station was lowered, the loop above first drops the surplus. Only the decision taken
    // last counts, and this step leaves exactly `station` entries waiting.
    if (queue.size_approx() > station && queue.try_dequeue(last)) popped = true;
    PostEvent(b.m_ChannelRec[c].wireChopEvent, popped && last ? 1 : 0);
}

void CUnit::PostPartList(uint8_t kind) {
    const std::string list = strivel::storage::CPartStore(m_DataFolder).ListPartFiles(kind, "");
    PostRecord(std::make_shared<CObjCmdGeneric>(kind == 0 ? GEN_PART_LIST : GEN_IO_LIST, list));
}

// Each body is copied into its own command, because the view may end before the queue is worked
// off.
void CUnit::PostRecordsFromBuffer(std::string_view records) {
    storedrecords::ForEachRecord(records, [this](uint8_t code, std::string_view body) {
        PostToInput(std::make_shared<CCmdBase>(code, std::string(body)));
    });
}
