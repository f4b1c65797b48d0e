/*
 * Paints the icon shapes with a QPainter, each placed by the rectangle the caller passes. Most
 * shapes first take a centred square out of that rectangle and then set their parts at fractions
 * of it, so the proportions hold at any size. Later parts cover earlier ones, so the order of the
 * draw calls is part of the picture. Arrow and Wrench save and restore the painter. The other
 * shapes that set a pen, brush or font leave it changed, so a caller must set its own again after
 * calling one.
 */
#include "Drawing.h"

#include <QFont>
#include <QPainterPath>
#include <QPolygonF>
#include <QtMath>

#include <algorithm>

#include "Platform/Ui/Fonts.h"

namespace imageres {

using namespace colours;

namespace {

// The shorter side, so that a square of this size fits both ways: 48 by 32 gives 32.
double Side(const QRectF& r) { return std::min(r.width(), r.height()); }

// Shares its centre with r. For a 48 by 32 rectangle at the origin and scale 0.75 the side is 24
// and the top left corner (12, 4). A scale below 1 leaves a margin for the pen, which paints half
// its width outside the path.
QRectF Square(const QRectF& r, double scale = 1.0) {
    const double s = Side(r) * scale;
    return QRectF(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
}

// Round caps reach half the pen width past the end of a line, which counts when a line ends near
// the edge.
QPen Stroke(QColor colour, double width) {
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Fractions run from the top left corner, with y downwards. Values below 0 or above 1 are allowed
// and give points outside r, as Person and Padlock use.
QPointF At(const QRectF& r, double fx, double fy) { return {r.left() + r.width() * fx, r.top() + r.height() * fy}; }

}  // namespace

void Tick(QPainter& p, const QRectF& r, QColor colour) {
    const QRectF s = Square(r, 0.9);
    p.setPen(Stroke(colour, Side(s) * 0.16));
    p.setBrush(Qt::NoBrush);
    // The pen is 0.16 of the square wide, so the cap on the last point reaches 0.90 + 0.08 = 0.98
    // and stays inside.
    const QPointF points[] = {At(s, 0.12, 0.55), At(s, 0.40, 0.82), At(s, 0.90, 0.18)};
    p.drawPolyline(points, 3);
}

void Cross(QPainter& p, const QRectF& r, QColor colour) {
    // The lines run into the corners of this square. Half the pen is 0.09 of it, or about 0.07 of
    // the side of r, within the 0.125 that the scale leaves on each edge.
    const QRectF s = Square(r, 0.75);
    p.setPen(Stroke(colour, Side(s) * 0.18));
    p.drawLine(s.topLeft(), s.bottomRight());
    p.drawLine(s.topRight(), s.bottomLeft());
}

void Disc(QPainter& p, const QRectF& r, QColor fill) {
    const QRectF s = Square(r, 0.94);
    // The rim is a darker shade of the fill, so it follows whatever colour is passed. It never
    // gets thinner than 1: a square of 18.8 would give 0.75 and is raised.
    p.setPen(Stroke(fill.darker(140), std::max(1.0, Side(s) * 0.04)));
    p.setBrush(fill);
    p.drawEllipse(s);
}

void Arrow(QPainter& p, const QRectF& r, Direction direction, QColor colour) {
    // Drawn pointing right in a unit box, then turned and stretched over the rectangle.
    const bool across = direction == Direction::Left || direction == Direction::Right;
    // Length is measured along the direction and breadth across it, so the two sides of r swap
    // roles for Up and Down.
    const double length = (across ? r.width() : r.height()) * 0.9;
    // The cap at 0.8 of the length keeps a short arrow from growing too broad. Pointing right in
    // 100 by 40 it is 90 by 36; in 40 by 100 it is 36 by 28.8 instead of 36 by 90.
    const double breadth = std::min((across ? r.height() : r.width()) * 0.9, length * 0.8);
    const QPolygonF shape{{-0.5, -0.18}, {0.05, -0.18}, {0.05, -0.5}, {0.5, 0.0},
                          {0.05, 0.5},   {0.05, 0.18},  {-0.5, 0.18}};
    p.save();
    // The painter applies these to the points in reverse: stretch along the arrow's own axes, then
    // turn, then move to the centre. With the scale set before the rotation, a vertical arrow
    // would have length and breadth exchanged.
    p.translate(r.center());
    // Positive angles turn clockwise on the screen, so 90 points down and 270 up.
    p.rotate(direction == Direction::Right ? 0 : direction == Direction::Down ? 90 : direction == Direction::Left ? 180 : 270);
    p.scale(length, breadth);
    // An outline would be stretched by the scale too, unevenly in the two directions.
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(shape);
    p.restore();
}

void Triangle(QPainter& p, const QRectF& r, Direction direction, QColor colour) {
    QPolygonF shape;
    // The base takes one whole side of r and the tip the middle of the opposite side. No square is
    // cut here, so the caller's rectangle sets the proportions.
    switch (direction) {
    case Direction::Right: shape << r.topLeft() << QPointF(r.right(), r.center().y()) << r.bottomLeft(); break;
    case Direction::Left: shape << r.topRight() << QPointF(r.left(), r.center().y()) << r.bottomRight(); break;
    case Direction::Up: shape << r.bottomLeft() << QPointF(r.center().x(), r.top()) << r.bottomRight(); break;
    case Direction::Down: shape << r.topLeft() << QPointF(r.center().x(), r.bottom()) << r.topRight(); break;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(shape);
}

// Fills all of r with no margin and touches neither the pen nor the brush of the painter.
void Bar(QPainter& p, const QRectF& r, QColor colour) { p.fillRect(r, colour); }

void ReturnArrow(QPainter& p, const QRectF& r, QColor colour) {
    const QRectF s = Square(r, 0.86);
    const double w = s.width();
    QPainterPath path;
    path.moveTo(At(s, 0.30, 0.30));
    path.lineTo(At(s, 0.62, 0.30));
    // Angles are in degrees, counter-clockwise from three o'clock, so this goes from the top
    // clockwise round the right to the bottom. The box spans 0.30 to 0.82 in height, which is why
    // the upper line runs at 0.30 and the lower one at 0.82.
    path.arcTo(QRectF(s.left() + w * 0.38, s.top() + w * 0.30, w * 0.52, w * 0.52), 90, -180);
    path.lineTo(At(s, 0.25, 0.82));
    p.setPen(Stroke(colour, w * 0.13));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    // The head is 0.40 high from 0.10, so its tip lies at 0.30, level with the upper line. Its
    // base at 0.34 covers the start of that line.
    Triangle(p, QRectF(s.left(), s.top() + w * 0.10, w * 0.34, w * 0.40), Direction::Left, colour);
}

void CircleArrows(QPainter& p, const QRectF& r, QColor colour) {
    const QRectF s = Square(r, 0.72);
    const double w = s.width();
    p.setPen(Stroke(colour, w * 0.14));
    p.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree. The arcs cover 20 to 160 and 200 to 340 degrees,
    // leaving a gap of 40 degrees on the left and on the right for the heads.
    p.drawArc(s, 20 * 16, 140 * 16);
    p.drawArc(s, 200 * 16, 140 * 16);
    const double a = w * 0.28;
    // Down on the left and up on the right both mean counter-clockwise, so the heads must change
    // together. Each one sticks out of the square by 0.14 of its width, which the scale of 0.72
    // leaves room for.
    Triangle(p, QRectF(s.left() - a / 2, s.center().y() - a * 0.6, a, a * 0.8), Direction::Down, colour);
    Triangle(p, QRectF(s.right() - a / 2, s.center().y() - a * 0.2, a, a * 0.8), Direction::Up, colour);
}

void Face(QPainter& p, const QRectF& r, QColor fill, bool happy) {
    const QRectF s = Square(r, 0.94);
    const double w = s.width();
    p.setPen(Stroke(kDark, w * 0.05));
    p.setBrush(fill);
    p.drawEllipse(s);
    p.setBrush(kDark);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(s.left() + w * 0.28, s.top() + w * 0.28, w * 0.12, w * 0.16));
    p.drawEllipse(QRectF(s.left() + w * 0.60, s.top() + w * 0.28, w * 0.12, w * 0.16));
    p.setPen(Stroke(kDark, w * 0.07));
    p.setBrush(Qt::NoBrush);
    // The smile is the lower part of its ellipse, 200 to 340 degrees. The other mouth is the upper
    // part, 25 to 155 degrees, of an ellipse set lower in the face.
    if (happy)
        p.drawArc(QRectF(s.left() + w * 0.25, s.top() + w * 0.30, w * 0.50, w * 0.45), 200 * 16, 140 * 16);
    else
        p.drawArc(QRectF(s.left() + w * 0.27, s.top() + w * 0.62, w * 0.46, w * 0.36), 25 * 16, 130 * 16);
}

void StopSign(QPainter& p, const QRectF& r) {
    const QRectF s = Square(r, 0.96);
    const double w = s.width();
    QPolygonF octagon;
    for (int i = 0; i < 8; ++i) {
        // Starting half a step round, at 22.5 degrees, puts flat sides at the top, bottom, left
        // and right instead of corners.
        const double angle = qDegreesToRadians(22.5 + 45.0 * i);
        octagon << QPointF(s.center().x() + w / 2 * std::cos(angle), s.center().y() + w / 2 * std::sin(angle));
    }
    p.setPen(Stroke(Qt::white, w * 0.05));
    p.setBrush(kRed);
    p.drawPolygon(octagon);
    Label(p, s, "STOP", w * 0.27, Qt::white);
}

void Lamp(QPainter& p, const QRectF& r, bool on, QColor onColour) {
    const QRectF s = Square(r, 0.8);
    p.setPen(Stroke(kDark, std::max(1.0, Side(s) * 0.06)));
    // An unlit lamp is grey whatever onColour is.
    p.setBrush(on ? onColour : kLightGrey);
    p.drawEllipse(s);
    if (on) {
        p.setPen(Qt::NoPen);
        // The highlight is partly transparent, so the lamp's colour shows through it.
        p.setBrush(QColor(255, 255, 255, 150));
        p.drawEllipse(QRectF(s.left() + s.width() * 0.22, s.top() + s.height() * 0.18, s.width() * 0.25, s.height() * 0.2));
    }
}

void Label(QPainter& p, const QRectF& r, const QString& text, double pixelSize, QColor colour, bool bold) {
    // The size is cut to whole pixels and kept at 6 or more before the sign is turned: 12.96 gives
    // -12 and 4.5 gives -6.
    QFont font = ui::MakeFont(-std::max(6, int(pixelSize)), bold ? ui::FW_BOLD : ui::FW_NORMAL, "MS Shell Dlg");
    p.setFont(font);
    p.setPen(colour);
    p.drawText(r, Qt::AlignCenter, text);
}

void KeyCap(QPainter& p, const QRectF& r, QColor face) {
    // The inset is a fixed 2 units, not a share of r, so r must be more than 4 units wide and high
    // for a cap to remain.
    const QRectF k = r.adjusted(2, 2, -2, -2);
    p.setPen(Stroke(kGrey, 1.5));
    p.setBrush(face);
    p.drawRoundedRect(k, k.height() * 0.15, k.height() * 0.15);
}

void Calculator(QPainter& p, const QRectF& r) {
    // The width comes from the height of r, not from its width. r must be at least 0.76 of its
    // height wide, or the body sticks out at the sides.
    const QRectF body(r.center().x() - r.height() * 0.38, r.top() + r.height() * 0.05, r.height() * 0.76, r.height() * 0.9);
    p.setPen(Stroke(kDark, 1.5));
    p.setBrush(kGrey);
    p.drawRoundedRect(body, 3, 3);
    p.setBrush(QColor(190, 230, 190));
    p.drawRect(QRectF(body.left() + body.width() * 0.12, body.top() + body.height() * 0.08, body.width() * 0.76, body.height() * 0.22));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 235, 235));
    // Keys are 0.2 wide at a pitch of 0.27 and 0.13 high at a pitch of 0.19. The last one
    // therefore ends at 0.86 across and 0.91 down, inside the body.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            p.drawRect(QRectF(body.left() + body.width() * (0.12 + 0.27 * col), body.top() + body.height() * (0.40 + 0.19 * row),
                              body.width() * 0.2, body.height() * 0.13));
}

