// The channels' curve files: the reference and the last run curve, each
// under two alternating names so that a torn write leaves the older copy.

#include "Platform/Trace.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Shared/Settings/RecordFile.h"
#include "StrivelLogic/StrivelServer/Unit.h"

std::string CUnit::CurveRecord(uint8_t kind, uint8_t channel) const {
    std::string record;
    if (!m_pChannel || !CChannelBase::IsChannel(channel)) return record;
    // The analyzers store the curves and place the regions on the reference
    // on the cycle threads, and recalculate them for the command loop, under
    // their locks.
    const auto locks = LockAnalyzers();
    const CChannelBase::CurvePtr curve =
        kind == CURVE_FILE_LEARN ? m_pChannel->m_spLearnCurve[channel] : m_pChannel->m_spRunCurve[channel].load();
    if (curve) curve->Serialize(record);
    return record;
}

void CUnit::SaveCurveFile(uint8_t kind, uint8_t channel) {
    if (!m_pChannel || !CChannelBase::IsChannel(channel)) return;
    const std::string name = m_CurveFileLetters.NextName(kind, channel);
    if (name.empty()) return;
    const std::string record = CurveRecord(kind, channel);
    if (record.empty()) return;
    const int attempts = m_nSourceMode == 1 ? strivel::kRecordWriteAttemptsLogViewer : strivel::kRecordWriteAttempts;
    std::error_code error;
    if (!strivel::WriteRecordFile(m_CurSettingsFolder / name, record, attempts, &error))
        platform::DebugTrace("Saving " + name + " failed: " + error.message());
}
