// The TimingParser module as the logic uses it: loaded by name, its factories,
// the settings it takes from a time capture record, and its parser fed with
// batches that the caller owns.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Modules/ParserCore/CaptureSettings.h"
#include "Modules/ParserCore/tests/ParserTests.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ChannelBase.h"
#include "Shared/Contracts/ParserBase.h"
#include "Shared/Records/ObjConfigSC.h"

using namespace parsertest;

namespace {

class TimingParserModule : public ParserModule {
protected:
    const char* ModuleName() const override { return "TimingParser"; }
    static Strokes Feed(CParserBase& parser, const Stream& stream, const Splits& splits) {
        return FeedParser(parser, stream, splits);
    }
};

// The defaults of a new time record at 20,000 samples per second: level 0.5
// (10 % of 5,000), filter 20 samples, pre-trigger 200, duration 10,000.
constexpr double kAbove = 2.0;
// 20,000 samples per second are 20 per ms, so this is 10 ms and the duration below is 500 ms.
constexpr size_t kPre = 200;
constexpr size_t kDuration = 10000;

// A force stream of rests and presses whose values say their own position.
Stream Presses(const std::vector<std::pair<bool, size_t>>& segments) {
    // Each value is its position in millionths on top of 0 or 2: sample 400 of a press is
    // 2.000400. Rest samples stay below the level of 0.5 up to position 500,000, far beyond these
    // streams.
    Stream s;
    for (auto [above, n] : segments)
        for (size_t i = 0; i < n; ++i) s.push_back((above ? kAbove : 0.0) + double(s.size()) * 1e-6);
    return s;
}
// The added 0.5 rounds to the nearest position; plain truncation could lose one where the fraction
// is not exact in binary.
size_t PositionOf(double v) { return size_t((v >= kAbove ? v - kAbove : v) * 1e6 + 0.5); }

std::string Describe(const Strokes& strokes) {
    std::string out;
    for (const auto& s : strokes) {
        // An empty stroke counts as torn, like one with a gap.
        bool consecutive = !s.empty();
        for (size_t i = 1; i < s.size(); ++i) consecutive = consecutive && PositionOf(s[i]) == PositionOf(s[0]) + i;
        out += consecutive ? std::to_string(PositionOf(s[0])) + "+" + std::to_string(s.size()) + " " : "torn ";
    }
    return out;
}

TEST_F(TimingParserModule, GetParserGivesAParserForEveryUnitMode) {
    const struct {
        uint8_t unitMode;
        // Modes on both sides of 11 and 12 show that just these two get the long maximum: 20
        // samples per ms x 30,000 ms = 600,000, against 20 x 3,500 = 70,000.
        int32_t maxLength;
    } cases[] = {{1, 70000}, {3, 70000}, {10, 70000}, {11, 600000}, {12, 600000}, {20, 70000}};
    for (const auto& c : cases) {
        auto parser = Parser(c.unitMode, 2);
        ASSERT_TRUE(parser);
        EXPECT_EQ(parser->m_nUnitMode, c.unitMode);
        EXPECT_EQ(parser->m_nMaxLength, c.maxLength) << "unit mode " << int(c.unitMode);
        EXPECT_EQ(parser->m_nCount, 0);
        EXPECT_EQ(parser->m_pChannel, nullptr);
    }
}

TEST_F(TimingParserModule, GetDefaultConfigGivesANewTimeRecordOfTheChannel) {
    // The factory gives a plain pointer that the caller owns, so the test puts it straight into a
    // unique_ptr.
    std::unique_ptr<CObjConfigSC> record(getDefaultConfig(7));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->TypeCode(), CMD_CONFIG_TIME);
    EXPECT_EQ(record->m_nIndex, 7);
    EXPECT_EQ(record->MeasureMode(), 1);
    // A second call for the same channel must give a separate object, or the two owners would
    // delete the same record.
    std::unique_ptr<CObjConfigSC> other(getDefaultConfig(7));
    EXPECT_NE(record.get(), other.get());
}

