// The latency of the main road: from the moment the emulated acquisition box
// sends the 'D' packet that completes a stroke's curve (the packet carrying
// the curve's last sample) to the moment that stroke's run curve reaches a
// client on the local link. The whole logic runs in this process
// (StrivelServer.so loaded by name) on the box emulator's pseudo-terminal.
//
// Reported per run: median_ms and p99_ms over the judged strokes, and the
// strokes timed. STRIVEL_BENCH_STROKES (default 60) and STRIVEL_BENCH_SPEED
// (default 1, real time) choose the run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Module.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Shared/Settings/SettingsKeys.h"
#include "tests/support/CommandClient.h"
#include "tests/support/TestFolders.h"
#include "tools/BoxEmulator/BoxEmulator.h"

using namespace std::chrono;
using Clock = steady_clock;

namespace {

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

double EnvDouble(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atof(v) : fallback;
}

// When each packet went out, by the number of instants sent once it had.
class PacketLog {
public:
    void Add(uint64_t instantsSent) {
        std::lock_guard lock(m_lock);
        m_sent.push_back({instantsSent, Clock::now()});
    }
    // The first packet that carried instant i.
    bool Carrying(uint64_t i, Clock::time_point* at) const {
        std::lock_guard lock(m_lock);
        auto it = std::upper_bound(m_sent.begin(), m_sent.end(), i,
                                   [](uint64_t v, const Entry& e) { return v < e.instantsSent; });
        if (it == m_sent.end()) return false;
        *at = it->at;
        return true;
    }
    uint64_t InstantsBefore(Clock::time_point t) const {
        std::lock_guard lock(m_lock);
        uint64_t n = 0;
        for (const Entry& e : m_sent)
            if (e.at <= t) n = e.instantsSent;
        return n;
    }

private:
    struct Entry {
        uint64_t instantsSent;
        Clock::time_point at;
    };
    mutable std::mutex m_lock;
    std::vector<Entry> m_sent;
};

struct RoadTimes {
    std::vector<double> ms;
};

// The instant of stroke n (from 1) at which its rising force first reaches half of the top.
double HalfRiseInstant(const BoxEmulatorOptions& o, uint64_t n) {
    const double shapeAtHalf = (o.peak / 2 - o.baseline) / (o.peak - o.baseline);
    const double x = 0.7 * std::sqrt(shapeAtHalf);  // the stroke's force rises as (x / 0.7)^2
    const double startMs = (double(o.periodMs) - o.strokeMs) / 2.0;
    const double ms = double(n - 1) * o.periodMs + startMs + x * o.strokeMs;
    return ms * o.rate / 1000.0;
}

RoadTimes RunRoad(int strokes, double speed) {
    RoadTimes times;
    testsupport::IsolatedFolders folders;
    {
        std::ofstream settings(folders.Data() / strivel::settings::kServerSettingsFile, std::ios::binary);
        settings << "NewHardware,2\r\nUnitMode,1\r\n";
    }
    PacketLog log;
    BoxEmulatorOptions o;
    o.speed = speed;
    o.onPacketSent = [&log](uint64_t sent) { log.Add(sent); };
    BoxEmulator box(o);
    std::string error;
    if (!box.Start(&error)) return times;
    ::setenv("STRIVEL_DAQ_PORT", box.Path().c_str(), 1);

    auto logic = platform::Module::Load("StrivelServer");
    auto* start = logic ? logic->Function<void(int, int, int, int, int)>("StartServer") : nullptr;
    auto* stop = logic ? logic->Function<int()>("StopServer") : nullptr;
    if (!start || !stop) return times;
    std::thread starter([start] { start(0, 0, 1, 0, 0); });

    testsupport::CommandClient client = testsupport::CommandClient::Local(folders.Runtime() / "IPC_Server");
    CObjConfigMachineOutputs outputs;  // a failing stroke must not hold the press
    outputs.Set(0, CObjConfigMachineOutputs::kFailReset, MI_RESET_TIME);
    client.Send(*RecordCommand(outputs));

    const auto end = Clock::now() + seconds(30) + milliseconds(int(1000.0 * (strokes + 10) * o.periodMs / 1000 / speed));
    while (int(times.ms.size()) < strokes && Clock::now() < end) {
        CmdPtr cmd = client.Receive(milliseconds(500));
        const auto arrived = Clock::now();
        if (!cmd || cmd->Code() != CMD_RUN_CURVE) continue;
        const std::string bytes = cmd->Serialize();
        CObjCurveVZK curve;
        if (!curve.ReadFrom({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}) || curve.Count() == 0)
            continue;
        const auto& p = curve.m_Points;
        const double top = *std::max_element(p.begin(), p.end());
        const auto half = size_t(std::find_if(p.begin(), p.end(), [&](double v) { return v >= top / 2; }) - p.begin());
        const double tail = double(p.size() - 1 - half);  // samples after the half rise
        // The stroke whose curve ended nearest before the stream position at arrival.
        const double streamAt = double(log.InstantsBefore(arrived));
        const double periodInstants = double(o.periodMs) * o.rate / 1000.0;
        const double n = std::round((streamAt - tail - HalfRiseInstant(o, 1)) / periodInstants) + 1;
        if (n < 1) continue;
        const double last = HalfRiseInstant(o, uint64_t(n)) + tail;
        Clock::time_point sent;
        if (!log.Carrying(uint64_t(std::llround(last)), &sent)) continue;
        times.ms.push_back(duration<double, std::milli>(arrived - sent).count());
    }

    stop();
    starter.join();
    logic.reset();
    box.Stop();
    ::unsetenv("STRIVEL_DAQ_PORT");
    return times;
}

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto rank = size_t(std::ceil(q * double(v.size())));  // nearest rank
    return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

void BM_LastFrameToRunCurve(benchmark::State& state) {
    const int strokes = EnvInt("STRIVEL_BENCH_STROKES", 60);
    const double speed = EnvDouble("STRIVEL_BENCH_SPEED", 1.0);
    RoadTimes t;
    for (auto _ : state) t = RunRoad(strokes, speed);
    if (t.ms.empty()) {
        state.SkipWithError("no run curve reached the client");
        return;
    }
    state.counters["strokes"] = double(t.ms.size());
    state.counters["median_ms"] = Percentile(t.ms, 0.5);
    state.counters["p99_ms"] = Percentile(t.ms, 0.99);
    state.counters["max_ms"] = *std::max_element(t.ms.begin(), t.ms.end());
}

BENCHMARK(BM_LastFrameToRunCurve)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