void Folder(QPainter& p, const QRectF& r, bool open) {
    // The margins are shares of the width and height separately, so a folder stretches with r
    // instead of staying square.
    const QRectF f = r.adjusted(r.width() * 0.06, r.height() * 0.15, -r.width() * 0.06, -r.height() * 0.1);
    p.setPen(Stroke(QColor(150, 110, 20), 1.5));
    p.setBrush(QColor(230, 180, 60));
    // The back, with its tab on the left, goes first because the front is painted over its lower
    // part.
    QPolygonF back{f.bottomLeft(), At(f, 0, 0.1), At(f, 0.1, 0), At(f, 0.4, 0), At(f, 0.48, 0.14), At(f, 1, 0.14), f.bottomRight()};
    p.drawPolygon(back);
    p.setBrush(QColor(250, 210, 90));
    // The open front is a slanted sheet whose bottom edge is shifted left by 0.12 against its top.
    // The closed one is a plain rectangle starting a little higher.
    if (open)
        p.drawPolygon(QPolygonF{At(f, 0.12, 0.4), At(f, 1.0, 0.4), At(f, 0.88, 1.0), At(f, 0.0, 1.0)});
    else
        p.drawRect(QRectF(At(f, 0, 0.3), f.bottomRight()));
}

void Document(QPainter& p, const QRectF& r) {
    // As in Calculator, the width follows the height, so r must be at least 0.64 of its height
    // wide.
    const QRectF d(r.center().x() - r.height() * 0.32, r.top() + r.height() * 0.08, r.height() * 0.64, r.height() * 0.84);
    p.setPen(Stroke(kDark, 1.5));
    p.setBrush(kPaper);
    const double fold = d.width() * 0.3;
    // The polygon leaves out the top right corner and cuts across it. The cut ends about 0.23 of
    // the way down, above the first text line at 0.38.
    p.drawPolygon(QPolygonF{d.topLeft(), QPointF(d.right() - fold, d.top()), QPointF(d.right(), d.top() + fold), d.bottomRight(), d.bottomLeft()});
    p.setPen(Stroke(kGrey, 1.2));
    for (int i = 0; i < 4; ++i) {
        const double y = d.top() + d.height() * (0.38 + 0.14 * i);
        p.drawLine(QPointF(d.left() + d.width() * 0.18, y), QPointF(d.right() - d.width() * 0.18, y));
    }
}

