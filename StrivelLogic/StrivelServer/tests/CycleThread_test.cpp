// The channel cycle thread: batches to the parser (firing delay, stopped
// groups), complete curves to the analyzer (set-up mode, holds, set-up
// recordings, missing pulses), the actions on each result, counting, the
// reference sequence and the curve files. Fake parser and analyzer; the
// channel block, the records and the files are real.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Shared/Channel/SampleRing.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/AnalyzerBase.h"
#include "Shared/Contracts/ParserBase.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Settings/RecordFile.h"
#include "StrivelLogic/StrivelServer/Unit.h"
#include "tests/support/CommandClient.h"
#include "tests/support/TestFolders.h"

using namespace std::chrono_literals;

namespace {

// Completes a curve on every batch unless told otherwise; the curve is `curve`.
class FakeParser : public CParserBase {
public:
    // The batch is copied, so a test can inspect what arrived after the queue entry is gone. The
    // base's curve pointer and count are set on each call, even when no curve is reported
    // complete; only the return value tells the caller to go on to the analyzer.
    bool AddPoints(double* points, int count) override {
        received.emplace_back(points, points + count);
        held = curve;
        m_pPoints = held.data();
        m_nCount = int32_t(held.size());
        return completes;
    }
    void ClearCurve() override {}
    void AttachSource(void*) override {}
    void ResetChannel(int) override {}

    bool completes = true;
    std::vector<double> curve{0.1, 1.0, 0.1};
    // Backs m_pPoints, which stays usable until the next AddPoints call. It is a copy of `curve`,
    // so a test may set a new curve without touching the one last handed out.
    std::vector<double> held;
    std::vector<std::vector<double>> received;
};

// One scripted answer. The result code and the region status are independent, so a curve can come
// back as ANA_RESULT_PASS and still have a failing region.
struct Outcome {
    uint8_t result = ANA_RESULT_PASS;
    int status = 0;  // the run curve's region status; -1 leaves the run curve alone
};

// Returns the scripted results and leaves a run (or learn) curve of the given status.
class FakeAnalyzer : public CAnalyzerBase {
public:
    // Takes the next scripted outcome, or a plain pass once the script is empty.
    // ANA_RESULT_LEARN_DONE stores a learn curve, other results a run curve, and only region 0
    // gets the status. The call is recorded and the outcome used up even when no curve is stored.
    uint8_t AnalyzeCurve(uint8_t group, double*, int* count, int channel, int, int) override {
        calls.push_back({group, channel, *count});
        Outcome o = script.empty() ? Outcome{} : script.front();
        if (!script.empty()) script.pop_front();
        if (o.status >= 0 && m_pBlock && CChannelBase::IsChannel(channel)) {
            auto curve = std::make_shared<CObjCurveVZK>(channel, o.result == ANA_RESULT_LEARN_DONE ? 1 : 0);
            curve->m_Block.status[0] = uint8_t(o.status);
            curve->m_Points = {100, 2000, 100};
            if (o.result == ANA_RESULT_LEARN_DONE) m_pBlock->m_spLearnCurve[channel] = curve;
            else m_pBlock->m_spRunCurve[channel] = curve;
        }
        return o.result;
    }
    void RecalcRegions(int, bool, bool) override {}
    // Stores how many curves had been analysed by then, so the order of catching up and analysing
    // can be checked and not just the number of catch-ups.
    void CatchUp() override { catchUps.push_back(int(calls.size())); }

    struct Call {
        int group, channel, count;
    };
    std::vector<Call> calls;
    std::deque<Outcome> script;
    std::vector<int> catchUps;  // the number of curves analysed at each
};

// Empties the queue and discards commands of other kinds, so a second call sees only what was sent
// since the first. Generics() drains in the same way; a test cannot use both on the same output.
std::vector<std::string> ModeNotices(CommandQueue& q) {
    std::vector<std::string> out;
    CmdPtr cmd;
    while (q.try_dequeue(cmd))
        if (cmd->Code() == CMD_MODE) out.push_back(testsupport::Hex(cmd->Serialize()));
    return out;
}

std::vector<std::shared_ptr<CObjCmdGeneric>> Generics(CommandQueue& q) {
    std::vector<std::shared_ptr<CObjCmdGeneric>> out;
    CmdPtr cmd;
    while (q.try_dequeue(cmd)) {
        // The record starts after two bytes of the command's data. The length test must come
        // first, or the subtraction below would give a meaningless length for a shorter command.
        if (cmd->Code() != CMD_GENERIC || cmd->m_nLength < 2) continue;
        auto rec = std::make_shared<CObjCmdGeneric>();
        if (rec->Deserialize(cmd->m_pData.get() + 2, cmd->m_nLength - 2)) out.push_back(rec);
    }
    return out;
}

// Runs CyclePass directly on the test's own thread, with no cycle thread, so each pass is finished
// when the call returns. The tests work on group 0 throughout.
struct CycleTest : ::testing::Test {
    void SetUp() override {
        unit.m_nUnitMode = 2;
        unit.m_CurSettingsFolder = folder.Path();
        unit.m_pChannel = std::make_unique<CChannelBase>();
        block = unit.m_pChannel.get();
        block->m_nBlockUnitMode = 2;
        block->m_nGroups = 2;
        // The unit takes over both fakes below; the raw pointers are kept only to script and
        // inspect them. They must not be used once a test has reset the unit's own pointer.
        parser = new FakeParser;
        analyzer = new FakeAnalyzer;
        // The fake stores its curves through this block. Without it the calls would still be
        // recorded, but no run or learn curve would appear.
        analyzer->SetChannelBlock(block);
        unit.m_pParser[0] = AdoptModuleObject<CParserBase>(parser);
        unit.m_pAnalyzer[0] = AdoptModuleObject<CAnalyzerBase>(analyzer);
    }
    // n values counting up from `first`, as one batch of group g.
    void Queue(int n, double first = 0, int g = 0) {
        // The rising values show where a batch was cut: a batch queued with first = 100 that
        // arrives starting at 150 has lost its first 50 points.
        auto batch = std::make_shared<stReadData>();
        batch->pValues.reset(new double[size_t(n)]);
        for (int i = 0; i < n; ++i) batch->pValues[size_t(i)] = first + i;
        batch->nCount = n;
        unit.m_qPoints[g].enqueue(batch);
    }
    // One stroke: an outcome, a batch of ten points and a pass. If the curve is not analysed, the
    // outcome stays in the script and the next analysis takes it first.
    void Cycle(Outcome o = {}) {
        analyzer->script.push_back(o);
        Queue(10);
        unit.CyclePass(0);
    }
    // Makes channels 0 to refs - 1 the references of the single group 0. The unit and its block
    // each hold a mode, and both are changed together. Call it before the first stroke.
    void MultiReference(int refs) {
        unit.m_nUnitMode = 1;
        block->m_nBlockUnitMode = 1;
        block->m_nGroups = 1;
        block->m_bMultiReference = 1;
        block->m_nRefCount[0] = refs;
    }

