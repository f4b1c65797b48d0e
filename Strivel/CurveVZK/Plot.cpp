// The plot step of the panel pass: force and time scales, axis strips, ticks,
// grid and labels, region rectangles with the drag preview, the region band
// along the reference, the curves, the start arrow, the threshold line, the
// force band of the single-force machine types, the notices and the
// deviation strip.

#include <cmath>
#include <cstring>
#include <array>
#include <span>

#include <QPainterPath>
#include <QPainterPathStroker>

#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "Strivel/CurveVZK/PanelPass.h"
#include "Strivel/CurveVZK/WideLine.h"

namespace curve {

namespace {

const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kAxisStrip(191, 219, 255);
const QColor kGrid(192, 192, 192);
const QColor kMarkerLine(200, 200, 255);
const QColor kReferenceCurve(20, 100, 100);
const QColor kPassCurve(20, 200, 20);
const QColor kFailCurve(200, 20, 20);
const QColor kRegionPen(0, 0, 255);
const QColor kSelectedRegionPen(255, 0, 255);
const QColor kStartArrow(180, 180, 180);
const QColor kThreshold(147, 147, 147);
const QColor kBandFail(255, 102, 102);
const QColor kBandPass(161, 240, 186);
const QColor kBandLineGreen(20, 170, 20);
const QColor kBandLineRed(170, 20, 20);
const QColor kBandLineGrey(102, 102, 102);
const QColor kMismatchText(200, 20, 20);
const QColor kStripFill(223, 223, 223);
const QColor kStripCentre(242, 242, 242);
const QColor kTraceLine(128, 128, 128);
const QColor kTraceBar(255, 255, 0);

constexpr double kLbfToKgf = 2.20462262;
constexpr double kLbfToNewton = 0.224808943;
constexpr double kTraceScale = 0.07;  // pixels per pound-force: half the strip for 250 lbf
constexpr int kMinRegionWidth = 10;   // sample indexes kept between a region's edges while dragging

// An index from a curve record, kept inside the curve's points.
int ClampIndex(int64_t index, int32_t count) {
    if (count <= 0) return 0;
    return int(std::clamp<int64_t>(index, 0, count - 1));
}

// A wide pen for a curve of many short segments: bevel joins look the same
// as round ones at this width and cost the stroker far less.
ui::Pen CurvePen(int width, QColor colour) {
    return ui::Pen(ui::PS_GEOMETRIC | ui::PS_SOLID | ui::PS_ENDCAP_ROUND | ui::PS_JOIN_BEVEL, width, colour);
}

// The dotted one-pixel grid pen.
ui::Pen GridPen() { return ui::Pen(ui::PS_DOT, 1, kGrid); }

ui::Pen GeometricPen(unsigned style, int width, QColor colour) {
    return ui::Pen(ui::PS_GEOMETRIC | style | ui::PS_ENDCAP_SQUARE | ui::PS_JOIN_BEVEL, width, colour);
}

// A polyline built point by point with its runs of points in one pixel
// column reduced to the first, lowest, highest and last of them, in the order
// they came: the same pixels for far fewer segments, since a curve of
// thousands of points has dozens of points per column. A line of fewer than
// five points is kept as it came.
class ColumnPolyline {
public:
    explicit ColumnPolyline(size_t expected = 0) { m_points.reserve(expected); }

    void Add(QPoint p) {
        if (m_total < 4) m_head[m_total] = p;
        ++m_total;
        if (m_run > 0 && p.x() == m_first.x()) {
            if (p.y() < m_lo.y()) m_lo = p, m_loAt = m_run;
            if (p.y() > m_hi.y()) m_hi = p, m_hiAt = m_run;
            m_last = p;
            m_lastAt = m_run++;
            return;
        }
        Flush();
        m_first = m_lo = m_hi = m_last = p;
        m_loAt = m_hiAt = m_lastAt = 0;
        m_run = 1;
    }

    // The same as Add of each point of one pixel column in turn; `lo` and
    // `hi` are the places of the first lowest and first highest y.
    void AddColumn(int x, const int* ys, int n, int lo, int hi) {
        if (n <= 0) return;
        if (m_total < 4 || (m_run > 0 && x == m_first.x())) {
            for (int k = 0; k < n; ++k) Add(QPoint(x, ys[k]));
            return;
        }
        Flush();
        m_total += size_t(n);
        m_first = QPoint(x, ys[0]);
        m_lo = QPoint(x, ys[lo]);
        m_hi = QPoint(x, ys[hi]);
        m_last = QPoint(x, ys[n - 1]);
        m_loAt = size_t(lo);
        m_hiAt = size_t(hi);
        m_lastAt = size_t(n - 1);
        m_run = size_t(n);
    }

    std::vector<QPoint> Take() {
        Flush();
        if (m_total < 5) m_points.assign(m_head, m_head + m_total);
        else MergeStraightRuns();
        return std::move(m_points);
    }

private:
    // A point that repeats the one before, or lies between two others on one
    // row or one column with the line going on the same way through it, is
    // left out: a segment of no length draws nothing, and the segments on
    // either side of such a point cover the same pixels as one segment (their
    // ends meet on a pixel edge, never on a pixel's centre). A column of equal
    // points gives its first and its last, and a flat stretch of a curve is
    // dozens of such columns in a row. A line that would be left with one
    // point stays as it is.
    void MergeStraightRuns() {
        // In place: the points kept are never ahead of the point looked at,
        // and nothing is written while only the first point is kept.
        const size_t n = m_points.size();
        if (n < 3) return;
        size_t kept = 1;
        for (size_t k = 1; k + 1 < n; ++k) {
            const QPoint a = m_points[kept - 1], b = m_points[k], c = m_points[k + 1];
            if (b == a) continue;
            const bool row = a.y() == b.y() && b.y() == c.y() && b.x() != c.x() && (a.x() < b.x()) == (b.x() < c.x());
            const bool column = a.x() == b.x() && b.x() == c.x() && b.y() != c.y() && (a.y() < b.y()) == (b.y() < c.y());
            if (!row && !column) m_points[kept++] = b;
        }
        if (m_points[n - 1] != m_points[kept - 1]) m_points[kept++] = m_points[n - 1];
        if (kept >= 2) m_points.resize(kept);
    }

    void Flush() {
        if (m_run == 0) return;
        const bool lowFirst = m_loAt <= m_hiAt;
        const size_t a = lowFirst ? m_loAt : m_hiAt, b = lowFirst ? m_hiAt : m_loAt;
        m_points.push_back(m_first);
        if (a != 0) m_points.push_back(lowFirst ? m_lo : m_hi);
        if (b != a) m_points.push_back(lowFirst ? m_hi : m_lo);
        if (m_lastAt != b) m_points.push_back(m_last);
        m_run = 0;
    }

