// The run curve's two-pixel line is filled as its outline in place of being
// stroked: over thousands of lines of each kind a curve panel draws (and of
// kinds it never draws), the fill must give Qt's stroke of the same line
// pixel for pixel, and where the painter's state does not allow the fill the
// line must be stroked as it is.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPaintEvent>
#include <QPalette>
#include <QRegion>
#include <QWidget>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTransform>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "Strivel/CurveVZK/WideLine.h"

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "wide-line-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);  // widgets too
    return *app;
}

using Line = std::vector<QPoint>;

QPen RunCurvePen(int width = 2) {
    QPen pen(QColor(200, 20, 20), width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::BevelJoin);
    return pen;
}

// A polyline of a sampled curve as the panel reduces it: per pixel column the
// first, lowest, highest and last point, then the points inside straight runs
// left out.
Line Reduced(const std::vector<QPoint>& all) {
    Line columns;
    for (size_t i = 0; i < all.size();) {
        size_t j = i + 1, lo = i, hi = i;
        for (; j < all.size() && all[j].x() == all[i].x(); ++j) {
            if (all[j].y() < all[lo].y()) lo = j;
            if (all[j].y() > all[hi].y()) hi = j;
        }
        size_t previous = all.size();
        for (size_t k : {i, std::min(lo, hi), std::max(lo, hi), j - 1})
            if (k != previous) columns.push_back(all[(previous = k)]);
        i = j;
    }
    if (columns.size() < 3) return columns;
    Line out{columns[0]};
    for (size_t k = 1; k + 1 < columns.size(); ++k) {
        const QPoint a = out.back(), b = columns[k], c = columns[k + 1];
        if (b == a) continue;
        const bool row = a.y() == b.y() && b.y() == c.y() && b.x() != c.x() && (a.x() < b.x()) == (b.x() < c.x());
        const bool column = a.x() == b.x() && b.x() == c.x() && b.y() != c.y() && (a.y() < b.y()) == (b.y() < c.y());
        if (!row && !column) out.push_back(b);
    }
    if (columns.back() != out.back()) out.push_back(columns.back());
    return out;
}

// A crimp-like force curve of n samples with noise, scaled into a plot.
Line CrimpLine(std::mt19937& random) {
    const int n = 500 + int(random() % 6000);
    const double peak = 200 + random() % 300, noise = random() % 4;
    const double xs = double(120 + random() % 150) / n;
    const int left = 40 + int(random() % 30), base = 300 + int(random() % 80);
    std::normal_distribution<double> jitter(0, noise + 0.01);
    std::vector<QPoint> all;
    for (int i = 0; i < n; ++i) {
        const double x = double(i) / n;
        const double s = x > 0.2 && x < 0.8 ? std::sin((x - 0.2) / 0.6 * M_PI) : 0;
        all.emplace_back(left + int(i * xs), base - int(peak * s * s + jitter(random)));
    }
    return Reduced(all);
}

// Random walks of `steps` points; `step` moves the point.
Line Walk(std::mt19937& random, int steps, const std::function<void(std::mt19937&, int&, int&)>& step) {
    Line line;
    int x = 20 + int(random() % 60), y = 40 + int(random() % 300);
    for (int i = 0; i < steps; ++i) {
        line.emplace_back(x, y);
        step(random, x, y);
    }
    return line;
}

struct LineKind {
    const char* name;
    int count;
    std::function<Line(std::mt19937&)> make;
};

