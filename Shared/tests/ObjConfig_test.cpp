// The record base and the small fixed and variable records: their exact byte
// forms, round trips, the upgrades of older bodies and the accessors by id.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "RecordTestUtil.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigLearnRef.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjConfigPartProfile.h"
#include "Shared/Records/ObjDefault.h"
#include "Shared/Records/ObjLogFiles.h"
#include "Shared/Records/ObjRTGeneric.h"
#include "Shared/Records/WideText.h"

using rectest::Hex;

namespace {

// Joins n pairs with single spaces and none at the ends, as the expected Hex texts need: Zeros(3)
// gives "00 00 00". An empty result would leave two spaces in a row in the expected texts, so n is
// at least 1 where this is used.
std::string Zeros(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += (s.empty() ? "00" : " 00");
    return s;
}

// T is named by the caller, which lets a generic lambda convert to the std::function and receive
// the concrete record. The remaining arguments go to the constructor with the type they are
// written in, hence the uint8_t casts in the tables. The result is a base pointer, so records of
// different classes fit in one table.
template <class T, class... A>
std::shared_ptr<CObjConfig> Make(std::function<void(T&)> fill, A... args) {
    auto r = std::make_shared<T>(args...);
    fill(*r);
    return r;
}

// Pins the bytes themselves, which a round trip can't do: a writer and a reader that change
// together would still agree with each other.
TEST(ObjConfig, ExactSerialisedForms) {
    struct Case {
        const char* what;
        std::shared_ptr<CObjConfig> record;
        std::string hex;
    };
    // The second byte is the index plus one, so 254 gives FF. The third is often the body length,
    // such as 29 hex for 1 + 40 bytes, but the part records write one more: 11 body bytes give 0C.
    // Log files write 2A for bodies of 13 and of 9 bytes alike. Part data holds its counter high
    // byte first, so 256 is 00 00 01 00. The value 300 is 12C hex, and a field of one byte keeps
    // 2C.
    const Case cases[] = {
        {"index 254 is written as 255",
         Make<CObjRTGeneric>([](auto& r) { r.m_nIndex = RECORD_INDEX_ALL; r.m_Data[0] = 7; }, uint8_t(2)),
         "27 FF 29 02 07 " + Zeros(39)},
        {"log files A, BC",
         Make<CObjLogFiles>([](auto& r) { r.m_spNames->assign({"A", "BC"}); }, uint8_t(52)),
         "32 01 2A 34 00 02 00 01 41 00 00 02 42 00 43 00"},
        {"log files with a character outside the 16-bit plane",
         Make<CObjLogFiles>([](auto& r) { r.m_spNames->assign({"\xF0\x9F\x98\x80"}); }, uint8_t(0)),
         "32 01 2A 00 00 01 00 02 3D D8 00 DE"},
        {"part data with empty texts is 14 bytes",
         Make<CObjConfigPartProfileData>([](auto& r) { r.m_nFirst = 1; r.m_nCounter = 256; r.m_nSecond = 2; }, 0),
         "42 01 0C 01 00 00 01 00 02 00 00 00 00 00"},
        {"part data counter 1, channel 2",
         Make<CObjConfigPartProfileData>([](auto& r) { r.m_nCounter = 1; r.m_strText[4] = "ab"; }, 2),
         "42 03 0E 00 00 00 00 01 00 00 00 00 00 02 61 62"},
        {"part options with no texts is 29 bytes",
         Make<CObjConfigPartProfileOptions>([](auto& r) { r.m_Block.enableBits = 4; r.m_Block.rescanInterval = 0x0102; }, 1),
         "41 02 1B 00 04 " + Zeros(15) + " 02 01 00 00 00 00 00 00 00"},
        {"defaults record names its archive",
         Make<CObjDefault>([](auto&) {}, 0, uint8_t(250), reinterpret_cast<const uint8_t*>("ab"), uint8_t(2)),
         "5A FF 3D FA 61 62 " + Zeros(58)},
        {"defaults record with 61 data bytes keeps 60 zeros",
         Make<CObjDefault>([](auto&) {}, 0, uint8_t(1), reinterpret_cast<const uint8_t*>(std::string(61, 'x').data()), uint8_t(61)),
         "5A FF 3D 01 " + Zeros(60)},
        {"reset learn record",
         Make<CObjConfigLearnRef>([](auto&) {}, 0),
         "20 01 32 02 00 1E 05 10 00 05 00 14 00 00 4B 00 01 32 06 14 32 2C 01 00 " + Zeros(29)},
        {"learn variation 300 and minimum samples 300 keep their low bits",
         Make<CObjConfigLearnRef>([](auto& r) { r.m_nMaxLearnVariation = 300; r.m_nMinLearnSamples = 300; }, 4),
         "20 05 32 02 01 2C 2C 10 00 05 00 14 00 00 4B 00 01 32 06 14 32 2C 01 00 " + Zeros(29)},
        {"new unit settings record",
         std::make_shared<CObjConfigDevice>(),
         "28 01 50 00 01 01 00 00 00 01 01 01 04 02 " + Zeros(49) + " 01 01 64 64 64 " + Zeros(15)},
    };
    // Both sides are compared as hex text, so a failure prints readable bytes next to the name of
    // the row.
    for (const auto& c : cases) EXPECT_EQ(Hex(c.record->Serialized()), c.hex) << c.what;
}

// A wide text is a count of 16-bit units, high byte first, followed by the units, low byte first.
// "AB" is therefore 00 02 41 00 42 00, and the two UTF-8 bytes C3 A9 become the one unit E9 00.
TEST(ObjConfig, WideTexts) {
    struct Case {
        std::string utf8;
        std::string hex;
    };
    const Case cases[] = {
        {"", "00 00"},
        {"AB", "00 02 41 00 42 00"},
        {"\xC3\xA9", "00 01 E9 00"},
    };
    for (const auto& c : cases) {
        strivel::ByteWriter w;
        strivel::WriteWideText(w, c.utf8);
        EXPECT_EQ(Hex(w.Str()), c.hex) << c.utf8;
        strivel::ByteReader r(w.Str());
        // Reading must yield a text that equals the input. For the empty row this tells an empty
        // text that was read from a refusal, which holds no text.
        EXPECT_EQ(strivel::ReadWideText(r), c.utf8);
    }
    // The count says 3 units, which is 6 bytes, while just 4 bytes follow it.
    const std::string lying = rectest::Bytes({0x00, 0x03, 0x41, 0x00, 0x42, 0x00});
    strivel::ByteReader r(lying);
    EXPECT_FALSE(strivel::ReadWideText(r)) << "a count above the bytes held is refused";
    // The literals are split because a hex escape takes every hex digit after it: written as one
    // piece, the letter A would become part of the escape.
    EXPECT_EQ(strivel::Utf16ToUtf8(u"\xD800" u"A"), "\xEF\xBF\xBD" "A") << "a lone surrogate becomes U+FFFD";
}

// Every record read back from its own bytes serialises to the same bytes.
TEST(ObjConfig, RoundTripsThroughFreshRecords) {
    struct Case {
        const char* what;
        std::shared_ptr<CObjConfig> record;
        // Makes an empty record of the same class. It is called twice for a row, once for reading
        // and once for copying, so neither check can profit from values the other left behind.
        std::function<std::shared_ptr<CObjConfig>()> fresh;
        // False for a record whose CopyFrom leaves a setting out on purpose. The comparison of the
        // copied bytes is then skipped.
        bool copyTakesAll = true;
    };
    const Case cases[] = {
        {"inputs",
         Make<CObjConfigMachineInputs>([](auto& r) {
             r.SetInput(0, MI_IN_FIRING_PULSE, 1, 700, 1);
             r.SetInput(3, MI_IN_BCD2, -1, 9, 0);
             r.SetDelay(2, 0x1234);
             // Set directly in the block, so the round trip has to carry a byte that no setter of
             // this row wrote by name.
             r.m_Block[60] = 9;
         }),
         [] { return std::make_shared<CObjConfigMachineInputs>(); }},
        {"outputs",
         Make<CObjConfigMachineOutputs>([](auto& r) {
             // Value 100 loads a preset that fills several fields of the outputs at once. It comes
             // first so that it can't replace the single settings made for output 5 below.
             r.SetByte(100, 2);
             r.Set(5, CObjConfigMachineOutputs::kFunction, MI_OUT_WIRECHOP);
             r.Set(5, CObjConfigMachineOutputs::kOptions, 6);
             r.SetDelay(5, 1000);
         }),
         [] { return std::make_shared<CObjConfigMachineOutputs>(); }},
        {"learn",
         Make<CObjConfigLearnRef>([](auto& r) { r.m_nLearnTimeout = 65535; r.m_bLearnTimeoutOff = 1; r.m_nProcessDeviation = 999; }, 3),
         [] { return std::make_shared<CObjConfigLearnRef>(); }, false},
        {"real-time settings",
         Make<CObjRTGeneric>([](auto& r) { r.m_Data.fill(0xA5); }, uint8_t(1)),
         [] { return std::make_shared<CObjRTGeneric>(); }},
        {"unit settings",
         Make<CObjConfigDevice>([](auto& r) {
             // A new record holds 0 here and reading raises it to 3. Without this line the bytes
             // read back would differ from the source in the first byte of the block.
             r.m_Block[0] = 3;  // the format a record has once read
             r.SetString(1, "Press 7");
             r.SetShort(30, -2);
             r.SetByte(45, 1);
             r.SetBits(71, 2, true);
         }),
         [] { return std::make_shared<CObjConfigDevice>(); }},
        {"display settings",
         Make<CObjConfigGUI>([](auto& r) {
             // Puts the defaults in place first; the lines below then change some of them. In the
             // other order the reset could undo those changes.
             r.Reset();
             r.m_strForceUnit = "kgf";
             r.m_dForceFactor = 0.45359237;
             r.m_nRangeB = 5000;
             r.SetDouble(11, -0.25);
             r.SetString(1, "20240101");
         }, 5),
         [] { return std::make_shared<CObjConfigGUI>(); }},
        {"part data",
         Make<CObjConfigPartProfileData>([](auto& r) { r.m_nCounter = 0xFFFFFFFF; r.m_strText = {"a", "", "ccc", "", "e"}; }, 1),
         [] { return std::make_shared<CObjConfigPartProfileData>(); }},
        {"part options",
         Make<CObjConfigPartProfileOptions>([](auto& r) { r.m_Block.componentKind[0] = 100; r.m_strText = {"Seal X", "", "", "", "z"}; }, 2),
         [] { return std::make_shared<CObjConfigPartProfileOptions>(); }},
        {"log files",
         Make<CObjLogFiles>([](auto& r) { r.m_spNames->assign({"2024-01-01.sez", "", "Lauf \xC3\xBC"}); }, uint8_t(52)),
         [] { return std::make_shared<CObjLogFiles>(); }},
        {"defaults",
         Make<CObjDefault>([](auto&) {}, 0, uint8_t(250), reinterpret_cast<const uint8_t*>("line3"), uint8_t(5)),
         [] { return std::make_shared<CObjDefault>(); }},
    };
    for (const auto& c : cases) {
        // These bytes are the reference for both ways of moving a record, reading and copying.
        const std::string bytes = c.record->Serialized();
        auto back = c.fresh();
        // The second serialised byte comes from the index, so the fresh record needs the same
        // index before its bytes can match.
        back->m_nIndex = c.record->m_nIndex;
        // A refused body ends the test here, since comparing a record that was not filled would
        // only add misleading failures.
        ASSERT_TRUE(rectest::ReadBody(*back, bytes)) << c.what;
        EXPECT_EQ(Hex(back->Serialized()), Hex(bytes)) << c.what;
        auto copy = c.fresh();
        copy->m_nIndex = c.record->m_nIndex;
        copy->CopyFrom(c.record.get());
        // The learn row sets the timeout switch to 1, which a copy does not take over, so its
        // bytes are bound to differ. What a learn copy does take is checked after the loop.
        if (c.copyTakesAll) {
            EXPECT_EQ(Hex(copy->Serialized()), Hex(bytes)) << c.what << " (copy)";
        }
    }
    // The learn copy takes every setting but the learn-timeout switch.
    CObjConfigLearnRef off(1), copy(1);
    // Both records start with the switch at 0. Had the copy taken it, GetByte(10) would answer 1;
    // the recalculation limit of 9 shows that the copy did run.
    off.m_bLearnTimeoutOff = 1;
    off.m_nRecalcLimit = 9;
    copy.CopyFrom(&off);
    EXPECT_EQ(copy.GetByte(10), 0);
    EXPECT_EQ(copy.m_nRecalcLimit, 9);
}

TEST(ObjConfig, CopyFromNullOrAnotherClassChangesNothing) {
    CObjConfigLearnRef learn(2);
    // A value other than the default of 30, so that a CopyFrom which reset the record would be
    // noticed as well.
    learn.m_nMaxLearnVariation = 77;
    const std::string before = learn.Serialized();
    learn.CopyFrom(nullptr);
    CObjConfigDevice device;
    // The argument is just a base pointer to CopyFrom, so the learn record has to find out for
    // itself that a unit settings record is no source for it.
    learn.CopyFrom(&device);
    EXPECT_EQ(Hex(learn.Serialized()), Hex(before));
}

// The generic record answers here with the neutral defaults: an empty text, 0, 0.0 or false.
// SetString goes first, so the empty GetString also shows that the text was dropped, not stored.
TEST(ObjConfig, BaseAccessorsAnswerNothing) {
    CObjRTGeneric r(1);
    r.SetString(1, "x");
    EXPECT_EQ(r.GetString(1), "");
    EXPECT_EQ(r.GetByte(3), 0);
    EXPECT_EQ(r.GetDouble(0), 0.0);
    EXPECT_FALSE(r.TestBits(1, 0xFF));
    EXPECT_EQ(r.GetUInt(0), 0u);
}

TEST(ObjConfig, OlderAndOddBodies) {
    // The older outputs layout: six 9-byte entries, moved to the front of 23-byte ones.
    const std::string old = rectest::ReadFixture("machine-outputs-54-byte-block.bin");
    // The upgrade hangs on this exact length, 6 entries of 9 bytes. A fixture of another size
    // would test the plain copy instead.
    ASSERT_EQ(old.size(), 54u);
    CObjConfigMachineOutputs outputs;
    ASSERT_TRUE(rectest::ReadRaw(outputs, old));
    // Byte 0 stands before the entries and has no counterpart in the old layout. Entry k begins at
    // 1 + 23 * k, so old bytes 9 to 17 land at 24 to 32, and the other 14 bytes of each entry must
    // be zero.
    EXPECT_EQ(outputs.m_Block[0], 0);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&outputs.m_Block[1 + 23 * k]), 9), old.substr(9 * k, 9)) << k;
        for (int b = 9; b < 23; ++b) EXPECT_EQ(outputs.m_Block[1 + 23 * k + b], 0) << k << "/" << b;
    }
    // The record is written in the new layout whatever length was read: 1 + 6 * 23 = 139. The cast
    // to char is needed because the string holds char, where 139 may be a negative value.
    EXPECT_EQ(outputs.Serialized()[2], char(139));
    EXPECT_EQ(outputs.Duration(1), 0x012D);

    // One byte less or more than 54 must not start the upgrade. The same record is reused, so its
    // block still holds the moved entries at first: byte 53 lies in entry 2, which covers 47 to
    // 69, and must be cleared by the shorter body.
    for (size_t n : {53u, 55u}) {
        const std::string body(n, '\x11');
        ASSERT_TRUE(rectest::ReadRaw(outputs, body));
        EXPECT_EQ(outputs.m_Block[0], 0x11) << n << " bytes are copied as they stand";
        EXPECT_EQ(outputs.m_Block[n - 1], 0x11);
        EXPECT_EQ(outputs.m_Block[n], 0) << "the rest of the block is cleared";
    }

    // Learn blocks of version 0: minutes become seconds, capped at 300.
    for (auto [minutes, seconds] : {std::pair{3, 180}, std::pair{7, 300}}) {
        // Byte 0 is the version and byte 10 the timeout in minutes. Three minutes give 180
        // seconds, while 7 would give 420 and are cut to 300.
        std::string v0(50, '\0');
        v0[10] = char(minutes);
        CObjConfigLearnRef learn;
        ASSERT_TRUE(rectest::ReadRaw(learn, v0));
        EXPECT_EQ(learn.GetUInt(0), uint32_t(seconds));
        // The body holds zeros for these four settings. The values 50, 6, 20 and 50 are those of a
        // reset record, so the upgrade fills them in.
        EXPECT_EQ(learn.GetByte(6), 50);
        EXPECT_EQ(learn.GetByte(7), 6);
        EXPECT_EQ(learn.GetByte(8), 20);
        EXPECT_EQ(learn.GetByte(9), 50);
        // Serialised bytes begin with a 3-byte header, so byte n of the block is at 3 + n.
        const std::string out = learn.Serialized();
        EXPECT_EQ(out[3], 2) << "written as version 2";
        EXPECT_EQ(out[3 + 10], 0);
        // The seconds are stored low byte first: 180 is B4 00 and 300 is 2C 01. The casts to
        // uint8_t keep a byte above 7F from being widened as a negative number.
        EXPECT_EQ(uint8_t(out[3 + 18]) | uint8_t(out[3 + 19]) << 8, seconds);
    }

    // Unit settings of format version 1: too small levels become 100.
    CObjConfigDevice device;
    std::string v1(80, '\0');
    v1[0] = 1;
    // The two levels lie on either side of the limit: 5 is raised to 100, while 10 is still
    // accepted and kept.
    v1[62] = 5;
    v1[63] = 10;
    ASSERT_TRUE(rectest::ReadRaw(device, v1));
    EXPECT_EQ(device.m_Block[0], 3);
    EXPECT_EQ(device.m_Block[62], 100);
    EXPECT_EQ(device.m_Block[63], 10);
    CObjConfigDevice fresh;
    ASSERT_TRUE(rectest::ReadBody(device, fresh.Serialized()));
    EXPECT_EQ(device.m_Block[0], 3) << "a new record read back is raised to format 3";

    // Part options: a body of the block alone leaves the texts empty.
    CObjConfigPartProfileOptions options;
    // The block takes 21 bytes and is normally followed by five texts, each with a length byte.
    // Ending exactly after the block is accepted, although no length byte is there at all.
    ASSERT_TRUE(rectest::ReadRaw(options, std::string(21, '\0')));
    for (const auto& t : options.m_strText) EXPECT_TRUE(t.empty());

    // A GUI block of an older, shorter version fills the start and keeps the rest.
    CObjConfigGUI gui;
    gui.Reset();
    // Skips the header and takes 100 of the 161 block bytes, so the reader meets a body that ends
    // well before the last fields.
    std::string shortBlock = gui.Serialized().substr(3, 100);
    shortBlock[0] = 1;
    CObjConfigGUI read;
    read.Reset();
    read.m_Block.curveScale = 5.0;  // lies beyond the short block
    ASSERT_TRUE(rectest::ReadRaw(read, shortBlock));
    // The changed first byte arrives as option A and the unit text lies within the 100 bytes. The
    // scale of 5.0 was set before the read and must survive it.
    EXPECT_EQ(read.m_nOptionA, 1);
    EXPECT_EQ(read.GetWString(0), "N");
    EXPECT_EQ(read.GetDouble(2), 5.0);
}

