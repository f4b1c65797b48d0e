#pragma once

// The capability figures of a study: what each judged stroke was judged by,
// and the Cp and Cpk of those values against the limits the unit held them to.
//
// A unit that judges by CDA-L (unit types below 10, and 21 and 22) holds each
// stroke's CDA-L to the CDA-L limit alone, which the stroke carries as its
// region-1 upper limit: the figures are one-sided, Cpk = (limit - mean) / 3s,
// and there is no Cp. The other units judge every region whose limits are set
// by its positive result against the upper limit and its negative result
// against the lower one: the region's value is positive - negative, held
// between -lower and +upper, and both figures exist where both limits do.
// A channel's figures are those of its weakest region (the lowest Cpk).
// Values and limits are in percent; s is the sample standard deviation.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Shared/Records/ObjCurveVZK.h"

namespace capstudy {

// One value a stroke was judged by. quantity 0 is the CDA-L, 1 to 3 a region.
struct stJudged {
    int quantity = 0;
    double value = 0;
    std::optional<double> lower, upper;
};

// What `curve` was judged by on a unit of `unitMode` (none for a curve that
// holds no limit).
std::vector<stJudged> JudgedValues(const CObjCurveBase& curve, uint8_t unitMode);

struct stCapability {
    size_t count = 0;
    double mean = 0, sd = 0;
    // Absent with fewer than two values, without spread, or (Cp) without both limits.
    std::optional<double> cp, cpk;
};

stCapability CapabilityOf(std::span<const double> values, std::optional<double> lower, std::optional<double> upper);

// The strokes of one channel in a study.
class CChannelStudy {
public:
    void Add(const CObjCurveBase& curve, uint8_t unitMode);
    size_t Strokes() const { return m_nStrokes; }

    struct stFigures {
        std::string what;  // "CDA-L", "Region 2"; empty before the first judged stroke
        stCapability figures;
    };
    // The weakest judged quantity's figures.
    stFigures Result() const;

private:
    struct stSeries {
        int quantity = 0;
        std::vector<double> values;
        std::optional<double> lower, upper;  // those of the latest stroke
    };
    std::vector<stSeries> m_Series;
    size_t m_nStrokes = 0;
};

}  // namespace capstudy