    std::vector<QPoint> m_points;
    QPoint m_head[4];
    size_t m_total = 0;
    QPoint m_first, m_lo, m_hi, m_last;
    size_t m_run = 0, m_loAt = 0, m_hiAt = 0, m_lastAt = 0;
};

// Vertical bars from one centre line, added one by one and merged to the
// longest one each way over each run of bars in one column.
class ColumnBars {
public:
    explicit ColumnBars(int yc) : m_yc(yc) {}

    void Add(int x, int y) {
        if (m_open && x != m_x) Flush();
        if (!m_open) m_x = x, m_up = m_down = m_yc, m_open = true;
        m_up = std::min(m_up, y);
        m_down = std::max(m_down, y);
    }

    // The same as Add of each point of one pixel column whose points reach
    // from `low` to `high`, Add being left out for the points on the centre line.
    void AddColumn(int x, int low, int high) {
        if (low == m_yc && high == m_yc) return;
        Add(x, low);
        Add(x, high);
    }

    std::vector<QLine> Take() {
        Flush();
        return std::move(m_bars);
    }

private:
    void Flush() {
        if (!m_open) return;
        if (m_up != m_yc) m_bars.emplace_back(m_x, m_yc, m_x, m_up);
        if (m_down != m_yc) m_bars.emplace_back(m_x, m_yc, m_x, m_down);
        m_open = false;
    }

