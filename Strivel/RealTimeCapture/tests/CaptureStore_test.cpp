/*
 * Checks what the capture store does with its curves in memory: cutting out a selection, appending
 * a block, importing CSV text and handing out snapshots. Blocks pass through the store's own
 * writer and reader, so a selection is judged by what comes back. Values alternate between two
 * traces, even indexes first, and an input run is given by the index where it ends and its input
 * bits. Refused input must leave the captures already held unchanged.
 */
#include <gtest/gtest.h>

#include "Strivel/RealTimeCapture/CaptureStore.h"
#include "Strivel/RealTimeCapture/tests/Captures.h"

using strivel::ByteReader;
using strivel::ByteWriter;

namespace {

using rttest::MakeCapture;

// Values count up by one, so with a start of 0 each value equals its index and shows where a part
// was cut.
std::vector<int16_t> Ramp(int16_t from, size_t n) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = int16_t(from + i);
    return v;
}

// Reads back a one-channel block written by SaveSelection.
std::shared_ptr<RTCurveData> ReadBlock(const std::string& bytes) {
    CRTCurves back;
    ByteReader in(bytes);
    EXPECT_TRUE(back.Deserialize(in));
    EXPECT_EQ(in.Remaining(), 0u);
    // The shared pointer keeps the capture alive after the local store is gone.
    return back.Capture(0, 0);
}

}  // namespace

TEST(CaptureStore, SelectionWritesThePartAndItsExtremes) {
    // The end is exclusive and is clipped to the 40 values: 30 to 90 gives indexes 30 to 39. An
    // end before the start gives an empty capture, not an error.
    struct Case { const char* name; uint32_t first, end; size_t count; int16_t firstValue; } cases[] = {
        {"Middle", 10, 20, 10, 10},
        {"EndPastTheValues", 30, 90, 10, 30},
        {"EndBeforeFirst", 20, 10, 0, 0},
        {"Whole", 0, 40, 40, 0},
    };
    CRTCurves curves;
    auto source = MakeCapture(Ramp(0, 40), {{8, 15}});
    source->m_Markers[0] = 3;
    curves.Append(0, source);
    for (const auto& c : cases) {
        ByteWriter out;
        ASSERT_TRUE(curves.SaveSelection(out, 0, c.first, c.end)) << c.name;
        auto part = ReadBlock(out.Str());
        ASSERT_TRUE(part) << c.name;
        EXPECT_EQ(part->Count(), c.count) << c.name;
        EXPECT_EQ(part->m_nCapacity, c.count) << c.name;
        // An empty part has no front value to look at.
        if (c.count == 0) continue;
        EXPECT_EQ(part->m_Values.front(), c.firstValue) << c.name;
        EXPECT_EQ(part->m_nMin1, c.firstValue) << c.name;
        // Ten values starting at 10 end at 19, and with an even count the last one lies at an odd
        // index, in the second trace.
        EXPECT_EQ(part->m_nMax2, int16_t(c.firstValue + c.count - 1)) << c.name;
        // Runs and markers are copied as they stand, not shifted to the start of the selection:
        // marker 3 stays 3 even in a part starting at 30.
        EXPECT_EQ(part->m_InputRuns, source->m_InputRuns) << c.name;
        EXPECT_EQ(part->m_Markers[0], 3) << c.name;
    }
    ByteWriter none;
    // Channel 1 holds no capture, so there is nothing to cut from.
    EXPECT_FALSE(curves.SaveSelection(none, 1, 0, 4));
}

