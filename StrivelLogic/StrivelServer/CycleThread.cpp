// The channel cycle thread of a group: every batch the device thread queued
// for the group goes to the group's stroke parser; a complete curve is checked
// for its pulses, analysed on this thread and followed by what its result
// asks for (prompts, holds, the reference sequence, counters, files).

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "Platform/TimerService.h"
#include "Platform/Trace.h"
#include "Shared/Channel/SampleRing.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/AnalyzerBase.h"
#include "Shared/Contracts/DeviceBase.h"
#include "Shared/Contracts/ParserBase.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Settings/StoredFiles.h"
#include "StrivelLogic/StrivelServer/CycleRules.h"
#include "StrivelLogic/StrivelServer/Unit.h"

using namespace std::chrono_literals;

namespace {

// Unit mode 10 and the multi-reference mode keep several references on group 0.
bool MultiReference(uint8_t unitMode, const CChannelBase& b) { return unitMode == 10 || b.m_bMultiReference; }

bool HasFiringInput(const CChannelBase& b, int g) { return b.m_FiringPulseInput[g].input >= 0; }
bool HasHomeInput(const CChannelBase& b, int g) { return b.m_nHomeInput[g] != CChannelBase::kNoInput; }
bool HasToolInput(const CChannelBase& b, int g) { return b.m_nToolInput[g] != CChannelBase::kNoInput; }
bool HasCaptureInput(const CChannelBase& b, int g) { return b.m_nCaptureInput[g] != CChannelBase::kNoInput; }

uint8_t MachineInputItem(const CChannelBase& b, uint8_t item) {
    const auto inputs = b.m_spMachineInputs.load();
    return inputs ? inputs->GetByte(item) : 0;
}

uint8_t UnitSetting(const CChannelBase& b, uint8_t item) {
    const auto device = b.m_spConfigDevice.load();
    return device ? device->GetByte(item) : 0;
}

bool CurrentPartWants(const CChannelBase& b, uint8_t flag) {
    const auto part = b.m_spPartProfile.load();
    return part && !part->m_strName.empty() && (part->m_nFlags & flag) != 0;
}

// An output reset only by the operator that the curve's state switches on
// stops the group. The definitions are read for every channel, so channels 10
// to 19 are judged by their own outputs.
bool StopsOnFail(const CObjConfigMachineOutputs* outputs, const CObjCurveBase& run, int c) {
    if (!outputs) return false;
    using Out = CObjConfigMachineOutputs;
    for (int k = 0; k < Out::kOutputs; ++k) {
        if (!outputs->Serves(k, uint8_t(c))) continue;
        const uint8_t reset = outputs->Get(k, Out::kFailReset);
        if (reset != MI_RESET_KEYPAD && reset != MI_RESET_PASSWORD) continue;
        const uint8_t function = outputs->Get(k, Out::kFunction);
        if ((function == MI_OUT_FAIL || function == MI_OUT_DATA_VALID) && run.HasFail()) return true;
        if (function == MI_OUT_SIGMA_FAIL && run.HasWarning()) return true;
        if (function == MI_OUT_CRITICAL_FAIL && run.IsStatusBit5()) return true;
    }
    return false;
}

// The notice for a curve that came without its tool pulse.
uint8_t MissingToolPulseNotice(const CChannelBase& b, int g) {
    if (!b.m_bHomeSeen) return MODE_NOTICE_47;
    if (HasFiringInput(b, g)) return MODE_NOTICE_46;
    if (HasCaptureInput(b, g)) return MODE_NOTICE_45;
    if (HasToolInput(b, g)) return MODE_NOTICE_40;
    return MODE_HELD_CYCLE;
}

void DropQueued(PointQueue& queue) {
    std::shared_ptr<stReadData> batch;
    while (queue.try_dequeue(batch)) batch.reset();
}

}  // namespace

