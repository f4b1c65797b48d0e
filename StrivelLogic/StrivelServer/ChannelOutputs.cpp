// A channel's set-up and state as the cycle, device and command-loop threads
// share them: the set-up capture evaluation and the measuring range, the
// learning start, the set-up state notices, the fault and alarm outputs, the
// client hold, the channel reset and what the OPC bridge is told.

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "Platform/Trace.h"
#include "Shared/Channel/SampleRing.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/AnalyzerBase.h"
#include "Shared/Contracts/DeviceBase.h"
#include "Shared/Contracts/OPCBridgeBase.h"
#include "Shared/Contracts/ParserBase.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "StrivelLogic/StrivelServer/Unit.h"

namespace {

constexpr int kStrokeEndDistance = 500;  // raw distance at or below which the stroke is over
constexpr int kRestBand = 30;            // raw distance band of a distance at rest
constexpr int32_t kNoFiringPulseWindow = 30000;  // ms a recording without a firing pulse waits

bool IsFailFunction(uint8_t function) { return function == MI_OUT_FAIL || function == MI_OUT_CRITICAL_FAIL; }

// One peak of the recording and its half-height edges.
struct SetupPeak {
    int index = -1;          // force peak
    int value = 0;
    // A distance recording interleaves its values, forces at even and distances at odd indices, so
    // this index is odd.
    int distanceIndex = -1;  // distance peak (distance recordings)
    int left = -1;
    int right = -1;
};

// The first largest force value at least `minimum` from index `from` on; index -1 when none.
SetupPeak FindPeak(const int16_t* v, int count, int from, int step, int minimum, bool distance) {
    SetupPeak p;
    int distanceMax = 0;
    for (int i = from; i < count; i += step) {
        // Strictly greater keeps the first of equal peaks: 80, 120, 120 gives the index of the
        // first 120. The distance maximum is taken over the same stretch without a minimum and
        // need not lie beside the force peak.
        if (v[i] >= minimum && (p.index < 0 || v[i] > p.value)) {
            p.index = i;
            p.value = v[i];
        }
        if (distance && i + 1 < count && (p.distanceIndex < 0 || v[i + 1] > distanceMax)) {
            p.distanceIndex = i + 1;
            distanceMax = v[i + 1];
        }
    }
    return p;
}

// The half-height edges; false when one of them is missing.
bool FindEdges(const int16_t* v, int count, int step, SetupPeak& p) {
    // Walks outward from the peak to the first value under half on either side, then steps back in
    // by two. A peak of 200 with values under 100 at indices 40 and 60 gives edges 42 and 58. A
    // very narrow peak can get a right edge before its left one, which the caller's width check
    // rejects.
    const int half = p.value / 2;
    p.left = p.right = -1;
    for (int j = p.index; j > 0; j -= step)
        if (v[j] < half) {
            p.left = j + 2;
            break;
        }
    for (int j = p.index; j < count; j += step)
        if (v[j] < half) {
            p.right = j - 2;
            break;
        }
    return p.left >= 0 && p.right >= 0;
}

}  // namespace

uint8_t CUnit::GroupOfChannelIndex(uint8_t channel) const {
    // In unit modes 2, 12 and 20 a channel is its own group; in the others group 0 serves all
    // channels. The result is not range-checked here, so ResetChannelState tests it with IsGroup.
    return (m_nUnitMode == 2 || m_nUnitMode == 12 || m_nUnitMode == 20) ? channel : 0;
}

// Overrides a state pair before it goes to the bridge. A group that is not ready becomes 4/1,
// except that with keepNotReady a state already 4 keeps its value. A ready group whose record is
// in channel state 3 becomes 3/1. So 2/2 turns into 4/1 for an unready group and passes unchanged
// for a ready one in another state.
void CUnit::CorrectGroupState(uint8_t group, uint8_t& state, uint8_t& value, bool keepNotReady) const {
    if (!m_pDevice || !CChannelBase::IsGroup(group)) return;
    if (!m_pDevice->m_bGroupReady[group]) {
        if (!(keepNotReady && state == 4)) {
            state = 4;
            value = 1;
        }
    } else if (m_pChannel && m_pChannel->m_ChannelRec[group].channelState == 3) {
        state = 3;
        value = 1;
    }
}