void Floppy(QPainter& p, const QRectF& r) {
    const QRectF f = Square(r, 0.84);
    p.setPen(Stroke(kDark, 1.5));
    p.setBrush(kNavy);
    p.drawRoundedRect(f, 2, 2);
    p.setBrush(kPaper);
    p.drawRect(QRectF(At(f, 0.18, 0.52), At(f, 0.82, 0.95)));
    p.setBrush(kLightGrey);
    p.drawRect(QRectF(At(f, 0.25, 0.05), At(f, 0.72, 0.34)));
}

void Gear(QPainter& p, const QRectF& r, QColor colour) {
    const QRectF s = Square(r, 0.86);
    const QPointF c = s.center();
    const double outer = s.width() / 2, inner = outer * 0.72;
    QPolygonF teeth;
    for (int i = 0; i < 32; ++i) {
        const double angle = qDegreesToRadians(360.0 / 32 * i);
        // Points go in pairs, two on the outer radius and two on the inner: 0 and 1 out, 2 and 3
        // in, 4 and 5 out. Four points make a tooth, so 32 give 8. Changing the count needs a
        // multiple of 4 for the ring to close evenly.
        const double radius = (i / 2) % 2 == 0 ? outer : inner;
        teeth << QPointF(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
    }
    p.setPen(Stroke(colour.darker(150), 1.2));
    p.setBrush(colour);
    p.drawPolygon(teeth);
    // The hub is painted white, not cut out, so the ground does not show through.
    p.setBrush(Qt::white);
    p.drawEllipse(c, outer * 0.3, outer * 0.3);
}

void Wrench(QPainter& p, const QRectF& r, QColor colour) {
    const QRectF s = Square(r, 0.9);
    const double w = s.width();
    p.save();
    p.translate(s.center());
    // A turn of -45 degrees is counter-clockwise, which takes the head from the top to the upper
    // left.
    p.rotate(-45);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(-w * 0.08, -w * 0.05, w * 0.16, w * 0.52), w * 0.05, w * 0.05);
    p.drawEllipse(QPointF(0, -w * 0.2), w * 0.2, w * 0.2);
    // Clear mode cuts the jaw out by making pixels transparent, so anything painted there earlier
    // is lost as well. The restore below also brings back the caller's composition mode.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawRect(QRectF(-w * 0.07, -w * 0.42, w * 0.14, w * 0.22));
    p.restore();
}

