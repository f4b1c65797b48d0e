#pragma once

// A capture of the given values and input runs, its extremes computed, as the
// capture tests build them.

#include <memory>
#include <utility>
#include <vector>

#include "Strivel/RealTimeCapture/CaptureStore.h"

namespace rttest {

inline std::shared_ptr<RTCurveData> MakeCapture(std::vector<int16_t> values, std::vector<stRTInputRun> runs = {}) {
    auto c = std::make_shared<RTCurveData>();
    c->m_Values = std::move(values);
    c->m_nCapacity = c->Count();
    c->m_InputRuns = std::move(runs);
    c->ComputeExtremes();
    return c;
}

}  // namespace rttest
