// The device's files: the logic I/O settings, the debug log and the data dumps.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "Platform/Module.h"
#include "StrivelLogic/DeviceVexum/Device.h"
#include "StrivelLogic/DeviceVexum/tests/DeviceFixtures.h"

namespace {

// Checks what the device leaves on disk and which counters its log entries raise. Each fixture
// test gets its own data folder, feeds frames straight to the decoder and reads the files back
// whole; ReadFile gives an empty string when a file cannot be opened. The fixture never starts the
// device, so saving, dumping and logging must work without that. The last test instead loads the
// device as a module by name and checks its initial state.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DeviceFiles : public ::testing::Test {
protected:
    // No configuration reply is fed either, so the firmware stays 0 and raw words count as
    // thousandths: 1000 is dumped as 1.00000.
    void SetUp() override {
        m_device = std::make_unique<CDeviceVexum>(FakeFactory(m_wire));
        m_device->SetChannelSide(std::make_unique<RecordingSide>(m_side));
    }
    void Feed(const std::string& frame) {
        m_device->DecodeFrame(reinterpret_cast<const uint8_t*>(frame.data()), uint16_t(frame.size()));
    }
    std::filesystem::path Settings(const char* name) { return m_dir.Path() / "CurSettings" / name; }

    // Must exist before a device is built, because its settings folder comes from the environment
    // this object sets.
    TempDataDir m_dir;
    std::shared_ptr<FakeWire> m_wire = std::make_shared<FakeWire>();
    SideLog m_side;
    std::unique_ptr<CDeviceVexum> m_device;
};

TEST_F(DeviceFiles, LogicIOFileHoldsTheSixStartedFlags) {
    EXPECT_EQ(m_device->m_strSettingsFolder, (m_dir.Path() / "CurSettings").string() + "/");
    m_device->m_bStarted[1] = 1;
    m_device->m_bStarted[4] = 1;
    ASSERT_TRUE(m_device->SaveLogicIOFile());
    // Byte i is flag i. The explicit length is needed because the content begins with a zero byte.
    EXPECT_EQ(ReadFile(Settings(kLogicIOFileName)), std::string("\0\1\0\0\1\0", 6));

    // A second device starts with its own flags, so the values checked can only have come from the
    // file.
    CDeviceVexum other(FakeFactory(m_wire));
    other.LoadLogicIOFile();
    EXPECT_EQ(std::vector<uint8_t>(other.m_bStarted, other.m_bStarted + 6), (std::vector<uint8_t>{0, 1, 0, 0, 1, 0}));
}

TEST_F(DeviceFiles, ShortOrMissingLogicIOFileChangesNothing) {
    m_device->m_bStarted[0] = 1;
    m_device->LoadLogicIOFile();  // missing
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // load. All three are 1, so a partial load would set flags 1 and 2.
    std::ofstream(Settings(kLogicIOFileName), std::ios::binary) << std::string("\1\1\1", 3);
    m_device->LoadLogicIOFile();  // too short
    EXPECT_EQ(std::vector<uint8_t>(m_device->m_bStarted, m_device->m_bStarted + 6),
              (std::vector<uint8_t>{1, 0, 0, 0, 0, 0}));
    // A longer file's extra bytes are read and not used.
    std::ofstream(Settings(kLogicIOFileName), std::ios::binary) << std::string("\0\0\1\0\0\0\7\7", 8);
    m_device->LoadLogicIOFile();
    EXPECT_EQ(m_device->m_bStarted[2], 1);
    // A load replaces flags rather than merging them: the 1 set at the start is cleared by the
    // file's 0.
    EXPECT_EQ(m_device->m_bStarted[0], 0);
}

TEST_F(DeviceFiles, LogicIOWriteFailureIsReported) {
    // Saving does not create the folder, so the file cannot be opened.
    m_device->m_strSettingsFolder = (m_dir.Path() / "missing-folder").string() + "/";
    EXPECT_FALSE(m_device->SaveLogicIOFile());
}