void Globe(QPainter& p, const QRectF& r) {
    const QRectF s = Square(r, 0.86);
    p.setPen(Stroke(kNavy, 1.6));
    p.setBrush(QColor(120, 180, 240));
    p.drawEllipse(s);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(s.center().x() - s.width() * 0.2, s.top(), s.width() * 0.4, s.height()));
    p.drawLine(QPointF(s.left(), s.center().y()), QPointF(s.right(), s.center().y()));
    p.drawLine(QPointF(s.center().x(), s.top()), QPointF(s.center().x(), s.bottom()));
    // At this height the circle spans about 0.05 to 0.95, so the line from 0.1 to 0.9 ends just
    // inside it.
    p.drawLine(At(s, 0.1, 0.28), At(s, 0.9, 0.28));
    p.drawLine(At(s, 0.1, 0.72), At(s, 0.9, 0.72));
}

void Keyboard(QPainter& p, const QRectF& r) {
    const QRectF k(r.left() + r.width() * 0.06, r.top() + r.height() * 0.25, r.width() * 0.88, r.height() * 0.5);
    p.setPen(Stroke(kDark, 1.5));
    p.setBrush(kGrey);
    p.drawRoundedRect(k, 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The grid is 9 units by 4. Eight keys start at 0.6 and the last ends at 0.6 + 7 + 0.7 = 8.3.
    const double kw = k.width() / 9.0, kh = k.height() / 4.0;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < (row == 2 ? 1 : 8); ++col) {
            // The bottom row has a single pass, which draws one long key from unit 2 to unit 7.
            if (row == 2) {
                p.drawRect(QRectF(k.left() + kw * 2, k.top() + kh * 2.9, kw * 5, kh * 0.7));
                continue;
            }
            p.drawRect(QRectF(k.left() + kw * (0.6 + col), k.top() + kh * (0.5 + row * 1.2), kw * 0.7, kh * 0.8));
        }
}

