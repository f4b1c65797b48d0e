#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Shared/Cmd/CommandFrame.h"
#include "Shared/Cmd/Vocabulary.h"
#include "StrivelLogic/StrivelServer/FASocket.h"
#include "tests/support/CommandClient.h"
#include "tests/support/Waits.h"

using namespace std::chrono_literals;
using testsupport::CommandClient;
using testsupport::Hex;
using testsupport::Unhex;

namespace {

// A TCP endpoint on an ephemeral loopback port with its two threads.
class RunningSocket {
public:
    explicit RunningSocket(bool withCopy) {
        m_socket.SetBindAddress("127.0.0.1");
        m_socket.SetPort(0);
        m_socket.Start(0, 0);
        m_run = std::thread([this] { m_socket.Run(); });
        m_pump = std::thread([this] { m_socket.PumpRequests(); });
        m_socket.SetQueues(&out, &in, withCopy ? &copy : nullptr);
        testsupport::WaitUntil([this] { return m_socket.BoundPort() != 0; });
    }
    ~RunningSocket() { Stop(); }
    void Stop() {
        m_socket.Stop();
        m_socket.SetQueues(nullptr, nullptr, nullptr);
        if (m_run.joinable()) m_run.join();
        if (m_pump.joinable()) m_pump.join();
    }
    CommandClient Connect() { return CommandClient::Tcp("127.0.0.1", m_socket.BoundPort()); }
    bool WaitConnections(uint32_t n) {
        return testsupport::WaitUntil([&] { return m_socket.ConnectionCount() >= n; });
    }
    CFASocket& Socket() { return m_socket; }

    CommandQueue out, in, copy;

private:
    CFASocket m_socket;
    std::thread m_run, m_pump;
};

TEST(FASocket, DeliversFramesSentInAwkwardChunks) {
    RunningSocket s(false);
    CommandClient client = s.Connect();
    ASSERT_TRUE(client.Connected());

    // Garbage with a start byte whose length copies differ, then two frames split oddly.
    const std::string garbage = Unhex("55 01 00 00 10 00 00 11 AA");
    const std::string echo = Unhex("01 00 00 0A 00 00 0A 15 05 2F");
    const std::string mode = frame::Encode(CCmdMode(150, 2));
    const std::string stream = garbage + echo + mode;
    for (size_t i = 0; i < stream.size(); i += 3) {
        ASSERT_TRUE(client.SendRaw(stream.substr(i, 3)));
        std::this_thread::sleep_for(2ms);
    }
    CmdPtr first = testsupport::WaitForCommand(s.in);
    ASSERT_TRUE(first);
    EXPECT_EQ(Hex(first->Serialize()), "15 05");
    CmdPtr second = testsupport::WaitForCommand(s.in);
    ASSERT_TRUE(second);
    EXPECT_EQ(Hex(second->Serialize()), "14 96 02");
}

TEST(FASocket, SendsOutgoingCommandsAsFrames) {
    RunningSocket s(false);
    CommandClient client = s.Connect();
    ASSERT_TRUE(s.WaitConnections(1));
    s.out.enqueue(std::make_shared<CCmdBase>(55));
    s.out.enqueue(std::make_shared<CCmdMode>(0x15, 0));
    CmdPtr a = client.Receive();
    CmdPtr b = client.Receive();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Hex(a->Serialize()), "37");
    EXPECT_EQ(Hex(b->Serialize()), "14 15 00");
}

TEST(FASocket, CopyQueueGetsReceivedAndSentButNoSampleBlocks) {
    RunningSocket s(true);
    CommandClient client = s.Connect();
    ASSERT_TRUE(s.WaitConnections(1));
    ASSERT_TRUE(client.Send(CCmdRequest(261)));
    CmdPtr received = testsupport::WaitForCommand(s.in);
    ASSERT_TRUE(received);
    CmdPtr copied = testsupport::WaitForCommand(s.copy);
    EXPECT_EQ(copied.get(), received.get()) << "the copy is the same command, not a duplicate";

    auto sample = std::make_shared<CCmdBase>(CMD_SAMPLE_BLOCK, std::string("\x03\x01", 2));
    auto notice = std::make_shared<CCmdMode>(0x60, 0);
    s.out.enqueue(sample);
    s.out.enqueue(notice);
    ASSERT_TRUE(client.Receive());
    ASSERT_TRUE(client.Receive());
    CmdPtr sentCopy = testsupport::WaitForCommand(s.copy);
    EXPECT_EQ(sentCopy.get(), notice.get());
    EXPECT_FALSE(testsupport::WaitForCommand(s.copy, 50ms)) << "a sample block is never copied";
}

