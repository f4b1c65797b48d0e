// The real-time mode screen's logic: the records it sends, how the unit's
// sample blocks fill the live captures, when a capture ends, the CSV export
// and the entry boxes' rounding.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Strivel/TuneMode/TuneModeCore.h"

using namespace tunemode;

namespace {

// A CMD_SAMPLE_BLOCK as the logic sends it: mode byte, then the blocks.
std::shared_ptr<CCmdBase> Samples(const std::vector<std::pair<uint8_t, std::vector<int16_t>>>& blocks) {
    strivel::ByteWriter w;
    w.U8(0);
    for (const auto& [inputs, values] : blocks) {
        w.U8(inputs).U16BE(uint16_t(values.size()));
        for (int16_t v : values) w.I16LE(v);
    }
    return std::make_shared<CCmdBase>(CMD_SAMPLE_BLOCK, w.Str());
}

std::vector<int16_t> Ramp(size_t n, int16_t from = 0) {
    std::vector<int16_t> v(n);
    for (size_t k = 0; k < n; ++k) v[k] = int16_t(from + int16_t(k));
    return v;
}

// A code-39 record as the document hands it over: index + 1, size, kind, data.
std::shared_ptr<CCmdBase> RealTime(uint8_t first, uint8_t kind, std::vector<uint8_t> data = {}) {
    std::string p{char(first), char(41), char(kind)};
    data.resize(40);
    p.append(data.begin(), data.end());
    return std::make_shared<CCmdBase>(CMD_RT_GENERIC, p);
}

std::shared_ptr<CCmdBase> Mode(uint8_t mode) {
    return std::make_shared<CCmdBase>(CMD_MODE, std::string{char(mode), char(0)});
}

struct Recorder {
    std::vector<std::string> sent;  // serialised records
    int finished = 0;
    CTuneModeController::Hooks Hooks() {
        return {[this](std::unique_ptr<CObjRTGeneric> r) { sent.push_back(r->Serialized()); },
                [this] { ++finished; }, [] {}, [](const std::string&) {}};
    }
};

std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s += char(v);
    return s;
}

}  // namespace

TEST(TuneModeRecords, StartRecordCarriesTimeRateTriggerAndViewMode) {
    struct Case {
        const char* name;
        int16_t seconds;
        bool continuous;
        uint16_t rate;
        double trigger;
        uint8_t view;
        std::string payload;  // the first 8 data bytes
    } cases[] = {
        {"3 s at 40000 Hz, trigger 12.5 %", 3, false, 40000, 12.5, 0, Bytes({0xB8, 0x0B, 0, 0x40, 0x9C, 0x7D, 0, 0})},
        {"continuous, 60 s, view mode 2", 60, true, 20000, 0.0, 2, Bytes({0x60, 0xEA, 1, 0x20, 0x4E, 0, 0, 2})},
        {"trigger 99.9 % truncates to 999 tenths", 1, false, 40000, 99.9, 1, Bytes({0xE8, 0x03, 0, 0x40, 0x9C, 0xE7, 0x03, 1})},
    };
    for (const Case& c : cases) {
        const auto p = StartPayload(c.seconds, c.continuous, c.rate, c.trigger, c.view);
        EXPECT_EQ(std::string(p.begin(), p.begin() + 8), c.payload) << c.name;
        EXPECT_TRUE(std::all_of(p.begin() + 8, p.end(), [](uint8_t b) { return b == 0; })) << c.name;
    }
}

TEST(TuneModeRecords, StartAndStopOnTheWire) {
    Recorder rec;
    CTuneModeController screen(nullptr, rec.Hooks());
    screen.Configure(1, 0, false);
    screen.m_dTriggerPercent = 12.5;
    screen.Start();
    screen.Stop();
    ASSERT_EQ(rec.sent.size(), 2u);
    // Code 39, index 0 + 1, block size 41, kind 2, then the 40 data bytes.
    EXPECT_EQ(rec.sent[0].substr(0, 12), Bytes({39, 1, 41, 2, 0xB8, 0x0B, 0, 0x40, 0x9C, 0x7D, 0, 0}));
    EXPECT_EQ(rec.sent[0].size(), 44u);
    EXPECT_EQ(rec.sent[1], Bytes({39, 1, 41, 2}) + std::string(40, '\0'));
}

