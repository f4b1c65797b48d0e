// A run on the emulated box in unit mode 1, with the weekly result log on:
// the automatic log set it leaves is exported by LogDump, loaded by name. The
// CSV has the header block and one row per run curve the logic sent, whose
// pass/fail, peak force and CDA-L equal the curve's and its weekly row's; the
// points export and the curve columns hold each curve's points.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "Platform/Module.h"
#include "Shared/Contracts/LogDump.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/WideText.h"
#include "tests/support/CsvTable.h"
#include "tests/support/LogicOnBox.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Strokes count from 1. The collecting step waits for this one and the flat strokes begin right
// after it, so both spoilt strokes must keep lower numbers.
constexpr uint64_t kLastStroke = 14;
// Two spoilt strokes, and no stroke after the last one, so the set holds what the client saw.
std::map<uint64_t, StrokeFault> Faults() {
    std::map<uint64_t, StrokeFault> faults = {{9, StrokeFault::LowPeak}, {12, StrokeFault::HighPeak}};
    // Strokes 15 to 514 are flat. The block has to outlast the waits for the curves and for the
    // weekly row, or a real stroke could add a row that was never collected.
    for (uint64_t s = kLastStroke + 1; s <= kLastStroke + 500; ++s) faults[s] = StrokeFault::Flat;
    return faults;
}

// Binary mode keeps every byte as stored, which the UTF-16 weekly log needs. A file that cannot be
// opened reads as an empty string.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using testsupport::Cells;
using testsupport::Lines;
using Table = testsupport::CsvTable;
constexpr auto ReadTable = testsupport::ReadCsvTable;

// Cells are compared as text, so the number needs the same rounding and trailing zeros as the
// export: 12.5 with two decimals gives "12.50", and 1999.7 with none gives "2000".
std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

class LogExport : public testsupport::LogicOnBox {};

