#pragma once

// The distance axis of a channel that measures by distance, and a stroke's
// force resampled onto it.
//
// The axis runs from the capture start to the capture stop of the channel's
// distance record (volts, as the (force, distance) pairs carry the distance),
// one point per step of the curve's resolution: point i lies at
// start + i x step towards the stop. Every stroke of the channel is put on the
// same axis, so a point index names the same press position on every curve
// and on the reference.
//
// Resampling a stroke (pairs f(k), d(k) in the order measured):
// - u(k) = (d(k) - start) / (stop - start) x (points - 1), the pair's place on
//   the axis in points, whichever way round start and stop lie;
// - only the forward stroke counts: a pair more than half a point behind the
//   furthest place reached so far belongs to the press turning back and is
//   left out;
// - point i = the mean force of the counted pairs with round(u) = i;
// - a point between two filled points that no pair hit is interpolated
//   linearly between them; points before the first filled point (the press
//   had not yet got there with force) and after the last one (it never got
//   there) are 0.

#include <cstdint>
#include <vector>

class CObjConfigSCDistance;

namespace strivel {

struct DistanceGrid {
    static constexpr int kMaxPoints = 5000;
    static constexpr int kPointsWithoutStep = 1000;  // a record without a usable resolution

    double start = 0.0;
    double stop = 10.0;
    double step = 0.1;

    // The grid of a distance record; the record's defaults without one.
    static DistanceGrid Of(const CObjConfigSCDistance* record);
    // Points of the axis: 0 when start and stop are the same place (nothing
    // can be measured), else 2 to kMaxPoints.
    int Points() const;
    // The distance of point i.
    double Position(int i) const;
};

// Fills out with the force of the stroke at every point of the grid; false
// (and out empty) when no pair of the stroke lies on the axis. count is the
// number of values, two per pair; a last half pair is left out.
bool ForceOverDistance(const double* pairs, int count, const DistanceGrid& grid, std::vector<double>& out);

}  // namespace strivel
