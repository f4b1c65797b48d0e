#pragma once

// Small rules of the channel cycle thread that stand on their own.

#include <cstdint>

// The running curve number of a channel after one more curve: above 3,000,000 it starts again at 1.
inline uint32_t NextCurveNumber(uint32_t number) {
    constexpr uint32_t kLast = 3000000;
    return number >= kLast ? 1 : number + 1;
}

// The measuring-range class that set-up mode shows for a curve peak in
// thousandths of the force unit: 0 from 300 to below 500, then one class per
// further 500 up to 7 below 4000; -1 outside.
inline int SetupRangeClass(double peak) {
    if (!(peak >= 300.0 && peak < 4000.0)) return -1;
    if (peak < 500.0) return 0;
    return 1 + int((peak - 500.0) / 500.0);
}

// A result byte beyond the analyzer's own codes: an analyzer that has taken
// the group's distance capture settings; the logic saves them.
inline constexpr uint8_t kResultDistanceSaved = 5;
