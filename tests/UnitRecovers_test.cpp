// A unit on a press keeps going by itself, end to end on the emulated box:
// the weekly result log survives a restart of the logic, a box that is pulled
// away and comes back is judged again, and a frame the line spoils shows in
// the device record's counters on a client. The box's terminal is reached
// through a symbolic link, as a box's device node is, so that the box may
// come back on another terminal behind the same path.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "Platform/Module.h"
#include "Platform/SerialPort.h"
#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Shared/Records/WideText.h"
#include "Shared/Settings/SettingsKeys.h"
#include "tests/support/LogicOnBox.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Offset of the device record's body behind its code, index and size bytes,
// and of its counter of frames with a bad check character in that body.
constexpr size_t kRecordBody = 3;
constexpr size_t kBadCheckCounter = 38;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The only file in the folder as UTF-8 when it is one UTF-16 text with its
// byte order mark, else nothing.
std::string WeeklyText(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec || it == fs::directory_iterator()) return {};
    const fs::path first = it->path();
    if (++it != fs::directory_iterator()) return {};
    const std::string bytes = ReadFile(first);
    if (bytes.size() % 2 != 0 || bytes.substr(0, 2) != "\xFF\xFE") return {};
    std::u16string wide;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) wide += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
    return strivel::Utf16ToUtf8(wide);
}

// The curve numbers in the last column of every row under the column line.
std::multiset<uint32_t> RowIds(const std::string& text) {
    std::multiset<uint32_t> ids;
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line)) return ids;
    while (std::getline(lines, line))
        if (!line.empty()) ids.insert(uint32_t(std::strtoul(line.substr(line.rfind(',') + 1).c_str(), nullptr, 10)));
    return ids;
}

std::string Mode(uint8_t mode, uint8_t channel) { return std::string{char(CMD_MODE), char(mode), char(channel)}; }

// A run curve as the client received it, or nothing.
std::optional<CObjCurveVZK> RunCurve(const CmdPtr& cmd) {
    if (!cmd || cmd->Code() != CMD_RUN_CURVE) return std::nullopt;
    const std::string bytes = cmd->Serialize();
    CObjCurveVZK curve;
    if (!curve.ReadFrom({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})) return std::nullopt;
    return curve;
}

class UnitRecovers : public testsupport::LogicOnBox {
protected:
    // The logic is started by each test, some more than once.
    void SetUp() override {
        BoxEmulatorOptions o;
        o.speed = 5;  // five strokes a second
        o.linkPath = folders.Data() / "daq";
        PrepareLogic(1, o);
    }

    // Commands until `count` run curves came, or the limit; `seen` gets every command.
    std::vector<CObjCurveVZK> RunCurves(testsupport::CommandClient& client, size_t count, std::chrono::seconds limit,
                                        std::vector<std::string>* seen = nullptr) {
        std::vector<CObjCurveVZK> curves;
        for (const auto end = Clock::now() + limit; Clock::now() < end && curves.size() < count;) {
            CmdPtr cmd = client.Receive(500ms);
            if (!cmd) continue;
            if (seen) seen->push_back(cmd->Serialize());
            if (auto curve = RunCurve(cmd)) curves.push_back(*curve);
        }
        return curves;
    }

};

// The weekly log is switched on, the logic restarts, and every run curve
// after the restart is one UTF-16 row of the weekly file, which holds nothing else.
TEST_F(UnitRecovers, WeeklyLogKeepsItsRowsAcrossARestart) {
    StartHost();
    {
        testsupport::CommandClient client = ConnectLocal();
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(FailResetsByTime(client));
        ASSERT_TRUE(client.Send(*RecordCommand(CObjCmdGeneric(GEN_SAVE_CURVE_DATA, 1, 0))));
        ASSERT_FALSE(RunCurves(client, 2, 40s).empty()) << "nothing was judged before the restart";
        // The command loop saves the switch in its own time, strokes or no strokes: the saved file is the event.
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            return ReadFile(folders.Data() / strivel::settings::kServerSettingsFile).find("SaveCurveDataOption,1\r\n") !=
                   std::string::npos;
        })) << "the weekly log was not switched on";
    }
    StopHost();
    const std::string settings = ReadFile(folders.Data() / strivel::settings::kServerSettingsFile);
    EXPECT_NE(settings.find("SaveCurveDataOption,1\r\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("SaveCurveDataFile,\r\n"), std::string::npos) << "the weekly log stores no path:\n" << settings;

    StartHost();
    std::set<uint32_t> judged;
    {
        testsupport::CommandClient client = ConnectLocal();
        ASSERT_TRUE(client.Connected());
        for (const CObjCurveVZK& c : RunCurves(client, 5, 30s)) judged.insert(c.m_Block.channelValue);
        // The command loop writes a curve's row on its next idle pass, which a busy machine may hold back.
        const auto written = [&] {
            const std::multiset<uint32_t> ids = RowIds(WeeklyText(folders.Data() / "Logging"));
            return std::all_of(judged.begin(), judged.end(), [&](uint32_t id) { return ids.contains(id); });
        };
        for (const auto end = Clock::now() + 30s; Clock::now() < end && !written();) std::this_thread::sleep_for(50ms);
    }
    StopHost();
    ASSERT_GE(judged.size(), 5u) << "the restarted logic judged too little";

    std::vector<fs::path> weekly;
    for (const auto& entry : fs::directory_iterator(folders.Data() / "Logging")) weekly.push_back(entry.path());
    ASSERT_EQ(weekly.size(), 1u) << "one weekly file, no comment file";
    const std::string bytes = ReadFile(weekly[0]);
    ASSERT_EQ(bytes.size() % 2, 0u) << "UTF-16 text throughout";
    ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(bytes.find("MachineID="), std::string::npos) << "no record-file line in the weekly file";
    std::u16string wide;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) wide += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
    const std::string all = strivel::Utf16ToUtf8(wide);
    std::istringstream text(all);
    std::string line;
    ASSERT_TRUE(std::getline(text, line));
    EXPECT_EQ(line.rfind("Machine ID, Date, Part number", 0), 0u) << line;
    std::multiset<uint32_t> rows;
    while (std::getline(text, line)) {
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\r') << "every row ends in CR LF";
        const size_t commas = size_t(std::count(line.begin(), line.end(), ','));
        EXPECT_EQ(commas, 46u) << "47 columns: " << line;
        rows.insert(uint32_t(std::strtoul(line.substr(line.rfind(',') + 1).c_str(), nullptr, 10)));
    }
    for (uint32_t id : judged) EXPECT_EQ(rows.count(id), 1u) << "run curve " << id << " has one row in\n" << all;
    for (uint32_t id : rows) EXPECT_EQ(rows.count(id), 1u) << "curve " << id << " was written twice";
}

