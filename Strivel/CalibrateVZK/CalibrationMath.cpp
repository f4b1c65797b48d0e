#include "Strivel/CalibrateVZK/CalibrationMath.h"

#include <cmath>

namespace calibration {

int RangeOf(double f) {
    if (!(f >= 292.0) || !(f < 4002.0)) return -1;
    if (f < 500.0) return 0;
    if (f < 3500.0) return int(f / 500.0);
    return 7;
}

int AnchorIndex(int n) { return n % 2 == 0 ? n / 2 : n / 2 + 1; }

std::optional<stCalibration> Compute(const std::vector<double>& m, const std::vector<double>& a) {
    const int n = int(std::min(m.size(), a.size()));
    if (n < 3) return std::nullopt;
    const double gain = (a[n - 1] - a[0]) / (m[n - 1] - m[0]);
    if (!std::isfinite(gain) || gain <= 0.0) return std::nullopt;
    // For odd n the anchor is past the middle; three pairs anchor on the last.
    const int k = std::min(AnchorIndex(n), n - 1);
    const double offset = a[k] - m[k] * gain;
    if (!std::isfinite(offset)) return std::nullopt;
    return stCalibration{gain, offset};
}

}  // namespace calibration
