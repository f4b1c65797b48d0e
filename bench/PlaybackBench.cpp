// The player's send rate against the link rate: a capture sent as box frames
// with the pause after every full frame, bytes per second as the link would
// carry them, reported next to what 115,200 and 921,600 baud carry (ten bits a
// byte); and the same without the pause, the cost of building the frames.

#include <benchmark/benchmark.h>

#include <atomic>

#include "Strivel/LivePlayback/PlaybackFrames.h"
#include "Strivel/LivePlayback/PlaybackSender.h"

namespace {

std::shared_ptr<RTCurveData> Capture(size_t pairs) {
    auto c = std::make_shared<RTCurveData>();
    c->m_Values.resize(2 * pairs);
    for (size_t i = 0; i < c->m_Values.size(); ++i) c->m_Values[i] = int16_t(i % 3000);
    c->m_nCapacity = c->Count();
    return c;
}

void Send(benchmark::State& state, std::chrono::microseconds pause, bool carrier) {
    const auto capture = Capture(size_t(state.range(0)));
    std::atomic<bool> stop{false};
    uint64_t bytes = 0;
    for (auto _ : state) {
        SendCapture(*capture, 0, 0, 0, stop, [&](const std::string& frame) {
            bytes += carrier ? IpcCarrier(frame).size() : frame.size();
        }, pause);
    }
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["link_115200_Bps"] = 115200 / 10;
    state.counters["link_921600_Bps"] = 921600 / 10;
    state.counters["send_Bps"] = benchmark::Counter(double(bytes), benchmark::Counter::kIsRate);
}

void BM_SendSerialPaced(benchmark::State& state) { Send(state, kFramePause, false); }
void BM_SendIpcPaced(benchmark::State& state) { Send(state, kFramePause, true); }
void BM_BuildFramesOnly(benchmark::State& state) { Send(state, std::chrono::microseconds(0), false); }

BENCHMARK(BM_SendSerialPaced)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SendIpcPaced)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildFramesOnly)->Arg(1200000)->Unit(benchmark::kMillisecond);

}  // namespace
