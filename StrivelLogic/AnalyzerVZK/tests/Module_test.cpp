// AnalyzerVZK.so loaded by name, as the logic binds it: its two exports,
// sending through the queues the logic hands it, and the choice of the
// region methods from the method modules the block lists.

#include <gtest/gtest.h>

#include "StrivelLogic/AnalyzerVZK/tests/AnalyzerRig.h"

namespace {

// Each test gets a fresh analyzer made by the module's own factory and wired to a block and two
// queues that the fixture owns. The analyzer keeps plain pointers to these, so they must live
// longer than it does.
class AnalyzerModule : public ::testing::Test {
protected:
    void SetUp() override {
        m_module = platform::Module::Load("AnalyzerVZK");
        ASSERT_TRUE(m_module) << "AnalyzerVZK.so beside the test";
        m_getAnalyzer = m_module->Function<GetAnalyzerFn>(kGetAnalyzer);
        m_getDefault = m_module->Function<GetAnalyzerDefaultConfigFn>(kGetAnalyzerDefaultConfig);
        // Both exports are checked before either is called, as a missing one would otherwise be a
        // call through a null pointer.
        ASSERT_TRUE(m_getAnalyzer && m_getDefault);
        // The factory hands over a raw pointer that the caller owns; the unique_ptr deletes it
        // through the CAnalyzerBase interface.
        m_analyzer.reset(m_getAnalyzer());
        ASSERT_TRUE(m_analyzer);
        m_block.m_nBlockUnitMode = 10;
        m_block.ResetState();
        m_analyzer->SetChannelBlock(&m_block);
        m_analyzer->m_pqOutA = &m_qA;
        m_analyzer->m_pqOutB = &m_qB;
    }
    // The analyzer goes first, while the module holding its code and the block and queues it
    // points to still exist. The reverse order of member destruction would give the same result,
    // so keep m_analyzer declared after them.
    void TearDown() override { m_analyzer.reset(); }

    // The module outlives the block: the curves in it were made by the module.
    std::unique_ptr<platform::Module> m_module;
    CChannelBase m_block;
    // Declared after m_module for the same reason as the block: commands still waiting here may
    // have been made by the module's code.
    CommandQueue m_qA, m_qB;
    GetAnalyzerFn* m_getAnalyzer = nullptr;
    GetAnalyzerDefaultConfigFn* m_getDefault = nullptr;
    std::unique_ptr<CAnalyzerBase> m_analyzer;
};

// The unit type alone picks the preset: 10 and 20 give version 7 with method 2 and no limit, 2 and
// 22 give version 5 with method 5 and a limit of 1250. The id only ends up in m_nIndex, and the
// third plug-in id is 2 in both presets.
TEST_F(AnalyzerModule, DefaultConfigByUnitType) {
    struct Case {
        int id;
        uint8_t unitType;
        uint8_t version;  // the preset leaves it at its own
        uint8_t method;
        uint16_t cdaLimit;
    };
    for (auto c : {Case{3, 20, 7, 2, 0}, Case{0, 10, 7, 2, 0}, Case{0, 2, 5, 5, 1250}, Case{5, 22, 5, 5, 1250}}) {
        // The export returns a new record that the caller must delete.
        std::unique_ptr<CObjConfigPostAnalysis> record(m_getDefault(c.id, c.unitType));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->m_nIndex, c.id);
        EXPECT_EQ(record->TypeCode(), CMD_CONFIG_POST_ANALYSIS);
        EXPECT_EQ(record->m_bMadeReady, 1);
        EXPECT_EQ(record->m_nUnitType, c.unitType);
        EXPECT_EQ(record->m_Block.version, c.version) << int(c.unitType);
        EXPECT_EQ(record->m_Block.method[0], c.method) << int(c.unitType);
        EXPECT_EQ(record->m_Block.pluginId[2], 2) << int(c.unitType);
        EXPECT_EQ(record->m_Block.cdaLimit, c.cdaLimit) << int(c.unitType);
    }
}