// Measures a set-up recording: the peak, its width, then the settings derived from them. True
// means the settings were written and passEvent was posted. False has two meanings: after fail()
// the capture has failed and code 130 is posted, while a bare false, as for a stroke still moving,
// posts no code.
bool CUnit::EvaluateSetupCapture(uint8_t g) {
    if (!m_pChannel || !CChannelBase::IsGroup(g)) return false;
    CChannelBase& b = *m_pChannel;
    // Held for the whole evaluation: a concurrent stop cannot free it under us.
    const std::shared_ptr<stSampleRing> ring = b.m_spSampleRing[g].load();
    if (!ring || !ring->m_pValues) return false;
    const bool distance = ring->m_bDistance != 0;
    const int step = distance ? 2 : 1;
    const int16_t* v = ring->m_pValues.get();
    // Read once, because a GEN_RING_CLEAR may set the count to 0 during the evaluation. The clamp
    // keeps the loops inside the buffer.
    const int count = std::clamp<int>(ring->m_nCount, 0, int(ring->m_nCapacity));

    if (!distance) b.m_bGroupRunning[g] = 0;
    // From here c picks the settings and g the ring, analyzer and parser. With several references
    // c is the one the ring was recorded for.
    const int c = b.m_bMultiReference ? ring->m_nReference : g;
    if (!CChannelBase::IsChannel(c)) return false;

    const auto fail = [&] {
        PostSetupState(130, g);
        SetSharedByte(b.m_ChannelRec[c].learningState, 0);
        return false;
    };

    bool clearParser = false;
    if (distance) {
        if (ring->m_nStart <= 0 || ring->m_nStart >= count) return fail();
        bool ended = false;
        for (int j = ring->m_nStart; j < count; j += 2)
            if (v[j] <= kStrokeEndDistance) {
                ended = true;
                break;
            }
        if (!ended) {
            // Over only once the distance has come to rest.
            int last = count - 1;
            if (last % 2 == 0) --last;
            int still = 0;
            for (int j = last; j >= 1; j -= 2) {
                if (std::abs(v[j] - v[last]) > kRestBand) {
                    // The rest must be long enough against the motion: with m_nStart at 101 and
                    // the last moving distance at 301, at least 200 resting distances must follow.
                    // Until then the result is a bare false, so that a later call can look again.
                    if (still < j - ring->m_nStart) return false;
                    break;
                }
                ++still;
            }
            clearParser = true;
        }
    }

    const int ms = ring->m_nRate / 1000;  // values per millisecond
    // A rate under 1000 gives 0 values per millisecond, which would later be a divisor.
    if (ms <= 0) return fail();
    // Channel 0's learn settings serve every channel: item 6 is the smallest peak, 7 the smallest
    // width in ms, 8 and 9 the end levels of a time and a distance recording. Without them all
    // four are 0.
    const auto& learn = b.m_spConfigLearn[0].load();
    const int a6 = learn ? learn->GetByte(6) : 0;
    const int a7 = learn ? learn->GetByte(7) : 0;
    const int a8 = learn ? learn->GetByte(8) : 0;
    const int a9 = learn ? learn->GetByte(9) : 0;
    const int width = a7 * ms;  // in int: 6 ms at 50 values per ms is 300, not 44

    const auto time = b.m_spConfigTime[c].load();
    const auto dist = b.m_spConfigDistance[c].load();
    SetupPeak p;
    for (int from = 0;;) {
        if (distance ? !dist : !time) return false;
        // A peak that is too narrow is passed over and the search goes on one step behind it. The
        // step keeps the index even in a distance recording, and as the start grows each round the
        // loop ends, at the latest with no peak left.
        p = FindPeak(v, count, from, step, a6, distance);
        if (p.index < 0) return fail();
        if (!FindEdges(v, count, step, p)) return fail();
        if (p.right - p.left >= width) break;
        from = p.index + step;
    }

    if (time) {
        const auto& gui = b.m_spConfigGUI[g].load();
        double scale = gui ? gui->GetDouble(0) : 1.0;
        if (scale == 0) scale = 1.0;  // no scale: raw values
        // Half the scaled peak, cut to a whole number: a raw 1500 at scale 10 gives 75.
        const int32_t level = int32_t(std::trunc(p.value / scale * 0.5));
        const auto changed = b.m_spConfigTime[c].Amend([level](CObjConfigSCTime& t) { t.SetInt(2, level); });
        SaveConfigFile(CFGFILE_TIME, uint8_t(c));
        if (changed) PostRecord(changed);
    }
    if (c == 0 || (m_nUnitMode == 2 && g == 1)) {
        const double peak = p.value;
        if (m_pAnalyzer[g]) m_pAnalyzer[g]->SelectGain(&g, &peak, nullptr);
    }
    PostSetupState(10, g);

    const int end = distance ? a9 : a8;
    int start = 0;
    // Three successive forces under the end level mark the start, so a single dip does not. When
    // there are none, start stays 0; the mirrored search to the right keeps the half-height edge
    // instead.
    for (int j = p.left; j > 2 * step; j -= step)
        if (j < count && v[j] < end && v[j - step] < end && v[j - 2 * step] < end) {
            start = j;
            break;
        }
    int right = std::min(p.right, count - 1);
    for (int j = right; j < count - 2 * step; j += step)
        if (v[j] < end && v[j + step] < end && v[j + 2 * step] < end) {
            right = j;
            break;
        }

    if (!distance) {
        if (time) {
            const auto changed = b.m_spConfigTime[c].Amend([&](CObjConfigSCTime& t) {
                // Whole milliseconds plus one, so a part of a millisecond is covered: start 1000
                // and left edge 1240 at 50 values per ms give 240 / 50 + 1 = 5.
                t.SetInt(3, (p.left - start) / ms + 1);
                t.SetInt(4, (right - p.left) / ms + 1);
            });
            SaveConfigFile(CFGFILE_TIME, uint8_t(c));
            if (changed) PostRecord(changed);
        }
        if (m_pAnalyzer[g] && right > start) m_pAnalyzer[g]->SendRawCurve(uint8_t(c), v + start, right - start);
    } else {
        int shift = 0;
        bool shifted = false;
        int first = start + 1;
        const int q = p.index, pd = p.distanceIndex;
        if (pd >= 0 && pd < q) {
            // The distance peaked before the force did. With q = 1000, pd = 801 and 50 values per
            // ms the shift is 198 / 50 = 3 ms, start moves back by 150 and first becomes 651. An
            // even result is raised by one, since distances sit at odd indices.
            shift = int16_t((q - pd - 1) / ms);
            shifted = true;
            start = std::max(0, start - ms * shift);
            first = pd - ms * shift;
            if (first % 2 == 0) ++first;
            first = std::max(first, 1);
        }
        first = std::min(first, count - 1);
        const auto changed = b.m_spConfigDistance[c].Amend([&](CObjConfigSCDistance& d) {
            if (shifted) d.SetShort(1, int16_t(shift));
            d.SetDouble(0, std::trunc(v[first] / 100) / 10);
            if (d.GetByte(5) == 0) {
                const int at = pd >= 0 ? pd : first;
                // Item 5 at 0 takes the distance peak, with 0.1 added when nothing was shifted;
                // otherwise the distance beside the right end counts.
                d.SetDouble(1, std::trunc(v[at] / 100.0) / 10 + (shift == 0 ? 0.1 : 0.0));
            } else {
                d.SetDouble(1, std::trunc(v[std::min(right + 1, count - 1)] / 100.0) / 10);
            }
        });
        SaveConfigFile(CFGFILE_DISTANCE, uint8_t(c));
        if (changed) PostRecord(changed);

        if (shift == 0) {
            if (m_pAnalyzer[g] && right > start) m_pAnalyzer[g]->SendRawCurve(uint8_t(c), v + start, right - start);
        } else {
            // Each force keeps its place; its distance moves back by d values.
            const int d = int16_t(ms * shift);
            const int a = std::max(0, start - d);
            const int e = std::min(count, right + d);
            std::vector<int16_t> moved;
            for (int k = 0; a + 2 * k + 1 < e; ++k) {
                moved.push_back(v[a + 2 * k]);
                // With d = 150 the force at 1000 is paired with the distance at 851 instead of
                // 1001. Near the start of the ring the clamp repeats the first distance, index 1.
                moved.push_back(v[std::clamp(a - d + 1 + 2 * k, 1, count - 1)]);
            }
            if (m_pAnalyzer[g] && !moved.empty())
                m_pAnalyzer[g]->SendRawCurve(uint8_t(c), moved.data(), int(moved.size()));
        }
    }

    if (clearParser && m_pParser[g]) m_pParser[g]->ClearCurve();
    PostEvent(b.m_ChannelRec[c].passEvent);
    return true;
}

