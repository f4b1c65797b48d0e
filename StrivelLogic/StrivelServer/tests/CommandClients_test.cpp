// Real clients of a started logic: the operator program's local link and a
// remote station on TCP 65259. The echo, the state report and a post-analysis
// record go through the endpoints and the command loop; the record is stored,
// saved under CurSettings/ and in force after a restart.

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "Platform/Module.h"
#include "Platform/RuntimeFolder.h"
#include "Platform/SecretMemory.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Shared/Settings/RecordFile.h"
#include "StrivelLogic/StrivelServer/LogicServer.h"
#include "StrivelLogic/StrivelServer/tests/LogicOnBox.h"
#include "StrivelLogic/StrivelServer/tests/StartupTestUtil.h"
#include "tests/support/CommandClient.h"
#include "tests/support/StationCable.h"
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
        return CommandClient::TcpWhenListening("127.0.0.1", CLogicServer::kRemotePort);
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

// A client that connects the moment the logic listens, and sends a record the
// data folder holds too, keeps its own: the stored record must be applied
// before it, not after. Lost, the client's "Fail ends by time" became the
// stored "Fail ends by key", and the first failing stroke held the press.
// The record goes out with a burst of further commands (echo requests), as a
// client setting itself up sends many at once: with the record alone the loss
// showed only now and then.
TEST_F(LogicWithClients, RecordSentAtTheFirstMomentOutlastsTheStoredOne) {
    CObjConfigMachineOutputs stored;
    stored.Set(0, CObjConfigMachineOutputs::kFailReset, MI_RESET_KEYPAD);
    stored.SetDuration(0, 400);
    startup::WriteAll(folders.Data() / "CurSettings" / "ConfigMachineOutputs.sv",
                      startup::RecordFileOf(stored.Serialized()));
    CObjConfigMachineOutputs sent;
    sent.Set(0, CObjConfigMachineOutputs::kFailReset, MI_RESET_TIME);
    sent.SetDuration(0, 900);
    constexpr int kEchoes = 64;
    std::string burst = frame::Encode(*RecordCommand(sent));
    for (int i = 0; i < kEchoes; ++i) burst += Unhex(kEchoFrame);

    StartOnHost(1);
    // As early as it can: no pause between the tries.
    CommandClient client;
    for (const auto end = std::chrono::steady_clock::now() + 20s;
         !client.Connected() && !m_returned && std::chrono::steady_clock::now() < end;)
        client = LocalClient();
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.SendRaw(burst));
    ASSERT_TRUE(StartSettled());
    ASSERT_TRUE(server->Running());
    // Every echo answered, and nothing the start queued left unhandled.
    for (int i = 0; i < kEchoes; ++i) ASSERT_TRUE(client.ReceiveMatching(Unhex(kEchoReply))) << "echo " << i;
    ASSERT_TRUE(startup::WaitUntil([&] { return server->Unit().m_qIn.size_approx() == 0; }));
    ASSERT_TRUE(Barrier(client));

    auto* inForce = dynamic_cast<const CObjConfigMachineOutputs*>(
        server->Unit().m_pChannel ? server->Unit().m_pChannel->m_spMachineOutputs.load().get() : nullptr);
    ASSERT_TRUE(inForce);
    EXPECT_EQ(int(inForce->Get(0, CObjConfigMachineOutputs::kFailReset)), int(MI_RESET_TIME));
    EXPECT_EQ(inForce->Duration(0), 900);
}

// Drive passphrases pass through the running logic: its process leaves no core file.
TEST_F(LogicWithClients, RunningLogicIsKeptOutOfCoreDumps) {
    // A unit started by an earlier test of this program left the process out
    // of core dumps: it starts from a process that dumps, as any other does.
    ASSERT_EQ(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);
    ASSERT_TRUE(platform::InCoreDumps());
    StartUnit();
    EXPECT_FALSE(platform::InCoreDumps());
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
    EXPECT_TRUE(client.ReceiveMatching(Unhex("14 15 00"), testsupport::kEventLimit)) << "the state report reaches the new client";
    EXPECT_TRUE(stale.WaitClosed(testsupport::kEventLimit));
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
    EXPECT_TRUE(second.ReceiveMatching(Unhex("14 15 00"), testsupport::kEventLimit)) << "the second station gets its state report";
    EXPECT_TRUE(stale.WaitClosed(testsupport::kEventLimit));
    ASSERT_TRUE(Barrier(second));
}

