// StrivelScreenShot <file.png>: the whole screen of $DISPLAY as a PNG,
// written under a temporary name and renamed, so a reader never sees half a file.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: StrivelScreenShot <file.png>\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "StrivelScreenShot: no screen\n");
        return 1;
    }
    const QString target = QString::fromLocal8Bit(argv[1]);
    const QString part = target + ".part";
    if (!screen->grabWindow(0).save(part, "PNG") || std::rename(part.toLocal8Bit().constData(), argv[1]) != 0) {
        std::fprintf(stderr, "StrivelScreenShot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
