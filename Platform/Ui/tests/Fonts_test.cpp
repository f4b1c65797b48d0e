/*
 * Checks how Windows face names, point sizes and logical heights turn into Qt fonts. The requested
 * pixel size is read from the QFont, while QFontInfo and QFontMetrics tell what the font system
 * really supplies, so the liberation faces must be installed.
 */
#include "Platform/Ui/Fonts.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>

#include "Platform/Ui/tests/UiTest.h"

using namespace ui;

namespace {

class FontsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { uitest::App(); }
};

TEST_F(FontsTest, FacesMapToInstalledMetricCompatibleFaces) {
    const std::pair<const char*, const char*> faces[] = {
        {"MS Shell Dlg", "Liberation Sans"}, {"ms shell dlg 2", "Liberation Sans"},
        {"Arial", "Liberation Sans"},        {"Lucida Console", "Liberation Mono"},
        {"Courier New", "Liberation Mono"},  {"Times New Roman", "Liberation Serif"},
        {"DejaVu Sans", "DejaVu Sans"},
    };
    // The lower-case "ms shell dlg 2" shows that the lookup ignores case; a face that is already
    // the wanted one maps to itself.
    for (auto [face, mapped] : faces) EXPECT_EQ(MapFontFace(face), mapped) << face;

    // Sizes are in tenths of a point at 96 dots per inch: 180 is 18 pt, 18 * 96 / 72 = 24 pixels;
    // 80 is 8 pt, 10.67 rounded to 11.
    EXPECT_EQ(PointFont(180, "MS Shell Dlg").pixelSize(), 24);
    EXPECT_EQ(PointFont(80, "MS Shell Dlg").pixelSize(), 11);
    const QFont mono = MakeFont(-40, FW_NORMAL, "Lucida Console");
    EXPECT_EQ(mono.pixelSize(), 40);
    const QFontInfo monoInfo(mono);
    EXPECT_TRUE(monoInfo.fixedPitch());
    // A positive height is the cell: ascent plus descent.
    const QFontMetrics cell(MakeFont(30, FW_BOLD, "MS Shell Dlg"));
    // Pixel sizes are whole numbers, so the cell may miss the wanted 30 by one.
    EXPECT_NEAR(cell.ascent() + cell.descent(), 30, 1);
    const QFont bold = MakeFont(-20, FW_BOLD, "MS Shell Dlg");
    const QFontInfo boldInfo(bold);
    EXPECT_EQ(boldInfo.family(), "Liberation Sans");
    EXPECT_TRUE(boldInfo.bold());
}

}  // namespace
