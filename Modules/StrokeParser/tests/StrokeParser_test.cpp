// The StrokeParser module as the logic uses it: loaded by name, its factories,
// the settings it takes from a distance capture record, and its parser fed
// with (force, distance) pairs in batches that the caller owns.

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

// Feeds the loaded parser a long synthetic travel in volts and compares the strokes it cuts with
// the pair positions worked out by hand. Travel builds the distances and turns them into a stream
// in which the force is the pair's position; Feed passes that stream on in batches, and Describe
// writes the strokes as text for comparison. Other tests cover the factories, the settings read
// from a record, and what clearing or resetting the parser leaves behind.
class StrokeParserModule : public ParserModule {
protected:
    const char* ModuleName() const override { return "StrokeParser"; }
    static Strokes Feed(CParserBase& parser, const Stream& stream, const Splits& splits) {
        return FeedParser(parser, stream, splits);
    }
};

// A new distance record captures from 0.0 V to 10.0 V at a resolution of 0.1 V.
// Strokes of hundredths of a volt per pair; the force of each pair is its position.
struct Travel {
    std::vector<double> distances;
    void Rest(size_t n, double at) { distances.insert(distances.end(), n, at); }
    // Both ends are included, so a ramp that follows another has to begin one step further on.
    // Counting in whole hundredths keeps rounding errors from adding up, and the last value is
    // exactly the one asked for.
    void Ramp(int fromHundredths, int toHundredths) {
        const int step = toHundredths > fromHundredths ? 1 : -1;
        for (int h = fromHundredths; h != toHundredths + step; h += step) distances.push_back(h / 100.0);
    }
    Stream Pairs() const {
        Stream s;
        for (size_t i = 0; i < distances.size(); ++i) {
            s.push_back(double(i));
            s.push_back(distances[i]);
        }
        return s;
    }
};

std::string Describe(const Strokes& strokes, const Travel& travel) {
    std::string out;
    for (const auto& s : strokes) {
        bool whole = !s.empty() && s.size() % 2 == 0;
        const size_t first = whole ? size_t(s[0]) : 0;
        // The bound on the position is tested before the distance is looked up, so a wrong force
        // cannot read past the travel.
        for (size_t k = 0; whole && k < s.size() / 2; ++k)
            whole = s[2 * k] == double(first + k) && first + k < travel.distances.size() &&
                    s[2 * k + 1] == travel.distances[first + k];
        out += whole ? std::to_string(first) + "+" + std::to_string(s.size() / 2) + " " : "torn ";
    }
    return out;
}

// A full stroke to the stop, then one that turns back at 5.0 V.
Travel TwoStrokes() {
    Travel t;
    t.Rest(20, 0.0);      // pairs 0-19
    t.Ramp(1, 1000);      // 20-1019: past the start at 20, at the stop at 1019
    t.Ramp(999, 0);       // 1020-2019
    t.Rest(20, 0.0);      // 2020-2039
    t.Ramp(1, 500);       // 2040-2539
    t.Ramp(499, 0);       // 2540-3039: back at the start at 3039
    t.Rest(20, 0.0);
    return t;
}

TEST_F(StrokeParserModule, GetParserGivesAParserForEveryUnitMode) {
    const struct {
        uint8_t unitMode;
        // 20 values per millisecond times 3,500 give 70,000; in unit modes 11 and 12, times
        // 30,000, they give 600,000.
        int32_t maxLength;
    } cases[] = {{1, 70000}, {2, 70000}, {10, 70000}, {11, 600000}, {12, 600000}, {22, 70000}};
    for (const auto& c : cases) {
        auto parser = Parser(c.unitMode, 1);
        ASSERT_TRUE(parser);
        EXPECT_EQ(parser->m_nUnitMode, c.unitMode);
        EXPECT_EQ(parser->m_nMaxLength, c.maxLength) << "unit mode " << int(c.unitMode);
    }
}

TEST_F(StrokeParserModule, GetDefaultConfigGivesANewDistanceRecordOfTheChannel) {
    // The factory returns a new object that the caller owns.
    std::unique_ptr<CObjConfigSC> record(getDefaultConfig(3));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->TypeCode(), CMD_CONFIG_DISTANCE);
    EXPECT_EQ(record->m_nIndex, 3);
    EXPECT_EQ(record->MeasureMode(), 2);
}

// A maximum of 0 means that none was set, and the unit mode's own length applies; 999 is taken as
// it stands. A start above the stop is kept that way round, since it gives the direction of
// travel, while a negative resolution becomes 0.
TEST(DistanceSettingsFromRecord, TakesStartStopAndResolution) {
    const struct {
        const char* name;
        void (*edit)(CObjConfigSCDistance&);
        int32_t maxLength;
        uint8_t unitMode;
        strivel::DistanceCutSettings expected;
    } cases[] = {
        {"defaults", [](CObjConfigSCDistance&) {}, 0, 1, {0.0, 10.0, 0.1, 70000}},
        {"maximum from the start-up", [](CObjConfigSCDistance&) {}, 999, 1, {0.0, 10.0, 0.1, 999}},
        {"long strokes in unit mode 11", [](CObjConfigSCDistance&) {}, 0, 11, {0.0, 10.0, 0.1, 600000}},
        {"start, stop and resolution",
         [](CObjConfigSCDistance& r) { r.SetDouble(0, 7.5); r.SetDouble(1, 2.5); r.m_Block.resolution = 0.02; }, 0,
         1, {7.5, 2.5, 0.02, 70000}},
        {"negative resolution", [](CObjConfigSCDistance& r) { r.m_Block.resolution = -1.0; }, 0, 1,
         {0.0, 10.0, 0.0, 70000}},
    };
    for (const auto& c : cases) {
        CObjConfigSCDistance record(0);
        c.edit(record);
        const strivel::DistanceCutSettings s = strivel::DistanceSettingsFrom(record, c.maxLength, c.unitMode);
        EXPECT_EQ(s, c.expected) << c.name;
    }
}

