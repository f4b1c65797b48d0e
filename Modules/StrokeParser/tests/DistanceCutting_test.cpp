// Cutting by distance: each case is a synthetic stream of (force, distance)
// pairs and the strokes it must give, whole and split into batches at every
// place, between the two values of a pair included, cut by the module's parser
// with the case's settings in the channel block's distance record.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Modules/ParserCore/DistanceCutter.h"
#include "Modules/ParserCore/StrokeFeeder.h"
#include "Modules/ParserCore/tests/ParserTests.h"
#include "Shared/Contracts/ChannelBase.h"

using namespace parsertest;
using strivel::DistanceCutSettings;
using strivel::DistanceCutter;
using strivel::StrokeFeeder;

namespace {

// The force of each pair is its position, so a stroke shows exactly which pairs it took.
Stream Pairs(const std::vector<double>& distances) {
    Stream s;
    for (size_t i = 0; i < distances.size(); ++i) {
        s.push_back(double(i));
        s.push_back(distances[i]);
    }
    return s;
}

// Counted in pairs, not in values: {3, 8} is pairs 3 to 10, or 16 values.
struct Span {
    size_t first, pairs;
};

// "first+pairs" for each stroke of consecutive whole pairs with their own
// distances; anything else shows as "torn".
std::string Describe(const Strokes& strokes, const std::vector<double>& distances) {
    // The first force gives the position of the stroke's first pair. From there on the forces must
    // rise by one and the distances must match the input, so a lost, doubled or shifted value
    // shows as torn.
    std::string out;
    for (const auto& s : strokes) {
        bool whole = !s.empty() && s.size() % 2 == 0;
        // An empty stroke has no first value to read, so the position is taken only once the size
        // has been checked.
        const size_t first = whole ? size_t(s[0]) : 0;
        for (size_t k = 0; whole && k < s.size() / 2; ++k)
            whole = s[2 * k] == double(first + k) && first + k < distances.size() &&
                    s[2 * k + 1] == distances[first + k];
        out += whole ? std::to_string(first) + "+" + std::to_string(s.size() / 2) + " " : "torn ";
    }
    return out;
}
// Writes the expected spans in the same form as the strokes, so that a failed comparison prints
// both as readable text.
std::string Describe(const std::vector<Span>& spans) {
    std::string out;
    for (const Span& s : spans) out += std::to_string(s.first) + "+" + std::to_string(s.pairs) + " ";
    return out;
}

struct CutCase {
    // Also becomes the test's name, for which GoogleTest accepts no spaces or punctuation.
    const char* name;
    DistanceCutSettings settings;  // start, stop, band, maximum in values
    std::vector<double> distances;
    std::vector<Span> strokes;
};

// The pair that reaches the stop belongs to the stroke, the pair that comes back to the start does
// not. In FromStartToStop pair 2 lies exactly on the start, so the stroke runs from 1.5 at pair 3
// to 5 at pair 10, eight pairs; in TurnedBackBeforeTheStop it ends with 1.5 at pair 9, seven
// pairs. A stroke cut off at the maximum is not continued: with 8 or 9 values it holds pairs 1 to
// 4, and the next one waits for the 0 at pair 9.
const CutCase kCases[] = {
    {"FromStartToStop", {1, 5, 0.1, 100},
     {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6, 5.5, 5, 4.5, 4, 3.5, 3, 2.5, 2, 1.5, 1, 0.5, 0},
     {{3, 8}}},
    {"TravelTheOtherWay", {5, 1, 0.1, 100},
     {6, 5.5, 5, 4.5, 4, 3.5, 3, 2.5, 2, 1.5, 1, 0.5, 0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6},
     {{3, 8}}},
    {"TurnedBackBeforeTheStop", {1, 5, 0.1, 100}, {0, 0.5, 1, 1.5, 2, 2.5, 3, 2.5, 2, 1.5, 1, 0.5, 0}, {{3, 7}}},
    {"NoiseAtTheStartIsDropped", {1, 5, 0.1, 100},
     {0, 0.95, 1.05, 0.95, 1.05, 1, 1.08, 0.9, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 0},
     {{8, 8}}},
    {"NeverPastTheStart", {1, 5, 0.1, 100}, {0, 0.3, 0.6, 0.9, 1, 0.9, 0.6, 0.3, 0}, {}},
    {"AlreadyPastTheStartAtTheBeginning", {1, 5, 0.1, 100}, {3, 4, 5, 6, 0, 2, 3, 4, 5, 0}, {{5, 4}}},
    {"LongerThanTheMaximum", {1, 5, 0.1, 8}, {0, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 0, 2, 5, 0}, {{1, 4}, {10, 2}}},
    {"OddMaximumKeepsWholePairs", {1, 5, 0.1, 9}, {0, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 0, 2, 5, 0}, {{1, 4}, {10, 2}}},
    {"PastTheStopInOneStep", {1, 5, 0.1, 100}, {0, 6, 0}, {{1, 1}}},
    {"StartAndStopTogetherCutNothing", {2, 2, 0.1, 100}, {0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0}, {}},
    {"TwoStrokes", {1, 5, 0.1, 100}, {0, 2, 5, 0, 2, 5, 0}, {{1, 2}, {4, 2}}},
};

// GoogleTest finds this overload by name and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

// The record has no place for the maximum length, so the test sets that on the parser itself.
std::shared_ptr<CObjConfigSCDistance> RecordFor(const DistanceCutSettings& s) {
    auto record = std::make_shared<CObjConfigSCDistance>(0);
    record->SetDouble(0, s.start);
    record->SetDouble(1, s.stop);
    record->m_Block.resolution = s.band;
    return record;
}

class DistanceCutting : public ParserModule, public ::testing::WithParamInterface<CutCase> {
protected:
    const char* ModuleName() const override { return "StrokeParser"; }
};

TEST_P(DistanceCutting, CutsTheSameHoweverTheStreamIsSplit) {
    const CutCase& c = GetParam();
    CChannelBase block;
    block.m_spConfigDistance[0] = RecordFor(c.settings);
    const Stream stream = Pairs(c.distances);
    const std::string expected = Describe(c.strokes);
    for (const auto& [way, splits] : SplitWays(stream.size())) {
        // A new parser for each way of splitting, so that no half pair or open stroke carries over
        // from the one before.
        auto parser = Parser();
        parser->m_pChannel = &block;
        parser->m_nMaxLength = c.settings.maxLength;
        ASSERT_EQ(Describe(FeedParser(*parser, stream, splits), c.distances), expected) << way;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DistanceCutting, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DistanceCuttingBacklog, DroppingHeldBackValuesKeepsThePairing) {
    // Many one-pair strokes in one batch, then a lone force value whose distance comes later.
    std::vector<double> distances;
    // Gives 100 pairs, numbered 0 to 99, and 50 strokes of one pair each; the force added below is
    // number 100.
    for (int i = 0; i < 50; ++i) distances.insert(distances.end(), {0, 6});
    Stream stream = Pairs(distances);
    stream.push_back(double(distances.size()));
    StrokeFeeder<DistanceCutter> feeder;
    feeder.Cut().Configure({1, 5, 0.1, 100});

    ASSERT_TRUE(feeder.Add(stream.data(), stream.size()));
    // Forgets the strokes still waiting but must keep the lone force 100, whose distance is the
    // first value of the next batch.
    feeder.DropBacklog();
    EXPECT_FALSE(feeder.Add(nullptr, 0));
    // Completes the pairs (100, 6), (101, 0) and (102, 6). Pair 100 begins no stroke, as the
    // distance was already 6 at pair 99; the 0 at pair 101 allows one to begin at pair 102. Were
    // force 100 lost, 6 would be taken for a force and 101 for its distance.
    const Stream next = {6, double(distances.size() + 1), 0, double(distances.size() + 2), 6};
    ASSERT_TRUE(feeder.Add(next.data(), next.size())) << "the pairing must not shift by the odd value";
    EXPECT_EQ(feeder.Curve(), (std::vector<double>{double(distances.size() + 2), 6}));
}

TEST(DistanceCuttingSettings, NewSettingsStartOverAndSameSettingsKeepTheStroke) {
    DistanceCutter cutter({1, 5, 0.1, 100});
    const Stream stream = Pairs({0, 2, 3, 4, 5});
    // Six values are the pairs at 0, 2 and 3, which leaves a stroke open short of the stop at 5.
    cutter.Feed(stream.data(), 6);
    EXPECT_FALSE(cutter.Idle());
    cutter.Configure({1, 5, 0.1, 100});
    EXPECT_FALSE(cutter.Idle());
    cutter.Configure({1, 6, 0.1, 100});
    EXPECT_TRUE(cutter.Idle());
    // The remaining distances, 4 and 5, never return to the start at 1, so after the change of
    // settings no stroke can begin.
    cutter.Feed(stream.data() + 6, stream.size() - 6);
    EXPECT_FALSE(cutter.HasStroke()) << "a stroke already past the start must not be cut";
}

TEST(DistanceCuttingSettings, NegativeOrMissingBandAndTinyMaximumAreNormalised) {
    const DistanceCutSettings s = strivel::Normalised({1, 5, -0.5, 1});
    EXPECT_EQ(s.band, 0.0);
    // Two values make one pair, the least a stroke can hold.
    EXPECT_EQ(s.maxLength, 2);
}

}  // namespace
