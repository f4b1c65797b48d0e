// QM_CDA: the area-deviation method (id 2, "CDA"), the method the default
// analysis presets give every region.
//
// Over the region window, positions k = 0 .. width - 1, with c(k) the curve's
// force (0 before the curve's start and past its end) and r(k) the
// reference's:
//
//   A+ = sum of (c(k) - r(k)) where the curve lies above the reference
//   A- = sum of (r(k) - c(k)) where it lies below
//   R  = sum of r(k), the reference's area in the window
//
//   positive = 1000 * A+ / R      negative = 1000 * A- / R   (tenths of a percent)
//
// A+ - A- is the region's signed area deviation; keeping its two parts apart
// lets a curve that is high in one part of the region and low in another fail
// in both directions (method 5 on TDM units nets the two to the signed value).
// A window whose reference holds no force (R <= 0) is normalised by
// referencePeak * width instead; without a reference peak either, both
// results are 0.

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "Platform/Export.h"
#include "Shared/Contracts/AnalyzerMethod.h"

namespace {

constexpr uint8_t kMethodId = 2;
constexpr uint32_t kResultMax = 4000000000u;

uint32_t Tenths(double part, double whole) {
    if (!(whole > 0.0) || !(part > 0.0)) return 0;
    return uint32_t(std::min(std::round(1000.0 * part / whole), double(kResultMax)));
}

class CAreaDeviation : public CAnalyzerMethodBase {
public:
    int Evaluate(uint8_t*, std::shared_ptr<CObjConfigPostAnalysis>, const double* curve, int* count,
                 int negativeOffset, const double* reference, int* width, double referencePeak, int, int,
                 uint32_t* positive, uint32_t* negative, int, int) override {
        if (!positive || !negative) return 0;
        *positive = *negative = 0;
        const int n = width && reference ? *width : 0;
        const int available = count ? *count : 0;
        double above = 0, below = 0, area = 0;
        for (int k = 0; k < n; ++k) {
            const double d = MethodWindowCurve(curve, available, negativeOffset, k) - reference[k];
            (d > 0 ? above : below) += std::fabs(d);
            area += reference[k];
        }
        const double whole = area > 0.0 ? area : referencePeak * n;
        *positive = Tenths(above, whole);
        *negative = Tenths(below, whole);
        return 0;
    }
};

}  // namespace

STRIVEL_EXPORT void GetAnalyzerMethodName(uint8_t* id, std::string* name, uint8_t* flags) {
    if (id) *id = kMethodId;
    if (name) *name = "CDA";
    if (flags) *flags = METHOD_FLAG_KRM | METHOD_FLAG_TDM;
}

STRIVEL_EXPORT CAnalyzerMethodBase* GetAnalyzerMethod() {
    try {
        return new CAreaDeviation();
    } catch (...) {
        return nullptr;  // no failure crosses the module boundary
    }
}
