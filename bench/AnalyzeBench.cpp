// The analyzer's cost per stroke: AnalyzeCurve on a 3,500-point curve of a
// learnt channel, with the default settings of a KRM and a TDM unit and the
// area method loaded by name; and the same with the target recalculation off,
// which leaves the judging alone; next to them one plain sum over the same
// points, the floor of any one-pass work per point. Items are curve points;
// s_per_point is the time per point (CPU time).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Platform/Module.h"
#include "Shared/Contracts/ChannelBase.h"
#include "StrivelLogic/AnalyzerVZK/AnalyzerVZK.h"

namespace {

constexpr int kPoints = 3500;

std::vector<double> Stroke(uint32_t seed, double peak) {
    std::vector<double> v(kPoints);
    uint32_t x = seed * 2654435761u + 1u;
    for (int i = 0; i < kPoints; ++i) {
        const double d = (i - 1750.0) / (i < 1750 ? 350.0 : 260.0);
        x = x * 1664525u + 1013904223u;
        const double noise = (double(x >> 8) / double(1u << 24) - 0.5) * 0.006;
        v[size_t(i)] = std::max(0.0, peak * std::exp(-d * d) + noise);
    }
    return v;
}

struct Channel {
    CChannelBase block;
    CAnalyzerVZK analyzer;
    CommandQueue qA;

    Channel(uint8_t unitType, uint8_t atrInterval) {
        block.m_nBlockUnitMode = unitType;
        block.m_nHardwareKind = 2;
        block.m_nGroups = 1;
        block.ResetState();
        auto device = std::make_shared<CObjConfigDevice>();
        device->SetByte(0, unitType);
        block.m_spConfigDevice = device;
        block.m_spConfigTime[0] = std::make_shared<CObjConfigSCTime>(0);
        auto post = std::make_shared<CObjConfigPostAnalysis>(0, unitType);
        post->Reset();
        block.m_spConfigPostAnalysis[0] = post;
        auto learn = std::make_shared<CObjConfigLearnRef>(0);
        learn->m_nRecalcSamples = atrInterval;
        block.m_spConfigLearn[0] = learn;
        block.m_dAtrTolerance[0] = 100.0;
        block.m_mapMethodModules[2] =
            stMethodModule{0, "CDA", (platform::ProgramFolder() / "QM_CDA.so").string()};
        analyzer.SetChannelBlock(&block);
        analyzer.m_pqOutA = &qA;
        for (uint32_t k = 0; k < 6; ++k) Analyze(Stroke(k + 1, 2.0));
        Drain();
    }
    uint8_t Analyze(std::vector<double> points) {
        int n = int(points.size());
        return analyzer.AnalyzeCurve(0, points.data(), &n, 0, 0, 0);
    }
    void Drain() {
        CmdPtr cmd;
        while (qA.try_dequeue(cmd)) {}
    }
};

void AnalyzeCurve(benchmark::State& state, uint8_t unitType, uint8_t atrInterval) {
    Channel ch(unitType, atrInterval);
    if (ch.block.m_ChannelRec[0].learningState != 0) {
        state.SkipWithError("the channel did not learn");
        return;
    }
    const std::vector<double> good = Stroke(99, 2.0);
    std::vector<double> points;
    for (auto _ : state) {
        points = good;
        int n = kPoints;
        benchmark::DoNotOptimize(ch.analyzer.AnalyzeCurve(0, points.data(), &n, 0, 0, 0));
        ch.Drain();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
    state.counters["s_per_point"] = benchmark::Counter(double(state.iterations()) * kPoints,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PlainSum(benchmark::State& state) {
    const std::vector<double> good = Stroke(99, 2.0);
    for (auto _ : state) {
        double sum = 0;
        for (double v : good) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
    state.counters["s_per_point"] = benchmark::Counter(double(state.iterations()) * kPoints,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AnalyzeCurveKrm(benchmark::State& state) { AnalyzeCurve(state, 2, 5); }
void BM_AnalyzeCurveTdm(benchmark::State& state) { AnalyzeCurve(state, 10, 5); }
void BM_AnalyzeCurveKrmJudgeOnly(benchmark::State& state) { AnalyzeCurve(state, 2, 0); }
void BM_AnalyzeCurveTdmJudgeOnly(benchmark::State& state) { AnalyzeCurve(state, 10, 0); }

}  // namespace

BENCHMARK(BM_AnalyzeCurveKrm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnalyzeCurveTdm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnalyzeCurveKrmJudgeOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnalyzeCurveTdmJudgeOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSum)->Unit(benchmark::kMicrosecond);
