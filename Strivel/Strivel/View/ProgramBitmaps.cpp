/*
 * Draws the program's small pictures in code and keeps each one after its first use. ProgramBitmap
 * looks the number up in a table under a lock and, on a miss, has Make pick the drawing function.
 * Each function paints on a plain ground from Canvas, in fixed pixel coordinates.
 */
#include "ProgramBitmaps.h"

#include <QPainter>
#include <QPainterPath>

#include <map>
#include <mutex>

namespace mainscreen {

namespace {

// RGB32 carries no alpha, so the ground is an ordinary opaque colour and has to match the one the
// painter treats as transparent.
QImage Canvas(int w, int h, QColor ground) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(ground);
    return image;
}

// A face of 40 x 40 on white: happy (mouth up) or sad.
QImage Face(QColor colour, bool happy) {
    QImage image = Canvas(40, 40, Qt::white);
    QPainter p(&image);
    // Smoothed edges would mix the outline with the white ground, and those mixed pixels would no
    // longer equal the transparent colour.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(colour);
    p.drawEllipse(2, 2, 35, 35);
    p.setBrush(Qt::black);
    p.drawEllipse(12, 12, 4, 5);
    p.drawEllipse(24, 12, 4, 5);
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. 200 +
    // 140 runs from 200 to 340 degrees through the bottom (270), a smile; 20 + 140 runs from 20 to
    // 160 through the top (90), a frown.
    if (happy) p.drawArc(10, 14, 20, 16, 200 * 16, 140 * 16);
    else p.drawArc(10, 25, 20, 14, 20 * 16, 140 * 16);
    return image;
}

QImage Calculator() {
    QImage image = Canvas(32, 36, Qt::white);
    QPainter p(&image);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(90, 90, 100));
    p.drawRoundedRect(2, 1, 27, 33, 3, 3);
    p.setBrush(QColor(190, 230, 190));
    p.drawRect(6, 4, 19, 7);
    p.setBrush(QColor(230, 230, 230));
    // Keys step by 7 across and 6 down: columns start at x 6, 13, 20 and rows at y 14, 20, 26.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) p.drawRect(6 + c * 7, 14 + r * 6, 4, 4);
    return image;
}

QImage BackArrow() {
    QImage image = Canvas(36, 36, Qt::black);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 170, 60));
    const QPoint arrow[] = {{2, 18}, {16, 4}, {16, 12}, {33, 12}, {33, 24}, {16, 24}, {16, 32}};
    p.drawPolygon(arrow, 7);
    return image;
}

QImage SwitchArrows() {
    QImage image = Canvas(36, 36, Qt::black);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 110, 210));
    const QPoint right[] = {{3, 8}, {23, 8}, {23, 2}, {33, 11}, {23, 20}, {23, 14}, {3, 14}};
    // The right arrow mirrored at 36 - x and moved 14 down: its tip (33, 11) becomes (3, 25).
    const QPoint left[] = {{33, 22}, {13, 22}, {13, 16}, {3, 25}, {13, 34}, {13, 28}, {33, 28}};
    p.drawPolygon(right, 7);
    p.drawPolygon(left, 7);
    return image;
}

QImage Bubble() {
    QImage image = Canvas(48, 32, QColor(236, 236, 237));
    QPainter p(&image);
    p.setPen(QPen(QColor(40, 90, 180), 2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(6, 2, 36, 24, 8, 8);
    p.setPen(QPen(QColor(40, 90, 180), 3));
    // The line and the dot above it form a letter i inside the bubble.
    p.drawLine(24, 12, 24, 21);
    p.drawPoint(24, 7);
    return image;
}

QImage Folder() {
    QImage image = Canvas(32, 26, Qt::black);
    QPainter p(&image);
    p.setPen(QPen(QColor(150, 110, 20), 1));
    p.setBrush(QColor(240, 200, 80));
    p.drawRect(2, 4, 12, 4);
    p.drawRect(2, 7, 26, 16);
    return image;
}

QImage StopSign() {
    QImage image = Canvas(48, 48, Qt::black);
    QPainter p(&image);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(QColor(200, 20, 20));
    // Corners are cut by 13 pixels, which leaves straight sides of 18 and slanted ones of about
    // 18.4, close to a regular octagon.
    const QPoint octagon[] = {{15, 2}, {33, 2}, {46, 15}, {46, 33}, {33, 46}, {15, 46}, {2, 33}, {2, 15}};
    p.drawPolygon(octagon, 8);
    p.setBrush(Qt::white);
    p.drawRect(10, 21, 28, 6);
    return image;
}

QImage Running() {
    QImage image = Canvas(48, 48, Qt::white);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 170, 40));
    for (int k = 0; k < 2; ++k) {
        // The chevrons start at x 6 and 24. Each is 10 wide in every row, so a gap of 8 stays
        // between them.
        const int x = 6 + 18 * k;
        const QPoint chevron[] = {{x, 6}, {x + 10, 6}, {x + 22, 24}, {x + 10, 42}, {x, 42}, {x + 12, 24}};
        p.drawPolygon(chevron, 6);
    }
    return image;
}

QImage Make(int id) {
    switch (id) {
    case IDB_CALCULATOR: return Calculator();
    case IDB_STOP: return StopSign();
    case IDB_RUNNING: return Running();
    case IDB_FACE_RED: return Face(QColor(200, 20, 20), false);
    case IDB_FACE_ORANGE: return Face(QColor(255, 145, 0), false);
    case IDB_PART_BUBBLE: return Bubble();
    case IDB_FACE_GREEN: return Face(QColor(40, 190, 40), true);
    case IDB_FACE_PINK: return Face(QColor(255, 131, 131), false);
    case IDB_BACK_ARROW: return BackArrow();
    case IDB_SWITCH_ARROWS: return SwitchArrows();
    case IDB_OPEN_FOLDER: return Folder();
    default: return {};
    }
}

}  // namespace

const QImage& ProgramBitmap(int id) {
    static std::mutex lock;
    static std::map<int, QImage> made;
    std::lock_guard guard(lock);
    auto it = made.find(id);
    // A number without a picture is stored too, as a null image. Map entries do not move when
    // others are added and none is erased, so the returned reference stays valid after the lock is
    // released.
    if (it == made.end()) it = made.emplace(id, Make(id)).first;
    return it->second;
}

}  // namespace mainscreen