TEST(TimeSettingsFromRecord, TakesLevelFilterPreTriggerAndDurationAtTheRecordsRate) {
    // A maximum of 0 asks for the one that follows from the rate: 10,000 per second gives 10 x
    // 3,500 = 35,000. The level is in thousandths: 25 % of 2,000 is 500, so 0.5, and a measured
    // 750 gives 0.75 whatever the percentage says. The rate 40,000 is held as a negative short and
    // must be read back as unsigned, giving 40 samples per ms. A rate of 0 counts as 20,000.
    const struct {
        const char* name;
        void (*edit)(CObjConfigSCTime&);
        int32_t maxLength;
        uint8_t unitMode;
        strivel::TimeCutSettings expected;
    } cases[] = {
        {"defaults", [](CObjConfigSCTime&) {}, 0, 1, {0.5, 20, 200, 10000, 70000}},
        {"maximum from the start-up", [](CObjConfigSCTime&) {}, 1234, 1, {0.5, 20, 200, 10000, 1234}},
        {"long strokes in unit mode 12", [](CObjConfigSCTime&) {}, 0, 12, {0.5, 20, 200, 10000, 600000}},
        {"measured level wins", [](CObjConfigSCTime& r) { r.SetInt(2, 750); }, 0, 1, {0.75, 20, 200, 10000, 70000}},
        {"percent of another full scale", [](CObjConfigSCTime& r) { r.SetInt(1, 250); r.SetShort(0, 2000); }, 0, 1,
         {0.5, 20, 200, 10000, 70000}},
        {"another rate", [](CObjConfigSCTime& r) { r.SetShort(1, 10000); }, 0, 1, {0.5, 10, 100, 5000, 35000}},
        {"a rate above 16 signed bits", [](CObjConfigSCTime& r) { r.SetShort(1, int16_t(40000)); }, 0, 1,
         {0.5, 40, 400, 20000, 140000}},
        {"no rate", [](CObjConfigSCTime& r) { r.SetShort(1, 0); }, 0, 1, {0.5, 20, 200, 10000, 70000}},
        {"times out of range", [](CObjConfigSCTime& r) { r.SetInt(3, -4); r.SetInt(4, 0); r.SetInt(5, 0); }, 0, 1,
         {0.5, 1, 0, 1, 70000}},
    };
    for (const auto& c : cases) {
        // A new record for every case, so that one case's edit does not reach the next.
        CObjConfigSCTime record(0);
        c.edit(record);
        const strivel::TimeCutSettings s = strivel::TimeSettingsFrom(record, c.maxLength, c.unitMode);
        EXPECT_DOUBLE_EQ(s.level, c.expected.level) << c.name;
        EXPECT_EQ(s.filter, c.expected.filter) << c.name;
        EXPECT_EQ(s.preTrigger, c.expected.preTrigger) << c.name;
        EXPECT_EQ(s.duration, c.expected.duration) << c.name;
        EXPECT_EQ(s.maxLength, c.expected.maxLength) << c.name;
    }
}

TEST_F(TimingParserModule, WithoutABlockCutsByTheDefaultsWhereverTheBatchesEnd) {
    // The presses cover samples 400 to 10,899 and 11,300 to 21,799. Each trigger takes 200 samples
    // before it and 10,000 from it on, so the strokes start at 200 and 11,100 and hold 10,200
    // samples.
    const Stream stream = Presses({{false, 400}, {true, 10500}, {false, 400}, {true, 10500}, {false, 400}});
    const std::string expected = "200+10200 11100+10200 ";

    std::vector<std::pair<std::string, Splits>> ways = {{"whole", {}}};
    // Splits up to three samples either side of the places where the cutter changes state. For the
    // first stroke these are its start at 200, the trigger at 400, the end of the 20 confirming
    // samples at 420 and the first sample after it at 10,400; 11,100, 11,300 and 11,320 are the
    // second stroke's start, trigger and confirmation.
    for (size_t edge : {200, 400, 420, 10400, 11100, 11300, 11320, 21500})
        for (size_t at = edge - 3; at <= edge + 3; ++at) ways.push_back({"split at " + std::to_string(at), {at}});
    // Single samples, a size that drifts against the strokes, and batches exactly as long as a
    // stroke.
    for (size_t size : {1, 997, 10200}) {
        Splits s;
        for (size_t at = size; at < stream.size(); at += size) s.push_back(at);
        ways.push_back({"batches of " + std::to_string(size), s});
    }
    for (const auto& [way, splits] : ways) {
        auto parser = Parser();
        EXPECT_EQ(Describe(Feed(*parser, stream, splits)), expected) << way;
    }
}

