// The command loop's dispatch: a command in, the notices on queue A and the
// calls of the unit's other parts out; the loop's own ending; the commands
// that only the local link may give; and what a command from the wire may not
// reach (indexes beyond the tables, payloads shorter than their fields).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/RemovableDrives.h"
#include "Platform/TimerService.h"
#include "Shared/Bytes.h"
#include "Shared/Channel/SampleRing.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigLearnRef.h"
#include "Shared/Records/ObjConfigSC.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "StrivelLogic/DeviceVexum/ChannelSide.h"
#include "StrivelLogic/StrivelServer/tests/CommandLoopFixture.h"
#include "tests/support/Waits.h"

namespace {

using namespace looptest;
using Strings = std::vector<std::string>;

// The list comes in by value, so the caller's order stays as it was. Duplicates are kept, so a
// call made twice still differs from one made once.
Strings Sorted(Strings s) {
    std::sort(s.begin(), s.end());
    return s;
}

// The text is set on the record before RecordCommand turns it into bytes; set afterwards it would
// miss the command. The last two of the four numbers stay zero, since the commands built here use
// only the first two and the text.
CmdPtr GenericWithText(uint8_t sub, int32_t v1, int32_t v2, const std::string& text1) {
    CObjCmdGeneric g(sub, v1, v2, 0, 0);
    g.m_strText1 = text1;
    return RecordCommand(g);
}

// ---- dispatch table ---------------------------------------------------------

struct DispatchCase {
    const char* name;
    // Handed to the LoopUnit constructor. The same bytes can act differently by mode: 14 1C FF
    // resets channels 0 and 1 in mode 2, but only channel 0 in mode 1.
    uint8_t unitMode;
    // May be null. It runs before the recorded calls are dropped, so whatever it triggers does not
    // count as an effect of the command.
    std::function<void(LoopUnit&)> setup;
    // A builder instead of a finished command, so each run of the test makes its own.
    std::function<CmdPtr()> command;
    // Compared in order, unlike the calls. RestartLearn relies on this: with byte 1 the state
    // report comes before the calibrate text, without data it comes after.
    Strings outA;
    Strings calls;  // compared without their order
    std::function<void(LoopUnit&)> check = nullptr;  // the state the command leaves
};

// Named by the case, so that a failure reads as its name.
void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

// One body for the whole table. A row passes only if notices and calls match completely, so an
// empty list in a row is a claim too: the command must send or call nothing.
TEST_P(Dispatch, NoticesAndCalls) {
    const DispatchCase& c = GetParam();
    LoopUnit loop(c.unitMode);
    ASSERT_TRUE(loop.ModulesLoaded());
    if (c.setup) c.setup(loop);
    // Drops what building the unit and the row's setup have recorded, so that the later comparison
    // sees the calls of this one command.
    loop.TakeCalls();
    // Zero means the loop would go on with the next command. A nonzero result ends it, as the
    // factory reset shows further down, and no row here may do that.
    EXPECT_EQ(loop.Send(c.command()), 0);
    EXPECT_EQ(loop.OutA(), c.outA);
    EXPECT_EQ(Sorted(loop.TakeCalls()), Sorted(c.calls));
    if (c.check) c.check(loop);
}

// The full answer to the request 15 05. The tests of the running loop also use it as proof that a
// queued command was really handled.
const std::string kEchoReply = "37 01 FF 03 05 00 00 04";
// The state report a client gets for value 0. The start-up load test searches for the same text
// among the notices.
const std::string kConnected0 = ModeHex(MODE_LOGIC_CONNECTED, 0);

// Gives the unit a current part, so that a restart that keeps the name can be told from one that
// clears it.
void LoadPart(LoopUnit& l) { l.Block().m_spPartProfile->m_strName = "P1"; }

// Two rows worked out: outputs 0 and 5 are on, so the mask is 1 + 32 = 33, the 21 in the hex
// reply. The channel fault resets carry their channel in the code itself: 6F acts on channel 0,
// and 71, which is 113 in decimal, on channel 2.
INSTANTIATE_TEST_SUITE_P(
    CommandLoop, Dispatch,
    ::testing::Values(
        DispatchCase{"EchoGetsTheEmptyGenericReply", 1, nullptr, [] { return Bytes("15 05"); }, {kEchoReply}, {}},
        DispatchCase{"OutputStatesAsAMask", 1,
                     [](LoopUnit& l) { l.device->outputs[0] = l.device->outputs[5] = 1; },
                     [] { return Bytes("15 3C"); },
                     {"37 01 FF 03 1F 01 00 15 00 21 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"}, {}},
        DispatchCase{"RelearnRequest", 1, nullptr, [] { return Bytes("15 64"); }, {}, {"RelearnAll"}},
        DispatchCase{"PartList", 1, nullptr, [] { return Bytes("15 32"); }, {}, {"PostPartList 0"}},
        DispatchCase{"IoList", 1, nullptr, [] { return Bytes("15 34"); }, {}, {"PostPartList 2"}},
        DispatchCase{"RecalcRegionsOfChannel0", 1, nullptr, [] { return Bytes("15 65"); }, {}, {"RecalcRegions 0 1 1"}},
        DispatchCase{"ResetFaultsWithoutData", 1, nullptr, [] { return Bytes("6E"); }, {}, {"ResetFaults 0"}},
        DispatchCase{"ResetFaultsWithCapture", 1, nullptr, [] { return Bytes("6E 03"); }, {}, {"ResetFaults 3"}},
        DispatchCase{"ChannelFaultReset113ActsOnChannel2", 1, nullptr, [] { return Bytes("71"); }, {},
                     {"RearmChannel 2 0"}},
        DispatchCase{"ChannelFaultResetTakesAOneByteCapture", 1, nullptr, [] { return Bytes("6F 04"); }, {},
                     {"RearmChannel 0 4"}},
        DispatchCase{"ChannelFaultResetIgnoresTwoBytes", 1, nullptr, [] { return Bytes("6F 04 05"); }, {},
                     {"RearmChannel 0 0"}},
        DispatchCase{"EveryGroupResetInUnitMode2", 2, nullptr, [] { return Bytes("14 1C FF"); }, {},
                     {"ResetChannelState 0", "ResetChannelState 1"}},
        DispatchCase{"EveryGroupResetInUnitMode1", 1, nullptr, [] { return Bytes("14 1C FF"); }, {},
                     {"ResetChannelState 0"}},
        DispatchCase{"AlarmOutputsByBit3", 1, nullptr, [] { return Bytes("14 1D 08"); }, {}, {},
                     [](LoopUnit& l) { EXPECT_EQ(l.unit.m_bGroupSuspended[0], 1); }},
        DispatchCase{"ClearCountersIsEchoed", 1, nullptr, [] { return Bytes("14 32 03"); }, {ModeHex(MODE_CLEAR_COUNTERS, 3)}, {}},
        DispatchCase{"LearnCompleteAnswered", 2, [](LoopUnit& l) { l.Block().m_GroupRec[1].prompt = 1; },
                     [] { return Bytes("14 3B 01"); }, {}, {"ClearLatchedOutputs 0 1"}},
        DispatchCase{"LearnFailedAnsweredRelearnsTheGroup", 2, nullptr, [] { return Bytes("14 3A 01"); }, {},
                     {"ClearLatchedOutputs 0 1", "ResetChannel 1", "RearmChannel 1 0"}},
        DispatchCase{"ProcessDeviationWhereOneGroupJudgesAll", 10,
                     [](LoopUnit& l) {
                         // Both fields start nonzero, so the check afterwards proves that the
                         // answer cleared them. The byte 05 in the command is no group index here:
                         // the record of group 0 is the one that changes.
                         l.Block().m_ChannelRec[0].steadyFail = 1;
                         l.Block().m_GroupRec[0].prompt = 3;
                     },
                     [] { return Bytes("14 39 05"); }, {}, {"ClearLatchedOutputs 0 0", "RelearnAll"},
                     [](LoopUnit& l) {
                         EXPECT_EQ(l.Block().m_ChannelRec[0].steadyFail, 0);
                         EXPECT_EQ(l.Block().m_GroupRec[0].prompt, 0);
                     }},
        DispatchCase{"RelearnPromptAnswered", 2, nullptr, [] { return Bytes("14 37 01"); }, {},
                     {"ClearLatchedOutputs 1 1", "SaveLogicState"}},
        DispatchCase{"HoldGroup2", 2, nullptr, [] { return Bytes("14 4B 01"); }, {}, {},
                     [](LoopUnit& l) { EXPECT_EQ(l.unit.m_bClientHold[1], 1); }},
        DispatchCase{"SuspendChannel", 2, nullptr, [] { return Bytes("17 5F 01 01 07"); }, {}, {},
                     [](LoopUnit& l) { EXPECT_EQ(l.unit.m_bClientHold[1], 1); }},
        DispatchCase{"ResumeWithoutAClientHoldDoesNothing", 2, nullptr, [] { return Bytes("17 60 01 01 00"); }, {}, {}},
        DispatchCase{"ResumeAClientHold", 2,
                     [](LoopUnit& l) {
                         // The preceding row sends the same bytes without this hold and expects no
                         // notices or calls. The saved stop byte is 1, different from the value a
                         // new unit has, so its return can be seen.
                         l.unit.m_bClientHold[1] = 1;
                         l.unit.m_bChannelOnSaved[1] = 1;
                     },
                     [] { return Bytes("17 60 01 01 00"); }, {}, {},
                     [](LoopUnit& l) {
                         EXPECT_EQ(l.unit.m_bChannelOn[1], 1) << "the saved stop byte is back";
                         EXPECT_EQ(l.unit.m_bGroupSuspended[1], 1) << "its alarm is on again";
                         EXPECT_EQ(l.unit.m_bClientHold[1], 0);
                     }},
        DispatchCase{"StateRequest", 1, nullptr, [] { return Bytes("65"); }, {kConnected0}, {}},
        DispatchCase{"ClientConnectedWhileTheBoxIsSilent", 1,
                     [](LoopUnit& l) {
                         // The next row has the same hardware value but no reply outstanding, and
                         // there the state report does go out. The pending reply alone makes the
                         // difference.
                         l.unit.m_nHardware = 2;
                         l.device->awaitingReply = true;
                     },
                     [] { return Bytes("64"); }, {}, {}},
        DispatchCase{"ClientConnectedOnceTheBoxAnswered", 1, [](LoopUnit& l) { l.unit.m_nHardware = 2; },
                     [] { return Bytes("64"); }, {kConnected0}, {}},
        DispatchCase{"RestartLearnKeepsThePartWithByte1", 1, LoadPart, [] { return Bytes("62 01"); },
                     {kConnected0, GenericTextHex(GEN_CALIBRATE, "P1")}, {"RelearnAll", "SaveLogicState"}},
        DispatchCase{"RestartLearnWithoutDataDropsThePart", 1, LoadPart, [] { return Bytes("62"); },
                     {GenericTextHex(GEN_CALIBRATE, ""), kConnected0}, {"RelearnAll", "SaveLogicState"}},
        DispatchCase{"ChannelNumberIsOnlyAnswered", 1, [](LoopUnit& l) { l.Block().m_nCurReference[0] = 2; },
                     [] { return GenericWithText(GEN_CHANNEL_NUMBER, 1, 1, "P1"); },
                     {Hex(CObjCmdGeneric(std::string("3")).Serialized())}, {}},
        DispatchCase{"PartLoad", 1, nullptr, [] { return GenericWithText(GEN_PART_LOAD, 2, 1, "P1"); }, {},
                     {"LoadPart 2 1 P1", "SaveLogicState"}},
        DispatchCase{"PartNameThatIsAPathIsRefused", 1, nullptr,
                     [] { return GenericWithText(GEN_PART_LOAD, 2, 1, "../P1"); }, {}, {}},
        DispatchCase{"PartSaveWithCurves", 1, nullptr, [] { return GenericWithText(GEN_PART_SAVE, 9, 0, "P1"); }, {},
                     {"SavePart 1 1 9 P1", "SaveLogicState"}},
        DispatchCase{"DefaultsNameThatIsAPathIsRefused", 1, nullptr,
                     [] { return TextCommand(GEN_DEFAULTS_RESTORE, "a/b"); }, {}, {}},
        DispatchCase{"SetOutput", 1, nullptr, [] { return GenericCommand(GEN_SET_OUTPUT, 3, 1); }, {}, {"SetOutput 3 1"}},
        DispatchCase{"AlarmOutputsOffReleasesTheRecordsGroup", 1, [](LoopUnit& l) { l.unit.m_bClientHold[0] = 1; },
                     [] { return GenericCommand(GEN_ALARM_OUTPUTS, 1, 0, 2); }, {}, {},
                     [](LoopUnit& l) { EXPECT_EQ(l.unit.m_bClientHold[0], 0); }},
        DispatchCase{"RelearnAllOnlyInUnitMode2", 1, nullptr, [] { return GenericCommand(GEN_RELEARN_ALL); }, {}, {}},
        DispatchCase{"RelearnAllInUnitMode2", 2, nullptr, [] { return GenericCommand(GEN_RELEARN_ALL); }, {},
                     {"OnRelearnAllCommand"}},
        DispatchCase{"UnknownCodeIsIgnored", 1, nullptr, [] { return Bytes("2A 01 02"); }, {}, {}}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) { return std::string(info.param.name); });

// ---- tables of the channel block --------------------------------------------

TEST(CommandLoop, ChannelOnActsOnOneChannelOrAll) {
    // A stop byte of 1 means stopped, so MODE_CHANNEL_ON sets it and MODE_CHANNEL_OFF clears it.
    // Channel byte 3 acts on that channel alone, while 20 and 254 act on the whole table.
    const struct {
        uint8_t mode, channel;
        bool startStopped;
        int stopped;  // -1 all, -2 none, else only that channel / all but it
    } cases[] = {
        {MODE_CHANNEL_ON, 3, false, 3},   {MODE_CHANNEL_ON, 20, false, -1}, {MODE_CHANNEL_ON, 254, false, -1},
        {MODE_CHANNEL_OFF, 3, true, 3},   {MODE_CHANNEL_OFF, 20, true, -2},
    };
    for (const auto& c : cases) {
        LoopUnit loop;
        // Starts the table at the opposite of what the command writes; otherwise a command that
        // did nothing could pass.
        std::fill(std::begin(loop.unit.m_bChannelOn), std::end(loop.unit.m_bChannelOn), c.startStopped ? 1 : 0);
        loop.Send(MakeCommand(std::string{char(CMD_MODE), char(c.mode), char(c.channel)}));
        for (int ch = 0; ch < CUnit::kChannels; ++ch) {
            // For a single channel, the named one must end up opposite to the start and the others
            // must keep it. With MODE_CHANNEL_OFF, channel 3 and a start of all stopped: channel 3
            // gives true != true, so 0, and channel 4 gives false != true, so 1.
            bool expected = c.stopped == -1 || (c.stopped >= 0 && (ch == c.stopped) != c.startStopped);
            if (c.stopped == -2) expected = false;
            EXPECT_EQ(loop.unit.m_bChannelOn[ch], expected ? 1 : 0)
                << "mode " << int(c.mode) << " byte " << int(c.channel) << " channel " << ch;
        }
    }
}

// Target 3 must leave the other channels at 7, and target 254 must clear them all. An index such
// as 20 does not count as all for this command; the test of indexes beyond the tables holds that.
TEST(CommandLoop, ClearCountersOfOneChannelOrAll) {
    for (uint8_t target : {uint8_t(3), uint8_t(254)}) {
        LoopUnit loop;
        // The three counters get the same nonzero value, so one that is skipped, or cleared on the
        // wrong channel, shows up.
        for (auto& rec : loop.Block().m_ChannelRec) rec.goodCount = rec.badCount = rec.learnCurveCounter = 7;
        loop.Send(MakeCommand(std::string{char(CMD_MODE), char(MODE_CLEAR_COUNTERS), char(target)}));
        for (int ch = 0; ch < CUnit::kChannels; ++ch) {
            const bool cleared = target == 254 || ch == target;
            const auto& rec = loop.Block().m_ChannelRec[ch];
            EXPECT_EQ(rec.goodCount, cleared ? 0 : 7) << int(target) << " channel " << ch;
            EXPECT_EQ(rec.badCount, cleared ? 0 : 7) << int(target) << " channel " << ch;
            EXPECT_EQ(rec.learnCurveCounter, cleared ? 0 : 7) << int(target) << " channel " << ch;
        }
    }
}

TEST(CommandLoop, SetupModeLeavesTheCaptureValuesAsTheyWere) {
    LoopUnit loop;
    // Two channels with different values, 11 and 55 for channel 0, 15 and 59 for channel 4. A
    // restore that mixed up the channels or the two fields would be noticed.
    for (int ch : {0, 4}) {
        auto time = std::make_shared<CObjConfigSCTime>(ch);
        time->SetInt(1, 11 + ch);
        time->SetInt(5, 55 + ch);
        loop.Block().m_spConfigTime[ch] = time;
    }
    // Leaving set-up mode sends this record, so it has to exist for the last check to have
    // something to compare.
    loop.Block().m_spConfigGUI[0] = std::make_shared<CObjConfigGUI>(0);

    loop.Send("14 4D 00");
    loop.Send("14 4D 00");  // a second enter must not save the set-up values over the operator's
    EXPECT_EQ(loop.unit.m_bSetupActive, 1);
    // While set-up is active the fields hold fixed values, 40 and 8, in place of the operator's 15
    // and 59.
    EXPECT_EQ(loop.Block().m_spConfigTime[4]->GetInt(1), 40);
    EXPECT_EQ(loop.Block().m_spConfigTime[4]->GetInt(5), 8);

    loop.Send("14 4E 00");
    EXPECT_EQ(loop.unit.m_bSetupActive, 0);
    for (int ch : {0, 4}) {
        EXPECT_EQ(loop.Block().m_spConfigTime[ch]->GetInt(1), 11 + ch) << ch;
        EXPECT_EQ(loop.Block().m_spConfigTime[ch]->GetInt(5), 55 + ch) << ch;
    }
    // The queue is read only here, so the equality also proves that neither enter command sent a
    // notice.
    EXPECT_EQ(loop.OutA(), Strings{Hex(loop.Block().m_spConfigGUI[0]->Serialized())}) << "the display settings go out";
}

TEST(CommandLoop, ReferenceCountStaysWithinTheTwentySlots) {
    // With several references allowed, the current slot becomes value - 1 and the count only
    // grows, up to 20. So 25 gives count 20 and slot 19, 5 gives 5 and 4, and 3 with 8 already
    // present keeps 8 and selects slot 2. With the multi flag at 0, or with a value of -1, both
    // numbers stay as they were.
    const struct {
        uint8_t multi;
        int32_t before, value, count, current;
    } cases[] = {
        {1, 2, 25, 20, 19}, {1, 2, 5, 5, 4}, {1, 8, 3, 8, 2}, {0, 2, 5, 2, 0}, {1, 2, -1, 2, 0},
    };
    for (const auto& c : cases) {
        LoopUnit loop;
        loop.Block().m_bMultiReference = c.multi;
        loop.Block().m_nRefCount[0] = c.before;
        loop.Send(GenericCommand(GEN_SET_REFERENCE_COUNT, c.value));
        EXPECT_EQ(loop.Block().m_nRefCount[0], c.count) << "value " << c.value << " multi " << int(c.multi);
        EXPECT_EQ(loop.Block().m_nCurReference[0], c.current) << "value " << c.value << " multi " << int(c.multi);
    }
}

TEST(CommandLoop, OutputWaitResetClearsTheLinkedWaits) {
    LoopUnit loop(2);
    // The first index is the channel, the second the output. The alias refers to the unit's own
    // table, so the checks read what the command changed.
    auto& wait = loop.Block().m_bInputWait;
    auto arm = [&] {
        wait[1][1] = wait[1][3] = wait[1][4] = 1;
        wait[0][2] = 1;
        // In these records FF stands for no linked output. The first links output 4 of channel 1,
        // which is why wait[1][4] must fall together with the wait the command names.
        loop.device->m_Pending[0] = {1, 1, 4, 0xFF};  // channel 1 waits; linked output 4
        loop.device->m_Pending[1] = {1, 0, 0xFF, 2};  // channel 0; its fourth byte names output 2
    };
    arm();
    loop.Send(ModeHex(MODE_INPUT_RESET_1, 1));
    // The sum covers the four armed flags, so a single one left standing fails the check. That
    // includes channel 0's wait, which is reached only through the second pending record.
    EXPECT_EQ(wait[1][1] + wait[1][3] + wait[1][4] + wait[0][2], 0);
    // A record that has been taken is marked with FF in its active byte, not with 0.
    EXPECT_EQ(loop.device->m_Pending[0].active, 0xFF) << "the fail-reset record is taken";
    EXPECT_EQ(loop.device->m_Pending[1].active, 0xFF);
    EXPECT_EQ(loop.TakeCalls(), Strings{"ClearLatchedOutputs 1 1"}) << "once no wait of the channel is left";

    // A new unit, so nothing the first reset cleared can influence the second half. Only the waits
    // and the record that tell the two resets apart are armed.
    LoopUnit alt(2);
    auto& altWait = alt.Block().m_bInputWait;
    altWait[1][1] = 1;
    altWait[0][2] = 1;
    alt.device->m_Pending[1] = {1, 0, 0xFF, 2};
    alt.Send(ModeHex(MODE_INPUT_RESET_ALT_1, 1));
    EXPECT_EQ(altWait[1][1], 0);
    EXPECT_EQ(altWait[0][2], 1) << "the sigma-fail reset leaves the fail-reset records alone";
    EXPECT_EQ(alt.device->m_Pending[1].active, 1);
}

TEST(CommandLoop, RearmPostsItsNoticeAndArmsTheLearnTimers) {
    {
        LoopUnit loop(2);
        loop.unit.m_bStartupLoad = 1;
        // The learn timers are created on this service, so the unit needs one before the re-arm
        // command comes.
        loop.unit.m_hTimerQueue = std::make_unique<platform::TimerService>();
        loop.Send("14 FE 00");
        EXPECT_EQ(loop.unit.m_bStartupLoad, 0);
        EXPECT_EQ(loop.device->m_bStopped, 0);
        EXPECT_EQ(loop.OutA(), Strings{"14 FE 00"});
        EXPECT_EQ(loop.TakeCalls(), Strings{"SendCalibration"});
        // Unit mode 2 works with two groups, so timers 0 and 1 must be armed while timer 2 keeps
        // its zero handle. The owner has to point back at this unit.
        for (int g = 0; g < 2; ++g) {
            EXPECT_NE(loop.unit.m_LearnTimer[g].timer, 0u) << "group " << g;
            EXPECT_EQ(loop.unit.m_LearnTimer[g].owner, &loop.unit);
        }
        EXPECT_EQ(loop.unit.m_LearnTimer[2].timer, 0u) << "only the groups in use";
    }
    // Each setup alone is enough to keep the learn timer off. The re-arm notice must go out all
    // the same, so the client still learns of the re-arm.
    const struct {
        const char* name;
        std::function<void(LoopUnit&)> setup;
    } noTimers[] = {
        {"reference loaded", [](LoopUnit& l) { l.unit.m_bReferenceLoaded = 1; }},
        {"integration mode 1", [](LoopUnit& l) { l.unit.m_nHPXMode = 1; }},
        {"timeout switched off", [](LoopUnit& l) {
             // The timeout is switched off in the learn record at index 0, and the check below
             // looks at timer 0 accordingly.
             auto learn = std::make_shared<CObjConfigLearnRef>(0);
             learn->m_bLearnTimeoutOff = 1;
             l.Block().m_spConfigLearn[0] = learn;
         }},
    };
    for (const auto& c : noTimers) {
        LoopUnit loop(2);
        // The timer service is present in these cases too, so a zero handle comes from the setup
        // under test and not from a missing service.
        loop.unit.m_hTimerQueue = std::make_unique<platform::TimerService>();
        c.setup(loop);
        loop.Send("14 FE 00");
        EXPECT_EQ(loop.OutA(), Strings{"14 FE 00"}) << c.name;
        EXPECT_EQ(loop.unit.m_LearnTimer[0].timer, 0u) << c.name;
    }
}

// A client may announce itself while the start-up load is still applying the
// stored records (the two come on different queues): it is sent the unit's
// records once the load has applied them, and its state, once.
TEST(CommandLoop, AClientThatConnectsDuringTheStartupLoadGetsTheRecordsTheLoadApplied) {
    LoopUnit loop;
    // Marks the load as still running. The client's 64 must then be remembered and not answered;
    // the re-arm command 14 FE 00 clears the flag and brings the report.
    loop.unit.m_bStartupLoad = 1;
    loop.Send("64");
    EXPECT_EQ(loop.OutA(), Strings{}) << "nothing is reported while the stored records are still coming";
    CObjConfigGUI stored(0);
    // A marker value in one byte, so the record sent later can be recognised as the one the load
    // applied and not a default.
    stored.SetByte(13, 77);
    loop.Send(RecordCommand(stored));
    // Throws away what applying the record itself sent. Without this, that notice could be taken
    // for the report expected after the load.
    loop.OutA();
    loop.Send("14 FE 00");  // the start-up load's end
    // The field holds an atomic shared pointer; load takes a reference of its own, so the record
    // stays alive through the checks below.
    const auto gui = loop.Block().m_spConfigGUI[0].load();
    ASSERT_TRUE(gui);
    ASSERT_EQ(gui->GetByte(13), 77);
    const Strings out = loop.OutA();
    // Looks for single notices instead of comparing the whole list, because the report holds more
    // than the two that matter here.
    const auto sent = [&out](const std::string& hex) { return std::find(out.begin(), out.end(), hex) != out.end(); };
    EXPECT_TRUE(sent(Hex(RecordCommand(*gui)->Serialize()))) << "the stored display record";
    EXPECT_TRUE(sent(kConnected0)) << "the state report";
    // The remembered connect is used up by the first report, so this time only the re-arm's own
    // notice may appear.
    loop.Send("14 FE 00");
    EXPECT_EQ(loop.OutA(), Strings{"14 FE 00"}) << "a later re-arm reports nothing again";
}

// An analyzer that amends a reference curve after storing it (the real one
// places the regions on it then), on the cycle thread under its lock, while
// the command loop reports the records to a client: every reference the
// client gets is whole.
TEST(CommandLoop, TheRecordReportSendsOnlyWholeReferenceCurvesWhileTheAnalyzerBuildsThem) {
    LoopUnit loop;
    constexpr size_t kPoints = 400;
    std::atomic<bool> stop{false};
    // Stands in for the cycle thread. It publishes a curve of zeros first and fills it afterwards,
    // all under the analyzer's lock, so a report that read the curve without that lock could catch
    // it empty or half filled.
    std::thread cycle([&] {
        while (!stop) {
            {
                const auto lock = loop.analyzers[0]->Lock();
                auto reference = std::make_shared<CObjCurveVZK>(0, 1);
                // A new object on each pass, so every round goes through the zero state again.
                // Reusing a filled curve would leave nothing to catch after the first pass.
                reference->m_Points.assign(kPoints, 0.0);
                loop.Block().m_spLearnCurve[0] = reference;
                for (double& p : reference->m_Points) p = 7.0;
            }
            // The lock is released by now. Yielding gives the reporting thread a chance to take it
            // before the next pass starts.
            std::this_thread::yield();
        }
    });
    int references = 0;
    // Bounds the wait. If the reports carried no reference at all, the count would stay at 0 and
    // the last check would fail instead of the test running for ever.
    const auto end = std::chrono::steady_clock::now() + testsupport::kEventLimit;
    while (references < 300 && std::chrono::steady_clock::now() < end) {
        loop.Send("65");  // a state request: the records, then the state
        for (const std::string& hex : loop.OutA()) {
            const std::string bytes = Unhex(hex);
            // The report holds other records as well; only those with the learn curve code are
            // parsed and counted.
            if (bytes.empty() || uint8_t(bytes[0]) != CMD_LEARN_CURVE) continue;
            CObjCurveVZK curve;
            ASSERT_TRUE(curve.ReadFrom({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
            ++references;
            ASSERT_EQ(curve.m_Points.size(), kPoints);
            // Zero is the value before filling, so a nonzero first point shows that filling had
            // begun. The loop after it compares each point with the first, which shows that
            // filling had also ended.
            ASSERT_NE(curve.m_Points.front(), 0.0) << "a reference not filled yet";
            for (double p : curve.m_Points) ASSERT_EQ(p, curve.m_Points.front()) << "a reference half filled";
        }
    }
    // The flag has to be set before the join, since the thread leaves its loop only when it sees
    // it.
    stop = true;
    cycle.join();
    EXPECT_EQ(references, 300) << "the reports carried the reference";
}

// ---- the loop ---------------------------------------------------------------

TEST(CommandLoop, FactoryResetEndsTheLoopBeforeWhatWaitsBehindIt) {
    LoopUnit loop;
    // The loop runs on the test's own thread, so everything is queued beforehand. It answers the
    // first echo, returns 1 at the reset, and the third command is left in the queue.
    loop.unit.m_qIn.enqueue(Bytes("15 05"));
    loop.unit.m_qIn.enqueue(GenericCommand(GEN_FACTORY_RESET));
    loop.unit.m_qIn.enqueue(Bytes("15 05"));
    EXPECT_EQ(loop.unit.CommandLoop(nullptr), 1);
    EXPECT_EQ(loop.OutA(), Strings{kEchoReply});
    EXPECT_EQ(loop.unit.m_qIn.size_approx(), 1u);
}

TEST(CommandLoop, StopEndsTheLoopWithoutHandlingTheQueue) {
    LoopUnit loop;
    loop.unit.m_qIn.enqueue(Bytes("15 05"));
    // Set before the loop starts, so the flag has to be looked at before the first command is
    // taken. The result is 0, which tells a plain stop from the 1 of a factory reset.
    loop.unit.m_bStop = 1;
    EXPECT_EQ(loop.unit.CommandLoop(nullptr), 0);
    EXPECT_TRUE(loop.OutA().empty());
}

// The loop on a thread of its own, as the logic server runs it; the copies it
// has recorded are the ones gone from the copy queue.
class RunningLoop {
public:
    explicit RunningLoop(std::chrono::microseconds copyDelay) {
        // Must be written before the thread exists, because the loop reads it from there without
        // any lock shown here.
        loop.unit.m_CopyRecordDelay = copyDelay;
        // Started in the constructor's body, after the members have their initial values;
        // otherwise the -1 of m_result could overwrite what the thread stored.
        m_thread = std::thread([this] { m_result = loop.unit.CommandLoop(nullptr); });
    }
    // Joins even when a test leaves early. The thread uses the unit inside this object, and
    // destroying a std::thread that is still joinable ends the program.
    ~RunningLoop() { Stop(); }
    // May be called more than once: after the first join the thread is no longer joinable, and the
    // stored result is returned again. Reading m_result needs no lock, since the join comes before
    // it.
    int Stop() {
        if (m_thread.joinable()) {
            loop.unit.m_bStop = 1;
            // The loop may be asleep waiting for input. The stop flag is set first, so that the
            // loop finds it when this wakes it.
            loop.unit.m_qIn.Signal().Notify();
            m_thread.join();
        }
        return m_result;
    }
    bool CopiesWait() { return loop.unit.m_qCopy.size_approx() > 0; }

    LoopUnit loop;

private:
    std::thread m_thread;
    int m_result = -1;
};

// Three strokes of two copies each, and each stroke waits until the queue is empty. Repeating it
// shows that the delay starts anew after a recording and does not work just once.
TEST(CommandLoop, CopiesThatCameAloneAreRecordedAfterTheirDelay) {
    RunningLoop running(std::chrono::milliseconds(30));
    for (int stroke = 0; stroke < 3; ++stroke) {
        running.loop.unit.m_qCopy.enqueue(Bytes("15 05"));
        running.loop.unit.m_qCopy.enqueue(Bytes("15 05"));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return !running.CopiesWait(); })) << "stroke " << stroke;
    }
    EXPECT_EQ(running.Stop(), 0);
}

TEST(CommandLoop, ACommandTakesTheWaitingCopiesWithIt) {
    // A delay no test outlasts: only the command's pass records the copy.
    RunningLoop running(std::chrono::hours(1));
    running.loop.unit.m_qCopy.enqueue(Bytes("15 05"));
    // Gives a loop that recorded lone copies at once enough time to do so, which would then fail
    // the next check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(running.CopiesWait()) << "a copy that came alone was recorded at once";

    running.loop.unit.m_qIn.enqueue(Bytes("15 05"));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !running.CopiesWait(); }));
    Strings replies;
    // OutA empties the queue as it reads, so the replies are collected across the polls; a reply
    // taken by one poll would be gone for the next.
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        for (std::string& r : running.loop.OutA()) replies.push_back(std::move(r));
        return !replies.empty();
    }));
    EXPECT_EQ(replies, Strings{kEchoReply});

    // A copy still waiting at the stop stays for the shutdown to record.
    running.loop.unit.m_qCopy.enqueue(Bytes("15 05"));
    // A stop ends the loop without the pass a command would cause, so the copy is still in the
    // queue afterwards.
    EXPECT_EQ(running.Stop(), 0);
    EXPECT_TRUE(running.CopiesWait());
}

