#pragma once

// Pictures of the configuration window with each of its pages, on a
// two-channel demonstration unit, for review and for the tests: the image
// and the numbers of the controls that are on show.

#include <QImage>
#include <QString>
#include <QStringList>

#include <set>
#include <vector>

namespace config {

struct ScreenShot {
    QString name;
    QImage image;
    std::set<int> shownControls;  // window, page and sub-page controls
    QStringList offPanel;         // what is out of reach on the panel (ui::OffPanel)
};

std::vector<ScreenShot> RenderScreens();

}  // namespace config
