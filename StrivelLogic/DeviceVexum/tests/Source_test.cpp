// Frames from the player program over the local link, in place of the box.

#include <gtest/gtest.h>

#include <thread>

#include "Platform/Module.h"
#include "Platform/RuntimeFolder.h"
#include "Platform/Socket.h"
#include "Shared/Cmd/CommandFrame.h"
#include "Shared/Cmd/Vocabulary.h"
#include "StrivelLogic/DeviceVexum/Device.h"
#include "StrivelLogic/DeviceVexum/tests/DeviceFixtures.h"
#include "tests/support/Waits.h"

namespace {

using namespace std::chrono_literals;

// Drives a real device object from both ends: m_wire stands in for the box's link, while m_player
// is a plain socket playing the player program. The tests call Process themselves, through
// RunUntil, so a frame sent with Play shows its effect only after enough passes.
class PlayerSource : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once and the test body is not run, so m_device may stay
        // null here.
        if (!std::filesystem::exists(platform::ProgramFolder() / "LinkIPC.so")) GTEST_SKIP() << "no LinkIPC module";
        m_device = std::make_unique<CDeviceVexum>(FakeFactory(m_wire));
        m_device->SetChannelSide(std::make_unique<RecordingSide>(m_side));
        m_device->SetParameter(DEV_PARAM_DATA_SOURCE, DEV_SOURCE_IPC);
        ASSERT_TRUE(m_device->Start(true));
        ASSERT_EQ(m_device->m_bNotStarted, 0);
        m_device->m_bStopped = 0;
        const auto path = platform::RuntimeFolder() / "IPC_LVPB_Server";
        // The predicate keeps the socket it tests, so the attempt that succeeds is the connection
        // used afterwards. The result of the wait is not looked at; the assertion on m_player
        // below reports a timeout.
        testsupport::WaitUntil([&] { return (m_player = platform::UnixConnect(path)).Valid(); });
        ASSERT_TRUE(m_player) << path;
    }

    // The player sends a recorded box frame as the data of a mode command.
    void Play(uint8_t code, const std::string& data) {
        CCmdBase cmd(code, data);
        const std::string framed = frame::Encode(cmd);
        ASSERT_EQ(platform::SendAll(m_player, framed.data(), framed.size(), 1000ms), platform::SendStatus::Ok);
    }

    template <class Fn>
    bool RunUntil(Fn done) {
        // The limit is 5000 passes, not a time, and nothing sleeps between them. The condition is
        // tested after each pass, so Process runs at least once even when it already holds.
        for (int i = 0; i < 5000; ++i) {
            m_device->Process();
            if (done()) return true;
        }
        return false;
    }

    TempDataDir m_dir;
    std::shared_ptr<FakeWire> m_wire = std::make_shared<FakeWire>();
    SideLog m_side;
    std::unique_ptr<CDeviceVexum> m_device;
    platform::Socket m_player;
};

TEST_F(PlayerSource, FramesFromThePlayerAreDecodedLikeTheBoxs) {
    stDaqConfigBlock reply;
    reply.firmware = 0;
    reply.sampleRate = 3000;
    Play(CMD_REQUEST, MakeConfigReply(reply));         // not a frame command: dropped
    Play(CMD_MODE, MakeOutputFrame(1).substr(0, 10));  // too short: dropped
    Play(CMD_MODE, MakeConfigReply(reply));
    ASSERT_TRUE(RunUntil([&] { return !m_device->IsAwaitingReply(); }));
    // Two configuration replies were sent but one is counted, which shows that the one under
    // CMD_REQUEST never reached the decoder.
    EXPECT_EQ(m_side.replies, 1);
    EXPECT_EQ(m_side.sampleRate, 3000);
    // The driver's own configuration still goes to the box's link.
    EXPECT_EQ(m_wire->CountLetter('C', DAQ_CONFIG_APPLY), 1u);

    Play(CMD_MODE, MakeDataPacket(0, 0x11, 0x0F, std::vector<uint16_t>{250, 500}));
    ASSERT_TRUE(RunUntil([&] { return m_device->m_nSampleCount > 0; }));
    // Raw counts come out divided by 1000: 250 gives 0.25 and 500 gives 0.5.
    EXPECT_EQ(std::vector<double>(m_device->m_dSamples, m_device->m_dSamples + 2), (std::vector<double>{0.25, 0.5}));
}

// Live playback switched on and off at run time, as a device record does it:
// back on the box, the player's link ends and the box's frames are decoded.
class SwitchedSource : public PlayerSource {
protected:
    // Replaces the base SetUp without calling it: no source parameter is set, so the device starts
    // on the box and m_player stays unconnected until the test has switched the source.
    void SetUp() override {
        if (!std::filesystem::exists(platform::ProgramFolder() / "LinkIPC.so")) GTEST_SKIP() << "no LinkIPC module";
        m_device = std::make_unique<CDeviceVexum>(FakeFactory(m_wire));
        m_device->SetChannelSide(std::make_unique<RecordingSide>(m_side));
        ASSERT_TRUE(m_device->Start(true));
        m_device->m_bStopped = 0;
    }
    platform::Socket ConnectPlayer() {
        platform::Socket player;
        // At most 500 tries 10 ms apart, about 5 s of sleeping. When all fail the returned socket
        // is invalid, which the caller has to check.
        for (int i = 0; i < 500 && !player; ++i) {
            player = platform::UnixConnect(platform::RuntimeFolder() / "IPC_LVPB_Server");
            if (!player) std::this_thread::sleep_for(10ms);
        }
        return player;
    }
};

TEST_F(SwitchedSource, BackOnTheBoxThePlayersLinkEnds) {
    ASSERT_TRUE(m_device->PortOpen());
    ASSERT_TRUE(m_device->SwitchSource(6, DEV_SOURCE_IPC, 112500));
    m_player = ConnectPlayer();
    ASSERT_TRUE(m_player) << "the player's endpoint listens";
    stDaqConfigBlock reply;
    reply.firmware = 0;
    Play(CMD_MODE, MakeConfigReply(reply));
    Play(CMD_MODE, MakeDataPacket(0, 0x11, 0x0F, std::vector<uint16_t>{250}));
    ASSERT_TRUE(RunUntil([&] { return m_device->m_nSampleCount > 0; })) << "the player's frames are decoded";
    EXPECT_EQ(m_device->m_dSamples[0], 0.25);

    ASSERT_TRUE(m_device->SwitchSource(6, 0, 0));
    // An ended link also makes a socket readable, so this wait returns on the hang-up, and the
    // one-byte Recv then tells a closed link from data.
    ASSERT_TRUE(platform::WaitReadable(m_player, 10000ms));
    char byte = 0;
    EXPECT_TRUE(platform::Recv(m_player, &byte, 1).Closed()) << "the player learns that its link has ended";
    EXPECT_FALSE(platform::UnixConnect(platform::RuntimeFolder() / "IPC_LVPB_Server"))
        << "nobody listens for a player any more";

    ASSERT_TRUE(m_device->PortOpen());
    m_wire->Receive(MakeDataPacket(0, 0x11, 0x0F, std::vector<uint16_t>{500}));
    ASSERT_TRUE(RunUntil([&] { return m_device->m_nSampleCount > 0; })) << "the box's frames are decoded again";
    // The value differs from the player's 0.25 on purpose: a sample left from before the switch
    // could not pass for the box's 0.5.
    EXPECT_EQ(m_device->m_dSamples[0], 0.5);
}

}  // namespace
