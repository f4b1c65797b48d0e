#pragma once

// Pictures of the tools window and each of its pages on a demonstration
// unit, for review and for the tests: the image and the numbers of the
// controls on show.

#include <QImage>
#include <QString>
#include <QStringList>

#include <set>
#include <vector>

namespace toolbox {

struct ScreenShot {
    QString name;
    QImage image;
    std::set<int> shownControls;
    QStringList offPanel;  // what is out of reach on the panel (ui::OffPanel)
};

std::vector<ScreenShot> RenderScreens();

}  // namespace toolbox
