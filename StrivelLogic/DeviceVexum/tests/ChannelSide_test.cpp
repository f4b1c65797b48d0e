// The driver's side of a real channel block: what the box's answer changes
// in the block and its records, and the reference selection of each pass.

#include "Shared/Cmd/Vocabulary.h"
#include "StrivelLogic/DeviceVexum/tests/DeviceIO.h"

namespace {

class BlockSide : public DeviceIO {};

TEST_F(BlockSide, BoxAnswerReachesTheBlockAndItsRecords) {
    Make(2, 2, [&] {
        for (int c = 0; c < 3; ++c) m_io->block.m_spConfigTime[c] = std::make_shared<CObjConfigSCTime>(c);
    });
    // Make answered with firmware 2 at 1,000 samples per second; answer again, range 0-24 on ADC 3.
    stDaqConfigBlock reply;
    reply.firmware = 0;
    reply.sampleRate = 5000;
    reply.distanceRange = 1;
    Feed(MakeConfigReply(reply));
    CChannelBase& b = m_io->block;
    EXPECT_EQ(b.m_nSampleRate, 5000u);
    EXPECT_EQ(b.m_bFixedScale, 1) << "firmware 0 sends thousandths";
    EXPECT_EQ(m_io->device->GetByte(9), 0);
    EXPECT_EQ(m_io->device->GetShort(1), 5000);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(b.m_spConfigTime[c]->GetShort(1), 5000);
        // The distance range goes to channel 0, and to channel 1 on the two-channel types.
        EXPECT_EQ(b.m_spConfigTime[c]->GetByte(8), c < 2 ? 1 : 0);
    }
    // The three time records, then the device record, to the clients.
    const auto posted = m_io->NoticesA();
    ASSERT_EQ(posted.size(), 4u);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(uint8_t(posted[c][0]), CMD_CONFIG_TIME);
    EXPECT_EQ(uint8_t(posted[3][0]), CMD_CONFIG_DEVICE);
}

TEST_F(BlockSide, EachPassSelectsTheReferenceByTheBcdInputs) {
    CChannelBase& b = m_io->block;
    b.m_bMultiReference = 1;
    b.m_nRefCount[0] = 4;
    m_io->Input(0, MI_IN_BCD1, 0, 1);  // inverted: counts while low
    m_io->Input(1, MI_IN_BCD2, 0, 0);
    Inputs(0x02);  // input 1 low and input 2 high: 1 + 2
    EXPECT_EQ(b.m_nCurReference[0], 3);
    // The logic moves the reference; the next pass takes it back to what the inputs say.
    b.m_nCurReference[0] = 0;
    m_device->m_bStopped = 0;
    m_device->Process();
    EXPECT_EQ(b.m_nCurReference[0], 3);
}

// A unit mode the box cannot sample is the block's device fault, told to the
// clients as the wrong-device notice; a later start that can sample clears
// that fault, and only that one.
TEST_F(BlockSide, AUnitModeTheBoxCannotSampleIsTheBlocksDeviceFault) {
    std::vector<std::string> posted;
    Make(3, 3, [&] { posted = m_io->NoticesA(); });
    CChannelBase& b = m_io->block;
    EXPECT_EQ(b.m_nDeviceStartFault, CChannelBase::kDeviceUnitModeRefused);
    EXPECT_EQ(m_device->Config().adcEnable, 0) << "the box is told to sample nothing";
    EXPECT_TRUE(m_device->UnitModeRefused());
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], std::string("\x14\x83\x00", 3)) << "CMD_MODE 131 (129 + the fault), channel 0";

    b.m_spConfigDevice->SetByte(0, 1);
    ASSERT_TRUE(m_device->Start(false));
    EXPECT_EQ(b.m_nDeviceStartFault, 0);
    EXPECT_FALSE(m_device->UnitModeRefused());
    EXPECT_EQ(m_device->Config().adcEnable, 0x05);
    EXPECT_TRUE(m_io->NoticesA().empty());

    b.m_nDeviceStartFault = CChannelBase::kDeviceNotStarted;
    ASSERT_TRUE(m_device->Start(false));
    EXPECT_EQ(b.m_nDeviceStartFault, CChannelBase::kDeviceNotStarted) << "the logic's own fault stays";
}

}  // namespace
