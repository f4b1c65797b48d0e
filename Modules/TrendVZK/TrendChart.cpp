/*
 * Paints one region's upper and lower results as points around a zero line with two tolerance
 * lines, and finds which of these lines lies near a given position. Refresh takes the tolerances,
 * unit and force factor from the records; Draw sets the region, which Refresh and Points read.
 * Points picks the channel's results from the shared list, SpanOf turns them and the tolerances
 * into a value range, and ValueY maps a percentage to a y with it. Draw and SelectValueAt use the
 * same mapping, so a line is picked where it was painted as long as points and tolerances stay the
 * same.
 */
#include "TrendChart.h"

#include <algorithm>
#include <cmath>

#include "Platform/Ui/DeviceContext.h"
#include "Platform/Ui/Fonts.h"

namespace {

const QColor kChartBackground = ui::RGB(255, 255, 255);
const QColor kZeroLine = ui::RGB(128, 128, 128);
const QColor kLimitLine = ui::RGB(200, 20, 20);
const QColor kSelectedLimit = ui::RGB(255, 145, 0);
const QColor kPassPoint = ui::RGB(20, 160, 20);
const QColor kFailPoint = ui::RGB(200, 20, 20);
const QColor kReferencePoint = ui::RGB(40, 40, 220);
constexpr int kMarginLeft = 48;
constexpr int kMarginTop = 22;
constexpr int kMarginRight = 8;
constexpr int kMarginBottom = 8;
constexpr int kPickDistance = 12;  // pixels around a limit line that select it
// Keeps the range above zero, since ValueY divides by it: without points or tolerances it is 5 x
// 1.2 = 6 %.
constexpr double kMinimumSpan = 5.0;

// Low byte first: the bytes 44 and 1 give 300, which Points reads as 30.0 %.
uint16_t U16At(const TrendData& t, size_t offset) {
    return uint16_t(t.bytes[offset] | (t.bytes[offset + 1] << 8));
}

QString Text(const CLanguageTable* table, int number, const char* fallback) {
    return QString::fromUtf8(LanguageText(table, number, fallback));
}

}  // namespace

void CTrendVZK::Refresh(int) {
    // The record holds tenths of a percent, the second tolerance ten places after the first.
    // Without a record the earlier values stay.
    if (m_spPostAnalysis) {
        m_dTolerance1 = m_spPostAnalysis->GetShort(m_nRegion) / 10.0;
        m_dTolerance2 = m_spPostAnalysis->GetShort(uint8_t(10 + m_nRegion)) / 10.0;
    }
    if (m_spDisplayUnits) {
        const std::string unit = m_spDisplayUnits->GetWString(0);
        if (!unit.empty()) m_strForceUnit = unit;
        const double f = m_spDisplayUnits->GetDouble(3);
        // A factor of zero or less would blank or flip the displayed force, so it counts as 1.
        m_dForceFactor = f > 0 ? f : 1.0;
    }
}

void CTrendVZK::OnResultStripClick() { m_nActiveTolerance = 0; }

std::vector<CTrendVZK::Point> CTrendVZK::Points() const {
    std::vector<Point> out;
    if (!m_spPoints) return out;
    // Each region takes two bytes from the base offset, so the cap at 2 keeps the reads within the
    // third region's value.
    const size_t r = std::min<size_t>(m_nRegion, 2);
    for (const TrendData& t : *m_spPoints) {
        if (t.bytes[TrendData::kChannel] != uint8_t(m_nChannel)) continue;
        Point p;
        p.upper = U16At(t, TrendData::kUpper + 2 * r) / 10.0;
        p.lower = U16At(t, TrendData::kLower + 2 * r) / 10.0;
        p.pass = t.bytes[TrendData::kPass] != 0;
        p.reference = t.bytes[TrendData::kLearn] != 0 || t.bytes[TrendData::kReferenceMark] != 0;
        out.push_back(p);
    }
    return out;
}

double CTrendVZK::Span() const { return SpanOf(Points()); }

double CTrendVZK::SpanOf(const std::vector<Point>& points) const {
    double span = std::max({kMinimumSpan, m_dTolerance1, m_dTolerance2});
    for (const Point& p : points) span = std::max({span, p.upper, p.lower});
    // The extra fifth keeps the largest value off the plot's edge: with 10 % as the largest, the
    // range is 12 %.
    return span * 1.2;
}

CTrendVZK::Plot CTrendVZK::PlotArea() const {
    const int l = m_rcArea[0], t = m_rcArea[1], w = m_rcArea[2], h = m_rcArea[3];
    // Even in a tiny area the plot stays at least 1 pixel wide and 2 high, so that right is beyond
    // left and half the height is not zero.
    return {l + kMarginLeft, t + kMarginTop, l + std::max(w - kMarginRight, kMarginLeft + 1),
            t + std::max(h - kMarginBottom, kMarginTop + 2)};
}

int CTrendVZK::ValueY(double percent) const { return ValueY(percent, Span()); }

// Screen y grows downwards, so the value is subtracted from the middle. For a plot from 67 to 397
// and a range of 12 %, 10 % gives 232 - 10 / 12 x 165 = 94.5, rounded to 95.
int CTrendVZK::ValueY(double percent, double span) const {
    const Plot p = PlotArea();
    const double mid = (p.top + p.bottom) / 2.0;
    const double half = (p.bottom - p.top) / 2.0;
    return int(std::lround(mid - percent / span * half));
}

