// ConfigScreens <folder>: writes the configuration window with each of its
// pages, the sigma dialog and the restart notice as PNG files, headless.

#include <QApplication>
#include <QDir>

#include <cstdio>

#include "Strivel/ConfigVZK/Screens.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ConfigScreens <folder>\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "ConfigScreens: cannot make %s\n", argv[1]);
        return 1;
    }
    int failed = 0;
    for (const config::ScreenShot& s : config::RenderScreens()) {
        const QString path = folder + "/config-" + s.name + ".png";
        if (s.image.isNull() || !s.image.save(path, "PNG")) {
            std::fprintf(stderr, "ConfigScreens: cannot write %s\n", path.toLocal8Bit().constData());
            ++failed;
        } else {
            std::printf("%s\n", path.toLocal8Bit().constData());
        }
    }
    return failed ? 1 : 0;
}
