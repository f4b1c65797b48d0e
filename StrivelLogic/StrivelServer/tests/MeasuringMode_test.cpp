// A capture record that asks for the other measuring mode rebuilds its group
// from the other parser module and tells the clients; one received during the
// start-up load only records the mode. A switch that replaces the objects of
// several groups first stops each of their cycle threads, and lifts only its
// own stop.

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <typeinfo>

#include "Platform/Module.h"
#include "Shared/Records/ObjConfigSC.h"
#include "StrivelLogic/StrivelServer/tests/ChannelHandlers.h"

namespace {

using handlers_test::HandlerTest;
using namespace std::chrono_literals;

std::string KindOf(const CParserBase* parser) { return parser ? typeid(*parser).name() : ""; }

TEST_F(HandlerTest, TimeRecordOnChannelOneSwitchesGroupOneToTime) {
    unit.m_bStartupLoad = 0;
    block->m_nMeasureMode[0] = 2;
    block->m_nMeasureMode[1] = 2;
    auto rec = std::make_shared<CObjConfigSCTime>(1);
    rec->MeasureMode() = 1;
    const std::string before = KindOf(unit.m_pParser[1].get());

    EXPECT_EQ(unit.ApplyCaptureSettings(rec), 1);

    EXPECT_EQ(block->m_nMeasureMode[1], 1);
    EXPECT_EQ(block->m_nMeasureMode[0], 2) << "the other group keeps its mode";
    ASSERT_TRUE(unit.m_pParser[1]);
    EXPECT_NE(KindOf(unit.m_pParser[1].get()), before);
    EXPECT_NE(KindOf(unit.m_pParser[1].get()).find("TimingParser"), std::string::npos);
    EXPECT_EQ(unit.m_pParser[0].get(), parsers[0]) << "group 0's parser is not replaced";
    EXPECT_EQ(unit.m_pParser[1]->m_pChannel, block);
    EXPECT_TRUE(unit.m_pAnalyzer[1]);
    EXPECT_EQ(block->m_spConfigTime[1].load(), rec) << "the received record becomes the channel's";
    EXPECT_EQ(unit.m_bGroupSuspended[1], 0);
    EXPECT_EQ(block->m_bGroupHeld[1], 0);

    std::vector<std::string> modes;
    std::vector<int> generics;
    CmdPtr cmd;
    while (unit.m_qOutA.try_dequeue(cmd)) {
        const std::string hex = testsupport::Hex(cmd->Serialize());
        // The new analyzer's own learning notice is not the switch's.
        if (hex.rfind("14 ", 0) == 0 && hex.rfind("14 63 ", 0) != 0) modes.push_back(hex);
        if (cmd->Code() == CMD_GENERIC && cmd->m_nLength >= 2) {
            CObjCmdGeneric generic;
            if (generic.Deserialize(cmd->m_pData.get() + 2, cmd->m_nLength - 2)) {
                generics.push_back(generic.m_nSubCommand);
                modes.push_back("generic");
            }
        }
    }
    EXPECT_EQ(modes, (std::vector<std::string>{"14 62 02", "generic", "14 0B 01"}));
    EXPECT_EQ(generics, (std::vector<int>{GEN_MEASURE_MODE_SWITCHED}));
    std::vector<std::string> self = SelfPosted();
    ASSERT_EQ(self.size(), 1u);
    EXPECT_EQ(self[0].substr(0, 2), "66") << "a bare state request";
}

TEST_F(HandlerTest, SwitchToDistanceWithoutItsAnalyzerModuleLeavesTheGroupSuspended) {
    unit.m_bStartupLoad = 0;
    block->m_nMeasureMode[0] = 1;
    block->m_nMeasureMode[1] = 1;
    auto rec = std::make_shared<CObjConfigSCTime>(1);
    rec->MeasureMode() = 2;

    EXPECT_EQ(unit.ApplyCaptureSettings(rec), 1);

    EXPECT_EQ(block->m_nMeasureMode[1], 2);
    EXPECT_NE(KindOf(unit.m_pParser[1].get()).find("StrokeParser"), std::string::npos);
    EXPECT_TRUE(block->m_spConfigDistance[1].load()) << "default distance settings from the parser module";
    EXPECT_FALSE(block->m_spConfigTime[1].load());
    if (!unit.m_pAnalyzer[1]) {
        // Without the distance analyzer module the group waits for a later command.
        EXPECT_EQ(unit.m_bGroupSuspended[1], 1);
        EXPECT_EQ(block->m_bGroupHeld[1], 1);
        EXPECT_EQ(Modes(), (std::vector<std::string>{"14 62 02"}));
    }
}

// Where a cycle thread is held inside its parser; it outlives the parser.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool inside = false;
    bool open = false;
    bool destroyedInside = false;  // the parser was destroyed while a thread was in it
};