TEST_F(TimingParserModule, StrokeNeverExceedsTheMaximumLength) {
    auto parser = Parser();
    // The duration of 10,000 alone is over this maximum, so no pre-trigger is left: the stroke
    // starts at the trigger, 400, and the duration is cut to 5,000.
    parser->m_nMaxLength = 5000;
    const Stream stream = Presses({{false, 400}, {true, 10500}, {false, 400}});
    EXPECT_EQ(Describe(Feed(*parser, stream, {})), "400+5000 ") << "the pre-trigger gives way first";
}

TEST_F(TimingParserModule, NewMaximumWaitsForTheNextStroke) {
    auto parser = Parser();
    const Stream stream = Presses({{false, 400}, {true, 10500}, {false, 400}, {true, 10500}, {false, 400}});
    // Inside the first stroke, which runs from 200 to 10,399.
    const size_t mid = 3000;
    Stream first(stream.begin(), stream.begin() + mid), rest(stream.begin() + mid, stream.end());
    EXPECT_FALSE(parser->AddPoints(first.data(), int(first.size())));
    // The running stroke keeps its full 10,200 samples. The new maximum applies from the second
    // one, which therefore starts at its trigger, 11,300, and holds 5,000.
    parser->m_nMaxLength = 5000;
    EXPECT_EQ(Describe(Feed(*parser, rest, {})), "200+10200 11300+5000 ");
}

TEST_F(TimingParserModule, AnalyzerMayEditTheStrokeInPlaceUntilTheNextBatch) {
    auto parser = Parser();
    Stream stream = Presses({{false, 400}, {true, 10500}, {false, 400}, {true, 10500}, {false, 400}});
    ASSERT_TRUE(parser->AddPoints(stream.data(), int(stream.size())));
    ASSERT_EQ(parser->m_nCount, int32_t(kPre + kDuration));
    // The size stays the same, so the values are overwritten where they lie; a stroke still
    // pointing into the batch would now read -1.
    stream.assign(stream.size(), -1.0);  // the caller's batch is gone
    // Neither the scaled values nor the shortened count may show in the next stroke, which must
    // come out whole.
    for (int32_t i = 0; i < parser->m_nCount; ++i) parser->m_pPoints[i] *= 1000.0;
    parser->m_nCount = 100;

    // A call without samples fetches a stroke held back from an earlier batch. Once none is left
    // it returns false and the count goes back to 0.
    ASSERT_TRUE(parser->AddPoints(nullptr, 0)) << "the second press waits in the parser's own copy";
    EXPECT_EQ(parser->m_nCount, int32_t(kPre + kDuration));
    EXPECT_EQ(PositionOf(parser->m_pPoints[0]), 11100u);
    EXPECT_FALSE(parser->AddPoints(nullptr, 0));
    EXPECT_EQ(parser->m_nCount, 0);
}

TEST_F(TimingParserModule, ClearCurveDropsThePressUnderWay) {
    auto parser = Parser();
    const Stream stream = Presses({{false, 400}, {true, 10500}, {false, 400}, {true, 10500}, {false, 400}});
    // The split falls in the middle of the first press, so a stroke is running when the curve is
    // cleared.
    Stream first(stream.begin(), stream.begin() + 5000), rest(stream.begin() + 5000, stream.end());
    EXPECT_FALSE(parser->AddPoints(first.data(), int(first.size())));
    // Joined before the next batch is fed, so the two threads take turns here. Were the rest of
    // the press cut as a new stroke, it would run from 5,000 to 14,999 and swallow the second
    // trigger at 11,300.
    std::thread([&] { parser->ClearCurve(); }).join();  // the device thread may ask
    EXPECT_EQ(Describe(Feed(*parser, rest, {})), "11100+10200 ")
        << "the rest of the cleared press must not be cut as a new stroke";
}

TEST_F(TimingParserModule, ResetChannelForgetsStrokesHeldBack) {
    auto parser = Parser();
    Stream stream = Presses({{false, 400}, {true, 10500}, {false, 400}, {true, 10500}, {false, 400}});
    // Hands over the first stroke and leaves the second waiting in the parser.
    ASSERT_TRUE(parser->AddPoints(stream.data(), int(stream.size())));
    parser->ResetChannel(-1);
    EXPECT_FALSE(parser->AddPoints(nullptr, 0));
    // The same stream again: its 400 rest samples at the start are enough for the filter of 20, so
    // both strokes come out as they would from a new parser.
    EXPECT_EQ(Describe(Feed(*parser, stream, {})), "200+10200 11100+10200 ") << "cutting goes on after a reset";
}