// ---- commands of the local link only ----------------------------------------

class LockedDrive : public platform::IRemovableDrives {
public:
    // Reports one volume, so a drive list has something to offer. Together with the refusing
    // Unlock below, it makes the drive commands answer the same way each time.
    std::optional<std::vector<platform::DriveVolume>> Volumes() override {
        return std::vector<platform::DriveVolume>{{"/dev/sdx1", true, true, true}};
    }
    bool Unlock(const std::string&, std::string_view, std::string*) override { return false; }
};

// Takes the passphrase it is given, as the disk manager would.
class KeyTakingDrive : public LockedDrive {
public:
    bool Unlock(const std::string&, std::string_view passphrase, std::string*) override {
        // Makes a copy, because the view points to memory owned by the caller, and the test
        // expects the command's bytes to be wiped after the unlock.
        taken = std::string(passphrase);
        return true;
    }
    std::string taken;
};

TEST(CommandLoop, DriveUnlockLeavesNoPassphraseInTheReceivedCommand) {
    LoopUnit loop;
    auto drive = std::make_shared<KeyTakingDrive>();
    loop.unit.m_pRemovableDrives = drive;
    const std::string passphrase = "Zq8-drive-passphrase";
    // The test keeps its own pointer to the command, so after Send it can look into the very bytes
    // that were handled.
    const CmdPtr cmd = TextCommand(GEN_DRIVE_UNLOCK, passphrase);
    // Without this the last check would prove nothing: a passphrase that never stood readable in
    // the payload would not be found there afterwards either.
    ASSERT_NE(cmd->PayloadView().find(passphrase), std::string_view::npos);
    loop.Send(cmd);
    EXPECT_EQ(drive->taken, passphrase) << "the disk manager got the passphrase";
    // Searches for the first eight characters only, so a wipe that left the beginning of the
    // passphrase in place would still be caught.
    EXPECT_EQ(cmd->PayloadView().find(passphrase.substr(0, 8)), std::string_view::npos)
        << "the received bytes still hold the passphrase";
}

// The length goes into a single byte, so names must stay within 255 characters; a longer one would
// be cut without notice. Kind 1 deletes the named defaults, kKindSave stores them.
CmdPtr DefaultsCommand(uint8_t kind, const std::string& name) {
    return RecordCommand(CObjDefault(0, kind, reinterpret_cast<const uint8_t*>(name.data()), uint8_t(name.size())));
}

// What a command did: its result, the notices, the calls, the restarts.
Strings Effects(LoopUnit& loop, int result) {
    Strings e;
    // Only a nonzero result is listed, so an ordinary command adds no entry for it.
    if (result) e.push_back("result " + std::to_string(result));
    // The prefix keeps notices apart from calls, which go into the same list without one.
    for (auto& s : loop.OutA()) e.push_back("A " + s);
    for (auto& s : loop.TakeCalls()) e.push_back(s);
    if (loop.restarts->Reboots()) e.push_back("reboot");
    return e;
}

TEST(CommandLoop, CommandsThatTakeOverTheUnitAreForTheLocalLinkOnly) {
    const struct {
        const char* name;
        std::function<CmdPtr()> command;
        Strings fromLocalLink;
    } cases[] = {
        {"factory reset", [] { return GenericCommand(GEN_FACTORY_RESET); }, {"result 1"}},
        {"system restart", [] { return GenericCommand(GEN_RESTART_WINDOWS); }, {"reboot"}},
        {"drive list", [] { return GenericCommand(GEN_DRIVE_LIST); },
         {"A " + Hex(CObjCmdGeneric(GEN_DRIVE_UNLOCK).Serialized())}},
        {"drive unlock", [] { return TextCommand(GEN_DRIVE_UNLOCK, "secret"); },
         {"A " + Hex(CObjCmdGeneric(GEN_DRIVE_UNLOCK_RESULT).Serialized())}},
        {"result log path", [] { return GenericWithText(GEN_SAVE_CURVE_DATA, 1, 0, "/tmp/x.csv"); },
         {"SaveServerSettings"}},
        {"deleting defaults", [] { return DefaultsCommand(1, "Line3"); }, {"SaveDefaults 1 Line3"}},
    };
    for (const auto& c : cases) {
        // Each link gets a unit of its own, so an effect of the local run cannot show up in the
        // remote one.
        LoopUnit local;
        local.unit.m_pRemovableDrives = std::make_shared<LockedDrive>();
        EXPECT_EQ(Effects(local, local.Send(c.command())), c.fromLocalLink) << c.name;

        LoopUnit remote;
        // The remote unit has the same drive, so an empty result comes from the link the command
        // arrived on and not from a missing drive service.
        remote.unit.m_pRemovableDrives = std::make_shared<LockedDrive>();
        EXPECT_EQ(Effects(remote, remote.SendFromRemote(c.command())), Strings{}) << c.name << " from endpoint B";
    }
    // A remote station may still save defaults and ask for the echo.
    LoopUnit remote;
    // The counterpart to the table: the same record type is accepted from the remote link when it
    // saves instead of deletes. The refusal depends on what the command does, not just on its
    // code.
    EXPECT_EQ(Effects(remote, remote.SendFromRemote(DefaultsCommand(CObjDefault::kKindSave, "Line3"))),
              Strings{"SaveDefaults 250 Line3"});
    EXPECT_EQ(Effects(remote, remote.SendFromRemote(Bytes("15 05"))), Strings{"A " + kEchoReply});
}

