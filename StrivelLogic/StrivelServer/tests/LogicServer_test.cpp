#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "Platform/Module.h"
#include "Platform/RuntimeFolder.h"
#include "Shared/Cmd/Vocabulary.h"
#include "StrivelLogic/StrivelServer/LogicServer.h"
#include "StrivelLogic/StrivelServer/tests/StartupTestUtil.h"
#include "tests/support/CommandClient.h"
#include "tests/support/TestFolders.h"
#include "tools/BoxEmulator/BoxEmulator.h"

using namespace std::chrono_literals;
using startup::WaitUntil;
using testsupport::CommandClient;
using testsupport::Hex;
using testsupport::Unhex;

namespace {

// StrivelServer.so loaded by name, as its host loads it, running a unit on
// the emulated acquisition box.
class ServerLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        BoxEmulatorOptions options;
        options.rate = 1000;
        m_box = std::make_unique<BoxEmulator>(options);
        std::string error;
        ASSERT_TRUE(m_box->Start(&error)) << error;
        ::setenv("STRIVEL_DAQ_PORT", m_box->Path().c_str(), 1);
        startup::WriteAll(folders.Data() / "StrivelServer.svs", startup::SettingsText({{"NewHardware", "2"}}));

        m_module = platform::Module::Load("StrivelServer");
        ASSERT_TRUE(m_module);
        start = m_module->Function<void(int, int, int, int, int)>("StartServer");
        stop = m_module->Function<int()>("StopServer");
        auto* get = m_module->Function<CLogicServer*()>("GetLogicServer");
        ASSERT_TRUE(start && stop && get);
        server = get();
    }
    void TearDown() override {
        if (stop) stop();
        JoinHost();
        m_module.reset();
        ::unsetenv("STRIVEL_DAQ_PORT");
    }

    // StartServer on a thread of its own, as the service host calls it: with
    // the maker's box the call waits for the box's first answer.
    void StartOnHost(int unitMode) {
        JoinHost();
        m_returned = false;
        m_host = std::thread([this, unitMode] {
            start(0, 0, unitMode, 0, 0);
            m_returned = true;
        });
    }
    // The start has come as far as it goes on its own: returned, or waiting for the box.
    bool StartSettled() {
        return WaitUntil([this] { return m_returned.load() || server->AwaitingDevice(); });
    }
    void JoinHost() {
        if (m_host.joinable()) m_host.join();
    }

    testsupport::IsolatedFolders folders;
    std::unique_ptr<BoxEmulator> m_box;
    void (*start)(int, int, int, int, int) = nullptr;
    int (*stop)() = nullptr;
    CLogicServer* server = nullptr;
    std::thread m_host;
    std::atomic<bool> m_returned{false};

private:
    std::unique_ptr<platform::Module> m_module;
};

const char* kEchoReply = "37 01 FF 03 05 00 00 04";

TEST_F(ServerLibrary, StopReportsWhetherTheServerWasRunning) {
    EXPECT_EQ(stop(), -1);
    StartOnHost(1);
    ASSERT_TRUE(StartSettled());
    EXPECT_TRUE(server->Running());
    EXPECT_EQ(stop(), 0);
    JoinHost();
    EXPECT_EQ(stop(), -1);
    EXPECT_FALSE(server->Running());
}

TEST_F(ServerLibrary, SecondStartChangesNothing) {
    StartOnHost(1);
    ASSERT_TRUE(StartSettled());
    CCommServerBase* endpoint = server->EndpointA();
    start(0, 0, 3, 0, 0);
    EXPECT_EQ(server->EndpointA(), endpoint);
    EXPECT_EQ(server->Unit().m_nUnitMode, 1) << "the second start must not reach the unit";
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(stop(), -1);
}