void CUnit::ChannelCycleThread(int group) {
    if (!CChannelBase::IsGroup(group)) {
        platform::DebugTrace("Cycle thread refused group " + std::to_string(group));
        return;
    }
    m_bCycleRunning[group] = 1;
    while (!m_bStop) {
        CyclePass(group);
        // Sleeps until the device thread queues the next batch; the stop and a
        // suspension that waits for this thread's pass notify the queue too.
        // A pass without a batch has nothing else to look at, but the files of
        // a stroke, once they are due. A suspended group writes none: a switch
        // may be replacing its analyzer.
        const StrokeFiles& files = m_StrokeFiles[group];
        if (files.Pending() && !Switching(group))
            m_qPoints[group].WaitUntil(files.due);
        else
            m_qPoints[group].Wait();
    }
    if (!Switching(group)) SaveStrokeFiles(group, true);
    m_bCycleRunning[group] = 0;
}

void CUnit::SaveAfterStroke(int g, int runCurve, bool logicState, int history) {
    StrokeFiles& files = m_StrokeFiles[g];
    if (!files.Pending()) files.due = std::chrono::steady_clock::now() + m_StrokeFilesDelay;
    if (CChannelBase::IsChannel(runCurve)) files.runCurves.set(size_t(runCurve));
    if (CChannelBase::IsChannel(history)) files.histories.set(size_t(history));
    files.logicState = files.logicState || logicState;
    if (!m_bCycleRunning[g]) SaveStrokeFiles(g, true);
}

void CUnit::SaveStrokeFiles(int g, bool now) {
    StrokeFiles& pending = m_StrokeFiles[g];
    if (!pending.Pending() || (!now && std::chrono::steady_clock::now() < pending.due)) return;
    const StrokeFiles files = std::exchange(pending, StrokeFiles{});
    for (int c = 0; c < kChannels; ++c)
        if (files.runCurves.test(size_t(c))) SaveCurveFile(CURVE_FILE_RUN, uint8_t(c));
    if (files.logicState) SaveLogicState();
    for (int c = 0; c < kChannels; ++c)
        if (files.histories.test(size_t(c))) SaveChannelHistory(uint8_t(c));
}

void CUnit::CyclePass(int g) {
    if (!CChannelBase::IsGroup(g)) return;
    CChannelBase* b = m_pChannel.get();
    const bool stopped = !b || Switching(g) || UnitSetting(*b, uint8_t(10 + g)) == 9 ||
                         m_bChannelOn[g];
    // A held group's last stroke still gets its files.
    if (b && !Switching(g)) SaveStrokeFiles(g, false);
    if (stopped) {
        // Tells a waiting switch that this thread is outside the group's parser and analyzer.
        if (Switching(g)) ++m_nSuspendSeen[g];
        DropQueued(m_qPoints[g]);
        return;
    }
    // What the analyzer put off while the last stroke's curve went out.
    if (std::exchange(m_bAnalyzerCatchUp[g], false))
        if (CAnalyzerBase* analyzer = m_pAnalyzer[g].get()) analyzer->CatchUp();
    // Each batch takes the reference in force when it is taken: when a cycle
    // moves the sequence on, the next cycle is judged on the next reference,
    // also when both complete in one pass.
    std::shared_ptr<stReadData> batch;
    while (!m_bStop && m_qPoints[g].try_dequeue(batch)) {
        const int c = (g == 0 && MultiReference(m_nUnitMode, *b)) ? int(b->m_nCurReference[0]) : g;
        HandleBatch(g, c, std::move(batch));
    }
}

bool CUnit::TakeLearnStart(int g) {
    uint8_t& start = m_pChannel->m_bLearnStart[g];
    if (!start) return false;
    start = 0;
    return true;
}

