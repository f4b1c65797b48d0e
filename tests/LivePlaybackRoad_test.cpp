// Live playback end to end: a capture of crimp strokes, exported to CSV as
// the player exports it, is imported into the live playback player and
// played over the inter-process link into the real logic (StrivelServer.so
// loaded by name, its device switched to the player's data source). The
// logic cuts, learns and judges the played strokes as live ones: the good
// strokes pass, the one with a low peak fails in its region, and the run
// curves reach the operator document. No box emulator feeds the strokes: the
// emulated box only lets the logic start, and sends none.

#include <gtest/gtest.h>

#include <QApplication>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>

#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Strivel/LivePlayback/DlgLivePlayback.h"
#include "Strivel/Strivel/Document/tests/DocTestKit.h"
#include "tests/support/LogicOnBox.h"

using namespace std::chrono_literals;

namespace {

constexpr int kStrokes = 16;
constexpr int kLowStroke = 14;
constexpr int kRate = 10000;          // samples per second of one trace
constexpr int kPeriodMs = 1000;       // one press cycle
constexpr int kStrokeMs = 300;        // the force curve inside it
constexpr double kTopAt = 0.7;
constexpr uint8_t kPlayerSource = 100;  // the device record's data source: the inter-process link

// A crimp: the force climbs ever faster to its top, then falls away; the ram
// goes down evenly and comes back. Forces and travel in volts, as exported.
std::string StrokesCsv() {
    std::string text = "Sample rate, " + std::to_string(2 * kRate) + "\nForce, Distance, Inputs";
    char row[64];
    uint32_t noise = 1;
    for (int stroke = 1; stroke <= kStrokes; ++stroke) {
        const double top = stroke == kLowStroke ? 1.4 : 2.0;
        for (int s = 0; s < kRate * kPeriodMs / 1000; ++s) {
            const double tMs = s * 1000.0 / kRate;
            const double x = (tMs - (kPeriodMs - kStrokeMs) / 2.0) / kStrokeMs;
            double shape = 0, travel = 0;
            if (x >= 0 && x < kTopAt) {
                shape = std::pow(x / kTopAt, 2.0);
                travel = 4.7 * x / kTopAt;
            } else if (x >= kTopAt && x < 1) {
                shape = 0.5 * (1 + std::cos(std::numbers::pi * (x - kTopAt) / (1 - kTopAt)));
                travel = 4.7 * (1 - x) / (1 - kTopAt);
            }
            noise = noise * 1103515245u + 12345u;
            const double jitter = (double((noise >> 16) % 1000) / 1000.0 - 0.5) * 0.01;
            std::snprintf(row, sizeof row, "\n%.3f,%.3f, 15", 0.02 + (top - 0.02) * shape + jitter, travel);
            text += row;
        }
    }
    return text;
}

class LivePlaybackRoad : public testsupport::LogicOnBox {
protected:
    void SetUp() override {
        doctest::App();
        // The player's plots keep their options in the profile: the test's own.
        ::setenv("XDG_CONFIG_HOME", profile.Path().c_str(), 1);
        // The box sends no stroke while the test runs.
        BoxEmulatorOptions o;
        o.periodMs = 3600000;
        StartLogic(1, o);
    }
    void TearDown() override {
        player.reset();
        doc.reset();
        LogicOnBox::TearDown();
        ::unsetenv("XDG_CONFIG_HOME");
    }

    testsupport::TempFolder profile{"strivel-profile"};

    doctest::RecordingWindow mainWindow, view;
    std::unique_ptr<CCommDoc> doc;
    std::unique_ptr<CDlgLivePlayback> player;
};

TEST_F(LivePlaybackRoad, PlayedStrokesAreJudgedAsLiveOnes) {
    doc = std::make_unique<CCommDoc>(doctest::OperatorOptions());
    doc->SetMainWindow(&mainWindow);
    doc->AddView(&view);
    ASSERT_TRUE(doc->OnNewDocument());
    ASSERT_TRUE(doctest::PumpUntil([&] { return doc->IsConnected() && doc->HasUnitSettings(); }))
        << "the document did not get the unit's state";
    // A failing stroke must not stop the press: the Fail output resets by time.
    CObjConfigMachineOutputs outputs;
    outputs.Set(0, CObjConfigMachineOutputs::kFailReset, MI_RESET_TIME);
    doc->SendRecord(outputs);

    // The device takes its samples from the player from now on.
    CObjConfigDevice source;
    source.CopyFrom(doc->m_Config.m_spConfigDevice.get());
    source.SetByte(6, kPlayerSource);
    doc->SendRecord(source);
    const auto endpoint = folders.Runtime() / "IPC_LVPB_Server";
    ASSERT_TRUE(doctest::PumpUntil([&] { return std::filesystem::exists(endpoint); }))
        << "the logic does not serve the player's endpoint";

    const auto csv = folders.Data() / "strokes.csv";
    std::ofstream(csv, std::ios::binary) << StrokesCsv();
    player = std::make_unique<CDlgLivePlayback>();
    ASSERT_TRUE(player->ImportCsvFile(csv));
    EXPECT_EQ(player->m_nChannelSampleRate, kRate);
    ASSERT_TRUE(doctest::PumpUntil([&] { return player->Connect(kConnectionIpc); }));
    ASSERT_TRUE(player->StartSend(0, 0, 0));

    // The run curves as the operator document lists them, by stroke.
    std::map<uint64_t, std::shared_ptr<CObjCurveVZK>> judged;
    auto collect = [&] {
        judged.clear();
        for (const auto& e : *doc->m_ChannelData.m_spDisplayed[0])
            if (auto c = std::dynamic_pointer_cast<CObjCurveVZK>(e.m_spCurve))
                judged[uint64_t(c->m_Block.channelValue) + 1] = c;
        return judged.contains(uint64_t(kStrokes - 1));
    };
    ASSERT_TRUE(doctest::PumpUntil(collect, 60s)) << "run curves listed: " << judged.size();
    ASSERT_TRUE(doctest::PumpUntil([&] { return !player->Sending(); }, 30s)) << "the send did not end";
    EXPECT_TRUE(doc->m_ChannelData.m_spDisplayedReference[0]) << "no stroke was learnt";
    const uint64_t firstJudged = judged.begin()->first;
    EXPECT_LT(firstJudged, uint64_t(kLowStroke)) << "learning ended after the low stroke";
    // The last stroke ends the capture: it is not waited for.
    for (uint64_t stroke = firstJudged; stroke < uint64_t(kStrokes); ++stroke) {
        const auto it = judged.find(stroke);
        ASSERT_NE(it, judged.end()) << "stroke " << stroke << " got no run curve";
        const CObjCurveVZK& c = *it->second;
        EXPECT_EQ(c.m_nChannel, 0);
        if (stroke == uint64_t(kLowStroke)) {
            EXPECT_FALSE(c.IsPass()) << "the low stroke passed";
            EXPECT_LT(c.GetPeak(), 1600.0);
            bool shortfall = false;
            for (uint8_t region = 0; region < 3; ++region)
                shortfall = shortfall || (c.m_Block.status[region] != 0 && c.GetNegativeDeviation(region) > 0);
            EXPECT_TRUE(shortfall) << "the low peak does not fall short in a region:" << testsupport::FailingRegions(c);
            continue;
        }
        EXPECT_TRUE(c.IsPass()) << "good stroke " << stroke << " failed:" << testsupport::FailingRegions(c);
        EXPECT_NEAR(c.GetPeak(), 2000.0, 50.0) << "stroke " << stroke;
    }
}

}  // namespace
