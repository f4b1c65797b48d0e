/*
 * Works out capability figures in stages. JudgedValues picks one stroke's values and limits,
 * CChannelStudy::Add files them in one series per quantity, and Result runs CapabilityOf over each
 * series and keeps the weakest. Add does no statistics, so Result can be asked between strokes and
 * works from whatever has been collected so far.
 */
#include "Strivel/CapStudy/Capability.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace capstudy {

namespace {

bool JudgesByCdaL(uint8_t unitMode) { return unitMode < 10 || unitMode == 21 || unitMode == 22; }

// Limits are stored in tenths, and 0 stands for no limit: 150 gives 15.0, 0 gives nullopt. A limit
// of exactly zero therefore cannot be expressed.
std::optional<double> LimitOf(uint16_t tenths) {
    if (tenths == 0) return std::nullopt;
    return tenths / 10.0;
}

}  // namespace

std::vector<stJudged> JudgedValues(const CObjCurveBase& curve, uint8_t unitMode) {
    std::vector<stJudged> out;
    const stCurveResultBlock& b = curve.m_Block;
    if (JudgesByCdaL(unitMode)) {
        // Without a CDA-L limit the unit judges nothing by it.
        if (const auto limit = LimitOf(b.upperLimit[0])) out.push_back({0, curve.GetCdaL(), std::nullopt, limit});
        return out;
    }
    for (uint8_t r = 0; r < 3; ++r) {
        const auto upper = LimitOf(b.upperLimit[r]);
        const auto lower = LimitOf(b.lowerLimit[r]);
        if (!upper && !lower) continue;
        const double value = curve.GetPositiveDeviation(r) - curve.GetNegativeDeviation(r);
        // The lower limit is stored as a positive size and negated here to share the signed scale
        // of the value: a stored 40 becomes -4.0.
        out.push_back({r + 1, value, lower ? std::optional<double>(-*lower) : std::nullopt, upper});
    }
    return out;
}

stCapability CapabilityOf(std::span<const double> values, std::optional<double> lower, std::optional<double> upper) {
    stCapability c;
    c.count = values.size();
    if (values.empty()) return c;
    c.mean = std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
    if (values.size() < 2) return c;
    double squares = 0;
    for (double v : values) squares += (v - c.mean) * (v - c.mean);
    c.sd = std::sqrt(squares / double(values.size() - 1));
    // Written as a negated comparison so that a NaN spread leaves here as well as a zero one,
    // before any division by it.
    if (!(c.sd > 0)) return c;
    if (lower && upper) c.cp = (*upper - *lower) / (6 * c.sd);
    std::optional<double> cpk;
    if (upper) cpk = (*upper - c.mean) / (3 * c.sd);
    if (lower) {
        const double below = (c.mean - *lower) / (3 * c.sd);
        // The nearer limit decides. A mean beyond a limit makes that side, and so Cpk, negative.
        cpk = cpk ? std::min(*cpk, below) : below;
    }
    c.cpk = cpk;
    return c;
}

void CChannelStudy::Add(const CObjCurveBase& curve, uint8_t unitMode) {
    ++m_nStrokes;
    for (const stJudged& j : JudgedValues(curve, unitMode)) {
        auto it = std::find_if(m_Series.begin(), m_Series.end(), [&](const stSeries& s) { return s.quantity == j.quantity; });
        if (it == m_Series.end()) {
            m_Series.push_back({j.quantity, {}, {}, {}});
            // push_back may move the series and invalidate the iterator, so it is taken afresh.
            it = m_Series.end() - 1;
        }
        it->values.push_back(j.value);
        // The latest limits replace the earlier ones for the whole series, so values already
        // collected are rated against them too.
        it->lower = j.lower;
        it->upper = j.upper;
    }
}

CChannelStudy::stFigures CChannelStudy::Result() const {
    stFigures weakest;
    bool any = false;
    for (const stSeries& s : m_Series) {
        stFigures f{s.quantity == 0 ? "CDA-L" : "Region " + std::to_string(s.quantity),
                    CapabilityOf(s.values, s.lower, s.upper)};
        // The first series is taken even without a Cpk, so that a name and mean can be shown.
        // After that a series wins with a lower Cpk, or with any Cpk while the weakest has none;
        // equal figures keep the earlier series.
        const bool weaker = !any || (f.figures.cpk && (!weakest.figures.cpk || *f.figures.cpk < *weakest.figures.cpk));
        if (weaker) weakest = std::move(f);
        any = true;
    }
    return weakest;
}

}  // namespace capstudy
