// The main road, end to end: the emulated acquisition box streams crimp
// strokes on a pseudo-terminal, StrivelServer.so (loaded by name, as its host
// loads it) samples them through DeviceVexum, cuts, learns and judges them,
// and a client on the local link receives the curves. The first strokes are
// learnt; every stroke after them arrives as one run curve that passes when
// the stroke is good and fails, in the region it spoils, when the emulator
// spoils it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "Platform/Module.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Shared/Settings/SettingsKeys.h"
#include "tests/support/CommandClient.h"
#include "tests/support/TestFolders.h"
#include "tools/BoxEmulator/BoxEmulator.h"

using namespace std::chrono_literals;

namespace {

constexpr uint64_t kLastStroke = 20;
const std::map<uint64_t, StrokeFault> kFaults = {
    {12, StrokeFault::LowPeak},
    {15, StrokeFault::HighPeak},
    {18, StrokeFault::ShiftedPeak},
};

struct Received {
    std::vector<CObjCurveVZK> learnt;         // in arrival order
    std::map<uint64_t, CObjCurveVZK> judged;  // run curves by stroke number
    int duplicates = 0;
};

class MainRoad : public ::testing::Test {
protected:
    void SetUp() override {
        // The maker's box, unit mode 1: one channel measuring by time.
        std::ofstream settings(folders.Data() / strivel::settings::kServerSettingsFile, std::ios::binary);
        settings << "NewHardware,2\r\nUnitMode,1\r\n";
        settings.close();

        BoxEmulatorOptions o;
        o.speed = 5;  // five strokes a second
        o.faultAt = kFaults;
        box = std::make_unique<BoxEmulator>(o);
        std::string error;
        ASSERT_TRUE(box->Start(&error)) << error;
        ::setenv("STRIVEL_DAQ_PORT", box->Path().c_str(), 1);

        logic = platform::Module::Load("StrivelServer");
        ASSERT_TRUE(logic);
        start = logic->Function<void(int, int, int, int, int)>("StartServer");
        stop = logic->Function<int()>("StopServer");
        ASSERT_TRUE(start && stop);
        // The start waits for the box's first answer; a stop ends that wait.
        starter = std::thread([this] { start(0, 0, 1, 0, 0); });
    }

    void TearDown() override {
        if (stop) stop();
        if (starter.joinable()) starter.join();
        logic.reset();
        if (box) box->Stop();
        ::unsetenv("STRIVEL_DAQ_PORT");
    }

    // Curves until the run curve of the last stroke, or the time limit.
    Received Collect(testsupport::CommandClient& client) {
        Received r;
        const auto end = std::chrono::steady_clock::now() + 40s;
        while (std::chrono::steady_clock::now() < end && !r.judged.contains(kLastStroke)) {
            CmdPtr cmd = client.Receive(1s);
            if (!cmd || (cmd->Code() != CMD_RUN_CURVE && cmd->Code() != CMD_LEARN_CURVE)) continue;
            const std::string bytes = cmd->Serialize();
            CObjCurveVZK curve;
            if (!curve.ReadFrom({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})) {
                ADD_FAILURE() << "a curve that does not decode: " << testsupport::Hex(bytes.substr(0, 16));
                continue;
            }
            if (cmd->Code() == CMD_LEARN_CURVE) {
                r.learnt.push_back(curve);
                continue;
            }
            // The logic numbers every analysed curve from 0: stroke n is curve n - 1.
            const uint64_t stroke = uint64_t(curve.m_Block.channelValue) + 1;
            if (!r.judged.emplace(stroke, curve).second) ++r.duplicates;
        }
        return r;
    }

    testsupport::IsolatedFolders folders;
    std::unique_ptr<BoxEmulator> box;
    std::unique_ptr<platform::Module> logic;
    void (*start)(int, int, int, int, int) = nullptr;
    int (*stop)() = nullptr;
    std::thread starter;
};

// The region the fault spoils, with the sign of its deviation.
std::string FailingRegions(const CObjCurveVZK& c) {
    std::string text;
    for (uint8_t r = 0; r < 3; ++r)
        if (c.m_Block.status[r] != 0)
            text += " region " + std::to_string(r + 1) + " (+" + std::to_string(c.GetPositiveDeviation(r)) + "% -" +
                    std::to_string(c.GetNegativeDeviation(r)) + "%)";
    return text.empty() ? " none" : text;
}

TEST_F(MainRoad, LearnsThenJudgesEveryStroke) {
    testsupport::CommandClient client = testsupport::CommandClient::Local(folders.Runtime() / "IPC_Server");
    ASSERT_TRUE(client.Connected());
    // A failing stroke must not stop the press for the operator: the Fail
    // output of this machine resets by time, so every stroke is judged.
    CObjConfigMachineOutputs outputs;
    outputs.Set(0, CObjConfigMachineOutputs::kFailReset, MI_RESET_TIME);
    ASSERT_TRUE(client.Send(*RecordCommand(outputs)));

    const Received r = Collect(client);

    ASSERT_FALSE(r.learnt.empty()) << "no learn curve reached the client";
    ASSERT_FALSE(r.judged.empty()) << "no run curve reached the client; learnt " << r.learnt.size();
    EXPECT_EQ(r.duplicates, 0) << "a stroke was sent twice";
    const uint64_t firstJudged = r.judged.begin()->first;
    EXPECT_LT(firstJudged, kFaults.begin()->first) << "learning ended before the first fault";
    for (const CObjCurveVZK& c : r.learnt) EXPECT_EQ(c.m_nChannel, 0);

    for (uint64_t stroke = firstJudged; stroke <= kLastStroke; ++stroke) {
        const auto it = r.judged.find(stroke);
        ASSERT_NE(it, r.judged.end()) << "stroke " << stroke << " got no run curve";
        const CObjCurveVZK& c = it->second;
        EXPECT_EQ(c.m_nChannel, 0);
        const auto fault = kFaults.find(stroke);
        if (fault == kFaults.end()) {
            EXPECT_TRUE(c.IsPass()) << "good stroke " << stroke << " failed:" << FailingRegions(c);
            EXPECT_NEAR(c.GetPeak(), 2000.0, 50.0) << "stroke " << stroke;
            continue;
        }
        EXPECT_FALSE(c.IsPass()) << "fault of stroke " << stroke << " passed";
        double positive = 0, negative = 0;
        for (uint8_t region = 0; region < 3; ++region) {
            if (c.m_Block.status[region] == 0) continue;
            positive = std::max(positive, c.GetPositiveDeviation(region));
            negative = std::max(negative, c.GetNegativeDeviation(region));
        }
        switch (fault->second) {
        case StrokeFault::LowPeak:
            EXPECT_LT(c.GetPeak(), 1600.0) << "stroke " << stroke << " is the low one";
            EXPECT_GT(negative, positive) << "a low peak falls short:" << FailingRegions(c);
            break;
        case StrokeFault::HighPeak:
            EXPECT_GT(c.GetPeak(), 2400.0) << "stroke " << stroke << " is the high one";
            EXPECT_GT(positive, negative) << "a high peak overshoots:" << FailingRegions(c);
            break;
        default:
            EXPECT_NEAR(c.GetPeak(), 2000.0, 50.0) << "a shifted peak keeps its height";
            EXPECT_GT(positive + negative, 0.0) << "a shifted peak deviates:" << FailingRegions(c);
            break;
        }
    }
}

}  // namespace
