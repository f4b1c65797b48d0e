/*
 * Declares the shapes and the palette that pictures are put together from. Each function draws at
 * once on the caller's painter, in its current coordinates, and keeps nothing between calls.
 * Shapes can be layered by calling them in turn on the same painter, the later ones on top.
 */
#pragma once

// The strokes the pictures are made of, each filling the rectangle it is given.

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace imageres {

namespace colours {
// Constants at namespace level are private to each source file that includes them, so the header
// can be included in many files without a clash.
const QColor kGreen(34, 160, 60);
const QColor kRed(210, 35, 35);
const QColor kOrange(255, 145, 0);
const QColor kPink(255, 131, 131);
const QColor kBlue(40, 100, 200);
const QColor kNavy(25, 55, 120);
const QColor kGrey(120, 120, 120);
const QColor kLightGrey(200, 200, 200);
const QColor kYellow(250, 200, 30);
const QColor kDark(40, 40, 40);
const QColor kPaper(250, 250, 245);
}  // namespace colours

// A new value needs a case in Triangle and an angle in Arrow, which turns whatever it does not
// test for upwards.
enum class Direction { Up, Down, Left, Right };

void Tick(QPainter& p, const QRectF& r, QColor colour);
void Cross(QPainter& p, const QRectF& r, QColor colour);
void Disc(QPainter& p, const QRectF& r, QColor fill);
// A solid arrow pointing `direction`.
void Arrow(QPainter& p, const QRectF& r, Direction direction, QColor colour);
// A filled triangle pointing `direction`.
void Triangle(QPainter& p, const QRectF& r, Direction direction, QColor colour);
void Bar(QPainter& p, const QRectF& r, QColor colour);
// A curved arrow turning back to the left.
void ReturnArrow(QPainter& p, const QRectF& r, QColor colour);
// Two arrows chasing each other round a circle.
void CircleArrows(QPainter& p, const QRectF& r, QColor colour);
void Face(QPainter& p, const QRectF& r, QColor fill, bool happy);
void StopSign(QPainter& p, const QRectF& r);
void Lamp(QPainter& p, const QRectF& r, bool on, QColor onColour);
// Sizes below 6 are raised to 6, so text in a very small r may not fit.
void Label(QPainter& p, const QRectF& r, const QString& text, double pixelSize, QColor colour, bool bold = true);
void KeyCap(QPainter& p, const QRectF& r, QColor face);
void Calculator(QPainter& p, const QRectF& r);
void Folder(QPainter& p, const QRectF& r, bool open);
void Document(QPainter& p, const QRectF& r);
void Floppy(QPainter& p, const QRectF& r);
void Gear(QPainter& p, const QRectF& r, QColor colour);
// Erases what lies under its jaw, so it belongs on a clear ground or before the other parts.
void Wrench(QPainter& p, const QRectF& r, QColor colour);
void Globe(QPainter& p, const QRectF& r);
void Keyboard(QPainter& p, const QRectF& r);
void Keypad(QPainter& p, const QRectF& r);
// The width is in painter units and does not grow with r.
void ForceCurve(QPainter& p, const QRectF& r, QColor colour, double width = 3);
void Magnifier(QPainter& p, const QRectF& r, QColor colour);
void Clock(QPainter& p, const QRectF& r);
void Sensor(QPainter& p, const QRectF& r);
void Trash(QPainter& p, const QRectF& r);
void Person(QPainter& p, const QRectF& r, QColor colour);
void Padlock(QPainter& p, const QRectF& r, bool open);
void Usb(QPainter& p, const QRectF& r);
void InfoBubble(QPainter& p, const QRectF& r);
void Network(QPainter& p, const QRectF& r);
void Gauge(QPainter& p, const QRectF& r);
void BoxArrow(QPainter& p, const QRectF& r, bool out);
void RecordDot(QPainter& p, const QRectF& r);

}  // namespace imageres