void CUnit::StartLearnSetup(uint8_t ch) {
    if (!m_pChannel || !CChannelBase::IsGroup(ch)) {
        platform::DebugTrace("StartLearnSetup of channel " + std::to_string(ch) + " refused");
        return;
    }
    CChannelBase& b = *m_pChannel;
    const auto device = b.m_spConfigDevice.load();
    const uint8_t gainItem = uint8_t(20 + ch);
    // Below hardware 2 the gain item becomes 100 without a save here, and the old value is kept in
    // the learn timer entry. From 2 on the learn gain, or 1 without learn settings, is saved and
    // sent to the device.
    if (m_nHardware < 2) {
        if (device) {
            m_LearnTimer[ch].saved = device->GetByte(gainItem);
            b.m_spConfigDevice.Amend([gainItem](CObjConfigDevice& d) { d.SetByte(gainItem, 100); });
        }
        if (m_pDevice) m_pDevice->OnLearnCycle();
    } else {
        const uint8_t gain = b.m_spConfigLearn[ch].load() ? b.m_spConfigLearn[ch]->GetByte(5) : 1;
        b.m_spConfigDevice.Amend([&](CObjConfigDevice& d) { d.SetByte(gainItem, gain); });
        SaveConfigFile(CFGFILE_DEVICE, 0);
        if (m_pDevice) m_pDevice->SetParameter(gainItem, gain);
    }

    if (b.m_nGroupCapture[ch] == 1) {
        const bool timeCapture = b.m_spConfigTime[ch].load() != nullptr;
        const bool distanceCapture = b.m_spConfigDistance[ch].load() && !(b.m_spConfigDistance[ch]->GetByte(6) & 1);
        if (!timeCapture && !distanceCapture) return;
        StartSetupCapture(ch, 0);
        if (b.m_FiringPulseInput[ch].input >= 0) {
            PostGeneric(GEN_FIRING_PULSE_TIME, b.m_FiringPulseInput[ch].value, ch);
            PostSetupState(99, ch);
        } else {
            PostGeneric(GEN_FIRING_PULSE_TIME, kNoFiringPulseWindow, ch);
            PostSetupState(100, ch);
        }
        return;
    }
    StopSetupCapture(ch, false);
    if (!b.m_bGroupHeld[ch] || b.ClearInputWait(ch)) PostSetupState(0, ch);
}

