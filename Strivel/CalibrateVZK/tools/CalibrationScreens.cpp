// CalibrationScreens <folder>: writes the calibration screens as PNG files, headless.

#include <QApplication>

#include <cstdio>

#include "Strivel/CalibrateVZK/Screens.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: CalibrationScreens <folder>\n");
        return 2;
    }
    QApplication app(argc, argv);
    const auto shots = calibration::RenderScreens(std::filesystem::path(argv[1]) / "CalibrationInfo.dat");
    return ui::WriteScreenShots(shots, QString::fromLocal8Bit(argv[1]), "calibration-");
}
