#include "Platform/Ui/DeviceContext.h"

#include <cmath>

#include <QFontMetrics>
#include <QHash>
#include <QList>
#include <QPaintEngine>
#include <QStaticText>

#include "Platform/Ui/Fonts.h"

namespace ui {

namespace {

bool IsDashed(unsigned style) {
    const unsigned s = style & PS_STYLE_MASK;
    return s == PS_DASH || s == PS_DOT || s == PS_DASHDOT || s == PS_DASHDOTDOT;
}

// Dash lengths of the original platform's styled pens, in pen widths.
QList<qreal> DashPattern(unsigned style) {
    switch (style & PS_STYLE_MASK) {
    case PS_DASH: return {18, 6};
    case PS_DOT: return {3, 3};
    case PS_DASHDOT: return {9, 6, 3, 6};
    case PS_DASHDOTDOT: return {9, 3, 3, 3, 3, 3};
    default: return {};
    }
}

// Shapes take (left, top) inclusive and (right, bottom) exclusive; Qt's
// outlines cover size + 1 pixels, so the outline rectangle is one smaller.
QRect OutlineRect(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left - 1, bottom - top - 1);
}

// A line of text laid out once in a font for a device's resolution: its
// advance, the font's ascent and descent, and its glyphs placed. Screens draw
// the same few labels on every paint; laying them out again (twice, for the
// advance and for the drawing) was most of the cost of their text.
struct TextKey {
    QFont font;
    QString text;
    int dpiX = 0, dpiY = 0;
    bool operator==(const TextKey& o) const {
        return dpiX == o.dpiX && dpiY == o.dpiY && text == o.text && font == o.font;
    }
};
size_t qHash(const TextKey& k, size_t seed = 0) { return qHashMulti(seed, k.font, k.text, k.dpiX, k.dpiY); }

struct LaidOutText {
    int width = 0, ascent = 0, descent = 0;
    bool small = false;  // drawn from the glyph cache, not as outlines
    QStaticText glyphs;
};

// Glyphs taller than this are drawn as outlines, and laid-out glyphs of that
// size do not come out the same; the font's height bounds its pixel size.
constexpr int kCachedGlyphHeight = 64;

// Only the GUI thread paints, but a cache per thread keeps others safe too.
// Kept small: a screen's labels are a few dozen; numbers that change on
// every paint come and go.
constexpr qsizetype kLaidOutTextLimit = 2000;

const LaidOutText& LayOut(const QFont& font, const QString& text, const QPaintDevice* device) {
    thread_local QHash<TextKey, LaidOutText> cache;
    TextKey key{font, text, device ? device->logicalDpiX() : 0, device ? device->logicalDpiY() : 0};
    auto it = cache.constFind(key);
    if (it != cache.constEnd()) return *it;
    if (cache.size() >= kLaidOutTextLimit) cache.clear();
    const QFontMetrics metrics(font, const_cast<QPaintDevice*>(device));
    LaidOutText laid;
    laid.width = metrics.horizontalAdvance(text);
    laid.ascent = metrics.ascent();
    laid.descent = metrics.descent();
    laid.small = metrics.height() <= kCachedGlyphHeight;
    laid.glyphs.setText(text);
    laid.glyphs.setTextFormat(Qt::PlainText);
    laid.glyphs.setPerformanceHint(QStaticText::AggressiveCaching);
    return *cache.insert(std::move(key), std::move(laid));
}

// What a stamp shows: a line's run or an ellipse's size, the pen's style and
// colour, and the colour under the pen when there is one (a dashed line's
// gaps, an ellipse's fill).
struct StampKey {
    int x, y;
    unsigned style;
    QRgb pen, under;
    bool withUnder;
    bool operator==(const StampKey& o) const {
        return x == o.x && y == o.y && style == o.style && pen == o.pen && under == o.under && withUnder == o.withUnder;
    }
};
size_t qHash(const StampKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.x, k.y, k.style, k.pen, k.under, k.withUnder);
}

// Short lines cost little to stroke; a screen draws a few hundred long ones.
constexpr int kStampedLineMinimum = 16;
constexpr qsizetype kLineStampLimit = 512;
constexpr int kStampedEllipseMaximum = 32;
constexpr qsizetype kEllipseStampLimit = 64;

// Text that draws as laid-out glyphs exactly as QPainter::drawText draws it:
// one line of printable characters in a font of cached glyphs, with no
// rotation or scaling in force.
bool DrawsAsLaidOut(const LaidOutText& laid, const QString& text, const QPainter& painter) {
    if (!laid.small || painter.transform().type() > QTransform::TxTranslate) return false;
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
    return true;
}