// Holds the cycle thread that feeds it inside AddPoints until the gate opens.
class HeldParser : public CParserBase {
public:
    explicit HeldParser(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
    ~HeldParser() override {
        std::lock_guard lock(m_gate->m);
        if (m_gate->inside) m_gate->destroyedInside = true;
    }
    bool AddPoints(double*, int) override {
        const std::shared_ptr<Gate> gate = m_gate;  // this parser may be gone when the gate opens
        std::unique_lock lock(gate->m);
        gate->inside = true;
        gate->cv.notify_all();
        gate->cv.wait(lock, [&] { return gate->open; });
        gate->inside = false;
        return false;
    }
    void ClearCurve() override {}
    void AttachSource(void*) override {}
    void ResetChannel(int) override {}

private:
    std::shared_ptr<Gate> m_gate;
};

// Unit mode 12: a record of channel 0 switches group 0, and the objects of every group with it.
struct TwoGroupSwitch : HandlerTest {
    void SetUp() override {
        HandlerTest::SetUp();
        unit.m_bStartupLoad = 0;
        unit.m_nUnitMode = 12;
        block->m_nBlockUnitMode = 12;
        block->m_nMeasureMode[0] = 2;
    }
    void TearDown() override {
        {
            std::lock_guard lock(gate->m);
            gate->open = true;
        }
        gate->cv.notify_all();
        // As the server's stop does: the flag, then the wake of the waiting loops.
        unit.m_bStop = 1;
        unit.WakeLoops();
        if (cycle.joinable()) cycle.join();
    }
    // Group 1's cycle thread, held inside its parser with a batch.
    void HoldGroupOne() {
        unit.m_pParser[1] = AdoptModuleObject<CParserBase>(new HeldParser(gate));
        cycle = std::thread([this] { unit.ChannelCycleThread(1); });
        auto batch = std::make_shared<stReadData>();
        batch->pValues.reset(new double[3]{0.1, 1.0, 0.1});
        batch->nCount = 3;
        unit.m_qPoints[1].enqueue(batch);
        std::unique_lock lock(gate->m);
        ASSERT_TRUE(gate->cv.wait_for(lock, 10s, [&] { return gate->inside; })) << "group 1 took no batch";
    }
    void OpenGate() {
        {
            std::lock_guard lock(gate->m);
            gate->open = true;
        }
        gate->cv.notify_all();
    }
    static std::shared_ptr<CObjConfigSCTime> ToTime() {
        auto rec = std::make_shared<CObjConfigSCTime>(0);
        rec->MeasureMode() = 1;
        return rec;
    }

    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::thread cycle;
};

TEST_F(TwoGroupSwitch, WaitsForAnotherGroupsCycleThreadBeforeReplacingItsParser) {
    HoldGroupOne();
    ASSERT_FALSE(HasFatalFailure());
    // The command loop's part, on a thread of its own: it must wait for group 1.
    auto switched = std::async(std::launch::async, [this] { return unit.ApplyCaptureSettings(ToTime()); });
    EXPECT_EQ(switched.wait_for(300ms), std::future_status::timeout)
        << "the switch went on while group 1's cycle thread was inside its parser";
    {
        std::lock_guard lock(gate->m);
        EXPECT_FALSE(gate->destroyedInside) << "group 1's parser was destroyed under its cycle thread";
    }
    OpenGate();
    ASSERT_EQ(switched.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(switched.get(), 1);

    EXPECT_FALSE(gate->destroyedInside);
    for (int g = 0; g < 3; ++g) {
        SCOPED_TRACE("group " + std::to_string(g));
        EXPECT_NE(KindOf(unit.m_pParser[g].get()).find("TimingParser"), std::string::npos);
        EXPECT_TRUE(unit.m_pAnalyzer[g]);
        EXPECT_EQ(unit.m_bGroupSuspended[g], 0) << "the cycle thread takes samples again";
        EXPECT_EQ(unit.m_bModeSwitching[g], 0);
    }
}

// A cycle thread sleeps until its group's next batch; a group whose box sends
// nothing must still confirm a suspension, or the switch replaces its objects unconfirmed.
TEST_F(TwoGroupSwitch, SilentGroupsCycleThreadConfirmsTheSuspension) {
    HoldGroupOne();
    ASSERT_FALSE(HasFatalFailure());
    OpenGate();
    // The batch is done and no other comes: the thread goes to sleep.
    for (int i = 0; i < 1000; ++i) {
        {
            std::lock_guard lock(gate->m);
            if (!gate->inside) break;
        }
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(20ms);
    const uint32_t seen = unit.m_nSuspendSeen[1].load();
    unit.PauseGroupsAndWait(1u << 1);
    EXPECT_NE(unit.m_nSuspendSeen[1].load(), seen) << "the switch went on without the cycle thread's pass";
    unit.m_bModeSwitching[1] = 0;
}

TEST_F(TwoGroupSwitch, SwitchThatEndsEarlyLeavesEveryGroupItStoppedSuspended) {
    block->m_nMeasureMode[0] = 1;
    // A distance module without its analyzer factory ends the switch after the new parsers.
    unit.m_hLvdtEvaluator = platform::Module::Load("TimingParser");
    ASSERT_TRUE(unit.m_hLvdtEvaluator);
    auto rec = std::make_shared<CObjConfigSCDistance>(0);
    rec->MeasureMode() = 2;

    EXPECT_EQ(unit.ApplyCaptureSettings(rec), 1);

    ASSERT_FALSE(unit.m_pAnalyzer[1]) << "the switch did not end at the analyzers";
    for (int g = 0; g < 3; ++g) {
        SCOPED_TRACE("group " + std::to_string(g));
        EXPECT_EQ(unit.m_bGroupSuspended[g], 1) << "no samples for the half replaced objects";
        EXPECT_EQ(unit.m_bModeSwitching[g], 0);
    }
    unit.SetGroupAlarm(1, false, 0);
    EXPECT_EQ(unit.m_bGroupSuspended[1], 0) << "a later command lifts the suspension";
}

// Suspensions from before the switch (a group's alarm) stay; the switch lifts only its own.
struct SuspendedBefore {
    const char* name;
    bool group[2];
};

class SwitchKeepsSuspensions : public TwoGroupSwitch, public ::testing::WithParamInterface<SuspendedBefore> {};

TEST_P(SwitchKeepsSuspensions, AfterTheSwitch) {
    HoldGroupOne();
    ASSERT_FALSE(HasFatalFailure());
    for (int g = 0; g < 2; ++g) unit.m_bGroupSuspended[g] = GetParam().group[g] ? 1 : 0;
    auto switched = std::async(std::launch::async, [this] { return unit.ApplyCaptureSettings(ToTime()); });
    std::this_thread::sleep_for(50ms);  // the switch waits for the held thread meanwhile
    OpenGate();
    ASSERT_EQ(switched.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(switched.get(), 1);

    EXPECT_FALSE(gate->destroyedInside);
    for (int g = 0; g < 2; ++g)
        EXPECT_EQ(unit.m_bGroupSuspended[g], GetParam().group[g] ? 1 : 0) << "group " << g;
    EXPECT_EQ(unit.m_bGroupSuspended[2], 0);
}

INSTANTIATE_TEST_SUITE_P(Groups, SwitchKeepsSuspensions,
                         ::testing::Values(SuspendedBefore{"None", {false, false}},
                                           SuspendedBefore{"SwitchedGroup", {true, false}},
                                           SuspendedBefore{"OtherGroup", {false, true}},
                                           SuspendedBefore{"Both", {true, true}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandlerTest, RecordDuringStartupLoadOnlySetsTheMode) {
    block->m_nMeasureMode[1] = 2;
    auto rec = std::make_shared<CObjConfigSCTime>(1);
    rec->MeasureMode() = 1;
    rec->Common().sensorType = 11;

    EXPECT_EQ(unit.ApplyCaptureSettings(rec), 0);

    EXPECT_EQ(block->m_nMeasureMode[1], 1);
    EXPECT_EQ(unit.m_pParser[1].get(), parsers[1]);
    EXPECT_EQ(unit.m_nInputType[1], 1);
    EXPECT_TRUE(Posted().empty());
    EXPECT_TRUE(SelfPosted().empty());
}

TEST_F(HandlerTest, VoltageSourceChangesTheInputTypeWithoutASwitch) {
    unit.m_bStartupLoad = 0;
    block->m_nMeasureMode[0] = 2;
    block->m_spConfigDistance[0] = std::make_shared<CObjConfigSCDistance>(0);
    auto rec = std::make_shared<CObjConfigSCDistance>(0);
    rec->MeasureMode() = 2;
    rec->Common().sensorType = 11;

    EXPECT_EQ(unit.ApplyCaptureSettings(rec), 2);

    EXPECT_EQ(unit.m_nInputType[0], 1);
    EXPECT_EQ(device->m_nInputType[0], 1);
    EXPECT_EQ(block->m_spConfigDistance[0].load(), rec);
    EXPECT_EQ(unit.m_pParser[0].get(), parsers[0]);
    EXPECT_TRUE(Modes().empty());
}

}  // namespace
