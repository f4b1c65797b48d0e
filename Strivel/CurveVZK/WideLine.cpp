// The stroker's outline of a bevel-joined polyline, step for step as the
// raster engine's stroker makes it (each side offset by half the width along
// the segments' normals, the joins between them, a cap at either end), with
// the same QLineF arithmetic, so that every point is the very number the
// stroker would hand to the filler. Two things are done more
// cheaply: whether a join is an inner one is told by signs where they are
// clear, and the caps' curves are cut into lines here, by the subdivision the
// filler applies to them.

#include "Strivel/CurveVZK/WideLine.h"

#include <QImage>
#include <QLineF>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace curve {

namespace {

constexpr double kKappa = 0.5522847498;      // the stroker's control length of a quarter circle
constexpr double kFlatness = 0.25;           // the filler's curve tolerance without a transformation
constexpr int kMaxSubdivisions = 9;
constexpr double kCheckedWidth = 2;          // the widths the fill is checked at
constexpr double kCheckedPathWidth = 5;

struct Cubic {
    double x1, y1, x2, y2, x3, y3, x4, y4;
};

class OutlineBuilder {
public:
    OutlineBuilder(const QPoint* points, int count, double width, LineCap cap, std::vector<QPointF>& out)
        : m_points(points), m_count(count), m_offset(width / 2), m_cap(cap), m_out(out) {}

    bool Build() {
        QLineF forwardStart, backwardStart;
        if (Side(false, false, forwardStart)) return false;
        if (Side(true, true, backwardStart)) return false;
        if (!forwardStart.isNull()) Cap(m_points[0].x(), m_points[0].y(), forwardStart);
        return true;
    }

private:
    QPointF At(bool backward, int k) const { return QPointF(m_points[backward ? m_count - 1 - k : k]); }

    // One side of the line, the other being the way back; true when it ends
    // where it began.
    bool Side(bool backward, bool capFirst, QLineF& startTangent) {
        const QPointF start = At(backward, 0);
        QPointF previous = start;
        bool first = true;
        for (int k = 1; k < m_count; ++k) {
            const QPointF e = At(backward, k);
            QLineF line(previous, e);
            if (line.p1() == line.p2()) continue;
            QLineF normal = line.normalVector();
            normal.setLength(m_offset);
            line.translate(normal.dx(), normal.dy());
            if (first) {
                if (capFirst) Cap(previous.x(), previous.y(), line);
                else MoveTo(line.x1(), line.y1());
                startTangent = line;
                first = false;
            } else {
                Join(previous.x(), previous.y(), line);
            }
            LineTo(line.x2(), line.y2());
            previous = e;
        }
        return qFuzzyCompare(start.x(), previous.x()) && qFuzzyCompare(start.y(), previous.y());
    }

    // QLineF::angleTo(b) of a is above 90 degrees and not fuzzily 90: known
    // from the signs of the cross and dot products away from the quarter and
    // full turns, asked of angleTo itself near them.
    static bool TurnsPastAQuarter(const QLineF& a, const QLineF& b) {
        const double ax = a.dx(), ay = -a.dy(), bx = b.dx(), by = -b.dy();
        const double cross = ax * by - ay * bx, dot = ax * bx + ay * by;
        const double margin = 1e-6 * (std::abs(ax) + std::abs(ay)) * (std::abs(bx) + std::abs(by));
        if (dot < -margin) return true;
        if (dot > margin && cross < -margin) return true;
        if (dot > margin && cross > margin) return false;
        const qreal angle = a.angleTo(b);
        return angle > 90 && !qFuzzyCompare(angle, qreal(90));
    }

    bool JoinedAlready(const QLineF& next) const {
        return qFuzzyCompare(m_back1x, next.x1()) && qFuzzyCompare(m_back1y, next.y1());
    }

    // A bevel join; on the inner side of a turn through the line's own point.
    void Join(double x, double y, const QLineF& next) {
        if (JoinedAlready(next)) return;
        const QLineF previous(m_back2x, m_back2y, m_back1x, m_back1y);
        QPointF crossing;
        if (previous.intersects(next, &crossing) == QLineF::BoundedIntersection ||
            TurnsPastAQuarter(QLineF(previous.p2(), next.p1()), previous))
            LineTo(x, y);
        LineTo(next.x1(), next.y1());
    }

