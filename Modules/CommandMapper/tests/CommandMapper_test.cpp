// CommandMapper loaded by name: one record class per code, the index from the
// index byte, and refusal of commands that are not sound records.

#include "tests/support/SourcePath.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "Platform/Module.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/CommandMapperBase.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigLearnRef.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjConfigPartProfile.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjConfigSC.h"
#include "Shared/Records/ObjDefault.h"
#include "Shared/Records/ObjRTGeneric.h"

namespace {

// Fixture that loads the mapper module by name for each test and builds two mappers from its
// factory. m_mapper serves most tests; m_tdm differs only in the first factory argument, 10
// instead of 1, which is the unit mode that decides how older post-analysis blocks are upgraded.
class CommandMapper : public ::testing::Test {
protected:
    void SetUp() override {
        m_module = platform::Module::Load("CommandMapper");
        ASSERT_TRUE(m_module) << "CommandMapper.so beside the test";
        auto* factory = m_module->Function<GetCommandMapperFn>(kGetCommandMapper);
        ASSERT_TRUE(factory);
        m_mapper = factory(1, 2);
        m_tdm = factory(10, 2);
        ASSERT_TRUE(m_mapper && m_tdm);
    }
    // The mappers run code that lives in the loaded module, so they are dropped here while it is
    // still loaded. This also runs after a failed SetUp, where resetting an empty pointer does
    // nothing.
    void TearDown() override {
        m_mapper.reset();
        m_tdm.reset();
    }

    // Wraps the bytes in a command that lives only for this call, so what the tests examine is a
    // record that has outlived its command. Without a mapper argument the unit mode 1 mapper
    // decodes.
    std::unique_ptr<CObjConfig> Decode(const std::string& serialized, CCommandMapperBase* mapper = nullptr) {
        const CmdPtr cmd = MakeCommand(serialized);
        return (mapper ? mapper : m_mapper.get())->Decode(cmd.get());
    }

    // Declared before the mappers, because members are destroyed in reverse order and the module
    // has to go last.
    std::unique_ptr<platform::Module> m_module;
    std::shared_ptr<CCommandMapperBase> m_mapper;
    std::shared_ptr<CCommandMapperBase> m_tdm;
};

template <class T>
bool Is(const CObjConfig* r) {
    // A null record gives false as well, and a class derived from T would pass.
    return dynamic_cast<const T*>(r) != nullptr;
}

TEST_F(CommandMapper, EveryCodeGivesItsClass) {
    // The class check is stored as a plain function pointer to an instantiation of Is, so one
    // table can hold a different expected class in each row.
    struct Case {
        const char* what;
        std::shared_ptr<CObjConfig> record;
        bool (*isClass)(const CObjConfig*);
    };
    // Sets the index after construction and hands back the same pointer with its concrete type,
    // which then converts to the base pointer the table stores.
    auto at = [](auto record, int32_t index) {
        record->m_nIndex = index;
        return record;
    };
    auto gui = std::make_shared<CObjConfigGUI>(5);
    gui->Reset();
    auto generic = std::make_shared<CObjCmdGeneric>(41, std::string("line 3"));
    auto analysis = std::make_shared<CObjConfigPostAnalysis>(2, 1);
    analysis->Reset();
    analysis->m_Block.version = RECORD_VERSION_POST_ANALYSIS;  // read back unchanged
    const uint8_t name[] = {'d', 'e', 'f'};
    const Case cases[] = {
        {"30 time", at(std::make_shared<CObjConfigSCTime>(), 19), Is<CObjConfigSCTime>},
        {"31 post-analysis", analysis, Is<CObjConfigPostAnalysis>},
        {"32 learn", at(std::make_shared<CObjConfigLearnRef>(), 1), Is<CObjConfigLearnRef>},
        {"33 distance", at(std::make_shared<CObjConfigSCDistance>(), 0), Is<CObjConfigSCDistance>},
        {"36 inputs", std::make_shared<CObjConfigMachineInputs>(), Is<CObjConfigMachineInputs>},
        {"37 outputs", std::make_shared<CObjConfigMachineOutputs>(), Is<CObjConfigMachineOutputs>},
        {"39 real-time", std::make_shared<CObjRTGeneric>(1), Is<CObjRTGeneric>},
        {"40 unit settings", std::make_shared<CObjConfigDevice>(), Is<CObjConfigDevice>},
        {"55 generic", generic, Is<CObjCmdGeneric>},
        {"60 display", gui, Is<CObjConfigGUI>},
        {"65 part options", at(std::make_shared<CObjConfigPartProfileOptions>(), 2), Is<CObjConfigPartProfileOptions>},
        {"66 part data", at(std::make_shared<CObjConfigPartProfileData>(), 1), Is<CObjConfigPartProfileData>},
        {"90 defaults", std::make_shared<CObjDefault>(0, uint8_t(250), name, uint8_t(3)), Is<CObjDefault>},
    };
    // Round trip of each row: serialise, decode, then compare class, index and code. Byte 0 of the
    // serialised form is the code, so it has to equal TypeCode(). Comparing the second
    // serialisation with the first also covers fields that have no check of their own.
    for (const auto& c : cases) {
        const std::string bytes = c.record->Serialized();
        auto decoded = Decode(bytes);
        ASSERT_TRUE(decoded) << c.what;
        EXPECT_TRUE(c.isClass(decoded.get())) << c.what;
        EXPECT_EQ(decoded->m_nIndex, c.record->m_nIndex) << c.what;
        EXPECT_EQ(decoded->TypeCode(), uint8_t(bytes[0])) << c.what;
        if (bytes[0] != CMD_CONFIG_DEVICE) {  // the unit settings are raised to format 3 when read
            EXPECT_EQ(decoded->Serialized(), bytes) << c.what;
        }
    }
    // The first constructor argument is 0, yet the record comes back with the index for all
    // channels. The name is three characters without a terminator, so its length has to come from
    // the count passed beside it.
    auto defaults = Decode(std::make_shared<CObjDefault>(0, uint8_t(250), name, uint8_t(3))->Serialized());
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->m_nIndex, RECORD_INDEX_ALL);
    EXPECT_EQ(static_cast<CObjDefault&>(*defaults).Name(), "def");
}