void Keypad(QPainter& p, const QRectF& r) {
    const QRectF k = Square(r, 0.86);
    p.setPen(Stroke(kDark, 1.5));
    p.setBrush(kGrey);
    p.drawRoundedRect(k, 3, 3);
    // The last key ends at 0.2 + 2 x 1.05 + 0.9 = 3.2 cells, which leaves the same 0.2 margin as
    // at the start.
    const double cell = k.width() / 3.4;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const QRectF key(k.left() + cell * (0.2 + col * 1.05), k.top() + cell * (0.2 + row * 1.05), cell * 0.9, cell * 0.9);
            // Set again for each key because Label leaves its text colour in the pen, which would
            // outline the next key.
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawRect(key);
            // The digits rise from the bottom row as on a number pad: row 0 is 7 8 9, and row 1,
            // column 2 gives 7 - 3 + 2 = 6.
            Label(p, key, QString::number(7 - row * 3 + col), cell * 0.7, kDark);
        }
}

void ForceCurve(QPainter& p, const QRectF& r, QColor colour, double width) {
    QPainterPath path;
    path.moveTo(At(r, 0.0, 0.9));
    // The handles on both sides of the peak at (0.55, 0.1) slope almost alike, so the two pieces
    // join without a visible corner. The outer handles are level, so the curve starts and ends
    // flat.
    path.cubicTo(At(r, 0.35, 0.9), At(r, 0.38, 0.05), At(r, 0.55, 0.1));
    path.cubicTo(At(r, 0.7, 0.15), At(r, 0.72, 0.9), At(r, 1.0, 0.9));
    // The curve runs the full width of r, so the round caps go past it by half of width at each
    // end; the caller must leave that room.
    p.setPen(Stroke(colour, width));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void Magnifier(QPainter& p, const QRectF& r, QColor colour) {
    const QRectF s = Square(r, 0.9);
    const double w = s.width();
    p.setPen(Stroke(colour, w * 0.12));
    p.setBrush(QColor(255, 255, 255, 180));
    p.drawEllipse(QRectF(s.left(), s.top(), w * 0.62, w * 0.62));
    // The rim crosses the diagonal at about 0.53, so a handle starting at 0.55 touches it without
    // showing in the glass.
    p.drawLine(At(s, 0.55, 0.55), At(s, 0.95, 0.95));
}

void Clock(QPainter& p, const QRectF& r) {
    const QRectF s = Square(r, 0.86);
    p.setPen(Stroke(kDark, Side(s) * 0.07));
    p.setBrush(Qt::white);
    p.drawEllipse(s);
    p.drawLine(s.center(), At(s, 0.5, 0.2));
    p.drawLine(s.center(), At(s, 0.72, 0.6));
}

void Sensor(QPainter& p, const QRectF& r) {
    const QRectF s = Square(r, 0.86);
    p.setPen(Stroke(kDark, 1.5));
    p.setBrush(kLightGrey);
    p.drawRect(QRectF(At(s, 0.25, 0.1), At(s, 0.75, 0.62)));
    p.setBrush(kGrey);
    p.drawRect(QRectF(At(s, 0.4, 0.62), At(s, 0.6, 0.9)));
    p.setPen(Stroke(kOrange, Side(s) * 0.08));
    p.drawLine(At(s, 0.5, 0.9), At(s, 0.5, 1.0));
    // Drawn last to lie on top of the housing.
    Arrow(p, QRectF(At(s, 0.3, 0.15), At(s, 0.7, 0.55)), Direction::Down, kRed);
}

void Trash(QPainter& p, const QRectF& r) {
    const QRectF s = Square(r, 0.86);
    p.setPen(Stroke(kDark, 1.5));
    p.setBrush(kLightGrey);
    p.drawPolygon(QPolygonF{At(s, 0.2, 0.25), At(s, 0.8, 0.25), At(s, 0.72, 0.98), At(s, 0.28, 0.98)});
    p.drawRect(QRectF(At(s, 0.12, 0.12), At(s, 0.88, 0.24)));
    p.drawRect(QRectF(At(s, 0.4, 0.02), At(s, 0.6, 0.12)));
    for (double x : {0.38, 0.5, 0.62}) p.drawLine(At(s, x, 0.35), At(s, x, 0.88));
}

void Person(QPainter& p, const QRectF& r, QColor colour) {
    const QRectF s = Square(r, 0.9);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(At(s, 0.32, 0.05), At(s, 0.68, 0.45)));
    // The ellipse reaches down to 1.4, but only its upper half is painted. That half ends flat at
    // (0.5 + 1.4) / 2 = 0.95, inside the square.
    p.drawChord(QRectF(At(s, 0.12, 0.5), At(s, 0.88, 1.4)), 0, 180 * 16);
}