const LineKind kKinds[] = {
    {"ReducedCrimpCurves", 400, CrimpLine},
    {"SteepNoiseColumnByColumn", 1500,
     [](std::mt19937& r) {
         return Walk(r, 2 + int(r() % 400), [](std::mt19937& g, int& x, int& y) {
             x += g() % 3 == 0;
             y += int(g() % 41) - 20;
         });
     }},
    {"FlatStepsAndColumns", 1500,
     [](std::mt19937& r) {
         return Walk(r, 2 + int(r() % 400), [](std::mt19937& g, int& x, int& y) {
             if (g() % 2) ++x;
             else y += int(g() % 7) - 3;
         });
     }},
    {"TinyStepsTurningBack", 1500,
     [](std::mt19937& r) {
         return Walk(r, 2 + int(r() % 300), [](std::mt19937& g, int& x, int& y) {
             x += int(g() % 5) - 2;
             y += int(g() % 5) - 2;
         });
     }},
    {"FarPointsSharpTurns", 1500,
     [](std::mt19937& r) {
         return Walk(r, 2 + int(r() % 8), [](std::mt19937& g, int& x, int& y) {
             x = int(g() % 260);
             y = int(g() % 405);
         });
     }},
    {"LeavingTheImage", 800,
     [](std::mt19937& r) {
         return Walk(r, 2 + int(r() % 200), [](std::mt19937& g, int& x, int& y) {
             x += int(g() % 9) - 2;
             y += int(g() % 81) - 40;
             y = std::clamp(y, -60, 470);
         });
     }},
    {"ByHand", 1,
     [](std::mt19937&) {
         return Line{{50, 50}, {50, 80}, {50, 60}, {51, 90}, {52, 90}, {52, 90}, {80, 62}, {80, 120}, {40, 120},
                     {41, 119}, {42, 121}, {43, 118}, {43, 118}, {100, 300}, {101, 200}};
     }},
};

// The painter's state as the panel's run curve has it: no clip, or the
// plot's, on an opaque or a premultiplied surface (the line's pixels are
// then written straight into the image).
struct Surface {
    const char* name;
    QRect clip;
    QImage::Format format = QImage::Format_RGB32;
};
const Surface kSurfaces[] = {{"WholeImage", QRect()},
                             {"ClippedToThePlot", QRect(65, 40, 195, 297)},
                             {"PremultipliedClipped", QRect(65, 40, 195, 297), QImage::Format_ARGB32_Premultiplied}};

QImage Draw(const Line& line, const Surface& surface, bool asOutline) {
    QImage image(260, 405, surface.format);
    image.fill(QColor(255, 200, 200));
    QPainter painter(&image);
    if (!surface.clip.isNull()) painter.setClipRect(surface.clip);
    painter.setPen(RunCurvePen());
    std::vector<QPointF> outline;
    curve::SpanFill fill;
    if (asOutline) curve::DrawWideLine(painter, line.data(), int(line.size()), outline, fill);
    else painter.drawPolyline(line.data(), int(line.size()));
    return image;
}

class WideLineTest : public ::testing::TestWithParam<std::tuple<LineKind, Surface>> {
protected:
    void SetUp() override { App(); }
};