TEST(CaptureStore, AppendJoinsTheFirstCaptureOfEachChannel) {
    CRTCurves file;
    file.Append(0, MakeCapture(Ramp(100, 10), {{4, 14}}));
    file.Append(2, MakeCapture({-900, 900}));
    ByteWriter block;
    file.Serialize(block);

    CRTCurves store;
    auto target = MakeCapture(Ramp(0, 20), {{20, 15}});
    store.Append(0, target);
    auto second = MakeCapture({1, 1});
    store.Append(2, second);
    store.Append(2, MakeCapture({5, 5}));
    ByteReader in(block.Str());
    ASSERT_TRUE(store.AppendFrom(in));
    EXPECT_EQ(target->Count(), 30u);
    EXPECT_EQ(target->m_nCapacity, 30u);
    EXPECT_EQ(target->m_Values[20], 100);
    // The 20 values already there are an even number, so the appended 100 to 109 keep their
    // traces: 108 is the highest even one, 109 the highest odd one.
    EXPECT_EQ(target->m_nMax1, 108);
    EXPECT_EQ(target->m_nMax2, 109);
    EXPECT_EQ(target->m_nMin1, 0);
    // Ends of appended runs move by the old value count: 4 + 20 = 24.
    EXPECT_EQ(target->m_InputRuns, (std::vector<stRTInputRun>{{20, 15}, {24, 14}}));
    EXPECT_EQ(second->m_Values, (std::vector<int16_t>{1, 1, -900, 900}));
    EXPECT_EQ(second->m_nMin1, -900);
    EXPECT_EQ(second->m_nMax2, 900);
    EXPECT_EQ(store.CaptureCount(1), 0u);
}

TEST(CaptureStore, AppendRefusesWhatItCannotFollowInStep) {
    struct Case { const char* name; std::function<void(CRTCurves&)> fill; } cases[] = {
        {"TwoCapturesInAChannel", [](CRTCurves& f) { f.Append(0, MakeCapture({1})); f.Append(0, MakeCapture({2})); }},
        {"CapturesForAnEmptyChannel", [](CRTCurves& f) { f.Append(0, MakeCapture({1})); f.Append(1, MakeCapture({2})); }},
    };
    for (const auto& c : cases) {
        CRTCurves file;
        c.fill(file);
        ByteWriter block;
        file.Serialize(block);
        CRTCurves store;
        auto target = MakeCapture({7, 7});
        store.Append(0, target);
        ByteReader in(block.Str());
        const RTResult r = store.AppendFrom(in);
        EXPECT_FALSE(r) << c.name;
        EXPECT_FALSE(r.error.empty()) << c.name;
        // Channel 0 could have been extended in the second case, yet stays at two values: the
        // whole block is checked before anything is joined.
        EXPECT_EQ(target->Count(), 2u) << c.name;
        EXPECT_EQ(store.CaptureCount(1), 0u) << c.name;
    }
    // A truncated block appends nothing.
    CRTCurves file;
    file.Append(0, MakeCapture(Ramp(0, 8)));
    ByteWriter block;
    file.Serialize(block);
    CRTCurves store;
    auto target = MakeCapture({7, 7});
    store.Append(0, target);
    // The three bytes cut belong to the last channel's capture count, so channel 0's record is
    // complete and still must not be appended.
    ByteReader in(std::string_view(block.Str()).substr(0, block.Size() - 3));
    EXPECT_FALSE(store.AppendFrom(in));
    EXPECT_EQ(target->Count(), 2u);
}

struct CsvCase {
    const char* name;
    const char* text;
    std::vector<int16_t> values;
    uint16_t peak;
    std::vector<stRTInputRun> runs;
};

class CaptureStoreCsv : public testing::TestWithParam<CsvCase> {};

TEST_P(CaptureStoreCsv, RowsBecomeOneCapture) {
    const auto& c = GetParam();
    CRTCurves curves;
    // The import adds a capture behind this one instead of extending it, hence index 1 below.
    curves.Append(0, MakeCapture({9}));
    ASSERT_TRUE(curves.ImportCsv(c.text));
    ASSERT_EQ(curves.CaptureCount(0), 2u);
    auto capture = curves.Capture(0, 1);
    EXPECT_EQ(capture->m_Values, c.values);
    EXPECT_EQ(capture->m_nCapacity, c.values.size());
    EXPECT_EQ(capture->m_nPeak, c.peak);
    EXPECT_EQ(capture->m_InputRuns, c.runs);
    EXPECT_EQ(capture->m_Markers[0], -1);
}

