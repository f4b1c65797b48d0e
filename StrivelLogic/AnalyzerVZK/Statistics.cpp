// The contract's numeric members: the peak centre, the capability figures,
// mean and deviation, local time stamps and the amplifier gain choice.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "Platform/LocalTime.h"
#include "Shared/Contracts/AnalyzerBase.h"
#include "Shared/Contracts/ChannelBase.h"
#include "StrivelLogic/AnalyzerVZK/HistoryStatistics.h"
#include "StrivelLogic/AnalyzerVZK/PointSearch.h"

namespace {

// A capability figure is shown to one decimal; a history without spread
// gets this bound, signed by its margin, in place of an infinite figure.
constexpr float kSigmaBound = 100.0f;
constexpr size_t kSigmaMinValues = 10;

// The acquisition box: full-scale counts and the volts of one count at gain 1.
constexpr double kGainFullScale = 45750.0;
constexpr double kSensorScale = 7.856543304082411e-5;
constexpr double kOtherHardwareFactor = 1.4285714285714286;  // 10 / 7

double DaqGain(uint8_t code) {
    static constexpr double kGains[] = {1, 2, 2.5, 4, 5, 8, 16};
    return code >= 1 && code <= 7 ? kGains[code - 1] : 0.5;
}

uint8_t GainCodeFor(double x) {
    static constexpr double kBelow[] = {100, 200, 250, 400, 500, 800, 1600};
    uint8_t code = 0;
    while (code < 7 && x >= kBelow[code]) ++code;
    return code;
}

// margin / (3 sigma), bounded; a zero sigma gives the bound signed by the margin.
float Figure(double margin, double sigma) {
    if (!(sigma > 0.0)) return margin > 0 ? kSigmaBound : margin < 0 ? -kSigmaBound : 0.0f;
    return float(std::clamp(margin / (3.0 * sigma), double(-kSigmaBound), double(kSigmaBound)));
}

// The CDA-L history (fractional values): one history, in its order.
void MeanAndSigma(const std::deque<double>& h, double& mean, double& sigma) {
    mean = sigma = 0.0;
    if (h.empty()) return;
    double sum = 0;
    for (double v : h) sum += v;
    mean = sum / double(h.size());
    double squares = 0;
    for (double v : h) squares += (v - mean) * (v - mean);
    sigma = std::sqrt(squares / double(h.size()));
}

// The squares of N histories side by side over their first `common` values
// (v[k] the values of history k, m[k] its mean); s[k] takes history k's sum
// so far. Every sum still adds its own history's squares one by one, in order.
template <size_t N>
void SquareChains(const uint16_t* const* v, const double* m, size_t common, double* s) {
    static_assert(N >= 1 && N <= analyzer::kJointHistories);
    // One variable per chain, so that each stays in a register.
    double s0 = s[0], s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0;
    const uint16_t *v0 = v[0], *v1 = v[N > 1 ? 1 : 0], *v2 = v[N > 2 ? 2 : 0], *v3 = v[N > 3 ? 3 : 0],
                   *v4 = v[N > 4 ? 4 : 0], *v5 = v[N > 5 ? 5 : 0];
    const double m0 = m[0], m1 = m[N > 1 ? 1 : 0], m2 = m[N > 2 ? 2 : 0], m3 = m[N > 3 ? 3 : 0],
                 m4 = m[N > 4 ? 4 : 0], m5 = m[N > 5 ? 5 : 0];
    auto square = [](uint16_t x, double mean) {
        const double d = double(x) - mean;
        return d * d;
    };
    for (size_t i = 0; i < common; ++i) {
        s0 += square(v0[i], m0);
        if constexpr (N > 1) s1 += square(v1[i], m1);
        if constexpr (N > 2) s2 += square(v2[i], m2);
        if constexpr (N > 3) s3 += square(v3[i], m3);
        if constexpr (N > 4) s4 += square(v4[i], m4);
        if constexpr (N > 5) s5 += square(v5[i], m5);
    }
    const double out[] = {s0, s1, s2, s3, s4, s5};
    for (size_t k = 0; k < N; ++k) s[k] = out[k];
}

double ScaleOf(const CChannelBase& block, int channel) {
    const auto& gui = block.m_spConfigGUI[channel].load();
    if (!gui || block.m_bFixedScale) return 1000.0;
    const double scale = gui->GetDouble(2);
    return std::isfinite(scale) && scale > 0.0 ? scale : 1000.0;
}

}  // namespace

