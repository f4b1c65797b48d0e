// The main screen of the operator program.
//
// BM_MainScreenRepaint: one full repaint of the main view at 800 x 480 on a
// three-channel crimp monitor, the three panels side by side, each with a
// learnt and a run curve of 3,500 points (CurveVZK loaded by name), the
// trend charts under them; STRIVEL_BENCH_PICTURE=<file.png> saves the picture
// it timed (bench/tests checks that it holds the curves). With no logic
// behind it the panels carry the no-sensor banner.
// BM_MainScreenRepaintNewStroke: the same, each paint with new run and
// reference curves in every panel, as after each stroke on a running line.
// BM_BarePanelPaints: the same three panels drawn by their display objects
// alone into an image, for the ratio of the view's own share;
// BM_BarePanelPaintsNewStroke the same with the new curves of each paint.
// BM_MainScreenBesidePanels/newStroke:0|1: the full repaint and the three
// panels' own paints taken in turns, each timed on its own, so that both
// see the same load of a shared machine: the time is the screen's,
// panels_us the panels' and ratio the screen's over the panels'.
// BM_RunCurveToPanel: the real logic on the emulated box and the real
// program: from the logic's run curve coming off the local link into the
// document to the first repaint of the view that shows it.
// Reported: median_ms, p99_ms, strokes. STRIVEL_BENCH_STROKES (default 20)
// and STRIVEL_BENCH_SPEED (default 5) choose the run.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Module.h"
#include "Platform/Ui/DeviceContext.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjConfigSC.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Shared/Settings/SettingsKeys.h"
#include "Strivel/Strivel/App/StrivelApp.h"
#include "Strivel/Strivel/Frame/MainFrame.h"
#include "Strivel/Strivel/View/StrivelView.h"
#include "tests/support/TestFolders.h"
#include "tools/BoxEmulator/BoxEmulator.h"

using namespace std::chrono;
using Clock = steady_clock;

namespace {

constexpr int kPoints = 3500;
constexpr int kChannels = 3;

QApplication& App() {
    static int argc = 1;
    static char name[] = "main-screen-bench";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    return *app;
}

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

CCommDoc::Options OperatorOptions() {
    CCommDoc::Options o;
    o.probes.serviceExists = [] { return true; };
    o.probes.processNames = [] { return std::vector<std::string>{"strivel"}; };
    o.probes.firewallSetup = [] { return false; };
    return o;
}

std::shared_ptr<CObjCurveVZK> Curve(int channel, bool learn, double shift) {
    auto c = std::make_shared<CObjCurveVZK>(channel, learn ? 1 : 0);
    c->m_Points.resize(kPoints);
    for (int k = 0; k < kPoints; ++k) {
        const double x = double(k) / kPoints;
        c->m_Points[size_t(k)] = 2000.0 * std::exp(-std::pow((x - 0.5 - shift) / 0.15, 2));
    }
    c->m_Block.peak = 2000.0f;
    c->m_Block.marker1.value = 40;
    c->m_Block.marker2.value = 2;
    for (int r = 0; r < 3; ++r) {
        c->m_Block.regionFirst[r] = 800 + 700 * r;
        c->m_Block.regionLast[r] = 1400 + 700 * r;
    }
    return c;
}

// A document that shows three channels of a type 3 monitor, without a logic.
struct ThreeChannelScreen {
    testsupport::IsolatedFolders folders;
    std::unique_ptr<CStrivelApp> app;
    CStrivelView* view = nullptr;
    CCommDoc* doc = nullptr;

    ThreeChannelScreen() {
        App();
        app = std::make_unique<CStrivelApp>(OperatorOptions());
        if (!app->InitInstance()) return;
        doc = app->Document();
        view = app->Frame()->View();
        view->resize(800, 480);
        // The first command from the logic ends the start-up screen.
        doc->OnReceive(std::make_shared<CCmdMode>(MODE_LOGIC_CONNECTED, 0), 0, 0);
        doc->m_nUnitMode = 3;
        doc->m_nAllChannels = 1;
        CChannelDataBlock& d = doc->m_ChannelData;
        doc->m_Config.m_spConfigDevice = std::make_shared<CObjConfigDevice>();
        for (int c = 0; c < kChannels; ++c) {
            doc->m_Config.Record(c, CObjConfigContainer::kSlotPostAnalysis) = std::make_shared<CObjConfigPostAnalysis>(c);
            doc->m_Config.Record(c, CObjConfigContainer::kSlotGUI) = std::make_shared<CObjConfigGUI>(c);
            doc->m_Config.Record(c, CObjConfigContainer::kSlotTime) = std::make_shared<CObjConfigSCTime>(c);
            d.m_spDisplayedReference[size_t(c)] = Curve(c, true, 0.0);
            d.m_spDisplayedRun[size_t(c)] = Curve(c, false, 0.01 * (c + 1));
            d.m_bEnabled[size_t(c)] = 1;
        }
        QCoreApplication::processEvents();
        view->OnLoadCurveDisplays(1, 0, kChannels);
        QCoreApplication::processEvents();
    }
    bool Ready() const { return view && view->Panel(0) && view->Panel(1) && view->Panel(2) && !doc->IsStarting(); }
};

void BM_MainScreenRepaint(benchmark::State& state) {
    ThreeChannelScreen s;
    if (!s.Ready()) {
        state.SkipWithError("the main screen could not be set up");
        return;
    }
    QImage image(800, 480, QImage::Format_RGB32);
    for (auto _ : state) {
        image = s.view->RenderMainScreen(QSize(800, 480));
        benchmark::DoNotOptimize(image.constBits());
    }
    // The picture that was timed, for a look or a check.
    if (const char* path = std::getenv("STRIVEL_BENCH_PICTURE"); path && *path) image.save(QString::fromUtf8(path));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MainScreenRepaint)->Unit(benchmark::kMicrosecond);

// As the running screen repaints after a stroke: every panel has a new run
// curve and a new (averaged) reference, so that no reference or run curve
// drawn on the paint before can be laid down again. Three sets in turn, so
// that two screens taking every other set each never get the set of their
// own paint before either.
struct StrokeCurves {
    static constexpr size_t kSets = 3;
    std::vector<std::shared_ptr<CObjCurveVZK>> references[kSets], runs[kSets];
    size_t paint = 0;
    StrokeCurves() {
        for (size_t set = 0; set < kSets; ++set)
            for (int c = 0; c < kChannels; ++c) {
                references[set].push_back(Curve(c, true, 0.002 * double(set)));
                runs[set].push_back(Curve(c, false, 0.01 * (c + 1) + 0.003 * double(set)));
            }
    }
    size_t Next() { return paint++ % kSets; }
    // The curves of `set` as the document's displayed ones.
    void Show(CChannelDataBlock& d, size_t set) const {
        for (int c = 0; c < kChannels; ++c) {
            d.m_spDisplayedReference[size_t(c)] = references[set][size_t(c)];
            d.m_spDisplayedRun[size_t(c)] = runs[set][size_t(c)];
        }
    }
};

void BM_MainScreenRepaintNewStroke(benchmark::State& state) {
    ThreeChannelScreen s;
    if (!s.Ready()) {
        state.SkipWithError("the main screen could not be set up");
        return;
    }
    CChannelDataBlock& d = s.doc->m_ChannelData;
    StrokeCurves curves;
    QImage image(800, 480, QImage::Format_RGB32);
    for (auto _ : state) {
        curves.Show(d, curves.Next());
        image = s.view->RenderMainScreen(QSize(800, 480));
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MainScreenRepaintNewStroke)->Unit(benchmark::kMicrosecond);

// The three panels drawn by their display objects alone, with the curves
// the document shows, each into the area the last full repaint gave it (the
// view lays its window out again after a repaint, in an area of another height).
void PaintPanels(ThreeChannelScreen& s, QImage& image) {
    const CChannelDataBlock& d = s.doc->m_ChannelData;
    QPainter painter(&image);
    ui::DeviceContext dc(painter);
    for (int c = 0; c < kChannels; ++c) {
        const size_t k = size_t(c);
        CCurveBase* panel = s.view->Panel(c);
        panel->m_rcPanel = s.view->RenderedPanel(c);
        panel->Draw(&dc, 0, 0, 1, d.m_spDisplayedReference[k], d.m_spDisplayedRun[k], 5, uint8_t(c), 0, 0, 0);
    }
}

// The panels alone, with the curves the screen shows or with new ones each paint.
void BarePanelPaints(benchmark::State& state, bool newStroke) {
    ThreeChannelScreen s;
    if (!s.Ready()) {
        state.SkipWithError("the main screen could not be set up");
        return;
    }
    s.view->RenderMainScreen(QSize(800, 480));  // the panels' records and areas
    QImage image(800, 480, QImage::Format_RGB32);
    StrokeCurves curves;
    for (auto _ : state) {
        if (newStroke) curves.Show(s.doc->m_ChannelData, curves.Next());
        PaintPanels(s, image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_BarePanelPaints(benchmark::State& state) { BarePanelPaints(state, false); }
void BM_BarePanelPaintsNewStroke(benchmark::State& state) { BarePanelPaints(state, true); }
BENCHMARK(BM_BarePanelPaints)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BarePanelPaintsNewStroke)->Unit(benchmark::kMicrosecond);

// The full repaint and the panels' own paints in turns. After a stroke
// each of the two paints gets curves of its own, never those of its own
// paint before.
void BM_MainScreenBesidePanels(benchmark::State& state) {
    const bool newStroke = state.range(0) != 0;
    // The panels alone are another screen's, so that each set of display
    // objects keeps what it drew on its own paint before: a panel keeps it for
    // the same host context only, and the screen's is not a bare painter's.
    ThreeChannelScreen s, bare;
    if (!s.Ready() || !bare.Ready()) {
        state.SkipWithError("the main screen could not be set up");
        return;
    }
    bare.view->RenderMainScreen(QSize(800, 480));  // the panels' records and areas
    StrokeCurves curves;
    QImage screen(800, 480, QImage::Format_RGB32), panels(800, 480, QImage::Format_RGB32);
    double screenSeconds = 0, panelSeconds = 0;
    for (auto _ : state) {
        if (newStroke) curves.Show(s.doc->m_ChannelData, curves.Next());
        const auto t0 = Clock::now();
        screen = s.view->RenderMainScreen(QSize(800, 480));
        benchmark::DoNotOptimize(screen.constBits());
        const auto t1 = Clock::now();
        if (newStroke) curves.Show(bare.doc->m_ChannelData, curves.Next());
        const auto t2 = Clock::now();
        PaintPanels(bare, panels);
        benchmark::DoNotOptimize(panels.constBits());
        const auto t3 = Clock::now();
        const double screenTime = duration<double>(t1 - t0).count();
        screenSeconds += screenTime;
        panelSeconds += duration<double>(t3 - t2).count();
        state.SetIterationTime(screenTime);
    }
    state.counters["panels_us"] = benchmark::Counter(panelSeconds * 1e6 / double(state.iterations()));
    state.counters["ratio"] = panelSeconds > 0 ? screenSeconds / panelSeconds : 0.0;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MainScreenBesidePanels)->Arg(0)->Arg(1)->ArgName("newStroke")->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RunCurveToPanel(benchmark::State& state) {
    App();
    const int strokes = EnvInt("STRIVEL_BENCH_STROKES", 20);
    for (auto _ : state) {
        testsupport::IsolatedFolders folders;
        {
            std::ofstream settings(folders.Data() / strivel::settings::kServerSettingsFile, std::ios::binary);
            settings << "NewHardware,2\r\nUnitMode,1\r\n";
        }
        BoxEmulatorOptions o;
        o.speed = EnvInt("STRIVEL_BENCH_SPEED", 5);
        BoxEmulator box(o);
        std::string error;
        if (!box.Start(&error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        ::setenv("STRIVEL_DAQ_PORT", box.Path().c_str(), 1);
        auto logic = platform::Module::Load("StrivelServer");
        auto* start = logic ? logic->Function<void(int, int, int, int, int)>("StartServer") : nullptr;
        auto* stop = logic ? logic->Function<int()>("StopServer") : nullptr;
        if (!start || !stop) {
            state.SkipWithError("StrivelServer is missing");
            return;
        }
        std::thread starter([&] { start(0, 0, 1, 0, 0); });
        std::map<uint32_t, Clock::time_point> sent, shown;
        std::mutex lock;
        {
            // The document notes when each run curve comes off the link, on the link's thread.
            class TimedDoc : public CCommDoc {
            public:
                using CCommDoc::CCommDoc;
                ~TimedDoc() override { StopLinks(); }  // the link's thread calls OnReceive
                std::function<void(const CmdPtr&)> onArrival;
                void OnReceive(CmdPtr cmd, uint8_t keep, uint8_t fromLog) override {
                    if (onArrival && cmd) onArrival(cmd);
                    CCommDoc::OnReceive(std::move(cmd), keep, fromLog);
                }
            };
            TimedDoc doc(OperatorOptions());
            doc.onArrival = [&](const CmdPtr& cmd) {
                if (cmd->Code() != CMD_RUN_CURVE) return;
                const std::string bytes = cmd->Serialize();
                CObjCurveVZK c;
                if (!c.ReadFrom({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})) return;
                std::lock_guard g(lock);
                sent.emplace(c.m_Block.channelValue, Clock::now());
            };
            CMainFrame frame(&doc);
            doc.SetMainWindow(&frame);
            doc.AddView(frame.View());
            doc.OnNewDocument();
            CStrivelView* view = frame.View();
            view->OnInitialUpdate(&doc);
            frame.show();
            const auto until = Clock::now() + seconds(30);
            while (!doc.IsConnected() && Clock::now() < until) QCoreApplication::processEvents();
            CObjConfigMachineOutputs outputs;
            outputs.Set(0, CObjConfigMachineOutputs::kFailReset, MI_RESET_TIME);
            doc.SendRecord(outputs);
            int repaints = view->Repaints();
            const auto end = Clock::now() + seconds(60);
            while (Clock::now() < end) {
                QCoreApplication::processEvents();
                if (view->Repaints() != repaints) {
                    repaints = view->Repaints();
                    if (const CurvePtr& run = doc.m_ChannelData.m_spDisplayedRun[0])
                        shown.emplace(run->m_Block.channelValue, Clock::now());
                }
                {
                    std::lock_guard g(lock);
                    if (int(shown.size()) >= strokes && int(sent.size()) >= strokes) break;
                }
                std::this_thread::sleep_for(microseconds(200));
            }
            view->StopActivity();
            doc.OnCloseDocument();
            doc.RemoveView(view);
            doc.SetMainWindow(nullptr);
        }
        stop();
        starter.join();
        logic.reset();
        box.Stop();
        std::vector<double> ms;
        for (const auto& [n, at] : shown)
            if (auto it = sent.find(n); it != sent.end() && at >= it->second)
                ms.push_back(duration<double, std::milli>(at - it->second).count());
        std::sort(ms.begin(), ms.end());
        if (ms.empty()) {
            const std::string why = "no run curve reached the panel (sent " + std::to_string(sent.size()) + ", shown " +
                                    std::to_string(shown.size()) + ")";
            state.SkipWithError(why.c_str());
            return;
        }
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))];
        state.counters["strokes"] = double(ms.size());
    }
}
BENCHMARK(BM_RunCurveToPanel)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
