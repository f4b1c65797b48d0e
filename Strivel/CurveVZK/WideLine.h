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

#include <vector>

namespace curve {

enum class LineCap { Round, Square };

// The outline of `count` points stroked `width` pixels wide with bevel joins
// and the given caps, appended to `outline`; false (and `outline` as it was)
// when it cannot stand for the stroke: fewer than two points, or a line that
// ends where it began, which the stroker closes.
bool WideLineOutline(const QPoint* points, int count, double width, LineCap cap, std::vector<QPointF>& outline);

// The line drawn with the painter's pen, by filling its outline where the
// painter's state lets the fill give the stroke's pixels (a solid bevel-joined
// round-capped pen two pixels wide, no antialiasing, no transformation),
// else stroked as it is. `outline` is scratch memory, kept by the caller.
void DrawWideLine(QPainter& painter, const QPoint* points, int count, std::vector<QPointF>& outline);

// Whether the outline's fill gives this Qt's pixels, drawn once both ways
// over a set of lines of every kind a curve has: for the round-capped
// two-pixel line, the painter's stroke; for the square-capped five-pixel
// one, the path stroker's outline filled, on a painter moved by whole pixels.
bool WideLineFillMatchesStroke();
bool WideLineFillMatchesStrokedPath();

}  // namespace curve
