#pragma once

// The thin widget of a real-time plot: paints its plot through one off-screen
// image (the plot sized to the widget first), shows the zoom band and the
// dragged capture's outline from the plot's state, and hands the mouse to
// its owner screen in widget coordinates.

#include <QWidget>

#include <cstdint>
#include <functional>

#include "Strivel/RealTimeCapture/RTPlot.h"

class CDialogDraw : public QWidget {
public:
    enum class MouseEvent { Press, Move, Release };
    using MouseHandler = std::function<void(MouseEvent, QPoint)>;

    explicit CDialogDraw(QWidget* parent = nullptr);

    void SetPlot(uint8_t index, CRTPlot* plot) {
        m_nPlotIndex = index;
        m_pPlot = plot;
        update();
    }
    CRTPlot* Plot() const { return m_pPlot; }
    uint8_t PlotIndex() const { return m_nPlotIndex; }
    void SetMouseHandler(MouseHandler handler) { m_fnMouse = std::move(handler); }

    // The image a paint would put on the screen.
    QImage Render();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    uint8_t m_nPlotIndex = 0;
    CRTPlot* m_pPlot = nullptr;
    MouseHandler m_fnMouse;
};