TEST_F(AnalyzerModule, ANewAnalyzerHoldsNothing) {
    for (int c = 0; c < CAnalyzerBase::kChannels; ++c) {
        // The hold counter starts at 3, unlike the other per-channel values, which start at 0.
        EXPECT_EQ(m_analyzer->m_nCdaHold[c], 3);
        EXPECT_EQ(m_analyzer->m_nAtrCountdown[c], 0);
        EXPECT_EQ(m_analyzer->m_bSendReference[c], 0);
    }
    EXPECT_TRUE(m_analyzer->m_mapMethods.empty());
    for (const auto& slot : m_analyzer->m_spRegionMethod) EXPECT_FALSE(slot);
    // A second analyzer is needed here because SetUp has already given m_analyzer its block and
    // queues.
    std::unique_ptr<CAnalyzerBase> fresh(m_getAnalyzer());
    EXPECT_EQ(fresh->m_pqOutA, nullptr);
    EXPECT_EQ(fresh->m_pBlock, nullptr);
}

// Queue A receives the command in each case. Queue B needs both a flag pointer and a nonzero flag,
// so a null pointer counts as not connected.
TEST_F(AnalyzerModule, PushCommandReachesQueueBOnlyThroughASetRemoteFlag) {
    std::atomic<uint8_t> remote{1};
    struct Case {
        const char* name;
        std::atomic<uint8_t>* flag;
        uint8_t value;
        bool toB;
    };
    for (auto c : {Case{"no flag pointer", nullptr, 0, false}, Case{"flag clear", &remote, 0, false},
                   Case{"flag set", &remote, 1, true}}) {
        // The flag changes between pushes on one analyzer, so PushCommand has to read it anew for
        // each command instead of remembering it.
        remote = c.value;
        m_analyzer->m_pbRemoteConnected = c.flag;
        auto cmd = std::make_shared<CCmdMode>(MODE_REFERENCE_SET, 0);
        m_analyzer->PushCommand(cmd);
        const auto a = rig::Drain(m_qA), b = rig::Drain(m_qB);
        ASSERT_EQ(a.size(), 1u) << c.name;
        // This compares the shared pointers: the queues get the same command object, not a copy.
        EXPECT_EQ(a[0], cmd) << c.name;
        EXPECT_EQ(b.size(), c.toB ? 1u : 0u) << c.name;
        if (c.toB) {
            EXPECT_EQ(b[0], cmd) << c.name;
        }
    }
}

TEST_F(AnalyzerModule, RegionsWithTheSameIdShareOneMethodObject) {
    auto post = std::make_shared<CObjConfigPostAnalysis>(0, 10);
    post->Reset();  // plug-in id 2 in all three regions
    // Only the third region is changed. The first two stay on id 2 and share a method, while the
    // third resolves to the module listed under 101.
    post->m_Block.method[2] = 101;
    m_block.m_spConfigPostAnalysis[0] = post;
    m_block.m_mapMethodModules[2] = stMethodModule{0, "CDA", rig::MethodModulePath("QM_CDA")};
    m_block.m_mapMethodModules[101] = stMethodModule{0, "Box", rig::MethodModulePath("QM_Box")};
    m_analyzer->SelectAnalyzerMethods(0);
    ASSERT_TRUE(m_analyzer->m_spRegionMethod[0]);
    EXPECT_EQ(m_analyzer->m_spRegionMethod[0], m_analyzer->m_spRegionMethod[1]);
    ASSERT_TRUE(m_analyzer->m_spRegionMethod[2]);
    EXPECT_NE(m_analyzer->m_spRegionMethod[2], m_analyzer->m_spRegionMethod[0]);
    ASSERT_EQ(m_analyzer->m_mapMethods.size(), 2u);
    // The region that first needs an id loads the module and holds its handle. A later region with
    // that id takes the method from m_mapMethods, so its own handle stays empty.
    EXPECT_EQ(m_analyzer->m_mapMethods[2].module, m_analyzer->m_hMethodModule[0][0]);
    EXPECT_FALSE(m_analyzer->m_hMethodModule[0][1]) << "the second region found the loaded method";

    // Selecting again loads nothing more.
    const auto first = m_analyzer->m_spRegionMethod[0];
    m_analyzer->SelectAnalyzerMethods(0);
    EXPECT_EQ(m_analyzer->m_spRegionMethod[0], first);
    EXPECT_EQ(m_analyzer->m_mapMethods.size(), 2u);
}

