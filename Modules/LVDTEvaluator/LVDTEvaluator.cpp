/*
 * Swaps a distance channel's curve for its force on the distance axis and leaves the other
 * channels to the base analyzer.
 */
#include "Modules/LVDTEvaluator/LVDTEvaluator.h"

#include "Modules/LVDTEvaluator/DistanceGrid.h"

// A distance record wins over a time record, and a channel with neither counts as distance.
bool CLVDTEvaluator::OnDistance(int channel) const {
    if (!m_pBlock || !CChannelBase::IsChannel(channel)) return true;
    return m_pBlock->m_spConfigDistance[channel] || !m_pBlock->m_spConfigTime[channel];
}

int CLVDTEvaluator::FindStartIndex(const double* points, int* count, int channel, int threshold) {
    auto lock = Lock();
    return OnDistance(channel) ? 0 : CAnalyzerVZK::FindStartIndex(points, count, channel, threshold);
}

bool CLVDTEvaluator::AlignsOnPeakCentre(int channel) const { return !OnDistance(channel); }

void CLVDTEvaluator::TakeCurve(stCurve& cv) {
    if (!OnDistance(cv.channel)) return;
    const auto record = m_pBlock->m_spConfigDistance[cv.channel].load();
    const strivel::DistanceGrid grid = strivel::DistanceGrid::Of(record.get());
    if (!strivel::ForceOverDistance(cv.points, cv.count, grid, m_vecAxis)) {
        cv.count = 0;
        return;
    }
    // The curve now borrows m_vecAxis, so its points hold only until the next call refills that
    // buffer.
    cv.points = m_vecAxis.data();
    cv.count = int(m_vecAxis.size());
}
