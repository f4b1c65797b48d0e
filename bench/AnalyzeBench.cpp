// The analyzer's cost per stroke: AnalyzeCurve on a curve of a learnt
// channel, with the default settings of a KRM and a TDM unit and the area
// method loaded by name; and the same with the target recalculation off,
// which leaves the judging alone; next to them one plain sum over the same
// points, the floor of any one-pass work per point. Items are curve points;
// s_per_point is the time per point (CPU time).
//
// The curves: 3,500 points of a generic stroke, and 5,100 points as the logic
// cuts the box emulator's strokes with the default time capture (10 ms before
// the trigger and 500 ms from it at 10,000 samples/s: the emulator's 300 ms
// stroke, its force rising as a square to the top at 70 % and falling as a
// half cosine, then the baseline). AnalyzeCurve works on its input in place,
// so each timed call gets a fresh copy made outside the timed part (a batch of
// copies, refilled with the timing paused). The cost per stroke includes
// what the analyzer does between strokes (CatchUp, as the cycle thread calls
// it on its pass after the stroke's: the sums of the next rebuild).
//
// BM_AnalyzeFirstCurveAfterNewReference: the first curve judged after the
// channel learnt a new reference (reset and six strokes learnt, untimed),
// when nothing of the new reference's judging is warm.
//
// BM_AnalyzeEmulatorCurveKrmColdCaches: the emulator's curves on the KRM
// unit, a fresh input copied in just before each call (as the cutter has
// just written the curve), but every cache written over before that copy
// (twice the last level's size, untimed): what the analyzer meets where
// the machine did other work between two strokes. The work between strokes
// (CatchUp) is untimed here: only the stroke's own path is timed. Beside it
// BM_PlainSumEmulatorCurveColdCaches, the plain sum in the same state.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/Module.h"
#include "Shared/Contracts/ChannelBase.h"
#include "StrivelLogic/AnalyzerVZK/AnalyzerVZK.h"

namespace {

constexpr int kPoints = 3500;
constexpr int kEmulatorPoints = 5100;
constexpr size_t kCopies = 64;  // fresh inputs made per pause

double Noise(uint32_t& x) {
    x = x * 1664525u + 1013904223u;
    return (double(x >> 8) / double(1u << 24) - 0.5) * 0.006;
}

std::vector<double> GenericStroke(uint32_t seed, double peak) {
    std::vector<double> v(kPoints);
    uint32_t x = seed * 2654435761u + 1u;
    for (int i = 0; i < kPoints; ++i) {
        const double d = (i - 1750.0) / (i < 1750 ? 350.0 : 260.0);
        v[size_t(i)] = std::max(0.0, peak * std::exp(-d * d) + Noise(x));
    }
    return v;
}

// The emulator's stroke as the default capture cuts it: the trigger where the
// force reaches a tenth of its top, 100 samples before it and 5,000 from it.
std::vector<double> EmulatorStroke(uint32_t seed, double peak) {
    constexpr int kStrokeSamples = 3000, kPreTrigger = 100;
    constexpr double kTopAt = 0.7, kBaseline = 0.02, kPi = 3.14159265358979323846;
    const auto shape = [&](double x) {
        if (x >= 0.0 && x < kTopAt) return (x / kTopAt) * (x / kTopAt);
        if (x >= kTopAt && x < 1.0) return 0.5 * (1.0 + std::cos(kPi * (x - kTopAt) / (1.0 - kTopAt)));
        return 0.0;
    };
    const int trigger = int(kTopAt * std::sqrt(0.1) * kStrokeSamples);  // stroke sample of the trigger
    std::vector<double> v(kEmulatorPoints);
    uint32_t x = seed * 2654435761u + 1u;
    for (int i = 0; i < kEmulatorPoints; ++i) {
        const double phase = double(i - kPreTrigger + trigger) / kStrokeSamples;
        v[size_t(i)] = kBaseline + (peak - kBaseline) * shape(phase) + Noise(x);
    }
    return v;
}

using StrokeFn = std::vector<double> (*)(uint32_t seed, double peak);

// Fresh copies of one input for the timed calls, made with the timing paused.
class Inputs {
public:
    explicit Inputs(std::vector<double> curve) : m_curve(std::move(curve)), m_copies(kCopies) {}
    double* Next(benchmark::State& state) {
        if (m_next == m_copies.size()) {
            state.PauseTiming();
            Refill();
            state.ResumeTiming();
        }
        return m_copies[m_next++].data();
    }
    void Refill() {
        for (auto& copy : m_copies) copy = m_curve;
        m_next = 0;
    }
    int Count() const { return int(m_curve.size()); }

private:
    std::vector<double> m_curve;
    std::vector<std::vector<double>> m_copies;
    size_t m_next = kCopies;
};

struct Channel {
    CChannelBase block;
    CAnalyzerVZK analyzer;
    CommandQueue qA;

