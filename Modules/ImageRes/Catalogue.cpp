/*
 * Paints the program's pictures in code, so no image files are loaded here. Entries maps each id
 * to a size, a ground and a drawing function, built by small helpers such as Key, Step and Column
 * from the shapes in Drawing.h. Picture looks up the id and runs the function on a fresh image.
 * Pictures on a white or black ground then pass through OnKey, which gives them hard edges against
 * the key colour, while the others keep their smooth edges. The table is built once, but a picture
 * is painted anew on each call.
 */
#include "Catalogue.h"

#include <QPainter>

#include <functional>
#include <map>

#include "Drawing.h"

namespace imageres {

using namespace colours;

namespace {

// Button pictures have a transparent ground; the main screen's pictures are
// drawn on the colour that its painter leaves out (white or black), or on an
// opaque ground when it copies them as they are.
enum class Ground { Clear, White, Black, TopBar };

// The drawing function receives the whole picture as its rectangle, from (0, 0) to width and
// height. Fixed pixel offsets inside a function therefore suit only the size given beside it;
// change both together.
struct Entry {
    int width;
    int height;
    Ground ground;
    std::function<void(QPainter&, const QRectF&)> draw;
};

// The fraction is taken off each side, not in total: 0.1 of a 64-pixel width removes 6.4 left and
// right and leaves 51.2. At 0.5 nothing is left.
QRectF Inset(const QRectF& r, double f) { return r.adjusted(r.width() * f, r.height() * f, -r.width() * f, -r.height() * f); }

// A key of the number pad: a key cap with its sign.
Entry Key(const QString& text, QColor face = Qt::white, QColor ink = kDark) {
    // The captures are copies because the function is stored in the table and runs long after Key
    // has returned. The sign's size follows the cap: 0.55 of 56 gives 30.8.
    return {64, 56, Ground::Clear, [text, face, ink](QPainter& p, const QRectF& r) {
                KeyCap(p, r, face);
                Label(p, r, text, r.height() * 0.55, ink);
            }};
}

// The ground comes last with a default, so only the main screen's pictures have to name one.
Entry Drawn(int w, int h, std::function<void(QPainter&, const QRectF&)> draw, Ground ground = Ground::Clear) {
    return {w, h, ground, std::move(draw)};
}

// A step button of the log bar: triangles with an end bar for first and last.
Entry Step(Direction direction, bool toEnd) {
    return Drawn(40, 36, [direction, toEnd](QPainter& p, const QRectF& r) {
        // A box of 24 by 22 around the centre; in the 40 by 36 picture it spans x 8 to 32 and y 7
        // to 29.
        const QRectF s(r.center().x() - 12, r.center().y() - 11, 24, 22);
        const bool left = direction == Direction::Left;
        if (toEnd) {
            // Bar and triangle share the 24 pixels as 4 + 1 gap + 19. Pointing left, the bar
            // covers 8 to 12 and the triangle 13 to 32; pointing right, the triangle covers 8 to
            // 27 and the bar 28 to 32.
            Bar(p, QRectF(left ? s.left() : s.right() - 4, s.top(), 4, s.height()), kNavy);
            Triangle(p, QRectF(left ? s.left() + 5 : s.left(), s.top(), s.width() - 5, s.height()), direction, kNavy);
        } else {
            Triangle(p, s, direction, kNavy);
        }
    });
}

Entry ArrowPicture(int w, int h, Direction direction, QColor colour) {
    return Drawn(w, h, [direction, colour](QPainter& p, const QRectF& r) { Arrow(p, r, direction, colour); });
}

// The drag choices of the region bar: a region box with the part that moves.
Entry Drag(int kind) {
    // The kinds are 1 to 4; another number would draw the dashed box alone, without a moving part.
    return Drawn(40, 36, [kind](QPainter& p, const QRectF& r) {
        const QRectF box = Inset(r, 0.18);
        p.setPen(QPen(kGrey, 1.5, Qt::DashLine));
        // An alpha of 90 out of 255 leaves the fill translucent.
        p.setBrush(QColor(255, 255, 0, 90));
        p.drawRect(box);
        const QColor c = kNavy;
        switch (kind) {
        case 1:  // move the region
            // Two arrows in the two halves of the box point away from each other, as the region
            // can go either way.
            Arrow(p, QRectF(box.left(), box.top(), box.width() / 2, box.height()), Direction::Left, c);
            Arrow(p, QRectF(box.center().x(), box.top(), box.width() / 2, box.height()), Direction::Right, c);
            break;
        case 2:  // start edge
            // The red bar is 3 wide and starts 1.5 before the edge, so it is centred on it: with
            // the box's left at 7.2 it covers 5.7 to 8.7. It runs past the box above and below to
            // stand out from the dashed outline.
            Bar(p, QRectF(box.left() - 1.5, r.top() + 2, 3, r.height() - 4), kRed);
            Arrow(p, QRectF(box.left() + 2, box.top(), box.width() * 0.6, box.height()), Direction::Left, c);
            break;
        case 3:  // level
            Bar(p, QRectF(r.left() + 2, box.top() - 1.5, r.width() - 4, 3), kRed);
            Arrow(p, QRectF(box.center().x() - 8, box.top() + 2, 16, box.height() * 0.9), Direction::Up, c);
            break;
        case 4:  // end edge
            Bar(p, QRectF(box.right() - 1.5, r.top() + 2, 3, r.height() - 4), kRed);
            // Mirrors the start edge: the arrow's right end stays 2 inside the box, so its left is
            // found by subtracting the arrow's own width as well.
            Arrow(p, QRectF(box.right() - 2 - box.width() * 0.6, box.top(), box.width() * 0.6, box.height()), Direction::Right, c);
            break;
        }
    });
}

// A relay contact, open (normally open) or closed (normally closed).
Entry Contact(bool closed) {
    return Drawn(48, 40, [closed](QPainter& p, const QRectF& r) {
        // The contact line sits at 62 percent of the height, 24.8 of 40, below the label, which
        // takes the top 40 percent.
        const double y = r.top() + r.height() * 0.62;
        p.setPen(QPen(kDark, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(r.left() + 4, y), QPointF(r.left() + 16, y));
        p.drawLine(QPointF(r.right() - 16, y), QPointF(r.right() - 4, y));
        // The blade starts at the left contact and reaches 2 pixels past the start of the right
        // wire, so a closed contact visibly touches. Open, the same end is lifted by 12 pixels and
        // leaves a gap.
        p.drawLine(QPointF(r.left() + 16, y), QPointF(r.right() - 14, closed ? y : y - 12));
        p.setBrush(kDark);
        p.drawEllipse(QPointF(r.left() + 16, y), 2.5, 2.5);
        p.drawEllipse(QPointF(r.right() - 16, y), 2.5, 2.5);
        Label(p, QRectF(r.left(), r.top(), r.width(), r.height() * 0.4), closed ? "NC" : "NO", 12, closed ? kRed : kGreen);
    });
}

// A picture of the configuration column: a symbol over its short name.
Entry Column(const QString& name, std::function<void(QPainter&, const QRectF&)> symbol) {
    return Drawn(56, 48, [name, symbol](QPainter& p, const QRectF& r) {
        // The symbol gets the top 72 percent and the name starts at 70, so the two areas overlap
        // by about one pixel in a height of 48. Symbols should leave their lowest edge free.
        symbol(p, QRectF(r.left(), r.top(), r.width(), r.height() * 0.72));
        Label(p, QRectF(r.left(), r.top() + r.height() * 0.7, r.width(), r.height() * 0.3), name, 10, kNavy);
    });
}

// The static map is filled on the first call, and C++ makes that initialisation safe between
// threads. It is not changed afterwards, so references to its entries stay valid. Assigning an id
// twice while filling would silently replace the earlier picture.
const std::map<int, Entry>& Entries() {
    static const std::map<int, Entry> entries = [] {
        std::map<int, Entry> e;
        // Marks of the learn-peak and run-peak rows.
        e[113] = Drawn(16, 16, [](QPainter& p, const QRectF& r) { Triangle(p, Inset(r, 0.15), Direction::Right, kBlue); });
        e[114] = Drawn(16, 16, [](QPainter& p, const QRectF& r) { Triangle(p, Inset(r, 0.15), Direction::Right, kGreen); });
        e[120] = Drawn(48, 48, [](QPainter& p, const QRectF& r) { Network(p, r); });
        // The main menu: channel configuration, main view, learn, machine configuration, tools.
        e[130] = Drawn(64, 64, [](QPainter& p, const QRectF& r) {
            ForceCurve(p, Inset(r, 0.1), kBlue, 4);
            // Painted after the curve so that the gear covers its lower right part: 28 pixels
            // square, ending 2 pixels before the edges.
            Gear(p, QRectF(r.right() - 30, r.bottom() - 30, 28, 28), kGrey);
        });
        e[135] = Drawn(64, 64, [](QPainter& p, const QRectF& r) {
            // The screen ends at y 50 of 64. The 7-pixel stand and the 4-pixel foot below follow
            // from that bottom edge and end at 61, so a taller screen would push them out of the
            // picture.
            const QRectF screen(r.left() + 4, r.top() + 8, r.width() - 8, r.height() - 22);
            p.setPen(QPen(kDark, 2));
            p.setBrush(Qt::white);
            p.drawRect(screen);
            ForceCurve(p, Inset(screen, 0.12), kBlue, 3);
            Bar(p, QRectF(r.center().x() - 3, screen.bottom(), 6, 7), kDark);
            Bar(p, QRectF(r.center().x() - 14, screen.bottom() + 7, 28, 4), kDark);
        });
        e[136] = Drawn(64, 64, [](QPainter& p, const QRectF& r) {
            ForceCurve(p, QRectF(r.left() + 4, r.top() + 20, r.width() - 8, r.height() - 26), kBlue, 4);
            Label(p, QRectF(r.left(), r.top(), r.width(), 26), "LEARN", 15, kNavy);
        });
        e[5108] = Drawn(64, 64, [](QPainter& p, const QRectF& r) { Gear(p, r, kGrey); });
        e[5097] = Drawn(64, 64, [](QPainter& p, const QRectF& r) { Wrench(p, r, kGrey); });
        // The configuration column.
        e[137] = Column("LEARN", [](QPainter& p, const QRectF& r) { ForceCurve(p, Inset(r, 0.12), kBlue, 3); });
        e[5017] = Column("CAPTURE", [](QPainter& p, const QRectF& r) { Sensor(p, r); });
        e[5018] = Column("TYPE", [](QPainter& p, const QRectF& r) { Clock(p, r); });
        e[145] = Column("ANALYSIS", [](QPainter& p, const QRectF& r) {
            ForceCurve(p, Inset(r, 0.12), kBlue, 2);
            // The height is used for both sides to keep the lens's area square. In the column's
            // symbol area, 56 by 34.56, it is 28.56 wide and spans x 24 to 52.56.
            Magnifier(p, QRectF(r.center().x() - 4, r.top() + 4, r.height() - 6, r.height() - 6), kDark);
        });
        e[5113] = Column("MULTI REF", [](QPainter& p, const QRectF& r) {
            // Drawn from back to front, each curve 3 pixels further right and up, so the blue one
            // lies on top.
            ForceCurve(p, Inset(r, 0.12).translated(-3, 3), kLightGrey, 2);
            ForceCurve(p, Inset(r, 0.12), kGrey, 2);
            ForceCurve(p, Inset(r, 0.12).translated(3, -3), kBlue, 2);
        });
        e[5112] = Column("COUNTERS", [](QPainter& p, const QRectF& r) {
            KeyCap(p, Inset(r, 0.08), kDark);
            Label(p, r, "123", r.height() * 0.5, Qt::white);
        });
        e[5115] = Column("PART FILE", [](QPainter& p, const QRectF& r) { Document(p, r); });
        e[5099] = Column("OUTPUTS", [](QPainter& p, const QRectF& r) { BoxArrow(p, r, true); });
        e[5098] = Column("INPUTS", [](QPainter& p, const QRectF& r) { BoxArrow(p, r, false); });
        // OK, close and cancel.
        e[143] = Drawn(48, 48, [](QPainter& p, const QRectF& r) { Tick(p, r, kGreen); });
        e[154] = Drawn(48, 48, [](QPainter& p, const QRectF& r) { ReturnArrow(p, r, kBlue); });
        e[5095] = Drawn(40, 36, [](QPainter& p, const QRectF& r) { ReturnArrow(p, r, kBlue); });
        e[366] = Drawn(32, 32, [](QPainter& p, const QRectF& r) { Tick(p, r, kGreen); });
        e[368] = Drawn(64, 64, [](QPainter& p, const QRectF& r) { Tick(p, r, kGreen); });
        e[375] = Drawn(64, 64, [](QPainter& p, const QRectF& r) { Cross(p, r, kRed); });
        e[5059] = Drawn(64, 64, [](QPainter& p, const QRectF& r) { ReturnArrow(p, r, kOrange); });
        e[2105] = Drawn(48, 48, [](QPainter& p, const QRectF& r) { Tick(p, r, kGreen); });
        e[2106] = Drawn(48, 48, [](QPainter& p, const QRectF& r) { Cross(p, r, kRed); });
        e[5054] = Drawn(48, 48, [](QPainter& p, const QRectF& r) { Tick(p, r, kGreen); });
        // The number pad.
        for (int digit = 0; digit <= 9; ++digit) e[155 + digit] = Key(QString::number(digit));
        e[165] = Key("C", QColor(255, 225, 200), kRed);
        e[166] = Key(".");
        // The minus is the character U+2212 rather than the ASCII hyphen, hence the conversion
        // from UTF-8.
        e[167] = Key(QString::fromUtf8("+/\u2212"));
        // Arrows and steps.
        e[5052] = ArrowPicture(48, 48, Direction::Up, kNavy);
        e[5053] = ArrowPicture(48, 48, Direction::Down, kNavy);
        e[5077] = ArrowPicture(40, 36, Direction::Right, kNavy);
        e[5078] = ArrowPicture(40, 36, Direction::Left, kNavy);
        e[5079] = ArrowPicture(40, 36, Direction::Up, kNavy);
        e[5080] = ArrowPicture(40, 36, Direction::Down, kNavy);
        // The ids do not run in the order of the buttons: to the first is 5035, one back 5046, one
        // forward 5045 and to the last 5044.
        e[5035] = Step(Direction::Left, true);
        e[5046] = Step(Direction::Left, false);
        e[5045] = Step(Direction::Right, false);
        e[5044] = Step(Direction::Right, true);
        // Here too the ids do not follow the kinds: 2, 3 and 4 belong to 5091, 5090 and 5089,
        // counting down.
        e[5088] = Drag(1);
        e[5091] = Drag(2);
        e[5090] = Drag(3);
        e[5089] = Drag(4);
        e[5076] = Drawn(56, 40, [](QPainter& p, const QRectF& r) {
            Label(p, QRectF(r.left(), r.top(), r.width() * 0.55, r.height()), "CH", 18, kNavy);
            // The arrow runs from 52 to 97 percent of the width. Its start lies slightly inside
            // the label's area, which ends at 55 percent.
            Arrow(p, QRectF(r.left() + r.width() * 0.52, r.top() + 6, r.width() * 0.45, r.height() - 12), Direction::Right, kNavy);
        });
        // Machine outputs and inputs.
        e[369] = Contact(false);
        e[370] = Contact(true);
        e[5021] = Drawn(32, 32, [](QPainter& p, const QRectF& r) { Lamp(p, r, false, kGreen); });
        e[5022] = Drawn(32, 32, [](QPainter& p, const QRectF& r) { Lamp(p, r, true, kGreen); });
        // Tools, pages and files.
        e[204] = Drawn(48, 48, [](QPainter& p, const QRectF& r) {
            Folder(p, r, false);
            // The document is painted over the folder, from the middle to the right edge and from
            // y 14 to 42.
            Document(p, QRectF(r.center().x(), r.top() + 14, r.width() / 2, r.height() / 2 + 4));
        });
        e[371] = Drawn(48, 48, [](QPainter& p, const QRectF& r) { Gauge(p, r); });
        e[373] = Drawn(48, 48, [](QPainter& p, const QRectF& r) { Globe(p, r); });
        e[5060] = Drawn(48, 48, [](QPainter& p, const QRectF& r) { InfoBubble(p, r); });
        e[5105] = Drawn(48, 48, [](QPainter& p, const QRectF& r) { Trash(p, r); });
        e[5106] = Drawn(48, 48, [](QPainter& p, const QRectF& r) { Keypad(p, r); });
        e[5111] = Drawn(48, 48, [](QPainter& p, const QRectF& r) { Floppy(p, r); });
        e[5114] = Drawn(48, 48, [](QPainter& p, const QRectF& r) {
            Folder(p, r, true);
            // Painted last, so the arrow stays visible where it meets the folder; it ends at 45
            // percent of the height.
            Arrow(p, QRectF(r.center().x() - 8, r.top(), 16, r.height() * 0.45), Direction::Down, kGreen);
        });
        e[5116] = Drawn(48, 48, [](QPainter& p, const QRectF& r) { Keyboard(p, r); });
        e[5003] = Drawn(160, 100, [](QPainter& p, const QRectF& r) {
            p.setPen(QPen(kNavy, 2));
            p.setBrush(Qt::white);
            p.drawRoundedRect(Inset(r, 0.03), 8, 8);
            // The curve's area ends at y 57 of 100 and the text's begins at 55, so they share only
            // 2 pixels.
            ForceCurve(p, QRectF(r.left() + 16, r.top() + 12, r.width() - 32, r.height() * 0.45), kBlue, 4);
            Label(p, QRectF(r.left(), r.top() + r.height() * 0.55, r.width(), r.height() * 0.35), "Strivel", 26, kNavy);
        });
        // The status bar: good and failed counts, their sum, the user, logging, channel state, USB.
        e[5065] = Drawn(32, 32, [](QPainter& p, const QRectF& r) { Tick(p, r, kGreen); });
        e[5066] = Drawn(32, 32, [](QPainter& p, const QRectF& r) { Cross(p, r, kRed); });
        e[5072] = Drawn(32, 32, [](QPainter& p, const QRectF& r) { Label(p, r, QString::fromUtf8("\u03a3"), 26, kNavy); });
        e[5004] = Drawn(32, 32, [](QPainter& p, const QRectF& r) { Padlock(p, r, false); });
        e[5069] = Drawn(32, 32, [](QPainter& p, const QRectF& r) { Person(p, r, kGreen); });
        e[5071] = Drawn(32, 32, [](QPainter& p, const QRectF& r) {
            Document(p, r);
            // The dot lies over the document in the lower right quarter, x and y from 16 to 32.
            RecordDot(p, QRectF(r.right() - 16, r.bottom() - 16, 16, 16));
        });
        // The same two lamps as 5021 and 5022 under ids of their own, so one pair can change
        // without the other.
        e[377] = Drawn(32, 32, [](QPainter& p, const QRectF& r) { Lamp(p, r, false, kGreen); });
        e[378] = Drawn(32, 32, [](QPainter& p, const QRectF& r) { Lamp(p, r, true, kGreen); });
        e[5067] = Drawn(40, 40, [](QPainter& p, const QRectF& r) { Usb(p, r); });
        // The main screen's own pictures.
        e[193] = Drawn(32, 32, [](QPainter& p, const QRectF& r) { Calculator(p, r); }, Ground::White);
        e[332] = Drawn(40, 40, [](QPainter& p, const QRectF& r) { Face(p, r, QColor(80, 220, 80), true); }, Ground::White);
        e[328] = Drawn(40, 40, [](QPainter& p, const QRectF& r) { Face(p, r, kOrange, false); }, Ground::White);
        e[334] = Drawn(40, 40, [](QPainter& p, const QRectF& r) { Face(p, r, kPink, false); }, Ground::White);
        e[326] = Drawn(40, 40, [](QPainter& p, const QRectF& r) { Face(p, r, QColor(230, 60, 60), false); }, Ground::White);
        e[358] = Drawn(36, 36, [](QPainter& p, const QRectF& r) { Arrow(p, r, Direction::Left, QColor(60, 200, 60)); }, Ground::Black);
        e[359] = Drawn(40, 36, [](QPainter& p, const QRectF& r) {
            // Each arrow has half the height, 18 of 36, one above the other and pointing opposite
            // ways.
            Arrow(p, QRectF(r.left(), r.top(), r.width(), r.height() / 2), Direction::Right, kYellow);
            Arrow(p, QRectF(r.left(), r.center().y(), r.width(), r.height() / 2), Direction::Left, kYellow);
        }, Ground::Black);
        // This ground is filled with an opaque colour before drawing and skips OnKey, so the
        // smooth edges blend into it.
        e[331] = Drawn(48, 32, [](QPainter& p, const QRectF& r) { InfoBubble(p, r); }, Ground::TopBar);
        e[363] = Drawn(32, 28, [](QPainter& p, const QRectF& r) { Folder(p, r, true); }, Ground::Black);
        e[320] = Drawn(48, 48, [](QPainter& p, const QRectF& r) { StopSign(p, r); }, Ground::Black);
        e[321] = Drawn(48, 48, [](QPainter& p, const QRectF& r) { CircleArrows(p, r, kGreen); }, Ground::White);
        return e;
    }();
    return entries;
}

QColor GroundColour(Ground ground) {
    switch (ground) {
    case Ground::White: return Qt::white;
    case Ground::Black: return Qt::black;
    case Ground::TopBar: return QColor(236, 236, 237);
    // Clear leaves the switch for the transparent colour below, which is also what a new ground
    // without a case of its own would get.
    case Ground::Clear: break;
    }
    return Qt::transparent;
}

// Drawn smooth on a clear ground, then every pixel is either the picture's
// own or the key colour, so no blended fringe survives the key.
QImage OnKey(const QImage& smooth, QColor key) {
    // The format has no alpha, and the loops set each pixel, so the new image needs no fill
    // beforehand.
    QImage keyed(smooth.size(), QImage::Format_RGB32);
    for (int y = 0; y < smooth.height(); ++y)
        for (int x = 0; x < smooth.width(); ++x) {
            const QColor c = smooth.pixelColor(x, y);
            // Rebuilt without alpha, because comparing two colours includes it: a half-covered
            // white pixel would otherwise not equal the white key.
            QColor own(c.red(), c.green(), c.blue());
            // A pixel of the picture that happens to be the key colour would vanish.
            if (own == key) own = key == Qt::white ? QColor(254, 254, 254) : QColor(1, 1, 1);
            // Half coverage is the limit: alpha 127 gives the key colour, 128 the picture's own at
            // full strength. On a white ground, a solid white pixel of the picture ends as 254,
            // 254, 254 and so survives the key.
            keyed.setPixelColor(x, y, c.alpha() < 128 ? key : own);
        }
    return keyed;
}

}  // namespace

// An unknown id gives a null image rather than an error, so a caller has to check with isNull
// where the id may be missing from the table.
QImage Picture(int id) {
    const auto it = Entries().find(id);
    if (it == Entries().end()) return QImage();
    const Entry& entry = it->second;
    QImage image(entry.width, entry.height, QImage::Format_ARGB32);
    // White and black grounds also start out transparent. OnKey needs the alpha to tell the
    // picture from its ground, and a fill with the key colour would make each pixel count as
    // drawn.
    image.fill(entry.ground == Ground::TopBar ? GroundColour(entry.ground) : QColor(Qt::transparent));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    entry.draw(painter, QRectF(0, 0, entry.width, entry.height));
    // Painting has to end before the image is read by OnKey or returned, since the painter is
    // still active on it until then.
    painter.end();
    if (entry.ground == Ground::White || entry.ground == Ground::Black) return OnKey(image, GroundColour(entry.ground));
    return image;
}

}  // namespace imageres
