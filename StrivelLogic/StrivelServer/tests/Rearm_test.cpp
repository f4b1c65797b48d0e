// Re-arm and learn timeouts, the wire-chop pipeline, the record replay, part
// profiles, relearn and the curve files, on a real channel block.

#include <algorithm>
#include <fstream>

#include "Platform/TimerService.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "StrivelLogic/StrivelServer/tests/ChannelHandlers.h"

namespace {

using handlers_test::HandlerTest;

// The computed delay and the armed timer are separate expectations: a case can have a valid delay
// in milliseconds and still arm nothing, because the unit mode or m_nHPXMode rules the timer out.
struct TimeoutCase {
    const char* name;
    uint8_t unitMode, channel, hpx;
    int learnSeconds;  // -1: no learn settings, -2: learn timeout switched off
    std::optional<int32_t> delay;
    bool armed;
};

class LearnTimeout : public HandlerTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(LearnTimeout, RearmArmsTheLearnTimeoutOfItsChannel) {
    const TimeoutCase& c = GetParam();
    unit.m_nUnitMode = c.unitMode;
    unit.m_nHPXMode = c.hpx;
    // Created before the re-arm, which needs a timer service to arm anything.
    unit.m_hTimerQueue = std::make_unique<platform::TimerService>("");
    // With -1 the slot is left as the fixture made it. With -2 the negative number is clamped to 0
    // seconds and the separate off flag is set, so the switched-off case does not depend on the
    // timeout value.
    if (c.learnSeconds != -1) {
        auto learn = std::make_shared<CObjConfigLearnRef>(0);
        learn->m_nLearnTimeout = uint16_t(std::max(c.learnSeconds, 0));
        learn->m_bLearnTimeoutOff = c.learnSeconds == -2;
        // The settings go into slot 0 even when the case re-arms channel 1: ThirtySeconds expects
        // 30 s * 1000 = 30000 ms there, so the delay comes from channel 0's settings.
        block->m_spConfigLearn[0] = learn;
    }
    EXPECT_EQ(CUnit::LearnTimeoutDelay(*block), c.delay);
    unit.RearmChannel(c.channel, 0);
    EXPECT_EQ(unit.m_LearnTimer[c.channel].timer != 0, c.armed);
    // Learning starts in each case, also where no timeout guards it.
    EXPECT_EQ(block->m_bLearnStart[c.channel], 1);
}

// Without learn settings the delay falls back to 300000 ms, which is five minutes. The last two
// cases keep their 30000 ms delay but must not arm: one has m_nHPXMode 1, the other re-arms
// channel 1 in unit mode 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, LearnTimeout,
    ::testing::Values(TimeoutCase{"NoLearnSettings", 2, 0, 0, -1, 300000, true},
                      TimeoutCase{"ThirtySeconds", 2, 1, 0, 30, 30000, true},
                      TimeoutCase{"SwitchedOff", 2, 0, 0, -2, std::nullopt, false},
                      TimeoutCase{"IntegrationModeOne", 2, 0, 1, 30, 30000, false},
                      TimeoutCase{"UnitModeOneSecondChannel", 1, 1, 0, 30, 30000, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Both channels are armed so that the test can tell them apart: the timeout of channel 1 has to
// leave channel 0's timer and learn start untouched.
TEST_F(HandlerTest, LearnTimeoutFaultsItsChannelAndClearsTheTimerItArmed) {
    unit.m_nUnitMode = 3;
    unit.m_hTimerQueue = std::make_unique<platform::TimerService>("");
    unit.RearmChannel(0, 0);
    unit.RearmChannel(1, 0);
    // Discards what the two re-arms posted, so that the mode check at the end sees the messages of
    // the timeout alone.
    Posted();
    block->m_spLearnCurve[1] = std::make_shared<CObjCurveVZK>(1, 1);
    // Called directly in place of the timer, since without learn settings the real delay would be
    // five minutes.
    unit.OnLearnTimeout(1);
    EXPECT_EQ(unit.m_LearnTimer[1].timer, 0u);
    EXPECT_NE(unit.m_LearnTimer[0].timer, 0u) << "channel 0's timer is not the one that fired";
    EXPECT_EQ(block->m_bLearnStart[1], 0);
    EXPECT_EQ(block->m_bLearnStart[0], 1);
    EXPECT_EQ(block->m_ChannelRec[1].channelState, 3);
    EXPECT_EQ(block->m_spConfigDevice->GetByte(11), 9);
    EXPECT_FALSE(block->m_spLearnCurve[1]);
    // The bytes are command code, mode and value, so this is one message with mode 0x62 (98) and
    // value 2.
    EXPECT_EQ(Modes(), (std::vector<std::string>{"14 62 02"}));
}

// The two lists run in step: events[i] is the chop event expected right after the curve whose
// result is fails[i].
struct ChopCase {
    const char* name;
    uint8_t station;
    std::vector<bool> fails;
    std::vector<int> events;
};

class WireChop : public HandlerTest, public ::testing::WithParamInterface<ChopCase> {};

// The station is the number of curves between the decision and the chop. With station 2 and the
// results fail, pass, pass, fail, the third curve gives event 1 because the first one failed, and
// the fourth gives 0 because it looks back to the second, which passed. The first two have no
// curve that far back and give 0.
TEST_P(WireChop, ChopEventFollowsTheDecisionOfTheStationsCurve) {
    const ChopCase& c = GetParam();
    auto outputs = std::make_shared<CObjConfigMachineOutputs>();
    outputs->Set(3, CObjConfigMachineOutputs::kChannel, 0);
    outputs->Set(3, CObjConfigMachineOutputs::kFunction, MI_OUT_WIRECHOP);
    outputs->Set(3, CObjConfigMachineOutputs::kChopStation, c.station);
    outputs->Set(3, CObjConfigMachineOutputs::kOptions, 2);  // chop after a run curve that did not pass
    block->m_spMachineOutputs = outputs;
    // The map is indexed by function * kChannels + channel and holds the output number. It is
    // filled by hand here, so the 3 must match the output configured above.
    block->m_nOutputMap[MI_OUT_WIRECHOP * CChannelBase::kChannels + 0] = 3;
    std::vector<int> events;
    for (const bool fail : c.fails) {
        unit.UpdateChannelEvents(0, fail ? 2 : 0);
        events.push_back(block->m_ChannelRec[0].wireChopEvent);
    }
    EXPECT_EQ(events, c.events);
}

INSTANTIATE_TEST_SUITE_P(Cases, WireChop,
                         ::testing::Values(ChopCase{"StationZero", 0, {true, false, true}, {1, 0, 1}},
                                           ChopCase{"StationTwo", 2, {true, false, false, true}, {0, 0, 1, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The buffer is a row of records, each a four-byte length with the high byte first, then that many
// bytes. The first of those is the command code: 00 00 00 03 20 01 02 yields the command 20 01 02.
struct ReplayCase {
    const char* name;
    std::string buffer;
    std::vector<std::string> commands;
};

class RecordReplay : public HandlerTest, public ::testing::WithParamInterface<ReplayCase> {};

TEST_P(RecordReplay, EveryStoredRecordBecomesOneOwnCommandInOrder) {
    const ReplayCase& c = GetParam();
    unit.PostRecordsFromBuffer(testsupport::Unhex(c.buffer));
    EXPECT_EQ(SelfPosted(), c.commands);
}

// The last three cases are the edges of the parser. A length of 0 yields no command but reading
// goes on with the next record; a length of FF FF FF FF is cut to the two bytes that are left; and
// two trailing bytes, too few for a length, end the replay.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordReplay,
    ::testing::Values(ReplayCase{"TwoRecords", "00 00 00 03 20 01 02 00 00 00 02 24 07", {"20 01 02", "24 07"}},
                      ReplayCase{"CodeOnly", "00 00 00 01 63", {"63"}},
                      ReplayCase{"NoCodeByteIsSkipped", "00 00 00 00 00 00 00 01 63", {"63"}},
                      ReplayCase{"LengthBeyondTheBuffer", "FF FF FF FF 20 01", {"20 01"}},
                      ReplayCase{"ShortLengthField", "00 00 00 01 63 00 00", {"63"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandlerTest, UnusablePartDataIsReportedAndChangesNothing) {
    Touch("curveLearn.a0");
    block->m_dqRegionHistory[0].push_back(1);
    // The explicit size matters: as a plain literal the text would end at its first zero byte and
    // the profile would be empty instead of two bytes long.
    unit.LoadPartProfile("P", 0, std::string("\0\0", 2));
    // Reading the posts also clears them, so the same message found after the second call is a new
    // one.
    EXPECT_EQ(Posted(), (std::vector<std::string>{"14 26 00"}));
    EXPECT_TRUE(Exists("curveLearn.a0"));
    EXPECT_EQ(block->m_dqRegionHistory[0].size(), 1u);
    EXPECT_EQ(unit.m_bPartLoading, 0);
    EXPECT_TRUE(SelfPosted().empty());
    unit.LoadPartIoData("IO", std::string("\x01", 1));
    EXPECT_EQ(Posted(), (std::vector<std::string>{"14 26 00"})) << "one byte holds no version";
}

TEST_F(HandlerTest, ProfileAskingForALoadOptionWaitsForTheAnswer) {
    // Version bytes 01 02, a flag byte 03, then one stored record: length 2 and the bytes 1F 07.
    // The flag makes the unit ask before it loads.
    const std::string data = testsupport::Unhex("01 02 03 00 00 00 02 1F 07");
    unit.LoadPartProfile("P", 0, data);
    const auto asked = Generics();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]->m_nSubCommand, GEN_PART_LOADED);
    EXPECT_EQ(asked[0]->m_strText1, "P");
    EXPECT_TRUE(SelfPosted().empty()) << "nothing is loaded before the answer";

    // The answer carries the option 2 and no data. The record 1F 07 still appears below, so the
    // unit must have kept the bytes of the first call.
    unit.LoadPartProfile("P", 2, std::string());
    EXPECT_EQ(block->m_spPartProfile->m_nLoadOption, 2);
    EXPECT_EQ(block->m_spPartProfile->m_strName, "P");
    EXPECT_EQ(unit.m_bPartLoading, 1);
    // The order counts: the trigger 63 is queued last, so it runs after the records have been
    // taken in.
    EXPECT_EQ(SelfPosted(), (std::vector<std::string>{"1F 07", "63"})) << "the stored records, then the learn trigger";
}

TEST_F(HandlerTest, ProfileOfVersionOneOneHasNoFlagByte) {
    // The length starts right after the version here. If its first zero were taken for a flag
    // byte, the length would read 00 00 02 1F, which is 543 instead of 2.
    unit.LoadPartProfile("P", 0, testsupport::Unhex("01 01 00 00 00 02 1F 07"));
    EXPECT_EQ(SelfPosted(), (std::vector<std::string>{"1F 07", "63"}));
}

TEST_F(HandlerTest, LearnTriggerWithoutAPartOnlyEndsThePartLoad) {
    unit.m_bPartLoading = 1;
    unit.OnLearnTrigger();
    EXPECT_EQ(unit.m_bPartLoading, 0);
    EXPECT_TRUE(Posted().empty());
}

// The clients dropped their records when the part began to load: the learn
// trigger gives them the part's before its state report.
TEST_F(HandlerTest, LearnTriggerOfALoadedPartSendsThePartsRecordsBeforeTheReport) {
    // The name marks the block as holding a part; without one the trigger would just end the load,
    // as in the test above.
    block->m_spPartProfile.Amend([](stPartProfile& p) { p.m_strName = "P"; });
    auto post = std::make_shared<CObjConfigPostAnalysis>(0, 2);
    post->m_Block.cdaLimit = 130;
    block->m_spConfigPostAnalysis[0] = post;
    unit.OnLearnTrigger();
    const std::vector<std::string> posted = Posted();
    // Gives the position of the first matching message, or the size of the list if there is none.
    // A missing record therefore fails the "before the report" checks too, but a missing report
    // would let them pass, hence the assertion on the report first.
    const auto at = [&](const std::string& hex) { return std::find(posted.begin(), posted.end(), hex) - posted.begin(); };
    const auto record = at(testsupport::Hex(post->Serialized()));
    const auto device = at(testsupport::Hex(block->m_spConfigDevice.load()->Serialized()));
    const auto report = at(testsupport::Hex(CObjCmdGeneric(GEN_TIME_CONFIG_ALL, std::string("P")).Serialized()));
    ASSERT_LT(report, std::ssize(posted)) << "no state report";
    EXPECT_LT(record, report) << "the part's post-analysis record does not come before the report";
    EXPECT_LT(device, report) << "the unit settings do not come before the report";
}

TEST_F(HandlerTest, IoListRunsTheFileNamesTogether) {
    std::filesystem::create_directories(unit.m_DataFolder / "PartManager");
    for (const char* name : {"A.io", "B.io", "C.pp"}) std::ofstream(unit.m_DataFolder / "PartManager" / name) << "x";
    // The argument 2 selects the list of .io files, so C.pp must not appear in it.
    unit.PostPartList(2);
    const auto list = Generics();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->m_nSubCommand, GEN_IO_LIST);
    EXPECT_EQ(list[0]->m_strText1, "A.ioB.io");
}

// Files, curves, analyzers and parsers exist for both channels, so a relearn that reaches too far
// shows up on channel 0.
TEST_F(HandlerTest, RelearningChannelOneInUnitModeTwoTouchesOnlyChannelOne) {
    for (const char* name : {"curveLearn.a1", "curveLearn.b1", "curveRun.a1", "curveRun.b1", "curveLearn.a0"}) Touch(name);
    block->m_spLearnCurve[1] = std::make_shared<CObjCurveVZK>(1, 1);
    block->m_spLearnCurve[0] = std::make_shared<CObjCurveVZK>(0, 1);
    unit.RelearnChannel(1);
    for (const char* name : {"curveLearn.a1", "curveLearn.b1", "curveRun.a1", "curveRun.b1"}) EXPECT_FALSE(Exists(name)) << name;
    EXPECT_TRUE(Exists("curveLearn.a0"));
    EXPECT_FALSE(block->m_spLearnCurve[1]);
    EXPECT_TRUE(block->m_spLearnCurve[0]);
    // The fakes note the channel number of each reset: exactly one is expected, for channel 1, on
    // that channel's own analyzer and parser.
    EXPECT_EQ(analyzers[1]->resets, std::vector<int>{1});
    EXPECT_EQ(parsers[1]->resets, std::vector<int>{1});
    EXPECT_TRUE(analyzers[0]->resets.empty());
    EXPECT_TRUE(parsers[0]->resets.empty());
}

// The reference counts decide which channels are in use. A count of 3 in unit mode 1 means
// channels 0 to 2; in unit mode 20 a count of 1 in both groups means channels 0 and 1.
struct DeleteCase {
    const char* name;
    uint8_t unitMode;
    int32_t refCount0, refCount1;
    std::vector<int> deleted;  // of channels 0 to 11
};

class DeleteAllCurves : public HandlerTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteAllCurves, EveryChannelInUseLosesItsCurvesAndFiles) {
    const DeleteCase& c = GetParam();
    unit.m_nUnitMode = c.unitMode;
    block->m_nRefCount[0] = c.refCount0;
    block->m_nRefCount[1] = c.refCount1;
    // Twelve channels get a file and a stored curve, more than any case uses, so that deleting too
    // many is noticed as well as too few.
    for (int i = 0; i < 12; ++i) {
        Touch("curveRun.b" + std::to_string(i));
        block->_dqLearnCurves[i].emplace_back();
    }
    // 0xFF is no channel number here but asks for the channels in use.
    unit.DeleteCurveFiles(0xFF);
    std::vector<int> deleted;
    for (int i = 0; i < 12; ++i)
        if (!Exists("curveRun.b" + std::to_string(i))) {
            deleted.push_back(i);
            EXPECT_TRUE(block->_dqLearnCurves[i].empty()) << i;
        }
    EXPECT_EQ(deleted, c.deleted);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeleteAllCurves,
                         ::testing::Values(DeleteCase{"UnitModeOne", 1, 3, 0, {0, 1, 2}},
                                           DeleteCase{"UnitModeTwo", 2, 2, 0, {0, 1}},
                                           DeleteCase{"UnitModeTwentyGroupOneOnChannelOne", 20, 1, 1, {0, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandlerTest, RelearnAllInUnitModeTwentyFollowsTheHomeInputs) {
    unit.m_nUnitMode = 20;
    for (const char* name : {"curveLearn.a0", "curveLearn.a1"}) Touch(name);
    unit.RelearnAll();
    EXPECT_EQ(block->m_nRefCount[0], 1);
    EXPECT_EQ(block->m_nRefCount[1], 1);
    EXPECT_FALSE(Exists("curveLearn.a0"));
    EXPECT_FALSE(Exists("curveLearn.a1"));

    // The first relearn deleted these files, so they are made again to show that the second one
    // leaves them alone.
    for (const char* name : {"curveLearn.a0", "curveLearn.a1"}) Touch(name);
    // A home input on both groups changes the outcome: the count goes back to 0 and no channel
    // counts as in use, so no curve file is deleted.
    block->m_nHomeInput[0] = block->m_nHomeInput[1] = 1;
    unit.RelearnAll();
    EXPECT_EQ(block->m_nRefCount[0], 0);
    EXPECT_TRUE(Exists("curveLearn.a0")) << "with a home input no reference is chosen yet";
    EXPECT_TRUE(Exists("curveLearn.a1"));
}

}  // namespace
