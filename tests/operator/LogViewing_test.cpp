// Log sets on the operator side, end to end: the logic runs on the emulated
// box and writes its automatic log set; the operator document (headless, in
// viewer mode) loads SVLogViewerLocal by name and opens today's set as the
// log toolbar opens it. Every logged curve can be stepped through and shows
// with its result, a comment is there when the set opens again, the packed
// set opens the same, a second viewer of the set is refused, the logic's
// housekeeping leaves a set alone while it is shown, and a damaged set opens
// what is whole and touches nothing outside its folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <sstream>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "Platform/Process.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/LogSets/LogSetFiles.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/Document/LogCommands.h"
#include "Strivel/Strivel/Document/LogSetViewing.h"
#include "Strivel/Strivel/Document/tests/DocTestKit.h"
#include "tests/support/LogicOnBox.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kLastStroke = 14;
const std::map<uint64_t, StrokeFault> kFaults = {{9, StrokeFault::LowPeak}, {12, StrokeFault::HighPeak}};

std::string Text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A copy of a set under another name, its data files renamed with it.
void CopySetAs(const fs::path& index, const std::string& name) {
    const fs::path folder = index.parent_path();
    std::string text = Text(index), out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start + (end < text.size() ? 1 : 0));
        const std::string data = strivel::logsets::DataFileNameOfLine(text.substr(start, end - start));
        if (!data.empty()) {
            fs::copy_file(folder / data, folder / (name + "-" + data));
            line = name + "-" + line;
        }
        out += line;
        start = end + 1;
    }
    Put(folder / (name + ".set"), out);
}

// What the log view shows of a curve: its stroke, verdict and peak.
struct Shown {
    uint64_t stroke;
    uint8_t status;
    float peak;
    bool operator==(const Shown&) const = default;
};

class LogViewing : public testsupport::LogicOnBox {
protected:
    void SetUp() override {
        doctest::App();
        BoxEmulatorOptions o;
        o.speed = 5;
        o.faultAt = kFaults;
        StartLogic(1, o);
        ASSERT_FALSE(HasFatalFailure());
        testsupport::CommandClient client = ConnectLocal();
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(FailResetsByTime(client));
        received = Collect(client, kLastStroke, 60s, 0);
        ASSERT_TRUE(received.judged.contains(kLastStroke)) << "the run never reached stroke " << kLastStroke;
        const auto sets = platform::FindFiles(AutoLogs(), "*.set");
        ASSERT_EQ(sets.size(), 1u);
        today = sets.front().filename().string();
        // The logic records a curve after it sent it: wait until the index names every run curve.
        auto runEntries = [&] {
            const std::string text = Text(AutoLogs() / today);
            size_t n = 0;
            for (size_t at = text.find(",0-"); at != std::string::npos; at = text.find(",0-", at + 1)) ++n;
            return n;
        };
        testsupport::WaitUntil([&] { return runEntries() >= received.judged.size(); });
        StopHost();
        ASSERT_GE(runEntries(), received.judged.size()) << "the set does not name every run curve";
    }

    void TearDown() override {
        viewing.reset();
        doc.reset();
        LogicOnBox::TearDown();
    }

    fs::path AutoLogs() const { return folders.Data() / "StrivelAutoLogs"; }
    std::string AutoFolder() const { return AutoLogs().string() + "/"; }

    // A document as the log viewer program runs it: no logic on this computer.
    std::unique_ptr<CCommDoc> MakeDocument(std::vector<std::string>* boxes) {
        CCommDoc::Options o;
        o.programFolder = folders.Data();
        o.probes.serviceExists = [] { return false; };
        o.probes.processNames = [] { return std::vector<std::string>{}; };
        o.probes.firewallSetup = [] { return false; };
        auto d = std::make_unique<CCommDoc>(o);
        d->SetMainWindow(&mainWindow);
        d->AddView(&view);
        d->SetJumpPrompts([](const std::string&) { return std::optional<double>(); },
                          [boxes](const std::string&, const std::string& text) { boxes->push_back(text); });
        EXPECT_TRUE(d->OnNewDocument());
        return d;
    }

    // The log toolbar's open button, then the choice of `name` in the automatic log folder.
    int OpenFromToolbar(CCommDoc& d, CLogSetViewing& v, const std::string& name) {
        d.OnLogCommand(LOG_CMD_VIEW, 0xFF);
        return v.OnOpenLogFile([&](std::string* file, std::string* folder) {
            *file = name;
            *folder = AutoFolder();
            return true;
        });
    }

