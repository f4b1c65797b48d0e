/*
 * Checks the picture library through the same loader class the screens' header offers. The tests
 * ask for pictures by number and judge the pixels: how much is drawn, on which ground, and whether
 * related pictures can be told apart. Coverage does the measuring for both kinds of ground,
 * transparent and key colour.
 */
#include "Platform/Ui/ImageRes.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>

#include <set>

namespace {

// Every picture number that a screen names.
const int kButtonPictures[] = {
    113,  114,  120,  130,  135,  136,  137,  143,  145,  154,  155,  156,  157,  158,  159,  160,  161,
    162,  163,  164,  165,  166,  167,  204,  366,  368,  369,  370,  371,  373,  375,  377,  378,  2105,
    2106, 5003, 5004, 5017, 5018, 5021, 5022, 5035, 5044, 5045, 5046, 5052, 5053, 5054, 5059, 5060, 5065,
    5066, 5067, 5069, 5071, 5072, 5076, 5077, 5078, 5079, 5080, 5088, 5089, 5090, 5091, 5095, 5097, 5098,
    5099, 5105, 5106, 5108, 5111, 5112, 5113, 5114, 5115, 5116,
};

// The main screen's pictures and the colour its painter leaves out.
const std::pair<int, QColor> kKeyedPictures[] = {
    {193, Qt::white}, {332, Qt::white}, {328, Qt::white}, {334, Qt::white}, {326, Qt::white},
    {321, Qt::white}, {358, Qt::black}, {359, Qt::black}, {363, Qt::black}, {320, Qt::black},
};

class ImageResTest : public ::testing::Test {
protected:
    // Runs once before the tests of the suite, since Qt needs a QGuiApplication to work with
    // fonts. The application keeps references to argc and argv, so they are static, and it is not
    // deleted.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "ImageRes_test";
        static char* argv[] = {name, nullptr};
        static QGuiApplication* app = new QGuiApplication(argc, argv);
        (void)app;
    }
};

// The share of pixels that differ from `ground`.
double Coverage(const QImage& image, QColor ground) {
    int differ = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // On a clear ground only alpha counts, so even a faint pixel is drawn. Against a key
            // colour, rgb() leaves alpha out of the comparison.
            const bool isGround = ground.alpha() == 0 ? c.alpha() == 0 : c.rgb() == ground.rgb();
            differ += !isGround;
        }
    // The image must not be empty, or this divides by zero; the tests assert a picture first. With
    // 256 of 32 x 32 pixels drawn the result is 0.25.
    return double(differ) / (image.width() * image.height());
}

TEST_F(ImageResTest, EveryButtonPictureIsDrawnOnAClearGround) {
    auto library = ui::ImageRes::Load();
    ASSERT_NE(library, nullptr);
    for (int id : kButtonPictures) {
        SCOPED_TRACE(id);
        const QImage image = library->Bitmap(id);
        // An assertion ends the whole test, so numbers after the first missing picture are not
        // tried.
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(image.width(), 16);
        EXPECT_GE(image.height(), 16);
        EXPECT_TRUE(image.hasAlphaChannel());
        // Something is drawn, and not the whole face of the button.
        const double coverage = Coverage(image, Qt::transparent);
        // For 32 x 32 pixels the two bounds allow 41 to 993 drawn pixels.
        EXPECT_GT(coverage, 0.04);
        EXPECT_LT(coverage, 0.97);
    }
}

TEST_F(ImageResTest, MainScreenPicturesLeaveTheirKeyColourAroundThemAndOnlyThere) {
    auto library = ui::ImageRes::Load();
    ASSERT_NE(library, nullptr);
    for (auto [id, key] : kKeyedPictures) {
        SCOPED_TRACE(id);
        const QImage image = library->Bitmap(id);
        ASSERT_FALSE(image.isNull());
        // The corner stands for the surroundings, which must have exactly the key colour for the
        // painter to leave them out.
        EXPECT_EQ(image.pixelColor(0, 0).rgb(), key.rgb());
        const double coverage = Coverage(image, key);
        EXPECT_GT(coverage, 0.15);
        EXPECT_LT(coverage, 0.97);
    }
    // Copied as it is: opaque all over, 48 by 32.
    const QImage bubble = library->Bitmap(331);
    EXPECT_EQ(bubble.size(), QSize(48, 32));
    EXPECT_EQ(bubble.pixelColor(0, 0).alpha(), 255);
}

TEST_F(ImageResTest, PicturesOfDifferentMeaningDiffer) {
    auto library = ui::ImageRes::Load();
    ASSERT_NE(library, nullptr);
    const std::pair<int, int> pairs[] = {
        {368, 375}, {5052, 5053}, {5077, 5078}, {5079, 5080}, {5035, 5046}, {5044, 5045},
        {332, 326}, {328, 334},   {369, 370},   {5021, 5022}, {377, 378},   {5004, 5069},
        {155, 156}, {5088, 5089}, {5090, 5091}, {5098, 5099},
    };
    // Images of different size count as different too, so this only rules out identical pictures.
    for (auto [a, b] : pairs) EXPECT_NE(library->Bitmap(a), library->Bitmap(b)) << a << " and " << b;
    std::set<int> widths;
    // Equal widths collapse into one entry. A single missing picture has width 0 and would add a
    // second.
    for (int digit = 155; digit <= 167; ++digit) widths.insert(library->Bitmap(digit).width());
    EXPECT_EQ(widths.size(), 1u) << "the keys of the number pad are one size";
}

TEST_F(ImageResTest, ANumberTheLibraryLacksGivesNoPicture) {
    auto library = ui::ImageRes::Load();
    ASSERT_NE(library, nullptr);
    for (int id : {0, -1, 1, 999, 5000, 65535}) EXPECT_TRUE(library->Bitmap(id).isNull()) << id;
    // The static call has to find the library by itself, without the object loaded above.
    EXPECT_FALSE(ui::ImageRes::LoadBitmap(368).isNull());
}

}  // namespace
