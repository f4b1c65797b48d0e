// Unit mode 2 on the maker's box at its default 921,600 baud: two channels,
// each on its own force converter. The emulated box gives the two converters
// strokes of different heights and spoils some strokes on one converter
// only; each channel learns its own converter's strokes and fails exactly
// the strokes spoilt on it.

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
constexpr double kPeak[2] = {2.0, 1.2};  // ADC 1 and ADC 2, in the driver's units
// Stroke -> the channel whose converter spoils it.
const std::map<uint64_t, int> kSpoiltOn = {{12, 1}, {15, 0}, {18, 1}};

struct Judged {
    std::map<uint64_t, CObjCurveVZK> byStroke[2];
    int learnt[2] = {0, 0};
    int duplicates = 0;
};

class TwoChannels : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream settings(folders.Data() / strivel::settings::kServerSettingsFile, std::ios::binary);
        settings << "NewHardware,2\r\nUnitMode,2\r\n";
        settings.close();

        BoxEmulatorOptions o;
        o.speed = 5;
        o.adcPeak[0] = kPeak[0];
        o.adcPeak[1] = kPeak[1];
        o.faultOn = {{{12, 2}, StrokeFault::LowPeak}, {{15, 1}, StrokeFault::HighPeak},
                     {{18, 2}, StrokeFault::HighPeak}};
        box = std::make_unique<BoxEmulator>(o);
        std::string error;
        ASSERT_TRUE(box->Start(&error)) << error;
        ::setenv("STRIVEL_DAQ_PORT", box->Path().c_str(), 1);

        logic = platform::Module::Load("StrivelServer");
        ASSERT_TRUE(logic);
        start = logic->Function<void(int, int, int, int, int)>("StartServer");
        stop = logic->Function<int()>("StopServer");
        ASSERT_TRUE(start && stop);
        starter = std::thread([this] { start(0, 0, 2, 0, 0); });
    }

    void TearDown() override {
        if (stop) stop();
        if (starter.joinable()) starter.join();
        logic.reset();
        if (box) box->Stop();
        ::unsetenv("STRIVEL_DAQ_PORT");
    }

    Judged Collect(testsupport::CommandClient& client) {
        Judged r;
        const auto end = std::chrono::steady_clock::now() + 40s;
        while (std::chrono::steady_clock::now() < end &&
               !(r.byStroke[0].contains(kLastStroke) && r.byStroke[1].contains(kLastStroke))) {
            CmdPtr cmd = client.Receive(1s);
            if (!cmd || (cmd->Code() != CMD_RUN_CURVE && cmd->Code() != CMD_LEARN_CURVE)) continue;
            const std::string bytes = cmd->Serialize();
            CObjCurveVZK curve;
            if (!curve.ReadFrom({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})) {
                ADD_FAILURE() << "a curve that does not decode";
                continue;
            }
            if (curve.m_nChannel < 0 || curve.m_nChannel > 1) {
                ADD_FAILURE() << "a curve of channel " << curve.m_nChannel << " on a two-channel unit";
                continue;
            }
            if (cmd->Code() == CMD_LEARN_CURVE) {
                ++r.learnt[curve.m_nChannel];
                continue;
            }
            const uint64_t stroke = uint64_t(curve.m_Block.channelValue) + 1;
            if (!r.byStroke[curve.m_nChannel].emplace(stroke, curve).second) ++r.duplicates;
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

TEST_F(TwoChannels, EachChannelLearnsAndJudgesItsOwnConverter) {
    testsupport::CommandClient client = testsupport::CommandClient::Local(folders.Runtime() / "IPC_Server");
    ASSERT_TRUE(client.Connected());
    CObjConfigMachineOutputs outputs;
    outputs.Set(0, CObjConfigMachineOutputs::kFailReset, MI_RESET_TIME);
    ASSERT_TRUE(client.Send(*RecordCommand(outputs)));

    const Judged r = Collect(client);
    EXPECT_EQ(box->LastConfig().adcEnable, 0x03) << "ADC 1 and ADC 2 at 921,600 baud";
    EXPECT_EQ(r.duplicates, 0);
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch + 1));
        EXPECT_GT(r.learnt[ch], 0) << "the channel learnt nothing";
        ASSERT_FALSE(r.byStroke[ch].empty()) << "no run curve";
        const uint64_t first = r.byStroke[ch].begin()->first;
        EXPECT_LT(first, kSpoiltOn.begin()->first) << "learning ended before the first spoilt stroke";
        for (uint64_t stroke = first; stroke <= kLastStroke; ++stroke) {
            const auto it = r.byStroke[ch].find(stroke);
            ASSERT_NE(it, r.byStroke[ch].end()) << "stroke " << stroke << " got no run curve";
            const CObjCurveVZK& c = it->second;
            const auto spoilt = kSpoiltOn.find(stroke);
            const bool mine = spoilt != kSpoiltOn.end() && spoilt->second == ch;
            EXPECT_EQ(c.IsPass(), !mine) << "stroke " << stroke << (mine ? " is spoilt here" : " is good here");
            if (!mine) {
                // Each channel carries its own converter's stroke height.
                EXPECT_NEAR(c.GetPeak(), kPeak[ch] * 1000.0, kPeak[ch] * 30.0) << "stroke " << stroke;
            }
        }
    }
}

}  // namespace
