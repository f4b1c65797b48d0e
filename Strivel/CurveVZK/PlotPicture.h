#pragma once

// The plot's picture: what a panel paints before its run curve (background,
// grid, axes, labels, regions, the reference with its band), kept with the
// state it was painted from and laid down in place of painting it again while
// that state holds. Only the run curve and what follows it are drawn on top.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Ui/DeviceContext.h"
#include "Shared/Contracts/CurveBase.h"

namespace curve {

// Everything the part before the run curve is painted from. The reference's
// points are in it as a hash; a kept picture holds them too, to be sure.
struct PlotState {
    // The draw's arguments, and the background they and the run choose.
    uint8_t learning = 0;
    uint32_t channelState = 0;
    uint8_t noTopBar = 0;
    uint8_t channel = 0;
    uint8_t statusBits = 0;
    uint8_t sideBar = 0;
    int backdrop = 0;
    QColor backdropColour;
    // The run as the force band of the single-force machine types shows it.
    bool bandRun = false;
    int32_t bandRunPoints = 0;
    uint8_t bandRunStatus = 0;

    // The display object's fields.
    CurvePanelRect panel;
    uint8_t unitMode = 0;
    uint8_t runView = 0;
    uint8_t databaseView = 0;
    uint8_t markerMode = 0;
    uint8_t selectedRegion = 0;
    uint8_t dragging = 0;
    uint8_t dragMode = 0;
    QPoint drag, press;
    int32_t hideBars = 0;
    std::array<int32_t, 10> markers{};
    QFont fontLarge, fontVertical, fontNormal;

    // The records, as their bytes, and the display record's unit texts.
    std::array<std::string, 5> records;
    std::string forceUnit, timeUnit;

    // The reference (the run's curve when there is none).
    bool reference = false;
    int32_t referencePoints = 0;
    uint64_t referenceHash = 0;
    std::string referenceBlock;
    int32_t referenceStart = 0;
    int32_t referencePeakCentre = 0;
    uint8_t referenceLearn = 0;

    // The host's device context and the surface it paints on.
    QFont font;
    QColor textColour, bkColour;
    int bkMode = 0;
    unsigned textAlign = 0;
    bool brushHollow = false;
    QColor brushColour;
    int renderHints = 0;
    QSize device;
    int dpiX = 0, dpiY = 0;
    int format = 0;

    bool operator==(const PlotState&) const = default;
};

// Fields of the display object that the part before the run curve wrote.
enum : unsigned { kWroteDragLimits = 1, kWroteDrag = 2, kWroteDragStart = 4, kWroteRegion = 8 /* << region */ };

// A text the picture shows, with the number and default it was looked up by.
struct KeptText {
    int number = 0;
    std::string english;
    std::string text;
};

// A base picture stops before the reference: it holds no reference curve,
// band, marks or axis titles, its state holds of the reference only what the
// part before it is painted from, and it serves while the references that
// follow each other differ only in their curves.
struct PlotPicture {
    PlotState state;
    std::vector<double> referencePoints;  // none in a base picture
    std::vector<KeptText> texts;

    // The pixels, in pieces: the plot area, which the background makes
    // opaque, in the surface's own format, and around it transparent images of
    // whatever else the part before the run curve painted (every pixel there
    // either painted over or left alone, never blended).
    struct Piece {
        QPoint at;
        QImage image;
        bool opaque = false;
    };
    std::vector<Piece> pieces;
    // The bottom strip's frame, drawn last of the pass over whatever lies in
    // its rectangle then; empty when the picture does not hold it.
    Piece frame;
    // The start arrow and the threshold line, solid strokes drawn over the
    // run curve, as transparent images laid over it in their order; the
    // threshold's text is drawn on them each time. Kept when `marks` is set.
    bool marks = false;
    std::vector<Piece> markPieces;
    QPoint marksPosition;
    int thresholdIndex = -1;
    // The axis titles are in the picture (they lie outside the run curve's clip).
    bool titles = false;

    // What the part before the run curve leaves in the display object and in
    // the device context, set again with every laying down.
    unsigned written = 0;
    int32_t dragMinX = 0, dragMaxX = 0;
    QPoint drag;
    std::array<CurveRect, 3> regions{};
    CurveRect dragStart;
    QRect plot;
    ui::Pen pen;
    ui::Brush brush;
    QFont font;
    QColor textColour, bkColour;
    int bkMode = 0;
    unsigned textAlign = 0;
    QPoint position;
    int plotBkMode = 0;
    unsigned plotAlign = 0;
    int lineHeight = 0;  // the host's font's text height
};

// A status box ("NO SENSOR", "Downtime") as it was drawn, with what it was
// drawn from: its box is opaque and holds its text, so that nothing under it
// shows through and it can be laid down again as it is while that holds.
// Without pixels the box was found to let something through: it is drawn.
struct StatusBoxPicture {
    QPoint at;
    bool downtime = false;
    QString text;
    ui::Pen pen;
    QColor textColour;
    int renderHints = 0;
    QSize device;
    int dpiX = 0, dpiY = 0;
    int format = 0;

    QPoint origin;
    QImage pixels;

    bool SameDrawingAs(const StatusBoxPicture& o) const {
        return at == o.at && downtime == o.downtime && text == o.text && pen.style == o.pen.style &&
               pen.width == o.pen.width && pen.colour == o.pen.colour && textColour == o.textColour &&
               renderHints == o.renderHints && device == o.device && dpiX == o.dpiX && dpiY == o.dpiY &&
               format == o.format;
    }
};

}  // namespace curve