// Sends a set-up code out and records it. Code 130 also puts the channel into state 2 and switches
// its fault outputs on; 131 with several references goes out once per reference; the rest go out
// once, under the current reference or the channel.
void CUnit::PostSetupState(uint8_t code, uint8_t ch) {
    if (!m_pChannel || !CChannelBase::IsChannel(ch)) return;
    CChannelBase& b = *m_pChannel;
    const int32_t target = b.m_bMultiReference ? int32_t(b.m_nCurReference[0]) : int32_t(ch);
    if (code == 130) {
        b.m_ChannelRec[ch].channelState = 2;
        SetChannelFaultOutputs(ch, true);
        PostGeneric(GEN_RING_CLEAR, 130, target);
    } else if (code == 131 && b.m_bMultiReference) {
        for (int i = 0; i < std::min<int>(b.m_nRefCount[0], CChannelBase::kChannels); ++i)
            PostGeneric(GEN_RING_CLEAR, 131, i);
    } else {
        PostGeneric(GEN_RING_CLEAR, code, target);
    }
    // Codes above 100 are shown on the ring less 100: 130 gives progress 30, while 100 and 10 stay
    // as they are.
    if (CChannelBase::IsGroup(ch))
        if (const auto ring = b.m_spSampleRing[ch].load()) ring->m_nProgress = code > 100 ? uint8_t(code - 100) : code;
    SetSharedByte(b.m_ChannelRec[ch].rangeCode, code);
}