TEST(ObjConfig, LyingVariableBodiesAreRefusedAndChangeNothing) {
    using rectest::Bytes;
    struct Case {
        const char* what;
        std::function<std::shared_ptr<CObjConfig>()> make;
        std::string body;
    };
    // Part data has 6 fixed bytes and then five texts with a length byte each; log files have a
    // kind, a two-byte count and wide texts. The rows bend one rule at a time: a length of 5 with
    // two bytes left, two texts where five are due, a count of 2 with one name, or a byte after
    // the last text.
    const Case cases[] = {
        {"part data text longer than the body", [] { return std::make_shared<CObjConfigPartProfileData>(); },
         Bytes({0, 0, 0, 0, 1, 0, 5, 'a', 'b'})},
        {"part data missing its last texts", [] { return std::make_shared<CObjConfigPartProfileData>(); },
         Bytes({0, 0, 0, 0, 1, 0, 0, 0})},
        {"part data with a trailing byte", [] { return std::make_shared<CObjConfigPartProfileData>(); },
         Bytes({0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 9})},
        {"part options text past the end", [] { return std::make_shared<CObjConfigPartProfileOptions>(); },
         std::string(21, '\0') + Bytes({3, 'x'})},
        {"part options after five texts", [] { return std::make_shared<CObjConfigPartProfileOptions>(); },
         std::string(21, '\0') + Bytes({0, 0, 0, 0, 0, 7})},
        {"log files count above the names", [] { return std::make_shared<CObjLogFiles>(); },
         Bytes({52, 0, 2, 0, 1, 'A', 0})},
        {"log files name past the end", [] { return std::make_shared<CObjLogFiles>(); },
         Bytes({52, 0, 1, 0, 9, 'A', 0})},
        {"log files without a count", [] { return std::make_shared<CObjLogFiles>(); }, Bytes({52})},
        {"defaults without a kind", [] { return std::make_shared<CObjDefault>(); }, ""},
    };
    for (const auto& c : cases) {
        auto record = c.make();
        // Taken before the read to catch a reader that stores fields while it is still checking.
        // The counter of 1 in the part data rows, or the name "A", would then show up in the
        // record.
        const std::string before = record->Serialized();
        EXPECT_FALSE(rectest::ReadRaw(*record, c.body)) << c.what;
        EXPECT_EQ(Hex(record->Serialized()), Hex(before)) << c.what;
    }
}

