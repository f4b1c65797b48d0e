/*
 * Draws one channel's captures with grid, axis, input rows and markers, and turns clicks into
 * marker positions or the start of a zoom. Paint copies the channel's list, derives the
 * pixels-per-value scales and the zero line from the widget size and view range, and stores them
 * in the plot. OnClick and DrawDragPreview work from those stored numbers, so their results fit
 * the picture of the last paint. Positions along x are interleaved value indexes, and -1 marks a
 * position as unset. Colours and two options are read from the registry at construction, and the
 * options are written back on destruction.
 */
#include "Strivel/RealTimeCapture/RTPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Platform/Registry.h"

namespace {

constexpr std::array<uint32_t, 10> kGraphLineDefaults{0xFF0000, 0x006400, 0x808000, 0x8B008B, 0x13458B,
                                                      0x908070, 0x000080, 0x0045FF, 0x008080, 0x578B2E};
constexpr std::array<uint32_t, 10> kGraphLine2Defaults{0xED9564, 0x00FF00, 0xFFFF00, 0xD355BA, 0x60A4F4,
                                                       0xDEC4B0, 0x3C14DC, 0x008CFF, 0x8CE6F0, 0xAACD66};
constexpr uint32_t kLateCaptureColour = 0x624123;  // captures from the 21st on
constexpr uint32_t kSeparatorColour = 0x808080;
constexpr std::array<uint32_t, 4> kInputColours{0x993300, 0x336600, 0x660033, 0x0000FF};
constexpr uint32_t kCursorColour = 0x0000FF;
constexpr uint32_t kSelectedMarkerColour = 0x00FFFF;
constexpr uint32_t kTriggerLevelColour = 0xFF00FF;
constexpr int kLeftMargin = 40;
constexpr int kAxisHeight = 40;
constexpr int kStepsPerSpan = 500;

// An absent value leaves `colour` untouched, so the caller's default stands.
void ReadColour(const platform::RegistryKeyPath& key, const char* name, uint32_t& colour) {
    if (auto v = key.ReadDword(name)) colour = *v;
}

ui::Pen PenOf(uint32_t colour, unsigned style = ui::PS_SOLID) { return ui::Pen(style, 1, ColourOf(colour)); }

uint32_t CurveColour(const std::array<uint32_t, 20>& table, size_t i) {
    return i < table.size() ? table[i] : kLateCaptureColour;
}

void Line(ui::DeviceContext& dc, int x1, int y1, int x2, int y2) {
    dc.MoveTo(x1, y1);
    dc.LineTo(x2, y2);
}

void Text(ui::DeviceContext& dc, int x, int y, const QString& text, unsigned align) {
    dc.SetTextAlign(align);
    dc.TextOut(x, y, text);
}

}  // namespace

