// One curve panel's paint: a 3,500-point run curve over a 3,500-point
// reference at 260x405, drawn by CurveVZK.so (loaded by name) into an image,
// beside a plain QPainter polyline of the same points as the floor.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <memory>

#include "Platform/Module.h"
#include "Platform/Ui/DeviceContext.h"
#include "Shared/Contracts/CurveBase.h"
#include "tools/CurvePanel/DemoRecords.h"

namespace {

constexpr int kPoints = 3500;
constexpr int kWidth = 260, kHeight = 405;

QGuiApplication& App() {
    static int argc = 1;
    static char name[] = "curve-panel-bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return *app;
}

void PanelPaint(benchmark::State& state) {
    App();
    static auto module = platform::Module::Load(kCurveVZKModule);
    auto* getCurve = module ? module->Function<GetCurveFn>(kGetCurveExport) : nullptr;
    if (!getCurve) {
        state.SkipWithError("CurveVZK.so or its GetCurve is missing");
        return;
    }
    std::unique_ptr<CCurveBase> display(getCurve());
    const curvedemo::Records r = curvedemo::MakeRecords();
    display->SetRecords(r.postAnalysis, r.display, nullptr, r.capture, r.unit);
    display->m_rcPanel = {0, 0, kWidth, kHeight};
    display->m_nUnitMode = uint8_t(state.range(0));
    const CCurveBase::CurvePtr reference = curvedemo::Reference(kPoints);
    const CCurveBase::CurvePtr run = curvedemo::Run(false, kPoints);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(QColor(242, 242, 242));
        ui::DeviceContext dc(&image);
        display->Draw(&dc, 0, 0, 0, reference, run, 5, 0, 0, 0, 0);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kPoints);
}
BENCHMARK(PanelPaint)->Arg(1)->Arg(10)->ArgName("machineType")->Unit(benchmark::kMicrosecond);

// The floor: the two curves as plain polylines, nothing else.
void PlainPolyline(benchmark::State& state) {
    App();
    const auto reference = curvedemo::Reference(kPoints);
    const auto run = curvedemo::Run(false, kPoints);
    const double xs = double(kWidth - 75) / kPoints, ys = 300.0 / 1440.0;
    QPolygon a(kPoints), b(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        a[i] = QPoint(65 + int(i * xs), 347 - int(reference->m_Points[size_t(i)] * ys));
        b[i] = QPoint(65 + int(i * xs), 347 - int(run->m_Points[size_t(i)] * ys));
    }
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(QColor(242, 242, 242));
        QPainter p(&image);
        p.setPen(QPen(QColor(20, 100, 100), 1));
        p.drawPolyline(a);
        p.setPen(QPen(QColor(200, 20, 20), 2));
        p.drawPolyline(b);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kPoints);
}
BENCHMARK(PlainPolyline)->Unit(benchmark::kMicrosecond);

}  // namespace