void Padlock(QPainter& p, const QRectF& r, bool open) {
    const QRectF s = Square(r, 0.8);
    p.setPen(Stroke(kDark, Side(s) * 0.1));
    p.setBrush(Qt::NoBrush);
    // Only the upper half of this ellipse is drawn, so the legs end at its middle: 0.40 when
    // closed, 0.25 when open. The body starts at 0.42 and covers the ends of a closed shackle,
    // while an open one hangs clear above it.
    const QRectF shackle(At(s, 0.25, open ? -0.1 : 0.05), At(s, 0.75, open ? 0.6 : 0.75));
    p.drawArc(shackle, 0, 180 * 16);
    p.setPen(Stroke(kDark, 1.5));
    p.setBrush(kYellow);
    p.drawRoundedRect(QRectF(At(s, 0.15, 0.42), At(s, 0.85, 1.0)), 2, 2);
}

void Usb(QPainter& p, const QRectF& r) {
    const QRectF s = Square(r, 0.9);
    const double w = s.width();
    p.setPen(Stroke(kNavy, w * 0.08));
    p.setBrush(kNavy);
    p.drawLine(At(s, 0.5, 0.12), At(s, 0.5, 0.85));
    p.drawEllipse(At(s, 0.5, 0.86), w * 0.09, w * 0.09);
    Triangle(p, QRectF(At(s, 0.38, 0.0), At(s, 0.62, 0.16)), Direction::Up, kNavy);
    // Triangle has switched the pen off, so it is set again. The brush it leaves is the same navy,
    // which fills the circle and the square below.
    p.setPen(Stroke(kNavy, w * 0.07));
    p.drawPolyline(QPolygonF{At(s, 0.5, 0.62), At(s, 0.25, 0.45), At(s, 0.25, 0.32)});
    p.drawPolyline(QPolygonF{At(s, 0.5, 0.52), At(s, 0.75, 0.38), At(s, 0.75, 0.26)});
    p.drawEllipse(At(s, 0.25, 0.28), w * 0.06, w * 0.06);
    p.drawRect(QRectF(At(s, 0.7, 0.17), At(s, 0.8, 0.27)));
}

void InfoBubble(QPainter& p, const QRectF& r) {
    const QRectF s = Square(r, 0.92);
    p.setPen(Stroke(kNavy, 1.5));
    p.setBrush(QColor(90, 150, 230));
    p.drawEllipse(s);
    Label(p, s, "i", s.height() * 0.7, Qt::white);
}

void Network(QPainter& p, const QRectF& r) {
    const QRectF s = Square(r, 0.86);
    p.setPen(Stroke(kDark, 1.5));
    p.setBrush(QColor(60, 140, 70));
    p.drawRect(QRectF(At(s, 0.05, 0.25), At(s, 0.95, 0.7)));
    p.setBrush(kYellow);
    // Contacts are 0.07 wide at a pitch of 0.12; the last runs from 0.75 to 0.82, short of the
    // board's edge at 0.95.
    for (int i = 0; i < 6; ++i) p.drawRect(QRectF(At(s, 0.15 + 0.12 * i, 0.7), At(s, 0.22 + 0.12 * i, 0.85)));
    p.setBrush(kDark);
    p.drawRect(QRectF(At(s, 0.2, 0.35), At(s, 0.45, 0.58)));
}

void Gauge(QPainter& p, const QRectF& r) {
    const QRectF s = Square(r, 0.9);
    p.setPen(Stroke(kDark, Side(s) * 0.06));
    p.setBrush(Qt::white);
    p.drawChord(s, 0, 180 * 16);
    p.setPen(Stroke(kGrey, Side(s) * 0.04));
    for (int i = 0; i <= 6; ++i) {
        // Seven marks from 180 degrees on the left to 0 on the right. The sine is subtracted below
        // because y grows downwards.
        const double angle = qDegreesToRadians(180.0 - 30.0 * i);
        const QPointF c = s.center();
        const double ro = s.width() / 2 * 0.92, ri = s.width() / 2 * 0.75;
        p.drawLine(QPointF(c.x() + ri * std::cos(angle), c.y() - ri * std::sin(angle)),
                   QPointF(c.x() + ro * std::cos(angle), c.y() - ro * std::sin(angle)));
    }
    p.setPen(Stroke(kRed, Side(s) * 0.07));
    p.drawLine(s.center(), At(s, 0.78, 0.18));
}

void BoxArrow(QPainter& p, const QRectF& r, bool out) {
    const QRectF s = Square(r, 0.9);
    p.setPen(Stroke(kDark, 1.5));
    p.setBrush(kLightGrey);
    p.drawRect(QRectF(At(s, 0.05, 0.2), At(s, 0.55, 0.8)));
    // Arrow uses 0.9 of its box, so the outward one spans 0.43 to 0.97 and starts within the box
    // that ends at 0.55. The inward one spans 0.48 to 1.02, with its tip inside the box.
    Arrow(p, QRectF(At(s, out ? 0.4 : 0.45, 0.25), At(s, out ? 1.0 : 1.05, 0.75)), out ? Direction::Right : Direction::Left,
          out ? kGreen : kBlue);
}

void RecordDot(QPainter& p, const QRectF& r) {
    const QRectF s = Square(r, 0.7);
    p.setPen(Stroke(kDark, 1.2));
    p.setBrush(kRed);
    p.drawEllipse(s);
}

}  // namespace imageres
