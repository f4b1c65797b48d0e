#pragma once

// AltEvaluator: the analyzer of the second family's units (unit modes 11 and
// 12: one or two channels, long strokes judged against a force window). It
// learns, sends curve records and keeps the counters and events as AnalyzerVZK
// does (the class derives from CAnalyzerVZK); it judges the regions with the
// methods that the signature page offers these unit types.
//
// Region methods:
//   0 "Disabled": the region is not judged (status 0, no results).
//   4 "Threshold": the force window at the end of the curve. With
//       N  the curve's points (after preparation: scaled, negative values 0),
//       E  the region's start field (regionFrom), per mille of the curve, the
//          page's "End of curve" (0 or above 1000 counts as 1000),
//       W  the last max(1, ceil(N x E / 1000)) points of the curve,
//       F  the largest force in W,
//       U, L  the region's upper and lower tolerance (upperLimit, lowerLimit):
//          forces in the units of the curve points, stored unscaled, so they
//          are compared with F as they stand. The screens convert: shown
//          force = stored x the channel's force factor (display record
//          double 3), and an entered force is stored as entered / factor,
//          truncated;
//     status   = 1 when F > U, 2 when F < L, else 0
//     positive = (F / U - 1) x 100 % when F > U, else 0
//     negative = (1 - F / L) x 100 % when F < L, else 0   (results stored in
//                tenths of a percent, at most 6,500 %; a limit of 0 gives 0)
//     The curve takes U and L as the region's limits (the force band that the
//     screens draw) and W's first and last index as the region's indexes.
//     Capability: a curve whose region passes adds F (as u16) to the region's
//     history (1,000 newest kept); with 10 or more values the region's sigma
//     = min(U - m, m - L) / (3 s), m and s the history's mean and population
//     standard deviation (0 when s is 0); with fewer, the curve's flags get 8.
//   Any other method code (a record made for another unit type) is judged as
//   AnalyzerVZK judges it.
//
// No automatic target recalculation: the threshold judgement does not use the
// reference, so a recalculated reference could only fail the channel for
// nothing. GetDefaultConfig gives the threshold preset (112): region 1
// threshold with U 1000 and L 500 over the whole curve, regions 2 and 3
// disabled.

#include <cstdint>

#include "StrivelLogic/AnalyzerVZK/AnalyzerVZK.h"

inline constexpr uint8_t kMethodDisabled = 0;
inline constexpr uint8_t kMethodThreshold = 4;

class CAltEvaluator : public CAnalyzerVZK {
protected:
    void JudgeRegions(stCurve& cv, const CObjCurveBase& reference, CObjCurveVZK& curve, double pct[3][2]) override;
    bool TargetRecalculation(stCurve& cv, CObjCurveVZK& curve) override;

private:
    void JudgeThreshold(stCurve& cv, int region, CObjCurveVZK& curve);
};
