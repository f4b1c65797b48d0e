// Cutting by time: each case is a synthetic force stream and the strokes it
// must give, whole and split into batches at every place, cut by the module's
// parser with the case's settings in the channel block's time record.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Modules/ParserCore/StrokeFeeder.h"
#include "Modules/ParserCore/TimeCutter.h"
#include "Modules/ParserCore/tests/ParserTests.h"
#include "Shared/Contracts/ChannelBase.h"

using namespace parsertest;
using strivel::StrokeFeeder;
using strivel::TimeCutSettings;
using strivel::TimeCutter;

namespace {

// Each value carries its own position, so a stroke shows exactly which samples it took.
constexpr double kLevel = 500000.0;
// Far enough above the level that adding a position keeps a sample on its side of it, as long as
// positions stay below 500,000.
constexpr double kHigh = 1000000.0;

struct Segment {
    bool above;
    size_t count;
};
Segment B(size_t n) { return {false, n}; }
Segment A(size_t n) { return {true, n}; }

// The position is the count of samples already in the stream, so it runs on across segments:
// {B(2), A(2)} gives 0, 1, 1000002, 1000003.
Stream Build(const std::vector<Segment>& segments) {
    Stream s;
    for (const Segment& g : segments)
        for (size_t i = 0; i < g.count; ++i) s.push_back((g.above ? kHigh : 0.0) + double(s.size()));
    return s;
}

// Undoes Build: 1000012 lies above the level and gives 12, while a rest sample is its position
// already.
size_t PositionOf(double v) { return size_t(v >= kLevel ? v - kHigh : v); }

struct Span {
    size_t first, length;
};

// "first+length" for each stroke whose samples are consecutive; anything else shows as "torn".
std::string Describe(const Strokes& strokes) {
    std::string out;
    for (const auto& s : strokes) {
        // An empty stroke starts out as not consecutive and so shows as "torn" too.
        bool consecutive = !s.empty();
        for (size_t i = 1; i < s.size(); ++i) consecutive = consecutive && PositionOf(s[i]) == PositionOf(s[0]) + i;
        out += consecutive ? std::to_string(PositionOf(s[0])) + "+" + std::to_string(s.size()) + " " : "torn ";
    }
    return out;
}
std::string Describe(const std::vector<Span>& spans) {
    std::string out;
    for (const Span& s : spans) out += std::to_string(s.first) + "+" + std::to_string(s.length) + " ";
    return out;
}

struct CutCase {
    const char* name;
    TimeCutSettings settings;  // level, filter, pre-trigger, duration, maximum
    std::vector<Segment> stream;
    std::vector<Span> strokes;
};

TimeCutSettings S(int filter, int pre, int duration, int maxLength) {
    return {kLevel, filter, pre, duration, maxLength};
}

// Expected spans follow from the trigger. In PreTriggerStaysOutOfThePreviousStroke the first
// trigger is 10, so the stroke runs from 7 to 14; the second trigger is 17, and its pre-trigger
// would start at 14, which is taken, so it starts at 15 with 2 + 5 samples. In
// PreTriggerGivesWayToTheMaximum the duration of 6 leaves 2 of the 8 samples for the pre-trigger,
// hence 8+8. In TriggerRunOutlastsTheDuration the run that confirms the trigger at 8 reaches 13,
// past the stroke's last sample, 10.
const CutCase kCases[] = {
    {"KeepsThePreTrigger", S(1, 3, 5, 100), {B(10), A(8), B(10)}, {{7, 8}}},
    {"PreTriggerShortAtTheStart", S(1, 3, 5, 100), {B(2), A(8), B(5)}, {{0, 7}}},
    {"PreTriggerStaysOutOfThePreviousStroke", S(1, 3, 5, 100), {B(10), A(5), B(2), A(5), B(5)}, {{7, 8}, {15, 7}}},
    {"ShortExcursionIsNoise", S(3, 2, 4, 100), {B(10), A(2), B(3), A(6), B(6)}, {{13, 6}}},
    {"NoiseAroundTheLevelNeverTriggers", S(3, 2, 4, 100),
     {B(5), A(2), B(1), A(2), B(1), A(2), B(1), A(2), B(1), A(2), B(1), A(2), B(1), B(5), A(6), B(5)},
     {{26, 6}}},
    {"PreTriggerGivesWayToTheMaximum", S(1, 4, 6, 8), {B(10), A(10), B(5)}, {{8, 8}}},
    {"DurationAloneLongerThanTheMaximum", S(1, 4, 20, 8), {B(10), A(25), B(5)}, {{10, 8}}},
    {"LongPressGivesOneStroke", S(2, 1, 5, 100), {B(5), A(30), B(5)}, {{4, 6}}},
    {"ShortDipOnTheTailDoesNotRearm", S(3, 1, 4, 100), {B(5), A(6), B(2), A(6), B(5)}, {{4, 5}}},
    {"NoTriggerAtAll", S(1, 3, 5, 100), {B(40)}, {}},
    {"AlreadyWorkingAtTheStart", S(2, 2, 4, 100), {A(10), B(3), A(8), B(3)}, {{11, 6}}},
    {"TriggerRunOutlastsTheDuration", S(6, 2, 3, 100), {B(8), A(10), B(8), A(10), B(8)}, {{6, 5}, {24, 5}}},
    {"ThreeStrokesInOneStream", S(1, 2, 3, 100), {B(5), A(3), B(3), A(3), B(3), A(3), B(3)},
     {{3, 5}, {9, 5}, {15, 5}}},
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

// The case's settings as a time record at 1,000 samples per second, so that ms are samples.
std::shared_ptr<CObjConfigSCTime> RecordFor(const TimeCutSettings& s) {
    auto record = std::make_shared<CObjConfigSCTime>(0);
    record->SetShort(1, 1000);
    // The record holds the level in thousandths; 500,000 x 1,000 = 500,000,000 still fits 32 bits.
    record->SetInt(2, int32_t(s.level * 1000.0));
    record->SetInt(5, s.filter);
    record->SetInt(3, s.preTrigger);
    record->SetInt(4, s.duration);
    return record;
}

class TimeCutting : public ParserModule, public ::testing::WithParamInterface<CutCase> {
protected:
    const char* ModuleName() const override { return "TimingParser"; }
};

TEST_P(TimeCutting, CutsTheSameHoweverTheStreamIsSplit) {
    const CutCase& c = GetParam();
    // Declared outside the loop because each parser keeps a plain pointer to it.
    CChannelBase block;
    block.m_spConfigTime[0] = RecordFor(c.settings);
    const Stream stream = Build(c.stream);
    const std::string expected = Describe(c.strokes);
    for (const auto& [way, splits] : SplitWays(stream.size())) {
        // A new parser for each way of splitting, so that no state of the last run reaches the
        // next.
        auto parser = Parser();
        parser->m_pChannel = &block;
        // The record has no field for the maximum, so it goes to the parser directly, before the
        // first sample.
        parser->m_nMaxLength = c.settings.maxLength;
        ASSERT_EQ(Describe(FeedParser(*parser, stream, splits)), expected) << way;
    }
}

// GoogleTest takes only letters, digits and underscores in these names, and each must be unique.
INSTANTIATE_TEST_SUITE_P(Cases, TimeCutting, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TimeCuttingBacklog, StrokesFasterThanBatchesStayBoundedAndWhole) {
    // One stroke every 3 samples: a single batch holds far more strokes than one call hands over.
    std::vector<Segment> pattern;
    // 120,000 samples in all. The single rest sample is enough to re-arm a filter of 1, so every
    // group of three gives one stroke: 1+2, 4+2, 7+2 and so on.
    for (int i = 0; i < 40000; ++i) {
        pattern.push_back(B(1));
        pattern.push_back(A(2));
    }
    const Stream stream = Build(pattern);
    StrokeFeeder<TimeCutter> feeder;
    feeder.Cut().Configure(S(1, 0, 2, 2));

    size_t strokes = 0;
    bool anyTorn = false;
    auto take = [&] {
        ++strokes;
        anyTorn = anyTorn || Describe(Strokes{feeder.Curve()}) == "torn ";
    };
    // The half is 60,000 samples, a whole number of groups, so no stroke spans the two calls.
    const size_t half = stream.size() / 2;
    if (feeder.Add(stream.data(), half)) take();
    EXPECT_LE(feeder.BacklogSize(), StrokeFeeder<TimeCutter>::kMinBacklogLimit);
    // The second half arrives before the first half's strokes are fetched. The two calls hand over
    // at most two strokes, so the others must wait in the backlog or be dropped, and the bound
    // must hold after each call.
    if (feeder.Add(stream.data() + half, stream.size() - half)) take();
    EXPECT_LE(feeder.BacklogSize(), StrokeFeeder<TimeCutter>::kMinBacklogLimit);
    while (feeder.Add(nullptr, 0)) take();

    EXPECT_FALSE(anyTorn);
    EXPECT_EQ(feeder.BacklogSize(), 0u);
    EXPECT_LT(strokes, 40000u);  // the oldest held-back values were dropped
    EXPECT_GT(strokes, 20000u);  // but never more than the bound asks
}

TEST(TimeCuttingSettings, NewSettingsStartOverAndSameSettingsKeepTheStroke) {
    TimeCutter cutter(S(1, 0, 10, 100));
    const Stream stream = Build({B(2), A(20)});
    // The trigger is sample 2, so these 7 samples hold 5 of the stroke's 10.
    EXPECT_EQ(cutter.Feed(stream.data(), 7), 7u);
    EXPECT_FALSE(cutter.Idle());

    cutter.Configure(S(1, 0, 10, 100));
    EXPECT_FALSE(cutter.Idle()) << "unchanged settings must not drop the stroke";

    cutter.Configure(S(1, 0, 12, 100));
    EXPECT_TRUE(cutter.Idle());
    // The remaining 15 samples are all above the level and would fill the new duration of 12. No
    // stroke may come of them, because after starting over the cutter first needs a sample below
    // the level.
    cutter.Feed(stream.data() + 7, stream.size() - 7);
    EXPECT_FALSE(cutter.HasStroke()) << "the press already under way must not be cut";
}

TEST(TimeCuttingSettings, CountsOutOfRangeAreNormalised) {
    // Filter, duration and maximum are raised to at least 1 sample, while the pre-trigger may be
    // 0.
    const TimeCutSettings s = strivel::Normalised({kLevel, 0, -5, 0, -1});
    EXPECT_EQ(s.filter, 1);
    EXPECT_EQ(s.preTrigger, 0);
    EXPECT_EQ(s.duration, 1);
    EXPECT_EQ(s.maxLength, 1);
}

}  // namespace