void CTrendVZK::SelectValueAt(int* x, int* y) {
    if (!x || !y) return;
    const Plot p = PlotArea();
    if (*x < p.left || *x > p.right || *y < p.top || *y > p.bottom) {
        m_nActiveTolerance = 0;
        return;
    }
    const int d1 = std::abs(*y - ValueY(m_dTolerance1));
    // The second tolerance is stored as a positive number but lies below the zero line.
    const int d2 = std::abs(*y - ValueY(-m_dTolerance2));
    // A distance of exactly 12 pixels still selects, and when both lines are equally near the
    // first wins.
    if (std::min(d1, d2) > kPickDistance) m_nActiveTolerance = 0;
    else m_nActiveTolerance = d1 <= d2 ? 1 : 2;
}

void CTrendVZK::Draw(ui::DeviceContext& dc, int index, double referencePeak, uint8_t paused, uint8_t,
                     const int* labelEvery) {
    const int l = m_rcArea[0], t = m_rcArea[1], w = m_rcArea[2], h = m_rcArea[3];
    if (w <= kMarginLeft + kMarginRight || h <= kMarginTop + kMarginBottom) return;
    // Set before Points runs, which reads the region to choose the bytes.
    m_nRegion = uint8_t(std::clamp(index, 0, 2));
    dc.FillSolidRect(l, t, w, h, kChartBackground);
    const Plot p = PlotArea();
    // The points and the range they give, once for the whole chart: every y below needs the range.
    const std::vector<Point> pts = Points();
    const double span = SpanOf(pts);

    // The caller's font, alignment and background mode are kept and put back at the end.
    const QFont oldFont = dc.SelectFont(ui::PointFont(90, "MS Shell Dlg"));
    const unsigned oldAlign = dc.SetTextAlign(ui::TA_LEFT | ui::TA_TOP);
    const int oldMode = dc.SetBkMode(ui::TRANSPARENT);
    QString title = Text(m_pLanguage, 2100 + m_nRegion, "Region") + QString(" %1").arg(m_nRegion + 1);
    if (referencePeak > 0)
        title += QString("   ") + Text(m_pLanguage, 2110, "Reference") +
                 QString(" %1 %2").arg(referencePeak * m_dForceFactor, 0, 'f', 0).arg(QString::fromStdString(m_strForceUnit));
    if (paused) title += QString("   ") + Text(m_pLanguage, 2111, "PAUSED");
    dc.SetTextColor(Qt::black);
    dc.TextOut(l + 4, t + 3, title);

    // Axes, zero line and the two limits with their values at the left.
    dc.SelectPen(ui::Pen(ui::PS_SOLID, 1, kZeroLine));
    dc.MoveTo(p.left, p.top);
    dc.LineTo(p.left, p.bottom);
    dc.MoveTo(p.left, ValueY(0, span));
    dc.LineTo(p.right, ValueY(0, span));
    dc.SetTextAlign(ui::TA_RIGHT | ui::TA_TOP);
    const double limits[2] = {m_dTolerance1, -m_dTolerance2};
    for (int k = 0; k < 2; ++k) {
        // Active tolerance 1 is the upper line and 2 the lower; 0 matches neither, so both are
        // drawn as normal.
        const bool selected = m_nActiveTolerance == k + 1;
        const int y = ValueY(limits[k], span);
        dc.SelectPen(ui::Pen(ui::PS_DASH, selected ? 2 : 1, selected ? kSelectedLimit : kLimitLine));
        dc.MoveTo(p.left, y);
        dc.LineTo(p.right, y);
        dc.TextOut(p.left - 3, y - 7, QString::number(limits[k], 'f', 1));
    }

    // The points, newest at the right, spaced by the chart's capacity of 50.
    constexpr int kCapacity = 50;
    // 50 points have 49 gaps, and the 6 pixels leave room for the dots at both ends. A plot 724
    // wide gives 718 / 49, about 14.7 pixels a step.
    const double step = double(p.right - p.left - 6) / (kCapacity - 1);
    // With 60 points the first 10 are left out; with fewer than 50 the points start at the left
    // and the rest of the width stays empty.
    const size_t first = pts.size() > size_t(kCapacity) ? pts.size() - kCapacity : 0;
    // A missing, zero or negative interval becomes 25, which also keeps the remainder below from
    // dividing by zero.
    const int every = labelEvery && *labelEvery > 0 ? *labelEvery : 25;
    dc.SetTextAlign(ui::TA_CENTER | ui::TA_TOP);
    for (size_t i = first; i < pts.size(); ++i) {
        const int x = p.left + 3 + int(std::lround(double(i - first) * step));
        const Point& pt = pts[i];
        // The reference colour goes before pass and fail.
        const QColor c = pt.reference ? kReferencePoint : pt.pass ? kPassPoint : kFailPoint;
        dc.SelectPen(ui::Pen(ui::PS_SOLID, 1, c));
        dc.SelectBrush(ui::Brush(c));
        for (const double v : {pt.upper, -pt.lower}) {
            const int y = ValueY(v, span);
            dc.Ellipse(x - 2, y - 2, x + 3, y + 3);
        }
        // Labels count the points shown, not all points held: at an interval of 25 they read 1 and
        // 26.
        if ((i - first) % size_t(every) == 0) dc.TextOut(x, p.bottom - 12, QString::number(i - first + 1));
    }
    dc.SetBkMode(oldMode);
    dc.SetTextAlign(oldAlign);
    dc.SelectFont(oldFont);
}
