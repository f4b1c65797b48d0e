#include "Modules/LVDTEvaluator/LVDTEvaluator.h"

#include "Modules/LVDTEvaluator/DistanceGrid.h"

int CLVDTEvaluator::FindStartIndex(const double*, int*, int, int) {
    auto lock = Lock();
    return 0;
}

int CLVDTEvaluator::AlignmentCentre(const double*, int*) { return 0; }

void CLVDTEvaluator::TakeCurve(stCurve& cv) {
    const auto record = m_pBlock->m_spConfigDistance[cv.channel];
    const strivel::DistanceGrid grid = strivel::DistanceGrid::Of(record.get());
    if (!strivel::ForceOverDistance(cv.points, cv.count, grid, m_vecAxis)) {
        cv.count = 0;
        return;
    }
    cv.points = m_vecAxis.data();
    cv.count = int(m_vecAxis.size());
}