    const int m_yc;
    std::vector<QLine> m_bars;
    bool m_open = false;
    int m_x = 0, m_up = 0, m_down = 0;
};

// out[j] = base - int(p[j] x scale) for j below n, two at a time where the
// processor has SSE2 (the same products, truncated as int() truncates).
void ScaledDown(const double* p, int n, int base, double scale, int* out) {
    int j = 0;
#ifdef __SSE2__
    const __m128d s = _mm_set1_pd(scale);
    for (; j + 2 <= n; j += 2) {
        alignas(16) int32_t t[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(t), _mm_cvttpd_epi32(_mm_mul_pd(_mm_loadu_pd(p + j), s)));
        out[j] = base - t[0];
        out[j + 1] = base - t[1];
    }
#endif
    for (; j < n; ++j) out[j] = base - int(p[j] * scale);
}

// out[j] = yc + int(std::clamp((r[j] - c[j]) x scale, least, most)) for j
// below n, with 0.0 for c[j] when c is null; two at a time as above (max
// and min in the operand order that keeps std::clamp's answer for NaN).
void Deviations(const double* r, const double* c, int n, int yc, double scale, double least, double most, int* out) {
    int j = 0;
#ifdef __SSE2__
    const __m128d s = _mm_set1_pd(scale), lo = _mm_set1_pd(least), hi = _mm_set1_pd(most);
    for (; j + 2 <= n; j += 2) {
        const __m128d h = _mm_sub_pd(_mm_loadu_pd(r + j), c ? _mm_loadu_pd(c + j) : _mm_setzero_pd());
        const __m128d v = _mm_min_pd(hi, _mm_max_pd(lo, _mm_mul_pd(h, s)));
        alignas(16) int32_t t[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(t), _mm_cvttpd_epi32(v));
        out[j] = yc + t[0];
        out[j + 1] = yc + t[1];
    }
#endif
    for (; j < n; ++j) {
        const double h = r[j] - (c ? c[j] : 0.0);
        out[j] = yc + int(std::min(std::max(h * scale, least), most));
    }
}

// The pixels a one-pixel solid line from (x, y1) straight up or down to
// (x, y2) covers, as this Qt's cosmetic pen draws it: downwards from y1 to
// before y2; upwards from y2 to before y1, or both ends for one pixel up.
QRect VerticalLineCover(const QLine& line) {
    const int x = line.x1(), s = line.y1(), e = line.y2();
    if (e > s) return QRect(x, s, 1, e - s);
    if (s - e >= 2) return QRect(x, e, 1, s - e);
    return QRect(x, e, 1, s - e + 1);
}

// Whether the device context's one-pixel lines straight up and down cover
// exactly VerticalLineCover: drawn once both ways, for every length the
// deviation strip can have, singly and in pairs from one centre.
bool VerticalLinesCoverAsRects() {
    static const bool same = [] {
        constexpr int kHeight = 100, kCentre = 50;
        std::vector<QLine> lines;
        for (int v = -45; v <= 45; ++v) {
            if (v == 0) continue;
            const int x = 2 * (v + 45);
            lines.emplace_back(x, kCentre, x, kCentre + v);
            if (v < 0) lines.emplace_back(x, kCentre, x, kCentre - v / 2 + 1);  // a pair in one column
        }
        QImage drawn(200, kHeight, QImage::Format_RGB32), covered(200, kHeight, QImage::Format_RGB32);
        drawn.fill(Qt::white);
        covered.fill(Qt::white);
        {
            ui::DeviceContext dc(&drawn);
            dc.SelectPen(ui::Pen(ui::PS_SOLID, 1, Qt::black));
            dc.PolyLines(lines.data(), int(lines.size()));
        }
        {
            QPainter painter(&covered);
            for (const QLine& line : lines) painter.fillRect(VerticalLineCover(line), Qt::black);
        }
        return drawn == covered;
    }();
    return same;
}

// Points k = begin .. end - 1 at (pl + int((base + k x step) x xs), y),
// handed to `column` a run of one pixel column at a time: x, the ys, their
// count and the places of the first lowest and first highest y; `fill`
// writes the ys of points from, from + 1, ... of one run. x rises with k and
// the columns are of about one length, so each column's end is looked for
// from the length of the one before, not point by point.
template <class Fill, class Column>
void ByColumn(int64_t begin, int64_t end, int pl, int64_t base, int64_t step, double xs, Fill fill, Column column) {
    constexpr int64_t kMaxRun = 64;
    const auto x = [&](int64_t k) { return pl + int(double(base + k * step) * xs); };
    const bool rising = xs > 0 && std::isfinite(xs) && step > 0;
    int ys[kMaxRun];
    int64_t k = begin, length = 1;
    while (k < end) {
        const int cx = x(k);
        int64_t next = k + 1;
        if (rising) {
            next = std::min(end, k + length);
            while (next > k + 1 && x(next - 1) != cx) --next;
        }
        while (next < end && x(next) == cx) ++next;
        length = next - k;
        for (int64_t from = k; from < next; from += kMaxRun) {
            const int n = int(std::min(kMaxRun, next - from));
            fill(from, n, ys);
            int lo = 0, hi = 0;
            int low = ys[0], high = low;
            for (int j = 1; j < n; ++j) {
                const int v = ys[j];
                if (v < low) low = v, lo = j;
                if (v > high) high = v, hi = j;
            }
            column(cx, ys, n, lo, hi);
        }
        k = next;
    }
}

constexpr int kBandWidth = 5;  // the region band's pens

QRectF BoundsOf(const std::vector<QPointF>& points, size_t from, size_t to) {
    double left = points[from].x(), right = left, top = points[from].y(), bottom = top;
    for (size_t k = from; k < to; ++k) {
        const QPointF p = points[k];
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// The opaque pixels of the top left `size` of a mask, row by row, as runs
// [x, end) in row y; false when a pixel is neither opaque nor clear (it is
// blended, not copied).
struct MaskSpan {
    int y, x, end;
};
bool OpaqueSpans(const QImage& mask, QSize size, std::vector<MaskSpan>& spans) {
    spans.clear();
    const int w = size.width();
    for (int y = 0; y < size.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        for (int x = 0; x < w;) {
#ifdef __SSE2__
            // Clear pixels four at a time: a band's mask is mostly clear.
            if (x + 4 <= w) {
                const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x));
                if (_mm_movemask_epi8(_mm_cmpeq_epi32(four, _mm_setzero_si128())) == 0xFFFF) {
                    x += 4;
                    continue;
                }
            }
#endif
            if (line[x] == 0) {
                ++x;
                continue;
            }
            const int start = x;
            for (; x < w && line[x] != 0; ++x)
                if (qAlpha(line[x]) != 255) return false;
            spans.push_back({y, start, x});
        }
    }
    return true;
}

// Draws the top left `size` of `mask` on `picture` (both premultiplied) at
// each place of `at`, in turn, as drawing it over does: where its pixels are
// all opaque or clear, by copying its runs of opaque pixels; else by the
// painter.
void LayMask(QImage& picture, const QImage& mask, QSize size, std::span<const QPoint> at,
             std::vector<MaskSpan>& spans) {
    if (!OpaqueSpans(mask, size, spans)) {
        QPainter over(&picture);
        for (QPoint p : at) over.drawImage(p, mask, QRect(QPoint(0, 0), size));
        return;
    }
    uchar* bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    const uchar* maskBits = mask.constBits();
    const qsizetype maskStride = mask.bytesPerLine();
    for (QPoint p : at)
        for (const MaskSpan& span : spans) {
            const int y = span.y + p.y();
            const int x = std::max(span.x + p.x(), 0), end = std::min(span.end + p.x(), picture.width());
            if (y < 0 || y >= picture.height() || x >= end) continue;
            const QRgb* from = reinterpret_cast<const QRgb*>(maskBits + span.y * maskStride) + (x - p.x());
            QRgb* to = reinterpret_cast<QRgb*>(bits + y * stride) + x;
            for (int k = 0; k < end - x; ++k) to[k] = from[k];
        }
}

// Rounded up to whole 64s, so that an image of about the same size the next
// time keeps its memory.
int RoundUp64(int v) { return (std::max(v, 1) + 63) / 64 * 64; }

}  // namespace

bool PanelPass::IsRegionsUnitMode() const {
    const uint8_t t = m_d.m_nUnitMode;
    return t > 5 && t != 21 && t != 22;
}

QPoint PanelPass::At(double index, double force) const {
    return QPoint(m_l.PL + int(index * m_xs), m_y0 - int(force * m_ys));
}

void PanelPass::DrawPlot() {
    if (!PlotPrelude()) {
        DrawChannelNumber();
        return;
    }
    ComputeScales();
    DrawPlotUnder();
    if (m_stopAtRunCurve) {
        m_reachedRunCurve = true;
        return;
    }
    DrawPlotOver();
}

// The selection's resets; false without the records the plot is drawn from.
bool PanelPass::PlotPrelude() {
    const bool marker = Bit(CURVE_STATUS_MARKER_MODE);
    if (uint8_t(marker) != m_d.m_bMarkerMode) m_d.m_nSelectedRegion = kNoRegion;
    m_d.m_bMarkerMode = marker;
    if (!m_d.m_spPostAnalysis || !m_d.m_spCapture) return false;
    if (learning) m_d.m_nSelectedRegion = kNoRegion;
    return true;
}

void PanelPass::ComputeScales() {
    const Layout& l = m_l;
    const auto& pa = m_d.m_spPostAnalysis;
    m_capture = CaptureTermsOf(m_d.m_spCapture.get());

    double fmax = 0;
    if (IsForceWindowType(m_d.m_nUnitMode) && pa->m_Block.method[0] == 4) fmax = pa->GetShort(0) * 1.2;
    else if (reference) fmax = reference->m_Block.peak;
    else if (run) fmax = run->m_Block.peak;
    m_fmax = UsableForceMax(fmax);
    m_ph = l.H - (l.BS + l.LS + l.AB + 10);
    m_y0 = l.T + m_ph;
    m_ys = (m_ph - l.M) / (m_fmax * 1.2);
    m_yA = l.T + l.H - l.BS - l.LS - l.AB;
    m_gy = (l.H - l.BS - l.AB - l.LS - l.M - 20) / 35;

    const int32_t samples = m_capture.samples;
    if (reference && reference->Count() > 0) m_xs = double(l.PW - l.AL - 20) / reference->Count();
    else if (samples > 0) m_xs = double(l.PW - l.AL - 20) / samples;
    else m_xs = 0;

    m_forceUnit = Text(156, "mv");
    m_timeUnit = Text(157, "ms");
    if (m_d.m_spDisplayUnits) {
        m_forceUnit = QString::fromStdString(m_d.m_spDisplayUnits->m_strForceUnit);
        m_timeUnit = QString::fromStdString(m_d.m_spDisplayUnits->m_strTimeUnit);
    }
    m_decimals = m_d.m_spDisplayUnits && m_d.m_spDisplayUnits->GetInt(1) == 3;
}

// The plot up to the run curve: what stays the same from run to run.
void PanelPass::DrawPlotUnder() {
    const Layout& l = m_l;
    const auto& pa = m_d.m_spPostAnalysis;
    if ((reference || run) && !m_d.m_bMarkerMode) DrawRegionRectangles();
    if (IsForceWindowType(m_d.m_nUnitMode) && pa->m_Block.method[0] == 4) DrawForceBand();
    if (Bit(CURVE_STATUS_PAUSED)) DrawPausedOverlay();
    DrawChannelNumber();
    if (sideBar != 1) DrawAxisStrips();

    m_plotBkMode = m_dc->SetBkMode(ui::TRANSPARENT);
    m_plotAlign = m_dc->SetTextAlign(ui::TA_LEFT | ui::TA_TOP);
    DrawTimeAxis();
    DrawForceGrid();

    m_d.m_rgnPlot = QRect(QPoint(l.PL, l.T + l.M), QPoint(l.L + l.PW - 1, l.T + m_ph - 1));
    if (!m_stopBeforeReference && reference && !IsForceWindowType(m_d.m_nUnitMode)) DrawReference();
}

// The run curve and everything drawn after it.
void PanelPass::DrawPlotOver() {
    const Layout& l = m_l;
    if (run && run->Count() > 0) DrawRunCurve();
    if (l.AB != 0 && !m_titlesKept) DrawAxisTitles();
    if (m_keptMarks) {
        LayDownMarks(*m_keptMarks);
    } else {
        DrawStartArrow();
        DrawThresholdLine(ThresholdIndex(), true, true);
    }

    DrawResultLabels();
    m_d.m_nGestureState = 0;
    if (sideBar == 1) DrawSideBar();

    if (run && run->m_Block.status[0] == 16)
        TextAt(l.L + l.AL + (l.PW - l.AL) / 2, l.T + l.M + (sideBar == 1 ? 60 : 40), Text(627, "Curve Mismatch"),
               PointFontCached(std::max(1, int(l.PW / 1.5))), ui::TA_CENTER | ui::TA_TOP, kMismatchText);

    if (m_d.m_bDatabaseView && run && m_d.m_nUnitMode == 10) {
        if (run->Count() > 0) {
            m_dc->SetTextAlign(m_plotAlign);
            m_dc->SetBkMode(m_plotBkMode);
            return;
        }
        TextAt(l.L + l.W / 2, l.T + (l.H - l.AB - 10) / 2, Text(628, "No run curve in database"), PointFontCached(240),
               ui::TA_CENTER | ui::TA_TOP, m_dc->GetTextColor());
    }
    if (Bit(CURVE_STATUS_NO_SENSOR)) DrawStatusBox(l.L + l.AL, m_yA, false);
    if (sideBar != 1 && Bit(CURVE_STATUS_DOWNTIME)) DrawStatusBox(l.L, l.T + l.H, true);
    if (sideBar == 0) DrawBottomStrip();
    m_dc->SetTextAlign(m_plotAlign);
    m_dc->SetBkMode(m_plotBkMode);
}

void PanelPass::CorrectDragPosition() {
    const auto& pa = *m_d.m_spPostAnalysis;
    const auto& rb = reference->m_Block;
    const int s = m_d.m_nSelectedRegion;
    const int dx = m_d.m_ptDrag.x() - m_d.m_ptPress.x();
    const auto startX = [&](int i) { return m_l.PL + int(rb.regionFirst[i] * m_xs); };
    const auto endX = [&](int i) { return m_l.PL + int(rb.regionLast[i] * m_xs); };
    const auto pixels = [&](int index) { return m_l.PL + int(index * m_xs); };

    switch (m_d.m_nDragMode) {
    case DRAG_MOVE: {
        int affected = -1;
        if (m_d.m_nUnitMode > 9) {
            affected = s <= 2 ? s : -1;
        } else {
            for (int i = 0; i < 3; ++i) {
                if (pa.m_Block.method[i] != 2) continue;
                if (dx < 0) {
                    affected = i;
                    break;
                }
                affected = i;
            }
        }
        if (affected < 0) return;
        if (dx < 0 && startX(affected) + dx < m_d.m_nDragMinX)
            m_d.m_ptDrag.rx() += m_d.m_nDragMinX - (startX(affected) + dx);
        else if (dx > 0 && endX(affected) + dx > m_d.m_nDragMaxX)
            m_d.m_ptDrag.rx() -= endX(affected) + dx - m_d.m_nDragMaxX;
        return;
    }
    case DRAG_START:
        if (s > 2) return;
        if (dx > 0) {
            const int limit = pixels(rb.regionLast[s] - kMinRegionWidth);
            if (startX(s) + dx > limit) m_d.m_ptDrag.rx() -= startX(s) + dx - limit;
        } else if (startX(s) + dx < m_d.m_nDragMinX) {
            m_d.m_ptDrag.rx() += m_d.m_nDragMinX - (startX(s) + dx);
        }
        return;
    case DRAG_END:
        if (s > 2) return;
        if (dx < 0) {
            const int limit = pixels(rb.regionFirst[s] + kMinRegionWidth);
            if (endX(s) + dx < limit) m_d.m_ptDrag.rx() += limit - (endX(s) + dx);
        } else if (endX(s) + dx > m_d.m_nDragMaxX) {
            m_d.m_ptDrag.rx() -= endX(s) + dx - m_d.m_nDragMaxX;
        }
        return;
    default:
        return;
    }
}

void PanelPass::DrawRegionRectangles() {
    const auto& rb = reference ? reference->m_Block : run->m_Block;
    m_d.m_nDragMinX = m_l.PL + int(rb.lowerLimit[0] * m_xs);
    m_d.m_nDragMaxX = m_l.PL + int(rb.upperLimit[0] * m_xs);
    m_written |= kWroteDragLimits;
    if (m_d.m_bDragging && reference) {
        CorrectDragPosition();
        m_written |= kWroteDrag;
    }
    if (!IsRegionsUnitMode() || !reference) return;

    const auto& pa = m_d.m_spPostAnalysis->m_Block;
    for (int i = 0; i < 3; ++i) {
        if (!IsRegionWindowMethod(pa.method[i])) continue;
        CurveRect r;
        const QPoint topLeft = At(rb.regionFirst[i], rb.highLevel[i]);
        const QPoint bottomRight = At(rb.regionLast[i], rb.lowLevel[i]);
        r.left = topLeft.x();
        r.top = topLeft.y();
        r.right = bottomRight.x();
        r.bottom = bottomRight.y();
        const bool selected = m_d.m_nSelectedRegion == i;
        if (selected && m_d.m_bDragging) {
            m_d.m_rcDragStart = r;
            m_written |= kWroteDragStart;
            const int dx = m_d.m_ptDrag.x() - m_d.m_ptPress.x();
            const int dy = m_d.m_ptDrag.y() - m_d.m_ptPress.y();
            switch (m_d.m_nDragMode) {
            case DRAG_MOVE: r.left += dx; r.right += dx; break;
            case DRAG_START: r.left += dx; break;
            case DRAG_END: r.right += dx; break;
            case DRAG_LEVEL: r.bottom = std::min(r.bottom + dy, m_y0); break;
            default: break;
            }
        }
        m_d.m_rcRegions[i] = r;
        m_written |= kWroteRegion << i;
        const ui::Pen oldPen = m_dc->SelectPen(selected ? ui::Pen(ui::PS_SOLID, 3, kSelectedRegionPen)
                                                       : ui::Pen(ui::PS_SOLID, 2, kRegionPen));
        const ui::Brush oldBrush = m_dc->SelectBrush(ui::Brush(RegionColour(i)));
        m_dc->Rectangle(std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                       std::max(r.top, r.bottom));
        m_dc->SelectBrush(oldBrush);
        m_dc->SelectPen(oldPen);
    }
}

void PanelPass::DrawForceBand() {
    const Layout& l = m_l;
    const auto& pa = *m_d.m_spPostAnalysis;
    const double upper = reference ? reference->m_Block.upperLimit[0] : pa.GetShort(0);
    const double lower = reference ? reference->m_Block.lowerLimit[0] : pa.GetShort(10);
    const int yU = m_y0 - int(upper * m_ys);
    const int yL = m_y0 - int(lower * m_ys);
    const int x1 = l.L + l.AL + 10;
    const int g = l.W - l.AL - 20;
    int f = g;
    if (run && reference && reference->Count() > 0)
        f = int(run->Count() * (pa.m_Block.regionFrom[0] / 1000.0) * (double(g) / reference->Count()));
    const uint8_t status = run ? run->m_Block.status[0] : 0;
    if (run) {
        const QColor fill = OutOfLimits(status) ? kBandFail : kBandPass;
        const ui::Pen oldPen = m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 1, fill));
        const ui::Brush oldBrush = m_dc->SelectBrush(ui::Brush(fill));
        m_dc->Rectangle(x1 + g - f, std::min(yL, yU), x1 + g, std::max(yL, yU));
        m_dc->SelectBrush(oldBrush);
        m_dc->SelectPen(oldPen);
    }
    const QColor upperColour = OutOfLimits(status) ? kBandLineRed : !run ? kBandLineGrey : kBandLineGreen;
    const QColor lowerColour = (status & 0x02) ? kBandLineRed : run ? kBandLineGreen : upperColour;
    const ui::Pen oldPen = m_dc->SelectPen(GeometricPen(ui::PS_DOT, 4, upperColour));
    m_dc->MoveTo(x1, yU);
    m_dc->LineTo(x1 + g, yU);
    m_dc->SelectPen(GeometricPen(ui::PS_DOT, 4, lowerColour));
    m_dc->MoveTo(x1, yL);
    m_dc->LineTo(x1 + g, yL);
    m_dc->SelectPen(oldPen);
}

