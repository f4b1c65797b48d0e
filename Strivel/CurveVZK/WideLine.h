#pragma once

// A wide solid polyline with bevel joins and round or square caps, as the
// outline that this Qt's stroker makes of it before it is filled: filled as
// one polygon with the winding rule, the outline covers the pixels the stroke
// covers, for a fraction of the stroker's time (it finds the inner joins
// without an arc tangent for each, and cuts round caps into lines as the
// filler would). A curve panel's run curve is such a line, two pixels wide
// with round caps, and so is each run of its region band, five pixels wide
// with square caps.

#include <QPainter>
#include <QPoint>
#include <QPointF>
#include <QRect>

#include <cstdint>
#include <vector>

namespace curve {

enum class LineCap { Round, Square };

// The outline of `count` points stroked `width` pixels wide with bevel joins
// and the given caps, appended to `outline`; false (and `outline` as it was)
// when it cannot stand for the stroke: fewer than two points, or a line that
// ends where it began, which the stroker closes.
bool WideLineOutline(const QPoint* points, int count, double width, LineCap cap, std::vector<QPointF>& outline);

class SpanFill;

// The line drawn with the painter's pen, by filling its outline where the
// painter's state lets the fill give the stroke's pixels (a solid bevel-joined
// round-capped pen two pixels wide, no antialiasing, no transformation),
// else stroked as it is. Where the painter paints an image of 32 bits a pixel
// with an opaque pen, moved by whole pixels at the most (a widget's place in
// its window) and clipped to one rectangle at the most (its own clip and the
// paint's region together), the outline's spans are written into the image's
// pixels. `outline` and `fill` are scratch memory, kept by the caller.
void DrawWideLine(QPainter& painter, const QPoint* points, int count, std::vector<QPointF>& outline, SpanFill& fill);

// Whether the outline's fill gives this Qt's pixels, drawn once both ways
// over a set of lines of every kind a curve has: for the round-capped
// two-pixel line, the painter's stroke; for the square-capped five-pixel
// one, the path stroker's outline filled, on a painter moved by whole pixels.
bool WideLineFillMatchesStroke();
bool WideLineFillMatchesStrokedPath();

// A row of pixels a fill covers: row y, from x up to (not with) end.
struct FillSpan {
    int y = 0, x = 0, end = 0;
};

// The pixels this Qt's raster engine covers when it fills a polygon with the
// winding rule, without antialiasing or a transformation, found without a
// painter: each row whose pixel centre lies within an edge's height crosses
// the edge at its x there (coordinates in 64ths of a pixel, as the engine
// takes them), and the rows between crossings of a winding other than zero
// are covered. The kept memory stays from fill to fill.
class SpanFill {
public:
    // The spans of the polygon of `count` points, moved by `offset`, on a
    // surface whose pixels are `bounds`, row by row from the top, left to
    // right in a row; false (and none) when a point lies left or right of
    // `bounds`, where the engine would cut the edges at the sides first, or
    // far outside it.
    bool Fill(const QPointF* points, int count, const QRect& bounds, QPoint offset = QPoint());
    const std::vector<FillSpan>& Spans() const { return m_spans; }

private:
    struct Edge {
        int64_t x = 0, delta = 0;  // 16.16 fixed point, at the current row and per row
        int top = 0, bottom = 0, winding = 0;
    };
    std::vector<QPoint> m_fixed;
    std::vector<Edge> m_edges;
    std::vector<Edge*> m_active;
    std::vector<FillSpan> m_spans;
};

// Writes the spans, moved by `offset`, in `colour` into the pixels of an
// image of 32 bits a pixel (`bits`, `stride` bytes a row), as far as they
// lie within `clip`, which lies within the image.
void WriteSpans(uchar* bits, qsizetype stride, const std::vector<FillSpan>& spans, QRgb colour, QPoint offset,
                const QRect& clip);

// Whether SpanFill gives this Qt's fill, both drawn over the outlines of a
// set of lines of every kind a curve has, at both widths a panel uses.
bool SpanFillMatchesPolygonFill();

}  // namespace curve
