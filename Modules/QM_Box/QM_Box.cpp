// QM_Box: the box method (id 101, "Box") of the signature page, for the TDM
// units. A region's box spans the region window along the curve (its left and
// right edges, placed by the analyzer from the region's start and end) and,
// in force, the band from its bottom to its top, both per mille of the
// reference peak (the region's peakLow and peakHigh). Inside the box the curve
// must follow the reference within the region's tolerances.
//
// With P the reference peak, c(k) the curve's force at window position k (0
// before the curve's start and past its end) and r(k) the reference's, the
// judged positions are those where the reference lies inside the box,
// bottom * P / 1000 <= r(k) <= top * P / 1000:
//
//   positive = max over judged k of 1000 * (c(k) - r(k)) / P, at least 0
//   negative = max over judged k of 1000 * (r(k) - c(k)) / P, at least 0
//
// in tenths of a percent of the reference peak: the largest excursion of the
// curve above and below the reference inside the box. Without a reference
// peak, or without a judged position, both results are 0.

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "Platform/Export.h"
#include "Shared/Contracts/AnalyzerMethod.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"

namespace {

constexpr uint8_t kMethodId = 101;
constexpr double kResultMax = 4000000000.0;

uint32_t Tenths(double deviation, double peak) {
    if (!(deviation > 0.0)) return 0;
    return uint32_t(std::min(std::round(1000.0 * deviation / peak), kResultMax));
}

class CBoxDeviation : public CAnalyzerMethodBase {
public:
    int Evaluate(uint8_t* region, std::shared_ptr<CObjConfigPostAnalysis> config, const double* curve, int* count,
                 int negativeOffset, const double* reference, int* width, double referencePeak, int, int,
                 uint32_t* positive, uint32_t* negative, int, int) override {
        if (!positive || !negative) return 0;
        *positive = *negative = 0;
        if (!region || *region > 2 || !config || !reference || !width || !(referencePeak > 0.0)) return 0;
        const auto& blk = config->m_Block;
        const double bottom = blk.peakLow[*region] * referencePeak / 1000.0;
        const double top = blk.peakHigh[*region] * referencePeak / 1000.0;
        const int available = count ? *count : 0;
        double above = 0, below = 0;
        for (int k = 0; k < *width; ++k) {
            if (reference[k] < bottom || reference[k] > top) continue;
            const double d = MethodWindowCurve(curve, available, negativeOffset, k) - reference[k];
            above = std::max(above, d);
            below = std::max(below, -d);
        }
        *positive = Tenths(above, referencePeak);
        *negative = Tenths(below, referencePeak);
        return 0;
    }
};

}  // namespace

STRIVEL_EXPORT void GetAnalyzerMethodName(uint8_t* id, std::string* name, uint8_t* flags) {
    if (id) *id = kMethodId;
    if (name) *name = "Box";
    if (flags) *flags = METHOD_FLAG_TDM;
}

STRIVEL_EXPORT CAnalyzerMethodBase* GetAnalyzerMethod() {
    try {
        return new CBoxDeviation();
    } catch (...) {
        return nullptr;
    }
}