void PanelPass::DrawAxisStrips() {
    const Layout& l = m_l;
    const ui::Brush oldBrush = m_dc->SelectBrush(ui::Brush(kAxisStrip));
    const int bottom = l.T + l.H - l.BS - l.LS + 1;
    m_dc->Rectangle(l.L, l.T + l.M, l.L + l.AL + 1, bottom);
    m_dc->Rectangle(l.L, m_yA, l.L + l.PW + 1, bottom);
    m_dc->SelectBrush(oldBrush);
    const ui::Pen oldPen = m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 1, kAxisStrip));
    m_dc->MoveTo(l.L + 1, m_yA);
    m_dc->LineTo(l.L + l.AL, m_yA);
    m_dc->SelectPen(oldPen);
}

// Ticks are solid one-pixel lines that touch no other tick: all of them go
// in one call. A tick and the grid line of its own step share the axis pixel,
// and the grid line is drawn after it, as each step would draw them; grid
// lines are dotted from their own start, so each is drawn on its own.
void PanelPass::DrawTimeAxis() {
    const Layout& l = m_l;
    if (!m_d.m_spUnitSettings) return;
    // Samples per millisecond: a rate below 1 kHz has none, and no time axis.
    const int r = uint16_t(m_d.m_spUnitSettings->GetShort(1)) / 1000;
    if (r <= 0) return;
    const int32_t points = reference && reference->Count() > 0 ? reference->Count() : m_capture.samples;
    const int total = std::max(0, points) / r;
    const int s = TimeLabelStep(total);
    const int n = total / s;
    std::vector<int> xs;
    xs.reserve(size_t(n) + 1);
    for (int k = 0; k <= n; ++k) xs.push_back(l.PL + int(double(k) * s * r * m_xs));
    if (l.AB != 0) {
        m_dc->SetTextAlign(ui::TA_CENTER | ui::TA_TOP);
        m_dc->TextOut(xs.front(), m_yA + 2, "0");
        m_dc->SetTextAlign(ui::TA_RIGHT | ui::TA_TOP);
        m_dc->TextOut(xs.back() + 10, m_yA + 2, QString::number(n * s));
        std::vector<QLine> ticks;
        ticks.reserve(xs.size());
        for (int k = 0; k <= n; ++k) ticks.emplace_back(xs[size_t(k)], m_yA, xs[size_t(k)], m_yA + ((k == 0 || k == n) ? 2 : 10));
        const ui::Pen oldPen = m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 1, kBlack));
        m_dc->PolyLines(ticks.data(), int(ticks.size()));
        m_dc->SelectPen(oldPen);
    }
    const ui::Pen oldPen = m_dc->SelectPen(GridPen());
    for (int x : xs) {
        m_dc->MoveTo(x, m_yA);
        m_dc->LineTo(x, l.T + l.M);
    }
    m_dc->SelectPen(oldPen);
    m_dc->SetTextAlign(ui::TA_LEFT | ui::TA_TOP);
}