TEST(ObjConfig, MachineInputAccessors) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint8_t>> inputs;  // function, channel
        uint8_t id;
        // Selects which accessor the row calls. GetByte takes the id alone, so arg means something
        // only in rows where this is true.
        bool test;  // TestCondition, else GetByte
        uint8_t arg;
        uint8_t expected;
    };
    // With n BCD inputs value 115 is 2 to the power n: three give 8, one gives 2. Value 20 + c
    // asks about channel c. Conditions 10 and 11 answer the position of the first matching input,
    // not a yes or no: in the row expecting 2, input 0 has another function and input 1 another
    // channel. No match, or an input above 3, gives 255.
    const Case cases[] = {
        {"BCD 1, 3, 2 select 8 codes", {{10, 0}, {12, 0}, {11, 0}}, 115, false, 0, 8},
        {"BCD 1 alone selects 2", {{10, 0}}, 115, false, 0, 2},
        {"tool pulse anywhere", {{0, 0}, {2, 1}}, 1, false, 0, 1},
        {"firing pulse makes id 10", {{4, 1}}, 10, false, 0, 1},
        {"channel 1 has a pulse input", {{6, 1}}, 21, false, 0, 1},
        {"channel 0 has none", {{6, 1}}, 20, false, 0, 0},
        {"first firing or tool input of channel 1", {{1, 1}, {2, 0}, {4, 1}}, 10, true, 1, 2},
        {"no input of channel 5 gives 255", {{4, 1}}, 10, true, 5, 255},
        {"capture or BCD input of channel 0", {{2, 0}, {11, 0}}, 11, true, 0, 1},
        {"logic of an input above 3 is 255", {{2, 0}}, 12, true, 4, 255},
        {"home pulse of channel 1", {{1, 1}}, 2, true, 1, 1},
    };
    for (const auto& c : cases) {
        CObjConfigMachineInputs in;
        // The position in the list becomes the input number, which is what the position answers
        // refer to.
        for (size_t k = 0; k < c.inputs.size(); ++k) in.SetInput(int(k), c.inputs[k].first, 0, 500, c.inputs[k].second);
        const uint8_t got = c.test ? in.TestCondition(c.id, c.arg) : in.GetByte(c.id);
        EXPECT_EQ(got, c.expected) << c.what;
    }
    CObjConfigMachineInputs in;
    in.SetInput(1, MI_IN_TOOL_PULSE, 1, 500, 0);
    in.SetDelay(1, 35);
    EXPECT_EQ(in.GetByte(31), 1);
    EXPECT_EQ(in.TestCondition(12, 1), 1);
    // The delay of input 1 comes back as short 1. The inputs are numbered 0 to 3, so short 4 has
    // nothing behind it and gives 0.
    EXPECT_EQ(in.GetShort(1), 35);
    EXPECT_EQ(in.GetShort(4), 0);
}

