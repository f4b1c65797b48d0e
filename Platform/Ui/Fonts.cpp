/*
 * Builds QFont values from the face names and sizes the screens use. PointFont and DialogFont both
 * end in MakeFont, which maps the face and sets a pixel size, so the fonts made here share one
 * fallback list.
 */
#include "Platform/Ui/Fonts.h"

#include <QFontMetricsF>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>

namespace ui {

namespace {

QString Folded(const QString& face) { return face.trimmed().toLower(); }

const std::map<QString, QString>& FaceMap() {
    // The faces the screens name, and the faces those are metric-compatible with.
    static const std::map<QString, QString> map = {
        {"ms shell dlg", "Liberation Sans"},   {"ms shell dlg 2", "Liberation Sans"},
        {"microsoft sans serif", "Liberation Sans"}, {"arial", "Liberation Sans"},
        {"lucida console", "Liberation Mono"}, {"courier new", "Liberation Mono"},
        {"times new roman", "Liberation Serif"},
    };
    return map;
}

}  // namespace

QString MapFontFace(const QString& face) {
    auto it = FaceMap().find(Folded(face));
    // An unmapped face comes back in its original spelling; trimming and lower case serve the
    // lookup only.
    return it != FaceMap().end() ? it->second : face;
}

QFont MakeFont(int height, int weight, const QString& face, bool italic) {
    const QString mapped = MapFontFace(face);
    QFont font;
    font.setFamilies(QStringList{mapped, QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setWeight(QFont::Weight(weight <= 0 ? FW_NORMAL : std::clamp(weight, 1, 1000)));
    font.setItalic(italic);
    font.setStyleStrategy(QFont::PreferDefault);
    if (height == 0) height = -13;
    if (height < 0) {
        font.setPixelSize(-height);
    } else {
        // A cell height: scale by the face's own ascent + descent per em.
        QFont probe = font;
        probe.setPixelSize(100);
        const QFontMetricsF metrics(probe);
        const double cell = metrics.ascent() + metrics.descent();
        // With ascent + descent of 115 at 100 pixels, a height of 23 gives 2300 / 115 = 20 pixels.
        font.setPixelSize(std::max(1, int(std::lround(height * 100.0 / (cell > 0 ? cell : 100.0)))));
    }
    return font;
}

QFont PointFont(int tenths, const QString& face, bool bold) {
    const int pixels = int(std::lround(tenths / 10.0 * 96.0 / 72.0));
    // 80 tenths is 8 * 96 / 72 = 10.67, so 11 pixels, negated to mean character height. Without
    // the floor of 1, a tiny size would round to 0 and select the 13-pixel default.
    return MakeFont(-std::max(1, pixels), bold ? FW_BOLD : FW_NORMAL, face);
}

QFont DialogFont() {
    // Every device context starts with it: made once.
    static const QFont font = PointFont(80, "MS Shell Dlg");
    return font;
}

}  // namespace ui