// The peak is the highest value of the first column, taken before clipping: 40000 is kept while
// the value becomes 32767. Fractions are cut, so -3.9 gives -3. A row without a comma puts its
// number in the second trace. Inputs start with an empty run {0, 15}; column value 15 is stored as
// 0 and 14 as 1, and equal rows share one run, so two rows of 15 end at 4.
INSTANTIATE_TEST_SUITE_P(Rows, CaptureStoreCsv, testing::Values(
    CsvCase{"VoltsScaledToMillivolts", "1.5,2.5\n3.0,4.0\n", {1500, 2500, 3000, 4000}, 3000, {}},
    CsvCase{"InputsBecomeRuns", "100,7,15\n120,8,14\n", {100, 7, 120, 8}, 120, {{0, 15}, {2, 0}, {4, 1}}},
    CsvCase{"CarriageReturnsAndNoLastNewline", "200,-3.9, 15\r\n300,4, 15", {200, -3, 300, 4}, 300, {{0, 15}, {4, 0}}},
    CsvCase{"NotANumberIsZero", "150,abc\n", {150, 0}, 150, {}},
    CsvCase{"RowWithoutAComma", "500,1\n42\n", {500, 1, 0, 42}, 500, {}},
    CsvCase{"SaturatesToSixteenBits", "40000,-90000\n", {32767, -32768}, 40000, {}},
    CsvCase{"ExportedRowsReadBack", "1000.000,2000.000, 15\n-5.000,7.000, 14\n", {1000, 2000, -5, 7}, 1000,
            {{0, 15}, {2, 0}, {4, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes that are no rows of values are refused whole, and the store keeps what it held.
TEST(CaptureStore, CsvThatIsNoTextOfValuesIsRefused) {
    std::string random(20000, '\0');
    uint32_t x = 12345;
    for (char& c : random) {
        x = x * 1103515245u + 12345u;
        // The fixed seed gives the same bytes in each run; the top byte is used because the low
        // bits of such a generator repeat quickly.
        c = char(x >> 24);
    }
    // One readable row of numbers is enough to accept a text, and blank text is accepted too. A
    // zero byte is refused even beside valid rows; the explicit length 14 keeps it in the string.
    struct Case {
        const char* name;
        std::string text;
        bool refused;
    } cases[] = {
        {"RandomBytes", random, true},
        {"NulInARow", std::string("150,20\n16\0,30\n", 14), true},
        {"ProseWithoutNumbers", "Dear operator,\nplease find the curve attached.\n", true},
        {"OneNumberRowAmongText", "note, x\n150,20\n", false},
        {"TabsAndCarriageReturns", "\t150,\t20\r\n-3,4\r\n", false},
        {"DecimalWithoutLeadingDigit", ".5,1\n", false},
        {"Empty", "", false},
        {"BlankLinesOnly", "\r\n\n", false},
    };
    for (const Case& c : cases) {
        CRTCurves curves;
        curves.Append(0, MakeCapture({9}));
        const RTResult r = curves.ImportCsv(c.text);
        EXPECT_EQ(!r, c.refused) << c.name;
        // An accepted text adds a capture even when it holds no rows.
        EXPECT_EQ(curves.CaptureCount(0), c.refused ? 1u : 2u) << c.name;
        if (c.refused) {
            EXPECT_NE(r.error.find("not a CSV file of values"), std::string::npos) << c.name << ": " << r.error;
        }
    }
}

TEST(CaptureStore, SnapshotOutlivesAClear) {
    CRTCurves curves;
    curves.Append(1, MakeCapture({1, 2, 3}));
    // The copied list shares ownership of the captures, so clearing the store does not free them.
    const RTCurveList copy = curves.Snapshot(1);
    curves.Clear();
    EXPECT_TRUE(curves.Empty());
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy[0]->Count(), 3u);
    // A channel number out of range gives an empty list.
    EXPECT_TRUE(curves.Snapshot(7).empty());
}
