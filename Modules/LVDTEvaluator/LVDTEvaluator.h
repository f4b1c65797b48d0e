#pragma once

// LVDTEvaluator: the analyzer of the channel groups that measure by distance.
// It judges force over the press's travel where AnalyzerVZK judges force over
// time, with the same learning, reference building, region placement and
// region judgement (the class derives from CAnalyzerVZK and changes only its
// hooks).
//
// What it computes, per curve:
// 1. The stroke arrives as (force, distance) pairs. Its force is resampled
//    onto the channel's distance axis, from the capture start to the capture
//    stop of the channel's distance record, one point per step of the record's
//    resolution (DistanceGrid.h): point i is the force at distance
//    start + i x resolution. Every curve of the channel, and so the reference,
//    lies on the same axis.
// 2. That force-over-distance curve is prepared, learnt from or judged exactly
//    as AnalyzerVZK does with a time curve: scale, level alignment, tail cut,
//    gain check, learn entries, reference grouping (the point-wise mean of
//    similar learnt curves), regions placed on the reference by the
//    post-analysis record's levels, plug-in and built-in region methods,
//    CDA-L, automatic target recalculation.
// 3. No alignment: the distance axis is absolute, so a curve is compared
//    with the reference point for point (start index 0, no peak-centre
//    shift). A stroke whose force rises later on the travel than the
//    reference's therefore lies below the reference on its rising edge and
//    fails there, instead of being shifted onto it.
// The regions' first and last indexes in the curve records are points of the
// distance axis; the curve records carry the force values of the axis.
//
// A stroke with no pair on the axis (or a record whose start and stop are the
// same place) gives ANA_RESULT_NONE and changes nothing.
//
// A channel without a distance record that has a time record carries force
// values only (unit mode 22 binds this analyzer to both groups while only
// group 0 samples the distance): it is judged as AnalyzerVZK judges it, by
// time and with its alignment.

#include <vector>

#include "StrivelLogic/AnalyzerVZK/AnalyzerVZK.h"

class CLVDTEvaluator : public CAnalyzerVZK {
public:
    // The distance axis has no start to find: every curve starts at its first point.
    int FindStartIndex(const double* points, int* count, int channel, int threshold) override;

protected:
    void TakeCurve(stCurve& cv) override;
    bool AlignsOnPeakCentre(int channel) const override;
    // False for a channel that carries force values only (see above).
    bool OnDistance(int channel) const;

private:
    std::vector<double> m_vecAxis;  // the curve on the distance axis, for the length of one call
};
