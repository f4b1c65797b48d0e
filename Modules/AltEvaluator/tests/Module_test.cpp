// AltEvaluator.so loaded by name, as the logic binds it for unit modes 11
// and 12: its exports, and a stroke judged through the contract alone.

#include <gtest/gtest.h>

#include "Platform/Module.h"
#include "Shared/Contracts/AnalyzerBase.h"
#include "Shared/Contracts/ChannelBase.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "StrivelLogic/AnalyzerVZK/tests/AnalyzerRig.h"
#include "tests/support/AnalyzerModule.h"

namespace {

TEST(AltEvaluatorModule, DefaultsAreTheThresholdPresetAndTheAnalyzerJudgesWithThem) {
    testsupport::AnalyzerModule module("AltEvaluator");
    ASSERT_TRUE(module.module) << "AltEvaluator.so beside the test";
    auto* getAnalyzer = module.getAnalyzer;
    auto* getDefault = module.getDefault;
    ASSERT_TRUE(getAnalyzer && getDefault);

    // The module allocates the record and the caller owns it. Being declared after `module`, it is
    // destroyed first, while the module's code is still loaded.
    std::unique_ptr<CObjConfigPostAnalysis> record(getDefault(1, 12));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->m_nIndex, 1);
    EXPECT_EQ(record->TypeCode(), CMD_CONFIG_POST_ANALYSIS);
    EXPECT_EQ(record->m_bMadeReady, 1);
    EXPECT_EQ(record->m_nUnitType, 12);
    const auto& b = record->m_Block;
    EXPECT_EQ(b.version, 9);
    EXPECT_EQ(b.method[0], 4);
    EXPECT_EQ(b.method[1], 0);
    EXPECT_EQ(b.method[2], 0);
    EXPECT_EQ(b.upperLimit[0], 1000);
    EXPECT_EQ(b.lowerLimit[0], 500);
    EXPECT_EQ(b.regionFrom[0], 1000) << "the whole curve";
    EXPECT_EQ(b.cdaLimit, 0);

    CChannelBase block;
    block.m_nBlockUnitMode = 11;
    block.ResetState();
    auto device = std::make_shared<CObjConfigDevice>();
    device->SetByte(0, 11);
    block.m_spConfigDevice = device;
    // The limits come from the module's own preset, so the verdicts below also test the defaults.
    block.m_spConfigPostAnalysis[0] = std::shared_ptr<CObjConfigPostAnalysis>(getDefault(0, 11));
    block.m_spConfigLearn[0] = std::make_shared<CObjConfigLearnRef>(0);
    // The queues and the block are declared outside the inner scope because they must outlive the
    // analyzer that is wired to them.
    CommandQueue qA, qB;
    {
        std::unique_ptr<CAnalyzerBase> analyzer(getAnalyzer());
        ASSERT_TRUE(analyzer);
        testsupport::WireAnalyzer(*analyzer, block, qA, qB);
        auto analyse = [&](double peak) {
            rig::Stroke s;
            s.peak = peak;
            auto v = rig::MakeStroke(s);
            // The count goes in by pointer, so each stroke gets its own local copy.
            int n = int(v.size());
            return analyzer->AnalyzeCurve(0, v.data(), &n, 0, 0, 0);
        };
        uint8_t result = ANA_RESULT_NONE;
        // Learning may take up to ten strokes; the cap turns a channel that never finishes
        // learning into a failed assertion instead of an endless loop.
        for (int k = 0; k < 10 && result != ANA_RESULT_LEARN_DONE; ++k) result = analyse(0.75);
        ASSERT_EQ(result, ANA_RESULT_LEARN_DONE);
        // Peaks of 750, 1200 and 300 against the default band of 500 to 1000.
        for (auto [peak, status] : {std::pair{0.75, 0}, std::pair{1.2, 1}, std::pair{0.3, 2}}) {
            // Emptied before each stroke, so that the curve found afterwards belongs to this peak
            // and not to the one before.
            rig::Drain(qA);
            // All three peaks return a pass, also the two outside the band; only the region's
            // status tells them apart.
            EXPECT_EQ(analyse(peak), ANA_RESULT_PASS);
            const auto curve = rig::LastCurve(rig::Drain(qA), CMD_RUN_CURVE);
            ASSERT_TRUE(curve);
            EXPECT_EQ(curve->m_Block.status[0], status) << "peak " << peak;
        }
    }
    // The block's curves were made by the module: they go before it is unloaded.
    testsupport::ReleaseModuleCurves(block);
    rig::Drain(qA);
}

}  // namespace
