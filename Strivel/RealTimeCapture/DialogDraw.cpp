/*
 * Composes each paint in an off-screen image, where Render sizes the plot to the widget, paints it
 * and lays the drag outline and zoom band on top, while mouse events go to the handler if one is
 * set.
 */
#include "Strivel/RealTimeCapture/DialogDraw.h"

#include <QMouseEvent>
#include <QPainter>

CDialogDraw::CDialogDraw(QWidget* parent) : QWidget(parent) {
    // The whole image is composed off screen: nothing to clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends move events only while a button is held.
    setMouseTracking(true);
}

QImage CDialogDraw::Render() {
    QImage image(size(), QImage::Format_RGB32);
    image.fill(palette().color(QPalette::Button));
    if (!m_pPlot) return image;
    m_pPlot->m_nBottom = height();
    m_pPlot->m_nHeight = height();
    m_pPlot->m_nWidth = width();
    {
        // The inner scope ends this context before the zoom band opens its own QPainter, since an
        // image takes one active painter at a time.
        ui::DeviceContext dc(&image);
        m_pPlot->Paint(dc);
        if (m_pPlot->m_nDragOffset != kNoDragOffset) m_pPlot->DrawDragPreview(dc, m_pPlot->m_nDragOffset);
    }
    if (m_pPlot->m_bZoomDragActive && m_pPlot->m_nLastZoomRectX != 0) {
        // The zoom band, inverted over what lies below it.
        QPainter painter(&image);
        // This mode inverts the destination and ignores the source, so the black passed to
        // fillRect never shows.
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        const int x1 = std::min(m_pPlot->m_nZoomDragX, m_pPlot->m_nLastZoomRectX);
        const int x2 = std::max(m_pPlot->m_nZoomDragX, m_pPlot->m_nLastZoomRectX);
        painter.fillRect(QRect(QPoint(x1, m_pPlot->m_nBottom - m_pPlot->m_nHeight), QPoint(x2, m_pPlot->m_nBottom)), Qt::black);
    }
    return image;
}

void CDialogDraw::paintEvent(QPaintEvent*) {
    const QImage image = Render();
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}

void CDialogDraw::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_fnMouse) m_fnMouse(MouseEvent::Press, event->position().toPoint());
}

void CDialogDraw::mouseMoveEvent(QMouseEvent* event) {
    if (m_fnMouse) m_fnMouse(MouseEvent::Move, event->position().toPoint());
}

void CDialogDraw::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_fnMouse) m_fnMouse(MouseEvent::Release, event->position().toPoint());
}
