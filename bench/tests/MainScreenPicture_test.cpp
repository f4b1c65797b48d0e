// The main screen's benchmark times a real picture: run with its picture
// asked for, the repaint it timed holds a reference and a run curve in each
// of its three panels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Platform/Module.h"

namespace {

// The curve panel's pens.
const QColor kReferenceCurve(20, 100, 100);
const QColor kPassCurve(20, 200, 20);
const QColor kFailCurve(200, 20, 20);

int Pixels(const QImage& image, int left, int right, QColor colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = left; x < right; ++x) n += image.pixelColor(x, y).rgb() == colour.rgb();
    return n;
}

TEST(MainScreenPicture, TheTimedRepaintShowsBothCurvesInEveryPanel) {
    const std::filesystem::path picture =
        std::filesystem::temp_directory_path() / ("main-screen-" + std::to_string(::getpid()) + ".png");
    const std::string command = "QT_QPA_PLATFORM=offscreen STRIVEL_BENCH_PICTURE='" + picture.string() + "' '" +
                                (platform::ProgramFolder() / "MainScreenBench").string() +
                                "' --benchmark_filter='BM_MainScreenRepaint$' --benchmark_min_time=0 >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    QImage image(QString::fromStdString(picture.string()));
    std::filesystem::remove(picture);
    ASSERT_EQ(image.size(), QSize(800, 480));
    for (int panel = 0; panel < 3; ++panel) {
        SCOPED_TRACE(panel + 1);
        const int left = panel * 800 / 3, right = (panel + 1) * 800 / 3;
        // A curve of 3,500 points across the panel covers well over a hundred pixels.
        EXPECT_GT(Pixels(image, left, right, kReferenceCurve), 100) << "reference curve";
        EXPECT_GT(Pixels(image, left, right, kPassCurve) + Pixels(image, left, right, kFailCurve), 100) << "run curve";
    }
}

}  // namespace
