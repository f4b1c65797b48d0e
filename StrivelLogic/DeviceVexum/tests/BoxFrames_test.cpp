// The box's frames byte for byte, and the cutter on split, garbage and
// implausible input.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StrivelLogic/DeviceVexum/BoxFrames.h"

namespace {

// Each byte is read as unsigned char, so values from 0x80 up shift and mask to digit indexes 0 to
// 15 instead of negative ones. The space goes in before every byte but the first, so the text has
// no trailing blank to upset a comparison.
std::string Hex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Builds the string byte by byte because frames contain zeros, at which a plain C string literal
// would end.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += char(uint8_t(v));
    return s;
}

// The sum of the bytes is cut to its low seven bits, and a result under 0x20 is raised by 0x20.
// The poll header gives 0x02 + 0x43 + 0x20 = 0x65, which needs no lift, while 0x1F becomes 0x3F.
TEST(BoxFrames, ChecksumMasksToSevenBitsAndLiftsLowValues) {
    struct Case { const char* name; std::vector<uint8_t> bytes; uint8_t expected; };
    const Case cases[] = {
        {"status poll header", {0x02, 0x43, 0x00, 0x20, 0x00}, 0x65},
        {"low bits 0x1F lifted", {0x1F}, 0x3F},
        {"low bits 0x20 kept", {0x20}, 0x20},
        {"high bit dropped", {0xFF, 0x81}, 0x20},  // 0x180 -> 0x00 -> 0x20
        {"empty", {}, 0x20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DaqFrameChecksum(c.bytes.data(), uint16_t(c.bytes.size())), c.expected) << c.name;
}

TEST(BoxFrames, DriverFramesMatchTheWireVectors) {
    // Five header bytes, 25 zeros, the check character and the end byte make 32 bytes, the 0x20 in
    // the length field: the length counts the whole frame.
    std::string poll = "02 43 00 20 00";
    for (int i = 0; i < 25; ++i) poll += " 00";
    poll += " 65 0D";
    EXPECT_EQ(Hex(MakeStatusPoll()), poll);
    // The word goes out low byte first, 01 then 04. The check character covers everything before
    // it: 02 + 4F + 01 + 09 + 00 + 01 + 04 = 0x60.
    EXPECT_EQ(Hex(MakeOutputFrame(0x0401)), "02 4F 01 09 00 01 04 60 0D");

    stDaqConfigBlock block;
    block.adcEnable = 0x05;
    block.clampTime[0] = block.clampTime[1] = 25;
    block.gain[0] = block.gain[1] = 1;
    block.adcInput = 3;
    const std::string frame = MakeConfigFrame(block);
    // Must stop the test on a mismatch, since the lines below cut and index the frame up to byte
    // 31.
    ASSERT_EQ(frame.size(), DAQ_CONFIG_FRAME_SIZE);
    EXPECT_EQ(Hex(frame.substr(0, 5)), "02 43 01 20 00");
    // The 25 block bytes follow the header. The converter mask 05 is block byte 8, and each clamp
    // time of 25 takes two bytes, 19 00.
    EXPECT_EQ(Hex(frame.substr(5, 25)),
              "00 00 00 00 00 00 00 00 05 00 00 19 00 19 00 01 01 03 00 00 00 00 00 00 00");
    EXPECT_EQ(uint8_t(frame[30]), DaqFrameChecksum(reinterpret_cast<const uint8_t*>(frame.data()), 30));
    EXPECT_EQ(uint8_t(frame[31]), 0x0D);
}

// Nearly every field has its own value, and the wide ones differ in their two bytes, so a swapped
// field or byte order shows up: 10000 is 0x2710 and must appear as 10 27.
TEST(BoxFrames, ConfigBlockFieldsSitAtTheirOffsets) {
    stDaqConfigBlock b;
    b.firmware = 2; b.protocol = 3; b.inputStatus = 0x0A05; b.outputStatus = 0x003F; b.sampleRate = 10000;
    b.adcEnable = 0x0F; b.acdc = 2; b.inverted = 1; b.clampTime[0] = 10; b.clampTime[1] = 0x1234;
    b.gain[0] = 7; b.gain[1] = 9; b.adcInput = 1; b.autoClamp1 = 0x12; b.autoClampTime1 = 300;
    b.autoClamp2 = 0x04; b.autoClampTime2 = 0xBEEF; b.distanceRange = 2;
    const auto raw = b.Encode();
    EXPECT_EQ(Hex(std::string(raw.begin(), raw.end())),
              "02 03 05 0A 3F 00 10 27 0F 02 01 0A 00 34 12 07 09 01 12 2C 01 04 EF BE 02");
    EXPECT_EQ(stDaqConfigBlock::Decode(raw), b);

    // A short reply leaves the fields it does not reach at 0.
    const uint8_t shortReply[] = {5, 1, 0, 0, 0, 0, 0x10, 0x27};
    // Eight bytes end just after the sample rate in bytes 6 and 7; the converter mask in byte 8 is
    // the first field not reached.
    const stDaqConfigBlock s = stDaqConfigBlock::Decode(shortReply);
    EXPECT_EQ(s.firmware, 5);
    EXPECT_EQ(s.sampleRate, 10000);
    EXPECT_EQ(s.adcEnable, 0);
    EXPECT_EQ(s.distanceRange, 0);
}

TEST(BoxFrames, DataPacketsCarryWholeInstantsOfTheEnabledConverters) {
    struct Case {
        const char* name;
        std::string frame;
        DataPacketFault fault;
        unsigned adcs, instants;
        std::vector<uint16_t> samples;
    };
    // Seven header bytes, the check character and the end byte take 9 of the length; the rest is
    // two-byte samples shared among the converters set in the low four bits of byte 5. Length 17
    // with 0x55 leaves 8 bytes, four samples, two instants of ADC 1 and 3. Several frames carry a
    // check character of 0 that does not match and still give None: this reader leaves that test
    // to the cutter.
    const Case cases[] = {
        {"two ADC 1 samples", Bytes({0x02, 0x44, 0x01, 0x0D, 0x00, 0x11, 0x00, 0x10, 0x27, 0x38, 0xFF, 0x53, 0x0D}),
         DataPacketFault::None, 1, 2, {10000, 0xFF38}},
        {"length 9 carries none", Bytes({0x02, 0x44, 0x01, 0x09, 0x00, 0x11, 0x00, 0x00, 0x0D}),
         DataPacketFault::None, 1, 0, {}},
        {"length 8 is too short", Bytes({0x02, 0x44, 0x01, 0x08, 0x00, 0x11, 0x00, 0x0D}),
         DataPacketFault::TooShort, 1, 0, {}},
        {"no converter enabled", Bytes({0x02, 0x44, 0x01, 0x0B, 0x00, 0xF0, 0x00, 0x01, 0x00, 0x00, 0x0D}),
         DataPacketFault::NoAdc, 0, 0, {}},
        {"ADC 1 and 3, length 17: two instants",
         Bytes({0x02, 0x44, 0x01, 0x11, 0x00, 0x55, 0x00, 1, 0, 3, 0, 2, 0, 4, 0, 0x00, 0x0D}),
         DataPacketFault::None, 2, 2, {1, 3, 2, 4}},
        {"left-over byte ignored", Bytes({0x02, 0x44, 0x01, 0x0C, 0x00, 0x01, 0x00, 7, 0, 9, 0x00, 0x0D}),
         DataPacketFault::None, 1, 1, {7}},
    };
    for (const Case& c : cases) {
        stDaqDataPacket p;
        const auto* f = reinterpret_cast<const uint8_t*>(c.frame.data());
        EXPECT_EQ(ReadDataPacket(f, c.frame.size(), p), c.fault) << c.name;
        EXPECT_EQ(p.adcCount, c.adcs) << c.name;
        EXPECT_EQ(p.instants, c.instants) << c.name;
        // Collected instant by instant, with the converters in order inside each, which is the
        // order of the samples on the wire.
        std::vector<uint16_t> got;
        for (unsigned i = 0; i < p.instants; ++i)
            for (unsigned k = 0; k < p.adcCount; ++k) got.push_back(p.Sample(i, k));
        EXPECT_EQ(got, c.samples) << c.name;
    }
}

TEST(BoxFrames, BoxSideFramesAreReadBack) {
    const uint16_t samples[] = {10000, 0xFF38};
    const std::string d = MakeDataPacket(1, 0x11, 0x00, samples);
    EXPECT_EQ(Hex(d), "02 44 01 0D 00 11 00 10 27 38 FF 53 0D");
    stDaqConfigBlock b;
    b.firmware = 2;
    b.sampleRate = 5000;
    const std::string c = MakeConfigReply(b);
    ASSERT_EQ(c.size(), DAQ_CONFIG_FRAME_SIZE);
    // Skips the five header bytes and takes just the 25 block bytes, leaving out the check
    // character and the end byte.
    EXPECT_EQ(stDaqConfigBlock::Decode(std::span(reinterpret_cast<const uint8_t*>(c.data()) + 5, 25)), b);
}

TEST(BoxFrames, GainCodesAndTheirFactors) {
    // Codes 1 to 7 have their own factor; 0 and everything tried from 8 up fall back to 0.5.
    const std::pair<uint8_t, double> cases[] = {{1, 1.0}, {2, 2.0}, {3, 2.5}, {4, 4.0}, {5, 5.0},
                                                {6, 8.0}, {7, 16.0}, {0, 0.5}, {8, 0.5}, {9, 0.5}, {255, 0.5}};
    for (auto [code, factor] : cases) EXPECT_EQ(DaqGainFactor(code), factor) << int(code);
}

// The cutter, fed in pieces: which frames come out and which faults are seen.
struct CutterCase {
    const char* name;
    // Each string is one Feed call, so a frame split over two strings tests what the cutter keeps
    // between reads.
    std::vector<std::string> reads;
    std::vector<std::string> frames;
    std::vector<FrameCutter::Fault> faults;
};

// GoogleTest finds this by argument type, so it must stay in the namespace of CutterCase; a
// failure then shows the case name instead of raw bytes.
void PrintTo(const CutterCase& c, std::ostream* os) { *os << c.name; }

class Cutter : public ::testing::TestWithParam<CutterCase> {};

TEST_P(Cutter, CutsWholeFramesAndSkipsOnlyBadStartBytes) {
    const CutterCase& c = GetParam();
    FrameCutter cutter;
    // Holds copies, because the callback receives only a view of the frame's bytes.
    std::vector<std::string> frames;
    std::vector<FrameCutter::Fault> faults;
    for (const std::string& r : c.reads)
        cutter.Feed(reinterpret_cast<const uint8_t*>(r.data()), r.size(),
                    [&](std::string_view f) { frames.emplace_back(f); },
                    [&](FrameCutter::Fault f) { faults.push_back(f); });
    // The loop below indexes the expected frames by the received count, so unequal counts must end
    // the test here.
    ASSERT_EQ(frames.size(), c.frames.size());
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(Hex(frames[i]), Hex(c.frames[i])) << i;
    EXPECT_EQ(faults, c.faults);
}

const std::string kOut = MakeOutputFrame(0x0401);
const std::string kPoll = MakeStatusPoll();

std::string BadChecksum(std::string frame) {
    // Flips one bit of the check character, 0x60 to 0x61 for kOut, and leaves length and end byte
    // right, so that only the checksum test can refuse the frame.
    frame[frame.size() - 2] ^= 0x01;
    return frame;
}

using F = FrameCutter::Fault;
// One refused frame gives one fault. In the covering case 7 + 9 + 4 bytes fill the claimed length
// of 20; both the check character and the end byte are wrong, yet only NoEnd is expected, so the
// end byte is tested first. The search then resumes after the bad start byte and finds kOut
// inside.
INSTANTIATE_TEST_SUITE_P(
    Cases, Cutter,
    ::testing::Values(
        CutterCase{"stray bytes before a frame", {"AA" + kOut}, {kOut}, {}},
        CutterCase{"frame split over two reads", {kPoll.substr(0, 13), kPoll.substr(13)}, {kPoll}, {}},
        CutterCase{"header split", {kOut.substr(0, 3), kOut.substr(3)}, {kOut}, {}},
        CutterCase{"two frames in one read", {kOut + kPoll}, {kOut, kPoll}, {}},
        CutterCase{"length 5 skips its start byte", {Bytes({2, 'O', 1, 5, 0}) + kOut}, {kOut}, {F::ShortLength}},
        CutterCase{"bad check char, then a good frame", {BadChecksum(kOut) + kOut}, {kOut}, {F::BadChecksum}},
        // A bad frame's length may reach over a good one: only its start byte goes.
        CutterCase{"bad frame whose length covers a good frame",
                   {Bytes({2, 'C', 0, 20, 0, 0, 0}) + kOut + std::string(4, '\0')}, {kOut}, {F::NoEnd}},
        CutterCase{"implausible length does not stall", {Bytes({2, 'D', 1, 0xFF, 0xFF}) + kOut}, {kOut}, {F::LongLength}},
        CutterCase{"missing end byte", {kOut.substr(0, 8) + "X" + kPoll}, {kPoll}, {F::NoEnd}},
        CutterCase{"garbage only", {"hello, no frame here"}, {}, {}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here and needs unique names, so
        // two case names must not differ in punctuation alone.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(uint8_t(ch))) ch = '_';
        return n;
    });

TEST(BoxFrames, CutterKeepsOnlyWhatCanStillBecomeAFrame) {
    FrameCutter cutter;
    const auto none = [](std::string_view) {};
    const auto ignore = [](FrameCutter::Fault) {};
    std::string garbage(100000, 'x');
    cutter.Feed(reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size(), none, ignore);
    // Without a start byte nothing can become a frame, so all 100000 bytes must be dropped.
    EXPECT_EQ(cutter.Buffered(), 0u);
    // A start of the largest frame waits for its bytes, and no more is kept than that frame.
    const std::string start = Bytes({2, 'D', 1, int(DAQ_FRAME_MAX & 0xFF), int(DAQ_FRAME_MAX >> 8)});
    cutter.Feed(reinterpret_cast<const uint8_t*>(start.data()), start.size(), none, ignore);
    // Feeds from the same garbage, so DAQ_READ_MAX must not exceed its 100000 bytes.
    for (int i = 0; i < 20; ++i)
        cutter.Feed(reinterpret_cast<const uint8_t*>(garbage.data()), DAQ_READ_MAX, none, ignore);
    // The bound allows one unfinished frame of the largest size plus the read that was added to
    // it.
    EXPECT_LE(cutter.Buffered(), DAQ_FRAME_MAX + DAQ_READ_MAX);
}

}  // namespace