TEST_F(ServerLibrary, RunsOneCycleThreadPerChannelGroupOnceTheBoxAnswers) {
    const struct {
        int unitMode;
        int threads;
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {10, 1}, {20, 2}, {21, 1}, {22, 2}};
    for (const auto& c : cases) {
        StartOnHost(c.unitMode);
        EXPECT_TRUE(WaitUntil([&] { return server->RunningCycleThreads() == c.threads; }))
            << "unit mode " << c.unitMode << ": " << server->RunningCycleThreads() << " cycle threads";
        EXPECT_EQ(stop(), 0);
        JoinHost();
        EXPECT_EQ(server->RunningCycleThreads(), 0) << "every thread has ended when the stop returns";
    }
}

TEST_F(ServerLibrary, StopEndsTheWaitForABoxThatNeverAnswers) {
    ::setenv("STRIVEL_DAQ_PORT", (folders.Data() / "no-box").c_str(), 1);
    StartOnHost(3);
    ASSERT_TRUE(WaitUntil([&] { return server->AwaitingDevice(); }));
    EXPECT_FALSE(m_returned) << "the start waits while the box is silent";
    EXPECT_EQ(stop(), 0);
    JoinHost();
    EXPECT_FALSE(server->AwaitingDevice());
    EXPECT_EQ(server->RunningCycleThreads(), 0) << "no cycle thread starts without the box's answer";
}

TEST_F(ServerLibrary, LocalLinkAnswersEchoAndCanReconnect) {
    ASSERT_TRUE(server->EndpointA()) << "LinkIPC.so was not loaded";
    StartOnHost(1);
    ASSERT_TRUE(StartSettled());
    for (int round = 0; round < 2; ++round) {
        CommandClient client = CommandClient::Local(platform::RuntimeFolder() / "IPC_Server");
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(client.SendRaw(Unhex("01 00 00 0A 00 00 0A 15 05 2F")));
        CmdPtr reply = client.ReceiveMatching(Unhex(kEchoReply));
        ASSERT_TRUE(reply) << "round " << round;
        EXPECT_EQ(Hex(frame::Encode(*reply)), "01 00 00 10 00 00 10 37 01 FF 03 05 00 00 04 64");
    }
}

TEST_F(ServerLibrary, RemoteStationIsServedOnlyWhileListening) {
    StartOnHost(1);
    ASSERT_TRUE(StartSettled());
    CommandClient remote;
    for (int i = 0; i < 200 && !remote.Connected(); ++i) {
        remote = CommandClient::Tcp("127.0.0.1", CLogicServer::kRemotePort);
        if (!remote.Connected()) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(remote.Connected());
    ASSERT_TRUE(remote.Send(CCmdRequest(256 + REQ_ECHO)));
    EXPECT_FALSE(remote.Receive(300ms)) << "nothing reaches the logic before REMOTE_LISTEN";

    ASSERT_TRUE(remote.SendRaw(Unhex("01 00 00 14 00 00 14 FA 01 64 04 00 00 00 00 00 00 00 01 2D")));
    ASSERT_TRUE(remote.Send(CCmdRequest(256 + REQ_ECHO)));
    CmdPtr reply = remote.ReceiveMatching(Unhex(kEchoReply));
    ASSERT_TRUE(reply);

    // Listening ends with the station: a new station hears nothing until it asks.
    remote.Close();
    EXPECT_TRUE(WaitUntil([&] { return server->Unit().m_bRemoteConnected == 0; }));
}

TEST_F(ServerLibrary, InstanceGuardHoldsAcrossProcesses) {
    StartOnHost(1);
    ASSERT_TRUE(StartSettled());
    ASSERT_TRUE(server->Running());
    // The probe loads the library in its own process and tries to start it.
    const std::string probe = (platform::ProgramFolder() / "StrivelServerProbe").string();
    EXPECT_EQ(std::system((probe + " expect-refused").c_str()), 0);
    EXPECT_EQ(stop(), 0);
    JoinHost();
    EXPECT_EQ(std::system((probe + " expect-started").c_str()), 0);
}

}  // namespace
