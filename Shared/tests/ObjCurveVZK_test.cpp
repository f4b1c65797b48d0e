// The curve record: its wire form, the result block offsets that the log
// writers read, the result limits, and reading a curve back.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "RecordTestUtil.h"
#include "Shared/Records/ObjCurveVZK.h"

using rectest::Hex;

namespace {

// A view without a copy: the string has to outlive the span. A temporary passed within the same
// call is fine, as it lives to the end of the full expression.
std::span<const uint8_t> AsSpan(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(ObjCurveVZK, RunCurveWireForm) {
    CObjCurveVZK curve(0, 0);
    curve.m_Points = {1000.7, 2};
    const std::string bytes = curve.Serialized();
    // 3 header bytes, the 138-byte result block and two points of 2 bytes each. There is no part
    // name here, so the points start at 141.
    ASSERT_EQ(bytes.size(), 3u + 138 + 4);
    EXPECT_EQ(Hex(bytes.substr(0, 4)), "02 01 8A 02") << "run curve, channel 0, block of kind 2";
    // Points are written high byte first and lose their fraction: 1000.7 becomes 1000, which is 03
    // E8.
    EXPECT_EQ(Hex(bytes.substr(141)), "03 E8 00 02");

    // The second argument marks a learn curve, which changes the code byte from 02 to 01. Channel
    // 19 is written as 20, or 14 hex.
    CObjCurveVZK learn(19, 1);
    EXPECT_EQ(Hex(learn.Serialized().substr(0, 2)), "01 14");
}

TEST(ObjCurveVZK, ResultBlockOffsets) {
    CObjCurveVZK c(3, 0);
    c.SetMarker1(0x1234567);  // above 24 bits: the low 24 are kept
    c.SetMarker2(0x0A0B0C);
    c.m_nStartIndex = 0x010203;
    c.m_nPeakCentre = 0x040506;
    c.m_Block.cdaL = 0x1122;
    c.m_Block.channelValue = 0x33445566;
    c.m_Block.curveNumber = -2;
    c.m_Block.peak = 1.5f;
    c.m_Block.timeStamp = 0x0102030405060708;
    c.m_Block.sigma[2] = -1.0f;
    c.SetPartName("AB");
    // These three take the conversion to its edges: -1.9 is cut towards zero to -1, 70000 is 11170
    // hex and keeps 1170, and NaN has no integer value and is written as 0.
    c.m_Points = {-1.9, 70000.0, std::numeric_limits<double>::quiet_NaN()};
    const std::string b = c.Serialized();
    struct Case {
        const char* what;
        size_t offset, length;
        const char* hex;
    };
    // Offsets are written as 3 + the place in the block. The name follows the block at 141 and
    // moves the points to 143; its 2 bytes also count in the size byte, 138 + 2 = 140 or 8C. The
    // byte order differs by field: start index, markers and peak centre go high byte first, the
    // other numbers of the block low byte first.
    const Case cases[] = {
        {"size byte counts the name", 2, 1, "8C"},
        {"start index BE24", 3 + 1, 3, "01 02 03"},
        {"marker 1 keeps 24 bits", 3 + 4, 3, "23 45 67"},
        {"marker 2", 3 + 7, 3, "0A 0B 0C"},
        {"time stamp LE64", 3 + 89, 8, "08 07 06 05 04 03 02 01"},
        {"sigma of region 3", 3 + 105, 4, "00 00 80 BF"},
        {"peak centre BE24", 3 + 110, 3, "04 05 06"},
        {"CDA-L", 3 + 113, 2, "22 11"},
        {"name length", 3 + 115, 1, "02"},
        {"channel value", 3 + 116, 4, "66 55 44 33"},
        {"curve number", 3 + 120, 4, "FE FF FF FF"},
        {"peak float", 3 + 129, 4, "00 00 C0 3F"},
        {"name", 141, 2, "41 42"},
        {"points: integer part, low 16 bits, NaN as 0", 143, 6, "FF FF 11 70 00 00"},
    };
    for (const auto& k : cases) EXPECT_EQ(Hex(b.substr(k.offset, k.length)), k.hex) << k.what;
    EXPECT_EQ(c.GetMarker1(), 0x234567);
}

TEST(ObjCurveVZK, ResultsAreLimited) {
    CObjCurveVZK c;
    struct Case {
        // The setter takes its argument by reference and may change it, so what the caller is left
        // with is checked apart from what the record gives back.
        double in, keptInCaller, readBack;
    };
    // Results are stored in tenths, so 12.34 becomes 123 and reads as 12.3. Above 6500 the
    // caller's variable is limited too, but a negative number or NaN is stored as 0 and leaves the
    // variable as it was.
    const Case cases[] = {
        {7000.0, 6500.0, 6500.0},
        {12.34, 12.34, 12.3},
        {-5.0, -5.0, 0.0},
        {std::numeric_limits<double>::quiet_NaN(), std::nan(""), 0.0},
    };
    for (const auto& k : cases) {
        double v = k.in;
        c.SetPositive(1, v);
        // NaN is not equal to itself, so an ordinary comparison would fail even when the variable
        // was left alone.
        if (std::isnan(k.keptInCaller)) {
            EXPECT_TRUE(std::isnan(v));
        } else {
            EXPECT_DOUBLE_EQ(v, k.keptInCaller);
        }
        EXPECT_NEAR(c.GetPositiveDeviation(1), k.readBack, 1e-9) << k.in;
    }
    double big = 9999;
    c.SetNegative(0, big);
    // 6500.0 in tenths, which still fits the 16 bits of an unsigned field.
    EXPECT_EQ(c.m_Block.negative[0], 65000);
    c.SetCdaL(7000);
    EXPECT_EQ(c.m_Block.cdaL, 65000);
    EXPECT_DOUBLE_EQ(c.GetCdaL(), 6500.0);
    double ignored = 1;
    c.SetPositive(3, ignored);  // no region 4: nothing is written
    EXPECT_EQ(c.GetPositiveDeviation(3), 0.0);
}

TEST(ObjCurveVZK, StatusQueries) {
    struct Case {
        uint8_t s0, s1, s2;
        bool pass, fail, warning, bit5;
    };
    // In these rows bits 1 and 10 hex count as a failure, 4 and 8 as a warning. A bit in one of
    // the three regions is enough, and a warning alone already prevents a pass.
    const Case cases[] = {
        {0, 0, 0, true, false, false, false},
        {1, 0, 0, false, true, false, false},
        {0, 4, 0, false, false, true, false},
        {0, 0, 0x10, false, true, false, false},
        {0x20, 0, 8, false, false, true, true},
    };
    for (const auto& k : cases) {
        CObjCurveVZK c;
        c.SetStatus(0, k.s0);
        c.SetStatus(1, k.s1);
        c.SetStatus(2, k.s2);
        EXPECT_EQ(c.IsPass(), k.pass);
        EXPECT_EQ(c.HasFail(), k.fail);
        EXPECT_EQ(c.HasWarning(), k.warning);
        EXPECT_EQ(c.IsStatusBit5(), k.bit5);
        EXPECT_TRUE(c.HasStatus(k.s0));
        // Called last in the row, since it changes the answer of HasWarning, which is checked
        // above.
        c.SetWarningCounted();
        EXPECT_FALSE(c.HasWarning()) << "a counted warning is not reported again";
    }
}

TEST(ObjCurveVZK, ReadsBackWhatItWrote) {
    CObjCurveVZK c(7, 1);
    c.m_Block.positive[2] = 555;
    c.m_Block.status[1] = 4;
    c.m_Block.peak = 812.25f;
    c.m_nStartIndex = 12;
    c.m_nPeakCentre = 99;
    c.SetPartName("Part-31-characters-long-exactly");
    // Eight points go at a time, the rest one by one: both ways meet every sign and byte.
    c.m_Points = {0, -32768, 32767, 785, -200, 1, -1, 256, -256, 255, -255, 12345, -12345, 2, 128, -129, -2, 511, -512};
    // There are 19 points, so two groups of eight and three single ones are converted. All are
    // whole numbers from -32768 to 32767, which is why the points read back can be compared for
    // equality.
    const std::string bytes = c.Serialized();

    CObjCurveVZK back;
    ASSERT_TRUE(back.ReadFrom(AsSpan(bytes)));
    EXPECT_EQ(back.m_nChannel, 7);
    EXPECT_EQ(back.m_bLearn, 1);
    // 31 characters is the longest name a reader accepts.
    EXPECT_EQ(back.PartName(), "Part-31-characters-long-exactly");
    EXPECT_EQ(back.m_Points, c.m_Points);
    EXPECT_EQ(back.m_nStartIndex, 12);
    EXPECT_EQ(back.m_nPeakCentre, 99);
    EXPECT_EQ(back.GetPeak(), 812.25f);
    EXPECT_EQ(Hex(back.Serialized()), Hex(bytes));
}

TEST(ObjCurveVZK, RefusesBytesThatAreNotACurve) {
    CObjCurveVZK c(1, 0);
    c.SetPartName("xyz");
    c.m_Points = {1, 2};
    // 148 bytes: header 3, block 138, name 3 and two points of 2 bytes. The cuts in the table are
    // chosen from these borders; 142, for example, leaves one letter of the name.
    const std::string good = c.Serialized();
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string badCode = good, index0 = good, index21 = good, size = good, longName = good;
    badCode[0] = 3;
    index0[1] = 0;
    index21[1] = 21;
    // One too many: the size byte has to equal 138 plus the name length held in the block.
    size[2] = char(uint8_t(size[2]) + 1);
    longName[3 + 115] = 40;
    // Raised along with the name length, so that the two agree and the size check is not what
    // refuses this row.
    longName[2] = char(138 + 40);
    const Case cases[] = {
        {"empty", ""},
        {"header only", good.substr(0, 3)},
        {"block cut short", good.substr(0, 100)},
        {"name cut short", good.substr(0, 142)},
        {"half a point", good.substr(0, good.size() - 1)},
        {"not a curve code", badCode},
        {"index byte 0", index0},
        {"index beyond 20 channels", index21},
        {"size byte that disagrees with the name", size},
        {"name longer than 31", longName},
    };
    for (const auto& k : cases) {
        CObjCurveVZK r(5, 0);
        // Channel 5 and the point 42 are marks of the earlier content. A reader that stored
        // anything before it had checked the bytes would overwrite them.
        r.m_Points = {42};
        EXPECT_FALSE(r.ReadFrom(AsSpan(k.bytes))) << k.what;
        EXPECT_EQ(r.m_nChannel, 5) << k.what;
        EXPECT_EQ(r.m_Points, std::vector<double>{42}) << k.what;
    }
    CObjCurveVZK none;
    // 144 bytes end right after the name. No points is a valid curve, unlike half a point, which
    // is refused above.
    EXPECT_TRUE(none.ReadFrom(AsSpan(good.substr(0, 144)))) << "a curve without points";
    EXPECT_EQ(none.Count(), 0);
}

}  // namespace
