// The contract's numeric members: the peak centre, the capability figures,
// mean and deviation, local time stamps and the amplifier gain choice.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "Platform/LocalTime.h"
#include "Shared/Contracts/AnalyzerBase.h"
#include "Shared/Contracts/ChannelBase.h"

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

template <class History>
void MeanAndSigma(const History& h, double& mean, double& sigma) {
    mean = sigma = 0.0;
    if (h.empty()) return;
    double sum = 0;
    if constexpr (std::is_integral_v<typename History::value_type>) {
        // Whole numbers: every partial sum is exact in a double, so the sum in
        // integers is the same number, in any order.
        uint64_t whole = 0;
        for (auto v : h) whole += uint64_t(v);
        sum = double(whole);
    } else {
        for (auto v : h) sum += double(v);
    }
    mean = sum / double(h.size());
    double squares = 0;
    for (auto v : h) squares += (double(v) - mean) * (double(v) - mean);
    sigma = std::sqrt(squares / double(h.size()));
}

double ScaleOf(const CChannelBase& block, int channel) {
    const auto& gui = block.m_spConfigGUI[channel].load();
    if (!gui || block.m_bFixedScale) return 1000.0;
    const double scale = gui->GetDouble(2);
    return std::isfinite(scale) && scale > 0.0 ? scale : 1000.0;
}

}  // namespace

int CAnalyzerBase::FindPeakCentre(const double* points, int* count) {
    auto lock = Lock();
    if (!points || !count || *count <= 0) return 0;
    const int n = *count;
    double maximum = 0;
    int peak = 0;
    for (int i = 0; i < n; ++i)
        if (points[i] > maximum) {
            maximum = std::trunc(points[i]);
            peak = i;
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
    double mean, sigma;
    MeanAndSigma(history, mean, sigma);
    return Figure(limit / 10.0 - mean, sigma);
}

float CAnalyzerBase::TwoSidedSigma(uint8_t channel, uint8_t region, uint16_t upper, uint16_t lower, double value) {
    auto lock = Lock();
    if (!m_pBlock || channel >= kChannels || region >= kRegions) return 0.0f;
    const auto& history = m_pBlock->m_dqRegionHistory[3 * channel + region];
    if (history.size() < kSigmaMinValues) return 0.0f;
    double mean, sigma;
    MeanAndSigma(history, mean, sigma);
    const float a = Figure(mean - (value - lower * value / 1000.0), sigma);
    const float b = Figure(upper * value / 1000.0 + value - mean, sigma);
    return std::min(a, b);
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
