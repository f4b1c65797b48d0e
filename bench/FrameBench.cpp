// Command-frame throughput: framing commands and cutting received streams,
// beside a plain copy of the same bytes for scale.
//
// BM_EncodeLargeBesideCopy: each iteration frames the 100 kB command and
// copies its frame's bytes with memcpy, each timed apart; the reported time is
// the encode's, and x_memcpy its ratio to the copy, both measured side by
// side so that the load of the machine touches them alike.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

#include "Shared/Cmd/CmdBase.h"
#include "Shared/Cmd/CommandFrame.h"
#include "Shared/Cmd/Vocabulary.h"

namespace {

constexpr size_t kReceiveChunk = 50'000;  // one socket receive
constexpr size_t kLargePayload = 100'000;

CmdPtr ModeNotice() { return std::make_shared<CCmdMode>(MODE_REARM, 0); }

CmdPtr LargeCommand() {
    std::string payload(kLargePayload, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = char(i * 31 + 7);
    return std::make_shared<CCmdBase>(CMD_RUN_CURVE, payload);
}

void Encode(benchmark::State& state, const CmdPtr& cmd) {
    size_t bytes = 0;
    for (auto _ : state) {
        std::string f = frame::Encode(*cmd);
        bytes += f.size();
        benchmark::DoNotOptimize(f);
    }
    state.SetBytesProcessed(int64_t(bytes));
}

// A stream of about minBytes of back-to-back frames, cut as it would arrive.
void Cut(benchmark::State& state, const CmdPtr& cmd, size_t minBytes) {
    const std::string one = frame::Encode(*cmd);
    std::string stream;
    while (stream.size() < minBytes) stream += one;
    frame::FrameCutter cutter;
    size_t commands = 0;
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += kReceiveChunk) {
            cutter.Append(std::string_view(stream).substr(at, kReceiveChunk));
            while (CmdPtr c = cutter.Next()) {
                benchmark::DoNotOptimize(c);
                ++commands;
            }
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * stream.size()));
    state.SetItemsProcessed(int64_t(commands));
}

void BM_EncodeModeNotice(benchmark::State& state) { Encode(state, ModeNotice()); }
void BM_EncodeLarge(benchmark::State& state) { Encode(state, LargeCommand()); }
void BM_CutModeNotices(benchmark::State& state) { Cut(state, ModeNotice(), 1'000'000); }
void BM_CutLarge(benchmark::State& state) { Cut(state, LargeCommand(), 1'000'000); }

void BM_EncodeLargeBesideCopy(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const CmdPtr cmd = LargeCommand();
    const std::string from = frame::Encode(*cmd);
    std::string to(from.size(), '\0');
    Clock::duration encoding{}, copying{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::string f = frame::Encode(*cmd);
        benchmark::DoNotOptimize(f);
        const auto t1 = Clock::now();
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        encoding += t1 - t0;
        copying += t2 - t1;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * from.size()));
    if (copying.count() > 0) state.counters["x_memcpy"] = double(encoding.count()) / double(copying.count());
}

void BM_CopyLarge(benchmark::State& state) {
    const std::string from = frame::Encode(*LargeCommand());
    std::string to(from.size(), '\0');
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * from.size()));
}

BENCHMARK(BM_EncodeModeNotice);
BENCHMARK(BM_EncodeLarge);
BENCHMARK(BM_CutModeNotices);
BENCHMARK(BM_CutLarge);
BENCHMARK(BM_CopyLarge);
BENCHMARK(BM_EncodeLargeBesideCopy)->UseManualTime();

}  // namespace
