// What the machine keeps in a core's caches while a thread waits: the
// logic's threads wake every 10 ms for a packet and its cycle thread every
// 200 ms for a stroke, so what their work costs hangs on what is still cached
// from the packet before.
//
// A working set (16, 64 or 256 kB, one value read per cache line, the lines
// in a shuffled order so that no prefetcher guesses them) is read once, then
// the thread waits, and the next read is timed; beside it, in the same run,
// the same read at once after the one before (nothing in between: the
// baseline). The waits: 1, 4 and 10 ms spinning on the clock (the core never
// idles, so what is lost is what the machine took away, not what the thread
// gave up by sleeping) and 10 ms asleep.
//
// Reported per working set: hot_ns_per_line, and for each wait
// ns_per_line_after_<wait> and x_hot_after_<wait> (its figure over the hot
// one), each the median of STRIVEL_BENCH_TRIALS reads (default 101).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono;

namespace {

constexpr size_t kLine = 64;

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Wait {
    const char* name;
    microseconds span;
    bool asleep;
};

void BM_ReadAfterWait(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) * 1024;
    const int trials = std::max(1, EnvInt("STRIVEL_BENCH_TRIALS", 101));
    std::vector<uint8_t> set(bytes, 1);
    std::vector<size_t> lines(bytes / kLine);
    std::iota(lines.begin(), lines.end(), size_t(0));
    std::shuffle(lines.begin(), lines.end(), std::mt19937(7));
    const auto read = [&] {
        const auto t0 = steady_clock::now();
        unsigned sum = 0;
        for (size_t l : lines) sum += set[l * kLine];
        benchmark::DoNotOptimize(sum);
        return double(duration_cast<nanoseconds>(steady_clock::now() - t0).count()) / double(lines.size());
    };
    const Wait waits[] = {
        {"1ms_spinning", milliseconds(1), false},
        {"4ms_spinning", milliseconds(4), false},
        {"10ms_spinning", milliseconds(10), false},
        {"10ms_asleep", milliseconds(10), true},
    };
    std::vector<double> hot, after[std::size(waits)];
    for (auto _ : state)
        for (int t = 0; t < trials; ++t)
            for (size_t w = 0; w < std::size(waits); ++w) {
                read();
                hot.push_back(read());
                const auto end = steady_clock::now() + waits[w].span;
                if (waits[w].asleep) std::this_thread::sleep_until(end);
                else
                    while (steady_clock::now() < end) {}
                after[w].push_back(read());
            }
    const double hotLine = Median(hot);
    state.counters["hot_ns_per_line"] = hotLine;
    for (size_t w = 0; w < std::size(waits); ++w) {
        const double line = Median(after[w]);
        state.counters[std::string("ns_per_line_after_") + waits[w].name] = line;
        state.counters[std::string("x_hot_after_") + waits[w].name] = hotLine > 0 ? line / hotLine : 0;
    }
}

BENCHMARK(BM_ReadAfterWait)->Arg(16)->Arg(64)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