void CUnit::SetChannelFaultOutputs(uint8_t ch, bool on) {
    if (!CChannelBase::IsChannel(ch)) return;
    // Noted even when no outputs are configured or no device is there; MODE_CHANNEL_READY tests
    // this entry.
    m_bChannelOn[ch] = on ? 1 : 0;
    if (!m_pChannel) return;
    const CChannelBase& b = *m_pChannel;
    bool other = false;
    if (!on)
        for (int i = 0; i < CChannelBase::kChannels; ++i) {
            const uint8_t state = b.m_ChannelRec[i].channelState;
            // State 3 counts on ch itself too, so a caller that switches off must have written the
            // new state before, as SetChannelReady does.
            if ((i != ch && state == 2) || state == 3) other = true;
        }
    const auto outputs = b.m_spMachineOutputs.load();
    if (!outputs || !m_pDevice) return;
    for (int k = 0; k < CObjConfigMachineOutputs::kOutputs; ++k) {
        if (!IsFailFunction(outputs->Get(k, CObjConfigMachineOutputs::kFunction))) continue;
        const uint8_t assigned = outputs->Get(k, CObjConfigMachineOutputs::kChannel);
        // The every-channel outputs stay on while another channel is still faulted.
        if (assigned == ch || (assigned == kOutputAllChannels && (on || !other)))
            m_pDevice->SetOutput(uint8_t(k), on, true, false);
    }
}

void CUnit::SetGroupAlarmLatched(bool on, uint8_t g) {
    if (!CChannelBase::IsGroup(g)) return;
    CChannelBase* b = m_pChannel.get();
    const auto switchAll = [&](bool value) {
        const auto outputs = b ? b->m_spMachineOutputs.load() : nullptr;
        if (!outputs || !m_pDevice) return;
        for (int k = 0; k < CObjConfigMachineOutputs::kOutputs; ++k)
            if (IsFailFunction(outputs->Get(k, CObjConfigMachineOutputs::kFunction)))
                m_pDevice->SetOutput(uint8_t(k), value, true, true);
    };
    if (on) {
        switchAll(true);
        m_bGroupSuspended[g] = 1;
        return;
    }
    // While the group still has an input assignment, the outputs stay on and the suspension alone
    // ends.
    if (b && b->HasInputAssignment(g)) {
        m_bGroupSuspended[g] = 0;
        return;
    }
    switchAll(false);
    if (b) b->ClearInputWait(g);
    m_bGroupSuspended[g] = 0;
}

void CUnit::SetGroupHold(uint8_t g, bool hold) {
    if (!CChannelBase::IsGroup(g)) return;
    m_bClientHold[g] = hold ? 1 : 0;
    if (!m_spOPCBridge) return;
    uint8_t state = 2, value = hold ? 1 : 2;
    CorrectGroupState(g, state, value, false);
    m_spOPCBridge->SetGroupState(g, state, value);
}

void CUnit::PublishGroupState(uint8_t g, uint8_t state, uint8_t value) {
    if (!m_spOPCBridge || !CChannelBase::IsGroup(g)) return;
    // A group that is not ready is not reported as 4/2. Other pairs go through the correction,
    // where a 4 keeps its value.
    if (state == 4 && value == 2 && m_pDevice && !m_pDevice->m_bGroupReady[g]) return;
    CorrectGroupState(g, state, value, true);
    m_spOPCBridge->SetGroupState(g, state, value);
}