// One stored record: its big-endian length, then the record with its code first.
std::string StoredRecord(const CmdPtr& cmd) {
    // The length counts the code byte too. The record 1F 00 01 is three bytes long and becomes 00
    // 00 00 03 1F 00 01.
    const std::string record = cmd->Serialize();
    const auto n = uint32_t(record.size());
    return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + record;
}

// Commands that carry stored records, each around the command given.
CmdPtr InImport(const CmdPtr& inner) {
    // The header is 20 bytes, with the length of the part name at offset 4. Setting the one byte
    // there to 1 is enough, as the other three of the little-endian number are zero. The name P
    // and the stored record follow directly.
    std::string header(20, '\0');
    header[4] = 1;  // the part name's length, little-endian
    return TextCommand(GEN_RECORDS_IMPORT, header + "P" + StoredRecord(inner));
}
CmdPtr InPartProfile(const CmdPtr& inner) {
    // The name travels as the first text and the data as the second: two leading bytes, then the
    // stored record. The machine I/O builder has the same layout but another second byte and its
    // own command.
    return TextCommand(GEN_PART_PROFILE_DATA, "P", std::string("\x01\x01", 2) + StoredRecord(inner));
}
CmdPtr InPartIo(const CmdPtr& inner) {
    return TextCommand(GEN_PART_IO_DATA, "P", std::string("\x01\x02", 2) + StoredRecord(inner));
}

