// The production status bar's refresh, which the frame runs once per curve.
//
// BM_StatusBarRefresh: the frame's UM_REFRESH_STATUS_BAR on a real frame and
// document (no logic), with the channel's state flipping every curve so that
// the bar's state picture changes each time.
// BM_PictureLibraryLoadAndFree: the baseline, what one refresh cost while the
// bar loaded ImageRes.so around each picture: load the library by name, draw
// one picture, free the library. It runs first, before anything in this
// program keeps the library loaded, and says so when it could not measure a
// real load.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include "Platform/Module.h"
#include "Platform/Ui/ImageRes.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/Frame/MainFrame.h"
#include "Strivel/Strivel/Frame/SVStatusBar.h"
#include "tests/support/TestFolders.h"

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "status-bar-bench";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    return *app;
}

CCommDoc::Options OperatorOptions() {
    CCommDoc::Options o;
    o.probes.serviceExists = [] { return true; };
    o.probes.processNames = [] { return std::vector<std::string>{"strivel"}; };
    o.probes.firewallSetup = [] { return false; };
    return o;
}

void BM_PictureLibraryLoadAndFree(benchmark::State& state) {
    App();
    const std::size_t before = platform::Module::FreshLoads(ui::kImageResModule);
    for (auto _ : state) {
        auto module = platform::Module::Load(ui::kImageResModule);
        auto* get = module ? module->Function<ui::GetBitmapFn>(ui::kGetBitmapExport) : nullptr;
        if (!get) {
            state.SkipWithError("ImageRes.so or its GetBitmap is missing");
            return;
        }
        QImage image;
        get(377, &image);
        benchmark::DoNotOptimize(image.constBits());
    }
    if (platform::Module::FreshLoads(ui::kImageResModule) - before != std::size_t(state.iterations()))
        state.SkipWithError("the library stayed loaded: this is no baseline of a load");
}
BENCHMARK(BM_PictureLibraryLoadAndFree)->Unit(benchmark::kMicrosecond);

void BM_StatusBarRefresh(benchmark::State& state) {
    App();
    testsupport::IsolatedFolders folders;
    CCommDoc doc(OperatorOptions());
    CMainFrame frame(&doc);
    const std::size_t loads = platform::Module::FreshLoads(ui::kImageResModule);
    uint8_t active = 0;
    for (auto _ : state) {
        active ^= 1;
        doc.m_ChannelData.m_bActive[0] = active;
        ui::SendMessage(&frame, UM_REFRESH_STATUS_BAR, 0, 0);
    }
    state.counters["library_loads"] = double(platform::Module::FreshLoads(ui::kImageResModule) - loads);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatusBarRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace
