// What the operator program costs while the unit waits, and while it works at
// five strokes a second: the real logic (StrivelServer.so loaded by name) on
// the box emulator and the operator program's real frame, document and main
// view, connected over the local link, all in this process, offscreen. Over
// the span the operator side's threads (the GUI thread and every thread made
// once the logic was up) are summed from /proc: CPU time (schedstat) and
// context switches (the wake-ups).
//
// BM_OperatorSide/strokes:0: the box streams a flat force, no stroke comes.
// BM_OperatorSide/strokes:1: the box makes five strokes a second.
// BM_BareQtWindow: the baseline in the same run, a plain Qt window of
// 800 x 480 that repaints three 3,500-point polylines twice a second, with
// nothing else going on.
//
// Reported: cpu_percent (of one core), wakeups_per_s, view_repaints_per_s
// (the operator side's main view); the busiest threads on stderr.
// STRIVEL_BENCH_IDLE_S (default 10) chooses the span.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QPainter>
#include <QPolygon>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "Platform/Module.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Settings/SettingsKeys.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/Frame/MainFrame.h"
#include "Strivel/Strivel/View/StrivelView.h"
#include "tests/support/TestFolders.h"
#include "tools/BoxEmulator/BoxEmulator.h"

using namespace std::chrono;

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "operator-idle-bench";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    return *app;
}

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

std::set<int> Threads() {
    std::set<int> tids;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) tids.insert(std::stoi(e.path().filename()));
    return tids;
}

struct ThreadFigures {
    std::string name;
    uint64_t cpuNs = 0;
    uint64_t switches = 0;
};

ThreadFigures Read(int tid) {
    ThreadFigures f;
    const std::string base = "/proc/self/task/" + std::to_string(tid) + "/";
    std::ifstream(base + "comm") >> f.name;
    std::ifstream(base + "schedstat") >> f.cpuNs;
    std::ifstream status(base + "status");
    for (std::string line; std::getline(status, line);) {
        std::istringstream in(line);
        std::string key;
        uint64_t value = 0;
        if (!(in >> key >> value)) continue;
        if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") f.switches += value;
    }
    return f;
}

std::map<int, ThreadFigures> Snapshot(const std::set<int>& tids) {
    std::map<int, ThreadFigures> all;
    for (int tid : tids)
        if (std::filesystem::exists("/proc/self/task/" + std::to_string(tid))) all[tid] = Read(tid);
    return all;
}

struct SpanFigures {
    double seconds = 0;
    uint64_t cpuNs = 0, switches = 0;
    std::vector<std::pair<uint64_t, std::string>> busiest;
};

// Runs the GUI thread's event loop for the span and sums up `tids` over it.
SpanFigures MeasureSpan(const std::set<int>& tids, int spanSeconds) {
    SpanFigures out;
    const auto first = Snapshot(tids);
    const auto t0 = steady_clock::now();
    QEventLoop loop;
    QTimer::singleShot(spanSeconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const auto last = Snapshot(tids);
    out.seconds = duration<double>(steady_clock::now() - t0).count();
    for (const auto& [tid, f] : last) {
        const auto it = first.find(tid);
        if (it == first.end()) continue;
        const uint64_t cpu = f.cpuNs - it->second.cpuNs, sw = f.switches - it->second.switches;
        out.cpuNs += cpu;
        out.switches += sw;
        out.busiest.push_back({sw, f.name + " (" + std::to_string(tid) + ", " + std::to_string(cpu / 1000) + " us)"});
    }
    std::sort(out.busiest.rbegin(), out.busiest.rend());
    return out;
}

void Report(benchmark::State& state, const SpanFigures& f, const char* what) {
    state.counters["cpu_percent"] = 100.0 * double(f.cpuNs) / 1e9 / f.seconds;
    state.counters["wakeups_per_s"] = double(f.switches) / f.seconds;
    std::fprintf(stderr, "%s: wake-ups per second over %.1f s:\n", what, f.seconds);
    for (size_t i = 0; i < f.busiest.size() && i < 8; ++i)
        std::fprintf(stderr, "  %8.1f  %s\n", double(f.busiest[i].first) / f.seconds, f.busiest[i].second.c_str());
}

CCommDoc::Options OperatorOptions() {
    CCommDoc::Options o;
    o.probes.serviceExists = [] { return true; };
    o.probes.processNames = [] { return std::vector<std::string>{"strivel"}; };
    o.probes.firewallSetup = [] { return false; };
    return o;
}

void BM_OperatorSide(benchmark::State& state) {
    App();
    const bool strokes = state.range(0) != 0;
    const int span = EnvInt("STRIVEL_BENCH_IDLE_S", 10);
    SpanFigures figures;
    double repaints = 0;  // of the main view, a second
    for (auto _ : state) {
        testsupport::IsolatedFolders folders;
        {
            std::ofstream settings(folders.Data() / strivel::settings::kServerSettingsFile, std::ios::binary);
            settings << "NewHardware,2\r\nUnitMode,1\r\n";
        }
        BoxEmulatorOptions o;
        if (strokes) o.speed = 5;
        else o.peak = o.baseline;  // a flat force: the stream goes on, no stroke begins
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
        std::this_thread::sleep_for(seconds(2));  // the logic's threads are up
        const std::set<int> beforeOperator = Threads();
        bool connected = false;
        {
            CCommDoc doc(OperatorOptions());
            CMainFrame frame(&doc);
            doc.SetMainWindow(&frame);
            doc.AddView(frame.View());
            doc.OnNewDocument();
            CStrivelView* view = frame.View();
            view->OnInitialUpdate(&doc);
            frame.show();
            const auto until = steady_clock::now() + seconds(30);
            while (!doc.IsConnected() && steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            connected = doc.IsConnected();
            if (connected) {
                // Start-up work settles, then the operator side's threads are those made since the logic was up.
                QEventLoop settle;
                QTimer::singleShot(2000, &settle, &QEventLoop::quit);
                settle.exec();
                std::set<int> operatorThreads{int(::gettid())};
                for (int tid : Threads())
                    if (!beforeOperator.count(tid)) operatorThreads.insert(tid);
                const int repaintsBefore = view->Repaints();
                figures = MeasureSpan(operatorThreads, span);
                repaints = double(view->Repaints() - repaintsBefore) / figures.seconds;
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
        ::unsetenv("STRIVEL_DAQ_PORT");
        if (!connected) {
            state.SkipWithError("the operator program did not connect to the logic");
            return;
        }
    }
    Report(state, figures, strokes ? "operator side at five strokes a second" : "operator side idle");
    state.counters["view_repaints_per_s"] = repaints;
}
BENCHMARK(BM_OperatorSide)->Arg(0)->Arg(1)->ArgName("strokes")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Three 3,500-point polylines in an 800 x 480 window, repainted twice a second.
class PolylineWindow : public QWidget {
public:
    PolylineWindow() {
        resize(800, 480);
        for (int c = 0; c < 3; ++c) {
            QPolygon line(3500);
            for (int i = 0; i < 3500; ++i)
                line[i] = QPoint(10 + c * 265 + i * 250 / 3500,
                                 400 - int(300 * std::exp(-std::pow((i - 1750.0) / 500.0, 2))));
            m_lines.push_back(line);
        }
        m_timer.callOnTimeout([this] { update(); });
        m_timer.start(500);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setPen(QPen(Qt::red, 2));
        for (const QPolygon& line : m_lines) p.drawPolyline(line);
    }

private:
    std::vector<QPolygon> m_lines;
    QTimer m_timer;
};

void BM_BareQtWindow(benchmark::State& state) {
    App();
    const int span = EnvInt("STRIVEL_BENCH_IDLE_S", 10);
    SpanFigures figures;
    for (auto _ : state) {
        const std::set<int> before = Threads();
        PolylineWindow window;
        window.show();
        QEventLoop settle;
        QTimer::singleShot(1000, &settle, &QEventLoop::quit);
        settle.exec();
        std::set<int> tids{int(::gettid())};
        for (int tid : Threads())
            if (!before.count(tid)) tids.insert(tid);
        figures = MeasureSpan(tids, span);
    }
    Report(state, figures, "bare Qt window");
}
BENCHMARK(BM_BareQtWindow)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
