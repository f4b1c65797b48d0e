// The generic record: the version-3 writer's exact bytes, both readers, and
// bodies that announce more than they hold.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "RecordTestUtil.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjCmdGeneric.h"

using rectest::Bytes;
using rectest::Hex;

namespace {

// Leaves no space at the end, so a caller adds its own between this and further hex.
std::string Zeros(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += (s.empty() ? "00" : " 00");
    return s;
}

// The double parameters pick the constructor that fills the double block. Written directly,
// CObjCmdGeneric(1, 0, 0, 0, 0) would pick the integer one.
CObjCmdGeneric WithDoubles(double a, double b, double c, double d) { return CObjCmdGeneric(1, a, b, c, d); }

// After 37, the index plus one and FF comes the body: version, sub-command, a mask of the blocks
// present and a two-byte length, high byte first. Mask bit 1 is the integers, 2 text 1, 4 text 2
// and 8 the doubles. The integer block takes 17 bytes, a zero byte and four 32-bit values, and the
// double block 33. Integers and doubles are stored low byte first, text counts high byte first.
TEST(ObjCmdGeneric, WriterBytes) {
    struct Case {
        const char* what;
        CObjCmdGeneric record;
        std::string hex;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"sub-command alone", CObjCmdGeneric(9), "37 01 FF 03 09 00 00 04"},
        {"text 1 AB alone", CObjCmdGeneric(9, std::string("AB")), "37 01 FF 03 09 02 00 06 00 02 41 42"},
        {"values 1 and 2", CObjCmdGeneric(9, 1, 2), "37 01 FF 03 09 01 00 15 00 01 00 00 00 02 00 00 00 " + Zeros(8)},
        {"output states mask 33", CObjCmdGeneric(GEN_OUTPUT_STATES, 33, 0),
         "37 01 FF 03 1F 01 00 15 00 21 00 00 00 " + Zeros(12)},
        {"text 2 only, counted apart from text 1", CObjCmdGeneric(std::string("17")),
         "37 01 FF 03 36 04 00 06 00 02 31 37"},
        {"all zero doubles write no block", WithDoubles(0, 0, 0, 0), "37 01 FF 03 01 00 00 04"},
        {"a NaN makes the double block present", WithDoubles(0, nan, 0, 0),
         "37 01 FF 03 01 08 00 25 00 " + Zeros(8) + " 00 00 00 00 00 00 F8 7F " + Zeros(16)},
        {"doubles only", WithDoubles(1.0, 0, 0, 0), "37 01 FF 03 01 08 00 25 00 00 00 00 00 00 00 F0 3F " + Zeros(24)},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(c.record.Serialized()), c.hex) << c.what;

    CObjCmdGeneric both(7, 5, 0, 0, 0);
    both.m_Doubles.value[3] = -2.5;
    both.m_strText1 = "x";
    both.m_nIndex = 2;
    const std::string bytes = both.Serialized();
    // The length leaves out the two count bytes of a text: 55, or 0x37, is announced although the
    // blocks take 17, 3 and 33 bytes. The mask 0B is 1 + 2 + 8, and index 2 is written as 03.
    EXPECT_EQ(Hex(bytes.substr(0, 8)), "37 03 FF 03 07 0B 00 37") << "values, text 1 and doubles: 4 + 17 + 1 + 33";
    EXPECT_EQ(bytes.size(), 8u + 17 + 3 + 33);
}

TEST(ObjCmdGeneric, ReadersGiveBackWhatWasWritten) {
    CObjCmdGeneric all(131, 1, -2, 3, 0x7FFFFFFF);
    // The explicit length keeps the byte after the embedded zero; a plain literal would end at
    // "a".
    all.m_strText1 = std::string("a\0b", 3);
    // 300 does not fit in one byte, so the high byte of the text count is used as well (01 2C).
    all.m_strText2 = std::string(300, 'z');
    all.m_Doubles.value[0] = 0.5;
    all.m_Doubles.value[2] = -1e300;
    const CObjCmdGeneric cases[] = {
        all,
        CObjCmdGeneric(5, 1, 2),
        CObjCmdGeneric(9, std::string(), std::string("only two")),
        WithDoubles(0, 0, 0, 7),
    };
    for (const auto& c : cases) {
        CObjCmdGeneric back;
        ASSERT_TRUE(rectest::ReadBody(back, c.Serialized())) << int(c.m_nSubCommand);
        EXPECT_EQ(back.m_nSubCommand, c.m_nSubCommand);
        EXPECT_EQ(back.m_strText1, c.m_strText1);
        EXPECT_EQ(back.m_strText2, c.m_strText2);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(back.m_Values.value[i], c.m_Values.value[i]);
            EXPECT_EQ(back.m_Doubles.value[i], c.m_Doubles.value[i]);
        }
        // Writing the copy again also covers the block mask and the length, which the field
        // comparisons do not.
        EXPECT_EQ(Hex(back.Serialized()), Hex(c.Serialized()));
    }
}