struct Pumped {
    Strings effects;      // as Effects gives them, for the whole run
    size_t posted = 0;    // commands the run posted to itself
    size_t marked = 0;    // of them, those that carry the station's origin
};

// The command, then everything it posts to the input queue, to the end.
Pumped Pump(LoopUnit& loop, const CmdPtr& first, bool fromStation) {
    // Plays the command loop on the test's thread. Only the first command takes the link chosen by
    // fromStation; the posted ones go through Send, so any remote origin they have must already be
    // in the command itself.
    Pumped run;
    int result = fromStation ? loop.SendFromRemote(first) : loop.Send(first);
    CmdPtr cmd;
    // The result is tested before the queue, so nothing more is taken once a command has ended the
    // loop.
    while (result == 0 && loop.unit.m_qIn.try_dequeue(cmd)) {
        ++run.posted;
        // Counted before the command is handled. A test can then compare marked with posted: equal
        // for a remote origin, zero for a local one.
        if (IsFromRemote(*cmd)) ++run.marked;
        result = loop.Send(cmd);
    }
    run.effects = Effects(loop, result);
    return run;
}

// Matches a whole entry, never a part of one, so the expected text must be exactly what Effects
// builds.
bool Has(const Strings& effects, const std::string& effect) {
    return std::find(effects.begin(), effects.end(), effect) != effects.end();
}

