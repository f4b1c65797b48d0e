// One curve panel's paint: a 3,500-point run curve over a 3,500-point
// reference at 260x405, drawn by CurveVZK.so (loaded by name) into an image,
// with the same reference as the paint before (PanelPaint) and with another
// one each time (PanelPaintNewReference),
// beside two floors: a plain QPainter polyline of all the points
// (PlainPolyline), and one of the points the panel really draws
// (PlainPolylineReduced): per pixel column the first, lowest, highest and
// last point, less the points of straight runs, as the panel reduces its
// curves. PanelBesideFloor paints the
// panel and the second floor in turns and reports their ratio.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <chrono>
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

// The real panel of the module, set up for the machine type of the bench's
// argument; null (the bench skipped) when the module is missing.
std::unique_ptr<CCurveBase> MakePanel(benchmark::State& state) {
    App();
    static auto module = platform::Module::Load(kCurveVZKModule);
    auto* getCurve = module ? module->Function<GetCurveFn>(kGetCurveExport) : nullptr;
    if (!getCurve) {
        state.SkipWithError("CurveVZK.so or its GetCurve is missing");
        return nullptr;
    }
    std::unique_ptr<CCurveBase> display(getCurve());
    const curvedemo::Records r = curvedemo::MakeRecords();
    display->SetRecords(r.postAnalysis, r.display, nullptr, r.capture, r.unit);
    display->m_rcPanel = {0, 0, kWidth, kHeight};
    display->m_nUnitMode = uint8_t(state.range(0));
    return display;
}

// `newReference`: every paint is given another reference, as the running
// program's panel is after each averaged stroke, so that nothing drawn from
// the reference can be kept from the paint before.
void Paint(benchmark::State& state, bool newReference) {
    std::unique_ptr<CCurveBase> display = MakePanel(state);
    if (!display) return;
    const CCurveBase::CurvePtr references[] = {curvedemo::Reference(kPoints), curvedemo::Reference(kPoints, 1180)};
    const CCurveBase::CurvePtr run = curvedemo::Run(false, kPoints);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    size_t paint = 0;
    for (auto _ : state) {
        image.fill(QColor(242, 242, 242));
        ui::DeviceContext dc(&image);
        display->Draw(&dc, 0, 0, 0, references[newReference ? paint++ % 2 : 0], run, 5, 0, 0, 0, 0);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kPoints);
}
void PanelPaint(benchmark::State& state) { Paint(state, false); }
void PanelPaintNewReference(benchmark::State& state) { Paint(state, true); }
BENCHMARK(PanelPaint)->Arg(1)->Arg(10)->ArgName("machineType")->Unit(benchmark::kMicrosecond);
BENCHMARK(PanelPaintNewReference)->Arg(1)->Arg(10)->ArgName("machineType")->Unit(benchmark::kMicrosecond);

// Points that repeat the one before, or lie inside a straight run along one
// row or one column, left out, as the panel leaves them out.
QPolygon MergeStraightRuns(const QPolygon& line) {
    if (line.size() < 3) return line;
    QPolygon out;
    out << line[0];
    for (int k = 1; k + 1 < line.size(); ++k) {
        const QPoint a = out.last(), b = line[k], c = line[k + 1];
        if (b == a) continue;
        const bool row = a.y() == b.y() && b.y() == c.y() && b.x() != c.x() && (a.x() < b.x()) == (b.x() < c.x());
        const bool column = a.x() == b.x() && b.x() == c.x() && b.y() != c.y() && (a.y() < b.y()) == (b.y() < c.y());
        if (!row && !column) out << b;
    }
    if (line.last() != out.last()) out << line.last();
    return out;
}

// Per pixel column, the first, lowest, highest and last point, in their order.
QPolygon PerColumn(const QPolygon& line) {
    QPolygon out;
    for (int i = 0; i < line.size();) {
        int j = i + 1, lo = i, hi = i;
        for (; j < line.size() && line[j].x() == line[i].x(); ++j) {
            if (line[j].y() < line[lo].y()) lo = j;
            if (line[j].y() > line[hi].y()) hi = j;
        }
        int previous = -1;
        for (int k : {i, std::min(lo, hi), std::max(lo, hi), j - 1})
            if (k != previous) out << line[(previous = k)];
        i = j;
    }
    return out;
}

// A floor: the two curves as plain polylines, nothing else.
struct Floor {
    QPolygon reference, run;

    explicit Floor(bool reduced) : reference(kPoints), run(kPoints) {
        const auto r = curvedemo::Reference(kPoints);
        const auto c = curvedemo::Run(false, kPoints);
        const double xs = double(kWidth - 75) / kPoints, ys = 300.0 / 1440.0;
        for (int i = 0; i < kPoints; ++i) {
            reference[i] = QPoint(65 + int(i * xs), 347 - int(r->m_Points[size_t(i)] * ys));
            run[i] = QPoint(65 + int(i * xs), 347 - int(c->m_Points[size_t(i)] * ys));
        }
        if (reduced) {
            reference = MergeStraightRuns(PerColumn(reference));
            run = MergeStraightRuns(PerColumn(run));
        }
    }

    void Paint(QImage& image) const {
        image.fill(QColor(242, 242, 242));
        QPainter p(&image);
        p.setPen(QPen(QColor(20, 100, 100), 1));
        p.drawPolyline(reference);
        p.setPen(QPen(QColor(200, 20, 20), 2));
        p.drawPolyline(run);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
};

void Polylines(benchmark::State& state, bool reduced) {
    App();
    const Floor floor(reduced);
    state.counters["points_drawn"] = double(floor.reference.size() + floor.run.size());
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) floor.Paint(image);
    state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kPoints);
}
void PlainPolyline(benchmark::State& state) { Polylines(state, false); }
void PlainPolylineReduced(benchmark::State& state) { Polylines(state, true); }
BENCHMARK(PlainPolyline)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainPolylineReduced)->Unit(benchmark::kMicrosecond);

// The panel's paint and the second floor taken in turns, each paint timed on
// its own, so that both see the same load of a shared machine: the time is
// the panel's; floor_us is the floor's and ratio the panel's over the floor's.
void PanelBesideFloor(benchmark::State& state) {
    std::unique_ptr<CCurveBase> display = MakePanel(state);
    if (!display) return;
    const CCurveBase::CurvePtr reference = curvedemo::Reference(kPoints);
    const CCurveBase::CurvePtr run = curvedemo::Run(false, kPoints);
    const Floor floor(true);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    double panelSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        image.fill(QColor(242, 242, 242));
        {
            ui::DeviceContext dc(&image);
            display->Draw(&dc, 0, 0, 0, reference, run, 5, 0, 0, 0, 0);
        }
        benchmark::DoNotOptimize(image.constBits());
        const auto t1 = std::chrono::steady_clock::now();
        floor.Paint(image);
        const auto t2 = std::chrono::steady_clock::now();
        const double panel = std::chrono::duration<double>(t1 - t0).count();
        panelSeconds += panel;
        floorSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(panel);
    }
    state.counters["floor_us"] = benchmark::Counter(floorSeconds * 1e6 / double(state.iterations()));
    state.counters["ratio"] = floorSeconds > 0 ? panelSeconds / floorSeconds : 0.0;
}
BENCHMARK(PanelBesideFloor)->Arg(1)->Arg(10)->ArgName("machineType")->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
