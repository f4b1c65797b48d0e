// ChannelVZK loaded by name: the channel block it makes, the display defaults
// and the curve converter, which inverts the curve record's encoder.

#include <gtest/gtest.h>

#include <functional>

#include "Platform/Module.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ChannelBase.h"
#include "Shared/Contracts/ConvertCmdBase.h"

namespace {

// Loads the module anew for each test and looks up its three exports; a missing one ends the test
// in SetUp.
class ChannelVZK : public ::testing::Test {
protected:
    void SetUp() override {
        m_module = platform::Module::Load("ChannelVZK");
        ASSERT_TRUE(m_module) << "ChannelVZK.so beside the test";
        m_getChannel = m_module->Function<GetChannelFn>(kGetChannel);
        m_getGUI = m_module->Function<GetConfigGUIFn>(kGetConfigGUI);
        auto* getConvert = m_module->Function<GetConvertCmdFn>(kGetConvertCmd);
        ASSERT_TRUE(m_getChannel && m_getGUI && getConvert);
        m_convert = getConvert();
        ASSERT_TRUE(m_convert);
    }
    // The converter's code lives in the module, so it is released here while the module is still
    // loaded.
    void TearDown() override { m_convert.reset(); }

    // Declared first and therefore destroyed last, after m_convert.
    std::unique_ptr<platform::Module> m_module;
    GetChannelFn* m_getChannel = nullptr;
    GetConfigGUIFn* m_getGUI = nullptr;
    std::shared_ptr<CConvertCmdBase> m_convert;
};

TEST_F(ChannelVZK, MakesAResetBlockForTheUnitMode) {
    struct Case {
        uint8_t unitMode;
        uint8_t groups;
        int32_t notice;
    };
    // Modes 1 and 3 are their own group count, 11 is a one-group mode, and 20 and 22 run two
    // groups. Mode 11 is also the one here whose notice is 100 and not 10.
    for (auto c : {Case{1, 1, 10}, Case{3, 3, 10}, Case{11, 1, 100}, Case{20, 2, 10}, Case{22, 2, 10}}) {
        uint8_t mode = c.unitMode, hardware = 2;
        // The export returns a block the caller owns; the unique_ptr deletes it within the loop,
        // before the module goes.
        std::unique_ptr<CChannelBase> block(m_getChannel(&mode, &hardware));
        ASSERT_TRUE(block);
        EXPECT_EQ(block->m_nGroups, c.groups) << int(c.unitMode);
        EXPECT_EQ(block->m_nBlockUnitMode, c.unitMode);
        EXPECT_EQ(block->m_nHardwareKind, 2);
        EXPECT_EQ(block->m_nOutputCount, 6);
        for (int ch = 0; ch < CChannelBase::kChannels; ++ch) {
            EXPECT_EQ(block->m_ChannelRec[ch].startIndexMode, 2);
            EXPECT_EQ(block->m_ChannelRec[ch].startThreshold, 100);
            EXPECT_EQ(block->m_ChannelRec[ch].modeNotice, c.notice) << int(c.unitMode);
        }
        // Checked for every group of the block, including those the unit mode does not run.
        for (int g = 0; g < CChannelBase::kGroups; ++g) EXPECT_EQ(block->m_nMeasureMode[g], 1);
    }
}

TEST_F(ChannelVZK, DisplayDefaults) {
    auto gui = m_getGUI(3);
    ASSERT_TRUE(gui);
    EXPECT_EQ(gui->m_nIndex, 3);
    const std::string bytes = gui->Serialized();
    EXPECT_EQ(bytes.size(), 164u);
    // The index byte holds the index plus one, so channel 3 is written as 4.
    EXPECT_EQ(uint8_t(bytes[1]), 4);
    EXPECT_EQ(gui->GetWString(0), "N");
    EXPECT_DOUBLE_EQ(gui->GetDouble(2), 1000.0);
    // One index above the channels and one below them: both must give a null pointer, not a
    // default record.
    EXPECT_FALSE(m_getGUI(20));
    EXPECT_FALSE(m_getGUI(-1));
}

// Encodes a curve, decodes the command made from its bytes and encodes the result again; both
// encodings must be equal.
TEST_F(ChannelVZK, ConverterInvertsTheCurveEncoder) {
    // The fills cover fractions, the ends of the 16-bit range, the last channel, a learn curve, a
    // set of block fields and a curve without points.
    std::vector<std::function<void(CObjCurveVZK&)>> fills = {
        [](CObjCurveVZK& c) { c.m_Points = {1000.7, 2}; },
        [](CObjCurveVZK& c) {
            c.m_nChannel = 19;
            c.m_bLearn = 1;
            c.SetPartName("P-77");
            c.m_Points = {-5, 0, 32767, -32768};
            c.m_Block.sequence = 250;
            c.m_Block.timeStamp = 1700000000;
            c.SetMarker1(12);
            c.SetMarker2(3);
        },
        [](CObjCurveVZK& c) {
            c.m_nChannel = 4;
            c.m_nStartIndex = 100;
            c.m_nPeakCentre = 4000;
            c.m_Block.peak = 785.5f;
            c.m_Block.status[0] = 0x11;
            c.m_Block.cdaL = 650;
        },
        [](CObjCurveVZK& c) { c.m_nChannel = 2; },  // no points at all
    };
    for (size_t i = 0; i < fills.size(); ++i) {
        CObjCurveVZK curve;
        fills[i](curve);
        const std::string bytes = curve.Serialized();
        const CmdPtr cmd = MakeCommand(bytes);
        std::shared_ptr<CObjCurveBase> out;
        // The 0 is a null trend pointer, so no trend point is asked for.
        ASSERT_TRUE(m_convert->DecodeCurve(out, cmd.get(), 0, nullptr)) << i;
        ASSERT_TRUE(out) << i;
        EXPECT_EQ(out->m_nChannel, curve.m_nChannel) << i;
        EXPECT_EQ(out->m_bLearn, curve.m_bLearn) << i;
        std::vector<double> truncated;
        // Points travel as 16-bit whole numbers: 1000.7 comes back as 1000, while 32767 and -32768
        // come back unchanged.
        for (double p : curve.m_Points) truncated.push_back(double(int16_t(int32_t(p))));
        EXPECT_EQ(out->m_Points, truncated) << i;
        // Equal bytes also cover the fields not compared one by one, such as the part name and the
        // markers.
        EXPECT_EQ(out->Serialized(), bytes) << i;
        EXPECT_EQ(out->IsPass(), curve.IsPass()) << i;
    }
}

TEST_F(ChannelVZK, ConverterRefusesWhatIsNotACurve) {
    CObjCurveVZK curve(1, 0);
    curve.m_Points = {1, 2, 3};
    const std::string good = curve.Serialized();
    // Both start as copies of a sound curve and have one header byte set to zero: byte 1 is the
    // index, byte 2 the size.
    std::string index0 = good, badSize = good;
    index0[1] = 0;
    badSize[2] = 0;
    // Besides the two zeroed headers: a command of another code, a curve cut to 50 bytes, and one
    // short of its last byte.
    const std::string cases[] = {
        std::string{char(CMD_MODE), 1, 2},
        good.substr(0, 50),
        index0,
        badSize,
        good.substr(0, good.size() - 1),
    };
    for (const auto& bytes : cases) {
        const CmdPtr cmd = MakeCommand(bytes);
        // `out` starts with an object, so the check below proves that a refusal clears it.
        std::shared_ptr<CObjCurveBase> out = std::make_shared<CObjCurveVZK>();
        EXPECT_FALSE(m_convert->DecodeCurve(out, cmd.get(), 0, nullptr));
        EXPECT_FALSE(out) << "a refused curve leaves no object behind";
    }
    std::shared_ptr<CObjCurveBase> out;
    // A null command is refused as well, without being read.
    EXPECT_FALSE(m_convert->DecodeCurve(out, nullptr, 0, nullptr));
}

}  // namespace