// A bitmap with its transparent colour made transparent, kept by the
// bitmap's cache key (a changed or new bitmap has a new one): screens draw
// the same few icons on every paint.
constexpr qsizetype kKeyedBitmapLimit = 64;

const QImage& Keyed(const QImage& image, QRgb keyRgb) {
    thread_local QHash<QPair<qint64, QRgb>, QImage> cache;
    const QPair<qint64, QRgb> id{image.cacheKey(), keyRgb};
    auto it = cache.constFind(id);
    if (it != cache.constEnd()) return *it;
    if (cache.size() >= kKeyedBitmapLimit) cache.clear();
    QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < keyed.height(); ++row) {
        QRgb* line = reinterpret_cast<QRgb*>(keyed.scanLine(row));
        for (int col = 0; col < keyed.width(); ++col)
            if ((line[col] & 0x00FFFFFF) == keyRgb) line[col] = 0;
    }
    return *cache.insert(id, std::move(keyed));
}

}  // namespace

DeviceContext::DeviceContext(QPainter& painter) : m_painter(&painter) {
    m_painter->save();
    m_font = m_painter->font();
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    ApplyPen();
    ApplyBrush();
}

DeviceContext::DeviceContext(QPaintDevice* device)
    : m_ownPainter(std::make_unique<QPainter>(device)), m_painter(m_ownPainter.get()) {
    m_painter->save();
    m_font = DialogFont();
    m_painter->setFont(m_font);
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    ApplyPen();
    ApplyBrush();
}

DeviceContext::~DeviceContext() { m_painter->restore(); }

QPen DeviceContext::QtPen(const Pen& pen) const {
    if (pen.IsNull()) return QPen(Qt::NoPen);
    const bool cosmetic = pen.width <= 1 && !(pen.style & PS_GEOMETRIC);
    QPen q(pen.colour, cosmetic ? 1 : pen.width);
    q.setCosmetic(cosmetic);
    if (IsDashed(pen.style)) q.setDashPattern(DashPattern(pen.style));
    if (cosmetic) {
        // A flat end leaves the end point out, as lines did on the original platform.
        q.setCapStyle(Qt::FlatCap);
        q.setJoinStyle(Qt::MiterJoin);
    } else if (pen.style & PS_GEOMETRIC) {
        const unsigned cap = pen.style & PS_ENDCAP_MASK, join = pen.style & PS_JOIN_MASK;
        q.setCapStyle(cap == PS_ENDCAP_SQUARE ? Qt::SquareCap : cap == PS_ENDCAP_FLAT ? Qt::FlatCap : Qt::RoundCap);
        q.setJoinStyle(join == PS_JOIN_BEVEL ? Qt::BevelJoin : join == PS_JOIN_MITER ? Qt::MiterJoin : Qt::RoundJoin);
    } else {
        q.setCapStyle(Qt::RoundCap);
        q.setJoinStyle(Qt::RoundJoin);
    }
    return q;
}

void DeviceContext::ApplyPen() { m_painter->setPen(QtPen(m_pen)); }

void DeviceContext::ApplyBrush() {
    m_painter->setBrush(m_brush.hollow ? QBrush(Qt::NoBrush) : QBrush(m_brush.colour));
}

Pen DeviceContext::SelectPen(const Pen& pen) {
    Pen old = m_pen;
    m_pen = pen;
    ApplyPen();
    return old;
}

Brush DeviceContext::SelectBrush(const Brush& brush) {
    Brush old = m_brush;
    m_brush = brush;
    ApplyBrush();
    return old;
}

QFont DeviceContext::SelectFont(const QFont& font) {
    QFont old = m_font;
    m_font = font;
    m_painter->setFont(m_font);
    return old;
}

QColor DeviceContext::SetTextColor(QColor colour) { return std::exchange(m_textColour, colour); }
QColor DeviceContext::SetBkColor(QColor colour) { return std::exchange(m_bkColour, colour); }
int DeviceContext::SetBkMode(int mode) { return std::exchange(m_bkMode, mode); }
unsigned DeviceContext::SetTextAlign(unsigned align) { return std::exchange(m_textAlign, align); }

// Styled lines fill their gaps with the background colour in OPAQUE mode.
void DeviceContext::StrokeWithBackground(const std::function<void()>& stroke) {
    if (m_bkMode == OPAQUE && IsDashed(m_pen.style)) {
        Pen gap = m_pen;
        gap.style = (gap.style & ~PS_STYLE_MASK) | PS_SOLID;
        gap.colour = m_bkColour;
        m_painter->setPen(QtPen(gap));
        stroke();
        ApplyPen();
    }
    stroke();
}

