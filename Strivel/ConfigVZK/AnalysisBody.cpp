/*
 * Carries post-analysis settings between a record and the flat byte array, and derives or merges
 * fields within that array by offset.
 */
#include "Strivel/ConfigVZK/AnalysisBody.h"

#include <cstring>

#include "Shared/Records/ObjConfigPostAnalysis.h"

namespace config {

bool ReadBody(const CObjConfig* record, AnalysisBody& out) {
    const auto* pa = dynamic_cast<const CObjConfigPostAnalysis*>(record);
    if (!pa) return false;
    const std::string bytes = strivel::EncodeBlock(pa->m_Block);
    // A block of another encoded size is refused before the copy, leaving `out` untouched.
    if (bytes.size() != out.size()) return false;
    std::memcpy(out.data(), bytes.data(), out.size());
    return true;
}

bool WriteBody(CObjConfig* record, const AnalysisBody& in) {
    auto* pa = dynamic_cast<CObjConfigPostAnalysis*>(record);
    if (!pa) return false;
    strivel::OverlayBlock(pa->m_Block, in.data(), in.size());
    return true;
}

void MergeBasicFields(AnalysisBody& into, const AnalysisBody& basic) {
    auto copy = [&](int at, int n) { std::memcpy(into.data() + at, basic.data() + at, size_t(n)); };
    copy(body::kCdaL, 2);
    for (int at : body::kVR) copy(at, 2);
    // The sigma fields lie side by side, so bytes 67 to 73 go over in one copy of 7.
    copy(body::kSigmaOn, body::kSigmaCycles + 1 - body::kSigmaOn);
}

uint8_t MismatchWeighting(const AnalysisBody& b) {
    if (b[body::kMismatchOperators] != 4) return 1;
    // Weights are held in tenths, so 10 is 1.0; one differing weight is enough for 1.
    for (int i = 0; i < 3; ++i)
        if (U16(b, body::kMismatchNegWeight[i]) != 10 || U16(b, body::kMismatchPosWeight[i]) != 10) return 1;
    return 0;
}

}  // namespace config
