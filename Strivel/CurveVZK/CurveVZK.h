#pragma once

// CurveVZK's display object: the force curve panel of one channel.

#include <QImage>
#include <QPoint>
#include <QPointF>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Shared/Contracts/CurveBase.h"
#include "Strivel/CurveVZK/PlotPicture.h"
#include "Strivel/CurveVZK/WideLine.h"

namespace ui {
class ImageRes;
}

class CCurveVZK : public CCurveBase {
public:
    CCurveVZK();
    ~CCurveVZK() override;

    void Draw(ui::DeviceContext* dc, uint8_t learning, uint32_t channelState, uint8_t noTopBar, CurvePtr reference,
              CurvePtr run, int learnCurvesRequired, uint8_t channel, uint8_t statusBits, uint8_t sideBar,
              int percentBase) override;
    int OnLButtonDown(uint32_t flags, QPoint* point) override;
    int OnMouseMove(uint32_t flags, int unused, QPoint* point) override;
    int OnLButtonUp(uint32_t flags, QPoint* point) override;

    CurveFont m_fontVertical2;
    CurveFont m_fontNormal2;
    uint8_t m_bLearning = 0;
    QPoint m_ptDrag;
    int32_t m_nDragMinX = 0;
    int32_t m_nDragMaxX = 0;
    uint8_t m_bDragging = 0;

    // A result face by number from the picture library, loaded on first use
    // and kept with the object; a null image when there is none.
    QImage FaceBitmap(int id);

    // The region band as last drawn: its runs of one region's colour (region,
    // then the points), and the picture of its fills at `bandOrigin` (its top
    // left `bandSize`), drawn again as it is while the runs are the same.
    struct BandRun {
        int region = 0;
        std::vector<QPoint> points;
        bool operator==(const BandRun&) const = default;
    };
    std::vector<BandRun> m_bandRuns;
    QImage m_bandPicture;
    QPoint m_bandOrigin;
    QSize m_bandSize;
    // The band's runs' outlines, and the image their masks are filled in, kept
    // from paint to paint so that their memory and its painting engine stay.
    std::vector<QPointF> m_bandOutline;
    curve::SpanFill m_bandFill;
    QImage m_bandMask;

    // The plot's picture for the state it was painted from, made when a state
    // is painted a third time in a row (the running screen paints a stroke's
    // state once or twice, and a picture made for it costs more than it
    // saves); the last paint's state and how many paints in a row showed it;
    // and a state whose paint cannot be kept exactly as a picture, not tried
    // again.
    std::optional<curve::PlotPicture> m_plotPicture;
    curve::PlotState m_lastPlotState;
    int m_nLastPlotStatePaints = 0;
    curve::PlotState m_plotStateBuffer;
    std::optional<curve::PlotState> m_refusedPlotState;
    // The same for the plot's base picture, for paints whose reference is new
    // each time (an averaged reference after every stroke) while all else holds.
    std::optional<curve::PlotPicture> m_basePicture;
    curve::PlotState m_lastBaseState;
    int m_nLastBaseStatePaints = 0;
    curve::PlotState m_baseStateBuffer;
    std::optional<curve::PlotState> m_refusedBaseState;

    // The status boxes last drawn, laid down again while they are drawn the same way.
    std::vector<curve::StatusBoxPicture> m_statusBoxes;

    // The run curve's outline, from paint to paint, so that its memory stays.
    std::vector<QPointF> m_runOutline;
    curve::SpanFill m_runFill;

private:
    std::unique_ptr<ui::ImageRes> m_images;
    bool m_imagesTried = false;
    std::map<int, QImage> m_faces;
};