TEST_F(DeviceFiles, DataDumpsWritePairsWithTheirInputBits) {
    // No history: no file.
    m_device->StartDataDump();
    EXPECT_FALSE(std::filesystem::exists(Settings("DAQData0.csv")));

    m_device->SetDebugLog(1);
    // 0x55 delivers ADC 1 and ADC 3, so four words make two pairs, each line ending with the input
    // bits 0x0E as 14.
    Feed(MakeDataPacket(0, 0x55, 0x0E, std::vector<uint16_t>{1000, 2000, 3000, 4000}));
    m_device->StartDataDump();
    // With a single converter, consecutive values are paired instead, which leaves 3500 alone.
    Feed(MakeDataPacket(0, 0x11, 0x0F, std::vector<uint16_t>{1500, 2500, 3500}));
    m_device->StartDataDump();

    const std::string first = "1.00000, 2.00000, 14\n3.00000, 4.00000, 14\n";
    // The earlier call that had nothing to dump used up no number, so the first real file is
    // number 0.
    EXPECT_EQ(ReadFile(Settings("DAQData0.csv")), first);
    // The second dump holds every earlier set too; an odd last value has its own line.
    EXPECT_EQ(ReadFile(Settings("DAQData1.csv")), first + "1.50000, 2.50000, 15\n3.50000, , 15\n");
}

TEST_F(DeviceFiles, HistoryOffMeansNoDump) {
    m_device->SetDebugLog(1);
    EXPECT_TRUE(m_device->m_pHistory);
    m_device->SetDebugLog(2);
    EXPECT_TRUE(m_device->m_pHistory);  // other flags keep it
    m_device->SetDebugLog(0);
    // Clearing all flags drops the stored history as well, so a later dump has nothing to write.
    EXPECT_FALSE(m_device->m_pHistory);
    EXPECT_EQ(m_device->m_bHistoryOn, 0);
    m_device->StartDataDump();
    EXPECT_FALSE(std::filesystem::exists(Settings("DAQData0.csv")));
}

TEST_F(DeviceFiles, DebugLogStampsEveryMessageWithLocalTime) {
    m_device->SetDebugLog(2);
    m_device->DebugLog(DAQ_LOG_INFO, "first");
    m_device->DebugLog(DAQ_LOG_FTDI_ERROR, "FTDI read error");
    m_device->SetDebugLog(0);
    m_device->DebugLog(DAQ_LOG_INFO, "not in the file");
    const std::string text = ReadFile(m_dir.Path() / "DebugLogs" / kDebugLogName);
    // Each entry begins with a line break instead of ending with one. The match covers the whole
    // text, so the message logged after switching off would make it fail.
    EXPECT_TRUE(std::regex_match(text, std::regex("\n\\d\\d \\d\\d:\\d\\d:\\d\\d first"
                                                  "\n\\d\\d \\d\\d:\\d\\d:\\d\\d FTDI read error")))
        << text;
    // Code 23 counts nothing, yet the device record still goes to the clients.
    EXPECT_EQ(m_side.counters, std::vector<int>{0});
}

TEST_F(DeviceFiles, ErrorCodesCountTheirCounters) {
    // The codes are not consecutive: 10 to 13 give 1 to 4, 20 to 22 give 5 to 7, and 30 gives 8.
    // The log file is never switched on here, so counting does not depend on it.
    const std::pair<uint8_t, int> cases[] = {{10, 1}, {11, 2}, {12, 3}, {13, 4}, {20, 5},
                                             {21, 6}, {22, 7}, {23, 0}, {30, 8}};
    for (auto [code, counter] : cases) m_device->DebugLog(code, "x");
    std::vector<int> expected;
    for (auto [code, counter] : cases) expected.push_back(counter);
    EXPECT_EQ(m_side.counters, expected);
    m_device->DebugLog(DAQ_LOG_INFO, "start and stop are not counted");
    EXPECT_EQ(m_side.counters.size(), expected.size());
}

TEST(DeviceModule, LoadsByNameAndBuildsADevice) {
    // Declared before the module, so the folder outlives it.
    TempDataDir dir;
    auto module = platform::Module::Load("DeviceVexum");
    ASSERT_TRUE(module);
    auto* getDevice = module->Function<GetDeviceFn>(kGetDevice);
    ASSERT_NE(getDevice, nullptr);
    for (const char* text : {"", "anything"}) {
        // The caller owns the device and must delete it while the module is still loaded, as its
        // code lives there.
        CDeviceBase* device = getDevice(text);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->m_bNotStarted, 1);
        EXPECT_EQ(device->m_bStopped, 1);
        EXPECT_TRUE(device->IsAwaitingReply());
        // A device that has driven nothing answers every output off.
        uint8_t states[6] = {9, 9, 9, 9, 9, 9};
        device->GetOutputStates(states);
        for (uint8_t s : states) EXPECT_EQ(s, 0);
        delete device;
    }
}

}  // namespace