void PanelPass::DrawForceGrid() {
    const Layout& l = m_l;
    const auto yOf = [&](int k) { return l.T + l.H - l.BS - l.LS - l.AB - 10 - k * m_gy; };
    if (l.AL != 0) {
        QLine ticks[35];
        for (int k = 0; k <= 34; ++k) ticks[k] = QLine(l.L + l.AL, yOf(k), l.L + l.AL - (k % 5 == 0 ? 20 : 10), yOf(k));
        const ui::Pen oldPen = m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 1, kBlack));
        m_dc->PolyLines(ticks, 35);
        m_dc->SelectPen(oldPen);
    }
    const ui::Pen oldPen = m_dc->SelectPen(GridPen());
    for (int k = 0; k <= 34; k += 5) {
        m_dc->MoveTo(l.L + l.AL, yOf(k));
        m_dc->LineTo(l.L + l.PW - 10, yOf(k));
    }
    m_dc->SelectPen(oldPen);
}

void PanelPass::DrawReference() {
    const Layout& l = m_l;
    const int32_t n = reference->Count();
    const auto& pts = reference->m_Points;
    const auto& rb = reference->m_Block;
    const int d = SampleStep(n);
    m_dc->SelectClipRect(m_d.m_rgnPlot);

    if (m_d.m_bMarkerMode && m_d.m_nHideBars == 0) {
        const ui::Pen oldPen = m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 2, kMarkerLine));
        for (int32_t m : m_d.m_anMarkers) {
            if (m < 0 || m >= n) continue;
            const int x = l.PL + int(m * m_xs);
            m_dc->MoveTo(x, m_y0);
            m_dc->LineTo(x, l.T);
        }
        m_dc->SelectPen(oldPen);
    }

    const uint8_t t = m_d.m_nUnitMode;
    if ((t < 6 || t == 21 || t == 22) && rb.regionLast[2] != 0 && n > 0) DrawRegionBand();

    const uint8_t method0 = m_d.m_spPostAnalysis->m_Block.method[0];
    if ((method0 == 2 || method0 == 5 || method0 > 99) && n > 0) {
        const QPoint a = At(ClampIndex(rb.regionFirst[0], n), rb.highLevel[0]);
        const QPoint b = At(ClampIndex(rb.regionLast[2], n), rb.lowLevel[0]);
        m_d.m_rcRegions[0] = CurveRect{a.x(), a.y(), b.x(), b.y()};
        m_written |= kWroteRegion;
        const ui::Pen oldPen = m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 2, kRegionPen));
        const ui::Brush oldBrush = m_dc->SelectBrush(ui::Brush::Null());
        m_dc->Rectangle(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()), std::max(a.y(), b.y()));
        for (int i : {1, 2}) {
            const int idx = ClampIndex(rb.regionFirst[i], n);
            const QPoint p = At(idx, pts[idx]);
            m_dc->MoveTo(p.x(), p.y() - 20);
            m_dc->LineTo(p.x(), p.y() + 20);
        }
        m_dc->SelectBrush(oldBrush);
        m_dc->SelectPen(oldPen);
    }

    ColumnPolyline builder(size_t(std::max(0, l.PW)) * 4 + 8);
    builder.Add(QPoint(l.PL, m_y0));
    for (int32_t i = 0; i < n; i += d) builder.Add(At(i, pts[size_t(i)]));
    const std::vector<QPoint> line = builder.Take();
    const ui::Pen oldPen = m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 1, kReferenceCurve));
    m_dc->Polyline(line.data(), int(line.size()));
    m_dc->SelectPen(oldPen);
    m_dc->RemoveClip();
}