    // Declared before the unit, and therefore destroyed after it, so the folder outlives
    // everything in the unit that may still use it.
    testsupport::TempFolder folder{"strivel-cycle"};
    CUnit unit;
    CChannelBase* block = nullptr;
    FakeParser* parser = nullptr;
    FakeAnalyzer* analyzer = nullptr;
};

// ---- batches on their way to the parser ----

TEST_F(CycleTest, FiringDelayDropsThenCutsThenPasses) {
    // No curve is completed here, so only the path from the queue to the parser is exercised.
    parser->completes = false;
    block->m_FiringPulseInput[0].input = 1;
    block->m_bFiringPulse2[0] = 1;
    // The delay counts down in points. Of 150, the first batch uses 100 and is dropped; the second
    // uses the last 50 and passes on as 150 to 199; the third passes whole, from 200.
    block->m_nCaptureSpan[0] = 150;
    Queue(100, 0);
    Queue(100, 100);
    Queue(100, 200);
    unit.CyclePass(0);
    ASSERT_EQ(parser->received.size(), 2u) << "the first batch lies wholly within the delay";
    EXPECT_EQ(parser->received[0].size(), 50u);
    EXPECT_EQ(parser->received[0].front(), 150.0);
    EXPECT_EQ(parser->received[1].size(), 100u);
    EXPECT_EQ(parser->received[1].front(), 200.0);
    EXPECT_EQ(block->m_nCaptureSpan[0], 0);
}

// Each row sets one reason to stop and leaves the others off, so a reason that no longer works
// cannot hide behind another.
struct StopCase {
    const char* name;
    bool suspended;
    uint8_t channelState;
    // Nonzero stops the group, contrary to what the name suggests: the ChannelStopByte row sets it
    // and expects every batch to be dropped.
    bool channelOn;
    bool noParser;
};

const StopCase kStops[] = {
    {"AlarmSuspension", true, 0, false, false},
    {"ChannelOutOfService", false, 9, false, false},
    {"ChannelStopByte", false, 0, true, false},
    {"NoParser", false, 0, false, true},
};

class StoppedGroupTest : public CycleTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppedGroupTest, DropsEveryBatch) {
    const StopCase& c = GetParam();
    unit.m_bGroupSuspended[0] = c.suspended ? 1 : 0;
    auto device = std::make_shared<CObjConfigDevice>();
    device->SetByte(10, c.channelState);
    block->m_spConfigDevice = device;
    unit.m_bChannelOn[0] = c.channelOn ? 1 : 0;
    if (c.noParser) unit.m_pParser[0].reset();
    Queue(100);
    Queue(100);
    unit.CyclePass(0);
    // In the NoParser row the unit has let go of the fake, so the fixture's pointer must not be
    // followed. The empty queue and the absence of analyses are still checked.
    if (!c.noParser) {
        EXPECT_TRUE(parser->received.empty());
    }
    EXPECT_EQ(unit.m_qPoints[0].size_approx(), 0u) << "nothing stale is left for a later release";
    EXPECT_TRUE(analyzer->calls.empty());
}