TEST(ObjConfig, MachineOutputAccessors) {
    auto outputs = [](uint8_t channel, uint8_t function, uint8_t failReset) {
        CObjConfigMachineOutputs o;
        // Switches all six outputs off first, so that an answer can come from output 2 and from no
        // other.
        for (int k = 0; k < 6; ++k) o.Set(k, CObjConfigMachineOutputs::kFunction, MI_OUT_DISABLED);
        o.Set(2, CObjConfigMachineOutputs::kChannel, channel);
        o.Set(2, CObjConfigMachineOutputs::kFunction, function);
        o.Set(2, CObjConfigMachineOutputs::kFailReset, failReset);
        return o;
    };
    // Sigma failure outputs are asked for as 30 + channel, so channel 3 answers at 33 and not at
    // 34.
    auto sigma3 = outputs(3, MI_OUT_SIGMA_FAIL, 2);
    EXPECT_EQ(sigma3.GetByte(33), 1);
    EXPECT_EQ(sigma3.GetByte(34), 0);
    // Channel 254 stands for all channels, so each id from 30 to 39 finds the output. Id 50 lies
    // outside that range.
    auto sigmaAll = outputs(254, MI_OUT_SIGMA_FAIL, 2);
    for (uint8_t id = 30; id <= 39; ++id) EXPECT_EQ(sigmaAll.GetByte(id), 1) << int(id);
    EXPECT_EQ(sigmaAll.GetByte(50), 0);
    auto fail1 = outputs(1, MI_OUT_FAIL, 1);
    EXPECT_EQ(fail1.GetByte(11), 1);
    EXPECT_EQ(fail1.GetByte(21), 0) << "id 20 + c needs the password reset";
    EXPECT_EQ(fail1.GetByte(1), 1);
    // These conditions return the stored number itself, here options 5 and station 2. An argument
    // of 6 is past the last output and gives 0.
    auto chop = outputs(0, MI_OUT_WIRECHOP, 0);
    chop.Set(2, CObjConfigMachineOutputs::kOptions, 5);
    chop.Set(2, CObjConfigMachineOutputs::kChopStation, 2);
    EXPECT_EQ(chop.TestCondition(20, 2), 5);
    EXPECT_EQ(chop.TestCondition(25, 2), 2);
    EXPECT_EQ(chop.TestCondition(21, 2), 0);
    EXPECT_EQ(chop.TestCondition(20, 6), 0);

    // A preset writes channel, function and duration together, so fields of two outputs are looked
    // at.
    CObjConfigMachineOutputs preset;
    preset.SetByte(100, 2);
    EXPECT_EQ(preset.Get(2, CObjConfigMachineOutputs::kChannel), 1);
    EXPECT_EQ(preset.Get(2, CObjConfigMachineOutputs::kFunction), MI_OUT_FAIL);
    EXPECT_EQ(preset.Get(3, CObjConfigMachineOutputs::kFunction), MI_OUT_PASS);
    EXPECT_EQ(preset.Duration(3), 250);
}

