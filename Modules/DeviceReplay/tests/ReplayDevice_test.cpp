// The replay device against a channel block: the set's settings go to the
// logic's input queue, each curve comes out as one stroke of sample batches,
// and the next one waits until the logic analysed it.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "Modules/DeviceReplay/ReplayDevice.h"
#include "Platform/Module.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ChannelBase.h"
#include "Shared/Settings/RecordFile.h"
#include "tests/support/TestFolders.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<CObjConfigSCTime> TimeRecord() {
    auto time = std::make_shared<CObjConfigSCTime>(0);
    time->SetShort(1, 1000);  // samples per second
    time->SetInt(2, 100);     // trigger level: 0.1
    time->SetInt(3, 5);       // pre-trigger, ms
    time->SetInt(4, 40);      // duration, ms
    time->SetInt(5, 2);       // filter, ms
    return time;
}

std::string RunCurve(std::vector<double> points, uint8_t learn = 0) {
    CObjCurveVZK curve(0, learn);
    curve.m_Points = std::move(points);
    return curve.Serialized();
}

class ReplayDevice : public ::testing::Test {
protected:
    void SetUp() override {
        block.m_spConfigTime[0] = TimeRecord();
        block.m_spConfigDevice = std::make_shared<CObjConfigDevice>();
        block.m_spConfigDevice->m_Block[1] = 1;
        block.m_nBlockUnitMode = 1;
    }

