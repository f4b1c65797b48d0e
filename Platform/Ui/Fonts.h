#pragma once

// Font faces that the screens name, mapped to installed metric-compatible
// faces (Liberation, with DejaVu behind it), and fonts made as the screens
// make them: by pixel height or by tenths of a point at 96 dots per inch.

#include <QFont>
#include <QString>

#include "Platform/Export.h"

namespace ui {

constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;

// "MS Shell Dlg" -> "Liberation Sans", "Lucida Console" -> "Liberation Mono", ...;
// a face without a mapping stays as it is.
STRIVEL_API QString MapFontFace(const QString& face);

// A font as a screen creates it: `height` < 0 is the character height in
// pixels, > 0 the cell height (ascent + descent), 0 a default of 13 pixels.
// `weight` on the 100 to 900 scale.
STRIVEL_API QFont MakeFont(int height, int weight, const QString& face, bool italic = false);

// A font of `tenths` tenths of a point, as "CreatePointFont" makes it at 96 DPI.
STRIVEL_API QFont PointFont(int tenths, const QString& face, bool bold = false);

// The font of dialog templates: 8-point "MS Shell Dlg".
STRIVEL_API QFont DialogFont();

// Dialog units of that font, converted to pixels (4 units per average
// character width of 6 pixels, 8 per character height of 13 pixels).
constexpr int DialogUnitsX(int x) { return (x * 6 + (x >= 0 ? 2 : -2)) / 4; }
constexpr int DialogUnitsY(int y) { return (y * 13 + (y >= 0 ? 4 : -4)) / 8; }

}  // namespace ui
