// TrendVZK loaded by name: the limits it takes from the post-analysis record,
// the tolerance value a point selects, and the chart it paints.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <memory>

#include "Platform/Module.h"
#include "Platform/Ui/DeviceContext.h"
#include "Shared/Contracts/TrendBase.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"

namespace {

// Painting text needs a QGuiApplication, and a process may have only one, so all tests share it.
// Qt keeps references to argc and argv, so these must live as long as the application and are
// static too.
QGuiApplication& App() {
    static int argc = 1;
    static char name[] = "trend-test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QGuiApplication(argc, argv);
    return *app;
}

// Results are in tenths of a percent, low byte first, as the chart reads them: 150 means 15.0 %.
// Only the first region's values are set.
TrendData Point(uint8_t channel, bool pass, uint16_t upper0, uint16_t lower0, bool learn = false) {
    TrendData t;
    t.bytes[TrendData::kChannel] = channel;
    t.bytes[TrendData::kPass] = pass;
    t.bytes[TrendData::kLearn] = learn;
    t.bytes[TrendData::kUpper] = uint8_t(upper0);
    t.bytes[TrendData::kUpper + 1] = uint8_t(upper0 >> 8);
    t.bytes[TrendData::kLower] = uint8_t(lower0);
    t.bytes[TrendData::kLower + 1] = uint8_t(lower0 >> 8);
    return t;
}

class Trend : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        module = platform::Module::Load(kTrendModule);
        ASSERT_TRUE(module);
        auto* get = module->Function<GetTrendFn>(kGetTrendExport);
        ASSERT_TRUE(get);
        // The export hands over ownership.
        trend.reset(get());
        ASSERT_TRUE(trend);
        auto pa = std::make_shared<CObjConfigPostAnalysis>();
        pa->m_Block.upperLimit[0] = 100;  // 10.0 %
        pa->m_Block.lowerLimit[0] = 50;   // 5.0 %
        trend->m_spPostAnalysis = pa;
        trend->m_rcArea = {10, 45, 780, 360};
        // The tolerances reach the chart only through Refresh, so it has to follow the assignment
        // of the record.
        trend->Refresh(0);
    }
    void TearDown() override {
        // The chart goes first: its destructor is code inside the module and must run before the
        // module is released.
        trend.reset();
        module.reset();
    }
    std::unique_ptr<platform::Module> module;
    std::unique_ptr<CTrendBase> trend;
};

TEST_F(Trend, TakesTheRegionLimitsFromThePostAnalysisRecord) {
    EXPECT_DOUBLE_EQ(trend->m_dTolerance1, 10.0);
    EXPECT_DOUBLE_EQ(trend->m_dTolerance2, 5.0);
    EXPECT_EQ(trend->m_strForceUnit, "mV") << "no display record: the raw unit stays";
}

TEST_F(Trend, APointSelectsTheNearestLimitOrNone) {
    // Area (10, 45, 780, 360): the plot runs from y 67 to 397 around 232; with
    // limits 10 % and 5 % the range is 12 %, so the upper line lies at y 95
    // and the lower one at y 301.
    struct Case { const char* what; int x, y; int expected; };
    const Case cases[] = {
        {"on the upper line", 400, 95, 1},
        {"near the upper line", 400, 105, 1},
        {"on the lower line", 400, 301, 2},
        {"between the lines", 400, 200, 0},
        {"left of the plot", 20, 95, 0},
        {"below the chart", 400, 470, 0},
    };
    for (const Case& c : cases) {
        // Starting from a selected lower line, a case that expects none passes only if the call
        // clears the selection. At y 200 the lines are 105 and 101 pixels away, both beyond the
        // pick distance of 12.
        trend->m_nActiveTolerance = 2;
        int x = c.x, y = c.y;
        trend->SelectValueAt(&x, &y);
        EXPECT_EQ(trend->m_nActiveTolerance, c.expected) << c.what;
        EXPECT_EQ(trend->IsActive(), c.expected != 0) << c.what;
        EXPECT_EQ(trend->IsFirstValueSelected(), c.expected == 1) << c.what;
        EXPECT_EQ(trend->IsSecondValueSelected(), c.expected == 2) << c.what;
    }
}

TEST_F(Trend, PaintsItsAreaWithPassAndFailPointsOfItsChannelOnly) {
    auto points = std::make_shared<std::list<TrendData>>();
    points->push_back(Point(0, true, 20, 10));
    // 15.0 % is more than either limit, so this point sets the range: 15 x 1.2 = 18 %.
    points->push_back(Point(0, false, 150, 10));
    points->push_back(Point(1, false, 20, 10));  // another channel's point is not drawn
    trend->m_spPoints = points;
    trend->m_nChannel = 0;
    QImage image(800, 480, QImage::Format_RGB32);
    // The chart never fills with black, so a pixel still black shows that nothing was painted
    // there.
    image.fill(Qt::black);
    {
        // The inner block ends the device context before the image's pixels are read.
        ui::DeviceContext dc(&image);
        const int every = 25;
        trend->Draw(dc, 0, 0, 0, 0, &every);
    }
    // The area starts at x 10, so x 5 lies just outside it.
    EXPECT_EQ(image.pixelColor(5, 100), QColor(Qt::black)) << "painted outside its area";
    // With the range of 18 % the limit lines lie at y 140 and 278 and both points far to the left,
    // so this place shows plain background.
    EXPECT_EQ(image.pixelColor(700, 100), QColor(255, 255, 255)) << "the chart background";
    int green = 0, red = 0;
    for (int y = 45; y < 405; ++y)
        for (int x = 10; x < 790; ++x) {
            const QColor c = image.pixelColor(x, y);
            green += c == QColor(20, 160, 20);
            red += c == QColor(200, 20, 20) && x > 70;
        }
    EXPECT_GT(green, 0) << "no pass point";
    EXPECT_GT(red, 0) << "no fail point or limit line";
}

TEST(TrendModule, GivesIndependentObjects) {
    App();
    auto module = platform::Module::Load(kTrendModule);
    ASSERT_TRUE(module);
    auto* get = module->Function<GetTrendFn>(kGetTrendExport);
    // Declared after the module, so both objects are deleted before it is released.
    std::unique_ptr<CTrendBase> a(get()), b(get());
    // A change to one chart must not show in the other, which would mean that they share state.
    a->m_nRegion = 2;
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(b->m_nRegion, 0);
}

}  // namespace