void CUnit::ResetChannelState(uint8_t ch) {
    if (!m_pChannel || !CChannelBase::IsChannel(ch)) {
        platform::DebugTrace("ResetChannelState of channel " + std::to_string(ch) + " refused");
        return;
    }
    CChannelBase& b = *m_pChannel;
    const uint8_t g = GroupOfChannelIndex(ch);
    if (m_spOPCBridge && CChannelBase::IsGroup(g)) {
        // Told before channelState becomes 3 below: for a ready group CorrectGroupState would
        // otherwise find state 3 and send 3/1 in place of 3/0.
        uint8_t state = 3, value = 0;
        CorrectGroupState(g, state, value, false);
        m_spOPCBridge->SetGroupState(g, state, value);
    }
    PostMode(MODE_CHANNEL_REARMED, uint8_t(ch + 1));
    b.m_ChannelRec[ch].channelState = 3;
    SetChannelFaultOutputs(ch, true);
    if (CChannelBase::IsGroup(g)) b.m_bGroupRunning[g] = 0;
    // GroupsStart sets a group running when this item is 0, so the 9 keeps it stopped at the next
    // start.
    if (const auto device = b.m_spConfigDevice.Amend([ch](CObjConfigDevice& d) { d.SetByte(uint8_t(10 + ch), 9); })) {
        PostRecord(device);
        SaveConfigFile(CFGFILE_DEVICE, 0);
    }
    {
        // A cycle thread judges with the reference under its analyzer's lock.
        const auto locks = LockAnalyzers();
        b.m_spLearnCurve[ch].reset();
        b.m_spRunCurve[ch].reset();
    }
    SetSharedByte(b.m_ChannelRec[ch].learningState, 0);
    SaveLogicState();
}

// Takes the first source that has something: the run curve, the reference, the newest learn entry,
// the gain curve. With none of them nothing is published. The last three are reported as passed,
// with both markers 0.
void CUnit::PublishChannelResult(uint8_t ch) {
    if (!m_spOPCBridge || !m_pChannel || !CChannelBase::IsChannel(ch)) return;
    const CChannelBase& b = *m_pChannel;
    const std::string part = b.m_spPartProfile.load() ? b.m_spPartProfile->m_strName : std::string();
    const auto& gui = b.m_spConfigGUI[ch].load();
    const auto display = [&](double peak) {
        // Scale times (offset plus gain times peak): items 3, 11 and 10 at 2, 5 and 0.5 show a
        // peak of 100 as 2 * (5 + 50) = 110. Without settings the raw peak goes out.
        return gui ? gui->GetDouble(3) * (gui->GetDouble(11) + gui->GetDouble(10) * peak) : peak;
    };
    const auto vzk = [](const CChannelBase::CurvePtr& c) { return dynamic_cast<const CObjCurveVZK*>(c.get()); };
    const int32_t referenceLimit = b.m_spConfigPostAnalysis[ch].load() ? b.m_spConfigPostAnalysis[ch]->GetShort(20) / 10 : 0;

    if (const auto run = b.m_spRunCurve[ch].load()) {
        const CObjCurveVZK* r = vzk(run);
        m_spOPCBridge->PublishResult(ch, r ? r->m_Block.timeStamp : 0, run->GetMarker2(), run->GetMarker1(),
                                     r ? r->m_Block.dynLimit / 10 : 0, int32_t(run->GetCdaL()), run->IsPass() ? 1 : 0,
                                     display(r ? r->GetPeak() : 0), part, run->GetChannelWord());
        return;
    }
    struct stShown {
        int64_t time;
        double peak;
        uint32_t word;
    };
    // The analyzers store and amend these on the cycle threads under their
    // locks; the bridge is called after them.
    const std::optional<stShown> shown = [&]() -> std::optional<stShown> {
        const auto locks = LockAnalyzers();
        if (const auto ref = b.m_spLearnCurve[ch]) {
            const CObjCurveVZK* r = vzk(ref);
            return stShown{r ? r->m_Block.timeStamp : 0, r ? r->GetPeak() : 0, ref->GetChannelWord()};
        }
        if (!b._dqLearnCurves[ch].empty()) {
            const stLearnEntry& e = b._dqLearnCurves[ch].back();
            return stShown{e.timeStamp, e.peak, e.channelValue};
        }
        if (const auto gain = b.m_spGainCurve[ch]) {
            const CObjCurveVZK* r = vzk(gain);
            return stShown{r ? r->m_Block.timeStamp : 0, r ? r->GetPeak() : 0, gain->GetChannelWord()};
        }
        return std::nullopt;
    }();
    if (shown)
        m_spOPCBridge->PublishResult(ch, shown->time, 0, 0, referenceLimit, 0, 1, display(shown->peak), part,
                                     shown->word);
}