TEST_F(StrokeParserModule, CutsTheStrokesTheSameWhereverTheBatchesEnd) {
    const Travel travel = TwoStrokes();
    const Stream stream = travel.Pairs();
    // The first stroke runs from 0.01 V at pair 20 to 10.0 V at pair 1019, 1000 pairs. The second
    // turns back and ends with 0.01 V at pair 3038, 999 pairs, because the pair at the start,
    // 3039, is left out.
    const std::string expected = "20+1000 2040+999 ";

    std::vector<std::pair<std::string, Splits>> ways = {{"whole", {}}};
    // These are the pairs where a stroke begins, ends or has just ended. Three values to either
    // side, the split falls both between pairs (even positions) and between a force and its
    // distance (odd positions).
    for (size_t pair : {20, 1019, 1020, 2040, 3038, 3039})
        for (size_t at = 2 * pair - 3; at <= 2 * pair + 3; ++at)
            ways.push_back({"split at " + std::to_string(at), {at}});
    // Batches of one value tear every pair apart and batches of two tear none; with 3 and 401
    // every other split falls inside a pair.
    for (size_t size : {1, 2, 3, 401}) {
        Splits s;
        for (size_t at = size; at < stream.size(); at += size) s.push_back(at);
        ways.push_back({"batches of " + std::to_string(size), s});
    }
    for (const auto& [way, splits] : ways) {
        auto parser = Parser();
        EXPECT_EQ(Describe(Feed(*parser, stream, splits), travel), expected) << way;
    }
}

TEST_F(StrokeParserModule, StrokeNeverExceedsTheMaximumLength) {
    auto parser = Parser();
    parser->m_nMaxLength = 101;  // 50 whole pairs
    const Travel travel = TwoStrokes();
    // After pair 69 the first stroke is full. The rest of its travel gives no further stroke,
    // since the distance must first come back to the start.
    EXPECT_EQ(Describe(Feed(*parser, travel.Pairs(), {}), travel), "20+50 2040+50 ");
}

TEST_F(StrokeParserModule, ClearCurveDropsTheStrokeUnderWay) {
    auto parser = Parser();
    const Travel travel = TwoStrokes();
    const Stream stream = travel.Pairs();
    // Position 1001 leaves pair 500 with its force delivered and its distance still to come.
    // Clearing must drop the stroke but not that half pair, or all later forces and distances
    // would change places.
    const size_t mid = 2 * 500 + 1;  // inside the first stroke, between a force and its distance
    Stream first(stream.begin(), stream.begin() + mid), rest(stream.begin() + mid, stream.end());
    EXPECT_FALSE(parser->AddPoints(first.data(), int(first.size())));
    // The join finishes the clearing before the next batch is fed, so the two never overlap.
    std::thread([&] { parser->ClearCurve(); }).join();  // the device thread may ask
    EXPECT_EQ(Describe(Feed(*parser, rest, {}), travel), "2040+999 ")
        << "the rest of the cleared stroke must not be cut as a new one";
}

TEST_F(StrokeParserModule, ResetChannelForgetsStrokesHeldBackAndTheBatchStaysTheCallers) {
    auto parser = Parser();
    const Travel travel = TwoStrokes();
    Stream stream = travel.Pairs();
    ASSERT_TRUE(parser->AddPoints(stream.data(), int(stream.size())));
    // Counted in values: the 1000 pairs of the first stroke. The second stroke, complete in the
    // same batch, is still held back.
    EXPECT_EQ(parser->m_nCount, 2000);
    stream.assign(stream.size(), -1.0);
    // Index 1 is the distance of the stroke's first pair, pair 20, at 0.01 V.
    EXPECT_EQ(parser->m_pPoints[1], 0.01) << "the stroke is the parser's own copy";
    parser->ResetChannel(0);
    // An empty batch would otherwise hand over the stroke held back, so false shows that the reset
    // dropped it.
    EXPECT_FALSE(parser->AddPoints(nullptr, 0));
    EXPECT_EQ(Describe(Feed(*parser, travel.Pairs(), {}), travel), "20+1000 2040+999 ");
}

TEST_F(StrokeParserModule, CutsByTheBlocksRecordOfItsGroupsChannel) {
    CChannelBase block;
    auto record = std::make_shared<CObjConfigSCDistance>(1);
    record->SetDouble(0, 2.0);
    record->SetDouble(1, 4.0);
    // The slot has to match the parser's group, 1 here.
    block.m_spConfigDistance[1] = record;
    auto parser = Parser(20, 1);
    // The parser keeps a plain pointer to the block, which is declared first and so outlives it.
    parser->m_pChannel = &block;
    const Travel travel = TwoStrokes();
    // On the way up, pair 19 + h is at h hundredths of a volt. The first pair past 2.0 V is
    // therefore 19 + 201 = 220 and the one at 4.0 V is 419, 200 pairs; the second rise, starting
    // from 2039, gives 2240 to 2439.
    EXPECT_EQ(Describe(Feed(*parser, travel.Pairs(), {}), travel), "220+200 2240+200 ");
}

}  // namespace