    Channel(uint8_t unitType, uint8_t atrInterval, StrokeFn stroke) : stroke(stroke) {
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
        LearnAnew();
    }
    // The channel forgets its reference and learns one from six strokes.
    void LearnAnew() {
        analyzer.ResetChannel(0);
        for (uint32_t k = 0; k < 6; ++k) Analyze(stroke(k + 1, 2.0));
        Drain();
    }
    bool Learnt() const { return block.m_ChannelRec[0].learningState == 0; }
    uint8_t Analyze(std::vector<double> points) {
        int n = int(points.size());
        return analyzer.AnalyzeCurve(0, points.data(), &n, 0, 0, 0);
    }
    void Drain() {
        CmdPtr cmd;
        while (qA.try_dequeue(cmd)) {}
    }
    StrokeFn stroke;
};

void CountPoints(benchmark::State& state, int points) {
    state.SetItemsProcessed(int64_t(state.iterations()) * points);
    state.counters["s_per_point"] = benchmark::Counter(double(state.iterations()) * points,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void AnalyzeCurve(benchmark::State& state, uint8_t unitType, uint8_t atrInterval, StrokeFn stroke) {
    Channel ch(unitType, atrInterval, stroke);
    if (!ch.Learnt()) {
        state.SkipWithError("the channel did not learn");
        return;
    }
    Inputs inputs(stroke(99, 2.0));
    for (auto _ : state) {
        int n = inputs.Count();
        benchmark::DoNotOptimize(ch.analyzer.AnalyzeCurve(0, inputs.Next(state), &n, 0, 0, 0));
        ch.analyzer.CatchUp();
        ch.Drain();
    }
    CountPoints(state, inputs.Count());
}

void AnalyzeFirstCurveAfterNewReference(benchmark::State& state, uint8_t unitType, StrokeFn stroke) {
    Channel ch(unitType, 5, stroke);
    std::vector<double> good = stroke(99, 2.0), points;
    for (auto _ : state) {
        state.PauseTiming();
        ch.LearnAnew();
        points = good;
        const bool learnt = ch.Learnt();
        state.ResumeTiming();
        if (!learnt) {
            state.SkipWithError("the channel did not learn");
            return;
        }
        int n = int(points.size());
        benchmark::DoNotOptimize(ch.analyzer.AnalyzeCurve(0, points.data(), &n, 0, 0, 0));
        ch.Drain();
    }
    CountPoints(state, int(good.size()));
}

// A fresh copy of one input for each timed call, made with the timing
// paused right after every cache was written over (more memory than the
// machine's caches hold); `untimed` runs before that, paused too.
class ColdInput {
public:
    explicit ColdInput(std::vector<double> curve) : m_curve(std::move(curve)), m_points(m_curve.size()) {}
    double* Next(benchmark::State& state, const std::function<void()>& untimed = {}) {
        state.PauseTiming();
        if (untimed) untimed();
        for (uint64_t& v : m_junk) v += 1;
        benchmark::ClobberMemory();
        std::copy(m_curve.begin(), m_curve.end(), m_points.begin());
        state.ResumeTiming();
        return m_points.data();
    }
    int Count() const { return int(m_curve.size()); }

private:
    static constexpr size_t kBytes = size_t(64) << 20;
    std::vector<uint64_t> m_junk = std::vector<uint64_t>(kBytes / sizeof(uint64_t), 0);
    std::vector<double> m_curve, m_points;
};

void AnalyzeColdCaches(benchmark::State& state, uint8_t unitType, StrokeFn stroke) {
    Channel ch(unitType, 5, stroke);
    if (!ch.Learnt()) {
        state.SkipWithError("the channel did not learn");
        return;
    }
    ColdInput input(stroke(99, 2.0));
    for (auto _ : state) {
        double* points = input.Next(state, [&ch] {
            ch.analyzer.CatchUp();
            ch.Drain();
        });
        int n = input.Count();
        benchmark::DoNotOptimize(ch.analyzer.AnalyzeCurve(0, points, &n, 0, 0, 0));
    }
    CountPoints(state, input.Count());
}

void PlainSumColdCaches(benchmark::State& state, StrokeFn stroke) {
    ColdInput input(stroke(99, 2.0));
    for (auto _ : state) {
        const double* points = input.Next(state);
        double sum = 0;
        for (int i = 0; i < input.Count(); ++i) sum += points[i];
        benchmark::DoNotOptimize(sum);
    }
    CountPoints(state, input.Count());
}

void PlainSum(benchmark::State& state, StrokeFn stroke) {
    const std::vector<double> good = stroke(99, 2.0);
    for (auto _ : state) {
        double sum = 0;
        for (double v : good) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    CountPoints(state, int(good.size()));
}

void BM_AnalyzeCurveKrm(benchmark::State& state) { AnalyzeCurve(state, 2, 5, GenericStroke); }
void BM_AnalyzeCurveTdm(benchmark::State& state) { AnalyzeCurve(state, 10, 5, GenericStroke); }
void BM_AnalyzeCurveKrmJudgeOnly(benchmark::State& state) { AnalyzeCurve(state, 2, 0, GenericStroke); }
void BM_AnalyzeCurveTdmJudgeOnly(benchmark::State& state) { AnalyzeCurve(state, 10, 0, GenericStroke); }
void BM_PlainSum(benchmark::State& state) { PlainSum(state, GenericStroke); }
void BM_AnalyzeEmulatorCurveKrm(benchmark::State& state) { AnalyzeCurve(state, 2, 5, EmulatorStroke); }
void BM_AnalyzeEmulatorCurveTdm(benchmark::State& state) { AnalyzeCurve(state, 10, 5, EmulatorStroke); }
void BM_AnalyzeFirstCurveAfterNewReferenceKrm(benchmark::State& state) {
    AnalyzeFirstCurveAfterNewReference(state, 2, EmulatorStroke);
}
void BM_AnalyzeFirstCurveAfterNewReferenceTdm(benchmark::State& state) {
    AnalyzeFirstCurveAfterNewReference(state, 10, EmulatorStroke);
}
void BM_PlainSumEmulatorCurve(benchmark::State& state) { PlainSum(state, EmulatorStroke); }
void BM_AnalyzeEmulatorCurveKrmColdCaches(benchmark::State& state) { AnalyzeColdCaches(state, 2, EmulatorStroke); }
void BM_PlainSumEmulatorCurveColdCaches(benchmark::State& state) { PlainSumColdCaches(state, EmulatorStroke); }

}  // namespace

BENCHMARK(BM_AnalyzeCurveKrm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnalyzeCurveTdm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnalyzeCurveKrmJudgeOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnalyzeCurveTdmJudgeOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnalyzeEmulatorCurveKrm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnalyzeEmulatorCurveTdm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnalyzeFirstCurveAfterNewReferenceKrm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnalyzeFirstCurveAfterNewReferenceTdm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSumEmulatorCurve)->Unit(benchmark::kMicrosecond);
// Each call's caches are written over first (about 10 ms, untimed): a fixed count.
BENCHMARK(BM_AnalyzeEmulatorCurveKrmColdCaches)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_PlainSumEmulatorCurveColdCaches)->Unit(benchmark::kMicrosecond)->Iterations(200);
