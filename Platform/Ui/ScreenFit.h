#pragma once

// The panel rule every screen keeps: a window, page or box lies within the
// 800x480 panel and every control it shows can be touched there.

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <set>
#include <vector>

#include "Platform/Export.h"

class QWidget;

namespace ui {

inline constexpr QSize kPanelSize(800, 480);

// What of `window` is out of reach on a panel of `panel` pixels: the window
// larger than the panel (or placed off its screen), and each control on show that
// lies outside the window or is cut by the box it sits in. A control inside
// a scrolled area counts as reachable when the area itself is. Empty when
// everything fits.
STRIVEL_API QStringList OffPanel(const QWidget& window, QSize panel = kPanelSize);

// A picture of a screen for review and for the tests: the image, the
// numbers of the controls on show, and what of it is out of reach.
struct ScreenShot {
    QString name;
    QImage image;
    std::set<int> shownControls;
    QStringList offPanel;
};

// Lets the window's pending layout and paint events run, then takes it.
STRIVEL_API ScreenShot TakeScreenShot(const QString& name, QWidget& window);

// Writes each picture as <folder>/<prefix><name>.png and prints its path;
// the exit status of a screens tool (0 when all were written).
STRIVEL_API int WriteScreenShots(const std::vector<ScreenShot>& shots, const QString& folder, const QString& prefix);

}  // namespace ui