    // The cap around (x, y), from the side drawn last to the next one.
    void Cap(double x, double y, const QLineF& next) {
        if (JoinedAlready(next)) return;
        const QLineF previous(m_back2x, m_back2y, m_back1x, m_back1y);
        if (m_cap == LineCap::Square) {
            SquareCap(previous, next);
            return;
        }
        QLineF l1 = previous;
        const double dp = previous.dx() * next.dx() + previous.dy() * next.dy();
        if (dp > 0) l1 = QLineF(previous.p2(), previous.p1());
        else l1.translate(l1.dx(), l1.dy());
        l1.setLength(kKappa * m_offset);
        QLineF l2(x, y, previous.x2(), previous.y2());
        l2.translate(-l2.dy(), l2.dx());
        l2.setLength(kKappa * m_offset);
        CubicTo({0, 0, l1.x2(), l1.y2(), l2.x2(), l2.y2(), l2.x1(), l2.y1()});
        l2 = QLineF(l2.x1(), l2.y1(), l2.x1() - l2.dx(), l2.y1() - l2.dy());
        l1.translate(next.x1() - l1.x1(), next.y1() - l1.y1());
        CubicTo({0, 0, l2.x2(), l2.y2(), l1.x2(), l1.y2(), l1.x1(), l1.y1()});
    }

    // Half the width beyond the end, squared off.
    void SquareCap(const QLineF& previous, const QLineF& next) {
        QLineF l1 = previous;
        const double dp = previous.dx() * next.dx() + previous.dy() * next.dy();
        if (dp > 0) l1 = QLineF(previous.p2(), previous.p1());
        else l1.translate(l1.dx(), l1.dy());
        l1.setLength(m_offset);
        QLineF l2(next.p2(), next.p1());
        l2.translate(l2.dx(), l2.dy());
        l2.setLength(m_offset);
        LineTo(l1.x2(), l1.y2());
        LineTo(l2.x2(), l2.y2());
        LineTo(l2.x1(), l2.y1());
    }

    void MoveTo(double x, double y) { LineTo(x, y); }

    void LineTo(double x, double y) {
        m_back2x = m_back1x;
        m_back2y = m_back1y;
        m_back1x = x;
        m_back1y = y;
        m_out.emplace_back(x, y);
    }

    // The curve from the last point, as the lines the filler cuts it into.
    void CubicTo(Cubic c) {
        c.x1 = m_back1x;
        c.y1 = m_back1y;
        if (c.x3 == c.x4 && c.y3 == c.y4) {
            if (c.x2 == c.x4 && c.y2 == c.y4) {
                m_back2x = m_back1x;
                m_back2y = m_back1y;
            } else {
                m_back2x = c.x2;
                m_back2y = c.y2;
            }
        } else {
            m_back2x = c.x3;
            m_back2y = c.y3;
        }
        m_back1x = c.x4;
        m_back1y = c.y4;
        Flatten(c);
    }

    // Halves a curve until its control points lie near enough to its chord,
    // first half first, and adds the end of each piece.
    void Flatten(const Cubic& whole) {
        Cubic stack[kMaxSubdivisions + 1];
        int levels[kMaxSubdivisions + 1];
        stack[0] = whole;
        levels[0] = kMaxSubdivisions;
        int top = 0;
        while (top >= 0) {
            Cubic* b = &stack[top];
            const double dy = b->y4 - b->y1, dx = b->x4 - b->x1;
            double l = std::abs(dx) + std::abs(dy);
            double d;
            if (l > 1.) {
                d = std::abs(dx * (b->y1 - b->y2) - dy * (b->x1 - b->x2)) +
                    std::abs(dx * (b->y1 - b->y3) - dy * (b->x1 - b->x3));
            } else {
                d = std::abs(b->x1 - b->x2) + std::abs(b->y1 - b->y2) + std::abs(b->x1 - b->x3) +
                    std::abs(b->y1 - b->y3);
                l = 1.;
            }
            if (d < kFlatness * l || levels[top] == 0) {
                m_out.emplace_back(b->x4, b->y4);
                --top;
                continue;
            }
            const Cubic o = *b;
            const double x12 = (o.x1 + o.x2) * .5, y12 = (o.y1 + o.y2) * .5;
            const double x23 = (o.x2 + o.x3) * .5, y23 = (o.y2 + o.y3) * .5;
            const double x34 = (o.x3 + o.x4) * .5, y34 = (o.y3 + o.y4) * .5;
            const double xa = (x12 + x23) * .5, ya = (y12 + y23) * .5;
            const double xb = (x23 + x34) * .5, yb = (y23 + y34) * .5;
            const double xm = (xa + xb) * .5, ym = (ya + yb) * .5;
            b[1] = {o.x1, o.y1, x12, y12, xa, ya, xm, ym};
            b[0] = {xm, ym, xb, yb, x34, y34, o.x4, o.y4};
            levels[top + 1] = --levels[top];
            ++top;
        }
    }