TEST(TuneModeSamples, ValuesPerCaptureAndHowABlockIsDealt) {
    struct Case {
        const char* name;
        uint8_t type, setting2;
        size_t blockValues;
        std::array<uint32_t, 3> counts;  // values added to each channel
        std::vector<int16_t> first;      // the first values of channel 0
        std::vector<int16_t> second;     // of channel 1
    } cases[] = {
        {"type 1: force and distance alternate in one capture", 1, 0, 200, {200, 0, 0}, {0, 1, 2, 3}, {}},
        {"type 2 with distance: pairs for each channel", 2, 2, 400, {200, 200, 0}, {0, 1, 4, 5}, {2, 3, 6, 7}},
        {"type 2 without distance: one value each", 2, 0, 400, {200, 200, 0}, {0, 2, 4}, {1, 3, 5}},
        {"type 3: three channels of one value", 3, 0, 300, {100, 100, 100}, {0, 3, 6}, {1, 4, 7}},
    };
    for (const Case& c : cases) {
        Recorder rec;
        CTuneModeController screen(nullptr, rec.Hooks());
        screen.Configure(c.type, c.setting2, false);
        screen.Start();
        ASSERT_EQ(screen.Live()[0]->m_nCapacity, 120000u) << c.name;  // 3 s x 40000
        screen.OnCommand(*Samples({{0x0F, Ramp(c.blockValues)}}));
        for (size_t ch = 0; ch < 3; ++ch) EXPECT_EQ(screen.Live()[ch]->Count(), c.counts[ch]) << c.name << " ch" << ch;
        const auto& v0 = screen.Live()[0]->m_Values;
        EXPECT_TRUE(std::equal(c.first.begin(), c.first.end(), v0.begin())) << c.name;
        const auto& v1 = screen.Live()[1]->m_Values;
        EXPECT_TRUE(std::equal(c.second.begin(), c.second.end(), v1.begin())) << c.name;
        // Every channel in use records the inputs up to its new count.
        ASSERT_EQ(screen.Live()[0]->m_InputRuns.size(), 1u) << c.name;
        EXPECT_EQ(screen.Live()[0]->m_InputRuns[0], (stRTInputRun{c.counts[0], 0x0F})) << c.name;
        EXPECT_EQ(rec.finished, 0) << c.name;
    }
}

TEST(TuneModeSamples, ATimedCaptureEndsWhenFullAndDropsTheRest) {
    Recorder rec;
    CTuneModeController screen(nullptr, rec.Hooks());
    screen.Configure(1, 0, false);
    screen.m_nSampleTime = 1;
    screen.m_nSampleRate = 100;  // 100 values per capture
    screen.Start();
    screen.OnCommand(*Samples({{1, Ramp(60)}, {2, Ramp(60, 1000)}}));
    EXPECT_EQ(screen.Live()[0]->Count(), 100u);
    EXPECT_EQ(screen.Live()[0]->m_Values[99], 1039);
    EXPECT_EQ(rec.finished, 1);
    EXPECT_FALSE(screen.Capturing());
    // The extremes of the finished capture: even indexes the first trace.
    EXPECT_EQ(screen.Live()[0]->m_nMax1, 1038);
    EXPECT_EQ(screen.Live()[0]->m_nMin2, 1);
}

TEST(TuneModeSamples, MalformedBlocksAreReadSafely) {
    // A count running past the data ends the reading; the blocks before it stay.
    strivel::ByteWriter w;
    w.U8(0).U8(1).U16BE(2).I16LE(5).I16LE(6).U8(1).U16BE(1000).I16LE(7);
    auto blocks = ParseSampleBlocks(std::span(reinterpret_cast<const uint8_t*>(w.Str().data()), w.Size()));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].values, (std::vector<int16_t>{5, 6}));
    // More than 64 KiB of data: positions do not wrap.
    strivel::ByteWriter big;
    big.U8(0);
    for (int b = 0; b < 3; ++b) {
        big.U8(uint8_t(b)).U16BE(20000);
        for (int k = 0; k < 20000; ++k) big.I16LE(int16_t(b));
    }
    blocks = ParseSampleBlocks(std::span(reinterpret_cast<const uint8_t*>(big.Str().data()), big.Size()));
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[2].values.back(), 2);
    // Too short to hold a block.
    EXPECT_TRUE(ParseSampleBlocks(std::span<const uint8_t>()).empty());
}

TEST(TuneModeUnit, ContinuousCaptureNewCurvesAndClosing) {
    Recorder rec;
    CTuneModeController screen(nullptr, rec.Hooks());
    int replaced = 0;
    screen.m_fnStoreReplaced = [&](std::shared_ptr<CRTCurves>) { ++replaced; };
    screen.Configure(1, 0, false);
    screen.m_bContinuous = 1;
    screen.Start();
    EXPECT_TRUE(screen.ContinuousRunning());
    EXPECT_EQ(rec.sent[0][6], 1);  // the continuous byte
    screen.OnCommand(*Samples({{0, Ramp(10)}}));
    const auto before = screen.Store();
    const auto oldCapture = screen.Live()[0];
    screen.OnCommand(*Mode(kModeNewCurve));
    // A fresh store with one new capture per channel; the earlier capture is gone from it.
    EXPECT_NE(screen.Store(), before);
    EXPECT_NE(screen.Live()[0], oldCapture);
    EXPECT_EQ(screen.Store()->CaptureCount(0), 1u);
    EXPECT_EQ(screen.Live()[0]->Count(), 0u);
    EXPECT_EQ(replaced, 2);
    // Other mode notices change nothing.
    screen.OnCommand(*Mode(81));
    EXPECT_EQ(screen.Store()->CaptureCount(0), 1u);
    // Closing while it runs stops it on the unit, once.
    screen.Close();
    screen.Close();
    ASSERT_EQ(rec.sent.size(), 2u);
    EXPECT_EQ(rec.sent[1], Bytes({39, 1, 41, 2}) + std::string(40, '\0'));
    EXPECT_FALSE(screen.ContinuousRunning());
}

