// ToolBoxScreens <folder>: writes the tools window and each of its
// pages as PNG files, headless.

#include <QApplication>
#include <QDir>

#include <cstdio>

#include "Strivel/ToolBox/Screens.h"

// Exit code 2 means a wrong argument count, 1 a folder that cannot be made or at least one picture
// that failed, and 0 that every picture was written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ToolBoxScreens <folder>\n");
        return 2;
    }
    // Qt needs the application object before a widget can exist, so it comes before RenderScreens.
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "ToolBoxScreens: cannot make %s\n", argv[1]);
        return 1;
    }
    int failed = 0;
    for (const toolbox::ScreenShot& s : toolbox::RenderScreens()) {
        const QString path = folder + "/toolbox-" + s.name + ".png";
        // A failed picture is counted and the loop goes on.
        if (s.image.isNull() || !s.image.save(path, "PNG")) {
            std::fprintf(stderr, "ToolBoxScreens: cannot write %s\n", path.toLocal8Bit().constData());
            ++failed;
        } else {
            std::printf("%s\n", path.toLocal8Bit().constData());
        }
    }
    return failed ? 1 : 0;
}
