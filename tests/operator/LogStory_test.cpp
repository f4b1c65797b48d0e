// One run of the real logic on the emulated box, with failing strokes, the
// weekly result log on and comments sent from the live screen, leaves one
// automatic log set, made once for all the tests here. The log viewer (the
// operator document with SVLogViewerLocal loaded by name), LogDump and the
// weekly result log must tell the same story of it: cycle n is the same run
// curve whichever way it is reached, a comment written in the viewer and one
// sent from the live screen show in the viewer and in the export, the
// export's columns equal the weekly log's row by row, and a torn data file
// is reported to the operator by the viewer and by the export.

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

constexpr uint64_t kLastStroke = 60;    // of the logic's count
constexpr uint64_t kQuietStrokes = 10;  // press cycles of the box without a stroke before the first
constexpr uint8_t kSigmaLimitTenths = 42;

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
    const char* weekly;    // the weekly comment log's Command cell
};
const LiveComment kLiveComments[] = {
    {12, 11, "", "Headroom", "Headroom"},
    {17, 0, "burr on seam", "burr on seam", "burr on seam"},
    {45, 6, "", "-1 Strand", "-1 Strand"},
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
        // A quiet start, so that the logic takes the records below before its first curve; the
        // failures among the strokes that follow (the box counts its quiet cycles too).
        for (uint64_t s = 1; s <= kQuietStrokes; ++s) o.faultAt[s] = StrokeFault::Flat;
        for (const auto& [stroke, fault] : std::map<uint64_t, StrokeFault>{
                 {9, StrokeFault::LowPeak}, {14, StrokeFault::HighPeak}, {20, StrokeFault::ShiftedPeak},
                 {33, StrokeFault::LowPeak}, {41, StrokeFault::HighPeak}, {52, StrokeFault::ShiftedPeak}})
            o.faultAt[kQuietStrokes + stroke] = fault;
        // No stroke after the last one, so the set holds what the client saw.
        for (uint64_t s = kQuietStrokes + kLastStroke + 1; s <= kQuietStrokes + kLastStroke + 500; ++s)
            o.faultAt[s] = StrokeFault::Flat;
        StartLogic(1, o, "SaveCurveDataOption,1\r\nUnitName,Press7\r\n");
        ASSERT_FALSE(HasFatalFailure());
        testsupport::CommandClient client = ConnectLocal();
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(FailResetsByTime(client));
        // The unit's analysis settings (VR limits 5.0, 30.0, 90.0, 90.0; sigma off with its limit at 4.2,
        // not the preset's), logged before the run curves.
        CObjConfigPostAnalysis analysis(0, 1);
        analysis.Reset();
        analysis.m_Block.version = 7;  // the preset's version 5 would read with the sigma defaults
        analysis.m_Block.dynSigmaFactor = kSigmaLimitTenths;
        ASSERT_TRUE(client.Send(*RecordCommand(analysis)));
        // Its display record as the logic holds it, sent back as the operator program sends its own:
        // the set then scales the peaks as the weekly log does.
        // The report also shows whether the fail output resets by time: on a loaded machine the
        // records sent at once can come before the logic applies its stored ones, which then stand
        // (the first failing stroke would hold the press for good): then both go again. Asked again
        // now and then.
        std::map<uint64_t, CObjCurveVZK> early;
        bool display = false, resetsByTime = false;
        auto asked = std::chrono::steady_clock::time_point();
        for (const auto end = std::chrono::steady_clock::now() + testsupport::kEventLimit;
             !(display && resetsByTime) && std::chrono::steady_clock::now() < end;) {
            if (std::chrono::steady_clock::now() - asked > 3s) {
                ASSERT_TRUE(client.Send(CCmdBase(CMD_STATE_REQUEST)));
                asked = std::chrono::steady_clock::now();
            }
            CmdPtr cmd = client.Receive(500ms);
            if (!cmd) continue;
            if (cmd->Code() == CMD_CONFIG_GUI && cmd->m_nLength > 0 && cmd->m_pData[0] == 1) {
                if (!display) {
                    ASSERT_TRUE(client.Send(*cmd));
                }
                display = true;
            } else if (cmd->Code() == CMD_CONFIG_MACHINE_OUTPUTS && cmd->m_nLength > 2) {
                CObjConfigMachineOutputs outputs;
                resetsByTime = outputs.Deserialize(cmd->m_pData.get() + 2, cmd->m_nLength - 2) &&
                               outputs.Get(0, CObjConfigMachineOutputs::kFailReset) == MI_RESET_TIME;
                if (!resetsByTime) {
                    ASSERT_TRUE(early.empty()) << "stroke " << early.begin()->first << " was judged under the stored records";
                    ASSERT_TRUE(FailResetsByTime(client));
                    ASSERT_TRUE(client.Send(*RecordCommand(analysis)));
                }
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
        ASSERT_TRUE(resetsByTime) << "the fail output does not reset by time";
        sent.judged = std::move(early);
        // On a loaded machine the logic may miss a stroke of the box (a packet the line has no room
        // for is lost, and the stroke in it), and its count then ends short of the box's. The run is
        // over at the last stroke, or once the box is past it and no curve has come for a while.
        for (const auto end = std::chrono::steady_clock::now() + 90s;
             std::chrono::steady_clock::now() < end && !sent.judged.contains(kLastStroke);) {
            const bool pastTheLastStroke = box->StrokesStarted() >= kQuietStrokes + kLastStroke + 5;
            testsupport::ReceivedCurves more = Collect(client, kLastStroke, 5s, 0);
            const bool quiet = more.judged.empty() && more.learnt.empty();
            sent.judged.merge(more.judged);
            sent.learnt.insert(sent.learnt.end(), more.learnt.begin(), more.learnt.end());
            if (pastTheLastStroke && quiet) break;
        }
        ASSERT_GE(sent.judged.size(), kLastStroke / 2)
            << "the run stopped early: " << sent.judged.size() << " judged, the last "
            << (sent.judged.empty() ? 0 : sent.judged.rbegin()->first);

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
            size_t weekly = 0, weeklyComments = 0;
            for (const auto& e : fs::directory_iterator(folders.Data() / "Logging", ec)) {
                if (e.path().string().find("Comments") == std::string::npos)
                    weekly = ReadTable(Lines(Utf16File(e.path())), "Machine ID", "Counter").rows.size();
                else
                    weeklyComments = ReadTable(Lines(Utf16File(e.path())), "Channel", "Curve ID").rows.size();
            }
            return runs >= sent.judged.size() && entries >= std::size(kLiveComments) && weekly >= sent.judged.size() &&
                   weeklyComments >= std::size(kLiveComments);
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

    // Comments written in the viewer on two cycles, as the comment button stores them.
    struct ViewerComment {
        uint64_t stroke;
        uint8_t kind;
        const char* stored;    // as the comment box gives it
        const char* shown;     // as the viewer gives it back
        const char* exported;  // the export's Comment cell
    };
    const ViewerComment viewerComments[] = {
        {14, 2, "cut&newline&again", "cut\r\nagain", "Bad Part&newline&cut&newline&again"},
        {41, 14, "", "", "-3 Strands"},
    };
    for (const ViewerComment& c : viewerComments) {
        Jump(cycleOf(c.stroke));
        ASSERT_EQ(ShownStroke(), c.stroke);
        const CurvePtr shown = doc->m_ChannelData.m_spDisplayedRun[0];
        doc->AddLogComment(c.kind, c.stored, 0, uint32_t(doc->CommentKey(*shown)));
    }
    Close();

    // Opened again: every comment shows on its own cycle, and no other cycle has one.
    std::map<uint64_t, std::pair<int, std::string>> expected;
    for (const LiveComment& c : kLiveComments) expected[c.stroke] = {c.kind, c.text};
    for (const ViewerComment& c : viewerComments) expected[c.stroke] = {c.kind, c.shown};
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
    for (const ViewerComment& c : viewerComments) exported[c.stroke] = c.exported;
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

    // The same quantity under the export's name and the weekly log's.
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
        {"Sigma Limit", "Sigma Limit", true},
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
        EXPECT_EQ(week.Cell(counter, "Pass / Fail"), curve.IsPass() ? "Pass" : "Fail") << "as the screen judged stroke " << stroke;
        failed += verdict == "Pass" ? 0 : 1;
        // Times: the export "hh:mm:ss dd/mm/yyyy", the weekly log "hh:mm:s dd/mm/yyyy".
        int eh, em, es, ed, emo, ey, wh, wm, ws, wd, wmo, wy;
        ASSERT_EQ(std::sscanf(rows.Cell(counter, "Date").c_str(), "%d:%d:%d %d/%d/%d", &eh, &em, &es, &ed, &emo, &ey), 6);
        ASSERT_EQ(std::sscanf(week.Cell(counter, "Date").c_str(), "%d:%d:%d %d/%d/%d", &wh, &wm, &ws, &wd, &wmo, &wy), 6);
        EXPECT_EQ(std::vector<int>({eh, em, es, ed, emo, ey}), std::vector<int>({wh, wm, ws, wd, wmo, wy}))
            << "stroke " << stroke;
    }
    EXPECT_GE(failed, 4) << "the spoilt strokes fail in both";

    // The live screen's comments in the weekly comment log: on the rows of their curves, with the export's words.
    fs::path commentFile;
    for (const auto& e : fs::directory_iterator(Run().Data() / "Logging"))
        if (e.path().string().find("Comments") != std::string::npos) commentFile = e.path();
    const Table comments = ReadTable(Lines(Utf16File(commentFile)), "Channel", "Curve ID");
    ASSERT_EQ(comments.rows.size(), std::size(kLiveComments));
    for (const LiveComment& c : kLiveComments) {
        const CObjCurveVZK& curve = Judged().at(c.stroke);
        const std::string id = std::to_string(int32_t(curve.m_Block.channelValue));
        EXPECT_EQ(comments.Cell(id, "Channel"), "1") << "stroke " << c.stroke;
        EXPECT_EQ(comments.Cell(id, "Command"), c.weekly) << "stroke " << c.stroke;
        const auto row = std::find_if(week.rows.begin(), week.rows.end(),
                                      [&](const auto& r) { return r.second[week.Column("CurveID")] == id; });
        ASSERT_NE(row, week.rows.end()) << "the weekly log has the curve of stroke " << c.stroke;
        EXPECT_EQ(rows.Cell(row->first, "Comment"), c.exported) << "stroke " << c.stroke;
    }
    const std::string anyRow = std::to_string(Judged().begin()->second.GetMarkerSum());
    EXPECT_EQ(rows.Cell(anyRow, "VR1"), "5.0");
    EXPECT_EQ(rows.Cell(anyRow, "VR2"), "30.0");
    EXPECT_EQ(rows.Cell(anyRow, "VR3"), "90.0");
    EXPECT_EQ(rows.Cell(anyRow, "Sigma"), "Disabled");
    EXPECT_EQ(rows.Cell(anyRow, "Sigma Limit"), "4.2");

    // The points export gives the four VR limits as whole numbers, the sigma limit as the weekly log does.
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
        EXPECT_EQ(cells[withPoints.Column("Sigma Limit")], "4.2") << "row " << id;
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

    // The export says so too, and holds every whole curve.
    EXPECT_EQ(Export(set, "torn.csv"),
              "The log file is damaged: " + last + " ends inside a record. The curves up to the damage are exported.");
    const size_t exported = ReadTable(Lines(Text(Run().Data() / "CSVFiles" / "torn.csv")), "Machine ID", "Counter").rows.size();

    ASSERT_EQ(Open(set), 0);
    ASSERT_EQ(boxes.size(), 1u) << "the operator is told once";
    EXPECT_NE(boxes[0].find("damaged"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find(last), std::string::npos) << boxes[0];
    // Every whole curve still steps, in order.
    const std::vector<uint64_t> walk = WalkWithNext();
    ASSERT_FALSE(walk.empty());
    for (size_t i = 1; i < walk.size(); ++i) EXPECT_EQ(walk[i], walk[i - 1] + 1) << "cycle " << i + 1;
    EXPECT_GE(walk.size() + 1, Judged().size()) << "at most the torn curve is missing";
    EXPECT_EQ(exported, walk.size()) << "the export holds the curves the viewer shows";
    Close();
}

}  // namespace