void CUnit::HandleBatch(int g, int c, std::shared_ptr<stReadData> batch) {
    CChannelBase& b = *m_pChannel;
    if (MultiReference(m_nUnitMode, b)) {
        if (CChannelBase::IsChannel(c) && b.m_ChannelRec[c].channelEnabled == 0) LoadDefaultConfigs(uint8_t(c));
        if (b.m_bToolPulseAccepted[0]) {
            b.SetToolCaptureWindow(0);
            b.m_bToolPulseAccepted[0] = 0;
        }
    }
    if ((m_nUnitMode == 11 || m_nUnitMode == 12) && b.m_bToolPulseAccepted[g]) {
        b.SetToolCaptureWindow(uint8_t(g));
        b.m_bToolPulseAccepted[g] = 0;
    }

    if (b.m_bFiringPulse[g]) {
        if (m_pDevice) m_pDevice->CancelOutputTimers(uint8_t(g));
        b.SetFiringCaptureWindow(uint8_t(g));
        b.m_bFiringPulse[g] = 0;
        const int32_t r = b.m_nCurReference[g];
        if (r > 0 && CChannelBase::IsChannel(r) && b.m_bSetupPending[r]) {
            StartSetupCapture(uint8_t(g), uint8_t(r));
            PostGeneric(GEN_FIRING_PULSE_TIME, b.m_FiringPulseInput[g].value, r);
            b.m_bSetupPending[r] = 0;
        }
    }
    if ((m_nUnitMode == 21 || m_nUnitMode == 22) && TakeLearnStart(g)) RelearnChannel(uint8_t(g));

    if (!ApplyFiringDelay(g, batch)) return;
    CParserBase* parser = m_pParser[g].get();
    if (!parser || m_bStop) return;
    // Nothing from before a gap in the values belongs to a stroke after it:
    // the cutter starts over and waits for the force to drop first.
    if (batch->afterGap) parser->ResetChannel(g);
    if (!parser->AddPoints(batch->pValues.get(), batch->nCount)) {
        FollowSetupCapture(g);
        return;
    }
    batch.reset();
    CompleteCurve(g, c, *parser);
    m_bAnalyzerCatchUp[g] = true;
}

// The values that arrive within the firing input's delay after its pulse are not part of the stroke.
bool CUnit::ApplyFiringDelay(int g, std::shared_ptr<stReadData>& batch) {
    CChannelBase& b = *m_pChannel;
    if (!HasFiringInput(b, g) || !b.m_bFiringPulse2[g]) return true;
    const int32_t k = b.m_nCaptureSpan[g];
    if (k <= 0) return true;
    const int n = batch->nCount;
    if (n <= k) {
        b.m_nCaptureSpan[g] = k - n;
        return false;
    }
    auto kept = std::make_shared<stReadData>();
    kept->nCount = n - k;
    kept->pValues.reset(new double[size_t(kept->nCount)]);
    std::copy(batch->pValues.get() + k, batch->pValues.get() + n, kept->pValues.get());
    batch = std::move(kept);
    b.m_nCaptureSpan[g] = 0;
    return true;
}

void CUnit::FollowSetupCapture(int g) {
    CChannelBase& b = *m_pChannel;
    // The ring first: it exists only while a recording runs.
    const std::shared_ptr<stSampleRing> ring = b.m_spSampleRing[g].load();
    if (!ring || !b.m_spConfigTime[g]) return;
    if (ring->m_nRemaining != 0) {
        if (ring->m_nRate == 0) return;
        const auto p = uint8_t(ring->m_nCount / int32_t(ring->m_nRate));
        if (p != 0 && p != ring->m_nProgress) PostSetupState(uint8_t(p + 100), uint8_t(g));
        return;
    }

    const bool ok = EvaluateSetupCapture(uint8_t(g));
    const bool logicSequence = m_nUnitMode == 1 && b.m_bMultiReference && MachineInputItem(b, 10) == 0;
    const int32_t current = b.m_nCurReference[0];
    if (logicSequence && current < b.m_nRefCount[0] - 1) {
        // The recording goes on for the next reference when it has not been learnt yet.
        const int32_t next = b.NextReference();
        if (CChannelBase::IsChannel(next) && b.m_bFirstCurve[next]) StartSetupCapture(0, uint8_t(next));
        else StopSetupCapture(uint8_t(g), true);
    } else if (logicSequence && CChannelBase::IsChannel(current) && b.m_bFirstCurve[current]) {
        b.m_nCurReference[0] = 0;
        StopSetupCapture(uint8_t(g), true);
    } else {
        StopSetupCapture(uint8_t(g), true);
    }
    if (ok) b.SetGroupRunning(uint8_t(g), true);
    else b.SetGroupHeld(1, uint8_t(g), false);
}

