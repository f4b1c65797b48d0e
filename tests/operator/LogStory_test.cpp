// One run of the real logic on the emulated box, with failing strokes, the
// weekly result log on and comments sent from the live screen, leaves one
// automatic log set, made once for all the tests here. The log viewer (the
// operator document with SVLogViewerLocal loaded by name), LogDump and the
// weekly result log must tell the same story of it: cycle n is the same run
// curve whichever way it is reached, a comment written in the viewer and one
// sent from the live screen show in the viewer and in the export, the
// export's columns equal the weekly log's row by row, and a torn data file
// is reported to the operator.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Module.h"
#include "Platform/Process.h"
#include "Shared/Cmd/CmdBase.h"
#include "Shared/Contracts/LogDump.h"
#include "Shared/LogSets/LogSetFiles.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/WideText.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/Document/LogCommands.h"
#include "Strivel/Strivel/Document/LogSetViewing.h"
#include "Strivel/Strivel/Document/tests/DocTestKit.h"
#include "tests/support/CsvTable.h"
#include "tests/support/LogicOnBox.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kLastStroke = 26;

std::string Text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

using testsupport::Lines;
using Table = testsupport::CsvTable;
constexpr auto ReadTable = testsupport::ReadCsvTable;

std::string Utf16File(const fs::path& path) {
    const std::string bytes = Text(path);
    std::u16string wide;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) wide += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
    return strivel::Utf16ToUtf8(wide);
}

// A comment the live screen sends: on the stroke, its kind and its text.
struct LiveComment {
    uint64_t stroke;
    uint8_t kind;
    const char* text;
    const char* exported;  // the export's Comment cell
};
const LiveComment kLiveComments[] = {
    {12, 11, "", "Headroom"},
    {17, 0, "burr on seam", "burr on seam"},
};

// The run, made once: the logic on the box, curves collected, comments sent
// as the live screen sends them, the set and the weekly log left on disk.
class LoggedRun : public testsupport::LogicOnBox {
public:
    void TestBody() override {}
    void End() { TearDown(); }

