// A channel group's alarm outputs, and the result histories of every channel.

#include <string>

#include "Platform/Trace.h"
#include "Shared/Contracts/AnalyzerBase.h"
#include "Shared/Contracts/DeviceBase.h"
#include "StrivelLogic/StrivelServer/Unit.h"

void CUnit::SetGroupAlarm(uint8_t g, bool on, uint8_t noEvents) {
    if (!CChannelBase::IsGroup(g)) {
        platform::DebugTrace("SetGroupAlarm of group " + std::to_string(g) + " refused");
        return;
    }
    CChannelBase* b = m_pChannel.get();
    if (m_nHPXMode == 1 && b) b->m_bAlarm = on ? 1 : 0;
    // Every Fail and Critical Fail output of the unit, whatever channel it serves.
    const auto switchAll = [&](bool value) {
        const auto outputs = b ? b->m_spMachineOutputs.load() : nullptr;
        if (!outputs || !m_pDevice) return;
        for (int k = 0; k < CObjConfigMachineOutputs::kOutputs; ++k) {
            const uint8_t function = outputs->Get(k, CObjConfigMachineOutputs::kFunction);
            if (function == MI_OUT_FAIL || function == MI_OUT_CRITICAL_FAIL)
                m_pDevice->SetOutput(uint8_t(k), value, true, false);
        }
    };
    if (on) {
        switchAll(true);
        m_bGroupSuspended[g] = 1;
        return;
    }
    // An output still waits for the operator's reset: the outputs stay on.
    if (b && b->HasInputAssignment(g)) {
        m_bGroupSuspended[g] = 0;
        return;
    }
    switchAll(false);
    if (b) {
        b->ClearInputWait(g);
        if (m_nHPXMode == 1) b->m_bNoEvents[g] = noEvents;
    }
    m_bGroupSuspended[g] = 0;
}

std::vector<std::unique_lock<std::recursive_mutex>> CUnit::LockAnalyzers() const {
    std::vector<std::unique_lock<std::recursive_mutex>> locks;
    for (const auto& analyzer : m_pAnalyzer)
        if (analyzer) locks.push_back(analyzer->Lock());
    return locks;
}

void CUnit::ClearHistories() {
    if (!m_pChannel) return;
    const auto locks = LockAnalyzers();
    for (auto& history : m_pChannel->m_dqRegionHistory) history.clear();
    for (auto& history : m_pChannel->m_dqRegionHistory2) history.clear();
}