// The box goes away mid-run and comes back on a new terminal behind the same
// path: judging resumes by itself, after one lost-link and one connected report.
TEST_F(UnitRecovers, BoxThatComesBackIsJudgedAgain) {
    StartHost();
    testsupport::CommandClient client = ConnectLocal();
    ASSERT_TRUE(client.Connected());
    // The Fail output of the first start's outputs has relay status 1: its
    // bit is set while it is off, from the start on.
    auto failReadsOff = [&] { return !box->Outputs().empty() && (box->Outputs().back().word & 1) == 1; };
    EXPECT_TRUE(testsupport::WaitUntil(failReadsOff)) << "the Fail output reads active from the start";
    ASSERT_TRUE(FailResetsByTime(client));
    ASSERT_GE(RunCurves(client, 2, 40s).size(), 2u) << "nothing was judged before the box went";

    const std::string before = box->TerminalPath();
    box->Unplug();
    std::vector<std::string> seen;
    RunCurves(client, 1000, 2s, &seen);  // the box stays away for two seconds
    // Counted while the box is away, when nothing can reach it: the logic may
    // configure it again as soon as it is back, before this thread runs on.
    const unsigned configsAtReturn = box->Configs();
    const size_t wordsAtReturn = box->Outputs().size();
    // Another program takes the terminal the box had, if no one else on the
    // machine was first: the box comes back on a new one, never the old.
    platform::PseudoTerminal other;
    std::string error;
    ASSERT_TRUE(other.Open(&error)) << error;
    ASSERT_TRUE(box->Replug(&error, before)) << error;
    EXPECT_NE(box->TerminalPath(), before) << "the box is back on another terminal";

    const auto resumed = RunCurves(client, 3, 30s, &seen);
    ASSERT_EQ(resumed.size(), 3u) << "judging did not resume after the box came back";
    for (const CObjCurveVZK& c : resumed) EXPECT_EQ(c.m_nChannel, 0);
    EXPECT_TRUE(resumed.back().IsPass()) << "a good stroke passes again";
    EXPECT_GT(box->Configs(), configsAtReturn) << "the box was configured again";
    const auto words = box->Outputs();
    ASSERT_GT(words.size(), wordsAtReturn) << "the box got its output word again";
    EXPECT_EQ(words[wordsAtReturn].word & 1, 1) << "the Fail output reads off after the return";

    const std::string echo = CObjCmdGeneric(GEN_ECHO).Serialized();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), echo), 1) << "one lost-link report";
    EXPECT_EQ(std::count(seen.begin(), seen.end(), Mode(MODE_LOGIC_DISCONNECTED, 0)), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), Mode(MODE_LOGIC_CONNECTED, 0)), 1) << "one connected report";
}

// A frame with a wrong check character is refused and counted, and the
// device record with the count reaches the client.
TEST_F(UnitRecovers, BadFrameShowsInTheDeviceRecordsCounters) {
    StartHost();
    testsupport::CommandClient client = ConnectLocal();
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return box->PacketsSent() >= 50; })) << "the box was never configured to sample";

    std::string bad = MakeDataPacket(7, 0x11, 0x0F, std::vector<uint16_t>{100, 200});
    bad[bad.size() - 2] = char(bad[bad.size() - 2] ^ 0x01);
    ASSERT_TRUE(box->SendRaw(bad));

    uint16_t counted = 0;
    for (const auto end = Clock::now() + testsupport::kEventLimit; Clock::now() < end && counted == 0;) {
        CmdPtr cmd = client.Receive(500ms);
        if (!cmd || cmd->Code() != CMD_CONFIG_DEVICE) continue;
        const std::string record = cmd->Serialize();
        ASSERT_GT(record.size(), kRecordBody + kBadCheckCounter + 1);
        const auto* at = reinterpret_cast<const uint8_t*>(record.data()) + kRecordBody + kBadCheckCounter;
        counted = uint16_t(at[0] | at[1] << 8);
    }
    EXPECT_EQ(counted, 1) << "the device record's count of bad check characters";
}

}  // namespace
