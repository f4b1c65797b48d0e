// The post-analysis record: presets, the upgrade of older blocks, and the
// accessors the analyzer and the screens read.

#include <gtest/gtest.h>

#include <vector>

#include "RecordTestUtil.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"

using rectest::Hex;

namespace {

// Widened to int so that GoogleTest compares whole arrays and prints the uint8_t ones as numbers.
std::vector<int> V(const uint16_t (&a)[3]) { return {a[0], a[1], a[2]}; }
std::vector<int> V(const uint8_t (&a)[3]) { return {a[0], a[1], a[2]}; }
using Ints = std::vector<int>;

// The unit type given to the constructor decides which preset Reset loads. Types 1 and 21 get
// version 5 with method 5 and differ only in the end of the third region, 900 against 990; types
// 10 and 20 share a version 7 preset with method 2.
TEST(ObjConfigPostAnalysis, ResetChoosesThePresetOfTheUnitType) {
    struct Case {
        uint8_t unitType;
        uint8_t version;
        Ints method, regionTo;
        int cdaLimit;
    };
    const Case cases[] = {
        {1, 5, {5, 5, 5}, {300, 900, 900}, 1250},
        {21, 5, {5, 5, 5}, {300, 900, 990}, 1250},
        {10, 7, {2, 2, 2}, {350, 650, 995}, 0},
        {20, 7, {2, 2, 2}, {350, 650, 995}, 0},
    };
    for (const auto& c : cases) {
        CObjConfigPostAnalysis pa(0, c.unitType);
        pa.Reset();
        EXPECT_EQ(pa.m_Block.version, c.version) << int(c.unitType);
        EXPECT_EQ(V(pa.m_Block.method), c.method) << int(c.unitType);
        EXPECT_EQ(V(pa.m_Block.regionTo), c.regionTo) << int(c.unitType);
        EXPECT_EQ(pa.m_Block.cdaLimit, c.cdaLimit) << int(c.unitType);
        // The extra parentheses are needed: without them the preprocessor would split the braces
        // at their commas into separate macro arguments.
        EXPECT_EQ(V(pa.m_Block.pluginId), (Ints{2, 2, 2}));
    }
}

// SetByte with id 100 applies a preset on top of the current block. Each case states its changes
// on a copy of the base block, and the encoded blocks are compared whole, so a preset that touches
// one field more fails. The unknown preset 77 must change nothing.
TEST(ObjConfigPostAnalysis, SmallPresetsChangeOnlyTheirItems) {
    CObjConfigPostAnalysis base(0, 1);
    base.Reset();
    struct Case {
        uint8_t preset;
        void (*expect)(stPostAnalysisBlock&);
    };
    const Case cases[] = {
        {11, [](stPostAnalysisBlock& b) { b.regionTo[2] = 1000; }},
        {50, [](stPostAnalysisBlock& b) {
             b.mismatchFlags = 0;
             b.optionByte = 30;
             b.mismatchWeight[0] = 200, b.mismatchWeight[1] = 200, b.mismatchWeight[2] = 100;
         }},
        {51, [](stPostAnalysisBlock& b) { b.cdaNegFactor[0] = b.cdaNegFactor[1] = b.cdaNegFactor[2] = 10; }},
        {112, [](stPostAnalysisBlock& b) {
             b.method[0] = 4, b.method[1] = 0, b.method[2] = 0;
             b.upperLimit[0] = 1000;
             b.lowerLimit[0] = 500;
             b.regionFrom[0] = 1000;
         }},
        {77, [](stPostAnalysisBlock&) {}},
    };
    for (const auto& c : cases) {
        CObjConfigPostAnalysis pa(0, 1);
        pa.CopyFrom(&base);
        pa.SetByte(100, c.preset);
        stPostAnalysisBlock expected = base.m_Block;
        c.expect(expected);
        // Hex of the full encoding covers fields that no case names, including the reserved bytes.
        EXPECT_EQ(Hex(strivel::EncodeBlock(pa.m_Block)), Hex(strivel::EncodeBlock(expected))) << int(c.preset);
    }
}

// Reading an old block runs the upgrade steps one after another, and later steps work on the
// results of earlier ones. The second cdaNegFactor shows this: 10 from preset 51, 100 after the
// multiplication, then 18. Changing the order of the steps would change such values.
TEST(ObjConfigPostAnalysis, VersionZeroBlockEndsAtVersionNine) {
    const std::string v0 = rectest::ReadFixture("post-analysis-v0-block.bin");
    ASSERT_EQ(v0.size(), 101u);
    CObjConfigPostAnalysis pa(2, 1);
    ASSERT_TRUE(rectest::ReadRaw(pa, v0));
    const auto& b = pa.m_Block;
    EXPECT_EQ(b.version, 9);
    EXPECT_EQ(b.mismatchFlags, 0) << "preset 50";
    EXPECT_EQ(b.optionByte, 30) << "preset 50";
    EXPECT_EQ(V(b.mismatchWeight), (Ints{200, 200, 100})) << "preset 50";
    EXPECT_EQ(V(b.cdaNegFactor), (Ints{100, 18, 100})) << "preset 51, then x10 for method 5, then region 2 = 18";
    EXPECT_EQ(V(b.regionTo), (Ints{300, 900, 900})) << "region 3 limited to 900";
    EXPECT_EQ(b.dynBase, 30);
    EXPECT_EQ(b.dynHistory, 16);
    EXPECT_EQ(b.dynSigmaFactor, 35);
    EXPECT_EQ(b.dynWarmup, 5);
    EXPECT_EQ(V(b.cdaPosFactor), (Ints{10, 10, 10}));
    EXPECT_EQ(V(b.mismatchNegFactor), (Ints{10, 10, 10}));
    EXPECT_EQ(V(b.mismatchPosFactor), (Ints{10, 10, 10}));
    EXPECT_EQ(b.mismatchSignBits, 4);
    EXPECT_EQ(V(b.method), (Ints{5, 5, 5})) << "unit type 1 keeps method 5";
    EXPECT_EQ(V(b.upperLimit), (Ints{600, 100, 70})) << "untouched by the upgrade";
    EXPECT_EQ(b.cdaLimit, 1250);

    // The same bytes give other results for another unit type, so the record must know its unit
    // type before it reads.
    CObjConfigPostAnalysis tdm(2, 10);
    ASSERT_TRUE(rectest::ReadRaw(tdm, v0));
    EXPECT_EQ(V(tdm.m_Block.method), (Ints{2, 2, 2})) << "unit type 10 turns method 5 into 2";

    CObjConfigPostAnalysis wide(2, 22);
    ASSERT_TRUE(rectest::ReadRaw(wide, v0));
    // Unit type 22 keeps the third region up to 990, where type 1 is limited to 900.
    EXPECT_EQ(wide.m_Block.regionTo[2], 990);
}

TEST(ObjConfigPostAnalysis, CurrentBlockIsTakenUnchangedAndPresetsUpgradeOnRead) {
    CObjConfigPostAnalysis pa(0, 1);
    pa.Reset();
    // Reset leaves version 5, which the reader would upgrade. Version 9 is the current one, so the
    // bytes must come back untouched.
    pa.m_Block.version = 9;
    pa.m_Block.mismatchNegFactor[1] = 3;
    // A reserved byte has to survive the round trip too.
    pa.m_Block.reserved95[5] = 0xEE;
    const std::string bytes = pa.Serialized();
    // Code 1F, index 0 plus one, body size 0x65 (101 bytes), then the version as the first body
    // byte.
    EXPECT_EQ(Hex(bytes.substr(0, 4)), "1F 01 65 09");
    CObjConfigPostAnalysis back(0, 1);
    ASSERT_TRUE(rectest::ReadBody(back, bytes));
    EXPECT_EQ(Hex(back.Serialized()), Hex(bytes));

    // A reset record leaves preset 1's version 5; its reader brings it to 9.
    CObjConfigPostAnalysis preset(0, 1);
    preset.Reset();
    CObjConfigPostAnalysis read(0, 1);
    ASSERT_TRUE(rectest::ReadBody(read, preset.Serialized()));
    EXPECT_EQ(read.m_Block.version, 9);
    EXPECT_EQ(V(read.m_Block.mismatchPosFactor), (Ints{10, 10, 10}));
}

// A body of four bytes sets the version and the three methods. Fields it does not reach keep their
// previous values: 99, which was set by hand, and 600, which came from Reset.
TEST(ObjConfigPostAnalysis, ShortBodyFillsTheStartAndKeepsTheRest) {
    CObjConfigPostAnalysis pa(0, 1);
    pa.Reset();
    // With an older version the reader would also run the upgrade and could overwrite the fields
    // checked below.
    pa.m_Block.version = 9;
    pa.m_Block.dynHistory = 99;
    const std::string body = rectest::Bytes({9, 1, 1, 1});
    ASSERT_TRUE(rectest::ReadRaw(pa, body));
    EXPECT_EQ(V(pa.m_Block.method), (Ints{1, 1, 1}));
    EXPECT_EQ(pa.m_Block.dynHistory, 99);
    EXPECT_EQ(pa.m_Block.upperLimit[0], 600);
}

// The ids are a fixed numbering that callers depend on, separate for each value type: id 2 is one
// item for GetByte and another for GetShort. Some answers are derived from the block instead of
// read from one field.
TEST(ObjConfigPostAnalysis, Accessors) {
    CObjConfigPostAnalysis pa(0, 1);
    pa.Reset();
    auto& b = pa.m_Block;
    b.method[0] = 2, b.method[1] = 1, b.method[2] = 100;
    EXPECT_EQ(pa.GetByte(3), 5);
    EXPECT_EQ(pa.GetByte(4), 2);
    EXPECT_EQ(pa.GetByte(2), 1);
    EXPECT_EQ(pa.GetByte(1), 0);
    b.pluginId[2] = 4;
    // Id 1 turns from 0 to 1 when the third plugin id goes from 2 to 4.
    EXPECT_EQ(pa.GetByte(1), 1);
    EXPECT_EQ(pa.GetByte(5), 0) << "option byte 30";
    b.optionByte = 0;
    // The answer is inverted: an option byte of 30 gave 0, and 0 gives 1.
    EXPECT_EQ(pa.GetByte(5), 1);
    EXPECT_EQ(pa.GetByte(10), 35);
    EXPECT_EQ(pa.GetShort(2), 70);
    EXPECT_EQ(pa.GetShort(11), 70);
    EXPECT_EQ(pa.GetShort(20), 1250);
    EXPECT_EQ(pa.GetShort(32), 500);
    EXPECT_EQ(pa.GetShort(33), 10);
    EXPECT_EQ(pa.GetShort(3), 0);
    EXPECT_EQ(pa.GetInt(1), 1250);
    // Setting id 1 stores the first plugin id, while reading id 1 gives the flag checked above, so
    // the two do not mirror each other.
    pa.SetByte(1, 101);
    EXPECT_EQ(b.pluginId[0], 101);

    struct Scale {
        uint8_t id;
        double value;
        int upper, lower;
    };
    // Only the integer part of the factor counts: 4.9 divides by 4, so 600 and 100 become 150 and
    // 25, and 2.5 doubles them. A factor whose integer part is 0, or one far beyond the integer
    // range such as 1e300, must leave both limits alone.
    const Scale scales[] = {
        {0, 4.9, 150, 25},   // divided by 4
        {1, 2.5, 1200, 200}, // multiplied by 2
        {0, 0.7, 600, 100},  // integer part 0: unchanged
        {1, 1e300, 600, 100},
    };
    for (const auto& s : scales) {
        CObjConfigPostAnalysis p(0, 1);
        p.Reset();
        p.SetDouble(s.id, s.value);
        EXPECT_EQ(p.m_Block.upperLimit[0], s.upper) << s.value;
        EXPECT_EQ(p.m_Block.lowerLimit[0], s.lower) << s.value;
    }
}

}  // namespace
