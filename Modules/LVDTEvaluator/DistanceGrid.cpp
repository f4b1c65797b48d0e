/*
 * Lays out the distance axis of a channel and puts a stroke's force on it. Of reads the axis from
 * a record, Points fixes how many points it has, and Position and ForceOverDistance both build on
 * that count. Resampling first gathers sums and hits per point, then averages and fills the gaps.
 */
#include "Modules/LVDTEvaluator/DistanceGrid.h"

#include <algorithm>
#include <cmath>

#include "Shared/Records/ObjConfigSC.h"

namespace strivel {

DistanceGrid DistanceGrid::Of(const CObjConfigSCDistance* record) {
    const CObjConfigSCDistance defaults(0);
    const auto& b = record ? record->m_Block : defaults.m_Block;
    DistanceGrid g;
    g.start = b.captureStart;
    g.stop = b.captureStop;
    g.step = b.resolution;
    return g;
}

int DistanceGrid::Points() const {
    const double travel = std::fabs(stop - start);
    if (!std::isfinite(travel) || !(travel > 0.0)) return 0;
    if (!std::isfinite(step) || !(step > 0.0)) return kPointsWithoutStep;
    // Start 0, stop 10 and step 0.1 give 101 points. The clamp comes before the cast because a
    // tiny step can give a number too large for int.
    const double points = std::floor(travel / step + 0.5) + 1.0;
    return int(std::clamp(points, 2.0, double(kMaxPoints)));
}

double DistanceGrid::Position(int i) const {
    const int n = Points();
    if (n < 2) return start;
    // Spaced by the point count, so the last point falls on stop even when the step does not
    // divide the travel: 0 to 1 by 0.3 gives 4 points, 0.333 apart.
    return start + (stop - start) * double(i) / double(n - 1);
}

bool ForceOverDistance(const double* pairs, int count, const DistanceGrid& grid, std::vector<double>& out) {
    out.clear();
    const int n = grid.Points();
    if (!pairs || count < 2 || n < 2) return false;
    // Negative when stop lies below start, so places still count up from 0.
    const double scale = double(n - 1) / (grid.stop - grid.start);

    std::vector<double> sum(size_t(n), 0.0);
    std::vector<int> hits(size_t(n), 0);
    double reach = -HUGE_VAL;
    for (int k = 0; k + 1 < count; k += 2) {
        const double f = pairs[k], d = pairs[k + 1];
        if (!std::isfinite(f) || !std::isfinite(d)) continue;  // a sample the device could not read
        const double u = (d - grid.start) * scale;
        if (u < reach - 0.5) continue;  // the press turning back
        // Done before the range check, so a pair beyond the stop also moves the reach and the way
        // back is dropped.
        reach = std::max(reach, u);
        if (!(u >= -0.5 && u < n - 0.5)) continue;
        const auto i = size_t(std::lround(u));
        sum[i] += f;
        ++hits[i];
    }

    int first = -1, last = -1;
    for (int i = 0; i < n; ++i)
        if (hits[size_t(i)] > 0) {
            if (first < 0) first = i;
            last = i;
        }
    if (first < 0) return false;

    out.assign(size_t(n), 0.0);
    int previous = first;
    out[size_t(first)] = sum[size_t(first)] / hits[size_t(first)];
    for (int i = first + 1; i <= last; ++i) {
        if (hits[size_t(i)] == 0) continue;
        out[size_t(i)] = sum[size_t(i)] / hits[size_t(i)];
        const double a = out[size_t(previous)], b = out[size_t(i)];
        // With 10 at point 3 and 16 at point 6, points 4 and 5 become 12 and 14.
        for (int j = previous + 1; j < i; ++j) out[size_t(j)] = a + (b - a) * double(j - previous) / double(i - previous);
        previous = i;
    }
    return true;
}

}  // namespace strivel