// The reference between the first region's start and the third region's end,
// drawn six times above and below itself in the colour of the region each
// segment ends in.
void PanelPass::DrawRegionBand() {
    const int32_t n = reference->Count();
    const auto& pts = reference->m_Points;
    const auto& rb = reference->m_Block;
    const int d = SampleStep(n);
    const int first = ClampIndex(rb.regionFirst[0], n);
    const int last = ClampIndex(rb.regionLast[2], n);
    const auto regionOf = [&](int i, int previous) {
        for (int r = 0; r < 3; ++r)
            if (i >= rb.regionFirst[r] && i < rb.regionLast[r]) return r;
        return previous;
    };

    // Runs of one colour, each starting at the point before its first segment.
    std::vector<std::pair<int, ColumnPolyline>> building;
    int colour = 0;
    QPoint previous = At(first, pts[size_t(first)]);
    for (int i = first; i <= last; i += d) {
        const QPoint p = At(i, pts[size_t(i)]);
        colour = regionOf(i, colour);
        if (building.empty() || building.back().first != colour) {
            building.emplace_back(colour, ColumnPolyline());
            building.back().second.Add(previous);
        }
        building.back().second.Add(p);
        previous = p;
    }
    std::vector<CCurveVZK::BandRun> runs;
    runs.reserve(building.size());
    for (auto& [region, builder] : building) runs.push_back({region, builder.Take()});
    QPainter& painter = m_dc->Painter();
    // The same runs give the same pixels: the fills' picture is drawn again
    // instead of stroking and filling every run six times on every paint.
    if (runs == m_d.m_bandRuns && !m_d.m_bandPicture.isNull()) {
        painter.drawImage(m_d.m_bandOrigin, m_d.m_bandPicture, QRect(QPoint(0, 0), m_d.m_bandSize));
        return;
    }
    // Each run is stroked once and its outline filled once, into a mask of
    // its colour; the mask is laid down at the six places, moved by whole
    // pixels, which covers the pixels each fill in place would cover. The
    // outline is the path stroker's, made here in a fraction of its time
    // where a first drawing of sample lines has shown its fill the same.
    const bool outlines = WideLineFillMatchesStrokedPath();
    QPainterPathStroker stroker;
    stroker.setWidth(kBandWidth);
    stroker.setCapStyle(Qt::SquareCap);
    stroker.setJoinStyle(Qt::BevelJoin);
    struct Mask {
        int region = 0;
        QRect box;
        size_t from = 0, to = 0;  // its outline in the band's outline buffer, when it has one
        QPainterPath stroke;      // else the stroker's
    };
    constexpr int kShifts[] = {-4, 4, -9, 9, -14, 14};
    std::vector<Mask> masks;
    QRect area;
    QSize largest;
    std::vector<QPointF>& polygon = m_d.m_bandOutline;
    polygon.clear();
    for (const auto& r : runs) {
        if (r.points.size() < 2) continue;
        Mask mask;
        mask.region = r.region;
        mask.from = polygon.size();
        QRectF bounds;
        if (outlines && WideLineOutline(r.points.data(), int(r.points.size()), kBandWidth, LineCap::Square, polygon)) {
            mask.to = polygon.size();
            bounds = BoundsOf(polygon, mask.from, mask.to);
        } else {
            QPainterPath path(r.points.front());
            for (size_t k = 1; k < r.points.size(); ++k) path.lineTo(r.points[k]);
            mask.stroke = stroker.createStroke(path);
            bounds = mask.stroke.boundingRect();
        }
        mask.box = bounds.toAlignedRect().adjusted(-1, -1, 1, 1);
        mask.box.setSize(mask.box.size().expandedTo(QSize(1, 1)));
        largest = largest.expandedTo(mask.box.size());
        for (int shift : kShifts) area |= QRect(mask.box.topLeft() + QPoint(0, shift), mask.box.size());
        masks.push_back(std::move(mask));
    }

    // The picture of the band, drawn again while the runs stay the same. Its
    // size is rounded up, so that the next band, of nearly the same size
    // after a new reference, paints into the same memory instead of new
    // pages; the margin is neither cleared nor drawn. The masks are
    // drawn one after another into the corner of one image kept for them.
    const QSize size(RoundUp64(area.width()), RoundUp64(area.height()));
    m_d.m_bandRuns = std::move(runs);
    m_d.m_bandOrigin = area.topLeft();
    m_d.m_bandSize = area.size();
    if (m_d.m_bandPicture.size() != size) m_d.m_bandPicture = QImage(size, QImage::Format_ARGB32_Premultiplied);
    // Only the band's own area is cleared and drawn: the margin is never shown.
    for (int y = 0; y < area.height(); ++y)
        std::memset(m_d.m_bandPicture.scanLine(y), 0, size_t(area.width()) * sizeof(QRgb));
    // The fills' spans found here where they are this Qt's, laid at the six
    // places straight into the picture; else each fill is painted into a mask.
    const bool ownSpans = outlines && SpanFillMatchesPolygonFill();
    std::vector<MaskSpan> spans;
    for (const Mask& mask : masks) {
        if (ownSpans && mask.to > mask.from &&
            m_d.m_bandFill.Fill(polygon.data() + mask.from, int(mask.to - mask.from), mask.box)) {
            QImage& picture = m_d.m_bandPicture;
            for (int shift : kShifts)
                WriteSpans(picture.bits(), picture.bytesPerLine(), m_d.m_bandFill.Spans(), RegionColour(mask.region).rgba(),
                           QPoint(0, shift) - area.topLeft(), picture.rect());
            continue;
        }
        QImage& scratch = m_d.m_bandMask;
        if (scratch.width() < largest.width() || scratch.height() < largest.height())
            scratch = QImage(RoundUp64(largest.width()), RoundUp64(largest.height()), QImage::Format_ARGB32_Premultiplied);
        const QSize box = mask.box.size();
        for (int y = 0; y < box.height(); ++y) std::memset(scratch.scanLine(y), 0, size_t(box.width()) * sizeof(QRgb));
        {
            QPainter fill(&scratch);
            fill.setRenderHint(QPainter::Antialiasing, false);
            fill.setPen(Qt::NoPen);
            fill.translate(-mask.box.topLeft());
            if (mask.to > mask.from) {
                fill.setBrush(RegionColour(mask.region));
                fill.drawPolygon(polygon.data() + mask.from, int(mask.to - mask.from), Qt::WindingFill);
            } else {
                fill.fillPath(mask.stroke, RegionColour(mask.region));
            }
        }
        const QPoint at = mask.box.topLeft() - area.topLeft();
        std::array<QPoint, std::size(kShifts)> places;
        for (size_t k = 0; k < places.size(); ++k) places[k] = at + QPoint(0, kShifts[k]);
        LayMask(m_d.m_bandPicture, scratch, box, places, spans);
    }
    painter.drawImage(m_d.m_bandOrigin, m_d.m_bandPicture, QRect(QPoint(0, 0), m_d.m_bandSize));
}