QPoint DeviceContext::MoveTo(int x, int y) { return std::exchange(m_position, QPoint(x, y)); }

void DeviceContext::LineTo(int x, int y) {
    const QPoint from = m_position, to(x, y);
    m_position = to;
    if (m_pen.IsNull() || from == to) return;
    if (LineFromStamp(from, to)) return;
    StrokeWithBackground([&] { m_painter->drawLine(from, to); });
}

// Grid and limit lines come back on every paint at the same lengths; a
// one-pixel line drawn without smoothing gives whole pixels that move with
// it by whole pixels, so it is stroked once into a transparent stamp and the
// stamp is laid down after that.
bool DeviceContext::LineFromStamp(QPoint from, QPoint to) {
    const int dx = to.x() - from.x(), dy = to.y() - from.y();
    if ((dx != 0 && dy != 0) || std::abs(dx + dy) < kStampedLineMinimum) return false;
    const bool dashed = IsDashed(m_pen.style);
    const bool background = dashed && m_bkMode == OPAQUE;
    const QRect box = QRect(from, to).normalized();
    if (m_pen.width > 1 || (m_pen.style & PS_GEOMETRIC) || m_pen.colour.alpha() != 255 ||
        (background && m_bkColour.alpha() != 255) || !DrawsWholePixelsInPlace(box))
        return false;
    const StampKey key{dx, dy, m_pen.style, m_pen.colour.rgba(), background ? m_bkColour.rgba() : 0, background};
    thread_local QHash<StampKey, QImage> stamps;
    auto it = stamps.constFind(key);
    if (it == stamps.constEnd()) {
        if (stamps.size() >= kLineStampLimit) stamps.clear();
        // A margin of one pixel all round keeps the line clear of the stamp's edges.
        QImage stamp(box.width() + 2, box.height() + 2, QImage::Format_ARGB32_Premultiplied);
        stamp.fill(Qt::transparent);
        {
            QPainter p(&stamp);
            p.translate(1 - box.left(), 1 - box.top());
            QPainter* const target = std::exchange(m_painter, &p);
            ApplyPen();
            StrokeWithBackground([&] { p.drawLine(from, to); });
            m_painter = target;
        }
        it = stamps.insert(key, std::move(stamp));
    }
    m_painter->drawImage(box.topLeft() - QPoint(1, 1), *it);
    return true;
}

// Pixels drawn here land unchanged, whole and in place: no smoothing, no
// see-through, no blending other than over, whole-pixel moves only, and the
// shape wholly on the device, where nothing cuts it.
bool DeviceContext::DrawsWholePixelsInPlace(const QRect& shape) const {
    if (m_painter->testRenderHint(QPainter::Antialiasing) || m_painter->opacity() != 1.0 ||
        m_painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QTransform t = m_painter->deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy())) return false;
    const QPaintDevice* device = m_painter->paintEngine() ? m_painter->paintEngine()->paintDevice() : nullptr;
    return device && QRect(0, 0, device->width(), device->height()).contains(shape.translated(int(t.dx()), int(t.dy())));
}

void DeviceContext::Polyline(const QPoint* points, int count) {
    if (count < 2 || m_pen.IsNull()) return;
    StrokeWithBackground([&] { m_painter->drawPolyline(points, count); });
}

void DeviceContext::PolyLines(const QLine* lines, int count) {
    if (count < 1 || m_pen.IsNull()) return;
    StrokeWithBackground([&] { m_painter->drawLines(lines, count); });
}

void DeviceContext::Rectangle(int left, int top, int right, int bottom) {
    if (right <= left || bottom <= top) return;
    if (m_pen.IsNull()) {
        // Without a pen the filled area is one pixel smaller each way.
        if (!m_brush.hollow) m_painter->fillRect(QRect(left, top, right - left - 1, bottom - top - 1), m_brush.colour);
        return;
    }
    QRect r = OutlineRect(left, top, right, bottom);
    if ((m_pen.style & PS_STYLE_MASK) == PS_INSIDEFRAME && m_pen.width > 1) {
        const int in = m_pen.width / 2;
        r.adjust(in, in, -in, -in);
    }
    if (!m_brush.hollow) m_painter->fillRect(QRect(left, top, right - left, bottom - top), m_brush.colour);
    if (OutlineOnItsFill()) return;
    if (OutlineAsSpans(r)) return;
    const QBrush oldBrush = m_painter->brush();
    m_painter->setBrush(Qt::NoBrush);
    StrokeWithBackground([&] { m_painter->drawRect(r); });
    m_painter->setBrush(oldBrush);
}

