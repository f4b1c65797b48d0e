// The records export of a 2,500-curve log set (50 data files of 50 curves, as
// the manual sets are cut), through LogDump loaded by name, beside one plain
// write of as many bytes as the export wrote. Goal: the export under 0.5 s.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "Platform/Module.h"
#include "Shared/Contracts/LogDump.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Strivel/LogDump/tests/LogSetBuilder.h"

namespace fs = std::filesystem;
using namespace logdumptest;

namespace {

constexpr int kCurves = 2500;
constexpr int kCurvesPerDataFile = 50;
constexpr int kPointsPerCurve = 400;

struct BenchSet {
    fs::path folder;
    std::string setPath;
    BenchSet() {
        folder = fs::temp_directory_path() / ("logdump-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        LogSetBuilder set(folder, "Bench");
        set.Header(5, 1);
        CObjConfigPostAnalysis analysis(0, 1);
        analysis.Reset();
        std::vector<double> points(kPointsPerCurve);
        for (int i = 0; i < kPointsPerCurve; ++i) points[size_t(i)] = 2000.0 * i / kPointsPerCurve;
        for (int k = 1; k <= kCurves; ++k) {
            if ((k - 1) % kCurvesPerDataFile == 0) {
                set.DataFile("d" + std::to_string(k) + ".sav");
                set.Record(analysis);
            }
            set.Curve({.good = uint32_t(k), .pass = k % 7 != 0, .peak = 1999.5f, .points = points,
                       .cdaL = uint16_t(k % 300), .number = uint32_t(k)});
        }
        set.Comments("0-100-2-cut&newline&again,0-200-4-,");
        setPath = set.Write();
    }
    ~BenchSet() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

BenchSet& Set() {
    static BenchSet set;
    return set;
}

void BM_ExportLogFile(benchmark::State& state) {
    auto module = platform::Module::Load(kLogDumpModule);
    auto* run = module ? module->Function<ExportLogFileFn>(kExportLogFile) : nullptr;
    if (!run) {
        state.SkipWithError("LogDump not loaded");
        return;
    }
    const std::string csv = (Set().folder / "Bench.csv").string(), version = "1.0.0.1";
    for (auto _ : state) {
        const std::string result = run(Set().setPath, csv, nullptr, &version, 0);
        if (!result.empty()) state.SkipWithError(result.c_str());
    }
    const auto bytes = fs::file_size(csv);
    state.SetItemsProcessed(state.iterations() * kCurves);
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
    state.counters["csv_bytes"] = double(bytes);
}
BENCHMARK(BM_ExportLogFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// One plain write of the same number of bytes, with the same commit to disk.
void BM_PlainWriteOfTheSameBytes(benchmark::State& state) {
    const std::string csv = (Set().folder / "Bench.csv").string();
    if (!fs::exists(csv)) {
        auto module = platform::Module::Load(kLogDumpModule);
        const std::string version;
        if (auto* run = module ? module->Function<ExportLogFileFn>(kExportLogFile) : nullptr)
            run(Set().setPath, csv, nullptr, &version, 0);
    }
    const std::string bytes(fs::exists(csv) ? size_t(fs::file_size(csv)) : size_t(1), 'x');
    const fs::path target = Set().folder / "plain.bin";
    for (auto _ : state) {
        FILE* f = std::fopen(target.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fflush(f);
        ::fsync(::fileno(f));
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
BENCHMARK(BM_PlainWriteOfTheSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
