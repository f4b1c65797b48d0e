/*
 * Pins down the bytes sent to the driver and the cutting of those that come back. Captures are
 * built in memory and go through SendCapture without a pause; the frames handed to its callback
 * are then compared by size, length field, inverted inputs and check byte. A data frame is nine
 * fixed bytes plus four for each pair, and a full one holds 30 pairs.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "Strivel/LivePlayback/PlaybackFrames.h"
#include "Strivel/LivePlayback/PlaybackSender.h"

namespace {

std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(char(v));
    return s;
}

// Pair i is 100 + i and -i, so the first value of a frame tells where it starts. A run is given as
// its last position and its input bits.
std::shared_ptr<RTCurveData> Pairs(size_t pairs, std::vector<stRTInputRun> runs = {}) {
    auto c = std::make_shared<RTCurveData>();
    for (size_t i = 0; i < pairs; ++i) {
        c->m_Values.push_back(int16_t(100 + i));
        c->m_Values.push_back(int16_t(-int(i)));
    }
    c->m_nCapacity = c->Count();
    c->m_InputRuns = std::move(runs);
    return c;
}

// An end of 0 means up to the last value: start 12 with end 0 sends positions 12 to 19 of twenty.
std::vector<std::string> Send(const RTCurveData& c, uint32_t start, uint32_t end, uint8_t status,
                              const std::atomic<bool>& stop, SendOutcome* outcome = nullptr) {
    std::vector<std::string> frames;
    const SendOutcome o = SendCapture(c, start, end, status, stop, [&](const std::string& f) { frames.push_back(f); },
                                      std::chrono::microseconds(0));
    if (outcome) *outcome = o;
    return frames;
}

}  // namespace

TEST(PlaybackFrames, ConfigurationAnswer) {
    // The frame is 32 bytes long, the 0x20 at byte 3. The rate stands low byte first at bytes 11
    // and 12, where 0x20, 0x4E is 20000. The check byte and the end byte 0x0D close it.
    std::string expected = Bytes({0x02, 0x43, 0x01, 0x20, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x20, 0x4E, 0x05});
    expected.append(16, '\0');
    expected += Bytes({0x5A, 0x0D});
    EXPECT_EQ(BuildConfigReply(20000), expected);
}

TEST(PlaybackFrames, OnePairFrameAndItsCarrier) {
    DataFrame frame;
    frame.SetInputs(15);
    frame.AddPair(100, 200);
    const std::string box = frame.Complete();
    EXPECT_EQ(box, Bytes({0x02, 0x44, 0x00, 0x0D, 0x00, 0x55, 0x00, 0x64, 0x00, 0xC8, 0x00, 0x54, 0x0D}));
    const std::string carried = IpcCarrier(box);
    ASSERT_EQ(carried.size(), box.size() + 9);
    // The carrier puts eight bytes in front and one behind: 13 + 9 = 22 is the 0x16 that appears
    // twice in its head.
    EXPECT_EQ(carried.substr(0, 8), Bytes({0x01, 0x00, 0x00, 0x16, 0x00, 0x00, 0x16, 0x14}));
    EXPECT_EQ(carried.substr(8, box.size()), box);
    EXPECT_EQ(uint8_t(carried.back()), 0x76);
    for (size_t n : {9u, 129u, 500u}) EXPECT_EQ(IpcCarrier(std::string(n, 'x')).size(), n + 9);
}

TEST(PlaybackFrames, SixtyOnePairsGoOutAsTwoFullFramesAndOneShort) {
    std::atomic<bool> stop{false};
    const auto frames = Send(*Pairs(61), 0, 0, 0, stop);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].size(), 129u);
    EXPECT_EQ(frames[1].size(), 129u);
    EXPECT_EQ(frames[2].size(), 13u);
    for (const auto& f : frames) {
        EXPECT_EQ(uint8_t(f[5]), 0x55);
        EXPECT_EQ(uint8_t(f[6]), 0x0F) << "no run: the input status 0, inverted";
        EXPECT_EQ(uint8_t(f[f.size() - 2]), DaqFrameChecksum(std::string_view(f).substr(0, f.size() - 2)));
        EXPECT_EQ(size_t(uint8_t(f[3]) | uint8_t(f[4]) << 8), f.size());
    }
    // The 61st pair is the last one of the short frame.
    EXPECT_EQ(uint8_t(frames[2][7]), 100 + 60);
}

// A run's end counts values, not pairs, and is included: a run ending at 10 covers the pairs at 0,
// 2, 4, 6, 8 and 10, and the other four go in a new frame. The run's bits win over the status
// passed: 0x0E inverted gives 0x01, where status 15 would give 0.
TEST(PlaybackFrames, InputRunsSplitFramesAndSetTheNibble) {
    struct Case {
        const char* name;
        std::vector<stRTInputRun> runs;
        uint32_t start;
        std::vector<size_t> pairsPerFrame;
        std::vector<uint8_t> nibbles;
    } cases[] = {
        {"RunEndsAtTen", {{10, 0x0E}, {1000, 0x03}}, 0, {6, 4}, {0x01, 0x0C}},
        {"StartPastTheFirstRun", {{10, 0x0E}, {1000, 0x03}}, 12, {4}, {0x0C}},
        {"PastTheLastRunKeepsItsBits", {{4, 0x0A}}, 0, {3, 7}, {0x05, 0x05}},
    };
    for (const auto& c : cases) {
        std::atomic<bool> stop{false};
        const auto frames = Send(*Pairs(10, c.runs), c.start, 0, 15, stop);
        ASSERT_EQ(frames.size(), c.pairsPerFrame.size()) << c.name;
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ((frames[i].size() - 9) / 4, c.pairsPerFrame[i]) << c.name << " frame " << i;
            EXPECT_EQ(uint8_t(frames[i][6]), c.nibbles[i]) << c.name << " frame " << i;
        }
    }
}

TEST(PlaybackFrames, AStopRequestDropsThePartFrame) {
    std::atomic<bool> stop{true};
    SendOutcome outcome;
    EXPECT_TRUE(Send(*Pairs(45), 0, 0, 0, stop, &outcome).empty());
    EXPECT_TRUE(outcome.stopped);
    // A stop during the send: the frames sent so far are whole.
    std::atomic<bool> later{false};
    std::vector<std::string> frames;
    // 100 pairs would take four frames; the flag set while the first is handed over lets no other
    // out.
    SendCapture(*Pairs(100), 0, 0, 0, later, [&](const std::string& f) {
        frames.push_back(f);
        later = true;
    }, std::chrono::microseconds(0));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].size(), 129u);
}

TEST(PlaybackFrames, ReceiveCutter) {
    const std::string config = BuildConfigReply(20000);
    DataFrame d;
    d.AddPair(1, 2);
    const std::string data = d.Complete();
    std::string badCheck = config;
    // Bytes 30 and 31 are the check byte and the end byte, so each of the two copies has a single
    // fault.
    badCheck[30] = char(badCheck[30] + 1);
    std::string noEnd = config;
    noEnd[31] = 0x00;
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<int> answers;
        size_t buffered;
    } cases[] = {
        {"HalfFrameWaits", {"xx" + config.substr(0, 16), config.substr(16)}, {0, 1}, 0},
        {"DataFrameNeedsNoAnswer", {data + config}, {1}, 0},
        {"LengthFiveSkippedByteByByte", {Bytes({0x02, 'C', 1, 5, 0, 0, 0, 0}) + config}, {1}, 0},
        {"BadCheckByteDropsTheFrame", {badCheck + config}, {1}, 0},
        {"MissingEndByteScansOn", {noEnd + config}, {1}, 0},
        {"NoStartByteEmptiesTheBuffer", {"garbage"}, {0}, 0},
        {"ShortHeadKept", {Bytes({0x02, 'C', 1})}, {0}, 3},
    };
    for (const auto& c : cases) {
        ReceiveCutter cutter;
        // Feed returns how many answers the chunk calls for, so a frame cut in half gives 0 and
        // then 1. Where a faulty frame comes first, the good one behind it must still count.
        for (size_t i = 0; i < c.chunks.size(); ++i) EXPECT_EQ(cutter.Feed(c.chunks[i]), c.answers[i]) << c.name << " " << i;
        EXPECT_EQ(cutter.Buffered(), c.buffered) << c.name;
    }
}