TEST_F(TimingParserModule, EmptyOrInvalidBatchesCutNothing) {
    auto parser = Parser();
    double value = kAbove;
    // A count without samples, then samples with a count of zero or less: the pointer may be read
    // only when both are valid.
    EXPECT_FALSE(parser->AddPoints(nullptr, 5));
    EXPECT_FALSE(parser->AddPoints(&value, 0));
    EXPECT_FALSE(parser->AddPoints(&value, -3));
    parser->AttachSource(nullptr);
    parser->SetCurvePoints(1);
    EXPECT_EQ(parser->m_bCurvePoints, 1);
}

// A small time record at 1,000 samples per second: level 0.5, no filter, the
// given pre-trigger and duration in samples.
std::shared_ptr<CObjConfigSCTime> SmallRecord(int pre, int duration) {
    auto record = std::make_shared<CObjConfigSCTime>(0);
    record->SetShort(1, 1000);
    record->SetInt(2, 500);
    // With a filter of 1 the first sample above the level is already the trigger.
    record->SetInt(5, 1);
    record->SetInt(3, pre);
    record->SetInt(4, duration);
    return record;
}

// The presses start at samples 10 and 50, so a pre-trigger of 2 and a duration of 5 give 8+7 and
// 48+7.
const Stream kShortPresses = Presses({{false, 10}, {true, 30}, {false, 10}, {true, 30}, {false, 10}});

TEST_F(TimingParserModule, CutsByTheBlocksRecordOfItsGroupsChannel) {
    CChannelBase block;
    block.m_spConfigTime[0] = SmallRecord(2, 5);
    // Different from channel 0's record, so the result shows which one was used: 10 - 3 = 7 and 3
    // + 8 = 11 samples, where channel 0's would give 8+7.
    block.m_spConfigTime[1] = SmallRecord(3, 8);
    auto parser = Parser(2, 1);
    parser->m_pChannel = &block;
    EXPECT_EQ(Describe(Feed(*parser, kShortPresses, {})), "7+11 47+11 ");

    // The block has no record for channel 2. The defaults ask for 10,000 samples from the trigger
    // on, and the whole stream has 90.
    auto withoutRecord = Parser(2, 2);
    withoutRecord->m_pChannel = &block;
    EXPECT_EQ(Describe(Feed(*withoutRecord, kShortPresses, {})), "")
        << "a channel without a record cuts by the defaults, whose 500 ms these presses never fill";
}

TEST_F(TimingParserModule, MultiReferenceCutsByTheCurrentReferencesRecord) {
    CChannelBase block;
    block.m_bMultiReference = 1;
    block.m_spConfigTime[0] = SmallRecord(2, 5);
    block.m_spConfigTime[4] = SmallRecord(1, 3);
    auto parser = Parser(1, 0);
    parser->m_pChannel = &block;
    // Reference 4 has a pre-trigger of 1 and a duration of 3, hence 9+4 and 49+4.
    block.m_nCurReference[0] = 4;
    EXPECT_EQ(Describe(Feed(*parser, kShortPresses, {})), "9+4 49+4 ");
    // The same parser goes on. The first stream ended in rest with no stroke running, so the
    // change applies to the very next stroke.
    block.m_nCurReference[0] = -1;  // no reference selected: the group's own channel
    EXPECT_EQ(Describe(Feed(*parser, kShortPresses, {})), "8+7 48+7 ");
}

TEST_F(TimingParserModule, NewRecordTakesEffectAtTheNextStroke) {
    CChannelBase block;
    block.m_spConfigTime[0] = SmallRecord(2, 5);
    auto parser = Parser();
    parser->m_pChannel = &block;
    // Sample 11 is the second of the press, so the stroke from 8 to 14 is under way when the batch
    // ends.
    Stream first(kShortPresses.begin(), kShortPresses.begin() + 12), rest(kShortPresses.begin() + 12, kShortPresses.end());
    EXPECT_FALSE(parser->AddPoints(first.data(), int(first.size())));
    block.m_spConfigTime[0] = SmallRecord(2, 9);  // the old record is released while the stroke runs
    // The first stroke ends by the old duration of 5; the second takes the new 9 and holds 2 + 9 =
    // 11 samples.
    EXPECT_EQ(Describe(Feed(*parser, rest, {})), "8+7 48+11 ");
}

}  // namespace
