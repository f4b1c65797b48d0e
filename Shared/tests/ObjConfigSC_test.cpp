// The capture records: their documented byte form, the accessor ids the logic,
// the analyzer, the device and the screens read, and round trips.

#include <gtest/gtest.h>

#include "RecordTestUtil.h"
#include "Shared/Records/ObjConfigSC.h"

using rectest::Hex;

namespace {

// Three bytes precede the body: the code, the index plus one and the body size, 0x3F for 63 and
// 0x3C for 60. The offsets below are therefore written as 3 plus the place in the body. Numbers
// are stored low byte first, so the full scale 0x1388 ends the first check as 88 13.
TEST(ObjConfigSC, ByteForm) {
    CObjConfigSCTime t(1);
    t.m_Block.common.measureMode = 2;
    t.m_Block.common.inverted = 1;
    t.m_Block.common.fullScale = 0x1388;
    t.m_Block.triggerForce = -1;
    const std::string bytes = t.Serialized();
    ASSERT_EQ(bytes.size(), 3u + 63);
    EXPECT_EQ(Hex(bytes.substr(0, 12)), "1E 02 3F 01 00 02 00 00 00 01 88 13");
    // 0x4E20 is the default rate of 20000. The -1 fills the last four bytes of the body.
    EXPECT_EQ(Hex(bytes.substr(3 + 57, 6)), "20 4E FF FF FF FF") << "sample rate, then the trigger start level";

    CObjConfigSCDistance d(0);
    d.m_Block.captureStop = 2.5;
    d.m_Block.shift = -3;
    const std::string db = d.Serialized();
    ASSERT_EQ(db.size(), 3u + 60);
    EXPECT_EQ(Hex(db.substr(0, 3)), "21 01 3C");
    // 2.5 is 0x4004000000000000 as a double, so only its last two stored bytes are not zero.
    EXPECT_EQ(Hex(db.substr(3 + 40, 8)), "00 00 00 00 00 00 04 40");
    EXPECT_EQ(Hex(db.substr(3 + 57, 2)), "FD FF");
}

// Most fields get a value of their own, so that an id wired to the wrong field shows up. For the
// time record, byte 6 and integer 6 must answer 0.
TEST(ObjConfigSC, AccessorsById) {
    CObjConfigSCTime t;
    auto& c = t.m_Block.common;
    c.triggerInput = 1, c.sensorType = 11, c.measureMode = 2, c.inverted = 1;
    c.sourceKind = 11, c.acDcBits = 2, c.voltageRange = 3, c.fullScale = 2500;
    t.m_Block.alignmentType = 3;
    t.m_Block.durationSamples = 7000, t.m_Block.triggerLevel = 123, t.m_Block.triggerForce = 400;
    t.m_Block.preTrigger = 15, t.m_Block.duration = 350, t.m_Block.filter = 4, t.m_Block.sampleRate = 10000;
    struct Case {
        uint8_t id;
        int expected;
    };
    // The first element names its type so that the list's element type can be deduced; the plain
    // braces after it then convert to Case.
    for (auto [id, expected] : {Case{0, 1}, {1, 11}, {2, 2}, {3, 3}, {4, 1}, {5, 11}, {6, 0}, {7, 2}, {8, 3}})
        EXPECT_EQ(t.GetByte(id), expected) << "byte " << int(id);
    for (auto [id, expected] : {Case{0, 7000}, {1, 123}, {2, 400}, {3, 15}, {4, 350}, {5, 4}, {6, 0}})
        EXPECT_EQ(t.GetInt(id), expected) << "int " << int(id);
    EXPECT_EQ(t.GetShort(0), 2500);
    EXPECT_EQ(t.GetShort(1), 10000);

    // Every setter lands where its getter reads.
    CObjConfigSCTime s;
    // Ids 2 and 6 are left out. Id 2 is the measure mode, and id 6 is set on the distance record
    // below.
    for (uint8_t id : {0, 1, 3, 4, 5, 7, 8}) {
        s.SetByte(id, uint8_t(40 + id));
        EXPECT_EQ(s.GetByte(id), 40 + id) << int(id);
    }
    for (uint8_t id = 0; id <= 5; ++id) {
        s.SetInt(id, 1000 + id);
        EXPECT_EQ(s.GetInt(id), 1000 + id) << int(id);
    }
    s.SetShort(1, 12345);
    EXPECT_EQ(s.GetShort(1), 12345);

    // The two kinds share the numbering but not all the fields behind it: short 1 was the sample
    // rate in a time record and here holds a signed value.
    CObjConfigSCDistance d;
    d.SetByte(6, 1);
    d.SetByte(10, 5);
    d.SetShort(1, -7);
    d.SetDouble(0, 1.5);
    d.SetDouble(1, 8.2);
    d.SetShort(0, 900);
    EXPECT_EQ(d.m_Block.curveCaptureByHand, 1);
    EXPECT_EQ(d.GetByte(10), 5);
    EXPECT_EQ(d.GetShort(1), -7);
    EXPECT_EQ(d.GetDouble(0), 1.5);
    EXPECT_EQ(d.GetDouble(1), 8.2);
    EXPECT_EQ(d.GetShort(0), 900);
    EXPECT_EQ(d.GetByte(2), 2) << "a distance record measures by distance";
    EXPECT_EQ(d.GetByte(3), 0) << "the alignment is the time record's";

    // Byte 14 names the curve display each kind of record needs.
    EXPECT_EQ(CObjConfigSCTime().GetByte(14), 1) << "a time record is drawn by the force display";
    EXPECT_EQ(CObjConfigSCDistance().GetByte(14), 2) << "a distance record by the distance display";
}

TEST(ObjConfigSC, DefaultsPresetAndHook) {
    CObjConfigSCTime t;
    EXPECT_EQ(t.MeasureMode(), 1);
    EXPECT_EQ(t.GetShort(0), 5000);
    EXPECT_EQ(t.GetByte(1), 1);
    t.m_Block.triggerLevel = 1;
    t.m_Block.common.inverted = 1;
    // Id 100 applies a preset instead of setting one field. The level and the inversion were
    // changed beforehand, so the checks can tell what it replaces from what it keeps.
    t.SetByte(100, 1);
    EXPECT_EQ(t.m_Block.triggerLevel, 100) << "the time preset";
    EXPECT_EQ(t.m_Block.common.inverted, 1) << "the preset keeps the sensor";
    // A rate of 20000 is 20 samples per millisecond, times the duration of 500.
    EXPECT_EQ(t.GetInt(0), 20 * 500);
    t.m_Block.sampleRate = 10000;
    t.m_Block.preTrigger = 30;
    // Recomputes both sample counts from the rate and the times. At 10000, or 10 samples per
    // millisecond, a pre-trigger of 30 gives 300 and a duration of 500 gives 5000. Assigning the
    // fields directly does not update the counts.
    t.ReservedHook();
    EXPECT_EQ(t.m_Block.preTriggerSamples, 300);
    EXPECT_EQ(t.m_Block.durationSamples, 5000);

    CObjConfigSCDistance d;
    EXPECT_EQ(d.MeasureMode(), 2);
    EXPECT_EQ(d.m_Block.common.displayKind, CObjConfigSC::kDisplayDistance);
    EXPECT_FALSE(d.IsTime());
    EXPECT_TRUE(t.IsTime());
}

// Comparing the serialised forms covers all stored fields at once, including the spare bytes.
TEST(ObjConfigSC, RoundTrips) {
    CObjConfigSCTime t(4);
    t.m_Block.spare[1] = 77;
    t.m_Block.verticalAlignment = 1;
    t.m_Block.common.deviceParam = 9;
    t.m_Block.common.modeByte = 12;
    CObjConfigSCTime tb;
    ASSERT_TRUE(rectest::ReadBody(tb, t.Serialized()));
    // The body does not carry the index, so it is set by hand; otherwise the second byte of the
    // two forms would differ.
    tb.m_nIndex = 4;
    EXPECT_EQ(Hex(tb.Serialized()), Hex(t.Serialized()));

    CObjConfigSCDistance d(2);
    d.m_Block.endPercent = 45.5;
    d.m_Block.offset = -100;
    d.m_Block.decisionTimer = 1100;
    d.m_Block.rotary = 1;
    CObjConfigSCDistance db;
    ASSERT_TRUE(rectest::ReadBody(db, d.Serialized()));
    db.m_nIndex = 2;
    EXPECT_EQ(Hex(db.Serialized()), Hex(d.Serialized()));
    CObjConfigSCDistance copy(2);
    copy.CopyFrom(&d);
    EXPECT_EQ(Hex(copy.Serialized()), Hex(d.Serialized()));
    // The copy must keep its earlier content, which the next line compares with the distance
    // record again.
    copy.CopyFrom(&t);  // another kind: nothing
    EXPECT_EQ(Hex(copy.Serialized()), Hex(d.Serialized()));

    // A shorter body fills the start and keeps the rest.
    CObjConfigSCTime part;
    part.m_Block.duration = 999;
    // Takes the first 20 bytes of the body, after the three in front. The trigger level lies
    // within them and the duration beyond, so 999 must remain.
    const std::string head = t.Serialized().substr(3, 20);
    ASSERT_TRUE(rectest::ReadRaw(part, head));
    EXPECT_EQ(part.m_Block.triggerLevel, t.m_Block.triggerLevel);
    EXPECT_EQ(part.m_Block.duration, 999);
}

}  // namespace