    void Make() {
        BoxEmulatorOptions o;
        o.speed = 5;
        o.faultAt = {{9, StrokeFault::LowPeak}, {14, StrokeFault::HighPeak}, {20, StrokeFault::ShiftedPeak}};
        // No stroke after the last one, so the set holds what the client saw.
        for (uint64_t s = kLastStroke + 1; s <= kLastStroke + 500; ++s) o.faultAt[s] = StrokeFault::Flat;
        StartLogic(1, o, "SaveCurveDataOption,1\r\nUnitName,Press7\r\n");
        ASSERT_FALSE(HasFatalFailure());
        testsupport::CommandClient client = ConnectLocal();
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(FailResetsByTime(client));
        // The unit's analysis settings (VR limits 5.0, 30.0, 90.0, 90.0), logged before the run curves.
        CObjConfigPostAnalysis analysis(0, 1);
        analysis.Reset();
        ASSERT_TRUE(client.Send(*RecordCommand(analysis)));
        // Its display record as the logic holds it, sent back as the operator program sends its own:
        // the set then scales the peaks as the weekly log does.
        ASSERT_TRUE(client.Send(CCmdBase(CMD_STATE_REQUEST)));
        std::map<uint64_t, CObjCurveVZK> early;
        bool display = false;
        for (const auto end = std::chrono::steady_clock::now() + testsupport::kEventLimit; !display && std::chrono::steady_clock::now() < end;) {
            CmdPtr cmd = client.Receive(500ms);
            if (!cmd) continue;
            if (cmd->Code() == CMD_CONFIG_GUI && cmd->m_nLength > 0 && cmd->m_pData[0] == 1) {
                ASSERT_TRUE(client.Send(*cmd));
                display = true;
            } else if (cmd->Code() == CMD_RUN_CURVE || cmd->Code() == CMD_LEARN_CURVE) {
                CObjCurveVZK curve;
                const std::string bytes = cmd->Serialize();
                if (!curve.ReadFrom({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}) || curve.m_nChannel != 0)
                    continue;
                if (cmd->Code() == CMD_LEARN_CURVE) sent.learnt.push_back(curve);
                else early.emplace(uint64_t(curve.m_Block.channelValue) + 1, curve);
            }
        }
        ASSERT_TRUE(display) << "the logic sent no display record";
        const auto learntEarly = sent.learnt;
        sent = Collect(client, kLastStroke, 90s, 0);
        sent.judged.merge(early);
        sent.learnt.insert(sent.learnt.begin(), learntEarly.begin(), learntEarly.end());
        ASSERT_TRUE(sent.judged.contains(kLastStroke)) << "the run never reached stroke " << kLastStroke;

        // The live screen's comments: the key is the document's for the live view.
        doctest::App();
        CCommDoc::Options options;
        options.programFolder = folders.Data();
        CCommDoc live(options);
        ASSERT_EQ(live.m_ChannelData.m_nLogView, 0);
        for (const LiveComment& c : kLiveComments) {
            ASSERT_TRUE(sent.judged.contains(c.stroke));
            const uint32_t key = uint32_t(live.CommentKey(sent.judged.at(c.stroke)));
            ASSERT_TRUE(client.Send(CCmdLogComment(0, key, c.kind, c.text)));
        }

        const auto sets = platform::FindFiles(AutoLogs(), "*.set");
        ASSERT_EQ(sets.size(), 1u);
        name = sets.front().stem().string();
        // The logic writes the index, the comments and the weekly rows on its own time.
        auto written = [&] {
            const std::string index = Text(AutoLogs() / (name + ".set"));
            size_t runs = 0;
            for (size_t at = index.find(",0-"); at != std::string::npos; at = index.find(",0-", at + 1)) ++runs;
            const std::string comments = Text(AutoLogs() / (name + ".lgc"));
            size_t entries = std::count(comments.begin(), comments.end(), ',');
            std::error_code ec;
            size_t weekly = 0;
            for (const auto& e : fs::directory_iterator(folders.Data() / "Logging", ec))
                if (e.path().string().find("Comments") == std::string::npos)
                    weekly = ReadTable(Lines(Utf16File(e.path())), "Machine ID", "Counter").rows.size();
            return runs >= sent.judged.size() && entries >= std::size(kLiveComments) && weekly >= sent.judged.size();
        };
        for (const auto end = std::chrono::steady_clock::now() + 30s; !written() && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(20ms);
        StopHost();
        ASSERT_TRUE(written()) << "the set, its comments or the weekly log lack what the run sent";
    }

    fs::path AutoLogs() const { return folders.Data() / "StrivelAutoLogs"; }
    fs::path Data() const { return folders.Data(); }

    testsupport::ReceivedCurves sent;
    std::string name;  // the set's, without extension
};

class LogStory : public ::testing::Test {
protected:
    // A failure while the run is made is kept and given to every test: left
    // in the suite's set-up it would only mark the tests skipped, and ctest
    // counts a skipped test as no failure.
    static void SetUpTestSuite() {
        s_run = new LoggedRun;
        ::testing::TestPartResultArray failures;
        {
            ::testing::ScopedFakeTestPartResultReporter keep(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
            s_run->Make();
        }
        for (int i = 0; i < failures.size(); ++i) {
            const ::testing::TestPartResult& r = failures.GetTestPartResult(i);
            if (!r.failed()) continue;
            s_failure += std::string(r.file_name() ? r.file_name() : "") + ":" + std::to_string(r.line_number()) +
                         ": " + r.message() + "\n";
        }
    }
    static void TearDownTestSuite() {
        if (s_run) s_run->End();
        delete s_run;
        s_run = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(s_failure.empty()) << "the run that makes the set failed:\n" << s_failure;
        doctest::App();
    }
    void TearDown() override {
        viewing.reset();
        doc.reset();
    }

    static LoggedRun& Run() { return *s_run; }
    static const std::map<uint64_t, CObjCurveVZK>& Judged() { return s_run->sent.judged; }

    // A copy of the set under a name of the test's own, so that what one test writes stays its own.
    static std::string CopyOfTheSet(const std::string& copy) {
        const fs::path folder = Run().AutoLogs();
        std::string out;
        for (const std::string& line : Lines(Text(folder / (Run().name + ".set")))) {
            const std::string data = strivel::logsets::DataFileNameOfLine(line);
            if (data.empty()) {
                out += line + "\r\n";
                continue;
            }
            fs::copy_file(folder / data, folder / (copy + "-" + data), fs::copy_options::overwrite_existing);
            out += copy + "-" + line + "\r\n";
        }
        Put(folder / (copy + ".set"), out);
        fs::copy_file(folder / (Run().name + ".lgc"), folder / (copy + ".lgc"), fs::copy_options::overwrite_existing);
        return copy;
    }

    // The operator document as the log viewer program runs it, the set opened from the log toolbar.
    int Open(const std::string& set) {
        if (!doc) {
            CCommDoc::Options o;
            o.programFolder = Run().Data();
            o.probes.serviceExists = [] { return false; };
            o.probes.processNames = [] { return std::vector<std::string>{}; };
            o.probes.firewallSetup = [] { return false; };
            doc = std::make_unique<CCommDoc>(o);
            doc->SetMainWindow(&mainWindow);
            doc->AddView(&view);
            doc->SetJumpPrompts([this](const std::string&) { return jumpTo; },
                                [this](const std::string&, const std::string& text) { boxes.push_back(text); });
            EXPECT_TRUE(doc->OnNewDocument());
            viewing = std::make_unique<CLogSetViewing>(
                *doc, [this](const std::string&, const std::string& text) { boxes.push_back(text); });
        }
        doc->OnLogCommand(LOG_CMD_VIEW, 0xFF);
        // Closed, a set of another day is packed by the viewer: it opens from its archive then.
        const bool packed = !fs::exists(Run().AutoLogs() / (set + ".set")) && fs::exists(Run().AutoLogs() / (set + ".sez"));
        return viewing->OnOpenLogFile([&](std::string* file, std::string* folder) {
            *file = set + (packed ? ".sez" : ".set");
            *folder = Run().AutoLogs().string() + "/";
            return true;
        });
    }
    void Close() { doc->OnLogCommand(LOG_CMD_VIEW, 0xFF); }

    // The stroke of the run curve on screen, and the toolbar's cycle number (from 1).
    uint64_t ShownStroke() const {
        const CurvePtr& c = doc->m_ChannelData.m_spDisplayedRun[0];
        return c ? uint64_t(c->m_Block.channelValue) + 1 : 0;
    }
    int ShownCycle() const { return doc->m_ChannelData.m_nLogShownRecord[0] + 1; }
    int Cycles() const { return doc->m_ChannelData.m_nLogRecordCount[0]; }
    void Step(int command, int times = 1) {
        for (int i = 0; i < times; ++i) doc->OnLogCommand(command, 0xFF);
    }
    void Jump(int cycle) {
        jumpTo = double(cycle);
        Step(LOG_CMD_JUMP);
    }

    // The strokes of cycles 1, 2, ... as NEXT from the first shows them.
    std::vector<uint64_t> WalkWithNext() {
        std::vector<uint64_t> walk;
        Step(LOG_CMD_FIRST);
        walk.push_back(ShownStroke());
        for (int n = 2; n <= Cycles(); ++n) {
            Step(LOG_CMD_NEXT);
            EXPECT_EQ(ShownCycle(), n);
            walk.push_back(ShownStroke());
        }
        return walk;
    }

    // An export of the set through LogDump loaded by name.
    static std::string Export(const std::string& set, const std::string& csv) {
        auto module = platform::Module::Load(kLogDumpModule);
        auto* run = module ? module->Function<ExportLogFileFn>(kExportLogFile) : nullptr;
        if (!run) return "LogDump not loaded";
        const std::string version = "1.0.0.1";
        fs::create_directories(Run().Data() / "CSVFiles");
        return run((Run().AutoLogs() / set).string(), (Run().Data() / "CSVFiles" / csv).string(), nullptr, &version, 0);
    }

    static LoggedRun* s_run;
    static std::string s_failure;
    std::optional<double> jumpTo;
    std::vector<std::string> boxes;
    doctest::RecordingWindow mainWindow, view;
    std::unique_ptr<CCommDoc> doc;
    std::unique_ptr<CLogSetViewing> viewing;
};

LoggedRun* LogStory::s_run = nullptr;
std::string LogStory::s_failure;

TEST_F(LogStory, CycleNIsTheSameRunHoweverItIsReached) {
    ASSERT_EQ(Open(CopyOfTheSet("cycles")), 0) << (boxes.empty() ? "" : boxes.back());
    // The learn curves are references, not cycles: the count is the run curves'.
    ASSERT_EQ(Cycles(), int(Judged().size()));
    ASSERT_GE(Run().sent.learnt.size(), 1u);
    const std::vector<uint64_t> walk = WalkWithNext();
    std::vector<uint64_t> strokes;
    for (const auto& [stroke, _] : Judged()) strokes.push_back(stroke);
    ASSERT_EQ(walk, strokes) << "NEXT shows every run curve once, in order, and nothing else";
    Step(LOG_CMD_NEXT);
    EXPECT_EQ(ShownCycle(), Cycles()) << "NEXT at the last cycle stays there";
    EXPECT_EQ(ShownStroke(), walk.back());

    const int count = Cycles();
    struct Way {
        const char* name;
        std::function<void(int n)> reach;
    };
    const Way ways[] = {
        {"JUMP TO CURVE", [&](int n) { Jump(n); }},
        {"FIRST after LAST, then NEXT", [&](int n) { Step(LOG_CMD_LAST); Step(LOG_CMD_FIRST); Step(LOG_CMD_NEXT, n - 1); }},
        {"LAST, then PREVIOUS", [&](int n) { Step(LOG_CMD_LAST); Step(LOG_CMD_PREVIOUS, count - n); }},
        {"JUMP past it, then PREVIOUS", [&](int n) { Jump(std::min(count, n + 3)); Step(LOG_CMD_PREVIOUS, std::min(count, n + 3) - n); }},
    };
    for (int n : {1, 2, 5, count / 2, count - 1, count}) {
        for (const Way& way : ways) {
            way.reach(n);
            EXPECT_EQ(ShownCycle(), n) << way.name << " to cycle " << n;
            EXPECT_EQ(ShownStroke(), walk[size_t(n - 1)]) << way.name << " to cycle " << n;
            const CurvePtr& shown = doc->m_ChannelData.m_spDisplayedRun[0];
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->m_Block.peak, Judged().at(walk[size_t(n - 1)]).m_Block.peak) << way.name << " to cycle " << n;
        }
    }
    Close();
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(LogStory, CommentsFromTheViewerAndTheLiveScreenShowInTheViewerAndTheExport) {
    const std::string set = CopyOfTheSet("comments");
    ASSERT_EQ(Open(set), 0) << (boxes.empty() ? "" : boxes.back());
    const std::vector<uint64_t> walk = WalkWithNext();
    auto cycleOf = [&](uint64_t stroke) { return int(std::find(walk.begin(), walk.end(), stroke) - walk.begin()) + 1; };

    // A comment written in the viewer on the cycle of a failed stroke, as the comment button stores it.
    const uint64_t viewerStroke = 14;
    Jump(cycleOf(viewerStroke));
    ASSERT_EQ(ShownStroke(), viewerStroke);
    const CurvePtr shown = doc->m_ChannelData.m_spDisplayedRun[0];
    doc->AddLogComment(2, "cut&newline&again", 0, uint32_t(doc->CommentKey(*shown)));
    Close();

    // Opened again: every comment shows on its own cycle, and no other cycle has one.
    std::map<uint64_t, std::pair<int, std::string>> expected;
    for (const LiveComment& c : kLiveComments) expected[c.stroke] = {c.kind, c.text};
    expected[viewerStroke] = {2, "cut\r\nagain"};  // the viewer gives the line break back
    ASSERT_EQ(Open(set), 0);
    Step(LOG_CMD_FIRST);
    for (int n = 1; n <= Cycles(); ++n) {
        if (n > 1) Step(LOG_CMD_NEXT);
        const auto want = expected.contains(ShownStroke()) ? expected.at(ShownStroke()) : std::pair<int, std::string>{0, ""};
        EXPECT_EQ(doc->m_ChannelData.m_nCommentNumber[0], want.first) << "cycle " << n << ", stroke " << ShownStroke();
        EXPECT_EQ(doc->m_ChannelData.m_strComment[0], want.second) << "cycle " << n << ", stroke " << ShownStroke();
    }

    // The export of the same set, unpacked as the operator program exports it: the same comments on the same rows.
    ASSERT_EQ(Export("StrivelLogTemp/" + set, "comments.csv"), "");
    Close();
    const Table rows = ReadTable(Lines(Text(Run().Data() / "CSVFiles" / "comments.csv")), "Machine ID", "Counter");
    ASSERT_EQ(rows.rows.size(), Judged().size());
    std::map<uint64_t, std::string> exported;
    for (const LiveComment& c : kLiveComments) exported[c.stroke] = c.exported;
    exported[viewerStroke] = "Bad Part&newline&cut&newline&again";
    for (const auto& [stroke, curve] : Judged()) {
        const std::string counter = std::to_string(curve.GetMarkerSum());
        EXPECT_EQ(rows.Cell(counter, "Comment"), exported.contains(stroke) ? exported.at(stroke) : "")
            << "stroke " << stroke;
    }
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(LogStory, TheExportsColumnsEqualTheWeeklyResultLogRowByRow) {
    ASSERT_EQ(Export(Run().name, "week.csv"), "");
    const Table rows = ReadTable(Lines(Text(Run().Data() / "CSVFiles" / "week.csv")), "Machine ID", "Counter");
    fs::path weeklyFile;
    for (const auto& e : fs::directory_iterator(Run().Data() / "Logging"))
        if (e.path().string().find("Comments") == std::string::npos) weeklyFile = e.path();
    const Table week = ReadTable(Lines(Utf16File(weeklyFile)), "Machine ID", "Counter");
    ASSERT_EQ(rows.rows.size(), Judged().size());
    ASSERT_EQ(week.rows.size(), Judged().size());

    // The same quantity under the export's name and the weekly log's. The
    // Sigma Limit is not among them: the export gives the curve's own
    // dynamic limit, the weekly log the configured sigma factor.
    struct Column {
        const char* exported;
        const char* weekly;
        bool number;
    };
    const Column columns[] = {
        {"Machine ID", "Machine ID", false},   {"Part profile", "Part number", false},
        {"Channel", "Channel", false},         {"Counter", "Counter", false},
        {"CDA-L", "CDA-L", true},              {"result", "result", true},
        {"%e region 1", "%e region 1", true},  {"%e region 2", "%e region 2", true},
        {"%e region 3", "%e region 3", true},  {"VR1", "VR1", true},
        {"VR2", "VR2", true},                  {"VR3", "VR3", true},
        {"CM %e region 1", "CM %e region 1", true}, {"CM %e region 2", "CM %e region 2", true},
        {"CM %e region 3", "CM %e region 3", true}, {"Sigma", "Sigma", false},
        {"R1 - Upper Result", "R1 - Upper Result", true}, {"R1 - Lower Result", "R1 - Lower Result", true},
        {"R2 - Upper Result", "R2 - Upper Result", true}, {"R2 - Lower Result", "R2 - Lower Result", true},
        {"R3 - Upper Result", "R3 - Upper Result", true}, {"R3 - Lower Result", "R3 - Lower Result", true},
        {"Peak Force", "Peak Force", true},
    };
    for (const Column& c : columns) {
        ASSERT_LT(rows.Column(c.exported), rows.columns.size()) << "the export has no column " << c.exported;
        ASSERT_LT(week.Column(c.weekly), week.columns.size()) << "the weekly log has no column " << c.weekly;
    }
    int failed = 0;
    for (const auto& [stroke, curve] : Judged()) {
        const std::string counter = std::to_string(curve.GetMarkerSum());
        ASSERT_TRUE(rows.rows.contains(counter) && week.rows.contains(counter)) << "stroke " << stroke;
        for (const Column& c : columns) {
            const std::string e = rows.Cell(counter, c.exported), w = week.Cell(counter, c.weekly);
            if (c.number) EXPECT_DOUBLE_EQ(std::stod(e), std::stod(w)) << c.exported << " of stroke " << stroke;
            else EXPECT_EQ(e, w) << c.exported << " of stroke " << stroke;
        }
        // "Fail-CM" is the export's word for a fail of the curve mismatch.
        const std::string verdict = rows.Cell(counter, "Pass / Fail");
        EXPECT_EQ(verdict == "Pass" ? "Pass" : "Fail", week.Cell(counter, "Pass / Fail")) << "stroke " << stroke;
        failed += verdict == "Pass" ? 0 : 1;
        // Times: the export "hh:mm:ss dd/mm/yyyy", the weekly log "hh:mm:s dd/mm/yyyy".
        int eh, em, es, ed, emo, ey, wh, wm, ws, wd, wmo, wy;
        ASSERT_EQ(std::sscanf(rows.Cell(counter, "Date").c_str(), "%d:%d:%d %d/%d/%d", &eh, &em, &es, &ed, &emo, &ey), 6);
        ASSERT_EQ(std::sscanf(week.Cell(counter, "Date").c_str(), "%d:%d:%d %d/%d/%d", &wh, &wm, &ws, &wd, &wmo, &wy), 6);
        EXPECT_EQ(std::vector<int>({eh, em, es, ed, emo, ey}), std::vector<int>({wh, wm, ws, wd, wmo, wy}))
            << "stroke " << stroke;
    }
    EXPECT_GE(failed, 2) << "the spoilt strokes fail in both";
    const std::string anyRow = std::to_string(Judged().begin()->second.GetMarkerSum());
    EXPECT_EQ(rows.Cell(anyRow, "VR1"), "5.0");
    EXPECT_EQ(rows.Cell(anyRow, "VR2"), "30.0");
    EXPECT_EQ(rows.Cell(anyRow, "VR3"), "90.0");

    // The points export gives the four VR limits as whole numbers.
    auto module = platform::Module::Load(kLogDumpModule);
    auto* points = module ? module->Function<ExportLogFileCurveDataAndPointsFn>(kExportLogFileCurveDataAndPoints) : nullptr;
    ASSERT_TRUE(points);
    const std::string csv = (Run().Data() / "CSVFiles" / "points.csv").string();
    char* result = points((Run().AutoLogs() / Run().name).c_str(), csv.c_str(), "1.0.0.1");
    ASSERT_STREQ(result, "");
    delete[] result;
    const Table withPoints = ReadTable(Lines(Text(csv)), "RecID", "RecID");
    ASSERT_FALSE(withPoints.rows.empty());
    for (const auto& [id, cells] : withPoints.rows) {
        if (cells[withPoints.Column("Mode")] != "0") continue;
        EXPECT_EQ(std::vector<std::string>({cells[withPoints.Column("VR1")], cells[withPoints.Column("VR2")],
                                            cells[withPoints.Column("VR3")], cells[withPoints.Column("VR4")]}),
                  std::vector<std::string>({"5", "30", "90", "90"}))
            << "row " << id;
    }
}

TEST_F(LogStory, ATornDataFileIsReportedAndWhatIsWholeShows) {
    const std::string set = CopyOfTheSet("torn");
    std::string last;
    for (const std::string& line : Lines(Text(Run().AutoLogs() / (set + ".set"))))
        if (const std::string data = strivel::logsets::DataFileNameOfLine(line); !data.empty()) last = data;
    ASSERT_FALSE(last.empty());
    const std::string bytes = Text(Run().AutoLogs() / last);
    Put(Run().AutoLogs() / last, bytes.substr(0, bytes.size() - 7));

    ASSERT_EQ(Open(set), 0);
    ASSERT_EQ(boxes.size(), 1u) << "the operator is told once";
    EXPECT_NE(boxes[0].find("damaged"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find(last), std::string::npos) << boxes[0];
    // Every whole curve still steps, in order.
    const std::vector<uint64_t> walk = WalkWithNext();
    ASSERT_FALSE(walk.empty());
    for (size_t i = 1; i < walk.size(); ++i) EXPECT_EQ(walk[i], walk[i - 1] + 1) << "cycle " << i + 1;
    EXPECT_GE(walk.size() + 1, Judged().size()) << "at most the torn curve is missing";
    Close();
}

}  // namespace
