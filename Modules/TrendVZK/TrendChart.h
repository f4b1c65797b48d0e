#pragma once

// The chart of one trended value: the region's upper and lower results of the
// channel's last curves as two lines of points around the zero line, the two
// tolerance values as limit lines, a pass point green and a fail point red.

#include <vector>

#include "Shared/Contracts/TrendBase.h"

class CTrendVZK : public CTrendBase {
public:
    void Draw(ui::DeviceContext& dc, int index, double referencePeak, uint8_t paused, uint8_t curvePending,
              const int* labelEvery) override;
    void SelectValueAt(int* x, int* y) override;
    bool IsActive() override { return m_nActiveTolerance != 0; }
    bool IsFirstValueSelected() override { return m_nActiveTolerance == 1; }
    bool IsSecondValueSelected() override { return m_nActiveTolerance == 2; }
    void Refresh(int unused) override;
    void OnResultStripClick() override;

    // The chart's value range, percent: the larger of the limits and the
    // results shown, with room above.
    double Span() const;
    // The y of a value (percent, upper results up) inside the plot.
    int ValueY(double percent) const;
    struct Plot {
        int left, top, right, bottom;
    };
    Plot PlotArea() const;

private:
    struct Point {
        double upper, lower;  // percent
        bool pass, reference;
    };
    std::vector<Point> Points() const;
    double SpanOf(const std::vector<Point>& points) const;
    int ValueY(double percent, double span) const;
};