void CUnit::CompleteCurve(int g, int c, CParserBase& parser) {
    CChannelBase& b = *m_pChannel;
    if (const std::shared_ptr<stSampleRing> ring = b.m_spSampleRing[g].load()) {
        ring->m_nRemaining = 0;  // the recording ends; the next batch without a curve evaluates it
        return;
    }
    if (m_bClientHold[g]) {
        CountHeldCycle(g);
        return;
    }
    if (m_bSetupActive) {
        ReportSetupPeak(g, parser);
        return;
    }
    if (HasFiringInput(b, g) && !b.m_bFiringPulse2[g]) {
        DropQueued(m_qPoints[g]);  // a cycle without its firing pulse: what follows belongs to it
        return;
    }
    b.m_bFiringPulse2[g] = 0;
    if (m_nUnitMode != 21 && m_nUnitMode != 22 && TakeLearnStart(g)) RelearnChannel(uint8_t(g));

    const bool analyse = CheckReference(g, c);
    PostReferenceIndex(g);
    uint8_t r = ANA_RESULT_NONE;
    if (analyse && m_pAnalyzer[g] && !m_bStop) r = AnalyseCurve(g, c, parser);
    CloseCycle(g, c, r);
}

void CUnit::CountHeldCycle(int g) {
    CChannelBase& b = *m_pChannel;
    PostMode(MODE_HELD_CYCLE, 0);
    PostEvent(b.m_ChannelRec[g].passEvent);
    if (m_nHPXMode != 1 || b.m_bNoEvents[g] == 0) return;
    if (--b.m_bNoEvents[g] != 0) return;
    m_bChannelOn[g] = m_bChannelOnSaved[g];
    SetGroupHold(uint8_t(g), false);
    SetGroupAlarm(uint8_t(g), true, 0);
}

void CUnit::ReportSetupPeak(int g, const CParserBase& parser) {
    double peak = 0.0;
    if (parser.m_pPoints)
        for (int i = 0; i < parser.m_nCount; ++i) peak = std::max(peak, parser.m_pPoints[i]);
    peak *= 1000.0;
    PostRecord(std::make_shared<CObjCmdGeneric>(GEN_SETUP_PEAK, double(SetupRangeClass(peak)), peak, 0.0, 0.0));
    PostEvent(m_pChannel->m_ChannelRec[g].passEvent);
}

// A curve is analysed only for a reference slot 0 to 19. A negative slot
// (no tool pulse, no home pulse) gets its notice and the curve is dropped:
// it is never analysed, counted or used as an index.
bool CUnit::CheckReference(int g, int c) {
    const CChannelBase& b = *m_pChannel;
    bool pulseInputs = false;
    for (int k = 0; k < kGroups; ++k) pulseInputs = pulseInputs || HasFiringInput(b, k) || HasHomeInput(b, k);
    if (MultiReference(m_nUnitMode, b) && pulseInputs) {
        if (c == -1 && HasHomeInput(b, g)) {
            platform::DebugTrace("No tool pulse");
            PostMode(MissingToolPulseNotice(b, g), uint8_t(g));
            return false;
        }
        if (c == -2 && b.m_nHomeReference[g] != -2) {
            platform::DebugTrace("No home pulse");
            PostMode(MODE_NOTICE_47, uint8_t(g));
            return false;
        }
    }
    if (CChannelBase::IsChannel(c)) return true;
    if (c == -2) {
        // Told once when the home pulse went missing; the cycles after it are dropped quietly.
        platform::DebugTrace("No home pulse: curve dropped");
        return false;
    }
    platform::DebugTrace("No tool pulse: curve of reference " + std::to_string(c) + " dropped");
    PostMode(MissingToolPulseNotice(b, g), uint8_t(g));
    return false;
}

