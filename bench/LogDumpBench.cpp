// The three exports of a log set of 2,500 curves of 5,100 points (50 data
// files of 50 curves, as the manual sets are cut), through LogDump loaded by
// name, each beside one plain write of the very files it wrote: the same
// names' bytes, each file written and committed to disk in one call.
// Goal: each point export at most 3 times its plain write.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
constexpr int kPointsPerCurve = 5100;

// The constructor builds the whole log set on disk and the destructor deletes it, so the folder
// must outlive every export and every plain write. The process id in the folder name keeps two
// runs at the same time apart.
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
        for (int k = 1; k <= kCurves; ++k) {
            // True for k = 1, 51, 101 and so on, so a data file is open before the first curve is
            // added, and each file gets the analysis record ahead of its 50 curves. The file names
            // carry the number of their first curve: d1.sav, d51.sav.
            if ((k - 1) % kCurvesPerDataFile == 0) {
                set.DataFile("d" + std::to_string(k) + ".sav");
                set.Record(analysis);
            }
            // A rise and fall to about 2,000 whose shape moves a little from curve to curve.
            for (int i = 0; i < kPointsPerCurve; ++i) {
                // Point 0 gives 0, and point 2550 gives 2550 * 4000 / 5100 = 2000, the top. The
                // second term adds 0 to 12 depending on i and k, so values stay between 0 and
                // 2012.
                const int up = i < kPointsPerCurve / 2 ? i : kPointsPerCurve - i;
                points[size_t(i)] = double((up * 4000 / kPointsPerCurve + (i * 7 + k) % 13) % 32000);
            }
            // Every seventh curve is a failed one and cdaL starts again at 0 every 300 curves:
            // curve 301 has cdaL 1 and, as 301 = 43 * 7, pass false.
            set.Curve({.good = uint32_t(k), .pass = k % 7 != 0, .peak = 1999.5f, .points = points,
                       .cdaL = uint16_t(k % 300), .number = uint32_t(k)});
        }
        set.Comments("0-100-2-cut&newline&again,0-200-4-,");
        setPath = set.Write();
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~BenchSet() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

// Built on the first call and kept until the program exits, so all benchmarks share one set.
// Export and PlainWrite both reach it before their timed loops, which keeps the building out of
// the figures.
BenchSet& Set() {
    static BenchSet set;
    return set;
}

// The load is tried once. If it fails the null pointer stays, and each export function then
// returns an error text instead of calling through it.
platform::Module* Dump() {
    static std::unique_ptr<platform::Module> module = platform::Module::Load(kLogDumpModule);
    return module.get();
}

// The files an export wrote: its CSV path and the numbered files beside it.
std::vector<fs::path> Outputs(const std::string& stem) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(Set().folder)) {
        const std::string name = e.path().filename().string();
        // The hyphen is part of the prefix, so "Curves" matches Curves.csv and Curves-1.csv but no
        // longer word. PlainWrite's .bin files in the same folder are left out by their extension.
        if (e.path().extension() == ".csv" && (name == stem + ".csv" || name.rfind(stem + "-", 0) == 0))
            files.push_back(e.path());
    }
    return files;
}

int64_t TotalBytes(const std::vector<fs::path>& files) {
    int64_t n = 0;
    for (const auto& f : files) n += int64_t(fs::file_size(f));
    return n;
}

using ExportFn = std::string (*)(const std::string& csv);

std::string Summary(const std::string& csv) {
    auto* run = Dump() ? Dump()->Function<ExportLogFileFn>(kExportLogFile) : nullptr;
    const std::string version = "1.0.0.1";
    return run ? run(Set().setPath, csv, nullptr, &version, 0) : "LogDump not loaded";
}

std::string Curves(const std::string& csv) {
    auto* run = Dump() ? Dump()->Function<ExportLogFileCurvesFn>(kExportLogFileCurves) : nullptr;
    const std::string version = "1.0.0.1";
    return run ? run(Set().setPath, csv, &version, 0) : "LogDump not loaded";
}

std::string Points(const std::string& csv) {
    auto* run = Dump() ? Dump()->Function<ExportLogFileCurveDataAndPointsFn>(kExportLogFileCurveDataAndPoints) : nullptr;
    if (!run) return "LogDump not loaded";
    // This export takes C strings and hands back a buffer that is released here with delete[], so
    // the text is copied first. A null result becomes a text too, and so counts as a failure in
    // Export.
    char* result = run(Set().setPath.c_str(), csv.c_str(), "1.0.0.1");
    std::string text = result ? result : "no result";
    delete[] result;
    return text;
}

void Export(benchmark::State& state, ExportFn run, const std::string& stem) {
    const std::string csv = (Set().folder / (stem + ".csv")).string();
    for (auto _ : state) {
        const std::string result = run(csv);
        // An empty string means success; anything else is the error text to report.
        if (!result.empty()) {
            state.SkipWithError(result.c_str());
            return;
        }
    }
    // Sizes are taken once, after timing, and multiplied by the iterations, since each pass
    // exports the same set to the same path.
    const int64_t bytes = TotalBytes(Outputs(stem));
    state.SetItemsProcessed(state.iterations() * kCurves);
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["csv_bytes"] = double(bytes);
}

// The export's own files written again under other names, each in one call and committed to disk.
void PlainWrite(benchmark::State& state, ExportFn run, const std::string& stem) {
    std::vector<fs::path> files = Outputs(stem);
    // When this benchmark runs without its export having run before, the export is made once here,
    // untimed, to have files to copy.
    if (files.empty()) {
        run((Set().folder / (stem + ".csv")).string());
        files = Outputs(stem);
    }
    // Everything is read into memory first, so the timed loop holds only the writing.
    std::vector<std::string> contents;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    int64_t bytes = 0;
    for (const auto& c : contents) bytes += int64_t(c.size());
    for (auto _ : state) {
        for (size_t i = 0; i < contents.size(); ++i) {
            const fs::path target = Set().folder / ("plain-" + std::to_string(i) + ".bin");
            FILE* f = std::fopen(target.c_str(), "wb");
            if (!f) {
                state.SkipWithError("cannot write the plain file");
                return;
            }
            std::fwrite(contents[i].data(), 1, contents[i].size(), f);
            // fsync commits only what the kernel already has, so the stdio buffer must be flushed
            // before it, and the file closed after it because fileno needs it open.
            std::fflush(f);
            ::fsync(::fileno(f));
            std::fclose(f);
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["files"] = double(contents.size());
}

// Both benchmarks of a pair must pass the same function and stem, as the stem is how PlainWrite
// finds the files of the export.
void BM_ExportLogFile(benchmark::State& state) { Export(state, Summary, "Summary"); }
void BM_PlainWriteOfTheSummaryBytes(benchmark::State& state) { PlainWrite(state, Summary, "Summary"); }
void BM_ExportLogFileCurves(benchmark::State& state) { Export(state, Curves, "Curves"); }
void BM_PlainWriteOfTheCurvesBytes(benchmark::State& state) { PlainWrite(state, Curves, "Curves"); }
void BM_ExportLogFileCurveDataAndPoints(benchmark::State& state) { Export(state, Points, "Points"); }
void BM_PlainWriteOfThePointsBytes(benchmark::State& state) { PlainWrite(state, Points, "Points"); }

// Real time is used because waiting for the disk in fsync takes hardly any CPU time and would
// otherwise drop out of the comparison.
BENCHMARK(BM_ExportLogFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWriteOfTheSummaryBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportLogFileCurves)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWriteOfTheCurvesBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportLogFileCurveDataAndPoints)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWriteOfThePointsBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
