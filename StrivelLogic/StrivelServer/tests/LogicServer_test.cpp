#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "Platform/Module.h"
#include "Platform/RuntimeFolder.h"
#include "Shared/Cmd/Vocabulary.h"
#include "StrivelLogic/StrivelServer/LogicServer.h"
#include "tests/support/CommandClient.h"
#include "tests/support/TestFolders.h"

using namespace std::chrono_literals;
using testsupport::CommandClient;
using testsupport::Hex;
using testsupport::Unhex;

namespace {

// StrivelServer.so loaded by name, as its host loads it.
class ServerLibrary : public ::testing::Test {
protected:
    void SetUp() override {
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
        m_module.reset();
    }

    testsupport::IsolatedFolders folders;
    void (*start)(int, int, int, int, int) = nullptr;
    int (*stop)() = nullptr;
    CLogicServer* server = nullptr;

private:
    std::unique_ptr<platform::Module> m_module;
};

const char* kEchoReply = "37 01 FF 03 05 00 00 04";

TEST_F(ServerLibrary, StopReportsWhetherTheServerWasRunning) {
    EXPECT_EQ(stop(), -1);
    start(0, 0, 1, 0, 0);
    EXPECT_TRUE(server->Running());
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(stop(), -1);
    EXPECT_FALSE(server->Running());
}

TEST_F(ServerLibrary, SecondStartChangesNothing) {
    start(0, 0, 1, 0, 0);
    CCommServerBase* endpoint = server->EndpointA();
    start(0, 0, 3, 0, 0);
    EXPECT_EQ(server->EndpointA(), endpoint);
    EXPECT_EQ(server->Unit().m_nUnitMode, 1) << "the second start must not reach the unit";
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(stop(), -1);
}

TEST_F(ServerLibrary, RunsOneCycleThreadPerChannelGroup) {
    const struct {
        int unitMode;
        int threads;
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {10, 1}, {20, 2}, {21, 1}, {22, 2}};
    for (const auto& c : cases) {
        start(0, 0, c.unitMode, 0, 0);
        for (int i = 0; i < 500 && server->RunningCycleThreads() < c.threads; ++i) std::this_thread::sleep_for(2ms);
        EXPECT_EQ(server->RunningCycleThreads(), c.threads) << "unit mode " << c.unitMode;
        EXPECT_EQ(stop(), 0);
        EXPECT_EQ(server->RunningCycleThreads(), 0) << "every thread has ended when the stop returns";
    }
}

TEST_F(ServerLibrary, LocalLinkAnswersEchoAndCanReconnect) {
    ASSERT_TRUE(server->EndpointA()) << "LinkIPC.so was not loaded";
    start(0, 0, 1, 0, 0);
    for (int round = 0; round < 2; ++round) {
        CommandClient client = CommandClient::Local(platform::RuntimeFolder() / "IPC_Server");
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(client.SendRaw(Unhex("01 00 00 0A 00 00 0A 15 05 2F")));
        CmdPtr reply = client.Receive();
        ASSERT_TRUE(reply) << "round " << round;
        EXPECT_EQ(Hex(reply->Serialize()), kEchoReply);
        EXPECT_EQ(Hex(frame::Encode(*reply)), "01 00 00 10 00 00 10 37 01 FF 03 05 00 00 04 64");
    }
}

TEST_F(ServerLibrary, RemoteStationIsServedOnlyWhileListening) {
    start(0, 0, 1, 0, 0);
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
    for (int i = 0; i < 500 && server->Unit().m_bRemoteConnected; ++i) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(server->Unit().m_bRemoteConnected, 0);
}

TEST_F(ServerLibrary, InstanceGuardHoldsAcrossProcesses) {
    start(0, 0, 1, 0, 0);
    ASSERT_TRUE(server->Running());
    // The probe loads the library in its own process and tries to start it.
    const std::string probe = (platform::ProgramFolder() / "StrivelServerProbe").string();
    EXPECT_EQ(std::system((probe + " expect-refused").c_str()), 0);
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(std::system((probe + " expect-started").c_str()), 0);
}

}  // namespace