TEST(ObjConfig, UnitSettingsAccessors) {
    CObjConfigDevice d;
    // Byte 10 decides where a level is stored and whether it is limited. With 1 here, 200 becomes
    // 110 and 3 becomes 10; with 2, level 21 goes to byte 7 and keeps its 200.
    d.m_Block[10] = 1;  // older hardware: levels 20 to 22 lie at 62 to 64, limited to 10..110
    d.SetByte(20, 200);
    EXPECT_EQ(d.m_Block[62], 110);
    d.SetByte(20, 3);
    EXPECT_EQ(d.m_Block[62], 10);
    EXPECT_EQ(d.GetByte(20), 10);
    d.m_Block[10] = 2;
    d.SetByte(21, 200);
    EXPECT_EQ(d.m_Block[7], 200);

    // The getter also writes: afterwards bytes 65 and 66 hold 20 4E, which is 20000 with the low
    // byte first. A new record has zeros there.
    EXPECT_EQ(d.GetShort(1), 20000);
    EXPECT_EQ(d.m_Block[65], 0x20);
    EXPECT_EQ(d.m_Block[66], 0x4E);
    // 40000 doesn't fit a signed 16-bit value and comes back negative, so the cast is needed to
    // see the real number.
    EXPECT_EQ(uint16_t(d.GetShort(2)), 40000) << "twice short 1, read unsigned";

    // The text field holds 20 bytes and the byte after them stays zero as its end, so the 25
    // letters are cut after T.
    d.SetString(1, "ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_EQ(d.GetString(1), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(d.m_Block[32], 0);
    // 19 letters and a two-byte character make 21 bytes. A plain cut at 20 would keep C3 without
    // A9, so the whole character is dropped.
    d.SetString(1, std::string(19, 'a') + "\xC3\xA9");
    EXPECT_EQ(d.GetString(1), std::string(19, 'a')) << "never half a character";

    // A copy of the whole block, so the loop can show that SetByte(45) changes byte 78 and leaves
    // its neighbours alone.
    const auto before = d.m_Block;
    d.SetByte(45, 1);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(d.m_Block[i], i == 78 ? 1 : before[i]) << i;
    d.SetByte(111, 9);
    EXPECT_EQ(d.GetByte(111), 0) << "value 111 has no writer";

    // Bit 1 is not set in the value 4, yet the answer is true: for this id the mask does not
    // count, just whether the byte is other than zero.
    d.SetByte(25, 4);
    EXPECT_TRUE(d.TestBits(25, 1)) << "flag set 25 answers the whole byte";
    d.SetBits(2, 1, true);
    EXPECT_TRUE(d.TestBits(2, 1));
    d.SetBits(2, 1, false);
    EXPECT_FALSE(d.TestBits(2, 1));
    // Values 40 and 255 are both derived from this byte and not plain copies of it: 22 gives 2 and
    // 2, while 3 gives 3 and 1.
    d.m_Block[1] = 22;
    EXPECT_EQ(d.GetByte(40), 2);
    EXPECT_EQ(d.GetByte(255), 2);
    d.m_Block[1] = 3;
    EXPECT_EQ(d.GetByte(40), 3);
    EXPECT_EQ(d.GetByte(255), 1);
}

TEST(ObjConfig, DisplaySettings) {
    CObjConfigGUI gui(1);
    gui.Reset();
    const std::string bytes = gui.Serialized();
    // 3 header bytes and a block of 161.
    ASSERT_EQ(bytes.size(), 164u);
    // Unit texts are five 16-bit units, low byte first, filled up with zeros: "N" at offset 30 and
    // "ms" at offset 48.
    EXPECT_EQ(Hex(bytes.substr(3 + 30, 10)), "4E 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(Hex(bytes.substr(3 + 48, 10)), "6D 00 73 00 00 00 00 00 00 00");
    EXPECT_EQ(gui.GetInt(1), 2);
    EXPECT_DOUBLE_EQ(gui.GetDouble(3), CObjConfigGUI::kLbfToNewton);

    // A scale of 0 means none is set, and 1000 divided by the time factor is answered: 500 for a
    // factor of 2. Setting value 100 to 0 takes the factor out again, so the result is back at
    // 1000 and the factor reads as 1.
    gui.m_Block.curveScale = 0;
    EXPECT_DOUBLE_EQ(gui.GetDouble(2), 1000.0);
    gui.m_dTimeFactor = 2.0;
    EXPECT_DOUBLE_EQ(gui.GetDouble(2), 500.0);
    gui.SetByte(100, 0);
    EXPECT_DOUBLE_EQ(gui.GetDouble(2), 1000.0);
    EXPECT_DOUBLE_EQ(gui.GetDouble(0), 1.0);

    gui.SetString(1, "ABCDEFGHIJ");
    // The length is given explicitly because eight characters fill the field and leave no room for
    // a closing zero.
    EXPECT_EQ(std::string(gui.m_Block.shortText, 8), "ABCDEFGH");
    gui.SetDouble(10, 0.0);
    EXPECT_DOUBLE_EQ(gui.GetDouble(10), 1.0) << "a gain of 0 reads as 1";
    // The 1 is in the block too, so a gain of 0 is replaced and not merely hidden by the getter.
    EXPECT_DOUBLE_EQ(gui.m_Block.doubleId10, 1.0);
    // With this switch at 0, double 3 comes from forceConversion; after the reset it was the fixed
    // pound-force factor.
    gui.m_Block.useSecondConversion = 0;
    gui.m_Block.forceConversion = 9.0;
    EXPECT_DOUBLE_EQ(gui.GetDouble(3), 9.0);
}

}  // namespace