TEST_F(CommandMapper, CodesWithoutARecordGiveNull) {
    for (int code : {1, 2, 3, 20, 21, 38, 50, 99, 100, 250}) {
        // The braces build a three-byte string: the code, index byte 1 and a zero byte. A refusal
        // therefore cannot be put down to an absent index byte.
        const std::string bytes{char(code), 1, 0};
        EXPECT_FALSE(Decode(bytes)) << code;
    }
    EXPECT_FALSE(m_mapper->Decode(nullptr));
}

// Starts from sound serialised records and damages them. The layout is code in byte 0, index in
// byte 1 and, for the fixed blocks, size in byte 2 with the body from byte 3. Index bytes count
// from 1: 0 is refused although index 0 round-trips, and 21 is past the last of 20 channels.
TEST_F(CommandMapper, UnsoundRecordsAreRefused) {
    const std::string learn = CObjConfigLearnRef(3).Serialized();
    const std::string generic = CObjCmdGeneric(5, std::string("ab")).Serialized();
    CObjConfigPartProfileOptions opt(1);
    opt.m_strText[0] = "xyz";
    const std::string options = opt.Serialized();
    // Takes the string by value, so the sound original stays intact for the following cases. The
    // offset must lie inside the string.
    auto with = [](std::string s, size_t at, char v) {
        s[at] = v;
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Offsets 9 and 24 hold text counts. Raising the first to 9 when the text is only "ab", or the
    // second to 20 when it is "xyz", would make a decoder that trusts the count read beyond the
    // record.
    const Case cases[] = {
        {"code alone", learn.substr(0, 1)},
        {"index byte without a size byte", learn.substr(0, 2)},
        {"index byte 0", with(learn, 1, 0)},
        {"index beyond 20 channels", with(learn, 1, 21)},
        {"a per-channel record for every channel", with(learn, 1, char(255))},
        {"a group record beyond 3 groups", with(options, 1, 4)},
        {"fixed block cut short", learn.substr(0, 40)},
        {"fixed block with trailing bytes", learn + "xx"},
        {"size byte below the body", with(learn, 2, 40)},
        {"size byte above the block", with(with(learn, 2, 52), 1, 1) + "zz"},
        {"generic without the variable marker", with(generic, 2, 7)},
        {"generic text count past the end", with(generic, 9, 9)},
        {"part options size byte that lies", with(options, 2, char(options[2] + 1))},
        {"part options text past the end", with(options, 24, 20)},
    };
    for (const auto& c : cases) EXPECT_FALSE(Decode(c.bytes)) << c.what;

    // A shorter fixed block whose size byte matches is an older version, and is read.
    std::string v0(50, '\0');
    // The 3 at byte 10 of the old block must read back as 180, sixty times as much, so the upgrade
    // converts the value and does not merely copy it.
    v0[10] = 3;
    // Only the first 14 of the 50 bytes are sent, and size byte 14 agrees with them, which makes a
    // record of 17 bytes.
    auto older = Decode(std::string{char(CMD_CONFIG_LEARN), 1, 14} + v0.substr(0, 14));
    ASSERT_TRUE(older);
    EXPECT_EQ(older->GetUInt(0), 180u);
    // The older 54-byte outputs layout.
    auto oldOutputs = Decode(std::string{char(CMD_CONFIG_MACHINE_OUTPUTS), 1, 54} + std::string(54, '\x02'));
    // Every old byte is 2, so the check below at block offset 32 shows that a value was carried
    // there, but not which old byte it came from.
    ASSERT_TRUE(oldOutputs);
    EXPECT_EQ(static_cast<CObjConfigMachineOutputs&>(*oldOutputs).m_Block[1 + 23 + 8], 2);
}

TEST_F(CommandMapper, PostAnalysisUpgradeFollowsTheUnitMode) {
    // Four steps up from this source file: tests, CommandMapper, Modules, then the root that holds
    // Shared.
    std::ifstream in(testpaths::SourcePath(__FILE__).parent_path().parent_path().parent_path().parent_path() /
                         "Shared/tests/data/post-analysis-v0-block.bin",
                     std::ios::binary);
    const std::string v0((std::istreambuf_iterator<char>(in)), {});
    // An unopened file would leave the string empty, so this stops the test before a size byte of
    // 101 is put in front of the wrong data.
    ASSERT_EQ(v0.size(), 101u);
    const std::string bytes = std::string{char(CMD_CONFIG_POST_ANALYSIS), 1, 101} + v0;
    // The same bytes go through both mappers, so a difference in the result can only come from the
    // mapper's settings.
    auto krm = Decode(bytes);
    auto tdm = Decode(bytes, m_tdm.get());
    ASSERT_TRUE(krm && tdm);
    EXPECT_EQ(static_cast<CObjConfigPostAnalysis&>(*krm).m_Block.method[0], 5);
    EXPECT_EQ(static_cast<CObjConfigPostAnalysis&>(*tdm).m_Block.method[0], 2) << "unit mode 10 turns method 5 into 2";
}

}  // namespace