    // Steps from the first curve of a channel to its last, the channel chosen
    // on the screen first; what each step showed.
    static std::vector<Shown> StepAll(CCommDoc& d, uint8_t channel = 0) {
        std::vector<Shown> shown;
        CChannelDataBlock& block = d.m_ChannelData;
        block.m_nSelectedChannel = channel;
        d.OnLogCommand(LOG_CMD_FIRST, channel);
        for (int guard = 0; guard < 200; ++guard) {
            if (const CurvePtr& c = block.m_spDisplayedRun[channel])
                if (shown.empty() || shown.back().stroke != uint64_t(c->m_Block.channelValue) + 1)
                    shown.push_back({uint64_t(c->m_Block.channelValue) + 1, c->m_Block.status[0], c->m_Block.peak});
            const int before = block.m_nLogCurrentRecord[channel];
            d.OnLogCommand(LOG_CMD_NEXT, channel);
            if (block.m_nLogCurrentRecord[channel] == before) break;
        }
        return shown;
    }

    void ExpectAllLogged(const std::vector<Shown>& shown) const { ExpectAllLogged(shown, received.judged); }
    // Every run curve the logic sent shows with its verdict and peak, and the
    // steps went through the set's strokes in order, none left out.
    static void ExpectAllLogged(const std::vector<Shown>& shown, const std::map<uint64_t, CObjCurveVZK>& judged) {
        ASSERT_FALSE(shown.empty());
        std::map<uint64_t, Shown> byStroke;
        for (size_t i = 0; i < shown.size(); ++i) {
            byStroke[shown[i].stroke] = shown[i];
            if (i > 0) {
                EXPECT_EQ(shown[i].stroke, shown[i - 1].stroke + 1) << "a stroke left out or out of order";
            }
        }
        for (const auto& [stroke, c] : judged) {
            const auto it = byStroke.find(stroke);
            ASSERT_NE(it, byStroke.end()) << "stroke " << stroke << " was never shown; the steps showed strokes "
                                          << shown.front().stroke << " to " << shown.back().stroke;
            EXPECT_EQ(it->second.status, c.m_Block.status[0]) << "stroke " << stroke;
            EXPECT_EQ(it->second.peak, c.m_Block.peak) << "stroke " << stroke;
        }
    }

    testsupport::ReceivedCurves received;
    std::string today;
    doctest::RecordingWindow mainWindow, view;
    std::unique_ptr<CCommDoc> doc;
    std::unique_ptr<CLogSetViewing> viewing;
};

