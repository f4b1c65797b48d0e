#pragma once

// The analysis-method contract: a module QM_<name>.so that evaluates one
// analysis region of a curve against the channel's reference curve. The logic
// asks each module found in the program folder for its method id, name and
// unit-mode flags (GetAnalyzerMethodName); the analyzer makes the method object
// of a region's configured id (GetAnalyzerMethod) and calls Evaluate once per
// curve and region. One declaration shared by the logic, the analyzer and
// every method module.
//
// Results are in tenths of a percent: the positive result measures how far the
// curve lies above the reference in the region, the negative result how far
// below it; what "how far" means is the method's (each module documents its
// formula at its top).

#include <cstdint>
#include <memory>
#include <string>

class CObjConfigPostAnalysis;

// Unit-mode flags a module reports.
inline constexpr uint8_t METHOD_FLAG_KRM = 1;  // usable in unit modes 1 to 5, 21 and 22
inline constexpr uint8_t METHOD_FLAG_TDM = 2;  // usable in unit modes 10 and 20

class CAnalyzerMethodBase {
public:
    CAnalyzerMethodBase() = default;
    CAnalyzerMethodBase(const CAnalyzerMethodBase&) = delete;
    CAnalyzerMethodBase& operator=(const CAnalyzerMethodBase&) = delete;

    virtual ~CAnalyzerMethodBase() = default;

    // Evaluates region *region of channel `channel`.
    //   curve           the curve's points from the region's first index on the curve
    //   count           window positions that hold curve data: positions
    //                   0 .. -negativeOffset - 1 lie before the curve's start (force 0),
    //                   the following ones are curve[k + negativeOffset]; positions
    //                   from *count on lie past the curve's end (force 0)
    //   negativeOffset  0 or below: the part of the window before the curve's start
    //   reference       the reference's points from the region's first index
    //   width           window positions (reference points) in the region
    //   referencePeak   the reference's peak, in the curve's units
    // The results are written to *positive and *negative; the return value is not used.
    virtual int Evaluate(uint8_t* region, std::shared_ptr<CObjConfigPostAnalysis> config,
                         const double* curve, int* count, int negativeOffset,
                         const double* reference, int* width, double referencePeak, int one,
                         int channel, uint32_t* positive, uint32_t* negative, int reserved1,
                         int reserved2) = 0;
};

// The curve's force at window position k, as Evaluate's arguments describe it.
inline double MethodWindowCurve(const double* curve, int count, int negativeOffset, int k) {
    if (!curve || k < -negativeOffset || k >= count) return 0.0;
    return curve[k + negativeOffset];
}

// The module's exports.
using GetAnalyzerMethodNameFn = void(uint8_t* id, std::string* name, uint8_t* flags);
inline constexpr const char* kGetAnalyzerMethodName = "GetAnalyzerMethodName";
using GetAnalyzerMethodFn = CAnalyzerMethodBase*();
inline constexpr const char* kGetAnalyzerMethod = "GetAnalyzerMethod";
