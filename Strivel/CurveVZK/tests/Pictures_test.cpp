// Whole panels against pictures kept beside this test: the panel's drawing
// is made cheaper step by step (text layouts kept, band pictures reused), and
// none of that may move a pixel. Each state is drawn three times by one
// display object, after it drew another state, and every paint must equal the
// kept picture exactly.
//
// The pictures were made by the panel before those savings. When a change of
// the drawing is meant, write them anew:
//   STRIVEL_WRITE_PANEL_PICTURES=<folder> CurveVZK_Pictures_test
// and copy the files into tests/pictures.

#include <gtest/gtest.h>

#include <QDir>
#include <QFontInfo>

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "Strivel/CurveVZK/tests/PanelFixture.h"
#include "tests/support/SourcePath.h"

using namespace paneltest;

namespace {

struct PictureCase {
    const char* name;
    uint8_t unitMode;
    CurvePanelRect panel;
    int points;
    std::function<void(Args&, CCurveBase&, curvedemo::Records&)> set;
};

const PictureCase kCases[] = {
    {"crimp_pass", 1, {0, 0, 260, 405}, 3500, [](Args& a, CCurveBase&, curvedemo::Records&) { a.run = curvedemo::Run(true); }},
    {"crimp_fail_paused", 1, {0, 0, 260, 405}, 3500,
     [](Args& a, CCurveBase&, curvedemo::Records&) { a.status = 0x01; }},
    {"crimp_wide_away_from_corner", 1, {40, 30, 400, 365}, 5100, [](Args&, CCurveBase&, curvedemo::Records&) {}},
    {"crimp_many_points_two_decimals", 2, {0, 0, 520, 610}, 12000,
     [](Args&, CCurveBase&, curvedemo::Records& r) { r.display->SetInt(1, 3); }},
    {"tdm_fail", 10, {0, 0, 260, 405}, 3500, [](Args&, CCurveBase&, curvedemo::Records&) {}},
    {"tdm_side_bar", 10, {0, 0, 520, 405}, 3500, [](Args& a, CCurveBase&, curvedemo::Records&) { a.sideBar = 1; }},
    {"regions_selected_no_sensor_downtime", 6, {0, 0, 400, 300}, 5100,
     [](Args& a, CCurveBase& d, curvedemo::Records&) {
         a.status = 0x20 | 0x40;
         d.m_nSelectedRegion = 1;
     }},
    {"reference_only_markers", 1, {0, 0, 260, 405}, 3500,
     [](Args& a, CCurveBase& d, curvedemo::Records&) {
         a.run = nullptr;
         a.status = 0x08;
         for (int i = 0; i < 10; ++i) d.m_anMarkers[i] = 300 * i + 17;
     }},
    {"force_window", 11, {0, 0, 260, 405}, 3500, [](Args&, CCurveBase&, curvedemo::Records& r) {
         r = curvedemo::MakeRecords(4);
     }},
    {"learning", 1, {0, 0, 260, 405}, 3500, [](Args& a, CCurveBase&, curvedemo::Records&) { a.learning = 1; }},
};

// The pictures hold text and curves as this Qt draws them in this font; with
// another font or another Qt's rasteriser they cannot match to the pixel.
constexpr const char* kPictureFont = "Liberation Sans";
constexpr const char* kPictureQt = "6.4.2";

std::string PictureFolder() {
    return (testpaths::SourcePath(__FILE__).parent_path() / "pictures").string();
}

QImage Paint(CCurveBase& display, const PictureCase& c, curvedemo::Records& records) {
    Args a;
    a.panel = c.panel;
    a.imageWidth = c.panel.left + c.panel.width + 10;
    a.imageHeight = c.panel.top + c.panel.height + 10;
    a.reference = curvedemo::Reference(c.points);
    a.run = curvedemo::Run(false, c.points);
    display.m_nUnitMode = c.unitMode;
    display.m_bRunView = 1;
    display.m_nSelectedRegion = kNoRegion;
    for (int32_t& m : display.m_anMarkers) m = -1;
    records = curvedemo::MakeRecords();
    c.set(a, display, records);
    Give(display, records);
    return Draw(display, a);
}

TEST(PanelPictures, EveryPaintEqualsThePictureKeptForItsState) {
    auto display = MakeDisplay();
    ASSERT_TRUE(display) << "CurveVZK.so or its GetCurve is missing from the program folder";
    curvedemo::Records records;
    const QString family = QFontInfo(Points(90)).family();
    if (const char* out = std::getenv("STRIVEL_WRITE_PANEL_PICTURES"); out && *out) {
        QDir().mkpath(out);
        for (const PictureCase& c : kCases)
            ASSERT_TRUE(Paint(*display, c, records).save(QString("%1/%2.png").arg(out, c.name)));
        GTEST_SKIP() << "pictures written to " << out << " (font " << family.toStdString() << ", Qt " << qVersion()
                     << "; name them in kPictureFont and kPictureQt)";
    }
    if (family != kPictureFont || std::string_view(qVersion()) != kPictureQt)
        GTEST_SKIP() << "the kept pictures were made with " << kPictureFont << " and Qt " << kPictureQt << ", not "
                     << family.toStdString() << " and Qt " << qVersion();
    for (int round = 0; round < 2; ++round) {
        for (const PictureCase& c : kCases) {
            SCOPED_TRACE(c.name);
            const QImage kept(QString::fromStdString(PictureFolder() + "/" + c.name + ".png"));
            ASSERT_FALSE(kept.isNull()) << "no kept picture in " << PictureFolder();
            for (int paint = 0; paint < 3; ++paint) {
                const QImage drawn = Paint(*display, c, records);
                ASSERT_EQ(drawn.size(), kept.size());
                ASSERT_EQ(drawn, kept.convertToFormat(drawn.format())) << "paint " << paint << " of round " << round;
            }
        }
    }
}

}  // namespace