// ---- stations on endpoint B ---------------------------------------------------

const std::string kReportStart = "14 15 00";  // the state report begins with the connection of channel 0

std::string Frame(const CCmdBase& cmd) { return frame::Encode(cmd); }

std::string ListenFrame(int32_t value) {
    CCmdRemote listen(REMOTE_LISTEN, CCmdRemote::kFlagValue);
    listen.m_nValue = value;
    return Frame(listen);
}

bool IsReportStart(const CmdPtr& cmd) { return cmd && Hex(cmd->Serialize()) == kReportStart; }

// A press that strokes several times a second, so that a station hears a run of curves soon.
class StationsOnAFastPress : public LogicWithClients, public testing::WithParamInterface<int> {
protected:
    BoxEmulatorOptions BoxOptions() const override {
        BoxEmulatorOptions options = LogicWithClients::BoxOptions();
        options.speed = 5;
        return options;
    }
};

// Stations that listen and send nothing more, one served and the others
// waiting behind it, each in its turn: the served one keeps its link and hears
// every curve until it leaves; then the next one is served. The endpoint's
// idle limit is short here, so that dropping a silent station would show at once.
TEST_P(StationsOnAFastPress, ListeningStationsKeepTheirLinkAndHearEveryCurve) {
    constexpr size_t kCurves = 4;  // four strokes: several times the idle limit
    StartUnit();
    server->EndpointB()->SetStallLimits(300ms, 200ms);
    std::vector<CommandClient> stations;
    for (int i = 0; i < GetParam(); ++i) {
        stations.push_back(RemoteStation());
        ASSERT_TRUE(stations.back().Connected());
        ASSERT_TRUE(stations.back().SendRaw(ListenFrame(1)));  // waits in the backlog until served
    }
    for (size_t k = 0; k < stations.size(); ++k) {
        SCOPED_TRACE("station " + std::to_string(k + 1));
        CommandClient& station = stations[k];
        ASSERT_TRUE(station.ReceiveMatching(Unhex(kReportStart), testsupport::kEventLimit)) << "served in its turn";
        std::vector<uint32_t> numbers;
        while (numbers.size() < kCurves) {
            CmdPtr cmd = station.Receive(testsupport::kEventLimit);
            ASSERT_TRUE(cmd) << "the link holds and the curves come";
            if (cmd->Code() != CMD_RUN_CURVE) continue;  // the reference goes beside a learn stroke
            const std::string bytes = cmd->Serialize();
            CObjCurveVZK curve;
            ASSERT_TRUE(curve.ReadFrom({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
            if (curve.m_nChannel == 0) numbers.push_back(curve.m_Block.channelValue);
        }
        for (size_t i = 1; i < numbers.size(); ++i)
            EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << "no curve missed between " << numbers[i - 1] << " and " << numbers[i];
        for (size_t later = k + 1; later < stations.size(); ++later)
            EXPECT_FALSE(stations[later].WaitClosed(0ms)) << "a waiting station keeps waiting";
        station.Close();
    }
}

INSTANTIATE_TEST_SUITE_P(Stations, StationsOnAFastPress, testing::Values(2, 3),
                         [](const auto& info) { return std::to_string(info.param) + "Stations"; });

// A station asks for many log transfers and leaves during the first; the next
// station, waiting behind it, asks for nothing and receives none of it.
TEST_F(LogicWithClients, TransfersOfAStationThatLeftNeverReachTheNext) {
    const auto logs = folders.Data() / "StrivelLogs";
    std::filesystem::create_directories(logs);
    std::ofstream(logs / "big.sez", std::ios::binary) << std::string(4 << 20, 'L');
    StartUnit();

    CommandClient first = RemoteStation();
    ASSERT_TRUE(first.Connected());
    ASSERT_TRUE(first.SendRaw(ListenFrame(1)));
    ASSERT_TRUE(first.ReceiveMatching(Unhex(kReportStart)));
    CommandClient next = RemoteStation();  // waits behind the first
    ASSERT_TRUE(next.Connected());

    CCmdRemote ask(REMOTE_SEND_LOG_MANUAL, CCmdRemote::kFlagName);
    ask.m_strName = "big.sez|";
    std::string requests;
    for (int i = 0; i < 41; ++i) requests += Frame(ask);
    ASSERT_TRUE(first.SendRaw(requests));
    ASSERT_TRUE(first.ReceiveMatching(Unhex("FA 01 0A"))) << "the first file begins";
    first.Close();

    ASSERT_TRUE(next.SendRaw(ListenFrame(1) + Unhex(kEchoFrame)));
    bool echoed = false;
    int remote = 0;
    while (!echoed) {
        CmdPtr cmd = next.Receive(10000ms);
        ASSERT_TRUE(cmd) << "the next station is served";
        if (cmd->Code() == CMD_REMOTE) ++remote;
        echoed = Hex(cmd->Serialize()).rfind(kEchoReply, 0) == 0;
    }
    EXPECT_EQ(remote, 0) << "log transfer messages reached a station that asked for none";
    ASSERT_TRUE(Barrier(next));
}

// No strokes: no learn event sends a report of its own meanwhile.
class QuietPress : public LogicWithClients {
protected:
    BoxEmulatorOptions BoxOptions() const override {
        BoxEmulatorOptions options = LogicWithClients::BoxOptions();
        options.badEvery = 1;
        options.badKinds = {StrokeFault::Flat};
        return options;
    }
};

// Connections that only ask to listen, and a station that toggles listening
// hundreds of times: the operator program's local link hears none of their
// state reports, the toggling station gets one per listening start folded into
// a few, and the endpoint serves the next station at once.
TEST_F(QuietPress, ListenFloodReachesNeitherTheLocalLinkNorHoldsTheEndpoint) {
    StartUnit();
    // The start's own report goes out once the box has answered: before the local link listens.
    ASSERT_TRUE(startup::WaitUntil([&] { return m_returned.load(); }));
    CommandClient local = LocalClient();
    ASSERT_TRUE(local.Connected());
    ASSERT_TRUE(Barrier(local));

    // One after the other, each taken by the endpoint before the next knocks
    // (a full listen backlog would only slow the test's own connects down).
    const uint32_t before = server->EndpointB()->ConnectionCount();
    for (uint32_t i = 1; i <= 60; ++i) {
        CommandClient flood = RemoteStation();
        ASSERT_TRUE(flood.Connected());
        ASSERT_TRUE(flood.SendRaw(ListenFrame(1)));
        ASSERT_TRUE(startup::WaitUntil([&] { return server->EndpointB()->ConnectionCount() >= before + i; }));
    }
    CommandClient toggler = RemoteStation();
    ASSERT_TRUE(toggler.Connected());
    std::string toggles;
    for (int i = 0; i < 500; ++i) toggles += ListenFrame(1) + ListenFrame(0);
    ASSERT_TRUE(toggler.SendRaw(toggles + ListenFrame(1) + Unhex(kEchoFrame)));
    int reports = 0;
    for (bool echoed = false; !echoed;) {
        CmdPtr cmd = toggler.Receive(testsupport::kEventLimit);
        ASSERT_TRUE(cmd) << "the toggling station is served";
        reports += IsReportStart(cmd) ? 1 : 0;
        echoed = Hex(cmd->Serialize()).rfind(kEchoReply, 0) == 0;
    }
    EXPECT_LE(reports, 2) << "501 listening starts folded into one report, and one that was due";
    toggler.Close();

    CommandClient next = RemoteStation();
    ASSERT_TRUE(next.Connected());
    ASSERT_TRUE(next.SendRaw(ListenFrame(1)));
    EXPECT_TRUE(next.ReceiveMatching(Unhex(kReportStart), testsupport::kEventLimit)) << "the next station's report comes";
    ASSERT_TRUE(Barrier(next));

    // Everything the stations caused is done: the local link heard no report of theirs.
    ASSERT_TRUE(local.SendRaw(Unhex(kEchoFrame)));
    int localReports = 0;
    for (bool echoed = false; !echoed;) {
        CmdPtr cmd = local.Receive(testsupport::kEventLimit);
        ASSERT_TRUE(cmd);
        localReports += IsReportStart(cmd) ? 1 : 0;
        echoed = Hex(cmd->Serialize()).rfind(kEchoReply, 0) == 0;
    }
    EXPECT_EQ(localReports, 0) << "state reports for the stations reached the operator program";
}

// ---- stations that vanish ------------------------------------------------------

// A station served by endpoint B loses power: its close never arrives. One
// that listens on a quiet press (nothing in flight) and one that listens
// while the press strokes (curves in flight) both let the station waiting
// behind them be served within the peer-loss limit.
struct VanishCase {
    const char* name;
    bool strokes;
};

void PrintTo(const VanishCase& c, std::ostream* os) { *os << c.name; }

class VanishedStation : public LogicWithClients, public testing::WithParamInterface<VanishCase> {
protected:
    BoxEmulatorOptions BoxOptions() const override {
        BoxEmulatorOptions options = LogicWithClients::BoxOptions();
        options.speed = 5;
        if (!GetParam().strokes) {
            options.badEvery = 1;
            options.badKinds = {StrokeFault::Flat};
        }
        return options;
    }
};

TEST_P(VanishedStation, NoLongerHoldsTheEndpointForTheNext) {
    testsupport::StationCable cable;
    std::string why;
    if (!cable.Lay(&why)) GTEST_SKIP() << why;
    StartUnit();
    server->EndpointB()->SetPeerLossLimit(3000ms);

    CommandClient far = cable.Connect(CLogicServer::kRemotePort);
    ASSERT_TRUE(far.Connected());
    ASSERT_TRUE(far.SendRaw(ListenFrame(1)));
    ASSERT_TRUE(far.ReceiveMatching(Unhex(kReportStart), 15000ms)) << "the far station is served";
    if (GetParam().strokes) {
        ASSERT_TRUE(far.ReceiveMatching(std::string(1, char(CMD_RUN_CURVE)), 15000ms)) << "curves flow to it";
    }
    CommandClient next = RemoteStation();  // waits behind it
    ASSERT_TRUE(next.Connected());
    ASSERT_TRUE(next.SendRaw(ListenFrame(1)));
    EXPECT_FALSE(next.ReceiveMatching(Unhex(kReportStart), 500ms)) << "served only once the far one is gone";

    ASSERT_TRUE(cable.Unplug());
    EXPECT_TRUE(next.ReceiveMatching(Unhex(kReportStart), 60000ms)) << "the vanished station still holds endpoint B";
    ASSERT_TRUE(Barrier(next));
}

const VanishCase kVanishCases[] = {{"OnAQuietPress", false}, {"WhileCurvesFlow", true}};

INSTANTIATE_TEST_SUITE_P(Kinds, VanishedStation, testing::ValuesIn(kVanishCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where endpoint B listens and whom it serves, from the server settings.
struct AccessCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    const char* from;  // the address the station connects to (and, on loopback, comes from)
    bool served;
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

class StationAccess : public LogicWithClients, public testing::WithParamInterface<AccessCase> {};

TEST_P(StationAccess, OnlyAllowedStationsOnTheBoundAddressAreServed) {
    const AccessCase& c = GetParam();
    auto settings = c.settings;
    settings.insert(settings.begin(), {"NewHardware", "2"});
    startup::WriteAll(folders.Data() / "StrivelServer.svs", startup::SettingsText(settings));
    StartUnit();
    ASSERT_TRUE(startup::WaitUntil([&] { return server->EndpointB()->BoundPort() != 0; })) << "endpoint B listens";

    CommandClient station = CommandClient::Tcp(c.from, CLogicServer::kRemotePort);
    if (!c.served && !station.Connected()) return;  // not listened on there
    ASSERT_TRUE(station.Connected());
    ASSERT_TRUE(station.SendRaw(ListenFrame(1)));
    if (c.served) {
        EXPECT_TRUE(station.ReceiveMatching(Unhex(kReportStart)));
    } else {
        EXPECT_TRUE(station.WaitClosed(testsupport::kEventLimit)) << "a station not allowed is sent away";
        EXPECT_FALSE(server->EndpointB()->IsConnected());
    }
}

const AccessCase kAccessCases[] = {
    {"EveryStationOnEveryAddressByDefault", {}, "127.0.0.1", true},
    {"AStationNotListedIsRefused", {{"RemoteStations", "192.0.2.9"}}, "127.0.0.1", false},
    {"AListedStationIsServed", {{"RemoteStations", "192.0.2.9, 127.0.0.1"}}, "127.0.0.1", true},
    {"AListOfNoAddressesServesNone", {{"RemoteStations", "station-7"}}, "127.0.0.1", false},
    {"NotListenedOnAnotherAddress", {{"RemoteBindAddress", "127.0.0.2"}}, "127.0.0.1", false},
    {"ListenedOnTheBoundAddress", {{"RemoteBindAddress", "127.0.0.2"}}, "127.0.0.2", true},
};

INSTANTIATE_TEST_SUITE_P(Settings, StationAccess, testing::ValuesIn(kAccessCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