    const QPoint* m_points;
    const int m_count;
    const double m_offset;
    const LineCap m_cap;
    std::vector<QPointF>& m_out;
    double m_back1x = 0, m_back1y = 0, m_back2x = 0, m_back2y = 0;
};

bool PenDrawnAsOutline(const QPainter& painter) {
    const QPen& pen = painter.pen();
    const QPaintEngine* engine = painter.paintEngine();
    return engine && engine->type() == QPaintEngine::Raster && pen.style() == Qt::SolidLine &&
           pen.capStyle() == Qt::RoundCap && pen.joinStyle() == Qt::BevelJoin && !pen.isCosmetic() &&
           pen.widthF() == kCheckedWidth && pen.brush().style() == Qt::SolidPattern &&
           !painter.testRenderHint(QPainter::Antialiasing) &&
           painter.combinedTransform().type() == QTransform::TxNone;
}

void FillOutline(QPainter& painter, const std::vector<QPointF>& outline) {
    const QPen pen = painter.pen();
    const QBrush brush = painter.brush();
    painter.setPen(Qt::NoPen);
    painter.setBrush(pen.brush());
    painter.drawPolygon(outline.data(), int(outline.size()), Qt::WindingFill);
    painter.setBrush(brush);
    painter.setPen(pen);
}

// Lines of every kind a reduced curve has: steep and flat runs, columns
// walked up and down, sharp turns and reversals, crossing the image's edge.
std::vector<std::vector<QPoint>> SampleLines() {
    std::mt19937 random(20240611);
    std::vector<std::vector<QPoint>> lines;
    for (int k = 0; k < 24; ++k) {
        std::vector<QPoint> line;
        int x = 10 + int(random() % 40), y = 20 + int(random() % 160);
        const int n = 3 + int(random() % 120);
        for (int i = 0; i < n; ++i) {
            line.emplace_back(x, y);
            switch (k % 4) {
            case 0: x = int(random() % 200); y = int(random() % 200); break;
            case 1: x += random() % 3 == 0; y += int(random() % 41) - 20; break;
            case 2: if (random() % 2) ++x; else y += int(random() % 7) - 3; break;
            default: x += int(random() % 5) - 2; y += int(random() % 5) - 2; break;
            }
            x = std::clamp(x, -10, 210);
            y = std::clamp(y, -10, 210);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

bool WideLineOutline(const QPoint* points, int count, double width, LineCap cap, std::vector<QPointF>& outline) {
    if (count < 2 || !(width > 0)) return false;
    const size_t kept = outline.size();
    OutlineBuilder builder(points, count, width, cap, outline);
    if (builder.Build() && outline.size() > kept) return true;
    outline.resize(kept);
    return false;
}

// The outline's spans written as the engine fills them in the pen's colour
// into the pixels of the image the painter paints (for a widget, its
// window's), where the painter puts them and within its clip and the paint's
// region; false (nothing written) where the painter's state or the outline
// asks for the engine.
bool FillOutlineSpans(QPainter& painter, const std::vector<QPointF>& outline, SpanFill& fill) {
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return false;
    const QImage& image = *static_cast<const QImage*>(device);
    const QColor colour = painter.pen().color();
    if ((image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied) ||
        image.devicePixelRatio() != 1 || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver || colour.alpha() != 255)
        return false;
    // From the painter's coordinates to the image's: a move by whole pixels at the most.
    const QTransform toImage = painter.deviceTransform();
    if (toImage.type() > QTransform::TxTranslate || toImage.dx() != std::trunc(toImage.dx()) ||
        toImage.dy() != std::trunc(toImage.dy()) || std::abs(toImage.dx()) > 1e6 || std::abs(toImage.dy()) > 1e6)
        return false;
    const QPoint offset(int(toImage.dx()), int(toImage.dy()));
    QRegion clip(image.rect());
    const QRegion region = engine->systemClip();  // the paint's region, in the image's pixels
    if (!region.isEmpty()) clip &= region;
    if (painter.hasClipping()) clip &= painter.clipRegion().translated(offset);
    if (clip.rectCount() != 1) return false;
    const QRect box = clip.boundingRect();
    if (!SpanFillMatchesPolygonFill() || !fill.Fill(outline.data(), int(outline.size()), image.rect(), offset))
        return false;
    // The engine's own buffer, which it paints without a copy.
    WriteSpans(const_cast<uchar*>(image.constBits()), image.bytesPerLine(), fill.Spans(), colour.rgba(), QPoint(), box);
    return true;
}

void DrawWideLine(QPainter& painter, const QPoint* points, int count, std::vector<QPointF>& outline, SpanFill& fill) {
    outline.clear();
    if (PenDrawnAsOutline(painter) && WideLineFillMatchesStroke() &&
        WideLineOutline(points, count, painter.pen().widthF(), LineCap::Round, outline)) {
        if (!FillOutlineSpans(painter, outline, fill)) FillOutline(painter, outline);
        return;
    }
    painter.drawPolyline(points, count);
}

bool WideLineFillMatchesStroke() {
    static const bool same = [] {
        QImage stroked(200, 200, QImage::Format_RGB32), filled(200, 200, QImage::Format_RGB32);
        std::vector<QPointF> outline;
        for (const std::vector<QPoint>& line : SampleLines()) {
            stroked.fill(Qt::white);
            filled.fill(Qt::white);
            QPen pen(QColor(200, 20, 20), kCheckedWidth);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::BevelJoin);
            {
                QPainter painter(&stroked);
                painter.setPen(pen);
                painter.drawPolyline(line.data(), int(line.size()));
            }
            outline.clear();
            if (!WideLineOutline(line.data(), int(line.size()), kCheckedWidth, LineCap::Round, outline)) continue;
            {
                QPainter painter(&filled);
                painter.setPen(pen);
                FillOutline(painter, outline);
            }
            if (stroked != filled) return false;
        }
        return true;
    }();
    return same;
}

bool WideLineFillMatchesStrokedPath() {
    static const bool same = [] {
        QPainterPathStroker stroker;
        stroker.setWidth(kCheckedPathWidth);
        stroker.setCapStyle(Qt::SquareCap);
        stroker.setJoinStyle(Qt::BevelJoin);
        const QColor colour(222, 250, 182);
        const QPoint moved(-7, 5);
        QImage stroked(200, 200, QImage::Format_ARGB32_Premultiplied), filled(200, 200, QImage::Format_ARGB32_Premultiplied);
        std::vector<QPointF> outline;
        for (const std::vector<QPoint>& line : SampleLines()) {
            outline.clear();
            if (!WideLineOutline(line.data(), int(line.size()), kCheckedPathWidth, LineCap::Square, outline)) continue;
            QPainterPath path(line.front());
            for (size_t k = 1; k < line.size(); ++k) path.lineTo(line[k]);
            stroked.fill(Qt::transparent);
            filled.fill(Qt::transparent);
            {
                QPainter painter(&stroked);
                painter.setPen(Qt::NoPen);
                painter.translate(moved);
                painter.fillPath(stroker.createStroke(path), colour);
            }
            {
                QPainter painter(&filled);
                painter.setPen(Qt::NoPen);
                painter.setBrush(colour);
                painter.translate(moved);
                painter.drawPolygon(outline.data(), int(outline.size()), Qt::WindingFill);
            }
            if (stroked != filled) return false;
        }
        return true;
    }();
    return same;
}

namespace {

// 26.6 fixed point, rounded to the nearest as the engine's outline is.
int SixtyFourths(double v) {
    const double s = v * 64;
    return s >= 0 ? int(s + 0.5) : int(s - 0.5);
}

}  // namespace

bool SpanFill::Fill(const QPointF* points, int count, const QRect& bounds, QPoint offset) {
    m_spans.clear();
    m_edges.clear();
    m_fixed.clear();
    if (count < 2 || bounds.isEmpty()) return true;
    const int64_t leftFP = int64_t(bounds.left()) << 16, rightFP = int64_t(bounds.right() + 1) << 16;
    int minY = std::numeric_limits<int>::max(), maxY = std::numeric_limits<int>::min();
    constexpr double kFar = 1 << 20;  // beyond it (or not a number) the engine clips first
    for (int i = 0; i < count; ++i) {
        // Moved as the engine moves a point before it rounds it.
        const double x = points[i].x() + offset.x(), y = points[i].y() + offset.y();
        if (!(std::abs(x) < kFar && std::abs(y) < kFar)) return false;
        const QPoint p(SixtyFourths(x), SixtyFourths(y));
        if (int64_t(p.x()) * 1024 < leftFP || int64_t(p.x()) * 1024 >= rightFP) return false;
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
        m_fixed.push_back(p);
    }
    // Rows whose centre lies within the polygon's height.
    const int top = std::max(bounds.top(), (minY + 32) >> 6);
    const int bottom = std::min(bounds.bottom(), (maxY - 32) >> 6);
    if (top > bottom) return true;
    for (int i = 0; i < count; ++i) {
        QPoint a = m_fixed[size_t(i)], b = m_fixed[size_t(i + 1 < count ? i + 1 : 0)];
        int winding = 1;
        if (a.y() > b.y()) {
            std::swap(a, b);
            winding = -1;
        }
        const int first = std::max(top, (a.y() + 32) >> 6);
        const int last = std::min(bottom, (b.y() - 32) >> 6);
        if (first > last) continue;
        const int64_t ax = 32768 + int64_t(a.x()) * 1024;
        if (a.x() == b.x()) {
            m_edges.push_back({std::clamp(ax, leftFP, rightFP), 0, first, last, winding});
            continue;
        }
        const int64_t slope = int64_t(double(b.x() - a.x()) / double(b.y() - a.y()) * 65536.);
        const int64_t x = ax + ((slope * ((int64_t(first) << 16) + 32768 - int64_t(a.y()) * 1024)) >> 16);
        m_edges.push_back({x, slope, first, last, winding});
    }
    if (m_edges.empty()) return true;
    std::stable_sort(m_edges.begin(), m_edges.end(), [](const Edge& l, const Edge& r) { return l.top < r.top; });
    m_active.clear();
    size_t next = 0;
    for (int y = m_edges.front().top; y <= bottom; ++y) {
        for (; next < m_edges.size() && m_edges[next].top == y; ++next) m_active.push_back(&m_edges[next]);
        // Mostly in order from the row before: an insertion sort.
        for (size_t i = 1; i < m_active.size(); ++i) {
            Edge* e = m_active[i];
            size_t j = i;
            for (; j > 0 && e->x < m_active[j - 1]->x; --j) m_active[j] = m_active[j - 1];
            m_active[j] = e;
        }
        int x = 0, winding = 0;
        size_t kept = 0;
        for (Edge* e : m_active) {
            const int at = int(e->x >> 16);
            if (winding != 0 && at > x) {
                if (!m_spans.empty() && m_spans.back().y == y && m_spans.back().end == x) m_spans.back().end = at;
                else m_spans.push_back({y, x, at});
            }
            x = at;
            winding += e->winding;
            if (e->bottom != y) {
                e->x += e->delta;
                m_active[kept++] = e;
            }
        }
        m_active.resize(kept);
        if (m_active.empty() && next == m_edges.size()) break;
    }
    return true;
}

void WriteSpans(uchar* bits, qsizetype stride, const std::vector<FillSpan>& spans, QRgb colour, QPoint offset,
                const QRect& clip) {
    for (const FillSpan& span : spans) {
        const int y = span.y + offset.y();
        const int x = std::max(span.x + offset.x(), clip.left()), end = std::min(span.end + offset.x(), clip.right() + 1);
        if (y < clip.top() || y > clip.bottom() || x >= end) continue;
        QRgb* row = reinterpret_cast<QRgb*>(bits + y * stride);
        std::fill(row + x, row + end, colour);
    }
}

bool SpanFillMatchesPolygonFill() {
    static const bool same = [] {
        const QColor colour(222, 250, 182);
        const QPoint moved(-7, 5);
        QImage engine(200, 200, QImage::Format_ARGB32_Premultiplied), own(200, 200, QImage::Format_ARGB32_Premultiplied);
        std::vector<QPointF> outline;
        SpanFill fill;
        int compared = 0;
        for (const std::vector<QPoint>& line : SampleLines())
            for (const auto& [width, cap] : {std::pair(kCheckedWidth, LineCap::Round), std::pair(kCheckedPathWidth, LineCap::Square)}) {
                outline.clear();
                if (!WideLineOutline(line.data(), int(line.size()), width, cap, outline)) continue;
                engine.fill(Qt::transparent);
                {
                    QPainter painter(&engine);
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(colour);
                    painter.translate(moved);
                    painter.drawPolygon(outline.data(), int(outline.size()), Qt::WindingFill);
                }
                // The same place without a painter: the points moved as the painter moves them.
                if (!fill.Fill(outline.data(), int(outline.size()), engine.rect(), moved)) continue;
                own.fill(Qt::transparent);
                WriteSpans(own.bits(), own.bytesPerLine(), fill.Spans(), colour.rgba(), QPoint(), own.rect());
                if (own != engine) return false;
                ++compared;
            }
        return compared > 0;
    }();
    return same;
}

}  // namespace curve