// Bodies of versions 1 and 2 have no length after the mask and no count before a text. Blocks
// therefore start at offset 3, and a text runs to the end of the body.
TEST(ObjCmdGeneric, OlderBodyTextIsTheRest) {
    struct Case {
        const char* what;
        std::string body;
        std::string text1, text2;
        int32_t value1;
    };
    // One leading byte, then 9 as the first of four integers, low byte first: 17 bytes in all.
    const std::string ints = Bytes({0, 9, 0, 0, 0}) + std::string(12, '\0');
    const Case cases[] = {
        {"text 1 is every byte after offset 3", Bytes({2, 40, 2}) + "hello", "hello", "", 0},
        {"after the integer block", Bytes({2, 40, 3}) + ints + "ab", "ab", "", 9},
        {"both texts take the same bytes", Bytes({1, 40, 6}) + "xy", "xy", "xy", 0},
    };
    for (const auto& c : cases) {
        CObjCmdGeneric r;
        ASSERT_TRUE(rectest::ReadRaw(r, c.body)) << c.what;
        EXPECT_EQ(r.m_nSubCommand, 40) << c.what;
        EXPECT_EQ(r.m_strText1, c.text1) << c.what;
        EXPECT_EQ(r.m_strText2, c.text2) << c.what;
        EXPECT_EQ(r.m_Values.value[0], c.value1) << c.what;
    }
    // The double block of an older body is read from where the texts begin.
    std::string d = Bytes({2, 40, 8, 0});
    // 2.0 is 0x4000000000000000, and its highest byte is stored last.
    for (int i = 0; i < 8; ++i) d += char(i == 7 ? 0x40 : 0);  // 2.0
    d += std::string(24, '\0');
    CObjCmdGeneric r;
    ASSERT_TRUE(rectest::ReadRaw(r, d));
    EXPECT_EQ(r.m_Doubles.value[0], 2.0);
}

// A refused body must leave the record as it was, so each case starts from a filled record and
// checks that its sub-command and text survive.
TEST(ObjCmdGeneric, BodiesThatDoNotHoldWhatTheyAnnounceAreRefused) {
    const CObjCmdGeneric good(3, std::string("keep"));
    // Drops the three bytes in front of the body, so index 0 is the version.
    const std::string v3 = good.Serialized().substr(3);
    struct Case {
        const char* what;
        std::string body;
    };
    // The cut double blocks hold 32 bytes, one short of the 33 needed. Version 3 must also end
    // exactly where its blocks end, so one extra byte is enough for a refusal.
    const Case cases[] = {
        {"empty", ""},
        {"version and sub only", Bytes({3, 9})},
        {"version 3 without its length", Bytes({3, 9, 0, 0})},
        {"integer block cut short", Bytes({3, 9, 1, 0, 21}) + std::string(10, '\0')},
        {"text count past the end", Bytes({3, 9, 2, 0, 9, 0, 40, 'a'})},
        {"text count byte missing", Bytes({3, 9, 2, 0, 9, 0})},
        {"double block cut short", Bytes({3, 9, 8, 0, 37}) + std::string(32, '\0')},
        {"version 3 with a trailing byte", v3 + "!"},
        {"older body, double block cut short", Bytes({2, 9, 8}) + std::string(32, '\0')},
        {"older body, integer block cut short", Bytes({2, 9, 1, 0, 0})},
    };
    for (const auto& c : cases) {
        CObjCmdGeneric r(good.m_nSubCommand, good.m_strText1);
        EXPECT_FALSE(rectest::ReadRaw(r, c.body)) << c.what;
        EXPECT_EQ(r.m_nSubCommand, 3) << c.what;
        EXPECT_EQ(r.m_strText1, "keep") << c.what;
    }
    // A later version may carry more than version 3 knows.
    CObjCmdGeneric later;
    std::string v4 = v3 + "more";
    // Only the version changes; the announced length still describes the version 3 part. The same
    // kind of extra bytes that version 3 refuses are then accepted.
    v4[0] = 4;
    EXPECT_TRUE(rectest::ReadRaw(later, v4));
    EXPECT_EQ(later.m_strText1, "keep");
}

}  // namespace