// A one-pixel solid outline in the fill's own opaque colour lies on pixels
// the fill has just painted, and would paint them the same again.
bool DeviceContext::OutlineOnItsFill() const {
    return !m_brush.hollow && m_pen.colour == m_brush.colour && m_pen.colour.alpha() == 255 &&
           (m_pen.style & PS_STYLE_MASK) == PS_SOLID && !(m_pen.style & PS_GEOMETRIC) && m_pen.width <= 1 &&
           !m_painter->testRenderHint(QPainter::Antialiasing) && m_painter->opacity() == 1.0 &&
           m_painter->compositionMode() == QPainter::CompositionMode_SourceOver;
}

// A one-pixel solid opaque outline of an upright rectangle covers exactly
// its edge rows and columns: four spans give those pixels without stepping
// along each edge as the line stroker does.
bool DeviceContext::OutlineAsSpans(const QRect& outline) {
    const QColor c = m_pen.colour;
    const int l = outline.left(), tp = outline.top(), w = outline.width() + 1, h = outline.height() + 1;
    // The stroker cuts edges that leave the device and then leaves out a
    // corner; only an outline wholly on the device is drawn the same way.
    if (outline.width() < 1 || outline.height() < 1 || c.alpha() != 255 || (m_pen.style & PS_STYLE_MASK) != PS_SOLID ||
        (m_pen.style & PS_GEOMETRIC) || m_pen.width > 1 || !DrawsWholePixelsInPlace(QRect(l, tp, w, h)))
        return false;
    m_painter->fillRect(QRect(l, tp, w, 1), c);
    m_painter->fillRect(QRect(l, tp + h - 1, w, 1), c);
    m_painter->fillRect(QRect(l, tp + 1, 1, h - 2), c);
    m_painter->fillRect(QRect(l + w - 1, tp + 1, 1, h - 2), c);
    return true;
}

void DeviceContext::Ellipse(int left, int top, int right, int bottom) {
    if (right <= left || bottom <= top) return;
    if (EllipseFromStamp(left, top, right, bottom)) return;
    m_painter->drawEllipse(OutlineRect(left, top, right, bottom));
}

// Chart points are many small ellipses of a few sizes and colours: each kind
// is drawn once into a stamp, as lines are.
bool DeviceContext::EllipseFromStamp(int left, int top, int right, int bottom) {
    const int w = right - left, h = bottom - top;
    if (w > kStampedEllipseMaximum || h > kStampedEllipseMaximum) return false;
    // The painter's own pen and brush draw it: a solid one-pixel pen or none, a solid brush or none, opaque.
    const QPen pen = m_painter->pen();
    const QBrush brush = m_painter->brush();
    const bool outline = pen.style() != Qt::NoPen, filled = brush.style() != Qt::NoBrush;
    if ((outline && (pen.style() != Qt::SolidLine || !pen.isCosmetic() || pen.width() > 1 || pen.color().alpha() != 255)) ||
        (filled && (brush.style() != Qt::SolidPattern || brush.color().alpha() != 255)) ||
        !DrawsWholePixelsInPlace(QRect(left, top, w, h)))
        return false;
    const StampKey key{w, h, outline ? unsigned(pen.width()) + 1 : 0, outline ? pen.color().rgba() : 0,
                       filled ? brush.color().rgba() : 0, filled};
    thread_local QHash<StampKey, QImage> stamps;
    auto it = stamps.constFind(key);
    if (it == stamps.constEnd()) {
        if (stamps.size() >= kEllipseStampLimit) stamps.clear();
        QImage stamp(w + 2, h + 2, QImage::Format_ARGB32_Premultiplied);
        stamp.fill(Qt::transparent);
        {
            QPainter p(&stamp);
            p.setPen(pen);
            p.setBrush(brush);
            p.drawEllipse(OutlineRect(1, 1, w + 1, h + 1));
        }
        it = stamps.insert(key, std::move(stamp));
    }
    m_painter->drawImage(QPoint(left - 1, top - 1), *it);
    return true;
}

void DeviceContext::RoundRect(int left, int top, int right, int bottom, int width, int height) {
    if (right <= left || bottom <= top) return;
    m_painter->drawRoundedRect(QRectF(OutlineRect(left, top, right, bottom)), width / 2.0, height / 2.0,
                               Qt::AbsoluteSize);
}

