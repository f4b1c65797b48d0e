// A capture record that asks for the other measuring mode rebuilds its group
// from the other parser module and tells the clients; one received during the
// start-up load only records the mode.

#include <typeinfo>

#include "Shared/Records/ObjConfigSC.h"
#include "StrivelLogic/StrivelServer/tests/ChannelHandlers.h"

namespace {

using handlers_test::HandlerTest;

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
