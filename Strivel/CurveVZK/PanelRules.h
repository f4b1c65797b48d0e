#pragma once

// The panel's layout and scale rules, as plain functions: one place for the
// numbers that the painter and its tests share.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <QColor>

namespace curve {

// Region colours 1 to 3.
inline QColor RegionColour(int i) {
    static const QColor colours[3] = {QColor(222, 250, 182), QColor(247, 195, 234), QColor(190, 241, 250)};
    return colours[std::clamp(i, 0, 2)];
}

inline int TopMargin(uint8_t noTopBar, uint8_t sideBar) { return (noTopBar || sideBar) ? 0 : 40; }

inline int PlotWidth(int w, uint8_t sideBar, uint8_t unitMode) {
    if (sideBar != 1) return w;
    if (w > 449) return int(w * (unitMode < 2 ? 0.75 : 0.66));
    return w - 150;
}

// Pixels per second of the learn countdown. A confirm time below one second
// counts as one second (there is no whole second to divide by).
inline int16_t CountdownStep(uint16_t confirmMs) {
    const int seconds = std::max(1, confirmMs / 1000);
    return int16_t(150 / seconds);
}

// The countdown's top label value and whether it is in milliseconds.
struct CountdownScale {
    unsigned value;
    bool milliseconds;
};
inline CountdownScale CountdownLabels(uint16_t confirmMs) {
    if (confirmMs <= 2000) return {confirmMs, true};
    return {unsigned(confirmMs / 1000), false};
}

// Every d-th point of a long curve.
inline int SampleStep(int32_t points) { return points > 5000 ? points / 5000 : 1; }

// The time axis label step in milliseconds for a capture of `totalMs`.
inline int TimeLabelStep(int totalMs) {
    if (totalMs < 11) return 1;
    int s = totalMs / 10;
    if (s != (totalMs / 50) * 5) s = (totalMs / 50) * 5 + 5;
    return s;
}

// The force axis maximum: a peak that is not positive gives a defined scale.
constexpr double kDefaultForceMax = 5000.0;
inline double UsableForceMax(double value) { return (value > 0 && std::isfinite(value)) ? value : kDefaultForceMax; }

// The single-force machine types, drawn with a force band and no reference curve.
inline bool IsForceWindowType(uint8_t unitMode) { return unitMode == 11 || unitMode == 12; }

inline bool IsRegionWindowMethod(uint8_t method) { return method == 2 || method == 5 || method >= 100; }
inline bool OutOfLimits(uint8_t status) { return (status & 0x03) != 0; }

// The CDA-L bar's fill by the run's result.
inline QColor CdaLBarColour(bool pass, double value, double limit, uint8_t firstStatus) {
    if (pass) return value >= 0.9 * limit ? QColor(255, 216, 0) : QColor(20, 200, 20);
    if (firstStatus == 16) return QColor(255, 145, 0);
    if (firstStatus == 4) return QColor(255, 131, 131);
    return QColor(200, 20, 20);
}

// The face box's fill: green for every passing run.
inline QColor FaceBoxColour(bool pass, uint8_t firstStatus) {
    if (pass) return QColor(20, 200, 20);
    return CdaLBarColour(false, 0, 0, firstStatus);
}

inline int FaceIcon(bool pass, uint8_t firstStatus) {
    if (pass) return 332;
    if (firstStatus == 16) return 328;
    if (firstStatus == 4) return 334;
    return 326;
}

// The side bar's bar height for a CDA-L value: a limit of 0 or less gives
// no scale, and the bar stands at its full height.
inline int CdaLBarHeight(double value, double limit, int g) {
    if (!(limit > 0)) return g;
    const double h = value * (g * 0.7 / limit);
    if (!(h < g)) return g;
    return std::max(0, int(h));
}

}  // namespace curve
