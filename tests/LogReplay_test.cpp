// A log set recorded on the emulated box in unit mode 1, replayed by the log
// player: SVLogPlayer runs the logic as the log viewer's data source with
// DeviceReplay, serves the log-player link, and judges the set's curves
// again. Every run curve comes back with the verdict and the peak it had.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "Platform/Module.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Shared/Settings/RecordFile.h"
#include "Shared/Settings/SettingsKeys.h"
#include "tests/support/CommandClient.h"
#include "tests/support/SlowBuild.h"
#include "tests/support/TestFolders.h"
#include "tools/BoxEmulator/BoxEmulator.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The recording runs until this stroke is judged, so all the faults below must have lower numbers.
constexpr uint64_t kLastStroke = 20;
// The limit of a whole recording or replay of the set, on a loaded machine.
constexpr auto kRunLimit = 40s * testsupport::kSlowBuildFactor;
// The map is ordered, so its first key, 12, is the earliest fault; the test derives the least
// number of curves from it.
const std::map<uint64_t, StrokeFault> kFaults = {
    {12, StrokeFault::LowPeak},
    {15, StrokeFault::HighPeak},
    {18, StrokeFault::ShiftedPeak},
};

// Serves both the records of a set's data files and the commands from a link, as both carry the
// same bytes. Bytes that do not read as a curve give no value, and the callers skip them.
std::optional<CObjCurveVZK> CurveOf(const std::string& bytes) {
    CObjCurveVZK curve;
    if (!curve.ReadFrom({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})) return std::nullopt;
    return curve;
}

// The run curves of a log data file, in the order they were logged.
std::vector<CObjCurveVZK> RunCurvesOfSet(const fs::path& index) {
    std::vector<CObjCurveVZK> curves;
    std::ifstream in(index, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // An index line names a data file up to and including ".sav", relative to the index's
        // folder. For "a1.sav,7" the position is 2, and the first 6 characters are kept. Lines
        // without such a name are passed over.
        const size_t sav = line.find(".sav");
        if (sav == std::string::npos) continue;
        std::ifstream data(index.parent_path() / line.substr(0, sav + 4), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(data)), std::istreambuf_iterator<char>());
        for (size_t at = 0; at + 4 <= bytes.size();) {
            const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
            // Each record follows a four-byte length, highest byte first: 00 00 01 2C is 300, so
            // the next record starts 304 bytes further on.
            const size_t length = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
            // A zero length or one that runs past the end stops this file, which keeps the reads
            // below inside the data; curves already found are kept.
            if (length == 0 || at + 4 + length > bytes.size()) break;
            const std::string record = bytes.substr(at + 4, length);
            // The record's first byte is its command code.
            if (uint8_t(record[0]) == CMD_RUN_CURVE)
                if (auto c = CurveOf(record)) curves.push_back(*c);
            at += 4 + length;
        }
    }
    return curves;
}

// Records a log set on the emulated box: the logic learns, then judges
// strokes with three faults; its automatic log set keeps it all.
fs::path RecordLogSet(const testsupport::IsolatedFolders& folders) {
    std::ofstream settings(folders.Data() / strivel::settings::kServerSettingsFile, std::ios::binary);
    settings << "NewHardware,2\r\nUnitMode,1\r\n";
    // Closed by hand because the stream lives until the function returns, while the logic needs
    // the settings on disk when it starts.
    settings.close();
    BoxEmulatorOptions o;
    o.speed = 5;
    o.faultAt = kFaults;
    BoxEmulator box(o);
    std::string error;
    // The fatal ASSERT macros cannot be used in a function that returns a value, so failures are
    // noted with EXPECT and an empty path tells the test to stop.
    EXPECT_TRUE(box.Start(&error)) << error;
    ::setenv("STRIVEL_DAQ_PORT", box.Path().c_str(), 1);
    {
        auto logic = platform::Module::Load("StrivelServer");
        EXPECT_TRUE(logic);
        if (!logic) return {};
        auto* start = logic->Function<void(int, int, int, int, int)>("StartServer");
        auto* stop = logic->Function<int()>("StopServer");
        // The start call gets its own thread, so this one is free to read the link while the logic
        // runs.
        std::thread starter([&] { start(0, 0, 1, 0, 0); });
        testsupport::CommandClient client = testsupport::CommandClient::Local(folders.Runtime() / "IPC_Server");
        EXPECT_TRUE(client.Connected());
        CObjConfigMachineOutputs outputs;
        // The three faulty strokes must not leave the channel waiting for an operator, or stroke
        // 20 would never come.
        outputs.Set(0, CObjConfigMachineOutputs::kFailReset, MI_RESET_TIME);
        client.Send(*RecordCommand(outputs));
        const auto end = std::chrono::steady_clock::now() + kRunLimit;
        bool last = false;
        while (!last && std::chrono::steady_clock::now() < end) {
            CmdPtr cmd = client.Receive(1s);
            if (!cmd || cmd->Code() != CMD_RUN_CURVE) continue;
            // The channel value counts from zero, so 19 is stroke 20. A later stroke ends the wait
            // too.
            if (auto c = CurveOf(cmd->Serialize())) last = uint64_t(c->m_Block.channelValue) + 1 >= kLastStroke;
        }
        EXPECT_TRUE(last) << "the recording never reached stroke " << kLastStroke;
        // The order matters: stop the logic, join its starting thread, let the block's end release
        // the client and the module, and only then stop the box that feeds it.
        stop();
        starter.join();
    }
    box.Stop();
    ::unsetenv("STRIVEL_DAQ_PORT");
    for (const auto& entry : fs::directory_iterator(folders.Data() / "StrivelAutoLogs"))
        if (entry.path().extension() == ".set") return entry.path();
    return {};
}