// The low byte is red and the third byte blue: 0x0000FF gives pure red, 0xFF0000 pure blue.
QColor ColourOf(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

stRTColours::stRTColours() {
    // The profile gives ten lines; captures 11 to 20 take the first ten colours again.
    for (size_t i = 0; i < m_GraphLine.size(); ++i) {
        m_GraphLine[i] = kGraphLineDefaults[i % 10];
        m_GraphLine2[i] = kGraphLine2Defaults[i % 10];
    }
}

stRTColours stRTColours::FromProfile() {
    stRTColours c;
    const platform::RegistryKeyPath key(kRTColoursSection);
    ReadColour(key, "TimeMarkerColour", c.m_nTimeMarker);
    ReadColour(key, "ToolPulseColour", c.m_nToolPulse);
    ReadColour(key, "StartColour", c.m_nStart);
    ReadColour(key, "EndColour", c.m_nEnd);
    ReadColour(key, "TriggerColour", c.m_nTrigger);
    ReadColour(key, "BackgroundColour", c.m_nBackground);
    // Only the first ten entries can be overridden; captures 11 to 20 keep the built-in colours
    // whatever the profile holds.
    for (unsigned i = 0; i < 10; ++i) {
        ReadColour(key, ("GraphLineColour" + std::to_string(i)).c_str(), c.m_GraphLine[i]);
        ReadColour(key, ("GraphLine2Colour" + std::to_string(i)).c_str(), c.m_GraphLine2[i]);
    }
    ReadColour(key, "ToolSyncPulseColour", c.m_nToolSyncPulse);
    ReadColour(key, "HomePulseCBColour", c.m_nHomePulse);
    ReadColour(key, "Text", c.m_nText);
    ReadColour(key, "CurveGridLines", c.m_nGridLines);
    return c;
}

CRTPlot::CRTPlot() : m_pColours(std::make_unique<stRTColours>(stRTColours::FromProfile())) {
    const platform::RegistryKeyPath key(kRTOptionsSection);
    m_nSnapToTimeMarkers = key.ReadDword("SnapToTimeMarkers").value_or(0);
    m_bShowAllCurvePulses = key.ReadDword("ShowAllCurvePulses").value_or(0) != 0 ? 1 : 0;
}

// Writes back the options the constructor read. Plots share one section, so the last one destroyed
// decides what is stored.
CRTPlot::~CRTPlot() {
    const platform::RegistryKeyPath key(kRTOptionsSection);
    key.WriteDword("SnapToTimeMarkers", m_nSnapToTimeMarkers);
    key.WriteDword("ShowAllCurvePulses", m_bShowAllCurvePulses);
}

// The difference is taken in 64 bits because two 32-bit bounds can overflow when subtracted. The
// lower limit of 1 lets Paint divide by the result.
int32_t CRTPlot::Span() const {
    const int64_t span = m_bZoomed ? int64_t(m_nViewEnd) - m_nViewStart : m_nPlotSpan;
    // A span of 0 or less has no x scale.
    return int32_t(std::clamp<int64_t>(span, 1, INT32_MAX));
}

// Gives the number of values merged into one drawn column, aiming at about 500 columns. A span of
// 1500 gives 3, raised to 4 because an even step keeps every window starting on the same of two
// interleaved traces. With three values per sample the step is then raised to a multiple of 3,
// here 6.
int32_t CRTPlot::DecimationStep(int32_t span, uint8_t valuesPerSample) {
    int32_t step = std::max(1, span / kStepsPerSpan);
    if (step % 2) ++step;
    if (valuesPerSample == 3 && step % 3) step += 3 - step % 3;
    return step;
}

// Picks a label distance just above a tenth of `total`, so that fewer than ten steps fit. For
// 8000, t falls from 800 to 80 and the multiplier becomes 10; (800 / 10 / 5 + 1) * 10 * 5 gives
// 850. A total of 0 gives 5, so for totals from 0 up the result can serve as a divisor.
int32_t CRTPlot::TickStep(int32_t total) {
    int32_t t = total / 10;
    int32_t multiplier = 1;
    while (t > 100) {
        multiplier *= 10;
        t /= 10;
    }
    return ((total / 10 / multiplier) / 5 + 1) * multiplier * 5;
}

void CRTPlot::Paint(ui::DeviceContext& dc) {
    const stRTColours& colours = *m_pColours;
    dc.SelectBrush(ui::Brush(ColourOf(colours.m_nBackground)));
    dc.Rectangle(0, 0, m_nWidth, m_nHeight);
    if (!m_spCurves) return;
    // The copy holds shared references, so the captures stay alive through the paint even if the
    // store's list is replaced meanwhile.
    const RTCurveList list = m_spCurves->Snapshot(m_nChannel);
    if (list.empty()) return;

    const int left = m_nLeft, bottom = m_nBottom, width = m_nWidth, height = m_nHeight;
    const QRect plotRect(left, bottom - height, width, height);
    dc.SelectClipRect(plotRect);
    m_nLeftMargin = kLeftMargin;
    const int32_t span = Span();
    // Pixels per interleaved value: a width of 842 and a span of 8000 give 0.1. A widget of 42
    // pixels or less would give 0 or a negative scale, so the next line falls back to a small
    // positive one.
    m_dXScale = double(width - 42) / span;
    if (m_dXScale <= 0) m_dXScale = 1.0 / span;
    const int32_t step = DecimationStep(span, m_nValuesPerSample);

    // The layout is built upwards from the bottom: the axis strip, then an input band of five
    // rows, then the curves. At a height of 600 the axis line is at 560, the band is 120 high with
    // rows of 24, an input pulse is 19 high and the top margin is 30.
    const int axisY = bottom - kAxisHeight;
    const int inputHeight = int(0.2 * height);
    const int inputRow = inputHeight / 5;
    const int traceHeight = int(0.16 * inputHeight);
    const int topMargin = int(0.05 * height);

    const stRTGraphSettings defaults;
    const stRTGraphSettings& gs = m_pGraphSettings ? *m_pGraphSettings : defaults;
    // The cast reads the limits as signed 16-bit numbers, so the bit pattern 0xFF9C means -100.
    int32_t lower = int16_t(gs.nGraphMin), upper = int16_t(gs.nGraphMax);
    if (gs.bAutoZoom) {
        // Auto zoom relies on the stored extremes of the captures and does not scan their values,
        // so these must be up to date. View mode 0 looks at the first trace, 1 at the second and 2
        // at both. Extremes of 1000 and -500 give limits of 1200 and -600; if both limits come out
        // as 0, the configured ones stay.
        int32_t maxV = 0, minV = 32767;
        for (const auto& c : list) {
            if (m_nViewMode != 1) { maxV = std::max<int32_t>(maxV, c->m_nMax1); minV = std::min<int32_t>(minV, c->m_nMin1); }
            if (m_nViewMode != 0) { maxV = std::max<int32_t>(maxV, c->m_nMax2); minV = std::min<int32_t>(minV, c->m_nMin2); }
        }
        const int32_t up = int16_t(int32_t(maxV * 1.2)), low = int16_t(int32_t(minV * 1.2));
        if (up != 0 || low != 0) {
            upper = up;
            lower = low;
        }
    }
    int32_t range = upper - lower;
    // A nearly flat signal still gets a range of 20: limits of 40 and 50 become a lower limit of
    // 30. The minimum of 1 further down covers fixed limits that are equal or reversed and would
    // otherwise divide by 0.
    if (gs.bAutoZoom && range < 20) {
        range = 20;
        lower = std::max(0, upper - 20);
    }
    range = std::max(range, 1);
    m_nYRange = range;

    m_dYScale = double(height - inputHeight - kAxisHeight - topMargin - 20) / range;
    const int baseY = axisY - topMargin - inputHeight;
    // Level 0 lies |lower| above the base only when the range shown reaches below 0: with an
    // auto-zoomed range above 0 the value offset already lifts the curves onto the base.
    m_nZeroY = lower < 0 ? int(baseY - std::abs(lower) * m_dYScale) : baseY;
    const int32_t valueOffset = lower > 0 ? lower : 0;
    auto yOf = [&](int32_t v) { return int(m_nZeroY - (v - valueOffset) * m_dYScale); };

    dc.SetBkMode(ui::TRANSPARENT);
    dc.SetTextColor(ColourOf(colours.m_nText));
    for (int k = 0; k < 4; ++k)
        Text(dc, left, axisY - inputHeight + k * inputRow, QStringLiteral("I #%1").arg(k + 1), ui::TA_LEFT | ui::TA_TOP);
    dc.SelectPen(PenOf(kSeparatorColour));
    Line(dc, left, axisY - inputHeight, left + width, axisY - inputHeight);
    Line(dc, left, axisY - inputRow, left + width, axisY - inputRow);

    const int32_t viewWidth = m_nViewEnd - m_nViewStart;
    // On the value axis the tick is taken from an eighth of the view, because a label appears only
    // where a drawn column also falls on a multiple of the tick. For 8000 values from 0 the tick
    // is 105 and the column step 16, so labels appear every 1680 values.
    const int32_t total = m_bTimeAxisMs ? int32_t(viewWidth * m_dTimeFactor) : viewWidth / 8;
    const int32_t tick = TickStep(total);
    dc.SelectPen(PenOf(colours.m_nTimeMarker));
    // Millisecond labels need a label rate of at least 1000 values per second.
    if (m_bTimeAxisMs && gs.nLabelRate >= 1000) {
        const int32_t perMs = gs.nLabelRate / 1000;
        Text(dc, left, bottom - 30, QStringLiteral("(ms)"), ui::TA_LEFT | ui::TA_TOP);
        const int32_t n = int32_t((m_nViewEnd + 1 - m_nViewStart) * m_dTimeFactor / tick);
        for (int32_t k = 0; k <= n; ++k) {
            // Ticks count in scaled time units; dividing by the time factor brings them back to
            // value positions before the x scale applies. The first and last labels are aligned
            // inwards to stay inside the plot.
            const int x = int(k * tick / m_dTimeFactor * m_dXScale) + left + kLeftMargin;
            const unsigned align = k == 0 ? ui::TA_LEFT : (k == n ? ui::TA_RIGHT : ui::TA_CENTER);
            Text(dc, x, bottom - 30, QString::number((k * tick + int32_t(m_nViewStart * m_dTimeFactor)) / perMs), align);
            Line(dc, x, bottom - 30, x, bottom - 40);
        }
    }

    const int32_t yStep = std::max(1, range / 10);
    // Undoes the shift made for m_nZeroY to find the base again, so the lowest grid line carries
    // the label `lower`.
    const int gridBase = lower < 0 ? int(m_nZeroY + std::abs(lower) * m_dYScale) : m_nZeroY;
    dc.SelectPen(PenOf(colours.m_nGridLines, ui::PS_DOT));
    for (int32_t i = 0; i <= range / yStep; ++i) {
        const int y = gridBase - int(i * m_dYScale * yStep);
        Line(dc, left + kLeftMargin, y, left + width, y);
        Text(dc, left, y - 8, QString::number(lower + i * yStep), ui::TA_LEFT | ui::TA_TOP);
    }

    // Keeps the traces out of the label margin and the input band. The right corner is one pixel
    // less than the width because a QRect built from two points includes both.
    dc.SelectClipRect(QRect(QPoint(left + kLeftMargin, topMargin), QPoint(left + width - 1, gridBase)));
    int32_t lastLevel = 0;
    const RTCurveData* firstDrawn = nullptr;
    int32_t firstStart = 0, firstEnd = 0;
    size_t drawn = 0;
    for (size_t pos = 0; pos < list.size(); ++pos) {
        // The selection counts from 1, and 0 shows all captures.
        if (m_nSelectedCapture != 0 && pos + 1 != m_nSelectedCapture) continue;
        const RTCurveData& c = *list[pos];
        // Colours follow the number of captures drawn, not the list position, so a capture shown
        // alone takes the first colour.
        const size_t i = drawn++;
        const auto& table = m_nViewMode == 1 ? colours.m_GraphLine2 : colours.m_GraphLine;
        const int32_t count = int32_t(c.Count());
        const int32_t end = std::min(m_nViewEnd, count);
        // A view that begins beyond a short capture is pulled back to its last value. The start is
        // then moved onto the trace wanted, even for mode 0 and odd for mode 1. With three values
        // per sample it goes down to an index that leaves the mode as remainder: 100 becomes 99 in
        // mode 0. An empty capture ends with start 0 and no columns.
        int32_t start = m_nViewStart > count - 1 ? count - 1 : m_nViewStart;
        if (m_nViewMode == 0 && start % 2 != 0) ++start;
        if (m_nViewMode == 1 && start % 2 == 0) ++start;
        if (m_nViewMode == 2) start = std::max(start, 2);
        if (m_nValuesPerSample == 3 && start >= m_nViewMode) start -= (start - m_nViewMode) % 3;
        start = std::max(start, 0);
        if (!firstDrawn) {
            firstDrawn = &c;
            firstStart = start;
            firstEnd = end;
        }
        std::vector<QPoint> trace, trace2;
        for (int32_t u = start; u < end; u += step) {
            const int x = int((u - start) * m_dXScale) + left + kLeftMargin;
            // The axis is labelled during the first drawn capture only; later captures would print
            // over the same labels.
            if (i == 0 && !m_bTimeAxisMs && (u == 0 || u % tick == 0)) {
                dc.SelectPen(PenOf(colours.m_nTimeMarker));
                Text(dc, x, bottom - 30, QString::number(u), u == m_nViewStart ? ui::TA_LEFT : ui::TA_CENTER);
                Line(dc, x, bottom - 30, x, bottom - 40);
            }
            int32_t mn = 65000, mx = -65000, mx2 = 0;
            const int32_t windowEnd = std::min(u + step, end);
            // Stepping by 2 from the window start compares values of one parity only, so the two
            // traces do not mix in the minimum and maximum.
            for (int32_t w = u; w < windowEnd; w += 2) {
                mn = std::min<int32_t>(mn, c.m_Values[w]);
                mx = std::max<int32_t>(mx, c.m_Values[w]);
                if (m_nViewMode == 2 && w + 1 < count) mx2 = std::max<int32_t>(mx2, c.m_Values[w + 1]);
            }
            // The first raw value opens the line, so even a single window yields the two points a
            // polyline needs.
            if (trace.empty()) trace.emplace_back(x, yOf(c.m_Values[u]));
            // Each column joins the previous level by the far extreme. From level 5, a window of
            // 10 to 30 goes to 30, and a window of -20 to 0 goes to -20. A window that spans the
            // level gets both extremes, so merging the values hides no spike.
            if (mn >= lastLevel) {
                trace.emplace_back(x, yOf(mx));
                lastLevel = mx;
            } else if (mx <= lastLevel) {
                trace.emplace_back(x, yOf(mn));
                lastLevel = mn;
            } else {
                trace.emplace_back(x, yOf(mn));
                trace.emplace_back(x, yOf(mx));
                lastLevel = mx;
            }
            // The second trace gets one point per column, the window's maximum counted from 0 up.
            if (m_nViewMode == 2) trace2.emplace_back(x, yOf(mx2));
        }
        dc.SelectPen(PenOf(CurveColour(table, i)));
        if (trace.size() > 1) dc.Polyline(trace.data(), int(trace.size()));
        if (m_nViewMode == 2 && trace2.size() > 1) {
            dc.SelectPen(PenOf(CurveColour(colours.m_GraphLine2, i)));
            dc.Polyline(trace2.data(), int(trace2.size()));
        }
    }

    dc.SelectClipRect(plotRect);
    if (firstDrawn && !firstDrawn->m_InputRuns.empty()) {
        const auto& runs = firstDrawn->m_InputRuns;
        size_t r = 0;
        while (r < runs.size() && int64_t(runs[r].m_nEnd) < firstStart) ++r;
        // The four input lines come from the first drawn capture and use its start and end, so
        // they share its x scale. A set bit draws at the foot of its row; a cleared bit, which
        // means active, is raised by the pulse height.
        for (int k = 0; k < 4; ++k) {
            dc.SelectPen(PenOf(kInputColours[size_t(k)]));
            const int high = axisY - (4 - k) * inputRow - 2;
            int x = left + kLeftMargin;
            int level = -1;
            for (size_t j = r; j < runs.size(); ++j) {
                const int y = (runs[j].m_nBits >> k) & 1 ? high : high - traceHeight;
                // The first run only positions the pen. Later runs draw a vertical edge when the
                // level changes, then a horizontal line to the run's end, cut at the end of the
                // view.
                if (level < 0) dc.MoveTo(x, y);
                else if (y != level) dc.LineTo(x, y);
                level = y;
                const int64_t runEnd = std::min<int64_t>(runs[j].m_nEnd, firstEnd);
                x = int((runEnd - firstStart) * m_dXScale) + left + kLeftMargin;
                dc.LineTo(x, y);
                if (int64_t(runs[j].m_nEnd) >= firstEnd) break;
            }
        }
    }

    // The margin must match how OnClick stored the position. Trigger, selection and cursor lines
    // use 0, while time markers and capture markers have the left margin subtracted on a click and
    // added back here. At scale 0.5, with left edge and view start 0, a click at 240 stores 400
    // and draws at 240 again.
    auto xOf = [&](int32_t position, int margin) { return int((position - m_nViewStart) * m_dXScale) + left + margin; };
    auto vertical = [&](int x, int fromY) { Line(dc, x, fromY, x, bottom - height); };
    if (!m_bTimeAxisMs || m_nTriggerPos != -1) {
        dc.SelectPen(PenOf(colours.m_nToolPulse));
        vertical(xOf(m_nTriggerPos, 0), bottom);
    }
    if (m_nSelStart != -1) {
        dc.SelectPen(PenOf(colours.m_nStart));
        vertical(xOf(m_nSelStart, 0), bottom - inputHeight - kAxisHeight);
    }
    if (m_nSelEnd != -1) {
        dc.SelectPen(PenOf(colours.m_nEnd));
        vertical(xOf(m_nSelEnd, 0), bottom);
    }
    if (m_nCursor != -1) {
        dc.SelectPen(PenOf(kCursorColour, ui::PS_DASHDOT));
        vertical(xOf(m_nCursor, 0), bottom - inputHeight - kAxisHeight);
    }
    dc.SelectPen(PenOf(colours.m_nTimeMarker, ui::PS_DASHDOTDOT));
    if (m_nTimeMarkerA != -1) vertical(xOf(m_nTimeMarkerA, kLeftMargin), bottom);
    if (m_nTimeMarkerB != -1) vertical(xOf(m_nTimeMarkerB, kLeftMargin), bottom);
    // Markers belong to a single capture, so they appear only when one is selected or the list
    // holds just one.
    if (m_nSelectedCapture != 0 || list.size() == 1) {
        const size_t pos = m_nSelectedCapture != 0 ? size_t(m_nSelectedCapture - 1) : 0;
        if (pos < list.size()) {
            const auto& markers = list[pos]->m_Markers;
            for (size_t k = 0; k < markers.size(); ++k) {
                if (markers[k] == -1) continue;
                // The pair is named by the index of its first marker: 4 highlights markers 4 and
                // 5, and 255 highlights none.
                const bool selected = m_nSelectedMarkerPair != 255 && (k == m_nSelectedMarkerPair || k == m_nSelectedMarkerPair + 1u);
                dc.SelectPen(selected ? PenOf(kSelectedMarkerColour, ui::PS_DASHDOTDOT) : PenOf(colours.m_nTimeMarker));
                vertical(xOf(markers[k], kLeftMargin), bottom);
            }
        }
    }
    if (m_bTimeAxisMs && m_nTriggerLevel != -1) {
        dc.SelectPen(PenOf(kTriggerLevelColour));
        const int y = m_nZeroY - int(m_nTriggerLevel * m_dYScale);
        Line(dc, left + kLeftMargin, y, left + width, y);
    }

    if (list.size() > 1 && m_nSelectedCapture == 0) {
        for (size_t i = 0; i < list.size(); ++i) {
            const uint32_t colour = CurveColour(colours.m_GraphLine, i);
            dc.SelectPen(PenOf(colour));
            const int y = 120 + 20 * int(i);
            Line(dc, left + width - 100, y, left + width - 80, y);
            dc.SetTextColor(ColourOf(colour));
            Text(dc, left + width - 70, 110 + 20 * int(i), QStringLiteral("Curve #%1").arg(i + 1), ui::TA_LEFT | ui::TA_TOP);
        }
    }
    dc.RemoveClip();
}

// Handles a press according to the mouse mode. A placing mode serves one click: `placed` resets
// the mode to -1 and passes the result code on. In mode -1 the click ends a capture drag if one is
// running, and otherwise starts a zoom. Before the first paint there may be no scale, so 1 is
// used.
int32_t CRTPlot::OnClick(int x, int y) {
    if (!m_spCurves || m_spCurves->CaptureCount(m_nChannel) == 0) return 0;
    const double xs = m_dXScale > 0 ? m_dXScale : 1.0;
    const double ys = m_dYScale > 0 ? m_dYScale : 1.0;
    auto at = [&](double px) { return int32_t(px / xs) + m_nViewStart; };
    const int32_t mode = m_nMouseMode;
    auto placed = [&](int32_t result) {
        m_nMouseMode = -1;
        return result;
    };
    switch (mode) {
    case 1:
        // Adding one scale unit of pixels moves the result on by one value: 100 pixels at scale
        // 0.5 give 201, not 200.
        m_nTriggerPos = at(x - m_nLeft + xs);
        return placed(m_bKeepTriggerMode ? 1 : -1);
    case 2:
        m_nSelStart = at(x - m_nLeft);
        return placed(2);
    case 3:
        m_nSelEnd = at(x - m_nLeft + xs);
        return placed(3);
    case 4:
        // The inverse of the trigger level line in Paint: 100 pixels above the zero line at scale
        // 0.5 means level 200.
        m_nTriggerLevel = int32_t((m_nZeroY - y) / ys);
        return placed(4);
    case 5:
        m_nTimeMarkerA = std::max(0, at(x - kLeftMargin - m_nLeft));
        SnapToMarkers(m_nTimeMarkerA);
        return placed(5);
    case 6: {
        // Marker B lands at least 5 pixels right of the click, which is 10 values at scale 0.5.
        const int k = std::max(5, int(xs));
        m_nTimeMarkerB = std::max(0, at(x - kLeftMargin - m_nLeft + k));
        SnapToMarkers(m_nTimeMarkerB);
        return placed(6);
    }
    case -1:
        break;
    default:
        // Modes 10 to 19 set markers 0 to 9 of the selected capture. Without one, the mode still
        // ends and nothing is stored.
        if (mode >= 10 && mode <= 19) {
            int32_t* markers = SelectedMarkers();
            if (!markers) return placed(0);
            markers[mode - 10] = std::max(0, at(x - kLeftMargin - m_nLeft));
            return placed(mode);
        }
        // An unknown mode stays set and starts neither a drag nor a zoom.
        return 0;
    }
    if (m_nDraggedCapture != -1) {
        // The shift table has room for the first captures only.
        if (m_nDraggedCapture >= 0 && size_t(m_nDraggedCapture) < kCaptureShifts)
            m_CaptureShift[size_t(m_nDraggedCapture)] += int32_t(m_nDragOffset / xs);
        m_nDraggedCapture = -1;
        m_nDragOffset = kNoDragOffset;
        return 0;
    }
    const int32_t p = int32_t((x - kLeftMargin - m_nLeft) / xs);
    // A press left of the curve area starts no zoom.
    if (p < 0) return 0;
    m_nPrevViewStart = m_nViewStart;
    // The new start is rounded down to a full hundred, plus 1 in mode 1 so that it falls on the
    // odd trace. An offset of 250 in a view from 130 gives 380, then 300, or 301 in mode 1.
    m_nViewStart = (p + m_nViewStart) / 100 * 100 + (m_nViewMode == 1 ? 1 : 0);
    m_nZoomDragX = x;
    m_bZoomDragActive = 1;
    return 0;
}

void CRTPlot::SnapToMarkers(int32_t& v) const {
    if (!m_nSnapToTimeMarkers) return;
    for (int32_t m : {m_nSelEnd, m_nSelStart, m_nTriggerPos}) {
        // The catch range is 0.1 percent of the marker's position, so it widens along the axis: a
        // marker at 10000 catches 9991 to 10009, one at 500 only itself. Unset markers at -1 catch
        // nothing, because the bounds then cross. The first match in list order wins.
        if (0.999 * m < v && v < 1.001 * m) {
            v = m;
            return;
        }
    }
}

// `n` counts from 1. With 0, all captures are shown but the first one becomes the selected
// capture. If position `n` is not in the list, the number changes while the capture held before is
// kept.
void CRTPlot::SelectCapture(uint8_t n) {
    m_nSelectedCapture = n;
    if (!m_spCurves) {
        if (n == 0) m_spSelectedCapture.reset();
        return;
    }
    if (n == 0) {
        m_spSelectedCapture = m_spCurves->Capture(m_nChannel, 0);
        return;
    }
    if (auto c = m_spCurves->Capture(m_nChannel, n - 1u)) m_spSelectedCapture = std::move(c);
}

// Draws the dragged capture's outline, offset by `d` pixels plus the shift saved from earlier
// drags, which is held in values and so needs the x scale. It relies on the scales and zero line
// of the last Paint.
void CRTPlot::DrawDragPreview(ui::DeviceContext& dc, int32_t d) {
    if (!m_spCurves || m_nDraggedCapture == -1) return;
    const RTCurveList list = m_spCurves->Snapshot(m_nChannel);
    // Backward positions count from the end of the list; either way the walk stops at its ends.
    const int64_t pos = m_nDraggedCapture >= 0 ? m_nDraggedCapture : int64_t(list.size()) + m_nDraggedCapture;
    if (pos < 0 || pos >= int64_t(list.size())) return;
    const RTCurveData& c = *list[size_t(pos)];
    const int32_t shift = size_t(pos) < kCaptureShifts ? m_CaptureShift[size_t(pos)] : 0;
    std::vector<QPoint> points;
    for (int64_t v = std::max(0, m_nViewStart), j = 0; v < int64_t(c.Count()); ++v, ++j)
        points.emplace_back(int(j * m_dXScale) + m_nLeft + d + int(shift * m_dXScale),
                            m_nZeroY - int(c.m_Values[size_t(v)] * m_dYScale));
    if (points.size() < 2) return;
    QPainter& painter = dc.Painter();
    painter.save();
    painter.setClipRect(QRect(m_nLeft, m_nBottom - m_nHeight, m_nWidth, m_nHeight));
    // White combined by exclusive or inverts each pixel, which keeps the outline visible on any
    // colour. Save and restore stop this mode from reaching later drawing.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawPolyline(points.data(), int(points.size()));
    painter.restore();
}

// Order does not matter and the quotient is cut to a whole number: markers at 1000 and 3020 give
// 50. A missing marker gives 0, the same as two markers close together.
int32_t CRTPlot::GetTimeDistance() const {
    if (m_nTimeMarkerA == -1 || m_nTimeMarkerB == -1) return 0;
    return std::abs(m_nTimeMarkerA - m_nTimeMarkerB) / 40;
}