namespace analyzer {

void JointMoments(const std::deque<uint16_t>* const* histories, size_t n, stMoments* out) {
    n = std::min(n, kJointHistories);
    // The values of the histories, copied whole (a copy per block of the
    // deque); kept per thread, so that a curve allocates nothing once the
    // histories are full.
    thread_local std::vector<uint16_t> buffer;
    size_t total = 0, common = SIZE_MAX;
    for (size_t k = 0; k < n; ++k) {
        total += histories[k]->size();
        common = std::min(common, histories[k]->size());
    }
    if (n == 0) return;
    buffer.resize(total);
    const uint16_t* values[kJointHistories] = {};
    double mean[kJointHistories] = {};
    uint16_t* next = buffer.data();
    for (size_t k = 0; k < n; ++k) {
        const auto& h = *histories[k];
        values[k] = next;
        next = std::copy(h.begin(), h.end(), next);
        out[k] = stMoments{};
        const size_t size = h.size();
        if (size == 0) continue;
        // Whole numbers: every partial sum is exact in a double, so the sum
        // in integers is the same number, in any order.
        const uint16_t* x = values[k];
        uint64_t w0 = 0, w1 = 0, w2 = 0, w3 = 0;
        size_t i = 0;
        for (; i + 4 <= size; i += 4) {
            w0 += x[i];
            w1 += x[i + 1];
            w2 += x[i + 2];
            w3 += x[i + 3];
        }
        for (; i < size; ++i) w0 += x[i];
        mean[k] = out[k].mean = double(w0 + w1 + w2 + w3) / double(size);
    }
    double squares[kJointHistories] = {};
    switch (n) {
        case 1: SquareChains<1>(values, mean, common, squares); break;
        case 2: SquareChains<2>(values, mean, common, squares); break;
        case 3: SquareChains<3>(values, mean, common, squares); break;
        case 4: SquareChains<4>(values, mean, common, squares); break;
        case 5: SquareChains<5>(values, mean, common, squares); break;
        default: SquareChains<6>(values, mean, common, squares); break;
    }
    for (size_t k = 0; k < n; ++k) {
        const size_t size = histories[k]->size();
        if (size == 0) continue;
        // A longer history goes on with its own chain.
        for (size_t i = common; i < size; ++i) {
            const double d = double(values[k][i]) - mean[k];
            squares[k] += d * d;
        }
        out[k].sigma = std::sqrt(squares[k] / double(size));
    }
}

float OneSidedFigure(size_t values, const stMoments& m, uint16_t limit) {
    if (values < kSigmaMinValues) return 0.0f;
    return Figure(limit / 10.0 - m.mean, m.sigma);
}

float TwoSidedFigure(size_t values, const stMoments& m, uint16_t upper, uint16_t lower, double value) {
    if (values < kSigmaMinValues) return 0.0f;
    const float a = Figure(m.mean - (value - lower * value / 1000.0), m.sigma);
    const float b = Figure(upper * value / 1000.0 + value - m.mean, m.sigma);
    return std::min(a, b);
}

}  // namespace analyzer

int CAnalyzerBase::FindPeakCentre(const double* points, int* count) {
    auto lock = Lock();
    if (!points || !count || *count <= 0) return 0;
    const int n = *count;
    // The walk keeps the point above the whole part of the last point it
    // kept, starting from 0. That whole part never exceeds the whole part of
    // the largest point, so the walk ends on the last point above it; when
    // the largest point is a whole number (none lies above it) on its first
    // occurrence.
    const double top = analyzer::MaximumAboveZero(points, n);
    double maximum = 0;
    int peak = 0;
    if (top > 0.0) {
        maximum = std::trunc(top);
        peak = top > maximum ? analyzer::LastWhere(points, 0, n, [maximum](auto v) { return v > maximum; })
                             : analyzer::FirstWhere(points, 0, n, [top](auto v) { return v == top; });
    }
    const double level = std::trunc(0.98 * maximum);
    int left = peak, right = peak;
    for (int i = peak; i >= 1; --i)
        if (points[i] <= level) {
            left = i;
            break;
        }
    for (int i = peak; i < n; ++i)
        if (points[i] <= level) {
            right = i;
            break;
        }
    return left + (right - left) / 2;
}

