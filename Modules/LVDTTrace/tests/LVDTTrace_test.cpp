// LVDTTrace loaded by name: display objects of their own kind that draw a
// panel as CurveVZK's do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <memory>

#include "Platform/Module.h"
#include "Platform/Ui/DeviceContext.h"
#include "Shared/Contracts/CurveBase.h"
#include "Shared/Records/ObjCurveVZK.h"

namespace {

// QApplication keeps referring to argc and argv for its whole life, so they are static like the
// object itself, which is made once and not deleted.
QApplication& App() {
    static int argc = 1;
    static char name[] = "lvdt-trace-test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    return *app;
}

TEST(LVDTTrace, MakesDistanceDisplaysThatDrawAPanel) {
    App();
    auto module = platform::Module::Load("LVDTTrace");
    ASSERT_TRUE(module);
    auto* get = module->Function<GetCurveFn>(kGetCurveExport);
    ASSERT_TRUE(get);
    // Declared after the module, so both displays are destroyed before it is unloaded.
    std::unique_ptr<CCurveBase> a(get()), b(get());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->m_nDisplayKind, 2) << "the host tells a distance display by its kind";

    a->m_rcPanel = {0, 0, 400, 300};
    a->m_nUnitMode = 21;
    auto run = std::make_shared<CObjCurveVZK>(0, 0);
    run->m_Points.assign(500, 0.0);
    // A sawtooth of two teeth, each climbing from 0 to 996 over 250 points.
    for (size_t k = 0; k < run->m_Points.size(); ++k) run->m_Points[k] = double(k % 250) * 4.0;
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        // The context ends with this scope, before the image's pixels are read.
        ui::DeviceContext dc(&image);
        a->Draw(&dc, 0, 0, 1, run, run, 5, 0, 0, 0, 0);
    }
    // Samples every tenth pixel both ways, 1,200 in all; one that is not black is enough, so the
    // shape of the drawing is not checked.
    int painted = 0;
    for (int y = 0; y < 300; y += 10)
        for (int x = 0; x < 400; x += 10) painted += image.pixelColor(x, y) != QColor(Qt::black);
    EXPECT_GT(painted, 0) << "nothing was drawn on the panel";
}

}  // namespace