void BindRealLoaders(CUnit& u) {
    // The real loaders, which post the records they carry.
    u.m_Ops.PostRecordsFromBuffer = [&u](std::string_view records) { u.PostRecordsFromBuffer(records); };
    u.m_Ops.LoadPartProfile = [&u](const std::string& name, uint8_t option, const std::string& data) {
        u.LoadPartProfile(name, option, data);
    };
    u.m_Ops.LoadPartIoData = [&u](const std::string& name, const std::string& data) { u.LoadPartIoData(name, data); };
}

// What a part carries (an import, part-profile data, machine I/O data) is
// posted to the logic with the origin of the command that carried it.
TEST(CommandLoop, WhatAStationsPartPostsToTheLogicIsStillTheStations) {
    const struct {
        const char* name;
        CmdPtr (*wrap)(const CmdPtr&);
        const char* record;  // a record such a part holds
    } ways[] = {
        {"import", InImport, "1F 00 01"},
        {"part profile", InPartProfile, "1F 00 01"},
        {"machine I/O", InPartIo, "24 00 01"},
    };
    for (const auto& way : ways) {
        for (bool fromStation : {false, true}) {
            SCOPED_TRACE(std::string(way.name) + (fromStation ? " from endpoint B" : " from the local link"));
            LoopUnit loop;
            BindRealLoaders(loop.unit);
            const Pumped run = Pump(loop, way.wrap(Bytes(way.record)), fromStation);
            // Makes sure something was posted. With nothing in the queue the comparison after it
            // would hold for both links without showing anything.
            EXPECT_GE(run.posted, 1u);
            EXPECT_EQ(run.marked, fromStation ? run.posted : 0u);
        }
    }
}