// SVLogPlayer as the operator program starts it, with a set to replay.
class Player {
public:
    Player(const fs::path& set, const fs::path& documents) {
        // If the fork fails, the id is -1 and stopping reports -1. The child replaces itself with
        // the player, found relative to the working directory; if that fails it leaves at once
        // with 127, without running the test program's exit handlers.
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
            const std::string setText = set.string();
            ::execl("./SVLogPlayer", "SVLogPlayer", "1", "--set", setText.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // Stopping a second time returns -1 and would fail this check, so a test leaves the stopping
    // to the destructor.
    ~Player() { EXPECT_EQ(Stop(), 0) << "the player ends cleanly on SIGTERM"; }
    int Stop() {
        // This guard keeps kill from ever getting -1, which would signal every process the user
        // may signal.
        if (m_pid <= 0) return -1;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        // Only a normal exit yields its code; a player ended by a signal gives -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
};

TEST(LogReplay, ReplayedSetIsJudgedAsItWasRecorded) {
    testsupport::IsolatedFolders folders;
    const fs::path set = RecordLogSet(folders);
    ASSERT_FALSE(set.empty()) << "the recording left no log set";
    const std::vector<CObjCurveVZK> recorded = RunCurvesOfSet(set);
    // Strokes 12 to 20 must all be judged: 20 - 12 + 1 = 9 curves at least.
    ASSERT_GE(recorded.size(), kLastStroke - kFaults.begin()->first + 1) << "the set holds too few run curves";
    int recordedFails = 0;
    for (const auto& c : recorded) recordedFails += c.IsPass() ? 0 : 1;
    // An exact count catches a good stroke that failed as well as a fault that passed.
    ASSERT_EQ(recordedFails, int(kFaults.size())) << "the recording judged the faults";

    testsupport::TempFolder documents("strivel-docs");
    // Declared before the client, so the client closes first and the player is stopped after it,
    // while its folders still exist.
    Player player(set, documents.Path());
    testsupport::CommandClient client = testsupport::CommandClient::Local(folders.Runtime() / "IPC_LP_Server");
    ASSERT_TRUE(client.Connected()) << "the player serves no log-player link";

    std::vector<CObjCurveVZK> replayed;
    const auto end = std::chrono::steady_clock::now() + kRunLimit;
    // Reading ends at the recorded number of curves or at the time limit, so missing curves show
    // as a smaller count.
    while (replayed.size() < recorded.size() && std::chrono::steady_clock::now() < end) {
        CmdPtr cmd = client.Receive(1s);
        if (!cmd || cmd->Code() != CMD_RUN_CURVE) continue;
        if (auto c = CurveOf(cmd->Serialize())) replayed.push_back(*c);
    }
    ASSERT_EQ(replayed.size(), recorded.size()) << "every run curve of the set is judged once again";
    // Curves are paired by position, so the replay must keep the order of logging.
    for (size_t i = 0; i < recorded.size(); ++i) {
        EXPECT_EQ(replayed[i].IsPass(), recorded[i].IsPass()) << "run curve " << i << " of the set";
        // One percent of the recorded peak is allowed: 20 either way for a peak of 2000.
        EXPECT_NEAR(replayed[i].GetPeak(), recorded[i].GetPeak(), recorded[i].GetPeak() * 0.01) << "run curve " << i;
        for (uint8_t r = 0; r < 3; ++r)
            EXPECT_EQ(replayed[i].m_Block.status[r] != 0, recorded[i].m_Block.status[r] != 0)
                << "run curve " << i << " region " << int(r + 1);
    }
}

}  // namespace