TEST_F(LogViewing, TodaysSetStepsCommentsPacksAndOpensTheSame) {
    std::vector<std::string> boxes;
    doc = MakeDocument(&boxes);
    viewing = std::make_unique<CLogSetViewing>(*doc);
    ASSERT_EQ(OpenFromToolbar(*doc, *viewing, today), 0) << (boxes.empty() ? "" : boxes.back());
    EXPECT_EQ(doc->m_strViewedLogSet, today.substr(0, today.find('.')));
    EXPECT_TRUE(strivel::logsets::IsLogSetInUse(AutoLogs() / today)) << "the set is marked in use while it is shown";

    const std::vector<Shown> shown = StepAll(*doc);
    ExpectAllLogged(shown);
    std::set<uint8_t> verdicts;
    for (const auto& s : shown) verdicts.insert(s.status);
    EXPECT_GT(verdicts.size(), 1u) << "the faulty strokes show as such";

    // A comment on the displayed curve (the last one).
    const CurvePtr last = doc->m_ChannelData.m_spDisplayedRun[0];
    ASSERT_TRUE(last);
    doc->AddLogComment(1, "Bad crimp", 0, uint32_t(doc->CommentKey(*last)));
    EXPECT_EQ(doc->m_ChannelData.m_strComment[0], "Bad crimp");

    // Closed from the toolbar, opened again: the comment is in the set.
    doc->OnLogCommand(LOG_CMD_VIEW, 0xFF);
    EXPECT_FALSE(strivel::logsets::IsLogSetInUse(AutoLogs() / today));
    EXPECT_FALSE(fs::exists(AutoLogs() / (today.substr(0, today.size() - 4) + ".sez"))) << "today's set is not packed";
    ASSERT_EQ(OpenFromToolbar(*doc, *viewing, today), 0);
    StepAll(*doc);
    EXPECT_EQ(doc->m_ChannelData.m_strComment[0], "Bad crimp");
    doc->OnLogCommand(LOG_CMD_VIEW, 0xFF);

    // Packed as the logic packs it, the archive opens the same.
    const std::string name = today.substr(0, today.size() - 4);
    CopySetAs(AutoLogs() / today, "2001-02-03");
    fs::copy_file(AutoLogs() / (name + ".lgc"), AutoLogs() / "2001-02-03.lgc");
    ASSERT_TRUE(doc->m_pLogView->CopyLogSet("2001-02-03", AutoFolder(), AutoFolder()));
    ASSERT_TRUE(doc->m_pLogView->DeleteLogSet(AutoFolder(), "2001-02-03"));
    ASSERT_EQ(OpenFromToolbar(*doc, *viewing, "2001-02-03.sez"), 0) << (boxes.empty() ? "" : boxes.back());
    EXPECT_EQ(StepAll(*doc), shown);
    EXPECT_EQ(doc->m_ChannelData.m_strComment[0], "Bad crimp");
    doc->OnLogCommand(LOG_CMD_VIEW, 0xFF);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// A unit of two channels: each channel's logged curves step on their own.
class LogViewingTwoChannels : public LogViewing {
protected:
    void SetUp() override {
        doctest::App();
        BoxEmulatorOptions o;
        o.speed = 5;
        o.adcPeak[0] = 2.0;
        o.adcPeak[1] = 1.2;
        o.faultOn = {{{9, 2}, StrokeFault::LowPeak}, {{12, 1}, StrokeFault::HighPeak}};
        StartLogic(2, o);
        ASSERT_FALSE(HasFatalFailure());
        testsupport::CommandClient client = ConnectLocal();
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(FailResetsByTime(client));
        both = CollectBoth(client, kLastStroke, 60s);
        ASSERT_TRUE(both.byStroke[0].contains(kLastStroke) && both.byStroke[1].contains(kLastStroke));
        const auto sets = platform::FindFiles(AutoLogs(), "*.set");
        ASSERT_EQ(sets.size(), 1u);
        today = sets.front().filename().string();
        auto runEntries = [&] {
            const std::string text = Text(AutoLogs() / today);
            size_t n = 0;
            for (size_t at = text.find(",0-"); at != std::string::npos; at = text.find(",0-", at + 1)) ++n;
            return n;
        };
        const size_t runs = both.byStroke[0].size() + both.byStroke[1].size();
        testsupport::WaitUntil([&] { return runEntries() >= runs; });
        StopHost();
        ASSERT_GE(runEntries(), runs) << "the set does not name every run curve";
    }
    testsupport::TwoChannelCurves both;
};

TEST_F(LogViewingTwoChannels, EveryChannelsLoggedCurvesStepWithTheirResults) {
    std::vector<std::string> boxes;
    doc = MakeDocument(&boxes);
    viewing = std::make_unique<CLogSetViewing>(*doc);
    ASSERT_EQ(OpenFromToolbar(*doc, *viewing, today), 0) << (boxes.empty() ? "" : boxes.back());
    for (uint8_t ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch + 1));
        const std::vector<Shown> shown = StepAll(*doc, ch);
        ExpectAllLogged(shown, both.byStroke[ch]);
        std::set<uint8_t> verdicts;
        for (const auto& s : shown) verdicts.insert(s.status);
        EXPECT_GT(verdicts.size(), 1u) << "the stroke spoilt on this channel shows as such";
    }
    doc->OnLogCommand(LOG_CMD_VIEW, 0xFF);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(LogViewing, ASecondViewerIsRefusedAndTheLogicLeavesAShownSetAlone) {
    // Two older sets: one shown, one not.
    CopySetAs(AutoLogs() / today, "2001-02-03");
    CopySetAs(AutoLogs() / today, "2001-02-04");
    std::vector<std::string> boxes, otherBoxes;
    doc = MakeDocument(&boxes);
    viewing = std::make_unique<CLogSetViewing>(*doc);
    ASSERT_EQ(OpenFromToolbar(*doc, *viewing, "2001-02-03.set"), 0);

    // A second operator program on the same set.
    auto other = MakeDocument(&otherBoxes);
    CLogSetViewing otherViewing(*other, [&](const std::string&, const std::string& text) { otherBoxes.push_back(text); });
    EXPECT_EQ(OpenFromToolbar(*other, otherViewing, "2001-02-03.set"), -1);
    EXPECT_EQ(otherBoxes, std::vector<std::string>{"Unable to load log file"});
    EXPECT_EQ(other->m_ChannelData.m_nLogView, 0) << "the refused program is back on the live view";
    other.reset();

    // The logic starts again: its housekeeping packs the older automatic sets, but not the shown one.
    BoxEmulatorOptions o;
    o.speed = 5;
    PrepareLogic(1, o);
    ASSERT_FALSE(HasFatalFailure());
    StartHost();
    EXPECT_TRUE(doctest::PumpUntil([&] { return fs::exists(AutoLogs() / "2001-02-04.sez") &&
                                                 !fs::exists(AutoLogs() / "2001-02-04.set"); }, 30s))
        << "the housekeeping never packed the set that is not shown";
    EXPECT_FALSE(fs::exists(AutoLogs() / "2001-02-03.sez"));
    EXPECT_TRUE(fs::exists(AutoLogs() / "2001-02-03.set"));
    StopHost();

    // Closed, the viewer packs the older set itself; it opens the same.
    doc->OnLogCommand(LOG_CMD_VIEW, 0xFF);
    EXPECT_TRUE(fs::exists(AutoLogs() / "2001-02-03.sez"));
    EXPECT_FALSE(fs::exists(AutoLogs() / "2001-02-03.set"));
    ASSERT_EQ(OpenFromToolbar(*doc, *viewing, "2001-02-03.sez"), 0);
    ExpectAllLogged(StepAll(*doc));
    doc->OnLogCommand(LOG_CMD_VIEW, 0xFF);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(LogViewing, ASetShownStartsItsChannelsAfreshAndClosesALogPlayerOfAnotherKind) {
    std::vector<std::string> boxes;
    doc = MakeDocument(&boxes);
    viewing = std::make_unique<CLogSetViewing>(*doc);
    const std::string closing = "Log Player will be closed due to different log type";
    struct Case {
        const char* name;
        uint8_t playerKind;  // 0: no player runs
        bool closes;
    };
    const Case cases[] = {
        {"no player", 0, false},
        {"a player of the set's kind", 1, false},
        {"a player of another kind", 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc->m_nLogPlayerUnitMode = c.playerKind;
        doc->m_bLogPlayerRunning = 1;
        doc->m_ChannelData.m_nLastLearntMarker.fill(7);
        doctest::Pump(10ms);
        view.messages.clear();
        boxes.clear();
        ASSERT_EQ(OpenFromToolbar(*doc, *viewing, today), 0) << (boxes.empty() ? "" : boxes.back());
        // Channel 0 has shown its first curve already; no other channel has shown a reference curve of the set.
        for (int ch = 1; ch < CChannelDataBlock::kChannels; ++ch)
            EXPECT_EQ(doc->m_ChannelData.m_nLastLearntMarker[size_t(ch)], 250) << "channel " << ch;
        EXPECT_EQ(doc->m_bLogPlayerRunning, 0);
        doctest::Pump(20ms);
        EXPECT_EQ(view.Has(UM_LOG_PLAYER_COMMAND, 10, 1), c.closes);
        EXPECT_EQ(boxes, c.closes ? std::vector<std::string>{closing} : std::vector<std::string>{});
        doc->OnLogCommand(LOG_CMD_VIEW, 0xFF);
    }

    EXPECT_FALSE(strivel::logsets::IsLogSetInUse(AutoLogs() / today));
}

TEST_F(LogViewing, ADamagedSetOpensWhatIsWholeAndTouchesNothingOutside) {
    CopySetAs(AutoLogs() / today, "2001-02-05");
    const fs::path index = AutoLogs() / "2001-02-05.set";
    // The last data file loses its last bytes; the index names a file outside the folder.
    std::string lastData;
    for (const auto& line : {Text(index)}) {
        size_t start = 0;
        while (start < line.size()) {
            size_t end = line.find('\n', start);
            if (end == std::string::npos) end = line.size();
            const std::string n = strivel::logsets::DataFileNameOfLine(line.substr(start, end - start));
            if (!n.empty()) lastData = n;
            start = end + 1;
        }
    }
    ASSERT_FALSE(lastData.empty());
    const std::string bytes = Text(AutoLogs() / lastData);
    Put(AutoLogs() / lastData, bytes.substr(0, bytes.size() - 5));
    Put(folders.Data() / "x.sav", "outside the log folder");
    Put(index, Text(index) + "../x.sav,0-99\r\n");

    std::vector<std::string> boxes;
    doc = MakeDocument(&boxes);
    viewing = std::make_unique<CLogSetViewing>(*doc);
    ASSERT_EQ(OpenFromToolbar(*doc, *viewing, today), 0);
    const std::vector<Shown> whole = StepAll(*doc);
    doc->OnLogCommand(LOG_CMD_VIEW, 0xFF);

    ASSERT_TRUE(boxes.empty()) << boxes.front();
    ASSERT_EQ(OpenFromToolbar(*doc, *viewing, "2001-02-05.set"), 0);
    // The operator is told that the set is damaged, and where.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("damaged"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find(lastData), std::string::npos) << boxes[0];
    boxes.clear();
    const std::vector<Shown> shown = StepAll(*doc);
    ASSERT_GE(shown.size() + 1, whole.size()) << "at most the cut last curve is missing";
    ASSERT_LE(shown.size(), whole.size());
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), whole.begin()));
    doc->OnLogCommand(LOG_CMD_VIEW, 0xFF);
    EXPECT_EQ(Text(folders.Data() / "x.sav"), "outside the log folder");
    EXPECT_FALSE(fs::exists(AutoLogs() / "StrivelLogTemp" / "x.sav"));
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// The processes this test started (directly) that run `program`.
std::vector<int> OwnChildrenRunning(const std::string& program) {
    std::vector<int> found;
    const auto ids = platform::ProcessIds();
    if (!ids) return found;
    for (int pid : *ids) {
        const std::string stat = Text("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size()) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        if (parent == int(::getpid()) && platform::ProcessProgramName(pid) == program) found.push_back(pid);
    }
    return found;
}

// Ends the processes of `program` this test started; true when there was one.
bool EndOwnChildren(const std::string& program) {
    const std::vector<int> pids = OwnChildrenRunning(program);
    for (int pid : pids) ::kill(pid, SIGTERM);
    for (int pid : pids) {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!platform::ProcessEnded(pid) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
        if (!platform::ProcessEnded(pid)) ::kill(pid, SIGKILL);
    }
    return !pids.empty();
}

// The log player menu of the operator program: starting runs the real log
// player (SVLogPlayer, which carries the logic) and a second operator program
// as its screen, and connects this document to the player's link; stopping
// ends the screen and the link.
TEST(LogPlayerOnTheOperatorSide, StartsThePlayerAndItsScreenConnectsAndStopsAgain) {
    doctest::App();
    testsupport::IsolatedFolders folders;
    // The program folder of the installation: the real player and operator program.
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    for (const char* program : {"SVLogPlayer", "Strivel"}) {
        ASSERT_TRUE(fs::exists(bin / program)) << program << " is not built";
        fs::create_symlink(bin / program, folders.Data() / program);
    }
    std::vector<std::string> boxes;
    doctest::RecordingWindow mainWindow, view;
    CCommDoc::Options o;
    o.programFolder = folders.Data();
    o.probes.serviceExists = [] { return false; };
    o.probes.firewallSetup = [] { return false; };
    // Only the screen this test started is ended, never another program of that name.
    o.probes.endOtherProcess = [](const std::string& name) { return EndOwnChildren(name); };
    CCommDoc doc(o);
    doc.SetMainWindow(&mainWindow);
    doc.AddView(&view);
    doc.SetJumpPrompts([](const std::string&) { return std::optional<double>(); },
                       [&](const std::string&, const std::string& text) { boxes.push_back(text); });
    ASSERT_TRUE(doc.OnNewDocument());
    struct Cleanup {
        ~Cleanup() {
            EndOwnChildren("strivel");
            EndOwnChildren("svlogplayer");
        }
    } cleanup;

    EXPECT_EQ(doc.StartLogPlayer(11, 0), 0);
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(doc.m_nLogPlayerUnitMode, 1) << "connected to a player of the single-channel kind";
    EXPECT_EQ(OwnChildrenRunning("svlogplayer").size(), 1u);
    doctest::Pump(20ms);
    EXPECT_TRUE(mainWindow.Has(UM_LOG_PLAYER_STATE, 0, 1));

    mainWindow.messages.clear();
    EXPECT_EQ(doc.StartLogPlayer(11, 1), 0);
    doctest::Pump(20ms);
    EXPECT_TRUE(mainWindow.Has(UM_LOG_PLAYER_STATE, 0, 0)) << "the player's screen was not ended";
    EXPECT_TRUE(OwnChildrenRunning("strivel").empty());
    EXPECT_EQ(doc.m_nLogPlayerUnitMode, 0);
    EXPECT_EQ(doc.m_nLogPlayerOptions, 0);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    doc.OnCloseDocument();
}

}  // namespace