void DeviceContext::FillSolidRect(int x, int y, int cx, int cy, QColor colour) {
    m_bkColour = colour;
    if (cx > 0 && cy > 0) m_painter->fillRect(QRect(x, y, cx, cy), colour);
}

void DeviceContext::FillRect(const QRect& rect, const Brush& brush) {
    if (!brush.hollow) m_painter->fillRect(rect, brush.colour);
}

void DeviceContext::FrameRect(const QRect& rect, const Brush& brush) {
    if (brush.hollow || rect.width() <= 0 || rect.height() <= 0) return;
    const QColor c = brush.colour;
    m_painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), c);
    m_painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), c);
    m_painter->fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), c);
    m_painter->fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), c);
}

void DeviceContext::SetPixel(int x, int y, QColor colour) { m_painter->fillRect(QRect(x, y, 1, 1), colour); }

QSize DeviceContext::GetTextExtent(const QString& text) const {
    const LaidOutText& laid = LayOut(m_font, text, m_painter->device());
    return QSize(laid.width, laid.ascent + laid.descent);
}

TextMetrics DeviceContext::GetTextMetrics() const {
    const QFontMetrics metrics(m_font, m_painter->device());
    return {metrics.ascent() + metrics.descent(), metrics.ascent(), metrics.descent(), metrics.averageCharWidth()};
}

void DeviceContext::TextOut(int x, int y, const QString& text) {
    const LaidOutText& laid = LayOut(m_font, text, m_painter->device());
    const int width = laid.width, ascent = laid.ascent, descent = laid.descent;
    int left = x;
    if ((m_textAlign & TA_CENTER) == TA_CENTER)
        left = x - width / 2;
    else if (m_textAlign & TA_RIGHT)
        left = x - width;
    int baseline = y + ascent;
    if ((m_textAlign & TA_BASELINE) == TA_BASELINE)
        baseline = y;
    else if (m_textAlign & TA_BOTTOM)
        baseline = y - descent;
    if (m_bkMode == OPAQUE) m_painter->fillRect(QRect(left, baseline - ascent, width, ascent + descent), m_bkColour);
    const QPen oldPen = m_painter->pen();
    m_painter->setPen(m_textColour);
    if (DrawsAsLaidOut(laid, text, *m_painter)) m_painter->drawStaticText(QPoint(left, baseline - ascent), laid.glyphs);
    else m_painter->drawText(QPoint(left, baseline), text);
    m_painter->setPen(oldPen);
}

int DeviceContext::DrawText(const QString& text, QRect& rect, unsigned format) {
    int flags = 0;
    flags |= (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    if (format & DT_SINGLELINE) {
        flags |= Qt::TextSingleLine;
        flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
    }
    if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
    if (format & DT_NOCLIP) flags |= Qt::TextDontClip;
    const QRect bounds = m_painter->boundingRect(rect, flags, text);
    if (format & DT_CALCRECT) {
        rect = QRect(rect.left(), rect.top(), bounds.width(), bounds.height());
        return bounds.height();
    }
    if (m_bkMode == OPAQUE) m_painter->fillRect(bounds.intersected(format & DT_NOCLIP ? bounds : rect), m_bkColour);
    m_painter->save();
    m_painter->setPen(m_textColour);
    m_painter->drawText(rect, flags, text);
    m_painter->restore();
    return bounds.height();
}

void DeviceContext::DrawBitmap(int x, int y, const QImage& image) {
    if (!image.isNull()) m_painter->drawImage(QPoint(x, y), image);
}

void DeviceContext::DrawTransparentBitmap(int x, int y, const QImage& image, QColor key) {
    if (image.isNull()) return;
    m_painter->drawImage(QPoint(x, y), Keyed(image, key.rgb() & 0x00FFFFFF));
}

void DeviceContext::AlphaBlend(const QRect& dest, const QImage& image) {
    if (image.isNull() || dest.isEmpty()) return;
    const QImage source = image.format() == QImage::Format_ARGB32_Premultiplied
                              ? image
                              : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_painter->save();
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_painter->drawImage(dest, source);
    m_painter->restore();
}

void DeviceContext::SelectClipRect(const QRect& rect) { m_painter->setClipRect(rect, Qt::ReplaceClip); }

void DeviceContext::SelectClipRgn(const QRegion& region) { m_painter->setClipRegion(region, Qt::ReplaceClip); }

void DeviceContext::IntersectClipRect(int left, int top, int right, int bottom) {
    const QRect rect(left, top, std::max(0, right - left), std::max(0, bottom - top));
    m_painter->setClipRect(rect, m_painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void DeviceContext::RemoveClip() { m_painter->setClipping(false); }

}  // namespace ui
