#pragma once

// A device context with the drawing rules of the screens' original platform,
// on a QPainter: a current pen, brush, font, text and background colour,
// background mode and text alignment; rectangles that exclude their right and
// bottom edges; lines that exclude their end point; text placed by its
// alignment point; bitmaps with a transparent colour and alpha blending.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLine>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "Platform/Export.h"

namespace ui {

inline QColor RGB(int r, int g, int b) { return QColor(r, g, b); }

// Pen styles, end caps, joins.
enum : unsigned {
    PS_SOLID = 0,
    PS_DASH = 1,
    PS_DOT = 2,
    PS_DASHDOT = 3,
    PS_DASHDOTDOT = 4,
    PS_NULL = 5,
    PS_INSIDEFRAME = 6,
    PS_STYLE_MASK = 0x0F,
    PS_ENDCAP_ROUND = 0x000,
    PS_ENDCAP_SQUARE = 0x100,
    PS_ENDCAP_FLAT = 0x200,
    PS_ENDCAP_MASK = 0xF00,
    PS_JOIN_ROUND = 0x0000,
    PS_JOIN_BEVEL = 0x1000,
    PS_JOIN_MITER = 0x2000,
    PS_JOIN_MASK = 0xF000,
    PS_GEOMETRIC = 0x10000,
};

// Background modes.
enum : int { TRANSPARENT = 1, OPAQUE = 2 };

// Text alignment: one horizontal and one vertical choice.
enum : unsigned {
    TA_LEFT = 0,
    TA_RIGHT = 2,
    TA_CENTER = 6,
    TA_TOP = 0,
    TA_BOTTOM = 8,
    TA_BASELINE = 24,
};

// DrawText formats.
enum : unsigned {
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_NOCLIP = 0x100,
    DT_CALCRECT = 0x400,
};

struct Pen {
    unsigned style = PS_SOLID;
    int width = 1;
    QColor colour = Qt::black;

    Pen() = default;
    Pen(unsigned s, int w, QColor c) : style(s), width(w), colour(c) {}
    bool IsNull() const { return (style & PS_STYLE_MASK) == PS_NULL; }
};

struct Brush {
    bool hollow = false;
    QColor colour = Qt::white;

    Brush() = default;
    explicit Brush(QColor c) : colour(c) {}
    static Brush Null() { Brush b; b.hollow = true; return b; }
};

struct TextMetrics {
    int height = 0;   // ascent + descent
    int ascent = 0;
    int descent = 0;
    int aveCharWidth = 0;
};

class STRIVEL_API DeviceContext {
public:
    // Draws through `painter`, whose state is restored when the context goes.
    explicit DeviceContext(QPainter& painter);
    // Draws on `device` with a painter of its own.
    explicit DeviceContext(QPaintDevice* device);
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    QPainter& Painter() { return *m_painter; }

    // Each Select returns what was selected before, to select it back.
    Pen SelectPen(const Pen& pen);
    Brush SelectBrush(const Brush& brush);
    QFont SelectFont(const QFont& font);
    const Pen& CurrentPen() const { return m_pen; }
    const Brush& CurrentBrush() const { return m_brush; }
    const QFont& CurrentFont() const { return m_font; }

    QColor SetTextColor(QColor colour);
    QColor SetBkColor(QColor colour);
    int SetBkMode(int mode);
    unsigned SetTextAlign(unsigned align);
    QColor GetTextColor() const { return m_textColour; }
    QColor GetBkColor() const { return m_bkColour; }
    int GetBkMode() const { return m_bkMode; }
    unsigned GetTextAlign() const { return m_textAlign; }

    // Lines with the current pen: the end point itself is not drawn.
    QPoint MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Polyline(const QPoint* points, int count);
    // Separate segments with the current pen, drawn in one call.
    void PolyLines(const QLine* lines, int count);
    QPoint GetCurrentPosition() const { return m_position; }

    // Shapes bounded by (left, top) inclusive and (right, bottom) exclusive,
    // outlined with the pen and filled with the brush.
    void Rectangle(int left, int top, int right, int bottom);
    void Rectangle(const QRect& rect) { Rectangle(rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1); }
    void Ellipse(int left, int top, int right, int bottom);
    // Corners are ellipses `width` by `height` across.
    void RoundRect(int left, int top, int right, int bottom, int width, int height);
    // Fills with a colour, which also becomes the background colour.
    void FillSolidRect(int x, int y, int cx, int cy, QColor colour);
    void FillSolidRect(const QRect& rect, QColor colour) { FillSolidRect(rect.x(), rect.y(), rect.width(), rect.height(), colour); }
    void FillRect(const QRect& rect, const Brush& brush);
    // A one-pixel border in the brush's colour.
    void FrameRect(const QRect& rect, const Brush& brush);
    void SetPixel(int x, int y, QColor colour);

    // Text in the current font and text colour, placed by the text alignment;
    // in OPAQUE mode its cell is filled with the background colour first.
    void TextOut(int x, int y, const QString& text);
    // Text formatted into a rectangle; returns the height of the text. With
    // DT_CALCRECT nothing is drawn and `rect` is set to the text's extent.
    int DrawText(const QString& text, QRect& rect, unsigned format);
    int DrawText(const QString& text, const QRect& rect, unsigned format) {
        QRect r = rect;
        return DrawText(text, r, format & ~DT_CALCRECT);
    }
    QSize GetTextExtent(const QString& text) const;
    TextMetrics GetTextMetrics() const;

    // Copies the image to (x, y).
    void DrawBitmap(int x, int y, const QImage& image);
    // Copies the image to (x, y), leaving every pixel of colour `key` out.
    void DrawTransparentBitmap(int x, int y, const QImage& image, QColor key);
    // Blends the image, scaled into `dest`, by its per-pixel alpha.
    void AlphaBlend(const QRect& dest, const QImage& image);

    // Clipping: replace with a rectangle or region, narrow, or remove.
    void SelectClipRect(const QRect& rect);
    void SelectClipRgn(const QRegion& region);
    void IntersectClipRect(int left, int top, int right, int bottom);
    void RemoveClip();

private:
    void ApplyPen();
    void ApplyBrush();
    QPen QtPen(const Pen& pen) const;
    void StrokeWithBackground(const std::function<void()>& stroke);
    bool OutlineOnItsFill() const;
    bool OutlineAsSpans(const QRect& outline);
    bool LineFromStamp(QPoint from, QPoint to);
    bool EllipseFromStamp(int left, int top, int right, int bottom);
    bool DrawsWholePixelsInPlace(const QRect& shape) const;

    std::unique_ptr<QPainter> m_ownPainter;
    QPainter* m_painter;
    Pen m_pen;
    Brush m_brush;
    QFont m_font;
    QColor m_textColour = Qt::black;
    QColor m_bkColour = Qt::white;
    int m_bkMode = OPAQUE;
    unsigned m_textAlign = TA_LEFT | TA_TOP;
    QPoint m_position;
};

}  // namespace ui