void PanelPass::DrawRunCurve() {
    const int32_t n = run->Count();
    const auto& pts = run->m_Points;
    const int64_t o = run->m_nStartIndex != 0 ? int64_t(reference->m_nStartIndex) - run->m_nStartIndex
                                              : int64_t(reference->m_nPeakCentre) - run->m_nPeakCentre;
    if (learning) {
        if (learnCurvesRequired >= 1) DrawLearnStrip();
        return;
    }
    m_d.m_nLearnProgress = 0;
    const int d = SampleStep(n);
    ui::Pen pen = m_referenceOnly ? ui::Pen(ui::PS_SOLID, 1, kReferenceCurve)
                                  : CurvePen(2, run->IsPass() ? kPassCurve : kFailCurve);
    ColumnPolyline builder(size_t(std::max(0, m_l.PW)) * 4 + 8);
    builder.Add(At(double(o), std::trunc(pts[0])));
    // At() for every point, with the scales held in registers.
    const int pl = m_l.PL, y0 = m_y0;
    const double xs = m_xs, ys = m_ys;
    const double* p = pts.data();
    // Points i = 1, 1 + d, ... below n.
    const int64_t points = n > 1 ? (n - 2) / d + 1 : 0;
    ByColumn(
        0, points, pl, 1 + o, d, xs,
        [&](int64_t from, int count, int* out) {
            if (d == 1) return ScaledDown(p + 1 + from, count, y0, ys, out);
            for (int j = 0; j < count; ++j) out[j] = y0 - int(p[1 + (from + j) * d] * ys);
        },
        [&](int x, const int* column, int count, int lo, int hi) { builder.AddColumn(x, column, count, lo, hi); });
    const std::vector<QPoint> line = builder.Take();
    m_dc->SelectClipRect(m_d.m_rgnPlot);
    const ui::Pen oldPen = m_dc->SelectPen(pen);
    // The two-pixel line is filled as its outline: the same pixels in half the time.
    if (m_referenceOnly || line.size() < 2) m_dc->Polyline(line.data(), int(line.size()));
    else DrawWideLine(m_dc->Painter(), line.data(), int(line.size()), m_d.m_runOutline, m_d.m_runFill);
    m_dc->SelectPen(oldPen);
    m_dc->RemoveClip();
}

void PanelPass::DrawAxisTitles() {
    const Layout& l = m_l;
    VerticalTextAt(l.L, l.T + (l.H - l.LS - l.AB) / 2, Text(0, "Force") + " (" + m_forceUnit + ")",
                   m_d.m_fontVertical.font, ui::TA_CENTER | ui::TA_TOP);
    m_dc->SetTextAlign(ui::TA_CENTER | ui::TA_TOP);
    for (int k : {0, 15, 30}) {
        if (k == 0) continue;  // the label at the axis origin is empty
        const double raw = std::floor(k * m_gy / m_ys + (m_decimals ? 0.0 : 0.5));
        const double value = m_d.ToDisplayForce(raw);
        const int y = l.T + l.H - l.BS - l.LS - l.AB - 10 - k * m_gy;
        m_dc->TextOut(l.L + l.AL - l.LH - 20, y, QString::asprintf(m_decimals ? "%.2f" : "%.0f", value));
    }
    TextAt(l.L + l.W / 2, l.T + l.H - l.BS - l.LS - l.LH, " (" + m_timeUnit + ")", m_d.m_fontNormal.font,
           ui::TA_CENTER | ui::TA_TOP, m_dc->GetTextColor());
    m_dc->SetTextAlign(ui::TA_LEFT | ui::TA_TOP);
}

void PanelPass::DrawStartArrow() {
    if (!reference || reference->Count() == 0 || IsForceWindowType(m_d.m_nUnitMode)) return;
    if (m_capture.captureType == kNoStartArrowCaptureType && m_d.m_nUnitMode < 4) return;
    const int idx = ClampIndex(reference->m_nStartIndex, reference->Count());
    const QPoint p = At(idx, reference->m_Points[size_t(idx)]);
    const ui::Pen oldPen = m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 3, kStartArrow));
    for (QPoint to : {QPoint(p.x() + 10, p.y() - 5), QPoint(p.x() + 10, p.y() + 5), QPoint(p.x() + 50, p.y())}) {
        m_dc->MoveTo(p.x(), p.y());
        m_dc->LineTo(to.x(), to.y());
    }
    m_dc->SelectPen(oldPen);
}

// The first reference index at which the trigger filter's run of points
// above the threshold is complete; -1 when there is none or no line is drawn.
int PanelPass::ThresholdIndex() const {
    const uint8_t t = m_d.m_nUnitMode;
    if (!reference || !m_d.m_spDisplayUnits || t == 10 || t == 11 || t == 12 || t == 20) return -1;
    double threshold = m_capture.threshold;
    const uint8_t unit = m_d.m_spDisplayUnits->GetByte(10);
    if (unit == 1) threshold *= kLbfToKgf;
    else if (unit == 2 || unit == 3) threshold *= kLbfToNewton;
    const int32_t needed = std::max<int32_t>(1, m_capture.triggerRun);
    const auto& pts = reference->m_Points;
    int32_t runLength = 0;
    for (int32_t i = 0; i < reference->Count(); ++i) {
        runLength = pts[size_t(i)] > threshold ? runLength + 1 : 0;
        if (runLength >= needed) return i;
    }
    return -1;
}

void PanelPass::DrawThresholdLine(int index, bool line, bool text) {
    if (index < 0) return;
    const int y = At(index, reference->m_Points[size_t(index)]).y();
    if (line) {
        const ui::Pen oldPen = m_dc->SelectPen(ui::Pen(ui::PS_DOT, 3, kThreshold));
        m_dc->MoveTo(m_l.PL, y);
        m_dc->LineTo(m_l.PL + int(index * m_xs) - 10, y);
        m_dc->SelectPen(oldPen);
    }
    if (text)
        TextAt(m_l.PL + 20, y - m_l.LH, Text(626, "TSL"), m_dc->CurrentFont(), ui::TA_LEFT | ui::TA_TOP, kThreshold);
}

