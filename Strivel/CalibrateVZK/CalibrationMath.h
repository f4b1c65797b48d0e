#pragma once

// The arithmetic of a calibration: the eight force ranges (pounds-force) a
// stroke falls into, the gain and offset from the complete ranges, and the
// display units.

#include <array>
#include <optional>
#include <vector>

namespace calibration {

inline constexpr int kRanges = 8;

struct stUnit {
    const char* name;
    double factor;  // a force in pounds-force divided by it is in this unit
};
inline constexpr std::array<stUnit, 4> kUnits{{{"lbf", 1.0}, {"kgf", 2.20462262}, {"N", 0.224808943},
                                               {"kN", 224.808943}}};
inline constexpr int kUnitKN = 3;

// The device's accepted span, in kN.
inline constexpr double kLowestKN = 1.3, kHighestKN = 17.8;

// The range of a force in pounds-force: [292, 500) 0, [500, 1000) 1, ...
// [3000, 3500) 6, [3500, 4002) 7; -1 for any other force.
int RangeOf(double poundsForce);

struct stCalibration {
    double gain = 1.0;
    double offset = 0.0;
};

// gain = (A[n-1] - A[0]) / (M[n-1] - M[0]); offset = A[k] - M[k] * gain with
// k = n / 2 for even n, n / 2 + 1 for odd n. Nothing for fewer than three
// pairs, or a gain that is not a finite positive number (equal measured
// ends, or a monitor that reads backwards).
std::optional<stCalibration> Compute(const std::vector<double>& measured, const std::vector<double>& applied);

// The index of the pair that anchors the offset among n pairs.
int AnchorIndex(int n);

}  // namespace calibration