TEST_P(WideLineTest, FilledOutlineEqualsTheStroke) {
    const auto& [kind, surface] = GetParam();
    ASSERT_TRUE(curve::WideLineFillMatchesStroke()) << "the fill is not used on this Qt";
    std::mt19937 random(1234);
    int outlined = 0;
    for (int k = 0; k < kind.count; ++k) {
        const Line line = kind.make(random);
        std::vector<QPointF> outline;
        outlined += curve::WideLineOutline(line.data(), int(line.size()), 2, curve::LineCap::Round, outline);
        const QImage stroked = Draw(line, surface, false);
        const QImage filled = Draw(line, surface, true);
        ASSERT_EQ(stroked, filled) << kind.name << " line " << k << " of " << line.size() << " points";
    }
    // The lines were filled, not stroked again.
    EXPECT_GE(outlined, kind.count * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Lines, WideLineTest, ::testing::Combine(::testing::ValuesIn(kKinds), ::testing::ValuesIn(kSurfaces)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// A polygon filled by the engine with the winding rule in a band's colour,
// on a painter moved to `corner`.
QImage EngineFill(const std::vector<QPointF>& polygon, QPoint corner) {
    QImage image(320, 480, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(247, 195, 234));
    painter.translate(corner);
    painter.drawPolygon(polygon.data(), int(polygon.size()), Qt::WindingFill);
    return image;
}

// The region band's five-pixel square-capped line, filled into a mask on a
// painter moved to the mask's corner: the outline's fill must give what the
// path stroker's outline filled gives.
QImage BandMask(const Line& line, bool asOutline) {
    const QPoint corner(-30, 25);
    std::vector<QPointF> outline;
    if (asOutline && curve::WideLineOutline(line.data(), int(line.size()), 5, curve::LineCap::Square, outline))
        return EngineFill(outline, corner);
    QImage mask(320, 480, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    QPainter painter(&mask);
    painter.setPen(Qt::NoPen);
    painter.translate(corner);
    QPainterPathStroker stroker;
    stroker.setWidth(5);
    stroker.setCapStyle(Qt::SquareCap);
    stroker.setJoinStyle(Qt::BevelJoin);
    QPainterPath path(line.front());
    for (size_t k = 1; k < line.size(); ++k) path.lineTo(line[k]);
    painter.fillPath(stroker.createStroke(path), QColor(247, 195, 234));
    return mask;
}

class BandLineTest : public ::testing::TestWithParam<LineKind> {
protected:
    void SetUp() override { App(); }
};

TEST_P(BandLineTest, FilledOutlineEqualsTheStrokedPath) {
    const LineKind& kind = GetParam();
    ASSERT_TRUE(curve::WideLineFillMatchesStrokedPath()) << "the band's fill is not used on this Qt";
    std::mt19937 random(4321);
    for (int k = 0; k < kind.count; ++k) {
        const Line line = kind.make(random);
        ASSERT_EQ(BandMask(line, false), BandMask(line, true)) << kind.name << " line " << k << " of " << line.size() << " points";
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, BandLineTest, ::testing::ValuesIn(kKinds), [](const auto& info) { return std::string(info.param.name); });

// The band's fills are laid from spans found without a painter: over the
// outlines of every kind of line at both widths, and over polygons that
// cross themselves at points off the pixel grid, the spans must cover the
// pixels the engine's fill covers, rows cut at the image's top and bottom.

// Null when the spans are refused (a point left or right of the image).
QImage SpanFill(std::vector<QPointF> polygon, QPoint corner) {
    QImage image(320, 480, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (QPointF& p : polygon) p += corner;
    curve::SpanFill fill;
    if (!fill.Fill(polygon.data(), int(polygon.size()), image.rect())) return QImage();
    int y = -1, x = 0;
    for (const curve::FillSpan& span : fill.Spans()) {
        EXPECT_TRUE(span.y > y || (span.y == y && span.x > x)) << "spans in order, apart";
        EXPECT_LT(span.x, span.end);
        y = span.y;
        x = span.end;
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(span.y));
        std::fill(row + span.x, row + span.end, QColor(247, 195, 234).rgba());
    }
    return image;
}

class SpanFillTest : public BandLineTest {};

TEST_P(SpanFillTest, SpansCoverWhatTheEngineFills) {
    const LineKind& kind = GetParam();
    ASSERT_TRUE(curve::SpanFillMatchesPolygonFill()) << "the spans are not used on this Qt";
    std::mt19937 random(2468);
    int filled = 0, outlines = 0;
    for (int k = 0; k < kind.count; ++k) {
        const Line line = kind.make(random);
        for (const auto& [width, cap] : {std::pair(2.0, curve::LineCap::Round), std::pair(5.0, curve::LineCap::Square)}) {
            std::vector<QPointF> outline;
            if (!curve::WideLineOutline(line.data(), int(line.size()), width, cap, outline)) continue;
            ++outlines;
            const QPoint corner(int(random() % 40) - 20, int(random() % 60) - 30);
            const QImage spans = SpanFill(outline, corner);
            if (spans.isNull()) continue;
            ++filled;
            ASSERT_EQ(spans, EngineFill(outline, corner)) << kind.name << " line " << k << ", width " << width;
        }
    }
    if (std::string(kind.name) != "LeavingTheImage") {
        EXPECT_GE(filled, outlines * 9 / 10) << "the spans were found";
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, SpanFillTest, ::testing::ValuesIn(kKinds), [](const auto& info) { return std::string(info.param.name); });

TEST(SpanFill, CrossingPolygonsOffTheGridAreFilledByTheWindingRule) {
    App();
    std::mt19937 random(97531);
    std::uniform_real_distribution<double> x(1, 318), y(-40, 520), near(-3, 3);
    for (int k = 0; k < 3000; ++k) {
        std::vector<QPointF> polygon;
        const int n = 3 + int(random() % 30);
        for (int i = 0; i < n; ++i) {
            // Some points on the grid, on half pixels and next to others.
            QPointF p = k % 3 == 0 || polygon.empty() ? QPointF(x(random), y(random)) : polygon.back() + QPointF(near(random), near(random) * 20);
            if (k % 5 == 1) p = QPointF(std::round(p.x()), std::round(p.y()));
            if (k % 5 == 2) p = QPointF(std::floor(p.x()) + 0.5, std::floor(p.y()) + 0.5);
            p.setX(std::clamp(p.x(), 0.0, 319.0));
            polygon.push_back(p);
        }
        const QImage spans = SpanFill(polygon, QPoint());
        ASSERT_FALSE(spans.isNull()) << "polygon " << k;
        ASSERT_EQ(spans, EngineFill(polygon, QPoint())) << "polygon " << k << " of " << n << " points";
    }
    // A point beyond the image's side is left to the engine.
    curve::SpanFill fill;
    const std::vector<QPointF> wide{{-2, 10}, {50, 10}, {50, 40}};
    EXPECT_FALSE(fill.Fill(wide.data(), int(wide.size()), QRect(0, 0, 320, 480)));
    EXPECT_TRUE(fill.Spans().empty());
    // So is one far above or below it, or not a number.
    for (double y : {-1e12, 1e12, std::nan("")}) {
        const std::vector<QPointF> far{{10, 10}, {50, y}, {50, 40}};
        EXPECT_FALSE(fill.Fill(far.data(), int(far.size()), QRect(0, 0, 320, 480))) << y;
    }
}

// A line that ends where it began is closed by the stroker; no outline stands
// for it and it is stroked.
TEST(WideLine, AClosedLineIsStroked) {
    App();
    const Line closed{{50, 50}, {90, 60}, {70, 120}, {50, 50}};
    std::vector<QPointF> outline;
    EXPECT_FALSE(curve::WideLineOutline(closed.data(), int(closed.size()), 2, curve::LineCap::Round, outline));
    EXPECT_TRUE(outline.empty());
    EXPECT_EQ(Draw(closed, kSurfaces[0], true), Draw(closed, kSurfaces[0], false));
}

// Painter states the outline does not stand for: the line is stroked.
TEST(WideLine, OtherPainterStatesStrokeTheLine) {
    App();
    std::mt19937 random(99);
    const Line line = CrimpLine(random);
    struct State {
        const char* name;
        std::function<void(QPainter&)> set;
    };
    const State states[] = {
        {"Antialiased", [](QPainter& p) { p.setRenderHint(QPainter::Antialiasing); }},
        {"Moved", [](QPainter& p) { p.translate(3.5, 2); }},
        {"Scaled", [](QPainter& p) { p.scale(1.5, 0.7); }},
        {"SquareCaps", [](QPainter& p) { QPen pen = RunCurvePen(); pen.setCapStyle(Qt::SquareCap); p.setPen(pen); }},
        {"RoundJoins", [](QPainter& p) { QPen pen = RunCurvePen(); pen.setJoinStyle(Qt::RoundJoin); p.setPen(pen); }},
        {"Dashed", [](QPainter& p) { QPen pen = RunCurvePen(); pen.setStyle(Qt::DashLine); p.setPen(pen); }},
        {"Cosmetic", [](QPainter& p) { QPen pen = RunCurvePen(); pen.setCosmetic(true); p.setPen(pen); }},
        {"FiveWide", [](QPainter& p) { p.setPen(RunCurvePen(5)); }},
        // The outline is filled by the engine: its pixels are blended or cut.
        {"SeeThroughPen", [](QPainter& p) { QPen pen = RunCurvePen(); pen.setColor(QColor(200, 20, 20, 120)); p.setPen(pen); }},
        {"HalfOpacity", [](QPainter& p) { p.setOpacity(0.5); }},
        {"Multiplied", [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Multiply); }},
        {"ClipOfTwoRectangles",
         [](QPainter& p) { p.setClipRegion(QRegion(60, 40, 80, 300) + QRegion(150, 100, 90, 200)); }},
    };
    for (const State& state : states) {
        QImage stroked(260, 405, QImage::Format_RGB32), drawn(260, 405, QImage::Format_RGB32);
        stroked.fill(QColor(120, 160, 200));
        drawn.fill(QColor(120, 160, 200));
        std::vector<QPointF> outline;
        for (QImage* image : {&stroked, &drawn}) {
            QPainter painter(image);
            painter.setPen(RunCurvePen());
            state.set(painter);
            curve::SpanFill fill;
            if (image == &drawn) curve::DrawWideLine(painter, line.data(), int(line.size()), outline, fill);
            else painter.drawPolyline(line.data(), int(line.size()));
        }
        EXPECT_EQ(stroked, drawn) << state.name;
    }
}

// On a widget the painter paints its window's image, at the widget's place
// and within the paint's region: the line must land where the stroke lands,
// also when only a part of the window is painted, and with a clip of its own.
class LineWidget : public QWidget {
public:
    LineWidget(QWidget* parent, Line line, bool asOutline, QRect clip)
        : QWidget(parent), m_line(std::move(line)), m_asOutline(asOutline), m_clip(clip) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(255, 200, 200));
        if (!m_clip.isNull()) painter.setClipRect(m_clip);
        painter.setPen(RunCurvePen());
        std::vector<QPointF> outline;
        curve::SpanFill fill;
        if (m_asOutline) curve::DrawWideLine(painter, m_line.data(), int(m_line.size()), outline, fill);
        else painter.drawPolyline(m_line.data(), int(m_line.size()));
    }

private:
    Line m_line;
    bool m_asOutline;
    QRect m_clip;
};

QImage RenderWindow(const Line& line, bool asOutline, QRect clip, const QRegion& region) {
    QWidget window;
    window.resize(340, 460);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(200, 255, 200));
    window.setPalette(palette);
    LineWidget panel(&window, line, asOutline, clip);
    panel.setGeometry(37, 23, 260, 405);
    QImage image(340, 460, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    window.render(&image, QPoint(), region);
    return image;
}

TEST(WideLine, OnAWidgetTheLineLandsWhereTheStrokeLands) {
    App();
    std::mt19937 random(777);
    struct Paint {
        const char* name;
        QRect clip;
        QRegion region;
    };
    const Paint paints[] = {
        {"WholeWindow", QRect(), QRegion()},
        {"PartOfTheWindow", QRect(), QRegion(60, 80, 150, 200)},
        {"PartAndItsOwnClip", QRect(28, 17, 195, 297), QRegion(45, 30, 200, 300)},
        {"TwoParts", QRect(), QRegion(40, 40, 60, 300) + QRegion(160, 100, 100, 200)},
    };
    for (int k = 0; k < 40; ++k) {
        const Line line = k % 2 ? CrimpLine(random) : kKinds[1].make(random);
        for (const Paint& paint : paints)
            ASSERT_EQ(RenderWindow(line, true, paint.clip, paint.region), RenderWindow(line, false, paint.clip, paint.region))
                << paint.name << ", line " << k;
    }
}

}  // namespace