TEST(FASocket, NewClientNeverSeesBytesOfThePreviousOne) {
    RunningSocket s(false);
    {
        CommandClient first = s.Connect();
        ASSERT_TRUE(s.WaitConnections(1));
        // Half a frame whose length would swallow the next client's bytes.
        ASSERT_TRUE(first.SendRaw(Unhex("01 00 00 20 00 00 20 14 01")));
        std::this_thread::sleep_for(30ms);
    }
    CommandClient second = s.Connect();
    ASSERT_TRUE(s.WaitConnections(2));
    ASSERT_TRUE(second.Send(CCmdRequest(261)));
    CmdPtr cmd = testsupport::WaitForCommand(s.in);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(Hex(cmd->Serialize()), "15 05");
}

// The connection loop sleeps on its sockets for up to a second; the stop
// wakes it, whether it waits for a peer or on a silent client.
TEST(FASocket, StopWakesTheConnectionLoopAtOnce) {
    for (const bool withClient : {false, true}) {
        SCOPED_TRACE(withClient ? "serving a silent client" : "waiting for a peer");
        RunningSocket s(false);
        CommandClient client;
        if (withClient) {
            client = s.Connect();
            ASSERT_TRUE(s.WaitConnections(1));
        }
        std::this_thread::sleep_for(50ms);  // the loop is asleep by now
        const auto began = std::chrono::steady_clock::now();
        s.Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - began, 500ms) << "half the loop's limit: the stop woke it";
    }
}

TEST(FASocket, ClientThatGoesWakesWhoeverWaitsOnTheIncomingCommands) {
    RunningSocket s(false);
    {
        CommandClient client = s.Connect();
        ASSERT_TRUE(s.WaitConnections(1));
        s.in.WaitFor(1ms);  // nothing before the client goes counts
    }
    // The remote bridge sleeps on its incoming queue and learns this way that its station went.
    EXPECT_TRUE(s.in.WaitFor(testsupport::kEventLimit)) << "the end of the connection must wake the incoming queue's consumer";
    EXPECT_FALSE(s.Socket().IsConnected());
    EXPECT_EQ(s.in.size_approx(), 0u) << "the wake carries no command";
}

TEST(FASocket, ServesOneClientAtATime) {
    RunningSocket s(false);
    CommandClient first = s.Connect();
    ASSERT_TRUE(s.WaitConnections(1));
    CommandClient second = s.Connect();  // waits in the listen backlog
    ASSERT_TRUE(second.Connected());
    ASSERT_TRUE(second.Send(CCmdRequest(261)));
    EXPECT_FALSE(testsupport::WaitForCommand(s.in, 100ms)) << "the waiting client is not served yet";
    first.Close();
    CmdPtr cmd = testsupport::WaitForCommand(s.in);
    ASSERT_TRUE(cmd) << "served once the first client went";
    EXPECT_EQ(Hex(cmd->Serialize()), "15 05");
}

TEST(FASocket, ClientThatStopsReadingIsDroppedAndTheStopIsNotHeldUp) {
    RunningSocket s(false);
    s.Socket().SetSendLimit(100ms);
    CommandClient client = s.Connect();
    ASSERT_TRUE(s.WaitConnections(1));
    const std::string big(100000, 'x');
    for (int i = 0; i < 200; ++i) s.out.enqueue(std::make_shared<CCmdBase>(55, big));
    // The client reads nothing, so the sends stall until the endpoint gives up on it.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !s.Socket().IsConnected(); }))
        << "the endpoint dropped the client that never reads";
    s.Stop();  // returns: no send waits without a limit
    EXPECT_TRUE(client.WaitClosed(testsupport::kEventLimit));
}

TEST(FASocket, StopsAndLeavesNoQueueTouched) {
    RunningSocket s(true);
    CommandClient client = s.Connect();
    ASSERT_TRUE(s.WaitConnections(1));
    s.Stop();
    s.out.enqueue(std::make_shared<CCmdBase>(55));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(s.out.size_approx(), 1u);
    EXPECT_EQ(s.copy.size_approx(), 0u);
}

// ---- stuck clients ------------------------------------------------------------

