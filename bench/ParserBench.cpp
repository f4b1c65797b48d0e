// Samples per second through the two parser modules, loaded by name as the
// logic loads them, with their default capture settings (20,000 samples per
// second): compare with the acquisition rate.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Platform/Module.h"
#include "Shared/Contracts/ParserBase.h"

namespace {

std::unique_ptr<CParserBase> MakeParser(const platform::Module& module) {
    auto* getParser = module.Function<GetParserFn>(kGetParser);
    return std::unique_ptr<CParserBase>(getParser ? getParser(1, 0) : nullptr);
}

// Presses of 0.6 s with 0.1 s rests, force only.
std::vector<double> ForceStream() {
    std::vector<double> s;
    for (int press = 0; press < 10; ++press) {
        s.insert(s.end(), 2000, 0.01);
        for (int i = 0; i < 12000; ++i) s.push_back(2.0 + (i % 7) * 0.01);
    }
    return s;
}

// Strokes of 0 to 10 V and back, as (force, distance) pairs.
std::vector<double> PairStream() {
    std::vector<double> s;
    for (int stroke = 0; stroke < 10; ++stroke) {
        for (int i = 0; i < 200; ++i) s.insert(s.end(), {0.01, 0.0});
        for (int h = 1; h <= 1000; ++h) s.insert(s.end(), {2.0, h / 100.0});
        for (int h = 999; h >= 0; --h) s.insert(s.end(), {1.0, h / 100.0});
    }
    return s;
}

void RunParser(benchmark::State& state, const char* moduleName, const std::vector<double>& stream) {
    auto module = platform::Module::Load(moduleName);
    if (!module) {
        state.SkipWithError("module not built");
        return;
    }
    auto parser = MakeParser(*module);
    if (!parser) {
        state.SkipWithError("no GetParser");
        return;
    }
    const size_t batch = size_t(state.range(0));
    std::vector<double> buffer(batch);
    int64_t strokes = 0;
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += batch) {
            const size_t n = std::min(batch, stream.size() - at);
            std::copy_n(stream.begin() + std::ptrdiff_t(at), n, buffer.begin());
            strokes += parser->AddPoints(buffer.data(), int(n));
        }
    }
    benchmark::DoNotOptimize(strokes);
    state.SetItemsProcessed(state.iterations() * int64_t(stream.size()));
    parser.reset();
}

void BM_TimingParser(benchmark::State& state) { RunParser(state, "TimingParser", ForceStream()); }
void BM_StrokeParser(benchmark::State& state) { RunParser(state, "StrokeParser", PairStream()); }

BENCHMARK(BM_TimingParser)->Arg(100)->Arg(1000)->Arg(4000);
BENCHMARK(BM_StrokeParser)->Arg(100)->Arg(1000)->Arg(4000);

}  // namespace
