// The contract's numeric members: the peak centre, the capability figures,
// mean and deviation, local time stamps and the amplifier gain choice.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// Histories go through in vectors: eight values of a history in one, two
// chains of squares in the lanes of a Pair.
using analyzer::Pair;
using Quad = double __attribute__((vector_size(32)));
using Words = uint16_t __attribute__((vector_size(16)));
using Lanes = uint32_t __attribute__((vector_size(16)));
using Ints = int32_t __attribute__((vector_size(16)));  // the widened values as signed, for the conversion

Words LoadWords(const uint16_t* p) {
    Words w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The sum of a history's values, eight lanes at a time. A lane of 32 bits
// holds 65,536 values of at most 65,535; the lanes go into the total before more.
uint64_t WholeSum(const uint16_t* x, size_t size) {
    constexpr size_t kLaneRun = 65536;
    const Words zero = {};
    uint64_t total = 0;
    size_t i = 0;
    while (i + 8 <= size) {
        const size_t end = i + 8 * std::min((size - i) / 8, kLaneRun);
        Lanes low = {}, high = {};
        for (; i < end; i += 8) {
            const Words w = LoadWords(x + i);
            low += (Lanes)__builtin_shufflevector(w, zero, 0, 8, 1, 9, 2, 10, 3, 11);
            high += (Lanes)__builtin_shufflevector(w, zero, 4, 12, 5, 13, 6, 14, 7, 15);
        }
        for (int k = 0; k < 4; ++k) total += uint64_t(low[k]) + high[k];
    }
    for (; i < size; ++i) total += x[i];
    return total;
}

// One step of both chains: s += (x - m)^2 lane by lane, as one history alone would add it.
Pair AddSquare(Pair s, Pair x, Pair m) {
    const Pair d = x - m;
    return s + d * d;
}

// Four steps of both chains; ab holds the next four values of the two
// histories in turn (a0 b0 a1 b1 ...).
[[gnu::always_inline]] inline Pair FourSquares(Words ab, Pair m, Pair s) {
    const Words zero = {};
    const Quad x01 = __builtin_convertvector((Ints)__builtin_shufflevector(ab, zero, 0, 8, 1, 9, 2, 10, 3, 11), Quad);
    const Quad x23 = __builtin_convertvector((Ints)__builtin_shufflevector(ab, zero, 4, 12, 5, 13, 6, 14, 7, 15), Quad);
    s = AddSquare(s, Pair{x01[0], x01[1]}, m);
    s = AddSquare(s, Pair{x01[2], x01[3]}, m);
    s = AddSquare(s, Pair{x23[0], x23[1]}, m);
    return AddSquare(s, Pair{x23[2], x23[3]}, m);
}

// Eight steps of both chains, history a in lane 0 and b in lane 1. Inlined,
// so that the chains of the pairs interleave in the loop that calls it.
[[gnu::always_inline]] inline Pair EightSquares(const uint16_t* a, const uint16_t* b, Pair m, Pair s) {
    const Words wa = LoadWords(a), wb = LoadWords(b);
    s = FourSquares(__builtin_shufflevector(wa, wb, 0, 8, 1, 9, 2, 10, 3, 11), m, s);
    return FourSquares(__builtin_shufflevector(wa, wb, 4, 12, 5, 13, 6, 14, 7, 15), m, s);
}

// The squares of 2 x P histories side by side over their first `common`
// values (a[p] and b[p] the values of the two histories of pair p, m[p]
// their means); s[p] takes the pair's sums. The pairs' chains run in one
// loop, each still adding its own history's squares one by one, in order.
template <size_t P>
void SquareChains(const uint16_t* const* a, const uint16_t* const* b, const Pair* m, size_t common, Pair* s) {
    static_assert(P >= 1 && P <= 3);
    // One variable per pair, so that each stays in a register.
    Pair s0 = {}, s1 = {}, s2 = {};
    size_t i = 0;
    for (; i + 8 <= common; i += 8) {
        s0 = EightSquares(a[0] + i, b[0] + i, m[0], s0);
        if constexpr (P > 1) s1 = EightSquares(a[1] + i, b[1] + i, m[1], s1);
        if constexpr (P > 2) s2 = EightSquares(a[2] + i, b[2] + i, m[2], s2);
    }
    for (; i < common; ++i) {
        s0 = AddSquare(s0, Pair{double(a[0][i]), double(b[0][i])}, m[0]);
        if constexpr (P > 1) s1 = AddSquare(s1, Pair{double(a[1][i]), double(b[1][i])}, m[1]);
        if constexpr (P > 2) s2 = AddSquare(s2, Pair{double(a[2][i]), double(b[2][i])}, m[2]);
    }
    const Pair out[] = {s0, s1, s2};
    for (size_t p = 0; p < P; ++p) s[p] = out[p];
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
        mean[k] = out[k].mean = double(WholeSum(values[k], size)) / double(size);
    }
    // The histories in pairs, an odd one out paired with itself.
    constexpr size_t kPairs = (kJointHistories + 1) / 2;
    const uint16_t* a[kPairs] = {};
    const uint16_t* b[kPairs] = {};
    Pair m[kPairs] = {}, pairSquares[kPairs] = {};
    const size_t pairs = (n + 1) / 2;
    for (size_t p = 0; p < pairs; ++p) {
        const size_t k = 2 * p, j = k + 1 < n ? k + 1 : k;
        a[p] = values[k];
        b[p] = values[j];
        m[p] = Pair{mean[k], mean[j]};
    }
    switch (pairs) {
        case 1: SquareChains<1>(a, b, m, common, pairSquares); break;
        case 2: SquareChains<2>(a, b, m, common, pairSquares); break;
        default: SquareChains<3>(a, b, m, common, pairSquares); break;
    }
    double squares[kJointHistories] = {};
    for (size_t k = 0; k < n; ++k) squares[k] = pairSquares[k / 2][k % 2];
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
    // Walking point by point, the peak moves to every point above the whole
    // part of the last peak (0 at first). That whole part never exceeds the
    // whole part of the largest point, so the walk ends on the last point
    // above it, or, when the largest point is a whole number and so nothing
    // lies above it, on its first occurrence.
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