void CUnit::PostReferenceIndex(int g) {
    CChannelBase& b = *m_pChannel;
    const bool shows = m_nUnitMode == 10 || m_nUnitMode == 20 || MultiReference(m_nUnitMode, b);
    if (!shows || HasFiringInput(b, g)) return;
    const int32_t current = b.m_nCurReference[g];
    if (current == b.m_nPostedReference[g]) return;
    b.m_nPostedReference[g] = current;
    // No reference (-1, -2) shows as reference 0; the notice range ends at 199.
    const int32_t shown = std::clamp<int32_t>(current, 0, MODE_REFERENCE_INDEX_LAST - MODE_REFERENCE_INDEX);
    PostMode(uint32_t(MODE_REFERENCE_INDEX + shown), uint8_t(g));
}

uint8_t CUnit::AnalyseCurve(int g, int c, CParserBase& parser) {
    CChannelBase& b = *m_pChannel;
    b.m_bGroupRunning[g] = 0;
    if (!parser.m_pPoints) parser.m_nCount = 0;  // a parser that holds no points gives an empty curve
    const uint8_t r = m_pAnalyzer[g]->AnalyzeCurve(uint8_t(g), parser.m_pPoints, &parser.m_nCount, c, 0, 0);
    if (r == ANA_RESULT_LEARN_STEP) {
        if (m_pDevice) {
            if (b.m_nHardwareKind < 2) m_pDevice->OnLearnCycle();
            else m_pDevice->SetParameter(uint8_t(20 + g), UnitSetting(b, uint8_t(20 + g)));
        }
        SaveConfigFile(CFGFILE_DEVICE, 0);
    }
    if (const CChannelBase::CurvePtr run = b.m_spRunCurve[c].load()) b.m_bHomeSeen = run->IsPass() ? 1 : 0;
    b.m_ChannelRec[c].channelValue = NextCurveNumber(b.m_ChannelRec[c].channelValue);
    ClampAfterCurve(g, c);

    if (b.m_bNoEvents[g] == 1) {
        SetGroupAlarm(0, true, 0);
        PostGeneric(GEN_SET_OUTPUT, 0, 1);
        return r;
    }
    ActOnResult(g, c, r);
    return r;
}

void CUnit::ClampAfterCurve(int g, int c) {
    CChannelBase& b = *m_pChannel;
    const auto time = b.m_spConfigTime[c].load();
    if (!time || HasHomeInput(b, g)) return;
    const bool lastReference = b.m_nCurReference[g] == b.m_nRefCount[g] - 1;
    bool clamp = false;
    if (m_bClampAfterCurve && !b.m_bSeqLearning[g]) {
        const CChannelBase::CurvePtr run = b.m_spRunCurve[g].load();
        clamp = !MultiReference(m_nUnitMode, b) || (m_nUnitMode >= 10 && b.m_nMeasureMode[0] == 2) ||
                (run && !run->IsPass()) || lastReference;
    }
    if (b.m_bSeqLearning[g] && b.m_nRefCount[g] > 1 && lastReference) clamp = true;
    if (clamp) m_nClampCountdown[g] = 2 * time->GetInt(2);
}

// Only the logic steps through the references, in unit mode 1 with several of
// them and without pulses that choose one.
bool CUnit::LogicStepsReferences() const {
    const CChannelBase& b = *m_pChannel;
    return m_nUnitMode == 1 && b.m_bMultiReference && MachineInputItem(b, 10) == 0;
}

void CUnit::AdvanceSequence(bool throughBlock) {
    if (!LogicStepsReferences()) return;
    CChannelBase& b = *m_pChannel;
    if (b.m_nCurReference[0] < b.m_nRefCount[0] - 1) {
        if (throughBlock) b.NextReference();
        else ++b.m_nCurReference[0];
    } else if (MachineInputItem(b, 2) == 0) {
        b.m_nCurReference[0] = 0;  // with a home pulse the last reference stays until it comes
    }
}

