// Opening a log set of 2,500 logged curves (ten data files of 250, as the
// logic writes its automatic sets) in the operator document, and stepping
// through all of its curves, beside reading the same bytes from disk. The
// viewer is SVLogViewerLocal, loaded by name by the document.
// Goals: opening under 200 ms, a step under 1 ms.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Platform/AtomicFile.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/Document/LogCommands.h"
#include "Strivel/Strivel/Document/LogSetViewing.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 10;
constexpr int kCurvesPerFile = 250;
constexpr int kPoints = 2000;  // two seconds at 1 kHz

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "strivel-logviewer-bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

std::string Framed(const std::string& record) {
    const uint32_t n = uint32_t(record.size());
    return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + record;
}

// The set: a data folder of its own (the unit's), the set in its automatic
// log folder under today's name and once more on a "drive" outside it.
struct BenchSet {
    fs::path root;
    std::string name;
    std::vector<fs::path> dataFiles;

    BenchSet() {
        root = fs::temp_directory_path() / ("strivel-logviewer-bench-" + std::to_string(::getpid()));
        fs::create_directories(root / "data" / "StrivelAutoLogs");
        fs::create_directories(root / "drive");
        ::setenv("STRIVEL_DATA_DIR", (root / "data").c_str(), 1);
        ::setenv("STRIVEL_RUNTIME_DIR", (root / "run").c_str(), 1);
        const std::time_t now = std::time(nullptr);
        std::tm day{};
        localtime_r(&now, &day);
        char text[32];
        std::snprintf(text, sizeof text, "%d-%02d-%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
        name = text;
        std::string index = "5, 1.0.0.0, 1, Bench\r\n";
        int number = 0;
        for (int f = 0; f < kFiles; ++f) {
            const std::string file = "data-" + std::to_string(f) + ".sav";
            index += file;
            std::string bytes;
            for (int i = 0; i < kCurvesPerFile; ++i, ++number) {
                CObjCurveVZK c(0, 0);
                c.m_Block.marker1.value = uint32_t(number + 1);
                c.m_Block.channelValue = uint32_t(number);
                c.m_Block.peak = 2000.0f + float(i);
                c.m_Points.reserve(kPoints);
                for (int p = 0; p < kPoints; ++p) c.m_Points.push_back(double((p * 37 + i) % 2000));
                bytes += Framed(c.Serialized());
                index += ",0-" + std::to_string(number + 1);
            }
            index += "\r\n";
            for (const fs::path& folder : {root / "data" / "StrivelAutoLogs", root / "drive"}) {
                std::ofstream(folder / file, std::ios::binary) << bytes;
            }
            dataFiles.push_back(root / "drive" / file);
        }
        for (const fs::path& folder : {root / "data" / "StrivelAutoLogs", root / "drive"})
            std::ofstream(folder / (name + ".set"), std::ios::binary) << index;
    }
    ~BenchSet() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

BenchSet& Set() {
    static BenchSet set;
    return set;
}

std::unique_ptr<CCommDoc> MakeDocument() {
    App();
    CCommDoc::Options o;
    o.programFolder = Set().root / "data";
    o.probes.serviceExists = [] { return false; };
    o.probes.processNames = [] { return std::vector<std::string>{}; };
    o.probes.firewallSetup = [] { return false; };
    auto doc = std::make_unique<CCommDoc>(o);
    doc->SetJumpPrompts([](const std::string&) { return std::optional<double>(); },
                        [](const std::string&, const std::string&) {});
    doc->OnNewDocument();
    return doc;
}

// The bytes of the whole set, read from disk.
void BM_ReadSetBytesFromDisk(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& file : Set().dataFiles) {
            std::string data;
            platform::ReadWholeFile(file, data);
            bytes += data.size();
            benchmark::DoNotOptimize(data);
        }
    }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_ReadSetBytesFromDisk)->Unit(benchmark::kMillisecond);

void OpenSet(benchmark::State& state, const fs::path& folder) {
    auto doc = MakeDocument();
    CLogSetViewing viewing(*doc, [](const std::string&, const std::string&) {});
    for (auto _ : state) {
        doc->OnLogCommand(LOG_CMD_VIEW, 0xFF);
        if (viewing.OpenLogSet(Set().name + ".set", folder.string() + "/") != 0 ||
            doc->m_ChannelData.m_spLogWindow[0]->size() < size_t(kCurvesPerFile)) {
            state.SkipWithError("the set did not open with its first data file");
            break;
        }
        state.PauseTiming();
        doc->OnLogCommand(LOG_CMD_VIEW, 0xFF);
        state.ResumeTiming();
    }
}

// A set on a drive, read in place.
void BM_OpenSetOnADrive(benchmark::State& state) { OpenSet(state, Set().root / "drive"); }
BENCHMARK(BM_OpenSetOnADrive)->Unit(benchmark::kMillisecond);

// Today's set of the unit, which the viewer copies aside before reading it.
void BM_OpenTodaysSetOfTheUnit(benchmark::State& state) { OpenSet(state, Set().root / "data" / "StrivelAutoLogs"); }
BENCHMARK(BM_OpenTodaysSetOfTheUnit)->Unit(benchmark::kMillisecond);

// From the first curve to the last of a set just opened, one step at a time,
// as the toolbar's next button steps: the data files load as the steps reach them.
void BM_StepThroughEveryCurve(benchmark::State& state) {
    auto doc = MakeDocument();
    CLogSetViewing viewing(*doc, [](const std::string&, const std::string&) {});
    int64_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (doc->m_ChannelData.m_nLogView) doc->OnLogCommand(LOG_CMD_VIEW, 0xFF);  // the last pass's set closes
        doc->OnLogCommand(LOG_CMD_VIEW, 0xFF);
        const bool opened = viewing.OpenLogSet(Set().name + ".set", (Set().root / "drive").string() + "/") == 0;
        state.ResumeTiming();
        if (!opened) {
            state.SkipWithError("the set did not open");
            break;
        }
        for (int i = 1; i < kFiles * kCurvesPerFile; ++i) {
            doc->OnLogCommand(LOG_CMD_NEXT, 0);
            ++steps;
        }
        const CurvePtr& shown = doc->m_ChannelData.m_spDisplayedRun[0];
        if (doc->m_ChannelData.m_nLogCurrentRecord[0] != kFiles * kCurvesPerFile - 1 || !shown ||
            shown->m_Block.channelValue != uint32_t(kFiles * kCurvesPerFile - 1)) {
            state.SkipWithError("the steps did not show the last curve");
            break;
        }
    }
    // Time per item is the time per step.
    state.SetItemsProcessed(steps);
    doc->OnLogCommand(LOG_CMD_VIEW, 0xFF);
}
BENCHMARK(BM_StepThroughEveryCurve)->Unit(benchmark::kMillisecond);

}  // namespace