TEST_F(LogExport, RunLogSetExportsAsTheLogicJudgedIt) {
    BoxEmulatorOptions o;
    o.speed = 5;
    o.faultAt = Faults();
    StartLogic(1, o, "SaveCurveDataOption,1\r\n");
    // Declared outside the block because the curves are compared with the exports after the client
    // is gone and the host has stopped.
    testsupport::ReceivedCurves sent;
    {
        testsupport::CommandClient client = ConnectLocal();
        ASSERT_TRUE(client.Connected());
        // Strokes 9 and 12 fail. A fail that waited for the operator would hold the channel, and
        // stroke 14 would never be judged.
        ASSERT_TRUE(FailResetsByTime(client));
        // The unit's own analysis settings, sent once: the set logs them before the run curves.
        CObjConfigPostAnalysis analysis(0, 1);
        analysis.Reset();
        ASSERT_TRUE(client.Send(*RecordCommand(analysis)));
        // And its display record as the logic holds it, so the set scales the peaks as the weekly log does.
        ASSERT_TRUE(client.Send(CCmdBase(CMD_STATE_REQUEST)));
        // Run curves can arrive while the display record is awaited. They are kept here and joined
        // to the collected ones later, or their rows would look like extra ones.
        std::map<uint64_t, CObjCurveVZK> early;
        bool display = false;
        // Each receive waits at most half a second, so a silent link still lets the time limit end
        // the loop.
        for (const auto end = std::chrono::steady_clock::now() + testsupport::kEventLimit; !display && std::chrono::steady_clock::now() < end;) {
            CmdPtr cmd = client.Receive(500ms);
            if (!cmd) continue;
            // The length is tested before the first data byte is read, so an empty record is
            // passed over.
            if (cmd->Code() == CMD_CONFIG_GUI && cmd->m_nLength > 0 && cmd->m_pData[0] == 1) {
                ASSERT_TRUE(client.Send(*cmd));
                display = true;
            } else if (cmd->Code() == CMD_RUN_CURVE) {
                CObjCurveVZK curve;
                const std::string bytes = cmd->Serialize();
                // The channel value counts from zero: 8 is stroke 9. Only curves of channel 0 are
                // kept, and a repeated stroke leaves the first one in place.
                if (curve.ReadFrom({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}) && curve.m_nChannel == 0)
                    early.emplace(uint64_t(curve.m_Block.channelValue) + 1, curve);
            }
        }
        ASSERT_TRUE(display) << "the logic sent no display record";
        sent = Collect(client, kLastStroke, 40s, 0);
        // The merge adds only strokes that the later collection lacks; where both hold one, the
        // collected curve stays.
        sent.judged.merge(early);
        ASSERT_TRUE(sent.judged.contains(kLastStroke)) << "the run never reached stroke " << kLastStroke;
        // The weekly row of the last curve is written on an idle pass, which a busy machine may hold back.
        const auto written = [&] {
            // With the error code, a folder that does not exist yet gives an empty walk instead of
            // an exception, and the check is simply tried again.
            std::error_code ec;
            std::vector<fs::path> files;
            for (const auto& e : fs::directory_iterator(folders.Data() / "Logging", ec)) files.push_back(e.path());
            if (files.size() != 1) return false;
            const std::string bytes = Read(files[0]);
            std::u16string wide;
            // Decoding starts after the first two bytes and joins each pair low byte first: 0x50
            // 0x00 becomes 0x0050, "P". The casts to uint8_t stop a byte above 0x7F from extending
            // its sign into the high half. An odd last byte is left out.
            for (size_t i = 2; i + 1 < bytes.size(); i += 2) wide += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
            const Table week = ReadTable(Lines(strivel::Utf16ToUtf8(wide)), "Machine ID", "Counter");
            // Every judged curve must have its row, not just the last one. The map is known to
            // hold stroke 14 here, so an empty map cannot make this true.
            return std::all_of(sent.judged.begin(), sent.judged.end(),
                               [&](const auto& s) { return week.rows.contains(std::to_string(s.second.GetMarkerSum())); });
        };
        // Running out of time is no failure here; a row still absent is reported by the row count
        // check on the weekly table below.
        for (const auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end && !written();)
            std::this_thread::sleep_for(50ms);
    }
    StopHost();

    std::vector<fs::path> sets;
    for (const auto& e : fs::directory_iterator(folders.Data() / "StrivelAutoLogs"))
        if (e.path().extension() == ".set") sets.push_back(e.path());
    ASSERT_EQ(sets.size(), 1u);
    // The export functions take the set's path without its extension: "Logs/A.set" is passed as
    // "Logs/A".
    const std::string setPath = (sets[0].parent_path() / sets[0].stem()).string();

    // The module has to stay loaded as long as the three function pointers taken from it are in
    // use.
    auto module = platform::Module::Load(kLogDumpModule);
    ASSERT_TRUE(module);
    auto* exportRecords = module->Function<ExportLogFileFn>(kExportLogFile);
    auto* exportCurves = module->Function<ExportLogFileCurvesFn>(kExportLogFileCurves);
    auto* exportPoints = module->Function<ExportLogFileCurveDataAndPointsFn>(kExportLogFileCurveDataAndPoints);
    ASSERT_TRUE(exportRecords && exportCurves && exportPoints);
    const fs::path out = folders.Data() / "CSVFiles";
    fs::create_directories(out);
    const std::string version = "1.0.0.1";
    // An empty result means success; other text shows up in the failure message.
    ASSERT_EQ(exportRecords(setPath, (out / "Run.csv").string(), nullptr, &version, 0), "");
    ASSERT_EQ(exportCurves(setPath, (out / "Curves.csv").string(), &version, 0), "");
    // Unlike the other two, this function takes plain C strings and returns an array that the
    // caller must release with delete[].
    char* pointsResult = exportPoints(setPath.c_str(), (out / "Points.csv").c_str(), version.c_str());
    ASSERT_STREQ(pointsResult, "");
    delete[] pointsResult;

    // The weekly result log of the same run, UTF-16LE.
    std::vector<fs::path> weekly;
    for (const auto& e : fs::directory_iterator(folders.Data() / "Logging")) weekly.push_back(e.path());
    ASSERT_EQ(weekly.size(), 1u);
    const std::string bytes = Read(weekly[0]);
    std::u16string wide;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) wide += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
    const Table week = ReadTable(Lines(strivel::Utf16ToUtf8(wide)), "Machine ID", "Counter");

    const std::vector<std::string> lines = Lines(Read(out / "Run.csv"));
    ASSERT_GE(lines.size(), 3u);
    // Searching backwards from position 0 can only match at the start of the line, so this is a
    // prefix test.
    EXPECT_EQ(lines[0].rfind("CSV Information - Date of Export: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" - Log Version: 5 - Software Version: 1.0.0.1"), std::string::npos) << lines[0];
    const Table run = ReadTable(lines, "Machine ID", "Counter");
    ASSERT_FALSE(run.columns.empty());
    const size_t passFail = run.Column("Pass / Fail"), peak = run.Column("Peak Force"), cda = run.Column("result");
    ASSERT_LT(cda, run.columns.size()) << "a signature layout: the unit judges CDA-L\n" << Read(out / "Run.csv");
    // The cells are indexed by column number below, so a short row has to stop the test here.
    for (const auto& [_, cells] : run.rows) ASSERT_EQ(cells.size(), run.columns.size()) << "every row fills its columns";

    int failed = 0;
    for (const auto& [stroke, curve] : sent.judged) {
        const std::string counter = std::to_string(curve.GetMarkerSum());
        ASSERT_EQ(run.rows.count(counter), 1u) << "stroke " << stroke << " has one row";
        const auto& row = run.rows.find(counter)->second;
        // The export tells two kinds of fail apart by the first region's status, 16 giving
        // "Fail-CM". The weekly log writes "Fail" for both.
        EXPECT_EQ(row[passFail], curve.IsPass() ? "Pass" : (curve.m_Block.status[0] == 16 ? "Fail-CM" : "Fail"))
            << "stroke " << stroke;
        failed += curve.IsPass() ? 0 : 1;
        EXPECT_EQ(row[cda], Fixed(curve.GetCdaL(), 2)) << "stroke " << stroke;

        ASSERT_EQ(week.rows.count(counter), 1u) << "stroke " << stroke << " in the weekly log";
        const auto& w = week.rows.find(counter)->second;
        EXPECT_EQ(w[week.Column("Pass / Fail")], curve.IsPass() ? "Pass" : "Fail");
        EXPECT_EQ(row[peak], w[week.Column("Peak Force")]) << "stroke " << stroke;
        // The tolerance leaves room for a value rounded to one decimal: 3.15 against 3.2 differs
        // by 0.05, and the last 0.001 absorbs floating-point error.
        EXPECT_NEAR(std::stod(row[cda]), std::stod(w[week.Column("result")]), 0.051) << "stroke " << stroke;
    }
    EXPECT_GE(failed, 2) << "the spoilt strokes fail in the export too";
    // Each curve was found in exactly one row above, so equal counts leave no room for a stray
    // row.
    EXPECT_EQ(run.rows.size(), sent.judged.size()) << "no row beyond the curves the logic sent";

    // The curve columns: each curve's stored points, in order of logging.
    const Table columns = [&] {
        // Here a curve runs down a column, so the rows are keyed by point number: the file's third
        // line is row "0".
        Table t;
        const auto curveLines = Lines(Read(out / "Curves.csv"));
        // ASSERT_GE would return without a value, which a lambda returning a table cannot do.
        EXPECT_GE(curveLines.size(), 3u);
        t.columns = Cells(curveLines[1]);
        for (size_t i = 2; i < curveLines.size(); ++i) t.rows.emplace(std::to_string(i - 2), Cells(curveLines[i]));
        return t;
    }();
    for (const auto& [stroke, curve] : sent.judged) {
        const size_t c = columns.Column("Curve " + std::to_string(curve.GetMarkerSum()));
        ASSERT_LT(c, columns.columns.size()) << "stroke " << stroke << " has a column";
        // Point i stands in row i of the curve's column, written without decimals.
        for (size_t i = 0; i < curve.m_Points.size(); ++i)
            ASSERT_EQ(columns.rows.find(std::to_string(i))->second[c], Fixed(curve.m_Points[i], 0))
                << "stroke " << stroke << " point " << i;
    }

    // The points export: one row per run curve, its points after its columns.
    const Table points = ReadTable(Lines(Read(out / "Points.csv")), "RecID", "TotalPass");
    const size_t first = points.Column("Curve Points");
    ASSERT_LT(first, points.columns.size());
    size_t runRows = 0;
    // Only rows whose mode is "0" count as run curves; the file may hold others.
    for (const auto& [_, cells] : points.rows) runRows += cells[points.Column("Mode")] == "0" ? 1 : 0;
    EXPECT_EQ(runRows, sent.judged.size());
    for (const auto& [stroke, curve] : sent.judged) {
        bool found = false;
        // One key does not settle which row is meant: the second marker must match TotalFail too,
        // so all rows are scanned.
        for (const auto& [good, cells] : points.rows) {
            if (good != std::to_string(curve.GetMarker1()) || cells[points.Column("TotalFail")] != std::to_string(curve.GetMarker2()))
                continue;
            found = true;
            // The points fill the row from "Curve Points" to its end: with that column at index
            // 10, a row of 110 cells holds 100 points.
            EXPECT_EQ(cells.size() - first, curve.m_Points.size()) << "stroke " << stroke;
            EXPECT_EQ(cells[points.Column("PassFail")], curve.IsPass() ? "0" : "1");
        }
        EXPECT_TRUE(found) << "stroke " << stroke << " in the points export";
    }
}

}  // namespace
