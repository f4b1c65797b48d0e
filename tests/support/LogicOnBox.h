#pragma once

// The whole logic on the emulated acquisition box, for the end-to-end tests:
// the emulator plays the maker's box on a pseudo-terminal, StrivelServer.so is
// loaded by name and started as its host starts it, in folders of the test's
// own; a client on the local link collects the curves it sends.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Module.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Shared/Settings/SettingsKeys.h"
#include "tests/support/CommandClient.h"
#include "tests/support/SlowBuild.h"
#include "tests/support/TestFolders.h"
#include "tools/BoxEmulator/BoxEmulator.h"

namespace testsupport {

struct ReceivedCurves {
    std::vector<CObjCurveVZK> learnt;         // in arrival order
    std::map<uint64_t, CObjCurveVZK> judged;  // run curves by stroke number
    int duplicates = 0;
};

// What a two-channel unit sent: each channel's run curves by stroke, its learn curves counted.
struct TwoChannelCurves {
    std::map<uint64_t, CObjCurveVZK> byStroke[2];
    int learnt[2] = {0, 0};
    int duplicates = 0;
};

class LogicOnBox : public ::testing::Test {
protected:
    // The server settings for the unit mode (and any further lines), the
    // emulated box started, and StrivelServer.so loaded; the logic is not started.
    void PrepareLogic(int unitMode, const BoxEmulatorOptions& options, const std::string& moreSettings = {}) {
        std::ofstream settings(folders.Data() / strivel::settings::kServerSettingsFile, std::ios::binary);
        settings << "NewHardware,2\r\nUnitMode," << unitMode << "\r\n" << moreSettings;
        settings.close();
        m_nUnitMode = unitMode;

        box = std::make_unique<BoxEmulator>(options);
        std::string error;
        ASSERT_TRUE(box->Start(&error)) << error;
        ::setenv("STRIVEL_DAQ_PORT", box->Path().c_str(), 1);

        logic = platform::Module::Load("StrivelServer");
        ASSERT_TRUE(logic);
        start = logic->Function<void(int, int, int, int, int)>("StartServer");
        stop = logic->Function<int()>("StopServer");
        ASSERT_TRUE(start && stop);
    }

    // Starts the prepared logic as its host does, on a thread of its own,
    // since the start waits for the box's first answer; a stop ends that wait.
    void StartHost() {
        ASSERT_TRUE(start) << "the logic was not prepared";
        ASSERT_FALSE(starter.joinable()) << "the logic runs already";
        const int unitMode = m_nUnitMode;
        starter = std::thread([this, unitMode] { start(0, 0, unitMode, 0, 0); });
    }
    void StopHost() {
        if (stop && starter.joinable()) stop();
        if (starter.joinable()) starter.join();
    }

    // The maker's box in the given unit mode, and the logic started on it.
    void StartLogic(int unitMode, const BoxEmulatorOptions& options, const std::string& moreSettings = {}) {
        PrepareLogic(unitMode, options, moreSettings);
        if (HasFatalFailure()) return;
        StartHost();
    }

    void TearDown() override {
        StopHost();
        logic.reset();
        if (box) box->Stop();
        ::unsetenv("STRIVEL_DAQ_PORT");
    }

    // A client on the local link, once the logic listens (up to the limit).
    CommandClient ConnectLocal(std::chrono::milliseconds limit = testsupport::kEventLimit) const {
        CommandClient client;
        for (const auto end = std::chrono::steady_clock::now() + limit;
             std::chrono::steady_clock::now() < end && !client.Connected();) {
            client = LocalClient();
            if (!client.Connected()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return client;
    }

    // A failing stroke must not stop the press: the Fail output resets by time.
    // Sent once the command loop answers, as are the records that follow it.
    static bool FailResetsByTime(CommandClient& client) {
        if (!CommandLoopAnswers(client)) return false;
        CObjConfigMachineOutputs outputs;
        outputs.Set(0, CObjConfigMachineOutputs::kFailReset, MI_RESET_TIME);
        return client.Send(*RecordCommand(outputs));
    }

    // Waits until the command loop answers a state request. The settings the
    // logic loads or makes at its start are queued before its loop runs, so
    // what the client sends after this is applied after them, not undone by a
    // default that a slow start queued later.
    static bool CommandLoopAnswers(CommandClient& client, std::chrono::seconds limit = std::chrono::seconds(60)) {
        if (!client.Send(CCmdBase(CMD_STATE_REQUEST))) return false;
        const std::string connected = CCmdMode(MODE_LOGIC_CONNECTED, 0).Serialize();
        const std::string disconnected = CCmdMode(MODE_LOGIC_DISCONNECTED, 0).Serialize();
        for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            const CmdPtr cmd = client.Receive(std::chrono::seconds(1));
            if (!cmd) continue;
            const std::string bytes = cmd->Serialize();
            if (bytes == connected || bytes == disconnected) return true;
        }
        return false;
    }

    CommandClient LocalClient() const { return CommandClient::Local(folders.Runtime() / "IPC_Server"); }

    // Both channels' curves until the run curve of the last stroke on both, or the time limit.
    // The limit is for a whole run on a loaded machine; it grows with the
    // build's slowness (SlowBuild.h).
    static TwoChannelCurves CollectBoth(CommandClient& client, uint64_t lastStroke, std::chrono::seconds limit) {
        TwoChannelCurves r;
        const auto end = std::chrono::steady_clock::now() + limit * kSlowBuildFactor;
        while (std::chrono::steady_clock::now() < end &&
               !(r.byStroke[0].contains(lastStroke) && r.byStroke[1].contains(lastStroke))) {
            CmdPtr cmd = client.Receive(std::chrono::seconds(1));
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

    // Curves of the channel (below 0: of every channel) until the run curve
    // of the last stroke, or the time limit (which grows as CollectBoth's).
    static ReceivedCurves Collect(CommandClient& client, uint64_t lastStroke, std::chrono::seconds limit,
                                  int channel = -1) {
        ReceivedCurves r;
        const auto end = std::chrono::steady_clock::now() + limit * kSlowBuildFactor;
        while (std::chrono::steady_clock::now() < end && !r.judged.contains(lastStroke)) {
            CmdPtr cmd = client.Receive(std::chrono::seconds(1));
            if (!cmd || (cmd->Code() != CMD_RUN_CURVE && cmd->Code() != CMD_LEARN_CURVE)) continue;
            const std::string bytes = cmd->Serialize();
            CObjCurveVZK curve;
            if (!curve.ReadFrom({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})) {
                ADD_FAILURE() << "a curve that does not decode: " << Hex(bytes.substr(0, 16));
                continue;
            }
            if (channel >= 0 && curve.m_nChannel != channel) continue;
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

    IsolatedFolders folders;
    int m_nUnitMode = 1;
    std::unique_ptr<BoxEmulator> box;
    std::unique_ptr<platform::Module> logic;
    void (*start)(int, int, int, int, int) = nullptr;
    int (*stop)() = nullptr;
    std::thread starter;
};

// The regions that failed, with their deviations, for failure messages.
inline std::string FailingRegions(const CObjCurveVZK& c) {
    std::string text;
    for (uint8_t r = 0; r < 3; ++r)
        if (c.m_Block.status[r] != 0)
            text += " region " + std::to_string(r + 1) + " (status " + std::to_string(c.m_Block.status[r]) + ", +" +
                    std::to_string(c.GetPositiveDeviation(r)) + "% -" + std::to_string(c.GetNegativeDeviation(r)) +
                    "%)";
    return text.empty() ? " none" : text;
}

}  // namespace testsupport
