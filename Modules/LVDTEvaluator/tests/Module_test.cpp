// LVDTEvaluator.so loaded by name, as the logic binds it for a distance
// group: its exports, and a distance stroke learnt and judged through the
// contract alone.

#include <gtest/gtest.h>

#include "Platform/Module.h"
#include "Shared/Contracts/AnalyzerBase.h"
#include "Shared/Contracts/ChannelBase.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjConfigSC.h"
#include "StrivelLogic/AnalyzerVZK/tests/AnalyzerRig.h"
#include "tests/support/AnalyzerModule.h"

namespace {

TEST(LVDTEvaluatorModule, ExportsAnAnalyzerAndTheTimeAnalyzersDefaults) {
    testsupport::AnalyzerModule module("LVDTEvaluator");
    ASSERT_TRUE(module.module) << "LVDTEvaluator.so beside the test";
    auto* getAnalyzer = module.getAnalyzer;
    auto* getDefault = module.getDefault;
    ASSERT_TRUE(getAnalyzer && getDefault);

    // The factory hands over ownership, and its record must match byte for byte one that is
    // constructed with the same index and unit type and then reset.
    for (uint8_t unitType : {uint8_t(21), uint8_t(20)}) {
        std::unique_ptr<CObjConfigPostAnalysis> record(getDefault(4, unitType));
        ASSERT_TRUE(record);
        CObjConfigPostAnalysis expected(4, unitType);
        expected.Reset();
        EXPECT_EQ(record->m_nIndex, 4);
        EXPECT_EQ(record->m_bMadeReady, 1);
        EXPECT_EQ(record->Serialized(), expected.Serialized()) << int(unitType);
    }

    CChannelBase block;
    block.m_nBlockUnitMode = 21;
    block.ResetState();
    auto device = std::make_shared<CObjConfigDevice>();
    device->SetByte(0, 21);
    block.m_spConfigDevice = device;
    block.m_spConfigDistance[0] = std::make_shared<CObjConfigSCDistance>(0);  // 0 to 10 V in tenths
    auto post = std::make_shared<CObjConfigPostAnalysis>(0, 21);
    post->Reset();
    block.m_spConfigPostAnalysis[0] = post;
    block.m_spConfigLearn[0] = std::make_shared<CObjConfigLearnRef>(0);
    block.m_dAtrTolerance[0] = 100.0;
    block.m_mapMethodModules[2] = stMethodModule{0, "CDA", rig::MethodModulePath("QM_CDA")};
    CommandQueue qA, qB;
    {
        // The inner scope ends the analyzer while the block and queues it was wired to still
        // exist, and before the block's curves are released below.
        std::unique_ptr<CAnalyzerBase> analyzer(getAnalyzer());
        ASSERT_TRUE(analyzer);
        testsupport::WireAnalyzer(*analyzer, block, qA, qB);

        // A ramp of force over the travel, 600 pairs.
        auto stroke = [](double late) {
            // The force leaves zero at 3 V + late, climbs 0.5 per volt to its limit of 2.0 at 7 V
            // + late, and drops to zero from 9.5 V on.
            std::vector<double> v;
            for (int k = 0; k < 600; ++k) {
                // Dividing by 599 puts the last of the 600 pairs exactly on the capture stop of 10
                // V.
                const double d = 10.0 * k / 599.0;
                v.push_back(std::max(0.0, std::min(2.0, (d - 3.0 - late) * 0.5)) * (d < 9.5 ? 1.0 : 0.0));
                v.push_back(d);
            }
            return v;
        };
        uint8_t result = ANA_RESULT_NONE;
        for (int k = 0; k < 10 && result != ANA_RESULT_LEARN_DONE; ++k) {
            // Each round needs a fresh stroke, because the call overwrites both the buffer and the
            // count: 1,200 values go in and 101 axis points come back.
            auto v = stroke(0.0);
            int n = int(v.size());
            result = analyzer->AnalyzeCurve(0, v.data(), &n, 0, 0, 0);
            EXPECT_EQ(n, 101) << "the caller gets the 101 points of the axis";
        }
        // Without a finished reference the strokes below would be learnt from, not judged.
        ASSERT_EQ(result, ANA_RESULT_LEARN_DONE);
        // Nothing shifts the late stroke back onto the reference: at 6 V the reference has a force
        // of 1.5 and the stroke that is 1 V late only 1.0, so it must fail.
        for (auto [late, pass] : {std::pair{0.0, true}, std::pair{1.0, false}}) {
            // Emptied first, so that the curve found afterwards can only come from this stroke.
            rig::Drain(qA);
            auto v = stroke(late);
            int n = int(v.size());
            analyzer->AnalyzeCurve(0, v.data(), &n, 0, 0, 0);
            const auto curve = rig::LastCurve(rig::Drain(qA), CMD_RUN_CURVE);
            ASSERT_TRUE(curve);
            EXPECT_EQ(curve->IsPass(), pass) << "late by " << late << " V, CDA-L " << curve->GetCdaL();
        }
    }
    // The block's curves were made by the module: they go before it is unloaded.
    block.ResetState();
    testsupport::ReleaseModuleCurves(block);
    rig::Drain(qA);
}

}  // namespace