void CUnit::RestartSequence(int g) {
    if (!LogicStepsReferences()) return;
    m_pChannel->m_nCurReference[0] = 0;
    PostMode(MODE_REFERENCE_INDEX, uint8_t(g));
}

void CUnit::ActOnResult(int g, int c, uint8_t r) {
    CChannelBase& b = *m_pChannel;
    switch (r) {
    case ANA_RESULT_NONE:
    case ANA_RESULT_LEARN_CONTINUE:
    case ANA_RESULT_LEARN_STEP:
        AdvanceSequence(false);
        break;
    case ANA_RESULT_LEARN_DONE:
        LearningDone(g, c);
        break;
    case ANA_RESULT_ATR_FAILED:
        SetGroupAlarmLatched(true, uint8_t(g));
        PostMode(MODE_PROCESS_DEVIATION, uint8_t(c));
        b.m_GroupRec[g].prompt = 3;
        RestartSequence(g);
        break;
    case ANA_RESULT_LEARN_LIMIT:
        RestartSequence(g);
        if (m_nSourceMode != 1) b.SetGroupHeld(1, uint8_t(g), false);
        b.m_GroupRec[g].prompt = 2;
        PostMode(MODE_LEARN_FAILED, uint8_t(c));
        break;
    case kResultDistanceSaved:
        SaveConfigFile(CFGFILE_DISTANCE, uint8_t(g));
        AdvanceSequence(true);
        break;
    case ANA_RESULT_PASS:
    case ANA_RESULT_FAIL:
        JudgedCurve(g, c, r);
        break;
    default:
        break;
    }
}

void CUnit::LearningDone(int g, int c) {
    CChannelBase& b = *m_pChannel;
    const bool references = b.m_nBlockUnitMode == 10 || b.m_nBlockUnitMode == 20 || MultiReference(m_nUnitMode, b);
    if (references) {
        // The device record's writer is the command loop.
        const auto count = uint8_t(b.m_nRefCount[g]);
        HandToCommandLoop(&m_qIn, b, [this, count](CChannelBase& block) {
            block.m_spConfigDevice.Amend([count](CObjConfigDevice& d) { d.SetByte(1, count); });
            SaveConfigFile(CFGFILE_DEVICE, 0);
        });
    }
    SaveCurveFile(CURVE_FILE_LEARN, uint8_t(c));
    const auto learn = b.m_spConfigLearn[0].load();
    if (learn && learn->GetByte(2) == 1) {
        b.SetGroupHeld(1, uint8_t(g), false);
        PostMode(MODE_LEARN_COMPLETE, uint8_t(c));
        b.m_GroupRec[g].prompt = 1;
    }
    AdvanceSequence(true);
    if (references) {
        const int32_t count = b.m_nRefCount[0];
        if (count <= 0) return;
        for (int i = 0; i < std::min<int32_t>(count, kChannels); ++i)
            if (b.m_ChannelRec[i].learningState != 0) return;
    }
    if (m_LearnTimer[g].timer != 0) {
        if (m_hTimerQueue) m_hTimerQueue->Cancel(m_LearnTimer[g].timer);
        m_LearnTimer[g].timer = 0;
    }
    if (CurrentPartWants(b, 0x20)) SaveCurrentPart(0x20);
    PublishGroupState(uint8_t(g), 1, 0);
}

