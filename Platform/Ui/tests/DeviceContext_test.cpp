/*
 * Draws on small in-memory images through DeviceContext and checks the pixels against fixed
 * colours, against the bounds of the ink, or against the same shape drawn directly by QPainter.
 * The usual path is a white canvas, a drawing step in a scope that ends before the image is read,
 * and then a look at single pixels or the whole picture. The comparison tests give both routes the
 * same shift, clip or transform, so that a difference points at DeviceContext's own way of
 * drawing. Several repeat their drawing, because stamps and text layouts are kept between calls
 * and must give the same pixels when used again.
 */
#include "Platform/Ui/DeviceContext.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTransform>

#include <functional>
#include <string_view>
#include <vector>

#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/tests/UiTest.h"

using namespace ui;

namespace {

const QRgb kWhite = qRgb(255, 255, 255), kBlack = qRgb(0, 0, 0), kRed = qRgb(255, 0, 0),
           kBlue = qRgb(0, 0, 255), kGreen = qRgb(0, 255, 0);

QImage Canvas(int w = 16, int h = 12) {
    QImage image(w, h, QImage::Format_RGB32);
    // A new QImage starts with undefined pixels. The fill is what lets untouched places count as
    // white and compare equal between two canvases.
    image.fill(kWhite);
    return image;
}

QImage Paint(const std::function<void(DeviceContext&)>& draw, int w = 16, int h = 12) {
    QImage image = Canvas(w, h);
    {
        // The context goes out of scope before the image is returned, so whatever painting it has
        // open on the image ends first.
        DeviceContext dc(&image);
        draw(dc);
    }
    return image;
}

// Forces the alpha byte to 255 so that only red, green and blue are compared. The colour constants
// are opaque, so a stored 0x00FF0000 still equals kRed.
QRgb At(const QImage& image, int x, int y) { return (image.pixel(x, y) & 0x00FFFFFF) | 0xFF000000; }

// The pixels where two pictures of one size differ, "" when none.
std::string Differences(const QImage& a, const QImage& b) {
    // Goes row by row, so a failed check prints the places from top to bottom; a mismatch in
    // column 3 of row 4 adds "3,4 ".
    std::string out;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (At(a, x, y) != At(b, x, y))
                out += std::to_string(x) + "," + std::to_string(y) + " ";
    return out;
}

// The pen the device context draws a solid one-pixel line with, set on a
// plain painter to draw the same shape the painter's own way.
QPen OnePixelPen(QColor colour) {
    QPen pen(colour, 1);
    // A cosmetic pen stays one pixel wide whatever the painter's transform.
    pen.setCosmetic(true);
    // QPen's default square cap would carry a line half a pen width past its ends, and its default
    // bevel join would cut the corners of an outline; flat and mitre avoid both.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// The smallest rectangle that holds every pixel different from white.
QRect Ink(const QImage& image) {
    // Uniting a null rectangle with another gives the other one, so the first inked pixel starts
    // the box. A picture left white returns an empty rectangle, which the text tests rule out
    // before they judge positions.
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (At(image, x, y) != kWhite) ink |= QRect(x, y, 1, 1);
    return ink;
}

// The application is asked for once, before the suite's first test, because Qt's fonts and text
// drawing depend on it.
class DeviceContextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { uitest::App(); }
};

// One drawing and the pixels to probe after it, as x, y and colour. Probes on both sides of an
// edge catch a shape that is one pixel too large as well as one that is too small.
struct PixelCase {
    const char* name;
    std::function<void(DeviceContext&)> draw;
    std::vector<std::tuple<int, int, QRgb>> expected;
};

TEST_F(DeviceContextTest, ShapesExcludeTheirRightAndBottomEdgesAndLinesTheirEndPoint) {
    const PixelCase cases[] = {
        {"rectangle outline and fill",
         [](DeviceContext& dc) {
             dc.SelectPen(Pen(PS_SOLID, 1, Qt::black));
             dc.SelectBrush(Brush(Qt::red));
             // Right 7 and bottom 6 lie outside the shape: the outline runs along columns 2 and 6
             // and rows 2 and 5, which leaves columns 3 to 5 and rows 3 to 4 for the red fill.
             dc.Rectangle(2, 2, 7, 6);
         },
         {{2, 2, kBlack}, {6, 2, kBlack}, {2, 5, kBlack}, {6, 5, kBlack}, {4, 3, kRed},
          {7, 3, kWhite}, {4, 6, kWhite}, {1, 1, kWhite}}},
        {"rectangle without a pen is one pixel smaller",
         [](DeviceContext& dc) {
             dc.SelectPen(Pen(PS_NULL, 1, Qt::black));
             dc.SelectBrush(Brush(Qt::red));
             // Without a pen the fill takes over the left column and top row of the outline but
             // not its right column and bottom row. It covers columns 2 to 5 and rows 2 to 4, so
             // (6, 4) and (5, 5) stay white.
             dc.Rectangle(2, 2, 7, 6);
         },
         {{2, 2, kRed}, {5, 4, kRed}, {6, 4, kWhite}, {5, 5, kWhite}}},
        {"hollow brush keeps the inside",
         [](DeviceContext& dc) {
             // No pen is selected here, so the black outline also shows what the context's default
             // pen is.
             dc.SelectBrush(Brush::Null());
             dc.Rectangle(2, 2, 7, 6);
         },
         {{2, 2, kBlack}, {4, 3, kWhite}}},
        {"horizontal line",
         [](DeviceContext& dc) {
             dc.MoveTo(1, 1);
             // The line paints columns 1 to 5, five pixels for a distance of five; column 6 is
             // left to whatever is drawn next from there.
             dc.LineTo(6, 1);
         },
         {{1, 1, kBlack}, {5, 1, kBlack}, {6, 1, kWhite}}},
        {"vertical line",
         [](DeviceContext& dc) {
             dc.MoveTo(3, 2);
             dc.LineTo(3, 8);
         },
         {{3, 2, kBlack}, {3, 7, kBlack}, {3, 8, kWhite}}},
        {"solid fill",
         [](DeviceContext& dc) { dc.FillSolidRect(3, 3, 4, 2, Qt::blue); },
         {{3, 3, kBlue}, {6, 4, kBlue}, {7, 4, kWhite}, {6, 5, kWhite}}},
        {"frame",
         [](DeviceContext& dc) { dc.FrameRect(QRect(2, 2, 5, 4), Brush(Qt::green)); },
         {{2, 2, kGreen}, {6, 5, kGreen}, {4, 3, kWhite}, {7, 5, kWhite}}},
        {"clip",
         [](DeviceContext& dc) {
             dc.IntersectClipRect(0, 0, 4, 4);
             // The last two numbers are a width and a height here, not edges as in Rectangle. The
             // fill would reach from 2 to 7 both ways, and the clip leaves 2 to 3 of it.
             dc.FillSolidRect(2, 2, 6, 6, Qt::blue);
             dc.RemoveClip();
             // This pixel is outside the earlier clip, so it turns red only if RemoveClip really
             // lifted it.
             dc.SetPixel(10, 10, Qt::red);
         },
         {{3, 3, kBlue}, {4, 3, kWhite}, {3, 4, kWhite}, {10, 10, kRed}}},
        {"opaque dashes fill their gaps with the background colour",
         [](DeviceContext& dc) {
             // The background mode starts out opaque, so the first line needs no SetBkMode. Dots
             // are three pixels on and three off, which puts x 0 in a dot and x 4 in a gap: blue
             // on row 1, untouched white on row 3.
             dc.SelectPen(Pen(PS_DOT, 1, Qt::black));
             dc.SetBkColor(Qt::blue);
             dc.MoveTo(0, 1);
             dc.LineTo(12, 1);
             dc.SetBkMode(TRANSPARENT);
             dc.MoveTo(0, 3);
             dc.LineTo(12, 3);
         },
         {{0, 1, kBlack}, {4, 1, kBlue}, {0, 3, kBlack}, {4, 3, kWhite}}},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case draws through a context of its own on a fresh canvas, so a pen, mode or clip
        // set by one case cannot reach the next.
        const QImage image = Paint(c.draw);
        for (auto [x, y, colour] : c.expected)
            EXPECT_EQ(At(image, x, y), colour) << "at " << x << "," << y;
    }
}

// A solid one-pixel outline is laid down as spans; it must cover the pixels
// the painter's own stroke of the rectangle covers, wherever it lies.
TEST_F(DeviceContextTest, ASolidOutlineCoversThePixelsOfTheStrokedRectangle) {
    struct Case {
        const char* name;
        // Built from two points so that right() and bottom() give back the numbers as written.
        // QRect counts both corners as inside, so for 2 to 7 its width() says 6 where the drawn
        // shape is 5 wide; the test subtracts the edges itself for that reason.
        QRect shape;  // left, top, right, bottom as the call takes them
        QPoint shift;
        QRect clip;
        bool hollow;
    };
    // From 3 to 5 the shape is 2x2 and all outline, with no inside left to fill. Other cases cross
    // the edges of the 32x24 canvas, where the spans have to be cut: moved by (-3, 20), rows 1 to
    // 5 land on 21 to 25 and the last two fall off.
    const Case cases[] = {
        {"small and filled", QRect(QPoint(2, 2), QPoint(7, 6)), {}, {}, false},
        {"two pixels each way", QRect(QPoint(3, 3), QPoint(5, 5)), {}, {}, false},
        {"hollow and wide", QRect(QPoint(0, 1), QPoint(30, 9)), {}, {}, true},
        {"along the canvas's edges", QRect(QPoint(0, 0), QPoint(32, 24)), {}, {}, true},
        {"off the left and top", QRect(QPoint(-4, -3), QPoint(9, 20)), {}, {}, true},
        {"off the right and bottom", QRect(QPoint(20, 10), QPoint(40, 30)), {}, {}, false},
        {"moved off the canvas", QRect(QPoint(1, 1), QPoint(8, 6)), {-3, 20}, {}, false},
        {"through a moved painter", QRect(QPoint(1, 1), QPoint(8, 6)), {3, 2}, {}, false},
        {"inside a clip", QRect(QPoint(1, 1), QPoint(14, 10)), {}, QRect(4, 0, 6, 5), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto prepare = [&](QPainter& p) {
            p.translate(c.shift);
            // A null rectangle stands for no clip; set as a clip it would hide everything. The
            // shift comes first, so a clip is read in the shifted coordinates.
            if (!c.clip.isNull()) p.setClipRect(c.clip);
        };
        QImage spans = Canvas(32, 24);
        {
            QPainter p(&spans);
            prepare(p);
            // The context is put on a painter that is already shifted and clipped, so its spans
            // have to follow that painter's state and not plain image coordinates.
            DeviceContext dc(p);
            dc.SelectPen(Pen(PS_SOLID, 1, Qt::blue));
            dc.SelectBrush(c.hollow ? Brush::Null() : Brush(Qt::red));
            const QRect& r = c.shape;
            dc.Rectangle(r.left(), r.top(), r.right(), r.bottom());
        }
        QImage stroked = Canvas(32, 24);
        {
            QPainter p(&stroked);
            prepare(p);
            const QRect& r = c.shape;
            if (!c.hollow) p.fillRect(QRect(r.left(), r.top(), r.right() - r.left(), r.bottom() - r.top()), Qt::red);
            QPen pen = OnePixelPen(Qt::blue);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // The stroke of drawRect reaches one pixel beyond the width it is given, hence the
            // extra minus one: for 2 to 7 a width of 4 puts the right side on column 6. It is
            // drawn after the fill, so the outline covers the fill's border.
            p.drawRect(QRect(r.left(), r.top(), r.right() - r.left() - 1, r.bottom() - r.top() - 1));
        }
        EXPECT_EQ(Differences(spans, stroked), "");
    }
}

// Long straight lines are laid down from stamps made once; every one must
// give the pixels the painter's own stroke gives there, the first time and
// again, at any place, in every pen style, with the gaps of dashes filled or not.
TEST_F(DeviceContextTest, ALongStraightLineCoversThePixelsOfItsStroke) {
    struct Style {
        unsigned style;
        QList<qreal> dashes;
    };
    // The numbers are alternating on and off lengths in pen widths, which are pixels for this pen,
    // so PS_DASH is 18 on and 6 off. They state the pattern the context has to produce; an empty
    // list means a line without gaps.
    const Style styles[] = {{PS_SOLID, {}}, {PS_DASH, {18, 6}}, {PS_DOT, {3, 3}}, {PS_DASHDOT, {9, 6, 3, 6}}};
    struct Run {
        const char* name;
        QPoint from, to;
    };
    // Direction matters because a dash pattern starts at the from point: going right from 2 and
    // going left from 61 put the gaps in different columns. The run further on is 59 long like the
    // first, so a stamp made for one fits the other.
    const Run runs[] = {
        {"rightwards", {2, 3}, {61, 3}},
        {"leftwards", {61, 7}, {2, 7}},
        {"downwards", {5, 1}, {5, 40}},
        {"upwards", {9, 40}, {9, 1}},
        {"the same run further on", {3, 11}, {62, 11}},
        {"along the canvas's last row", {0, 47}, {63, 47}},
    };
    for (const Style& st : styles)
        for (int mode : {TRANSPARENT, OPAQUE})
            for (QPoint shift : {QPoint(), QPoint(1, 2)}) {
                QImage stamped = Canvas(64, 48), stroked = Canvas(64, 48);
                {
                    QPainter p(&stamped);
                    p.translate(shift);
                    DeviceContext dc(p);
                    dc.SelectPen(Pen(st.style, 1, Qt::blue));
                    dc.SetBkMode(mode);
                    dc.SetBkColor(Qt::red);
                    // The second pass repeats every run two rows lower, so lines that were already
                    // drawn once are drawn again at another place. The run on row 47 moves to row
                    // 49 and must leave no trace on the 48-row canvas.
                    for (int twice = 0; twice < 2; ++twice)
                        for (const Run& r : runs) {
                            dc.MoveTo(r.from.x(), r.from.y() + 2 * twice);
                            dc.LineTo(r.to.x(), r.to.y() + 2 * twice);
                        }
                }
                {
                    QPainter p(&stroked);
                    p.translate(shift);
                    QPen pen = OnePixelPen(Qt::blue);
                    if (!st.dashes.isEmpty()) pen.setDashPattern(st.dashes);
                    QPen gaps = pen;
                    // The copy carries any dash pattern along; a solid style drops it, so this pen
                    // paints the whole length of the line.
                    gaps.setStyle(Qt::SolidLine);
                    gaps.setColor(Qt::red);
                    // The runs cross and the passes overlap, so the order has to match the one
                    // above for the same colour to end up on top.
                    for (int twice = 0; twice < 2; ++twice)
                        for (const Run& r : runs) {
                            const QPoint a(r.from.x(), r.from.y() + 2 * twice), b(r.to.x(), r.to.y() + 2 * twice);
                            // The opaque reference is a full red line with the dashes laid over
                            // it, which leaves red just in the gaps. A solid line has no gaps and
                            // needs no red underneath.
                            if (mode == OPAQUE && !st.dashes.isEmpty()) {
                                p.setPen(gaps);
                                p.drawLine(a, b);
                            }
                            p.setPen(pen);
                            p.drawLine(a, b);
                        }
                }
                EXPECT_EQ(Differences(stamped, stroked), "")
                    << "style " << st.style << (mode == OPAQUE ? ", gaps filled" : ", gaps open") << ", moved by "
                    << shift.x() << "," << shift.y();
            }
}

// Small ellipses come from stamps as well: each must cover the pixels of
// the painter's own ellipse there, with or without outline and fill.
TEST_F(DeviceContextTest, ASmallEllipseCoversThePixelsOfThePaintersEllipse) {
    // The first two are both 5x5 at different places, so one stamp can serve both. The others vary
    // the proportions, go down to a single pixel, where the reference is asked for an ellipse of
    // width and height 0, and up to 34x34; the last crosses the right and bottom edges of the
    // 64x48 canvas.
    const QRect shapes[] = {QRect(QPoint(2, 2), QPoint(7, 7)),   QRect(QPoint(10, 3), QPoint(15, 8)),
                            QRect(QPoint(20, 1), QPoint(24, 7)), QRect(QPoint(1, 12), QPoint(13, 16)),
                            QRect(QPoint(3, 20), QPoint(4, 21)), QRect(QPoint(26, 10), QPoint(60, 44)),
                            QRect(QPoint(60, 40), QPoint(70, 50))};
    for (bool outline : {true, false})
        for (bool filled : {true, false})
            for (QPoint shift : {QPoint(), QPoint(2, 1)}) {
                // With neither outline nor fill both pictures would stay white and the comparison
                // would prove nothing.
                if (!outline && !filled) continue;
                QImage stamped = Canvas(64, 48), painted = Canvas(64, 48);
                {
                    QPainter p(&stamped);
                    p.translate(shift);
                    DeviceContext dc(p);
                    dc.SelectPen(outline ? Pen(PS_SOLID, 1, Qt::blue) : Pen(PS_NULL, 1, Qt::blue));
                    dc.SelectBrush(filled ? Brush(Qt::red) : Brush::Null());
                    // The second pass lies one pixel further right and overlaps the first, so the
                    // reference below has to draw in the same order.
                    for (int twice = 0; twice < 2; ++twice)
                        for (const QRect& r : shapes)
                            dc.Ellipse(r.left() + twice, r.top(), r.right() + twice, r.bottom());
                }
                {
                    QPainter p(&painted);
                    p.translate(shift);
                    QPen pen = OnePixelPen(Qt::blue);
                    p.setPen(outline ? pen : QPen(Qt::NoPen));
                    p.setBrush(filled ? QBrush(Qt::red) : QBrush(Qt::NoBrush));
                    for (int twice = 0; twice < 2; ++twice)
                        for (const QRect& r : shapes)
                            p.drawEllipse(QRect(r.left() + twice, r.top(), r.right() - r.left() - 1, r.bottom() - r.top() - 1));
                }
                EXPECT_EQ(Differences(stamped, painted), "")
                    << (outline ? "outlined" : "no outline") << (filled ? ", filled" : ", hollow") << ", moved by "
                    << shift.x() << "," << shift.y();
            }
}

TEST_F(DeviceContextTest, StateFollowsTheOriginalRules) {
    // No pixel is looked at in this test, so the context may stay open on the image to the end.
    QImage image = Canvas();
    DeviceContext dc(&image);
    // The defaults: black text on an opaque white background, left-top.
    EXPECT_EQ(dc.GetBkMode(), OPAQUE);
    EXPECT_EQ(dc.GetTextAlign(), TA_LEFT | TA_TOP);
    EXPECT_EQ(dc.GetBkColor(), QColor(Qt::white));
    // A solid fill leaves its colour as the background colour.
    dc.FillSolidRect(0, 0, 2, 2, Qt::red);
    EXPECT_EQ(dc.GetBkColor(), QColor(Qt::red));
    // Each select gives back what was selected before.
    const Pen first = dc.SelectPen(Pen(PS_DASH, 2, Qt::blue));
    EXPECT_EQ(first.colour, QColor(Qt::black));
    EXPECT_EQ(dc.SelectPen(first).style, unsigned(PS_DASH));
    EXPECT_EQ(dc.SetTextAlign(TA_RIGHT | TA_BASELINE), unsigned(TA_LEFT | TA_TOP));
}

TEST_F(DeviceContextTest, TextIsPlacedByItsAlignmentPoint) {
    const QFont font = MakeFont(-20, FW_BOLD, "MS Shell Dlg");
    struct Case {
        const char* name;
        unsigned align;
        // A condition on the ink's bounds instead of exact pixels, since the shapes of the letters
        // depend on the font in use. The ascent is passed in because it is known only once the
        // font is selected.
        std::function<bool(const QRect& ink, int ascent)> holds;
    };
    // The middle of the 120x60 canvas, which leaves room for the text on whichever side of the
    // point the alignment puts it.
    const int x = 60, y = 30;
    const Case cases[] = {
        {"left top: ink right of x, below y", TA_LEFT | TA_TOP,
         [&](const QRect& ink, int) { return ink.left() >= x && ink.top() >= y; }},
        {"right baseline: ink left of x, sitting on y", TA_RIGHT | TA_BASELINE,
         [&](const QRect& ink, int ascent) {
             // With y at 30 the lowest inked row has to be 28 or 29: above the baseline row, but
             // at most one row short of touching it.
             return ink.right() < x && ink.bottom() < y && ink.bottom() >= y - 2 && ink.top() >= y - ascent;
         }},
        {"centre top: ink around x", TA_CENTER | TA_TOP,
         [&](const QRect& ink, int) { return ink.left() < x && ink.right() > x && ink.top() >= y; }},
        {"left bottom: ink above y", TA_LEFT | TA_BOTTOM,
         [&](const QRect& ink, int) { return ink.left() >= x && ink.bottom() < y; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int ascent = 0;
        const QImage image = Paint(
            [&](DeviceContext& dc) {
                dc.SelectFont(font);
                dc.SetBkMode(TRANSPARENT);
                dc.SetTextAlign(c.align);
                // Taken while the font is selected, and stored outside the drawing because the
                // condition is checked only after the context is gone.
                ascent = dc.GetTextMetrics().ascent;
                // These capitals have no descenders, so the ink's lower edge marks the baseline.
                dc.TextOut(x, y, "HEH");
            },
            120, 60);
        const QRect ink = Ink(image);
        // A null rectangle has a right edge of -1, which would pass for ink left of x; a text that
        // drew nothing has to stop here.
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_TRUE(c.holds(ink, ascent)) << "ink " << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
    }
}

TEST_F(DeviceContextTest, OpaqueTextFillsItsCellWithTheBackgroundColour) {
    for (int mode : {OPAQUE, TRANSPARENT}) {
        const QImage image = Paint(
            [&](DeviceContext& dc) {
                dc.SelectFont(MakeFont(-16, FW_NORMAL, "Arial"));
                dc.SetBkMode(mode);
                dc.SetBkColor(Qt::blue);
                dc.SetTextColor(Qt::red);
                // No alignment is set, so the default puts the top-left corner of the cell at (2,
                // 2), the pixel read below. Blue background and red text keep a filled cell apart
                // from the letter itself.
                dc.TextOut(2, 2, "i");
            },
            30, 30);
        // The top-left corner of the cell holds no ink of an "i".
        EXPECT_EQ(At(image, 2, 2), mode == OPAQUE ? kBlue : kWhite) << mode;
    }
}

TEST_F(DeviceContextTest, BitmapsWithATransparentColourAndAlphaBlending) {
    QImage keyed(3, 1, QImage::Format_RGB32);
    keyed.setPixel(0, 0, kWhite);
    keyed.setPixel(1, 0, kRed);
    keyed.setPixel(2, 0, kWhite);
    QImage halfWhite(2, 2, QImage::Format_ARGB32);
    halfWhite.fill(qRgba(255, 255, 255, 128));

    QImage image = Canvas();
    // Black instead of the canvas's white, so that a white key pixel copied by mistake would show.
    image.fill(kBlack);
    {
        DeviceContext dc(&image);
        dc.DrawTransparentBitmap(1, 1, keyed, Qt::white);
        // The 2x2 picture is stretched over columns and rows 8 to 11, and x 12 is the first column
        // outside. White at alpha 128 over black gives a grey of about 128; the check allows 2
        // either way for rounding.
        dc.AlphaBlend(QRect(8, 8, 4, 4), halfWhite);
    }
    EXPECT_EQ(At(image, 1, 1), kBlack);
    EXPECT_EQ(At(image, 2, 1), kRed);
    EXPECT_EQ(At(image, 3, 1), kBlack);
    // Scaled into the whole rectangle, half of white over black.
    for (auto [x, y] : {std::pair{8, 8}, std::pair{11, 11}}) {
        const int grey = qRed(image.pixel(x, y));
        EXPECT_NEAR(grey, 128, 2);
    }
    EXPECT_EQ(At(image, 12, 11), kBlack);
}

// A bitmap drawn once and drawn again, after it changed or with another
// transparent colour, shows what it holds then.
TEST_F(DeviceContextTest, ATransparentBitmapDrawnAgainShowsItsChangesAndItsKeyColour) {
    QImage icon(2, 1, QImage::Format_RGB32);
    icon.setPixel(0, 0, kWhite);
    icon.setPixel(1, 0, kRed);
    // The bitmap is captured by reference, so each call draws the pixels it holds at that moment,
    // always at the same place on a fresh black image.
    auto draw = [&](QColor key) {
        QImage image = Canvas();
        image.fill(kBlack);
        {
            DeviceContext dc(&image);
            dc.DrawTransparentBitmap(1, 1, icon, key);
        }
        return std::pair{At(image, 1, 1), At(image, 2, 1)};
    };
    EXPECT_EQ(draw(Qt::white), std::pair(kBlack, kRed));
    // With red as the key the roles swap: the white pixel is copied and the red one lets the black
    // through. A picture kept from the call before would still show red.
    EXPECT_EQ(draw(Qt::red), std::pair(kWhite, kBlack)) << "the same bitmap with another transparent colour";
    icon.setPixel(1, 0, kBlue);
    EXPECT_EQ(draw(Qt::white), std::pair(kBlack, kBlue)) << "the bitmap changed since it was drawn";
    // QImage copies share their pixels until one is written, so with this copy alive the next
    // setPixel moves icon to a buffer of its own. The change has to be noticed then as well as
    // when the pixels change in place.
    [[maybe_unused]] const QImage before = icon;
    icon.setPixel(0, 0, kRed);
    EXPECT_EQ(draw(Qt::white), std::pair(kRed, kBlue)) << "changed while a copy of the old one lives";
}

TEST_F(DeviceContextTest, DrawTextCentresInARectangleAndMeasures) {
    QRect measured(0, 0, 200, 0);
    int height = 0;
    const QImage image = Paint(
        [&](DeviceContext& dc) {
            dc.SelectFont(MakeFont(-16, FW_NORMAL, "MS Shell Dlg"));
            dc.SetBkMode(TRANSPARENT);
            // DT_CALCRECT writes the size of the text into the rectangle and draws nothing. Both
            // calls use the same image, so text drawn here at the top left would pull the ink's
            // bounds away from the centre checked below.
            height = dc.DrawText("WWW", measured, DT_CALCRECT | DT_SINGLELINE);
            dc.DrawText("WWW", QRect(0, 0, 100, 40), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        },
        100, 40);
    EXPECT_GT(height, 10);
    EXPECT_EQ(measured.height(), height);
    EXPECT_GT(measured.width(), 20);
    const QRect ink = Ink(image);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.center().x(), 50, 3);
    // The line as a whole is centred on row 20, and capitals leave the part below the baseline
    // empty, so the ink's own centre may sit a little off; hence the wider tolerance than across.
    EXPECT_NEAR(ink.center().y(), 20, 4);
}

// Text is drawn from a layout kept between calls; every draw must give the
// pixels of laying the text out afresh with QPainter, in any font and size,
// again and again, after other texts and fonts, and through a painter that
// is moved, rotated or scaled.
TEST_F(DeviceContextTest, TextDrawsAsAFreshLayoutDoes) {
    const std::vector<QFont> fonts = {MakeFont(-11, FW_NORMAL, "MS Shell Dlg"), MakeFont(-16, FW_BOLD, "MS Shell Dlg"),
                                      MakeFont(-24, FW_NORMAL, "Arial"),       MakeFont(-40, FW_BOLD, "MS Shell Dlg"),
                                      MakeFont(-63, FW_NORMAL, "MS Shell Dlg"), MakeFont(-80, FW_NORMAL, "MS Shell Dlg"),
                                      MakeFont(-120, FW_BOLD, "Arial"),        PointFont(90, "MS Shell Dlg")};
    // Besides plain labels these hold the awkward cases for a kept layout: leading and trailing
    // spaces, a tab, a line break, descenders, accented letters and the empty text, which must
    // draw nothing and measure as QFontMetrics does.
    const QString texts[] = {"0", "1200", "-0.85 N", "Force (lbf)", " (ms)", "CDA-L 4.0", "gjpqy|", "\u00e4\u00f6\u00fc \u00c5",
                             "a\tb", "two\nlines", "", "  spaced  "};
    struct Transform {
        const char* name;
        QTransform t;
    };
    // Text is placed at (100, 100). The rotation takes that point to (160, 50) with the text
    // running upwards, and the scaling takes it to (150, 150), so it stays on the 300x200 canvas;
    // long or large text may run off the edge, in both pictures alike.
    const Transform transforms[] = {{"none", QTransform()},
                                    {"moved", QTransform::fromTranslate(7, 3)},
                                    {"rotated", QTransform().translate(60, 150).rotate(-90)},
                                    {"scaled", QTransform::fromScale(1.5, 1.5)}};
    const auto fresh = [](const QFont& font, const QString& text, const QTransform& t, unsigned align) {
        QImage image = Canvas(300, 200);
        QPainter p(&image);
        p.setTransform(t);
        p.setFont(font);
        p.setPen(QColor(20, 100, 100));
        // The metrics are taken for the image, so that they follow its resolution and not that of
        // a screen.
        const QFontMetrics m(font, &image);
        const int w = m.horizontalAdvance(text);
        // As in GDI, TA_CENTER includes the bit of TA_RIGHT, and TA_BASELINE that of TA_BOTTOM.
        // The whole mask is therefore compared and the wider flag tested first; a plain & would
        // take centred text for right-aligned. A text 50 wide starts at 75 when centred and at 50
        // when right-aligned.
        const int left = (align & TA_CENTER) == TA_CENTER ? 100 - w / 2 : (align & TA_RIGHT) ? 100 - w : 100;
        const int baseline = (align & TA_BASELINE) == TA_BASELINE ? 100 : (align & TA_BOTTOM) ? 100 - m.descent() : 100 + m.ascent();
        // At a point drawText expects the baseline, so top alignment adds the ascent to 100 and
        // bottom alignment takes the descent off.
        p.drawText(QPoint(left, baseline), text);
        return image;
    };
    // One round is 4 transforms, 8 fonts, 12 texts and 3 alignments, 1152 drawings, so in the
    // second round a text comes back after many others were laid out.
    for (int round = 0; round < 2; ++round) {
        for (const Transform& t : transforms) {
            for (const QFont& font : fonts) {
                for (const QString& text : texts) {
                    for (unsigned align : {TA_LEFT | TA_TOP, TA_CENTER | TA_BASELINE, TA_RIGHT | TA_BOTTOM}) {
                        SCOPED_TRACE(testing::Message() << "round " << round << ", " << t.name << ", font "
                                                        << font.pixelSize() << "px " << font.family().toStdString()
                                                        << ", text \"" << text.toStdString() << "\", align " << align);
                        QImage image = Canvas(300, 200);
                        {
                            QPainter p(&image);
                            p.setTransform(t.t);
                            DeviceContext dc(p);
                            dc.SelectFont(font);
                            dc.SetBkMode(TRANSPARENT);
                            dc.SetTextColor(QColor(20, 100, 100));
                            dc.SetTextAlign(align);
                            dc.TextOut(100, 100, text);
                            // The extent is in logical units, so the same width is expected under
                            // a rotated or scaled painter.
                            EXPECT_EQ(dc.GetTextExtent(text).width(), QFontMetrics(font, &image).horizontalAdvance(text));
                        }
                        // Compares the whole picture, and stops the test at the first mismatch
                        // instead of reporting what may be hundreds of them.
                        ASSERT_EQ(image, fresh(font, text, t.t, align));
                    }
                }
            }
        }
    }
}

// Lines, outlines and text leave the painter's own pen and brush as they found them.
TEST_F(DeviceContextTest, DrawingLeavesThePaintersPenAndBrushAsTheyWere) {
    const std::pair<const char*, std::function<void(DeviceContext&)>> cases[] = {
        {"line", [](DeviceContext& dc) { dc.MoveTo(1, 1), dc.LineTo(10, 8); }},
        {"dotted opaque line", [](DeviceContext& dc) { dc.SelectPen(Pen(PS_DOT, 1, Qt::red)), dc.MoveTo(1, 1), dc.LineTo(10, 1); }},
        {"polyline", [](DeviceContext& dc) { const QPoint p[] = {{1, 1}, {5, 9}, {9, 2}}; dc.Polyline(p, 3); }},
        {"lines", [](DeviceContext& dc) { const QLine l[] = {{1, 1, 5, 5}, {6, 1, 9, 9}}; dc.PolyLines(l, 2); }},
        {"rectangle", [](DeviceContext& dc) { dc.Rectangle(1, 1, 9, 9); }},
        {"text", [](DeviceContext& dc) { dc.SetTextColor(Qt::red), dc.TextOut(1, 1, "Hi"); }},
    };
    for (const auto& [name, draw] : cases) {
        SCOPED_TRACE(name);
        QImage image = Canvas();
        QPainter p(&image);
        DeviceContext dc(p);
        dc.SelectPen(Pen(PS_SOLID, 2, Qt::blue));
        dc.SelectBrush(Brush(Qt::green));
        // Read after the selects, so the comparison is with the painter as it stood just before
        // the drawing call and not as it was created.
        const QPen pen = p.pen();
        const QBrush brush = p.brush();
        draw(dc);
        // This case selects a dotted pen of its own while drawing, so the pen from before is no
        // measure for it; the brush still has to match.
        if (std::string_view(name) != "dotted opaque line") {
            EXPECT_EQ(p.pen(), pen);
        }
        EXPECT_EQ(p.brush(), brush);
    }
}

}  // namespace
