// Real clients of a started logic: the operator program's local link and a
// remote station on TCP 65259. The echo, the state report and a post-analysis
// record go through the endpoints and the command loop; the record is stored,
// saved under CurSettings/ and in force after a restart.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Platform/Module.h"
#include "Platform/RuntimeFolder.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Settings/RecordFile.h"
#include "StrivelLogic/StrivelServer/LogicServer.h"
#include "StrivelLogic/StrivelServer/tests/LogicOnBox.h"
#include "StrivelLogic/StrivelServer/tests/StartupTestUtil.h"
#include "tests/support/CommandClient.h"
#include "tests/support/TestFolders.h"
#include "tools/BoxEmulator/BoxEmulator.h"

using namespace std::chrono_literals;
using testsupport::CommandClient;
using testsupport::Hex;
using testsupport::Unhex;

namespace {

const std::string kEchoFrame = "01 00 00 0A 00 00 0A 15 05 2F";
const std::string kEchoReply = "37 01 FF 03 05 00 00 04";
const std::string kListenFrame = "01 00 00 14 00 00 14 FA 01 64 04 00 00 00 00 00 00 00 01 2D";

// A post-analysis record whose first region has a limit no default has, in
// the block version the decoder leaves it.
CObjConfigPostAnalysis ClientRecord() {
    CObjConfigPostAnalysis rec(0, 1);
    rec.Reset();
    rec.m_Block.upperLimit[0] = 777;
    const std::string bytes = rec.Serialized();
    CObjConfigPostAnalysis current(0, 1);
    current.Deserialize(reinterpret_cast<const uint8_t*>(bytes.data()) + 3, uint32_t(bytes.size() - 3));
    return current;
}

class LogicWithClients : public LogicOnBox {
protected:
    void StartUnit() {
        StartOnHost(1);
        ASSERT_TRUE(StartSettled());
        ASSERT_TRUE(server->Running());
    }
    void StopUnit() {
        ASSERT_EQ(stop(), 0);
        JoinHost();
    }
    CommandClient LocalClient() { return CommandClient::Local(platform::RuntimeFolder() / "IPC_Server"); }
    CommandClient RemoteStation() {
        CommandClient remote;
        for (int i = 0; i < 200 && !remote.Connected(); ++i) {
            remote = CommandClient::Tcp("127.0.0.1", CLogicServer::kRemotePort);
            if (!remote.Connected()) std::this_thread::sleep_for(10ms);
        }
        return remote;
    }
    // The loop handles one command after the other: once the echo is answered,
    // everything sent before it has been applied.
    static bool Barrier(CommandClient& client) {
        return client.SendRaw(Unhex(kEchoFrame)) && client.ReceiveMatching(Unhex(kEchoReply));
    }
    std::shared_ptr<CObjConfigPostAnalysis> PostAnalysisInForce() {
        return server->Unit().m_pChannel ? server->Unit().m_pChannel->m_spConfigPostAnalysis[0].load() : nullptr;
    }
};

TEST_F(LogicWithClients, LocalLinkEchoStateReportAndAStoredRecord) {
    StartUnit();
    CommandClient client = LocalClient();
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.SendRaw(Unhex(kEchoFrame)));
    CmdPtr reply = client.ReceiveMatching(Unhex(kEchoReply));
    ASSERT_TRUE(reply) << "REQ_ECHO is answered with the empty generic record";

    ASSERT_TRUE(client.Send(CCmdBase(CMD_STATE_REQUEST)));
    EXPECT_TRUE(client.ReceiveMatching(Unhex("14 15 00"))) << "the report begins with the connection of channel 0";

    const CObjConfigPostAnalysis sent = ClientRecord();
    ASSERT_TRUE(client.Send(*RecordCommand(sent)));
    ASSERT_TRUE(Barrier(client));
    auto stored = PostAnalysisInForce();
    ASSERT_TRUE(stored);
    EXPECT_EQ(Hex(stored->Serialized()), Hex(sent.Serialized()));

    std::string file;
    const auto path = folders.Data() / "CurSettings" / "ConfigPostAnalysis.0";
    ASSERT_TRUE(strivel::ReadRecordFile(path, file)) << path;
    EXPECT_EQ(Hex(strivel::RecordOf(file)), Hex(sent.Serialized()));

    client.Close();
    StopUnit();
    StartUnit();
    CommandClient again = LocalClient();
    ASSERT_TRUE(again.Connected());
    ASSERT_TRUE(Barrier(again));
    stored = PostAnalysisInForce();
    ASSERT_TRUE(stored);
    EXPECT_EQ(Hex(stored->Serialized()), Hex(sent.Serialized())) << "in force after the restart";
}

TEST_F(LogicWithClients, RemoteStationAfterListenGetsEchoStateAndStoresARecord) {
    StartUnit();
    CommandClient remote = RemoteStation();
    ASSERT_TRUE(remote.Connected());
    ASSERT_TRUE(remote.SendRaw(Unhex(kListenFrame)));
    // Listening sends the state report to the station.
    EXPECT_TRUE(remote.ReceiveMatching(Unhex("14 15 00")));
    ASSERT_TRUE(Barrier(remote));

    ASSERT_TRUE(remote.Send(CCmdBase(CMD_STATE_REQUEST_LAST)));
    EXPECT_TRUE(remote.ReceiveMatching(Unhex("14 15 00")));

    const CObjConfigPostAnalysis sent = ClientRecord();
    ASSERT_TRUE(remote.Send(*RecordCommand(sent)));
    ASSERT_TRUE(Barrier(remote));
    auto stored = PostAnalysisInForce();
    ASSERT_TRUE(stored);
    EXPECT_EQ(Hex(stored->Serialized()), Hex(sent.Serialized()));
}

// ---- stuck peers --------------------------------------------------------------

const std::string kHalfAFrame = "01 00 00 20 00 00 20 14 01";

TEST_F(LogicWithClients, LocalClientHoldingHalfAFrameDoesNotLockOutTheOperatorProgram) {
    StartUnit();
    CommandClient stale = LocalClient();
    ASSERT_TRUE(stale.Connected());
    ASSERT_TRUE(Barrier(stale));
    ASSERT_TRUE(stale.SendRaw(Unhex(kHalfAFrame)));

    // The operator program restarted: its link announces itself and waits for the state.
    CommandClient client = LocalClient();
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send(CCmdBase(CMD_CLIENT_CONNECTED)));
    EXPECT_TRUE(client.ReceiveMatching(Unhex("14 15 00"), 6000ms)) << "the state report reaches the new client";
    EXPECT_TRUE(stale.WaitClosed(1000ms));
    ASSERT_TRUE(Barrier(client));
}

TEST_F(LogicWithClients, RemoteStationHoldingHalfAFrameDoesNotLockOutASecondStation) {
    StartUnit();
    CommandClient stale = RemoteStation();
    ASSERT_TRUE(stale.Connected());
    ASSERT_TRUE(stale.SendRaw(Unhex(kListenFrame)));
    ASSERT_TRUE(stale.ReceiveMatching(Unhex("14 15 00")));
    ASSERT_TRUE(stale.SendRaw(Unhex(kHalfAFrame)));

    CommandClient second = RemoteStation();  // waits behind the stale one
    ASSERT_TRUE(second.Connected());
    ASSERT_TRUE(second.SendRaw(Unhex(kListenFrame)));
    EXPECT_TRUE(second.ReceiveMatching(Unhex("14 15 00"), 6000ms)) << "the second station gets its state report";
    EXPECT_TRUE(stale.WaitClosed(1000ms));
    ASSERT_TRUE(Barrier(second));
}

}  // namespace