// The deviation bars with the current pen: as rectangles of the pixels the
// lines cover, one fill for them all, where that is known to be the same
// (a bar a line is many one-pixel spans); else as the lines.
void PanelPass::DrawBars(const std::vector<QLine>& bars) {
    QPainter& p = m_dc->Painter();
    const ui::Pen& pen = m_dc->CurrentPen();
    const QRect device(0, 0, p.device()->width(), p.device()->height());
    bool rects = (pen.style & ui::PS_STYLE_MASK) == ui::PS_SOLID && !(pen.style & ui::PS_GEOMETRIC) && pen.width <= 1 &&
                 pen.colour.alpha() == 255 && !p.hasClipping() && !p.testRenderHint(QPainter::Antialiasing) &&
                 p.opacity() == 1.0 && p.compositionMode() == QPainter::CompositionMode_SourceOver &&
                 p.combinedTransform().type() == QTransform::TxNone && VerticalLinesCoverAsRects();
    std::vector<QRect> covers;
    covers.reserve(bars.size());
    for (size_t k = 0; rects && k < bars.size(); ++k) {
        covers.push_back(VerticalLineCover(bars[k]));
        rects = bars[k].x1() == bars[k].x2() && device.contains(covers.back());
    }
    if (!rects) {
        m_dc->PolyLines(bars.data(), int(bars.size()));
        return;
    }
    const QPen oldPen = p.pen();
    const QBrush oldBrush = p.brush();
    p.setPen(Qt::NoPen);
    p.setBrush(pen.colour);
    p.drawRects(covers.data(), int(covers.size()));
    p.setBrush(oldBrush);
    p.setPen(oldPen);
}

// The strip's own rectangle: its fill covers every pixel of it.
QRect PanelPass::BottomStripFrame() const {
    return QRect(QPoint(m_l.L, m_l.T + m_l.H - m_l.BS + 1), QPoint(m_l.L + m_l.PW - 1, m_l.T + m_l.H - 1));
}

void PanelPass::DrawBottomStripFrame() {
    const Layout& l = m_l;
    const int bottom = l.T + l.H;
    const ui::Pen oldPen = m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 1, kWhite));
    const ui::Brush oldBrush = m_dc->SelectBrush(ui::Brush(kStripFill));
    m_dc->Rectangle(l.L, bottom - l.BS + 1, l.L + l.PW, bottom);
    const QPoint frame[] = {{l.L + 1, bottom - 2},
                            {l.L + l.PW - 2, bottom - 2},
                            {l.L + l.PW - 2, bottom - l.BS + 2},
                            {l.L + 1, bottom - l.BS + 2}};
    m_dc->Polyline(frame, 4);
    m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 1, kStripCentre));
    m_dc->MoveTo(l.L + 2, bottom - l.BS / 2);
    m_dc->LineTo(l.L + l.PW - 2, bottom - l.BS / 2);
    m_dc->SelectBrush(oldBrush);
    m_dc->SelectPen(oldPen);
}

void PanelPass::DrawBottomStrip() {
    const Layout& l = m_l;
    const int bottom = l.T + l.H;
    if (m_keptFrame) {
        // Whatever the pass drew into the strip's rectangle since is covered, as the frame covers it.
        const QPainter::CompositionMode mode = m_dc->Painter().compositionMode();
        m_dc->Painter().setCompositionMode(QPainter::CompositionMode_Source);
        m_dc->Painter().drawImage(m_keptFrame->at, m_keptFrame->image);
        m_dc->Painter().setCompositionMode(mode);
        // The frame's last line leaves the context where it ends.
        m_dc->MoveTo(l.L + l.PW - 2, bottom - l.BS / 2);
    } else {
        DrawBottomStripFrame();
    }
    if (!reference || !run || reference->Count() == 0) return;

    const int s = l.BS - 5;
    const int half = s / 2;
    const int yc = bottom - 2 - half;
    const int64_t o = run->m_nStartIndex != 0 ? int64_t(run->m_nStartIndex) - reference->m_nStartIndex
                                              : int64_t(run->m_nPeakCentre) - reference->m_nPeakCentre;
    const auto& ref = reference->m_Points;
    const auto& cur = run->m_Points;
    ColumnPolyline traceBuilder(size_t(std::max(0, l.PW)) * 4 + 8);
    ColumnBars barBuilder(yc);
    traceBuilder.Add(QPoint(l.PL, yc));
    // Reference points i whose run index j = i + o is above 0; up to the
    // run's end h is their difference, after it the reference alone.
    const int64_t count = reference->Count(), runCount = run->Count();
    const int64_t first = std::clamp<int64_t>(1 - o, 0, count);
    const int64_t runEnd = std::clamp<int64_t>(runCount - o, first, count);
    const int pl = l.PL;
    const double xs = m_xs, least = -half, most = half;
    const double* r = ref.data();
    const double* c = cur.data();
    ByColumn(
        first, count, pl, 0, 1, xs,
        [&](int64_t from, int n, int* out) {
            // Up to the run's end against the run, after it against 0.
            const int paired = int(std::clamp<int64_t>(runEnd - from, 0, n));
            if (paired > 0) Deviations(r + from, c + from + o, paired, yc, kTraceScale, least, most, out);
            Deviations(r + from + paired, nullptr, n - paired, yc, kTraceScale, least, most, out + paired);
        },
        [&](int x, const int* column, int n, int lo, int hi) {
            traceBuilder.AddColumn(x, column, n, lo, hi);
            barBuilder.AddColumn(x, column[lo], column[hi]);
        });
    const std::vector<QPoint> trace = traceBuilder.Take();
    const std::vector<QLine> bars = barBuilder.Take();
    const ui::Pen oldPen = m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 1, kTraceLine));
    m_dc->Polyline(trace.data(), int(trace.size()));
    m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 1, kTraceBar));
    DrawBars(bars);

    const auto& rb = reference->m_Block;
    const int32_t n = reference->Count();
    const int x1 = l.PL + int(ClampIndex(rb.regionFirst[0], n) * m_xs);
    const int x2 = l.PL + int(ClampIndex(rb.regionLast[2], n) * m_xs);
    const int top = bottom - 2 - s + 5, low = bottom - 7;
    m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 1, kBlack));
    const QPoint outline[] = {{x1, top}, {x2, top}, {x2, low}, {x1, low}, {x1, top}};
    m_dc->Polyline(outline, 5);
    for (int i : {1, 2}) {
        const int x = l.PL + int(ClampIndex(rb.regionFirst[i], n) * m_xs);
        m_dc->MoveTo(x, top);
        m_dc->LineTo(x, low);
    }
    m_dc->SelectPen(oldPen);
}

}  // namespace curve
