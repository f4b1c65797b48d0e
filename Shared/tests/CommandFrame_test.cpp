/*
 * Checks both directions of the framing: Encode wraps a serialised command, and FrameCutter finds
 * frames in a byte stream and turns them back into commands. A frame is the start byte 01, the
 * total length in three bytes, the same length again, the command and one check character. The
 * cutter is driven by Append followed by Next until it returns null. Its counters must account for
 * each byte it drops, because the stream cases compare them along with the delivered commands.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Shared/Cmd/CmdBase.h"
#include "Shared/Cmd/CommandFrame.h"
#include "Shared/Cmd/Vocabulary.h"

namespace {

std::string Hex(std::string_view s) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// "01 00 0A" -> bytes; spaces are ignored.
std::string Bytes(std::string_view hex) {
    std::string out;
    int nibbles = 0;
    unsigned value = 0;
    for (char c : hex) {
        if (c == ' ') continue;
        // Setting bit 0x20 folds A-F onto a-f, so both cases parse: 'B' becomes 'b', and 'b' - 'a'
        // + 10 is 11.
        value = value << 4 | unsigned(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        if (++nibbles == 2) {
            out += char(value);
            nibbles = 0;
            value = 0;
        }
    }
    return out;
}

// Next hands out one command per call, so it is called until null; what stays in the cutter is
// then an incomplete frame or nothing.
std::vector<std::string> Drain(frame::FrameCutter& cutter) {
    std::vector<std::string> out;
    while (CmdPtr cmd = cutter.Next()) out.push_back(Hex(cmd->Serialize()));
    return out;
}

CmdPtr RemoteListen(int32_t value) {
    auto r = std::make_shared<CCmdRemote>(REMOTE_LISTEN, CCmdRemote::kFlagValue);
    r->m_nValue = value;
    return r;
}

// The length counts the whole frame: 8 command bytes plus 7 header bytes and the check character
// make 16, or 0x10. In the listen frame the bytes before the check sum to 397; the low seven bits
// are 0x0D, which lies below 0x20 and is lifted to 0x2D.
const char* const kEchoReplyFrame = "01 00 00 10 00 00 10 37 01 FF 03 05 00 00 04 64";
const char* const kListenFrame = "01 00 00 14 00 00 14 FA 01 64 04 00 00 00 00 00 00 00 01 2D";

TEST(CommandFrame, EncodesKnownFrames) {
    struct Case {
        const char* what;
        std::string serialized;
        const char* frame;
    };
    const Case cases[] = {
        {"code alone", CCmdBase(CMD_GENERIC).Serialize(), "01 00 00 09 00 00 09 37 4A"},
        {"echo request", CCmdRequest(256 + REQ_ECHO).Serialize(), "01 00 00 0A 00 00 0A 15 05 2F"},
        {"echo reply", Bytes("37 01 FF 03 05 00 00 04"), kEchoReplyFrame},
        {"remote listen on", RemoteListen(1)->Serialize(), kListenFrame},
        {"logic connected", CCmdMode(MODE_LOGIC_CONNECTED, 0).Serialize(), "01 00 00 0B 00 00 0B 14 15 00 40"},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(frame::Encode(c.serialized)), c.frame) << c.what;
    // Encode also accepts a command directly and must give the same frame as for its serialised
    // string.
    EXPECT_EQ(Hex(frame::Encode(*RemoteListen(1))), kListenFrame);
}

TEST(CommandFrame, CheckCharIsSevenBitSumLiftedAboveControlRange) {
    struct Case {
        const char* bytes;
        uint8_t check;
    };
    const Case cases[] = {
        {"", 0x20},          // sum 0 lies below 0x20
        {"1F", 0x3F},
        {"20", 0x20},        // 0x20 itself is not lifted
        {"7F", 0x7F},
        {"80", 0x20},        // bit 7 is masked away
        {"FF FF", 0x7E},     // the sum is not cut to 8 bits before masking
        {"01 00 00 09 00 00 09 37", 0x4A},
    };
    for (const auto& c : cases) EXPECT_EQ(frame::CheckChar(Bytes(c.bytes)), c.check) << c.bytes;
}

// The check character as its rule reads: one byte at a time.
uint8_t CheckCharByteByByte(std::string_view bytes) {
    // 32 bits are enough here: a million bytes of 0xFF sum to 255,000,000.
    uint32_t sum = 0;
    for (unsigned char c : bytes) sum += c;
    const uint8_t check = uint8_t(sum & 0x7F);
    return check < 0x20 ? uint8_t(check + 0x20) : check;
}

TEST(CommandFrame, CheckCharOfLongRunsMatchesTheByteByByteSum) {
    struct Content {
        const char* name;
        // A plain function pointer, so each lambda must return exactly unsigned char. That is why
        // those returning an int literal spell out their return type.
        unsigned char (*byte)(size_t i);
    };
    // All-0xFF fills the wide sum's lanes fastest; the others move every bit.
    const Content contents[] = {
        {"all 0xFF", [](size_t) -> unsigned char { return 0xFF; }},
        {"all 0x80", [](size_t) -> unsigned char { return 0x80; }},
        {"ramp", [](size_t i) { return static_cast<unsigned char>(i * 31 + 7); }},
        {"scrambled", [](size_t i) { return static_cast<unsigned char>((i * 2654435761u) >> 13); }},
        {"0xFF in odd places", [](size_t i) -> unsigned char { return i % 2 ? 0xFF : 0x01; }},
    };
    // Around the word size, a lane's and a wide step's width (16 and 64 bytes), around 1,024 bytes and its
    // multiples, and a large command.
    const size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 79, 80, 81, 1016, 1023, 1024, 1025, 1031, 2047, 2048, 2049,
                              4096 + 3, 100'009, 1'000'000};
    for (const Content& content : contents) {
        // The 8 spare bytes leave room for the largest offset, 5, at the full million. Without
        // them substr would silently shorten the run.
        std::string bytes(1'000'000 + 8, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(content.byte(i));
        for (size_t length : lengths)
            for (size_t offset : {size_t(0), size_t(1), size_t(5)}) {
                // Offsets 1 and 5 start the run away from the beginning of the buffer, so the sum
                // is also tried on differently aligned data.
                const std::string_view run = std::string_view(bytes).substr(offset, length);
                EXPECT_EQ(frame::CheckChar(run), CheckCharByteByByte(run))
                    << content.name << ", " << length << " bytes at offset " << offset;
            }
    }
}

// A refusal is an empty string. The upper limit comes from the three length bytes, whose maximum
// FF FF FF must cover header and check character too, so the largest command is 8 bytes shorter
// than the largest frame.
TEST(CommandFrame, EncodeRefusesWhatTheLengthFieldCannotHold) {
    EXPECT_EQ(frame::Encode(std::string_view()), "") << "no code byte";
    EXPECT_EQ(frame::Encode(std::string(frame::kMaxSerializedLength + 1, 'x')), "");

    const std::string largest = frame::Encode(std::string(frame::kMaxSerializedLength, 'x'));
    ASSERT_EQ(largest.size(), frame::kMaxFrameLength);
    EXPECT_EQ(Hex(largest.substr(0, 7)), "01 FF FF FF FF FF FF");
}

// One received stream, cut by a cutter with the given limit.
struct CutCase {
    const char* name;
    // Appended one at a time, with the cutter drained after each, so a command may be completed by
    // a later chunk.
    std::vector<std::string> chunks;
    std::vector<std::string> delivered;  // serialised commands, hex
    size_t buffered = 0;                 // after the last chunk
    // Bytes dropped while looking for a start byte. A start byte that is given up counts in
    // skippedStarts instead, so the two never count the same byte.
    uint64_t skippedGarbage = 0;
    uint64_t skippedStarts = 0;
    size_t maxFrameLength = frame::kMaxFrameLength;
    uint64_t refusedLong = 0;  // start bytes whose agreeing length exceeded the maximum
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of CutCase.
// It makes failures show the case name.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class FrameCutterCases : public testing::TestWithParam<CutCase> {};

TEST_P(FrameCutterCases, DeliversAndSkips) {
    const CutCase& c = GetParam();
    frame::FrameCutter cutter(c.maxFrameLength);
    std::vector<std::string> delivered;
    for (const std::string& chunk : c.chunks) {
        cutter.Append(chunk);
        for (auto& d : Drain(cutter)) delivered.push_back(std::move(d));
    }
    EXPECT_EQ(delivered, c.delivered);
    EXPECT_EQ(cutter.Buffered(), c.buffered);
    EXPECT_EQ(cutter.SkippedGarbageBytes(), c.skippedGarbage);
    EXPECT_EQ(cutter.SkippedStartBytes(), c.skippedStarts);
    EXPECT_EQ(cutter.RefusedLongFrames(), c.refusedLong);
}

// These strings are built at start-up in the order they are written. kCutCases copies them, so
// they must stay above it.
const std::string kEcho = Bytes(kEchoReplyFrame);
const char* const kEchoCmd = "37 01 FF 03 05 00 00 04";
const std::string kListen = Bytes(kListenFrame);
const char* const kListenCmd = "FA 01 64 04 00 00 00 00 00 00 00 01";

// A rejected header costs only its start byte; scanning resumes at the next byte. With the copies
// 9 and 10, the 01 is skipped and the six bytes after it are garbage, hence 6 and 1. Lengths below
// 9 leave no room for a code byte and are rejected the same way. The limit is inclusive: 16 passes
// a 16-byte frame, while an agreeing 0x20 is refused and also counted as too long. A wrong check
// character does not stop delivery.
const CutCase kCutCases[] = {
    {"SmallestFrame", {Bytes("01 00 00 09 00 00 09 37 4A")}, {"37"}},
    {"TwoFramesInOneChunk", {kEcho + kListen}, {kEchoCmd, kListenCmd}},
    {"StartBytesInsidePayloadDoNotMatter", {kListen + kListen}, {kListenCmd, kListenCmd}},
    {"SplitAfterFiveBytes", {kEcho.substr(0, 5), kEcho.substr(5)}, {kEchoCmd}},
    {"GarbageBeforeFrame", {Bytes("AA BB CC") + kEcho}, {kEchoCmd}, 0, 3},
    {"DifferingCopiesSkipOneStartByte",
     {Bytes("01 00 00 09 00 00 0A") + kEcho}, {kEchoCmd}, 0, 6, 1},
    {"FalseHeaderOverlappingRealFrame",  // skipping more than the start byte would lose the frame
     {Bytes("01 00 00") + kEcho}, {kEchoCmd}, 0, 2, 1},
    {"StrayStartByteJustBeforeFrame", {Bytes("01") + kEcho}, {kEchoCmd}, 0, 0, 1},
    {"LengthZeroIsSkipped", {Bytes("01 00 00 00 00 00 00 37 4A") + kEcho}, {kEchoCmd}, 0, 8, 1},
    {"LengthFiveMakesNoCommand", {Bytes("01 00 00 05 00 00 05 37 4A") + kEcho}, {kEchoCmd}, 0, 8, 1},
    {"LengthEightMakesNoCommand", {Bytes("01 00 00 08 00 00 08 37") + kEcho}, {kEchoCmd}, 0, 7, 1},
    {"LengthAboveLimitIsSkipped",
     {Bytes("01 00 00 20 00 00 20 37") + std::string(24, 'x') + kEcho}, {kEchoCmd}, 0, 31, 1, 16, 1},
    {"DifferingCopiesAboveLimitAreNoLongFrame", {Bytes("01 00 00 20 00 00 21 37") + kEcho}, {kEchoCmd}, 0, 7, 1, 16},
    // A header announcing the largest command frame is awaited; a longer one is refused at once.
    {"LargestCommandFrameIsAwaited", {Bytes("01 40 00 00 40 00 00 37")}, {}, 8, 0, 0, frame::kLargestCommandFrame},
    {"LongerThanTheLargestCommandFrameIsRefused", {Bytes("01 40 00 02 40 00 02 37") + kEcho}, {kEchoCmd}, 0, 7, 1,
     frame::kLargestCommandFrame, 1},
    {"LengthFieldMaximumIsRefusedUnderTheLargestCommandFrame", {Bytes("01 FF FF FF FF FF FF 37") + kEcho},
     {kEchoCmd}, 0, 7, 1, frame::kLargestCommandFrame, 1},
    {"LengthAtLimitIsDelivered", {kEcho}, {kEchoCmd}, 0, 0, 0, 16},
    {"WrongCheckCharIsDelivered", {kEcho.substr(0, 15) + "\x7F"}, {kEchoCmd}},
    {"FrameWaitsForItsRest", {kListen.substr(0, 19)}, {}, 19},
    {"ShortHeaderWaits", {Bytes("AA 01 00 00")}, {}, 3, 1},
    {"LongGarbageLeavesBufferEmpty",
     {std::string(70000, '\xAA'), std::string(70000, '\x55')}, {}, 0, 140000},
    {"RestArrivesByteByByte",
     [] {
         // Builds one chunk per byte, so the cutter is asked for a command after each of the 20
         // bytes and may answer only after the last.
         std::vector<std::string> bytes;
         for (char b : kListen) bytes.emplace_back(1, b);
         return bytes;
     }(),
     {kListenCmd}},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Stream, FrameCutterCases, testing::ValuesIn(kCutCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameCutter, SplitAtEveryPointYieldsOneCommandAfterTheLastPart) {
    for (const std::string& f : {kEcho, kListen}) {
        for (size_t split = 1; split < f.size(); ++split) {
            frame::FrameCutter cutter;
            cutter.Append(std::string_view(f).substr(0, split));
            // At the last split only the check character is absent, and even then nothing may be
            // delivered.
            EXPECT_EQ(cutter.Next(), nullptr) << "split " << split;
            cutter.Append(std::string_view(f).substr(split));
            CmdPtr cmd = cutter.Next();
            ASSERT_NE(cmd, nullptr) << "split " << split;
            // Cuts off the 7 header bytes in front and the check character at the end.
            EXPECT_EQ(cmd->Serialize(), f.substr(7, f.size() - 8)) << "split " << split;
            EXPECT_EQ(cutter.Next(), nullptr);
            EXPECT_EQ(cutter.Buffered(), 0u);
        }
    }
}

TEST(FrameCutter, ResetDropsPartialFrameOfPreviousClient) {
    frame::FrameCutter cutter;
    cutter.Append(kEcho.substr(0, 10));  // the previous client went mid-frame
    ASSERT_EQ(cutter.Next(), nullptr);
    cutter.Reset();
    EXPECT_EQ(cutter.Buffered(), 0u);
    // The 10 old bytes announced a 16-byte frame. Without Reset the first 6 bytes of this one
    // would be taken as its rest, and the listen command would be lost.
    cutter.Append(kListen);
    EXPECT_EQ(Drain(cutter), std::vector<std::string>{kListenCmd});
    EXPECT_EQ(cutter.Buffered(), 0u);
}

TEST(FrameCutter, LargeCommandCrossesReceiveChunks) {
    std::string serialized(100'000, '\0');
    // The pattern also contains the start byte, first at index 183 (183 * 7 = 1281, low byte 01),
    // so the cutter must go by the length and not search inside a frame.
    for (size_t i = 0; i < serialized.size(); ++i) serialized[i] = char(i * 7);
    serialized[0] = char(CMD_RUN_CURVE);
    const std::string f = frame::Encode(serialized) + kEcho;

    frame::FrameCutter cutter;
    std::vector<CmdPtr> got;
    // The frames are 100,008 and 16 bytes long, so two full chunks deliver nothing and the last 24
    // bytes complete both.
    for (size_t at = 0; at < f.size(); at += 50'000) {
        cutter.Append(std::string_view(f).substr(at, 50'000));
        while (CmdPtr cmd = cutter.Next()) got.push_back(cmd);
        EXPECT_LT(cutter.Buffered(), f.size());
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]->Serialize(), serialized);
    EXPECT_EQ(Hex(got[1]->Serialize()), kEchoCmd);
    EXPECT_EQ(cutter.SkippedGarbageBytes() + cutter.SkippedStartBytes(), 0u);
}

}  // namespace
