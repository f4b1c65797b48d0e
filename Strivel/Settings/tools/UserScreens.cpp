// UserScreens <folder>: writes the user manager, its boxes and the file
// manager as PNG files, headless, on a demonstration unit made in <folder>/unit.

#include <QApplication>

#include <cstdio>

#include "Strivel/Settings/Screens.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: UserScreens <folder>\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const auto shots = usermanager::RenderScreens(std::filesystem::path(argv[1]) / "settings-unit");
    return ui::WriteScreenShots(shots, folder, "settings-");
}
