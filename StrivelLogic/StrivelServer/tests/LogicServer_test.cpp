/*
 * Drives the loaded server library through its exported start and stop calls, then checks it from
 * outside: through the server object, over the local and TCP links, and from a second process.
 * Each test starts a unit on the host thread and waits until that start has returned or is waiting
 * for the box. The stop comes before the join, because a start still waiting for the box returns
 * only once the stop ends its wait. Tests that leave the server running rely on the fixture's
 * teardown for both.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "Platform/Module.h"
#include "Platform/RuntimeFolder.h"
#include "Shared/Cmd/Vocabulary.h"
#include "StrivelLogic/StrivelServer/LogicServer.h"
#include "StrivelLogic/StrivelServer/tests/LogicOnBox.h"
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

class ServerLibrary : public LogicOnBox {};

// The echo reply without its framing: in the full frame checked below, seven bytes precede it and
// one follows.
const char* kEchoReply = "37 01 FF 03 05 00 00 04";

TEST_F(ServerLibrary, StopReportsWhetherTheServerWasRunning) {
    // With nothing started, the stop reports -1; 0 is kept for a stop that ended a running server.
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
    // Called on the test's own thread, so it must return without waiting for the box. Mode 3
    // differs from the running mode 1, so a start that got through would show in the unit.
    start(0, 0, 3, 0, 0);
    EXPECT_EQ(server->EndpointA(), endpoint);
    EXPECT_EQ(server->Unit().m_nUnitMode, 1) << "the second start must not reach the unit";
    // Starts are not counted: one stop ends the server despite two start calls, and the next finds
    // nothing running.
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(stop(), -1);
}

TEST_F(ServerLibrary, RunsOneCycleThreadPerChannelGroupOnceTheBoxAnswers) {
    const struct {
        int unitMode;
        int threads;
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {10, 1}, {20, 2}, {21, 1}, {22, 2}};
    // All modes run on the same loaded library, so each pass also shows that a stopped server can
    // start again.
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
    // Mode 3 runs three cycle threads once a box answers, so the zero expected below is due to the
    // silent box.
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
    // The client is destroyed at the end of each round, so the second round needs a new connection
    // to be accepted.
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
    CommandClient remote = CommandClient::TcpWhenListening("127.0.0.1", CLogicServer::kRemotePort);
    ASSERT_TRUE(remote.Connected());
    ASSERT_TRUE(remote.Send(CCmdRequest(256 + REQ_ECHO)));
    // Silence can only be shown for a limited time, here 300 ms.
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
    // The guard must be released before the second probe, which expects its own start to succeed.
    EXPECT_EQ(stop(), 0);
    JoinHost();
    EXPECT_EQ(std::system((probe + " expect-started").c_str()), 0);
}

}  // namespace