TEST(TuneModeUnit, StopWaitsForTheUnitsReport) {
    Recorder rec;
    CTuneModeController screen(nullptr, rec.Hooks());
    screen.Configure(1, 0, false);
    screen.Start();
    screen.Stop();
    EXPECT_EQ(rec.finished, 0);
    EXPECT_TRUE(screen.Capturing());
    screen.OnCommand(*RealTime(1, 1, {0x04}));  // a status word that is not 0: nothing
    EXPECT_EQ(rec.finished, 0);
    screen.OnCommand(*RealTime(1, 2));  // the unit's answer to "Stop"
    EXPECT_EQ(rec.finished, 1);
    EXPECT_FALSE(screen.Capturing());
}

// The unit answers the screen's opening with one status record; on a busy
// link it can come after "Start". An idle word then tells of the unit before
// the capture and must not end it; a later idle word still does.
TEST(TuneModeUnit, TheOpeningsStatusEndsNoCaptureStartedBeforeIt) {
    struct Case {
        const char* name;
        bool statusFirst;       // the opening's answer before "Start"
        bool endedByStatus;     // an idle word after "Start" ends the capture
    } cases[] = {
        {"the answer comes before Start", true, true},
        {"the answer comes after Start", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder rec;
        CTuneModeController screen(nullptr, rec.Hooks());
        screen.Configure(1, 0, false);
        screen.m_nSampleTime = 1;
        screen.m_nSampleRate = 100;
        if (c.statusFirst) screen.OnCommand(*RealTime(1, 1));
        const int finishedBefore = rec.finished;
        screen.Start();
        screen.OnCommand(*RealTime(1, 1));  // idle
        EXPECT_EQ(rec.finished - finishedBefore, c.endedByStatus ? 1 : 0);
        EXPECT_EQ(screen.Capturing(), !c.endedByStatus);
        if (c.endedByStatus) continue;
        // The capture runs on to its end, and then an idle word after it is the unit's own.
        screen.OnCommand(*Samples({{1, Ramp(100)}}));
        EXPECT_EQ(rec.finished - finishedBefore, 1);
        EXPECT_EQ(screen.Live()[0]->Count(), 100u);
        EXPECT_EQ(screen.Live()[0]->m_nMax1, 98);
        screen.Start();
        screen.OnCommand(*RealTime(1, 1));
        EXPECT_EQ(rec.finished - finishedBefore, 2) << "a later idle word ends the capture";
    }
}

TEST(TuneModeUnit, ACaptureStartedByAnotherClient) {
    Recorder rec;
    CTuneModeController screen(nullptr, rec.Hooks());
    screen.Configure(2, 0, true);
    screen.OnCommand(*RealTime(2, 2, {0xB8, 0x0B, 1}));  // continuous
    EXPECT_TRUE(screen.ContinuousRunning());
    ASSERT_TRUE(screen.Live()[1]);
    screen.OnCommand(*Samples({{0, Ramp(4)}}));
    EXPECT_EQ(screen.Live()[1]->Count(), 2u);
    EXPECT_TRUE(rec.sent.empty());
}

TEST(TuneModeFiles, CsvExportHasTheHeaderAndOneRowPerPair) {
    RTCurveData c;
    c.m_Values = {1500, -250, 3000, 4000, 12, 7};
    EXPECT_EQ(CsvExport(c), "Force, Distance\n1.500,-0.250\n3.000,4.000\n0.012,0.007");
    c.m_Values.push_back(9);  // an odd last value has no partner
    EXPECT_EQ(CsvExport(c), "Force, Distance\n1.500,-0.250\n3.000,4.000\n0.012,0.007");
}

TEST(TuneModeEntries, EntryBoxesClampAndRound) {
    struct Case {
        double value, min, max;
        bool oneDecimal;
        const char* shown;
    } cases[] = {
        {75, 1, 60, false, "60"},     {0.5, 1, 60, false, "1"},    {7, 1, 60, false, "7"},
        {99.95, 0, 99.9, true, "99.9"}, {12.34, 0, 99.9, true, "12.3"}, {-3, 0, 99.9, true, "0.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(ClampedEntry(c.value, c.min, c.max, c.oneDecimal), c.shown) << c.value;
}