    fs::path WriteSet(std::initializer_list<std::string> records) {
        std::string bytes;
        for (const auto& r : records) bytes += strivel::FrameRecord(r);
        const fs::path path = dir.Path() / "set.sav";
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Every value of the passes until the device waits for the analysis.
    std::vector<double> Stroke(CDeviceReplay& device) {
        std::vector<double> values;
        for (int pass = 0; pass < 100000; ++pass) {
            const int n = device.Process();
            values.insert(values.end(), device.m_dSamples, device.m_dSamples + device.m_nSampleCount);
            EXPECT_EQ(n, device.m_nSampleCount);
            if ((n == 0 && !values.empty()) || device.Finished()) break;
        }
        return values;
    }

    testsupport::TempFolder dir{"strivel-replay"};
    CChannelBase block;
    CommandQueue input;
};

TEST_F(ReplayDevice, SettingsGoToTheLogicAndEachCurveBecomesOneStroke) {
    const std::string time = TimeRecord()->Serialized();
    const std::string other = CObjConfigMachineOutputs().Serialized();  // not a setting the replay forwards
    CDeviceReplay device(WriteSet({time, other, RunCurve({100, 200, 400, 200}), RunCurve({300, 600}, 1)}));
    device.m_pChannel = &block;
    device.SetCommandQueue(&input);
    ASSERT_TRUE(device.Start(true));
    EXPECT_EQ(device.m_bNotStarted, 0);
    EXPECT_EQ(device.CurvesInSet(), 2u);

    EXPECT_EQ(device.Process(), 0) << "a stopped device delivers nothing";
    device.m_bStopped = 0;
    device.Process();
    CmdPtr forwarded;
    ASSERT_TRUE(input.try_dequeue(forwarded));
    EXPECT_EQ(forwarded->Serialize(), time);
    EXPECT_FALSE(input.try_dequeue(forwarded)) << "only the settings are forwarded";

    // Settled, the stroke: zero force below the trigger, the curve's values
    // back in the device's units in the first place of each pair, zero force
    // until the capture's duration has passed.
    std::vector<double> v = Stroke(device);
    ASSERT_EQ(v.size() % 2, 0u);
    const size_t lead = 2 + 5 + 16, tail = 40 + 2 + 16;
    ASSERT_EQ(v.size(), (lead + 4 + tail) * 2);
    for (size_t i = 0; i < v.size(); i += 2) EXPECT_EQ(v[i + 1], 0.0) << "pair " << i / 2;
    EXPECT_EQ(v[(lead - 1) * 2], 0.0);
    EXPECT_DOUBLE_EQ(v[lead * 2], 0.1);
    EXPECT_DOUBLE_EQ(v[(lead + 2) * 2], 0.4);
    EXPECT_EQ(v[(lead + 4) * 2], 0.0);

    // Nothing more until the logic has analysed that curve.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(device.Process(), 0);
    EXPECT_EQ(device.CurvesReplayed(), 0u);
    block.m_ChannelRec[0].channelValue = 1;
    device.Process();
    EXPECT_EQ(device.CurvesReplayed(), 1u);
    // A learn curve of the set is a stroke too; a display scale divides it back.
    block.m_spConfigGUI[0] = std::make_shared<CObjConfigGUI>(0);
    block.m_spConfigGUI[0]->m_Block.curveScale = 500.0;
    ASSERT_EQ(block.m_spConfigGUI[0]->GetDouble(2), 500.0);
    v = Stroke(device);
    ASSERT_EQ(v.size(), (lead + 2 + tail) * 2);
    EXPECT_DOUBLE_EQ(v[lead * 2], 0.6);
    EXPECT_DOUBLE_EQ(v[(lead + 1) * 2], 1.2);
    block.m_ChannelRec[0].channelValue = 2;
    device.Process();
    device.Process();
    EXPECT_TRUE(device.Finished());
    EXPECT_EQ(device.CurvesReplayed(), 2u);
}

// A channel's reference is a stroke only while the channel learns.
TEST_F(ReplayDevice, AReferenceIsAStrokeOnlyWhileTheChannelLearns) {
    CObjCurveVZK reference(0, 1);
    reference.m_Points = {300, 600};
    reference.m_Block.sequence = 250;
    for (const uint8_t learning : {uint8_t(0), uint8_t(1)}) {
        block.m_ChannelRec[0].learningState = learning;
        CDeviceReplay device(WriteSet({reference.Serialized()}));
        device.m_pChannel = &block;
        ASSERT_TRUE(device.Start(true));
        device.m_bStopped = 0;
        const std::vector<double> v = Stroke(device);
        if (learning) {
            EXPECT_FALSE(v.empty()) << "the reference stands in for the stroke that completed the learning";
            EXPECT_FALSE(device.Finished());
        } else {
            EXPECT_TRUE(v.empty()) << "a reference after the learning is no stroke";
            EXPECT_TRUE(device.Finished());
        }
    }
}

TEST_F(ReplayDevice, WithoutASetItDeliversNothing) {
    ::unsetenv(kReplaySetVariable);
    for (const fs::path& set : {fs::path(), dir.Path() / "missing.set"}) {
        CDeviceReplay device(set);
        device.m_pChannel = &block;
        ASSERT_TRUE(device.Start(true)) << "the player runs without a set";
        device.m_bStopped = 0;
        for (int i = 0; i < 5; ++i) EXPECT_EQ(device.Process(), 0);
        EXPECT_TRUE(device.Finished());
        EXPECT_EQ(device.CurvesInSet(), 0u);
    }
}

TEST_F(ReplayDevice, TheModuleMakesTheDeviceOfTheNamedSet) {
    ::setenv(kReplaySetVariable, WriteSet({RunCurve({100, 200})}).c_str(), 1);
    auto module = platform::Module::Load("DeviceReplay");
    ASSERT_TRUE(module);
    auto* get = module->Function<GetDeviceFn>(kGetDevice);
    ASSERT_TRUE(get);
    std::unique_ptr<CDeviceBase> device(get("/unused/"));
    ASSERT_TRUE(device);
    device->m_pChannel = &block;
    ASSERT_TRUE(device->Start(true));
    device->m_bStopped = 0;
    int values = 0;
    for (int i = 0; i < 1000 && values == 0; ++i) values = device->Process();
    EXPECT_GT(values, 0);
    ::unsetenv(kReplaySetVariable);
    device.reset();
}

}  // namespace
