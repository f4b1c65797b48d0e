// The channels' curve files: the reference and the last run curve, each
// under two alternating names so that a torn write leaves the older copy.

#include "Platform/Trace.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Shared/Settings/RecordFile.h"
#include "StrivelLogic/StrivelServer/Unit.h"

void CUnit::SaveCurveFile(uint8_t kind, uint8_t channel) {
    if (!m_pChannel || !CChannelBase::IsChannel(channel)) return;
    const std::string name = m_CurveFileLetters.NextName(kind, channel);
    if (name.empty()) return;
    const CChannelBase::CurvePtr curve =
        kind == CURVE_FILE_LEARN ? m_pChannel->m_spLearnCurve[channel] : m_pChannel->m_spRunCurve[channel].load();
    if (!curve) return;
    std::string record;
    curve->Serialize(record);
    if (record.empty()) return;
    const int attempts = m_nSourceMode == 1 ? strivel::kRecordWriteAttemptsLogViewer : strivel::kRecordWriteAttempts;
    std::error_code error;
    if (!strivel::WriteRecordFile(m_CurSettingsFolder / name, record, attempts, &error))
        platform::DebugTrace("Saving " + name + " failed: " + error.message());
}
