#pragma once

// Mean and deviation of the region histories (whole numbers, up to 1,000 of
// them per region), several at once. The squares of one history are one
// chain of additions in the history's order; a chain is as long as its
// history, so the histories of one curve are summed side by side, each chain
// still in its own order, and every figure is the same number, bit for bit,
// as one history at a time would give.

#include <cstddef>
#include <cstdint>
#include <deque>

namespace analyzer {

struct stMoments {
    double mean = 0;
    double sigma = 0;
};

// How many histories one call takes at most.
constexpr size_t kJointHistories = 6;

// out[k] = the moments of *histories[k], k < n (n at most kJointHistories;
// an empty history gives 0 and 0).
void JointMoments(const std::deque<uint16_t>* const* histories, size_t n, stMoments* out);

// The capability figures of a history with these moments (fewer than 10
// values give 0): against one limit in tenths, and the nearer of the two
// limits around value (tenths of a percent of it).
float OneSidedFigure(size_t values, const stMoments& m, uint16_t limit);
float TwoSidedFigure(size_t values, const stMoments& m, uint16_t upper, uint16_t lower, double value);

}  // namespace analyzer
