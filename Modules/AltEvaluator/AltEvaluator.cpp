/*
 * Judges the threshold regions once the base class's JudgeRegions has run: the largest force in a
 * window at the end of the curve is held against the region's limits, and verdict, deviations,
 * limits and window indexes go into the curve record. Forces that pass feed a history per channel
 * and region in m_pBlock, from which the region's sigma is computed.
 */
#include "Modules/AltEvaluator/AltEvaluator.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

constexpr size_t kHistoryMax = 1000;
constexpr size_t kSigmaMinValues = 10;
constexpr uint8_t kFlagFewValues = 8;
constexpr uint16_t kWholeCurve = 1000;  // per mille

// The first point of the end window: the last ceil(n x share / 1000) points, at least one.
int WindowStart(int n, uint16_t share) {
    if (share == 0 || share > kWholeCurve) share = kWholeCurve;
    // With n = 1000 and share = 500 the width is 500 and the window starts at 500.
    const int width = std::max(1, int(std::ceil(double(n) * share / 1000.0)));
    return std::max(0, n - width);
}

double Capability(const std::deque<uint16_t>& history, double upper, double lower) {
    double sum = 0;
    for (uint16_t v : history) sum += v;
    const double mean = sum / double(history.size());
    double squares = 0;
    for (uint16_t v : history) squares += (v - mean) * (v - mean);
    const double sd = std::sqrt(squares / double(history.size()));
    // Written as a negation so that NaN, which an empty history yields, also ends here.
    if (!(sd > 0.0)) return 0.0;
    return std::min(upper - mean, mean - lower) / (3.0 * sd);
}

}  // namespace

void CAltEvaluator::JudgeRegions(stCurve& cv, const CObjCurveBase& reference, CObjCurveVZK& curve,
                                 double pct[3][2]) {
    // Methods of other unit types first; disabled and threshold regions are not theirs.
    CAnalyzerVZK::JudgeRegions(cv, reference, curve, pct);
    if (!cv.rs.post) return;
    for (int r = 0; r < kRegions; ++r)
        if (cv.rs.post->m_Block.method[r] == kMethodThreshold) JudgeThreshold(cv, r, curve);
}

void CAltEvaluator::JudgeThreshold(stCurve& cv, int region, CObjCurveVZK& curve) {
    const auto& blk = cv.rs.post->m_Block;
    const auto r = uint8_t(region);
    const double upper = blk.upperLimit[r], lower = blk.lowerLimit[r];
    const int first = WindowStart(cv.count, blk.regionFrom[r]);
    // A curve without points keeps force 0 and so fails a lower limit above 0.
    double force = 0;
    for (int i = first; i < cv.count; ++i) force = std::max(force, cv.points[i]);

    uint8_t status = 0;
    if (force > upper) {
        status = 1;
        double above = upper > 0.0 ? (force / upper - 1.0) * 100.0 : 0.0;
        curve.SetPositive(r, above);
    } else if (force < lower) {
        status = 2;
        double below = lower > 0.0 ? (1.0 - force / lower) * 100.0 : 0.0;
        curve.SetNegative(r, below);
    }
    curve.SetStatus(r, status);
    curve.SetUpperLimit(r, blk.upperLimit[r]);
    curve.SetLowerLimit(r, blk.lowerLimit[r]);
    curve.m_Block.regionFirst[r] = first;
    curve.m_Block.regionLast[r] = std::max(cv.count - 1, first);

    // Three slots per channel: channel 1, region 2 uses slot 5.
    auto& history = m_pBlock->m_dqRegionHistory[3 * cv.channel + region];
    if (status == 0) {
        // The clamp keeps the cast within 16 bits; the fraction is dropped, so 1999.9 is stored as
        // 1999.
        history.push_back(uint16_t(std::clamp(force, 0.0, 65535.0)));
        while (history.size() > kHistoryMax) history.pop_front();
    }
    // A failing curve still gets a sigma if earlier passes filled the history.
    if (history.size() >= kSigmaMinValues)
        curve.m_Block.sigma[r] = float(Capability(history, upper, lower));
    else
        curve.m_Block.flags |= kFlagFewValues;
}

bool CAltEvaluator::TargetRecalculation(stCurve&, CObjCurveVZK&) { return true; }
