// The unit settings record as the configuration screens and the log export
// read it: the bytes of a new record, the upgrade of a stored block, and a
// unit name cut to its field.
#include <gtest/gtest.h>

#include "Shared/Records/ObjConfigDevice.h"

namespace {

TEST(UnitSettingsRecord, ANewRecordSerialisesItsDefaults) {
    const CObjConfigDevice d;
    const std::string bytes = d.Serialized();
    ASSERT_EQ(bytes.size(), 83u);
    EXPECT_EQ(uint8_t(bytes[0]), 40);
    EXPECT_EQ(uint8_t(bytes[1]), 1);
    EXPECT_EQ(uint8_t(bytes[2]), 80);
    std::array<uint8_t, 80> expected{};
    const std::pair<int, uint8_t> set[] = {{1, 1},  {2, 1},  {6, 1},   {7, 1},   {8, 1},  {9, 4},
                                           {10, 2}, {60, 1}, {61, 1}, {62, 100}, {63, 100}, {64, 100}};
    for (const auto& [at, v] : set) expected[size_t(at)] = v;
    for (size_t i = 0; i < 80; ++i) EXPECT_EQ(uint8_t(bytes[3 + i]), expected[i]) << "byte " << i;
}

TEST(UnitSettingsRecord, AStoredBlockIsUpgradedWhenRead) {
    CObjConfigDevice d;
    std::string body = d.Serialized().substr(3);
    body[0] = 1;
    body[62] = 5;  // below the level range of an old block
    ASSERT_TRUE(d.Deserialize(reinterpret_cast<const uint8_t*>(body.data()), uint32_t(body.size())));
    EXPECT_EQ(d.m_Block[0], 3);
    EXPECT_EQ(d.m_Block[62], 100);

    // A body longer than the block: its first 80 bytes count.
    std::string longer = d.Serialized().substr(3) + std::string(40, '\x7F');
    CObjConfigDevice e;
    ASSERT_TRUE(e.Deserialize(reinterpret_cast<const uint8_t*>(longer.data()), uint32_t(longer.size())));
    EXPECT_EQ(e.Serialized(), d.Serialized());
}

TEST(UnitSettingsRecord, TheUnitNameKeepsTwentyCharacters) {
    CObjConfigDevice d;
    d.SetString(1, "Press line 4 - station 12");
    EXPECT_EQ(d.GetString(1), "Press line 4 - stati");
    EXPECT_EQ(d.m_Block[32], 0) << "the terminating zero";
}

}  // namespace
