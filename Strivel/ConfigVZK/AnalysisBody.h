#pragma once

// The 101-byte post-analysis body as the analysis pages edit it: a copy of
// the record's block, read and written by offset, and copied back into the
// record byte for byte.

#include <array>
#include <cstddef>
#include <cstdint>

class CObjConfig;

namespace config {

using AnalysisBody = std::array<uint8_t, 101>;

// Offsets in the body.
namespace body {
constexpr int kMethod1 = 1;
constexpr int kCdaE[3] = {10, 12, 14};
constexpr int kNegWeight[3] = {22, 24, 26};
constexpr int kVR[4] = {28, 34, 36, 38};
constexpr int kCdaL = 55;
constexpr int kMismatchOn = 57;
constexpr int kMismatchCdaE[3] = {59, 61, 63};
constexpr int kSigmaOn = 67;
constexpr int kSigmaMin = 68;
constexpr int kSigmaLimit = 70;
constexpr int kSigmaSamples = 71;
constexpr int kSigmaCycles = 73;
constexpr int kOperators = 74;
constexpr int kPosWeight[3] = {75, 77, 79};
constexpr int kMismatchNegWeight[3] = {81, 83, 85};
constexpr int kMismatchPosWeight[3] = {87, 89, 91};
constexpr int kMismatchOperators = 93;
constexpr int kMismatchWeighting = 94;
}  // namespace body

inline uint16_t U16(const AnalysisBody& b, int at) { return uint16_t(b[size_t(at)] | (b[size_t(at) + 1] << 8)); }
inline void SetU16(AnalysisBody& b, int at, uint32_t v) {
    b[size_t(at)] = uint8_t(v & 0xFF);
    b[size_t(at) + 1] = uint8_t((v >> 8) & 0xFF);
}

// The record's body, false when the record is not a post-analysis record.
bool ReadBody(const CObjConfig* record, AnalysisBody& out);
// Writes the body into the record, false when it is not a post-analysis record.
bool WriteBody(CObjConfig* record, const AnalysisBody& in);

// The fields the basic sub-page owns (CDA-L, VR1 to VR4, the sigma fields):
// copied from `basic` over `into`, so that edits of both sub-pages survive.
void MergeBasicFields(AnalysisBody& into, const AnalysisBody& basic);

// Byte 94 from the curve-mismatch operators and weights: 0 only when the
// operators are 4 and all six weights are 1.0.
uint8_t MismatchWeighting(const AnalysisBody& b);

}  // namespace config