// A part that carries a command that takes over the unit is refused whole,
// from either link and however deep the command sits: nothing is posted.
TEST(CommandLoop, APartThatCarriesACommandPostsNothing) {
    CObjDefault factory(0, 254, reinterpret_cast<const uint8_t*>("x"), 1);
    // The index is set as well as the kind. The command built from this record must produce the
    // call SaveDefaults 254 x, which the first check below confirms.
    factory.m_nIndex = 254;
    const struct {
        const char* name;
        std::function<CmdPtr()> command;
        std::string effect;  // what it does when sent on its own from the local link
    } inner[] = {
        {"factory reset", [] { return GenericCommand(GEN_FACTORY_RESET); }, "result 1"},
        {"factory settings", [&] { return RecordCommand(factory); }, "SaveDefaults 254 x"},
        {"system restart", [] { return GenericCommand(GEN_RESTART_WINDOWS); }, "reboot"},
        {"drive list", [] { return GenericCommand(GEN_DRIVE_LIST); },
         "A " + Hex(CObjCmdGeneric(GEN_DRIVE_UNLOCK).Serialized())},
        {"drive unlock", [] { return TextCommand(GEN_DRIVE_UNLOCK, "guess"); },
         "A " + Hex(CObjCmdGeneric(GEN_DRIVE_UNLOCK_RESULT).Serialized())},
        {"result log path", [] { return GenericWithText(GEN_SAVE_CURVE_DATA, 1, 0, "/tmp/x.csv"); },
         "SaveServerSettings"},
    };
    const struct {
        const char* name;
        // Applied from front to back, each wrapping the result so far. For the pair InPartIo,
        // InPartProfile, the command ends up in machine I/O data, which in turn sits in a part
        // profile.
        std::vector<CmdPtr (*)(const CmdPtr&)> wrappers;  // innermost first
    } ways[] = {
        {"import", {InImport}},
        {"part profile", {InPartProfile}},
        {"machine I/O", {InPartIo}},
        {"import in import", {InImport, InImport}},
        {"part profile in import", {InPartProfile, InImport}},
        {"machine I/O in part profile", {InPartIo, InPartProfile}},
    };
    for (const auto& c : inner) {
        {
            LoopUnit loop;
            loop.unit.m_pRemovableDrives = std::make_shared<LockedDrive>();
            // Proves that the effect text is right and that the command works when sent plainly. A
            // mistyped text would otherwise make the later check for its absence pass by itself.
            ASSERT_TRUE(Has(Pump(loop, c.command(), false).effects, c.effect)) << c.name << " works on its own";
        }
        // Six commands in six wrappings from two links make 72 runs, each on a new unit with the
        // real loaders bound.
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(c.name) + " in " + way.name);
            for (bool fromStation : {false, true}) {
                LoopUnit loop;
                loop.unit.m_pRemovableDrives = std::make_shared<LockedDrive>();
                BindRealLoaders(loop.unit);
                CmdPtr cmd = c.command();
                for (auto wrap : way.wrappers) cmd = wrap(cmd);
                const Pumped run = Pump(loop, cmd, fromStation);
                // Even an outer wrapper whose own format is in order must not post the inner part.
                // Refusing only at the last step would already have put one command in the queue.
                EXPECT_EQ(run.posted, 0u) << fromStation;
                EXPECT_FALSE(Has(run.effects, c.effect)) << (fromStation ? "from endpoint B" : "local");
            }
        }
    }
}

// ---- what the wire may not reach --------------------------------------------