// What a first client does before a second one may or may not wait behind it.
struct StallCase {
    const char* name;
    bool secondWaits;
    std::string firstSends;   // at once after connecting
    bool trickle;             // then goes on sending one byte every 20 ms
    bool firstDropped;        // within a few limits
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class StuckClients : public testing::TestWithParam<StallCase> {};

TEST_P(StuckClients, NeverHoldTheEndpoint) {
    const StallCase& c = GetParam();
    RunningSocket s(false);
    s.Socket().SetStallLimits(300ms, 500ms);
    CommandClient first = s.Connect();
    ASSERT_TRUE(s.WaitConnections(1));
    if (!c.firstSends.empty()) {
        ASSERT_TRUE(first.SendRaw(c.firstSends));
    }
    CommandClient second;
    if (c.secondWaits) {
        second = s.Connect();
        ASSERT_TRUE(second.Connected());
        ASSERT_TRUE(second.Send(CCmdMode(150, 2)));
    }
    // A client that is dropped may take a loaded machine long; one that is
    // kept stays for two seconds, several times either limit.
    bool closed = false;
    const auto end = std::chrono::steady_clock::now() + (c.firstDropped ? testsupport::kEventLimit : 2000ms);
    for (int i = 0; !closed && std::chrono::steady_clock::now() < end; ++i) {
        if (c.trickle) first.SendRaw(i % 2 ? "\x15" : "\xAA");  // fails once the endpoint has closed
        closed = first.WaitClosed(20ms);
    }
    EXPECT_EQ(closed, c.firstDropped);
    if (!c.secondWaits) return;
    // The first client's own complete frames come first.
    CmdPtr cmd;
    while ((cmd = testsupport::WaitForCommand(s.in, c.firstDropped ? testsupport::kEventLimit : 100ms)) &&
           Hex(cmd->Serialize()) != "14 96 02") {
    }
    EXPECT_EQ(bool(cmd), c.firstDropped) << "the waiting station is served exactly when the first one is dropped";
    EXPECT_EQ(s.Socket().ConnectionCount(), c.firstDropped ? 2u : 1u);
}

const StallCase kStallCases[] = {
    {"HalfAFrameAloneIsDropped", false, Unhex("01 00 00 20 00 00 20 14 01"), false, true},
    {"HalfAFrameBeforeAWaitingStationIsDropped", true, Unhex("01 00 00 20 00 00 20 14 01"), false, true},
    {"HalfAHeaderIsDropped", false, Unhex("01 00 00"), false, true},
    {"AFrameFedTooSlowlyIsDropped", false, Unhex("01 00 00 40 00 00 40 14"), true, true},
    // A station that listens sends nothing for as long as it likes: the waiting one waits.
    {"SilentWhileAnotherWaitsKeepsTheLink", true, "", false, false},
    {"SilentAfterACompleteFrameWhileAnotherWaitsKeepsTheLink", true, Unhex("01 00 00 0A 00 00 0A 15 05 2F"), false,
     false},
    {"SilentAloneKeepsTheLink", false, "", false, false},
    {"CompleteFramesAloneKeepTheLink", false, Unhex("01 00 00 0A 00 00 0A 15 05 2F"), false, false},
    {"GarbageKeepsComingWhileAnotherWaitsKeepsTheLink", true, "", true, false},
};

INSTANTIATE_TEST_SUITE_P(Stalls, StuckClients, testing::ValuesIn(kStallCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FASocket, AllowedStationsAreServedOthersSentAway) {
    const struct {
        const char* name;
        std::string setting;  // as the server settings give it
        bool served;          // a station on 127.0.0.1
    } cases[] = {
        {"no list: every station", "", true},
        {"blanks only: every station", " ;, ", true},
        {"listed among others", "192.0.2.9; 127.0.0.1,198.51.100.4", true},
        {"not listed", "192.0.2.9 198.51.100.4", false},
        {"entries that are no address allow none", "station-7, 127.0.0.256", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunningSocket s(false);
        s.Socket().SetAllowedStations(ParseStationList(c.setting));
        CommandClient client = s.Connect();
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(client.Send(CCmdRequest(261)));
        if (c.served) {
            EXPECT_TRUE(testsupport::WaitForCommand(s.in));
        } else {
            EXPECT_TRUE(client.WaitClosed(testsupport::kEventLimit)) << "sent away";
            EXPECT_EQ(s.in.size_approx(), 0u);
            EXPECT_EQ(s.Socket().ConnectionCount(), 0u);
        }
    }
}

TEST(FASocket, ClientsBufferIsGivenBackWhenItGoesAndOverlongFramesAreRefusedAtOnce) {
    RunningSocket s(false);
    auto waitBuffered = [&](auto condition) {
        return testsupport::WaitUntil([&] { return condition(s.Socket().ReceiveBufferBytes()); });
    };
    const std::string largest = Unhex("01 40 00 00 40 00 00");  // the largest command frame
    for (int round = 0; round < 2; ++round) {
        CommandClient client = s.Connect();
        ASSERT_TRUE(s.WaitConnections(uint32_t(round + 1)));
        ASSERT_TRUE(client.SendRaw(largest + std::string(3 << 20, 'x')));
        ASSERT_TRUE(waitBuffered([](size_t n) { return n >= (3u << 20) + 7; })) << "the frame is awaited";
        client.Close();
        EXPECT_TRUE(waitBuffered([](size_t n) { return n < 1024; })) << "round " << round;
    }

    // A length above the largest command frame is no frame: what follows it is read at once.
    CommandClient client = s.Connect();
    ASSERT_TRUE(s.WaitConnections(3));
    ASSERT_TRUE(client.SendRaw(Unhex("01 F0 00 00 F0 00 00 14") + Unhex("01 00 00 0A 00 00 0A 15 05 2F")));
    CmdPtr cmd = testsupport::WaitForCommand(s.in);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(Hex(cmd->Serialize()), "15 05");
    EXPECT_LT(s.Socket().ReceiveBufferBytes(), 1024u) << "nothing waits for the refused length";
}

}  // namespace