// A module that cannot be loaded leaves neither a method in the slot nor an entry in m_mapMethods,
// so no empty entry can be mistaken for a loaded method.
TEST_F(AnalyzerModule, AMethodWithoutAModuleLeavesTheSlotEmpty) {
    auto post = std::make_shared<CObjConfigPostAnalysis>(0, 10);
    post->Reset();
    m_block.m_spConfigPostAnalysis[0] = post;
    m_block.m_mapMethodModules[2] = stMethodModule{0, "CDA", "/nonexistent/QM_CDA.so"};
    m_analyzer->SelectAnalyzerMethods(0);
    for (const auto& slot : m_analyzer->m_spRegionMethod) EXPECT_FALSE(slot);
    EXPECT_TRUE(m_analyzer->m_mapMethods.empty());
    // No expectation follows these two calls: the test passes as long as they return for channel
    // numbers outside the block.
    m_analyzer->SelectAnalyzerMethods(-1);
    m_analyzer->SelectAnalyzerMethods(20);
}

// Of eight strokes, the first checks the gain, the next five are learnt and the fifth of those
// completes the reference. The last two are judged. Both return PASS, so the low stroke shows only
// in the run curve's own fail state.
TEST_F(AnalyzerModule, ALearnAndJudgeRunThroughTheInterface) {
    m_block.m_nHardwareKind = 2;
    auto device = std::make_shared<CObjConfigDevice>();
    device->SetByte(0, 10);
    m_block.m_spConfigDevice = device;
    m_block.m_spConfigTime[0] = std::make_shared<CObjConfigSCTime>(0);
    // The record comes from the module's export, so this run also shows that the preset works as
    // delivered. Its method 2 is why module 2 is listed below.
    m_block.m_spConfigPostAnalysis[0] = std::shared_ptr<CObjConfigPostAnalysis>(m_getDefault(0, 10));
    m_block.m_spConfigLearn[0] = std::make_shared<CObjConfigLearnRef>(0);
    m_block.m_dAtrTolerance[0] = 100;
    m_block.m_mapMethodModules[2] = stMethodModule{0, "CDA", rig::MethodModulePath("QM_CDA")};

    std::vector<uint8_t> results;
    for (uint32_t k = 0; k < 8; ++k) {
        rig::Stroke s;
        s.seed = k + 1;
        if (k == 7) s.peak = 1.4;
        auto points = rig::MakeStroke(s);
        // The count goes in by pointer and the points may be changed in place, so each round
        // builds its own curve and count.
        int n = int(points.size());
        results.push_back(m_analyzer->AnalyzeCurve(0, points.data(), &n, 0, 0, 0));
    }
    const std::vector<uint8_t> expected = {ANA_RESULT_LEARN_STEP, ANA_RESULT_NONE, ANA_RESULT_NONE,
                                           ANA_RESULT_NONE,       ANA_RESULT_NONE, ANA_RESULT_LEARN_DONE,
                                           ANA_RESULT_PASS,       ANA_RESULT_PASS};
    EXPECT_EQ(results, expected);
    ASSERT_TRUE(m_block.m_spRunCurve[0].load());
    EXPECT_TRUE(m_block.m_spRunCurve[0].load()->HasFail()) << "the low stroke";
    const auto sent = rig::Drain(m_qA);
    // Only the two judged strokes produce run curves; the gain check and learning send theirs
    // under another code.
    EXPECT_EQ(rig::CountCode(sent, CMD_RUN_CURVE), 2u);
}

}  // namespace
