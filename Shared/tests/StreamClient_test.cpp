// The stream client's receive thread on a real local socket: data wakes it
// and reaches the owner, the stop ends it whatever it waits for, and a peer
// that goes is reported once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include "Platform/Socket.h"
#include "Shared/Cmd/CommandFrame.h"
#include "Shared/Comm/StreamClient.h"
#include "Shared/Contracts/CommDocBase.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class RecordingOwner : public CCommDocBase {
public:
    void OnReceive(CmdPtr cmd, uint8_t, uint8_t) override {
        {
            std::lock_guard lock(m_lock);
            m_codes.push_back(cmd->Code());
        }
        m_changed.notify_all();
    }
    bool WaitFor(size_t count) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, 10s, [&] { return m_codes.size() >= count; });
    }
    std::vector<uint8_t> Codes() {
        std::lock_guard lock(m_lock);
        return m_codes;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<uint8_t> m_codes;
};

class SocketClient : public CStreamClient {
public:
    bool Connect(std::string, uint8_t, uint8_t) override { return false; }
    void SetPort(uint16_t) override {}
    using CStreamClient::Attach;
};

// A client attached to one end of a local connection; the test holds the other.
class StreamClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("stream-client-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_folder);
        platform::Socket listener = platform::UnixListen(m_folder / "link");
        ASSERT_TRUE(listener);
        platform::Socket ours = platform::UnixConnect(m_folder / "link");
        ASSERT_TRUE(ours);
        ASSERT_TRUE(platform::WaitReadable(listener, 5s));
        peer = platform::Accept(listener);
        ASSERT_TRUE(peer);
        client.SetLostHandler([this] {
            std::lock_guard lock(m_lostLock);
            ++lost;
            m_lostChanged.notify_all();
        });
        client.Attach(std::move(ours), 1);
        client.SetOwner(&owner);  // as a connect does: the receiver waits for it
    }
    void TearDown() override {
        client.Disconnect();
        fs::remove_all(m_folder);
    }
    bool SendFromPeer(const CCmdBase& cmd) {
        const std::string frame = frame::Encode(cmd);
        return platform::SendAll(peer, frame.data(), frame.size(), 5s) == platform::SendStatus::Ok;
    }
    bool WaitLost() {
        std::unique_lock lock(m_lostLock);
        return m_lostChanged.wait_for(lock, 10s, [&] { return lost > 0; });
    }

    SocketClient client;
    RecordingOwner owner;
    platform::Socket peer;
    std::mutex m_lostLock;
    std::condition_variable m_lostChanged;
    int lost = 0;

private:
    fs::path m_folder;
};

TEST_F(StreamClientTest, DataOnTheSocketWakesTheReceiverEveryTime) {
    // Each command comes after the receiver has gone back to waiting.
    size_t sent = 0;
    for (uint8_t code : {uint8_t(20), uint8_t(55), uint8_t(3)}) {
        ASSERT_TRUE(SendFromPeer(CCmdBase(code)));
        ASSERT_TRUE(owner.WaitFor(++sent)) << int(code);
    }
    EXPECT_EQ(owner.Codes(), (std::vector<uint8_t>{20, 55, 3}));
    EXPECT_TRUE(client.IsConnected());
}

TEST_F(StreamClientTest, TheStopEndsAnIdleReceiverAndIsNoLoss) {
    ASSERT_TRUE(SendFromPeer(CCmdBase(20)));
    ASSERT_TRUE(owner.WaitFor(1));
    client.Disconnect();  // joins the receive thread
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(lost, 0) << "a stop is not a lost link";
}

TEST_F(StreamClientTest, APeerThatGoesIsReportedOnce) {
    peer.Close();
    ASSERT_TRUE(WaitLost());
    client.Disconnect();
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(client.IsConnected());
}

}  // namespace