float CAnalyzerBase::OneSidedSigma(const std::deque<uint16_t>& history, uint16_t limit) {
    auto lock = Lock();
    if (history.size() < kSigmaMinValues) return 0.0f;
    const std::deque<uint16_t>* one = &history;
    analyzer::stMoments m;
    analyzer::JointMoments(&one, 1, &m);
    return analyzer::OneSidedFigure(history.size(), m, limit);
}

float CAnalyzerBase::TwoSidedSigma(uint8_t channel, uint8_t region, uint16_t upper, uint16_t lower, double value) {
    auto lock = Lock();
    if (!m_pBlock || channel >= kChannels || region >= kRegions) return 0.0f;
    const auto& history = m_pBlock->m_dqRegionHistory[3 * channel + region];
    if (history.size() < kSigmaMinValues) return 0.0f;
    const std::deque<uint16_t>* one = &history;
    analyzer::stMoments m;
    analyzer::JointMoments(&one, 1, &m);
    return analyzer::TwoSidedFigure(history.size(), m, upper, lower, value);
}

void CAnalyzerBase::MeanStdDev(const std::deque<double>& history, double* stdDev, double* mean) {
    auto lock = Lock();
    double m, s;
    MeanAndSigma(history, m, s);
    if (stdDev) *stdDev = s;
    if (mean) *mean = m;
}

void CAnalyzerBase::GetLocalTime(int64_t* out) {
    auto lock = Lock();
    if (out) *out = platform::LocalSeconds(platform::NowSeconds());
}

void CAnalyzerBase::GetLocalTimeStamp(int64_t* out, int channel) {
    auto lock = Lock();
    const int64_t local = platform::LocalSeconds(platform::NowSeconds());
    if (out) *out = local;
    if (m_pBlock && CChannelBase::IsChannel(channel))
        m_pBlock->m_nYearDay[channel] = uint16_t(platform::PlainCalendar(local).tm_yday);
}

uint8_t CAnalyzerBase::SelectGain(const uint8_t* channel, const double* peak, const void*) {
    auto lock = Lock();
    // The gain items (20 + n) exist for the three channel groups only.
    if (!m_pBlock || !channel || !peak || *channel >= CChannelBase::kGroups) return GAIN_UNCHANGED;
    const uint8_t ch = *channel;
    const auto device = m_pBlock->m_spConfigDevice.load();
    if (!device || !std::isfinite(*peak)) return GAIN_UNCHANGED;
    const auto& gui = m_pBlock->m_spConfigGUI[ch].load();
    const double f = 1000.0 / ScaleOf(*m_pBlock, ch) * *peak;
    const double g = gui ? gui->GetDouble(20) : 1.0;
    const uint8_t item = uint8_t(20 + ch);
    const uint8_t old = device->GetByte(item);

    if (m_pBlock->m_nHardwareKind == 2) {
        const double gain = DaqGain(old);
        const double counts = g * f / 1000.0 / (kSensorScale / gain);
        if (counts > kGainFullScale) {
            if (old == 0) return GAIN_UNCHANGED;
            m_pBlock->m_spConfigDevice.Amend([&](CObjConfigDevice& d) { d.SetByte(item, old != 1 ? 1 : 0); });
            return GAIN_SATURATED;
        }
        // A peak of zero says nothing about the range.
        if (!(counts > 0.0)) return GAIN_UNCHANGED;
        const uint8_t code = GainCodeFor(kGainFullScale / (counts / (100.0 * gain)));
        if (code == old) return GAIN_UNCHANGED;
        m_pBlock->m_spConfigDevice.Amend([&](CObjConfigDevice& d) { d.SetByte(item, code); });
        return GAIN_CHANGED;
    }

    const double v = std::trunc(g * f * kOtherHardwareFactor / 100.0);
    const uint8_t code = uint8_t(std::clamp(v, 0.0, 255.0));
    if (code == old) return GAIN_UNCHANGED;
    if (const auto changed = m_pBlock->m_spConfigDevice.Amend([&](CObjConfigDevice& d) { d.SetByte(item, code); }))
        PushRecord(*changed);
    return GAIN_CHANGED;
}
