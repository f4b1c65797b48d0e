/*
 * Checks the capture file's body, from single bytes up to files on disk. The tests write bodies
 * through WriteCaptureBody or by hand in older layouts, read them back with ReadCaptureBody and
 * compare both the fields and the bytes written again. Captures hold two interleaved traces, even
 * indexes for the first and odd ones for the second, and the expected extremes follow from that.
 * Bad input must leave both the target store and the header untouched.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Strivel/RealTimeCapture/CaptureFile.h"
#include "tests/support/TestFolders.h"
#include "Strivel/RealTimeCapture/tests/Captures.h"

using strivel::ByteReader;
using strivel::ByteWriter;

namespace {

using rttest::MakeCapture;

// A capture record in an older curve format, written by hand.
void OldRecord(ByteWriter& out, uint8_t format, const std::vector<int16_t>& values,
               const std::array<int32_t, 10>& markers) {
    // With markers and extremes the fixed part is 2 + 4 + 4 + 4 + 40 + 8 = 62 bytes; values add
    // two bytes each and runs five.
    out.U16LE(0).U32LE(uint32_t(values.size())).U32LE(uint32_t(values.size()));
    for (int16_t v : values) out.I16LE(v);
    out.U32LE(1).U32LE(uint32_t(values.size())).U8(15);
    // Formats up to 10 hold no markers, so whatever the caller passes is dropped and the reader
    // has to supply unset ones.
    if (format > 10)
        for (int32_t m : markers) out.I32LE(m);
    // Stored order is max 2, min 2, max 1, min 1: the second trace comes first. None of them fits
    // the test's values, which shows whether the reader kept or recomputed them.
    if (format >= 14) out.I16LE(1).I16LE(2).I16LE(3).I16LE(4);
}

// Takes the store by non-const reference because writing can change its captures: zero extremes
// are repaired in place. A ByteReader works on the returned string, so callers keep it in a
// variable.
std::string Body(CRTCurves& curves, stRTFileHeader header = {}) {
    ByteWriter out;
    WriteCaptureBody(out, header, curves);
    return out.Take();
}

}  // namespace

TEST(CaptureFile, EmptyStoreIsThirtySevenBytes) {
    CRTCurves curves;
    const std::string body = Body(curves);
    // 4 version + 2 unit bytes + 4 for the two rates + 1 plot count + 12 spans + 1 format + 1
    // channel count + 12 for three zero capture counts = 37.
    ASSERT_EQ(body.size(), 37u);
    // The length is passed because the text holds zero bytes, at which a plain C string would end.
    // Numbers are little endian: 40 9c is 0x9C40 = 40000 and 20 4e is 0x4E20 = 20000.
    const std::string expected("\x04\0\0\0\0\0\x40\x9c\x20\x4e\x03\x01\0\0\0\x01\0\0\0\x01\0\0\0\x0e\x03" 
                               "\0\0\0\0\0\0\0\0\0\0\0\0", 37);
    EXPECT_EQ(body, expected);
}

TEST(CaptureFile, CaptureRecordSizeFollowsValuesAndRuns) {
    struct Case { size_t values, runs; } cases[] = {{0, 0}, {1, 0}, {6, 2}, {1000, 7}};
    for (const auto& c : cases) {
        ByteWriter out;
        WriteCaptureRecord(out, *MakeCapture(std::vector<int16_t>(c.values, 5),
                                             std::vector<stRTInputRun>(c.runs, {1, 2})));
        // Six values and two runs make 62 + 12 + 10 = 84 bytes.
        EXPECT_EQ(out.Size(), 62 + 2 * c.values + 5 * c.runs) << c.values << " values, " << c.runs << " runs";
    }
}

TEST(CaptureFile, RoundTripKeepsEverything) {
    CRTCurves curves;
    auto a = MakeCapture({100, -200, 300, -400, 5}, {{2, 15}, {5, 3}});
    a->m_nPeak = 300;
    // Larger than the five values held, so the test shows that capacity is stored on its own and
    // not derived from the count.
    a->m_nCapacity = 40;
    a->m_Markers = {0, 4, -1, -1, 2, 3, -1, -1, 1, 1};
    curves.Append(0, a);
    curves.Append(0, MakeCapture({7, 8}));
    curves.Append(2, MakeCapture({-32768, 32767, 0, 0}));
    stRTFileHeader header;
    header.m_nUnitMode = 2;
    header.m_nUnitSetting2 = 3;
    header.m_nSampleRate = 20000;
    header.m_nChannelSampleRate = 10000;
    header.m_Spans = {1000, 2000, 3000};
    const std::string body = Body(curves, header);

    CRTCurves back;
    stRTFileHeader h;
    ByteReader in(body);
    ASSERT_TRUE(ReadCaptureBody(in, h, back));
    // Nothing may be left over: the reader must consume exactly what the writer produced.
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(h.m_nUnitMode, 2);
    EXPECT_EQ(h.m_nUnitSetting2, 3);
    EXPECT_EQ(h.m_nSampleRate, 20000);
    EXPECT_EQ(h.m_nChannelSampleRate, 10000);
    EXPECT_EQ(h.m_Spans, header.m_Spans);
    EXPECT_EQ(back.Format(), 14);
    ASSERT_EQ(back.CaptureCount(0), 2u);
    EXPECT_EQ(back.CaptureCount(1), 0u);
    ASSERT_EQ(back.CaptureCount(2), 1u);
    auto r = back.Capture(0, 0);
    EXPECT_EQ(r->m_Values, a->m_Values);
    EXPECT_EQ(r->m_nCapacity, 40u);
    EXPECT_EQ(r->m_nPeak, 300);
    EXPECT_EQ(r->m_InputRuns, a->m_InputRuns);
    EXPECT_EQ(r->m_Markers, a->m_Markers);
    // Indexes 0, 2 and 4 hold 100, 300 and 5, giving 300 and 5; indexes 1 and 3 hold -200 and
    // -400.
    EXPECT_EQ(r->m_nMax1, 300);
    EXPECT_EQ(r->m_nMin1, 5);
    EXPECT_EQ(r->m_nMax2, -200);
    EXPECT_EQ(r->m_nMin2, -400);
    // Writing the loaded store again must give identical bytes, which also covers fields not
    // compared one by one above.
    EXPECT_EQ(Body(back, h), body);
}

// One header version with the bytes it stores and the values expected after reading, whether
// stored or filled in.
struct HeaderCase {
    const char* name;
    uint32_t version;
    std::vector<uint8_t> fields;  // what the version holds before the plot count
    uint8_t unitMode, unitSetting2;
    uint16_t rate, channelRate;
};

class CaptureFileHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(CaptureFileHeader, OlderVersionsGetTheirDefaults) {
    const auto& c = GetParam();
    ByteWriter out;
    out.U32LE(c.version);
    for (uint8_t b : c.fields) out.U8(b);
    out.U8(0).U8(0);  // no plots, an old curve block of no channels
    stRTFileHeader h;
    CRTCurves curves;
    ByteReader in(out.Str());
    ASSERT_TRUE(ReadCaptureBody(in, h, curves));
    EXPECT_EQ(h.m_nUnitMode, c.unitMode);
    EXPECT_EQ(h.m_nUnitSetting2, c.unitSetting2);
    EXPECT_EQ(h.m_nSampleRate, c.rate);
    EXPECT_EQ(h.m_nChannelSampleRate, c.channelRate);
}

// Version 1 stores none of these fields and gets unit mode 10; version 2 adds the mode, version 3
// the second setting. In version 3 a second setting of 2 means rates of 32000 and 16000. Version 4
// stores its rates, so the same setting no longer decides them: 10 27 is 0x2710 = 10000 and 88 13
// is 0x1388 = 5000.
INSTANTIATE_TEST_SUITE_P(Versions, CaptureFileHeader, testing::Values(
    HeaderCase{"V1", 1, {}, 10, 0, 40000, 20000},
    HeaderCase{"V2", 2, {3}, 3, 0, 40000, 20000},
    HeaderCase{"V3Setting1", 3, {2, 1}, 2, 1, 40000, 20000},
    HeaderCase{"V3Setting2", 3, {2, 2}, 2, 2, 32000, 16000},
    HeaderCase{"V4", 4, {1, 2, 0x10, 0x27, 0x88, 0x13}, 1, 2, 10000, 5000}),
    [](const auto& info) { return std::string(info.param.name); });

// One curve block format: the markers offered to the record, those expected after reading, and
// whether the extremes come from the file or are computed from the values.
struct FormatCase {
    const char* name;
    uint8_t format;  // 0: an old block that starts with its channel count
    std::array<int32_t, 10> markers;
    std::array<int32_t, 10> expected;
    bool storedExtremes;
};

class CaptureFileFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(CaptureFileFormat, OlderCurveBlocksRead) {
    const auto& c = GetParam();
    const std::vector<int16_t> values{10, -1, 30, 7};
    ByteWriter out;
    out.U32LE(4).U8(1).U8(0).U16LE(40000).U16LE(20000).U8(0);
    // Format 0 has no format byte; its block begins directly with the channel count 3, so the
    // reader has to tell the two apart by that first byte.
    if (c.format != 0) out.U8(c.format);
    out.U8(3);
    // Channel 0 announces one capture; the two zero counts after the record are channels 1 and 2.
    out.U32LE(1);
    OldRecord(out, c.format, values, c.markers);
    out.U32LE(0).U32LE(0);
    CRTCurves curves;
    stRTFileHeader h;
    ByteReader in(out.Str());
    ASSERT_TRUE(ReadCaptureBody(in, h, curves));
    EXPECT_EQ(curves.Format(), c.format);
    auto capture = curves.Capture(0, 0);
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->m_Values, values);
    EXPECT_EQ(capture->m_Markers, c.expected);
    if (c.storedExtremes) {
        EXPECT_EQ(capture->m_nMax2, 1);
        EXPECT_EQ(capture->m_nMin2, 2);
        EXPECT_EQ(capture->m_nMax1, 3);
        EXPECT_EQ(capture->m_nMin1, 4);
    } else {
        // Computed from 10, -1, 30, 7: the even indexes give 30 and 10, the odd ones 7 and -1.
        EXPECT_EQ(capture->m_nMax1, 30);
        EXPECT_EQ(capture->m_nMin1, 10);
        EXPECT_EQ(capture->m_nMax2, 7);
        EXPECT_EQ(capture->m_nMin2, -1);
    }
    // Saved again, the file is format 14 and reads back the same.
    const std::string again = Body(curves, h);
    CRTCurves back;
    ByteReader in2(again);
    ASSERT_TRUE(ReadCaptureBody(in2, h, back));
    EXPECT_EQ(back.Format(), 14);
    EXPECT_EQ(back.Capture(0, 0)->m_Markers, c.expected);
    EXPECT_EQ(Body(back, h), again);
}

constexpr std::array<int32_t, 10> kUnset{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// Pairs of 0, 0 mean "unset" up to format 12 and turn into -1, -1 there, while 5, 9 stays. From
// format 13 on they are real positions and must survive.
constexpr std::array<int32_t, 10> kZeroPairs{0, 0, 5, 9, 0, 0, 0, 0, 0, 0};
INSTANTIATE_TEST_SUITE_P(Formats, CaptureFileFormat, testing::Values(
    FormatCase{"Format0ChannelCountFirst", 0, kZeroPairs, kUnset, false},
    FormatCase{"Format12ZeroPairsUnset", 12, kZeroPairs, {-1, -1, 5, 9, -1, -1, -1, -1, -1, -1}, false},
    FormatCase{"Format13KeepsZeroPairs", 13, kZeroPairs, kZeroPairs, false},
    FormatCase{"Format14StoredExtremes", 14, kZeroPairs, kZeroPairs, true}),
    [](const auto& info) { return std::string(info.param.name); });

// All four extremes of channel 0's first capture being zero makes the writer recompute them for
// the captures of every channel. The test's own pointers see the result because the store shares
// the captures.
TEST(CaptureFile, ZeroExtremesOfTheFirstCaptureRepairEveryChannel) {
    CRTCurves curves;
    auto first = MakeCapture({4, 5, 6, 7});
    first->m_nMax1 = first->m_nMin1 = first->m_nMax2 = first->m_nMin2 = 0;
    auto later = MakeCapture({-3, 9});
    later->m_nMax1 = 111;  // stale, recomputed while the repair runs
    curves.Append(0, first);
    curves.Append(2, later);
    const std::string body = Body(curves);
    // From 4, 5, 6, 7 the first trace has 4 and 6, the second 5 and 7.
    EXPECT_EQ(first->m_nMax1, 6);
    EXPECT_EQ(first->m_nMin1, 4);
    EXPECT_EQ(first->m_nMax2, 7);
    EXPECT_EQ(first->m_nMin2, 5);
    EXPECT_EQ(later->m_nMax1, -3);
    // Without zero extremes up front, what is stored is written as it stands.
    CRTCurves kept;
    auto stale = MakeCapture({1, 2});
    stale->m_nMax1 = 99;
    kept.Append(0, stale);
    Body(kept);
    EXPECT_EQ(stale->m_nMax1, 99);
}

TEST(CaptureFile, EveryTruncationIsRefusedAndChangesNothing) {
    CRTCurves curves;
    curves.Append(0, MakeCapture({1, 2, 3, 4}, {{4, 15}}));
    curves.Append(1, MakeCapture({5, 6}));
    const std::string body = Body(curves);
    // Stops one byte short of the full body, since the whole body is valid. Cut 0 covers empty
    // input.
    for (size_t cut = 0; cut < body.size(); ++cut) {
        CRTCurves target;
        // The capture and the mode 77 below are sentinels: a reader that filled its outputs as it
        // went would overwrite them before hitting the end.
        target.Append(0, MakeCapture({42}));
        stRTFileHeader h;
        h.m_nUnitMode = 77;
        ByteReader in(std::string_view(body).substr(0, cut));
        EXPECT_FALSE(ReadCaptureBody(in, h, target)) << "cut at " << cut;
        EXPECT_EQ(h.m_nUnitMode, 77) << "cut at " << cut;
        ASSERT_EQ(target.CaptureCount(0), 1u) << "cut at " << cut;
        EXPECT_EQ(target.Capture(0, 0)->m_Values, std::vector<int16_t>{42});
    }
}

// A damaged body: the plot count for its header and a function that writes the curve block after
// it.
struct DamageCase {
    const char* name;
    std::function<void(ByteWriter&)> curveBlock;
    uint8_t plots;
};

class CaptureFileDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(CaptureFileDamage, IsRefusedWithAReason) {
    const auto& c = GetParam();
    ByteWriter out;
    out.U32LE(4).U8(1).U8(0).U16LE(40000).U16LE(20000).U8(c.plots);
    // Writes as many spans as announced, so the curve block starts where the reader expects it and
    // a refusal comes from the count, not from missing bytes.
    for (uint8_t i = 0; i < c.plots; ++i) out.U32LE(1);
    c.curveBlock(out);
    CRTCurves curves;
    stRTFileHeader h;
    ByteReader in(out.Str());
    const RTResult r = ReadCaptureBody(in, h, curves);
    EXPECT_FALSE(r);
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(curves.Empty());
}

// Four plots or channels are one more than allowed, though all their bytes are present. The huge
// counts announce far more than the 64 zero bytes after them can hold, and must be refused without
// trying to read that much.
INSTANTIATE_TEST_SUITE_P(Damage, CaptureFileDamage, testing::Values(
    DamageCase{"FourPlots", [](ByteWriter& o) { o.U8(14).U8(0); }, 4},
    DamageCase{"FourChannels", [](ByteWriter& o) { o.U8(14).U8(4).Zeros(16); }, 3},
    DamageCase{"OldBlockFourChannels", [](ByteWriter& o) { o.U8(4).Zeros(16); }, 3},
    DamageCase{"HugeCaptureCount", [](ByteWriter& o) { o.U8(14).U8(3).U32LE(0x7FFFFFFF).Zeros(64); }, 3},
    DamageCase{"HugeValueCount", [](ByteWriter& o) { o.U8(14).U8(3).U32LE(1).U16LE(0).U32LE(0xFFFFFFFF).U32LE(0).Zeros(64); }, 3},
    DamageCase{"HugeRunCount", [](ByteWriter& o) {
        // 0x10000000 runs of five bytes would need 1,342,177,280 bytes.
        o.U8(14).U8(3).U32LE(1).U16LE(0).U32LE(1).U32LE(1).I16LE(0).U32LE(0x10000000).Zeros(64); }, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureFile, FilesOnDisk) {
    testsupport::TempFolder folder;
    CRTCurves curves;
    curves.Append(0, MakeCapture({1, 2, 3, 4, 5, 6}, {{2, 15}, {6, 14}}));
    stRTFileHeader header;
    header.m_Spans = {6, 6, 6};
    const auto path = folder.Path() / "a.rt3";
    ASSERT_TRUE(SaveCaptureFile(path, header, curves));

    CRTCurves loaded;
    stRTFileHeader h;
    ASSERT_TRUE(LoadCaptureFile(path, h, loaded));
    EXPECT_EQ(loaded.Capture(0, 0)->m_Values, curves.Capture(0, 0)->m_Values);

    // A selection file: one plot spanning the selection, one channel, one capture.
    const auto selection = folder.Path() / "sel.rt3";
    // Channel 0, from index 2 up to but not including 6: four values, which is also the span of
    // the file's one plot.
    ASSERT_TRUE(SaveSelectionFile(selection, header, curves, 0, 2, 6));
    CRTCurves part;
    ASSERT_TRUE(LoadCaptureFile(selection, h, part));
    EXPECT_EQ(h.m_nPlotCount, 1);
    EXPECT_EQ(h.m_Spans[0], 4u);
    EXPECT_EQ(part.Capture(0, 0)->m_Values, (std::vector<int16_t>{3, 4, 5, 6}));

    // Appended to the store it came from.
    ASSERT_TRUE(AppendCaptureFile(selection, loaded));
    // Six values already there and four from the selection.
    EXPECT_EQ(loaded.Capture(0, 0)->Count(), 10u);

    CRTCurves missing;
    const RTResult r = LoadCaptureFile(folder.Path() / "none.rt3", h, missing);
    EXPECT_FALSE(r);
    // The reason names the file, so the operator can see which one failed.
    EXPECT_NE(r.error.find("none.rt3"), std::string::npos);
    // Saving does not create missing folders; it reports failure.
    EXPECT_FALSE(SaveCaptureFile(folder.Path() / "no" / "such" / "x.rt3", header, curves));
}