void CUnit::JudgedCurve(int g, int c, uint8_t r) {
    CChannelBase& b = *m_pChannel;
    const CChannelBase::CurvePtr run = b.m_spRunCurve[c].load();
    const bool runPasses = run && run->IsPass();
    const bool runFails = run && !run->IsPass();

    if (!(b.m_nBlockUnitMode == 10 || MultiReference(m_nUnitMode, b))) {
        const CChannelBase::CurvePtr own = b.m_spRunCurve[g].load();
        UpdateChannelEvents(uint8_t(g), own && own->IsPass() ? 0 : 2);
    }

    const auto outputs = b.m_spMachineOutputs.load();
    const bool holds = m_nSourceMode != 1 && (r == ANA_RESULT_PASS || !m_bNoRelearnPrompt);
    if (run && StopsOnFail(outputs.get(), *run, c) && holds) {
        b.SetGroupHeld(1, uint8_t(g), false);
        DropQueued(m_qPoints[g]);
    }
    SaveAfterStroke(g, c, false, -1);

    if ((m_nDaqDebug & 1) && runFails && m_pDevice) m_pDevice->StartDataDump();
    if (r == ANA_RESULT_FAIL && m_nSourceMode != 1 && !m_bNoRelearnPrompt) {
        b.SetGroupHeld(1, uint8_t(g), false);
        PostMode(MODE_RELEARN_PROMPT, uint8_t(c));
        b.m_GroupRec[g].prompt = 4;
    }

    if (m_nUnitMode == 1 && b.m_bMultiReference) {
        FollowReferenceSequence(g, runPasses, runFails);
    } else if (m_nUnitMode == 10 && runFails && MachineInputItem(b, 2) != 0) {
        b.m_nCurReference[0] = -1;
        b.m_nPostedReference[0] = -1;
    }
    CountPartOfBatch(g);
}

void CUnit::FollowReferenceSequence(int g, bool runPasses, bool runFails) {
    CChannelBase& b = *m_pChannel;
    const uint8_t retries = UnitSetting(b, 111);
    const bool continueAfterFail = (UnitSetting(b, 112) & 1) != 0;
    uint8_t& skip = b.m_nSeqSkip[g];
    if (retries != 0 && runPasses) skip = uint8_t(retries + (HasFiringInput(b, g) ? 1 : 0));

    if (MachineInputItem(b, 2) != 0 && runFails && skip == 0) {
        b.m_nCurReference[0] = -1;
        b.m_nPostedReference[0] = -1;
    } else if (runFails && skip != 0) {
        --skip;  // the same reference is tried again
    } else if (MachineInputItem(b, 10) == 0 && (runPasses || continueAfterFail)) {
        if (skip == 0 && retries != 0) skip = retries;
        AdvanceSequence(false);
    } else if (runFails && MachineInputItem(b, 3) == 0) {
        if (skip == 0) b.m_nCurReference[0] = 0;
        else --skip;
    }
}

void CUnit::CountPartOfBatch(int g) {
    CChannelBase& b = *m_pChannel;
    const auto options = b.m_spPartProfileOptions[g].load();
    const auto data = b.m_spPartProfileData[g].load();
    if (!options || !data) return;
    const int32_t size = options->GetInt(1);
    if (size <= 0) return;
    int32_t counted = data->GetInt(1) + 1;
    if (counted >= size) {
        SetGroupAlarm(uint8_t(g), true, 0);
        PostMode(MODE_ALARM, uint8_t(g));
        counted = 0;
    }
    data->SetInt(1, counted);
}

void CUnit::CloseCycle(int g, int c, uint8_t r) {
    CChannelBase& b = *m_pChannel;
    const bool channel = CChannelBase::IsChannel(c);
    const bool multi = MultiReference(m_nUnitMode, b);
    if (!(b.m_nBlockUnitMode == 10 || multi) && r != ANA_RESULT_PASS) UpdateChannelEvents(uint8_t(g), 4);
    SaveAfterStroke(g, -1, true, channel ? c : -1);
    if (channel) PublishChannelResult(uint8_t(c));
    b.SetGroupRunning(uint8_t(g), true);
    if (channel && m_pAnalyzer[g] && m_pAnalyzer[g]->m_bSendReference[c] && CurrentPartWants(b, 0x10))
        SaveCurrentPart(0x10);
    const bool references = m_nUnitMode == 10 || m_nUnitMode == 20 || multi;
    if (references && (HasHomeInput(b, g) || m_nUnitMode == 1)) b.m_nHomeReference[g] = c;
}