TEST(CommandLoop, IndexesBeyondTheTablesAreDropped) {
    // Channel cases use 20, and in the hex strings the final 14 is that same 20. Group cases use 3
    // and the output case uses 6. The calibration row names all channels at once, which this
    // command must drop as well.
    const struct {
        const char* name;
        uint8_t unitMode;
        std::function<CmdPtr()> command;
    } cases[] = {
        {"channel enable 20", 1, [] { return GenericCommand(GEN_CHANNEL_ENABLE, 20, 0); }},
        {"learn counts of channel 20", 1, [] { return GenericCommand(GEN_SET_LEARN_COUNTS, 20, 5, 5); }},
        {"ring of group 3", 1, [] { return GenericCommand(GEN_RING_CLEAR, 3); }},
        {"alarm outputs of group 3", 1, [] { return GenericCommand(GEN_ALARM_OUTPUTS, 3, 1); }},
        {"output 6", 1, [] { return GenericCommand(GEN_SET_OUTPUT, 6, 1); }},
        {"calibration of every channel", 1, [] {
             CObjCmdGeneric g(GEN_CALIBRATE, 1.0, 2.0, 0.0, 0.0);
             g.m_nIndex = RECORD_INDEX_ALL;
             return RecordCommand(g);
         }},
        {"mode-2 group 3", 2, [] { return Bytes("17 5F 03 01 07"); }},
        {"channel ready 20", 1, [] { return Bytes("14 1B 14"); }},
        {"prompt of group 3", 2, [] { return Bytes("14 3B 03"); }},
        {"output wait of channel 3", 2, [] { return Bytes("14 50 03"); }},
        {"counters of channel 20", 1, [] { return Bytes("14 32 14"); }},
        {"reset of channel 20", 1, [] { return Bytes("14 1C 14"); }},
    };
    for (const auto& c : cases) {
        LoopUnit loop(c.unitMode);
        for (auto& rec : loop.Block().m_ChannelRec) rec.goodCount = 7;
        // Channel 19 is marked, with the others left as they are. A stray write that stopped
        // another channel, or cleared this one, would change the count of ones checked at the end.
        loop.unit.m_bChannelOn[19] = 1;
        loop.TakeCalls();
        EXPECT_EQ(loop.Send(c.command()), 0) << c.name;
        EXPECT_EQ(loop.OutA(), Strings{}) << c.name;
        EXPECT_EQ(loop.TakeCalls(), Strings{}) << c.name;
        for (const auto& rec : loop.Block().m_ChannelRec) EXPECT_EQ(rec.goodCount, 7) << c.name;
        EXPECT_EQ(std::count(std::begin(loop.unit.m_bChannelOn), std::end(loop.unit.m_bChannelOn), 1), 1) << c.name;
    }
}

TEST(CommandLoop, PayloadsShorterThanTheirFieldsAreDropped) {
    // Each payload ends before a field its command needs. In the row about the text count, a
    // length of 5 is followed by the single byte 41, so reading the full text would run past the
    // end.
    const struct {
        const char* name;
        const char* hex;
    } cases[] = {
        {"request without its byte", "15"},
        {"mode without data", "14"},
        {"mode without its channel byte", "14 6E"},
        {"mode 2 without its value", "17 5F 01 01"},
        {"comment shorter than its record", "16 FF 00 00 00"},
        {"generic whose text is shorter than its count", "37 01 FF 03 2A 02 00 09 00 05 41"},
        {"generic whose length field is cut", "37 01 FF 03 2A 02"},
    };
    for (const auto& c : cases) {
        LoopUnit loop;
        loop.TakeCalls();
        // A cut payload is dropped without ending the loop, so one malformed command does not keep
        // later ones from being handled.
        EXPECT_EQ(loop.Send(c.hex), 0) << c.name;
        EXPECT_EQ(loop.OutA(), Strings{}) << c.name;
        EXPECT_EQ(loop.TakeCalls(), Strings{}) << c.name;
        EXPECT_EQ(std::count(std::begin(loop.unit.m_bChannelOn), std::end(loop.unit.m_bChannelOn), 1), 0) << c.name;
    }
}

TEST(CommandLoop, RecordsImportTakesTheNamedPartAndItsRecords) {
    // The length is passed apart from the name, so a case can claim more than is there. The 4 + 4
    // + 12 bytes before the name make up the 20-byte header.
    auto importText = [](uint32_t nameLength, const std::string& name, const std::string& records) {
        strivel::ByteWriter w;
        w.Zeros(4).U32LE(nameLength).Zeros(12).Bytes(name).Bytes(records);
        return w.Take();
    };
    // A length of 3 and three bytes after it. The fixture only records the buffer it is given, so
    // the content does not have to be a real record.
    const std::string records = Unhex("00 00 00 03 41 42 43");
    {
        LoopUnit loop;
        loop.Send(TextCommand(GEN_RECORDS_IMPORT, importText(4, "Hose", records)));
        EXPECT_EQ(loop.Block().m_spPartProfile->m_strName, "Hose");
        EXPECT_EQ(Sorted(loop.TakeCalls()), Sorted({"PostRecordsFromBuffer 00 00 00 03 41 42 43", "SaveLogicState"}));
        CmdPtr trigger;
        ASSERT_TRUE(loop.unit.m_qIn.try_dequeue(trigger));
        EXPECT_EQ(Hex(trigger->Serialize()), "63") << "the learn trigger follows the records";
    }
    // Each text fails for one reason only: 10 bytes are less than the header, 100 is longer than
    // what follows, and ../Hose has its correct length of 7 and is refused for being a path.
    const struct {
        const char* name;
        std::string text;
    } refused[] = {
        {"shorter than its header", std::string(10, '\0')},
        {"a name longer than the text", importText(100, "Hose", {})},
        {"a name that is a path", importText(7, "../Hose", records)},
    };
    for (const auto& c : refused) {
        LoopUnit loop;
        // A name given beforehand, so the check can tell a refused import from one that emptied or
        // replaced the part.
        loop.Block().m_spPartProfile->m_strName = "Kept";
        loop.Send(TextCommand(GEN_RECORDS_IMPORT, c.text));
        EXPECT_EQ(loop.Block().m_spPartProfile->m_strName, "Kept") << c.name;
        EXPECT_EQ(loop.TakeCalls(), Strings{}) << c.name;
        // The learn trigger must be missing too, or a refused import would still start learning
        // with the old part.
        EXPECT_EQ(loop.unit.m_qIn.size_approx(), 0u) << c.name;
    }
}

TEST(CommandLoop, RealTimeRequestLivesFromStartToStop) {
    LoopUnit loop;
    loop.device->m_bStopped = 0;
    loop.Send("14 46 00");
    ASSERT_TRUE(loop.Block().m_spAuxObject);
    EXPECT_EQ(loop.Block().m_spAuxObject->runLength, 20);
    const Strings out = loop.OutA();
    ASSERT_EQ(out.size(), 1u);
    // Eleven characters cover the first four bytes with their spaces; the rest of the status is
    // not compared.
    EXPECT_EQ(out[0].substr(0, 11), "27 01 29 01") << "the real-time status of kind 1";
    // Set by hand, so that the stop command has something to clear; the check below would
    // otherwise pass on a flag that was never set.
    loop.Block().m_bRemoteRealtime = 1;
    loop.Send("14 47 00");
    EXPECT_FALSE(loop.Block().m_spAuxObject);
    EXPECT_EQ(loop.Block().m_bRemoteRealtime, 0);
}

}  // namespace