INSTANTIATE_TEST_SUITE_P(CycleThread, StoppedGroupTest, ::testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- complete curves that are not analysed ----

struct SetupPeakCase {
    const char* name;
    double peak;
    int rangeClass;
};

// A class includes its lower limit: 0.5 already belongs to class 1. The whole range ends just
// below 4.0, which gives -1 like a peak that is too low.
const SetupPeakCase kSetupPeaks[] = {
    {"BelowTheRange", 0.2999, -1}, {"FirstClass", 0.35, 0},   {"SecondClassStarts", 0.5, 1},
    {"Middle", 1.2, 2},            {"LastClass", 3.999, 7},   {"ExactlyFourIsOutside", 4.0, -1},
    {"NegativeCurve", -0.8, -1},
};

class SetupPeakTest : public CycleTest, public ::testing::WithParamInterface<SetupPeakCase> {};

// The curve counts as a cycle, but its peak is reported in place of an analysis.
TEST_P(SetupPeakTest, SetupModeReportsTheRangeInsteadOfAnalysing) {
    const SetupPeakCase& c = GetParam();
    unit.m_bSetupActive = 1;
    parser->curve = {0.0, c.peak, 0.0};
    Cycle();
    EXPECT_TRUE(analyzer->calls.empty());
    const auto generics = Generics(unit.m_qOutA);
    ASSERT_EQ(generics.size(), 1u);
    EXPECT_EQ(generics[0]->m_nSubCommand, GEN_SETUP_PEAK);
    EXPECT_EQ(generics[0]->m_Doubles.value[0], c.rangeClass);
    // The peak is sent times 1000, so 0.35 goes out as 350. The curve 0, -0.8, 0 has its highest
    // point at 0, hence the lower bound of zero on the expected value.
    EXPECT_DOUBLE_EQ(generics[0]->m_Doubles.value[1], std::max(c.peak, 0.0) * 1000.0);
    EXPECT_EQ(block->m_ChannelRec[0].passEvent, 1);
}

INSTANTIATE_TEST_SUITE_P(CycleThread, SetupPeakTest, ::testing::ValuesIn(kSetupPeaks),
                         [](const auto& info) { return std::string(info.param.name); });

// A client's hold stops the analysis but not the cycle: the pass event is still set and one mode
// notice goes out.
TEST_F(CycleTest, HeldGroupCountsTheCycleWithoutAnalysis) {
    unit.m_bClientHold[0] = 1;
    Cycle();
    EXPECT_TRUE(analyzer->calls.empty());
    EXPECT_EQ(ModeNotices(unit.m_qOutA), (std::vector<std::string>{"14 00 00"}));
    EXPECT_EQ(block->m_ChannelRec[0].passEvent, 1);
}

TEST_F(CycleTest, QualitySystemReleaseEndsWithTheLastHeldCycle) {
    unit.m_nHPXMode = 1;
    unit.m_bClientHold[0] = 1;
    // Held cycles left before the release. The first Cycle() leaves the hold in place; the second
    // brings the count to 0, clears the hold and suspends the group.
    block->m_bNoEvents[0] = 2;
    unit.m_bChannelOnSaved[0] = 0;
    unit.m_bChannelOn[0] = 0;
    Cycle();
    EXPECT_EQ(unit.m_bClientHold[0], 1);
    Cycle();
    EXPECT_EQ(block->m_bNoEvents[0], 0);
    EXPECT_EQ(unit.m_bClientHold[0], 0) << "released after the counted cycles";
    EXPECT_EQ(unit.m_bGroupSuspended[0], 1) << "the release ends with the group's alarm";
    EXPECT_TRUE(analyzer->calls.empty());
}

// Ending a set-up recording takes two passes. The stroke's curve only sets the remaining count to
// zero; the next batch, even without a curve, triggers the evaluation through StopSetupCapture.
TEST_F(CycleTest, CurveDuringASetupRecordingEndsItAndTheNextBatchEvaluates) {
    block->m_spConfigTime[0] = std::make_shared<CObjConfigSCTime>(0);
    auto ring = std::make_shared<stSampleRing>();
    ring->m_nRate = 10000;
    ring->m_nRemaining = 5000;
    block->m_spSampleRing[0] = ring;
    std::vector<int> stopped;
    // Replaces the unit's operation with one that notes the group and takes the ring out of the
    // block. The local `ring` keeps the object alive for the check on its remaining count.
    unit.m_Ops.StopSetupCapture = [&](uint8_t g, bool) {
        stopped.push_back(g);
        block->m_spSampleRing[g].store(nullptr);
    };

    Cycle();
    EXPECT_TRUE(analyzer->calls.empty()) << "the recording's stroke is not judged";
    EXPECT_EQ(ring->m_nRemaining.load(), 0);
    EXPECT_TRUE(stopped.empty()) << "the evaluation waits for the next batch";

    // The second batch must not complete a curve, so that the evaluation can only come from the
    // batch itself.
    parser->completes = false;
    Queue(10);
    unit.CyclePass(0);
    EXPECT_EQ(stopped, std::vector<int>{0});
    EXPECT_TRUE(block->m_bGroupHeld[0]) << "an empty recording has no usable peak: the group waits";
}

// With a firing input configured but no pulse seen, the first curve is thrown away and so is the
// rest of the queue: the parser gets one of the two batches.
TEST_F(CycleTest, CycleWithoutItsFiringPulseIsDroppedWithWhatFollows) {
    block->m_FiringPulseInput[0].input = 1;
    block->m_bFiringPulse2[0] = 0;
    Queue(10);
    Queue(10);
    unit.CyclePass(0);
    EXPECT_EQ(parser->received.size(), 1u);
    EXPECT_TRUE(analyzer->calls.empty());
}

// ---- a reference slot that is no channel ----

struct ReferenceCase {
    const char* name;
    // None of the values used here is a channel: -1 and -2 are negative, and 25 lies beyond the
    // table. All must be caught before they are used as an index.
    int32_t current;        // group 0's current reference at the pass
    int32_t homeReference;
    bool homeInput, toolInput, firingInput;
    uint8_t homeSeen;
    std::vector<std::string> notices;
};

// For -1 the notice depends on the configured inputs and on homeSeen. For -2 the first notice is
// sent only while the home reference still differs, so a repeat brings just the second one.
const ReferenceCase kReferences[] = {
    {"NoToolPulseAfterAFailedCurve", -1, 0, true, true, false, 0, {"14 2F 00"}},
    {"NoToolPulseWithToolInput", -1, 0, true, true, false, 1, {"14 28 00"}},
    {"NoToolPulseWithFiringInput", -1, 0, true, false, true, 1, {"14 2E 00"}},
    {"NoToolPulseWithoutAnyPulseInput", -1, 0, false, false, false, 1, {"14 00 00"}},
    {"NoHomePulseIsToldOnce", -2, 0, true, false, false, 1, {"14 2F 00", "14 96 00"}},
    {"NoHomePulseAgainIsDroppedQuietly", -2, -2, true, false, false, 1, {"14 96 00"}},
    {"FarOutsideTheTable", 25, 0, true, false, false, 1, {"14 00 00", "14 AF 00"}},
};

class ReferenceTest : public CycleTest, public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(ReferenceTest, OnlyAChannelIsAnalysed) {
    const ReferenceCase& c = GetParam();
    MultiReference(3);
    block->m_nCurReference[0] = c.current;
    block->m_nHomeReference[0] = c.homeReference;
    // Input 0 is a real input, so a missing one needs its own value: kNoInput here, -1 for the
    // firing pulse below.
    block->m_nHomeInput[0] = c.homeInput ? 0 : CChannelBase::kNoInput;
    block->m_nToolInput[0] = c.toolInput ? 1 : CChannelBase::kNoInput;
    block->m_FiringPulseInput[0].input = c.firingInput ? 2 : -1;
    // Marks the firing pulse as seen. Otherwise the row with a firing input would have its curve
    // dropped for the missing pulse, whatever the reference.
    block->m_bFiringPulse2[0] = 1;
    block->m_bHomeSeen = c.homeSeen;
    Cycle();
    EXPECT_TRUE(analyzer->calls.empty());
    EXPECT_EQ(ModeNotices(unit.m_qOutA), c.notices);
    for (const auto& r : block->m_ChannelRec) EXPECT_EQ(r.channelValue, 0u) << "nothing counted";
    // The home reference takes over the current one even when that is no channel. This is how a
    // second stroke at -2 is recognised as a repeat.
    EXPECT_EQ(block->m_nHomeReference[0], c.current);
}

INSTANTIATE_TEST_SUITE_P(CycleThread, ReferenceTest, ::testing::ValuesIn(kReferences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CycleTest, LogicStepsThroughTheReferences) {
    MultiReference(3);
    // Both outcomes carry the pass result. The region status alone makes the second one fail, so
    // the sequence has to look at the run curve and not only at the result code.
    const Outcome pass{ANA_RESULT_PASS, 0}, fail{ANA_RESULT_PASS, 1};
    std::vector<int32_t> after;
    for (const Outcome& o : {pass, pass, pass, pass, fail}) {
        Cycle(o);
        after.push_back(block->m_nCurReference[0]);
    }
    EXPECT_EQ(after, (std::vector<int32_t>{1, 2, 0, 1, 0})) << "a failing curve starts the sequence again";
    std::vector<int> channels;
    for (const auto& call : analyzer->calls) channels.push_back(call.channel);
    EXPECT_EQ(channels, (std::vector<int>{0, 1, 2, 0, 1}));
}

// The reference each stroke is judged on, when the logic steps through the
// references: the slot of the pass, and the current reference after each result.
struct SequenceCase {
    const char* name;
    int refs;
    // How often a failing curve may be tried again on the same reference before the sequence
    // starts over.
    uint8_t retries;        // unit settings item 111
    bool goOnAfterFail;     // unit settings item 112, bit 0
    std::vector<Outcome> outcomes;
    std::vector<int> judgedOn;      // the channel of each analysis
    std::vector<int32_t> after;     // m_nCurReference[0] after each
};

// GoogleTest calls this to show a parameter; without it a failing case would be printed as raw
// bytes.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

const Outcome kPass{ANA_RESULT_PASS, 0}, kFail{ANA_RESULT_PASS, 1};
// Status -1 stores no run curve, so the step after these outcomes must follow from the result code
// alone.
const Outcome kLearnt{ANA_RESULT_NONE, -1}, kLearnStep{ANA_RESULT_LEARN_STEP, -1};
const Outcome kAtrFailed{ANA_RESULT_ATR_FAILED, -1}, kLearnLimit{ANA_RESULT_LEARN_LIMIT, -1};

// In the retry row, a pass on 0 moves to 1, the first failure stays on 1 and the second returns to
// 0. With going on set, a failure on 1 moves to 2 as a pass would, and the pass on 2 wraps to 0.
const SequenceCase kSequences[] = {
    {"PassesStepAndWrap", 3, 0, false, {kPass, kPass, kPass, kPass}, {0, 1, 2, 0}, {1, 2, 0, 1}},
    {"TwoReferencesAlternate", 2, 0, false, {kPass, kPass, kPass, kPass}, {0, 1, 0, 1}, {1, 0, 1, 0}},
    {"FailingCurveStartsAgain", 3, 0, false, {kPass, kFail, kPass}, {0, 1, 0}, {1, 0, 1}},
    {"GoingOnAfterAFailingCurve", 3, 0, true, {kPass, kFail, kPass}, {0, 1, 2}, {1, 2, 0}},
    {"FailingCurveIsRetriedOnItsReference", 2, 1, false, {kPass, kFail, kFail}, {0, 1, 1}, {1, 1, 0}},
    {"LearningCurvesStep", 2, 0, false, {kLearnStep, kLearnt, kLearnt}, {0, 1, 0}, {1, 0, 1}},
    {"FailedRecalculationStartsAgain", 3, 0, false, {kPass, kAtrFailed}, {0, 1}, {1, 0}},
    {"LearnLimitStartsAgain", 3, 0, false, {kLearnt, kLearnLimit}, {0, 1}, {1, 0}},
};

class SequenceTest : public CycleTest, public ::testing::WithParamInterface<SequenceCase> {};

// Checks two sides of each step: the channel the analyzer was given, and the reference left for
// the next stroke. A reference set correctly but too late would show up in the first list.
TEST_P(SequenceTest, EachStrokeIsJudgedOnTheReferenceTheSequenceGives) {
    const SequenceCase& c = GetParam();
    MultiReference(c.refs);
    auto device = std::make_shared<CObjConfigDevice>();
    device->m_Block[54] = c.retries;              // item 111
    device->m_Block[55] = c.goOnAfterFail ? 1 : 0;  // item 112
    block->m_spConfigDevice = device;
    std::vector<int32_t> after;
    for (const Outcome& o : c.outcomes) {
        Cycle(o);
        after.push_back(block->m_nCurReference[0]);
    }
    std::vector<int> judgedOn;
    for (const auto& call : analyzer->calls) judgedOn.push_back(call.channel);
    EXPECT_EQ(judgedOn, c.judgedOn);
    EXPECT_EQ(after, c.after);
}

INSTANTIATE_TEST_SUITE_P(CycleThread, SequenceTest, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

// The reference must advance between two curves of the same pass. If it moved only at the end of
// the pass, all three strokes would be judged on channel 0.
TEST_F(CycleTest, CyclesThatCompleteInOnePassAreJudgedOnTheirOwnReferences) {
    MultiReference(2);
    // A thread that fell behind finds several strokes queued at once.
    for (int i = 0; i < 3; ++i) {
        analyzer->script.push_back(kPass);
        Queue(10);
    }
    unit.CyclePass(0);
    std::vector<int> judgedOn;
    for (const auto& call : analyzer->calls) judgedOn.push_back(call.channel);
    EXPECT_EQ(judgedOn, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(block->m_nCurReference[0], 1);
}

// With a home pulse input the sequence does not wrap by itself. The first pass moves from 0 to 1;
// the second is judged on 1 and stays there, where two references would otherwise wrap to 0.
TEST_F(CycleTest, HomePulseKeepsTheLastReference) {
    MultiReference(2);
    auto inputs = std::make_shared<CObjConfigMachineInputs>();
    inputs->SetInput(0, MI_IN_HOME_PULSE, 0, 500, 0);
    block->SetMachineInputs(inputs);
    block->m_bHomeSeen = 1;
    Cycle({ANA_RESULT_PASS, 0});
    Cycle({ANA_RESULT_PASS, 0});
    EXPECT_EQ(block->m_nCurReference[0], 1);
    EXPECT_EQ(block->m_nHomeReference[0], 1);
}

// ---- what each result asks for ----

struct ResultCase {
    const char* name;
    uint8_t result;
    // Status of region 0 in the run curve, or -1 for none; it decides the first two rows, whose
    // result codes are equal.
    int status;
    uint8_t noRelearnPrompt;
    bool stopOnFailOutput;
    uint8_t sourceMode;
    bool stopAfterLearning;
    bool held;
    // Two curves are queued, so a notice sent for each result appears twice.
    std::vector<std::string> notices;
    uint8_t prompt;
    size_t analysed;  // of two queued curves
};

// Holding does not always end the pass. The stop on a failing region leaves the second curve
// unanalysed, while the holds that come with a prompt or after learning still let it through.
// Result 101 with the prompt turned off does not hold, even with a fail output set.
const ResultCase kResults[] = {
    {"PassWithAFailingRegionStopsOnFail", 100, 1, 1, true, 0, false, true, {}, 0, 1},
    {"PassingCurveDoesNotStop", 100, 0, 1, true, 0, false, false, {}, 0, 2},
    {"FailWithoutPromptNeitherHoldsNorPrompts", 101, 1, 1, true, 0, false, false, {}, 0, 2},
    {"FailWithPromptHoldsAndPrompts", 101, 1, 0, false, 0, false, true, {"14 37 00", "14 37 00"}, 4, 2},
    {"LogViewerNeverHolds", 101, 1, 0, true, 1, false, false, {}, 0, 2},
    {"TargetRecalculationFailed", 2, -1, 1, false, 0, false, false, {"14 39 00", "14 39 00"}, 3, 2},
    {"LearnLimitHoldsAndPrompts", 3, -1, 1, false, 0, false, true, {"14 3A 00", "14 3A 00"}, 2, 2},
    {"LearnLimitInTheLogViewer", 3, -1, 1, false, 1, false, false, {"14 3A 00", "14 3A 00"}, 2, 2},
    {"LearnDoneStopsAfterLearning", 1, 0, 1, false, 0, true, true, {"14 3B 00", "14 3B 00"}, 1, 2},
    {"LearnDoneGoesOn", 1, 0, 1, false, 0, false, false, {}, 0, 2},
    {"UnknownResultOnlyClosesTheCycle", 77, -1, 1, false, 0, false, false, {}, 0, 2},
};

class ResultTest : public CycleTest, public ::testing::WithParamInterface<ResultCase> {};

// Both curves are queued before a single pass, so the number of analyses shows whether the first
// result stopped the rest.
TEST_P(ResultTest, ActsOnTheResult) {
    const ResultCase& c = GetParam();
    unit.m_bNoRelearnPrompt = c.noRelearnPrompt;
    unit.m_nSourceMode = c.sourceMode;
    if (c.stopOnFailOutput) {
        auto outputs = std::make_shared<CObjConfigMachineOutputs>();
        outputs->Set(0, CObjConfigMachineOutputs::kChannel, 0);
        outputs->Set(0, CObjConfigMachineOutputs::kFunction, MI_OUT_FAIL);
        outputs->Set(0, CObjConfigMachineOutputs::kFailReset, MI_RESET_KEYPAD);
        block->m_spMachineOutputs = outputs;
    }
    if (c.stopAfterLearning) {
        auto learn = std::make_shared<CObjConfigLearnRef>(0);
        learn->SetByte(2, 1);
        block->m_spConfigLearn[0] = learn;
    }
    analyzer->script = {{c.result, c.status}, {c.result, c.status}};
    Queue(10);
    Queue(10);
    unit.CyclePass(0);
    EXPECT_EQ(block->m_bGroupHeld[0] != 0, c.held);
    // A group that is held must not also be marked as running; the two flags are checked as
    // opposites.
    EXPECT_EQ(block->m_bGroupRunning[0] != 0, !c.held);
    EXPECT_EQ(ModeNotices(unit.m_qOutA), c.notices);
    EXPECT_EQ(block->m_GroupRec[0].prompt, c.prompt);
    EXPECT_EQ(analyzer->calls.size(), c.analysed);
}

INSTANTIATE_TEST_SUITE_P(CycleThread, ResultTest, ::testing::ValuesIn(kResults),
                         [](const auto& info) { return std::string(info.param.name); });

// Channels 10 to 19 are stopped by their own outputs: the accessor ids
// 10 + c and 30 + c name other things for them (channel 0's password-only
// outputs for c = 10), so the definitions are read instead.
struct OwnOutputCase {
    const char* name;
    uint8_t outputChannel;
    uint8_t reset;
    bool held;
};

// All rows judge channel 10 with a failing region. Only the output's channel and its kind of reset
// differ, so a wrong lookup shows as a hold in the first row or a missing hold in the other two.
const OwnOutputCase kOwnOutputs[] = {
    {"Channel0sPasswordOutputLeavesChannel10Running", 0, MI_RESET_PASSWORD, false},
    {"Channel10sKeypadOutputStopsIt", 10, MI_RESET_KEYPAD, true},
    {"EveryChannelOutputStopsIt", kOutputAllChannels, MI_RESET_KEYPAD, true},
};

class OwnOutputTest : public CycleTest, public ::testing::WithParamInterface<OwnOutputCase> {};

TEST_P(OwnOutputTest, StopOnFailReadsTheChannelsOwnOutputs) {
    const OwnOutputCase& c = GetParam();
    unit.m_nUnitMode = 10;
    block->m_nBlockUnitMode = 10;
    // Selects channel 10 for the stroke; the check on the recorded call below confirms that this
    // channel was judged.
    block->m_nCurReference[0] = 10;
    auto outputs = std::make_shared<CObjConfigMachineOutputs>();
    outputs->Set(0, CObjConfigMachineOutputs::kChannel, c.outputChannel);
    outputs->Set(0, CObjConfigMachineOutputs::kFunction, MI_OUT_FAIL);
    outputs->Set(0, CObjConfigMachineOutputs::kFailReset, c.reset);
    outputs->Set(1, CObjConfigMachineOutputs::kFunction, MI_OUT_DISABLED);
    block->m_spMachineOutputs = outputs;
    Cycle({ANA_RESULT_PASS, 1});
    ASSERT_EQ(analyzer->calls.size(), 1u);
    EXPECT_EQ(analyzer->calls[0].channel, 10);
    EXPECT_EQ(block->m_bGroupHeld[0] != 0, c.held);
}

INSTANTIATE_TEST_SUITE_P(CycleThread, OwnOutputTest, ::testing::ValuesIn(kOwnOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- counting and files ----

struct NumberCase {
    const char* name;
    uint32_t before, after;
};

// Numbers run from 1 to 3000000 and then start again at 1. A stored number already above the limit
// also goes to 1 instead of counting on.
const NumberCase kNumbers[] = {
    {"First", 0, 1},
    {"LastBeforeTheWrap", 2999999, 3000000},
    {"Wraps", 3000000, 1},
    {"CorruptStoredNumberWraps", 4000000, 1},
};

class NumberTest : public CycleTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberTest, EveryAnalysedCurveIsNumbered) {
    block->m_ChannelRec[0].channelValue = GetParam().before;
    Cycle();
    EXPECT_EQ(block->m_ChannelRec[0].channelValue, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(CycleThread, NumberTest, ::testing::ValuesIn(kNumbers),
                         [](const auto& info) { return std::string(info.param.name); });

// With an interval of 10, nine strokes only raise the counter to 9. The tenth sends the notice and
// sets the counter back to 0, so the next batch counts its full ten.
TEST_F(CycleTest, BatchSizeRaisesTheAlarmAndStartsAgain) {
    auto options = std::make_shared<CObjConfigPartProfileOptions>(0);
    options->m_Block.rescanInterval = 10;
    auto data = std::make_shared<CObjConfigPartProfileData>(0);
    block->m_spPartProfileOptions[0] = options;
    block->m_spPartProfileData[0] = data;
    for (int i = 0; i < 9; ++i) Cycle();
    EXPECT_EQ(data->GetInt(1), 9);
    EXPECT_TRUE(ModeNotices(unit.m_qOutA).empty());
    Cycle();
    EXPECT_EQ(ModeNotices(unit.m_qOutA), (std::vector<std::string>{"14 DD 00"}));
    EXPECT_EQ(data->GetInt(1), 0);
}

TEST_F(CycleTest, ClampAfterTheCurveUnlessAHomePulseClampsIt) {
    auto time = std::make_shared<CObjConfigSCTime>(0);
    time->SetInt(2, 75);
    block->m_spConfigTime[0] = time;
    Cycle();
    // The countdown starts at twice the configured value: 75 gives 150.
    EXPECT_EQ(unit.m_nClampCountdown[0].load(), 150);

    // Set to -1 first, so that a countdown started by the second stroke could not go unnoticed.
    unit.m_nClampCountdown[0] = -1;
    block->m_nHomeInput[0] = 0;
    Cycle();
    EXPECT_EQ(unit.m_nClampCountdown[0].load(), -1);
}

// Learn and run curves alternate separately: the learn curve goes to its own a file, the first run
// curve to the a file and the second to the b file. The run curve's a file is only checked for
// being readable, since the block by then holds the newer curve.
TEST_F(CycleTest, ReferenceAndRunCurvesGoToAlternatingFiles) {
    Cycle({ANA_RESULT_LEARN_DONE, 0});
    Cycle({ANA_RESULT_PASS, 0});
    Cycle({ANA_RESULT_PASS, 1});
    const auto dir = folder.Path();
    std::string file;
    ASSERT_TRUE(strivel::ReadRecordFile(dir / "curveLearn.a0", file));
    EXPECT_EQ(strivel::RecordOf(file), block->m_spLearnCurve[0]->Serialized());
    ASSERT_TRUE(strivel::ReadRecordFile(dir / "curveRun.a0", file));
    ASSERT_TRUE(strivel::ReadRecordFile(dir / "curveRun.b0", file));
    EXPECT_EQ(strivel::RecordOf(file), block->m_spRunCurve[0].load()->Serialized()) << "the newer run curve";
    EXPECT_FALSE(std::filesystem::exists(dir / "curveLearn.b0"));
}

// A stroke's files on a running cycle thread: written after its result, from
// what is in force then, and never lost to a stop or written under a switch.
struct CycleThreadFilesTest : CycleTest {
    void SetUp() override {
        CycleTest::SetUp();
        // These operations run on the cycle thread, so they only touch atomic counters and the
        // switching flag.
        unit.m_Ops.SaveLogicState = [this] {
            EXPECT_FALSE(unit.m_bModeSwitching[0]) << "written while a switch may replace the analyzer";
            ++logicStates;
        };
        // Any channel but 0 adds 100, so a save for the wrong channel cannot be mistaken for the
        // one expected.
        unit.m_Ops.SaveChannelHistory = [this](uint8_t c) { histories += c == 0 ? 1 : 100; };
    }
    // Also covers a test that ends early on a failed assertion: destroying a thread that was not
    // joined would end the whole program.
    void TearDown() override { Stop(); }
    // The delay is set before the thread exists. Waiting for the running flag, for about a second
    // at most, keeps the first stroke from racing the thread's start.
    void Start(std::chrono::milliseconds delay) {
        unit.m_StrokeFilesDelay = delay;
        thread = std::thread([this] { unit.ChannelCycleThread(0); });
        for (int i = 0; i < 1000 && !unit.m_bCycleRunning[0]; ++i) std::this_thread::sleep_for(1ms);
    }
    // May be called twice, by the test and by TearDown. The stop flag is set before the
    // notification, so the woken thread finds it. After the join, the thread's results can be read
    // without waiting.
    void Stop() {
        if (!thread.joinable()) return;
        unit.m_bStop = 1;
        unit.m_qPoints[0].Signal().Notify();
        thread.join();
    }
    // One judged stroke; returns once its run curve is in force.
    void Stroke() {
        // The outcome goes in before the batch, because the cycle thread may take it as soon as
        // the batch is queued. The wait looks for any run curve, so it only works for the first
        // stroke of a test.
        analyzer->script.push_back({ANA_RESULT_PASS, 0});
        Queue(10);
        for (int i = 0; i < 2000 && !block->m_spRunCurve[0].load(); ++i) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(block->m_spRunCurve[0].load());
    }
    bool RunCurveFile() const { return std::filesystem::exists(folder.Path() / "curveRun.a0"); }
    bool Within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        // One last look after the time limit, so a condition met during the final sleep still
        // counts.
        return done();
    }

    std::thread thread;
    std::atomic<int> logicStates{0}, histories{0};
};

TEST_F(CycleThreadFilesTest, WrittenOnceDueWithoutAnotherBatch) {
    // Nothing is queued or notified after the stroke, so the thread has to wake by itself when the
    // 20 ms are over.
    Start(20ms);
    Stroke();
    EXPECT_TRUE(Within(5s, [&] { return RunCurveFile() && logicStates == 1 && histories == 1; }));
    std::string file;
    ASSERT_TRUE(strivel::ReadRecordFile(folder.Path() / "curveRun.a0", file));
    EXPECT_EQ(strivel::RecordOf(file), block->m_spRunCurve[0].load()->Serialized());
}

TEST_F(CycleThreadFilesTest, WaitUntilDueAndAStopWritesThem) {
    // An hour never passes within the test, so files that appear can only come from the stop.
    Start(1h);
    Stroke();
    parser->completes = false;
    Queue(10);  // a pass with nothing due writes nothing
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(RunCurveFile());
    EXPECT_EQ(logicStates, 0);
    Stop();
    EXPECT_TRUE(RunCurveFile());
    EXPECT_EQ(logicStates, 1);
    EXPECT_EQ(histories, 1);
}

TEST_F(CycleThreadFilesTest, NoneWhileTheGroupSwitchesThenAfterIt) {
    Start(300ms);
    Stroke();
    // Set well before the 300 ms are over. The sleep of 600 ms then carries the due time into the
    // switch, and the files must be kept back, not dropped.
    unit.m_bModeSwitching[0] = 1;
    unit.m_qPoints[0].Signal().Notify();
    std::this_thread::sleep_for(600ms);
    EXPECT_FALSE(RunCurveFile()) << "due while switching";
    EXPECT_EQ(logicStates, 0);
    unit.m_bModeSwitching[0] = 0;
    parser->completes = false;
    // A batch without a curve gives the thread a pass after the switch; the overdue files of the
    // earlier stroke are written then.
    Queue(10);
    EXPECT_TRUE(Within(5s, [&] { return RunCurveFile() && logicStates == 1; }));
}

TEST_F(CycleTest, WithoutAnAnalyzerTheCycleStillCloses) {
    // The cycle has to close without a result: the home reference takes over the current one, here
    // 3, and the group is marked as running.
    unit.m_pAnalyzer[0].reset();
    unit.m_nUnitMode = 10;
    block->m_nBlockUnitMode = 10;
    block->m_nHomeInput[0] = 0;
    block->m_nCurReference[0] = 3;
    Queue(10);
    unit.CyclePass(0);
    EXPECT_EQ(block->m_nHomeReference[0], 3);
    EXPECT_EQ(block->m_bGroupRunning[0], 1);
}

// The analyzer catches up on the pass after a stroke's, before that pass's
// batches, and only once per stroke; a batch without a curve asks nothing.
TEST_F(CycleTest, TheAnalyzerCatchesUpOnThePassAfterTheStroke) {
    parser->completes = false;
    Queue(10);
    unit.CyclePass(0);
    EXPECT_TRUE(analyzer->catchUps.empty()) << "no curve, nothing to catch up";

    parser->completes = true;
    analyzer->script.push_back({});
    Queue(10);
    unit.CyclePass(0);
    ASSERT_EQ(analyzer->calls.size(), 1u);
    EXPECT_TRUE(analyzer->catchUps.empty()) << "not on the stroke's own pass";

    parser->completes = false;
    Queue(10);
    unit.CyclePass(0);
    EXPECT_EQ(analyzer->catchUps, std::vector<int>{1});
    Queue(10);
    unit.CyclePass(0);
    EXPECT_EQ(analyzer->catchUps, std::vector<int>{1}) << "once per stroke";

    // Two strokes in one pass: the next pass catches up once, before its own stroke.
    parser->completes = true;
    analyzer->script.push_back({});
    analyzer->script.push_back({});
    Queue(10);
    Queue(10);
    unit.CyclePass(0);
    analyzer->script.push_back({});
    Queue(10);
    unit.CyclePass(0);
    // The last entry is 3 because three strokes had been analysed before this pass. Catching up
    // after the pass's own stroke would have recorded 4, and once for each stroke would have added
    // a third entry.
    EXPECT_EQ(analyzer->catchUps, (std::vector<int>{1, 3}));
}

}  // namespace
