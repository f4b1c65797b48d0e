// Writing and reading a 60 s capture of three channels at 40,000 values/s
// (2.4 M values, 4.8 MB a channel) as a .rt3 file, beside a plain write and a
// plain read of the same bytes. Goal: both bound by the disk, not the codec.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "Platform/AtomicFile.h"
#include "Strivel/RealTimeCapture/CaptureFile.h"

namespace fs = std::filesystem;

namespace {

// Four benchmarks share one BenchFile, built on first use: it fills the curves in memory, saves
// them once and keeps the size of the saved file. The two writers save under other names in the
// same folder, so the readers find that first file unchanged whatever order they run in. Every
// benchmark counts that one size per iteration, so the rates compare directly.
constexpr uint32_t kValues = 60 * 40000;

struct BenchFile {
    // The process id keeps parallel runs apart, as the destructor deletes the whole folder.
    // Declared before path, which is initialised from it.
    fs::path folder = fs::temp_directory_path() / ("rt3-bench-" + std::to_string(::getpid()));
    fs::path path = folder / "capture.rt3";
    CRTCurves curves;
    stRTFileHeader header;
    uint64_t bytes = 0;
    BenchFile() {
        fs::create_directories(folder);
        for (size_t ch = 0; ch < kRTChannels; ++ch) {
            auto c = std::make_shared<RTCurveData>();
            c->m_Values.resize(kValues);
            // A sawtooth within 0 to 4999, which fits int16_t: on channel 0, i = 135 gives 4995
            // and i = 136 wraps to 32.
            for (uint32_t i = 0; i < kValues; ++i) c->m_Values[i] = int16_t((i * 37 + ch * 1000) % 5000);
            c->m_nCapacity = kValues;
            c->m_InputRuns = {{kValues / 2, 15}, {kValues, 14}};
            c->ComputeExtremes();
            curves.Append(ch, c);
        }
        header.m_Spans = {kValues, kValues, kValues};
        SaveCaptureFile(path, header, curves);
        bytes = fs::file_size(path);
    }
    ~BenchFile() {
        std::error_code ec;
        // The error_code overload reports failure without throwing a filesystem_error out of the
        // destructor.
        fs::remove_all(folder, ec);
    }
};

BenchFile& File() {
    // Callers fetch it before their loops, so building it is never timed.
    static BenchFile f;
    return f;
}

void BM_WriteCaptureFile(benchmark::State& state) {
    BenchFile& f = File();
    for (auto _ : state)
        if (!SaveCaptureFile(f.folder / "written.rt3", f.header, f.curves)) state.SkipWithError("write failed");
    state.SetBytesProcessed(int64_t(state.iterations() * f.bytes));
}
BENCHMARK(BM_WriteCaptureFile)->Unit(benchmark::kMillisecond);

void BM_PlainWrite(benchmark::State& state) {
    BenchFile& f = File();
    std::string bytes;
    // Loaded ahead of the loop, so only the writing is timed.
    platform::ReadWholeFile(f.path, bytes);
    for (auto _ : state)
        if (!platform::WriteFileAtomic(f.folder / "plain.bin", bytes)) state.SkipWithError("write failed");
    state.SetBytesProcessed(int64_t(state.iterations() * f.bytes));
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);

void BM_ReadCaptureFile(benchmark::State& state) {
    BenchFile& f = File();
    for (auto _ : state) {
        // Fresh objects each pass, so allocating and freeing the curves counts as reading time.
        CRTCurves curves;
        stRTFileHeader h;
        if (!LoadCaptureFile(f.path, h, curves)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(curves.CaptureCount(2));
    }
    state.SetBytesProcessed(int64_t(state.iterations() * f.bytes));
}
BENCHMARK(BM_ReadCaptureFile)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State& state) {
    BenchFile& f = File();
    for (auto _ : state) {
        std::string bytes;
        if (!platform::ReadWholeFile(f.path, bytes)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * f.bytes));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

}  // namespace
