/*
 * Draws the keyboard's two pictures in code, so they need no image files.
 */
#include "KeyPictures.h"

#include <QPainter>
#include <QPolygonF>

namespace touchkeys {

// Points are fractions of the side, so a shape scales with its size: 0.5 is 20 pixels in the
// 40-pixel tick picture and 15 in the 30-pixel arrow. Any other id gives a null image.
QImage KeyboardPicture(int id) {
    const int size = id == 900 ? 40 : 30;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before drawing.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    if (id == 900) {
        // A green tick.
        QPen pen(QColor(34, 160, 60), s * 0.16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        const QPointF tick[] = {{s * 0.15, s * 0.55}, {s * 0.42, s * 0.8}, {s * 0.88, s * 0.2}};
        p.drawPolyline(tick, 3);
    } else if (id == 902) {
        // The hollow upward arrow of a shift key.
        p.setPen(QPen(QColor(40, 40, 40), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolygon(QPolygonF{{s * 0.5, s * 0.08}, {s * 0.92, s * 0.52}, {s * 0.68, s * 0.52}, {s * 0.68, s * 0.92},
                                {s * 0.32, s * 0.92}, {s * 0.32, s * 0.52}, {s * 0.08, s * 0.52}});
    } else {
        return QImage();
    }
    return image;
}

}  // namespace touchkeys
