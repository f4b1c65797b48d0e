// The machine outputs on a fake link and a fake timer clock, driven through a
// real channel block as the logic's threads drive them.

#include <fstream>
#include <thread>

#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Settings/ConfigBase.h"
#include "StrivelLogic/DeviceVexum/tests/DeviceIO.h"

namespace {

// Adds nothing to DeviceIO but the suite's name. Tests that loop over cases mostly call Make for
// each case, so that latches, timers and notices of one case do not reach the next; the others
// work on the device the fixture already holds.
class DeviceOutputs : public DeviceIO {};

// Drives one pass event at time 0 and compares each change of the word bit with a list. The off
// time counts from the event, not from the on: delay 100 and duration 250 give off at 350.
TEST_F(DeviceOutputs, PassPulseFollowsItsDelayAndDuration) {
    struct Case {
        const char* name;
        uint8_t relay;
        uint16_t delay;
        uint16_t duration;
        // Pairs of time in milliseconds and new word bit. With relay status 1 the bit is the
        // inverse of the output, so its list starts with false.
        Changes changes;
    };
    const Case cases[] = {
        {"no delay: on at once", 0, 0, 250, {{0, true}, {250, false}}},
        {"delay 100: on at 100, off at 350", 0, 100, 250, {{100, true}, {350, false}}},
        {"relay status 1: the bit is set while off", 1, 100, 250, {{100, false}, {350, true}}},
        {"the shortest pulse", 0, 5, 1, {{5, true}, {6, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1, 1);
        m_io->NoOutputs();
        m_io->Output(1, MI_OUT_PASS, 0, MI_RESET_TIME, c.relay, c.duration, c.delay);
        // Brings the new record into the output word before the run. The relay status 1 case needs
        // its bit already set at time 0, as its list has no change there.
        m_device->ApplyOutputConfig(nullptr);
        Channel(0).passEvent = 1;
        // The run of 400 ms goes past the latest off time of the table, 350, so an extra change
        // after a pulse's end would be seen up to there.
        EXPECT_EQ(Timeline(1, 400, [&] { m_device->UpdateOutputs(); }), c.changes);
        EXPECT_EQ(Channel(0).passEvent, 0) << "the event is consumed";
        EXPECT_EQ(m_device->m_bStarted[1], 0) << "the off-timer releases the output";
        EXPECT_EQ(m_clock->Pending(), 0u);
    }
}

// An inverted line must read "off" from power-up: the word bit of an output
// with relay status 1 is set before it was ever switched, whenever its record
// came, and the box is sent that word.
TEST_F(DeviceOutputs, RelayStatusOneOutputsReadOffFromTheStart) {
    // Looks for the newest output frame the device wrote and joins its word from low byte 5 and
    // high byte 6. If there is none it gives 0xFFFF, which under the line mask cannot pass for the
    // expected 0x09.
    auto lastWord = [&] {
        // The reversed copy is a temporary that the range-for keeps alive for the whole loop, so
        // the first match is the last frame sent.
        for (const auto& frames = m_wire->Written(); const std::string& f : std::vector(frames.rbegin(), frames.rend()))
            if (f.size() > 6 && f[1] == 'O') return uint16_t(uint8_t(f[5]) | uint8_t(f[6]) << 8);
        return uint16_t(0xFFFF);
    };
    const struct {
        const char* name;
        bool beforeAnswer;  // the record is in the block when the box first answers
    } cases[] = {{"record there at the start", true}, {"record applied later at start-up", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Outputs 1 and 4 have relay status 1, output 5 has 0. With all three off the word must be
        // 0x01 + 0x08 = 0x09, and bit 0x10 stays clear.
        auto inverted = [&] {
            m_io->NoOutputs();
            m_io->Output(0, MI_OUT_FAIL, 0, MI_RESET_KEYPAD, 1);
            m_io->Output(3, MI_OUT_PASS, 0, MI_RESET_TIME, 1);
            m_io->Output(4, MI_OUT_PASS, 0, MI_RESET_TIME, 0);
        };
        // The callback given to Make sets up the records before the box's first answer. The second
        // case clears them there, so that the inverted records can only arrive later.
        Make(1, 1, c.beforeAnswer ? std::function<void()>(inverted) : std::function<void()>([&] { m_io->NoOutputs(); }));
        if (!c.beforeAnswer) {
            m_device->UpdateOutputs();
            // With no outputs defined every line bit is 0, so the 0x09 further down must come from
            // the record applied after this pass.
            EXPECT_EQ(m_device->OutputWord() & DAQ_OUT_LINES, 0);
            inverted();
        }
        // The output thread's next pass.
        m_device->UpdateOutputs();
        EXPECT_EQ(m_device->OutputWord() & DAQ_OUT_LINES, 0x09) << "outputs 1 and 4 off, at relay status 1";
        EXPECT_EQ(lastWord() & DAQ_OUT_LINES, 0x09) << "and the box has that word";
        // Switching keeps to the same rule.
        m_device->SetOutput(3, true, false, false);
        // Output 4 on at relay status 1 clears its bit 0x08, which leaves output 1's 0x01.
        // Switching it off sets the bit again.
        EXPECT_EQ(m_device->OutputWord() & DAQ_OUT_LINES, 0x01);
        m_device->SetOutput(3, false, false, false);
        EXPECT_EQ(m_device->OutputWord() & DAQ_OUT_LINES, 0x09);
        // A changed relay status moves the bit of an output that stays off.
        m_io->Output(4, MI_OUT_PASS, 0, MI_RESET_TIME, 1);
        m_device->UpdateOutputs();
        // 0x09 plus bit 0x10 of output 5, which was never switched on: the change of its relay
        // status alone must send a new word.
        EXPECT_EQ(lastWord() & DAQ_OUT_LINES, 0x19);
    }
}

// A second event while the pulse runs: the first pulse's timers still fire,
// and the second pulse's off-timer stays the one a hold cancels.
TEST_F(DeviceOutputs, RestartedPulseKeepsItsOwnTimer) {
    m_io->NoOutputs();
    m_io->Output(1, MI_OUT_PASS, 0, MI_RESET_TIME, 0, 250);
    const Changes changes = Timeline(1, 600, [&] {
        Channel(0).passEvent = 1;
        m_device->UpdateOutputs();
    }, [&](int64_t t) {
        // The second event comes while the first pulse is still due to end at 250. Its own off is
        // due at 200 + 250 = 450.
        if (t == 200) {
            Channel(0).passEvent = 1;
            m_device->UpdateOutputs();
        }
        // Switches the output on again and holds it, which must cancel the off still due at 450.
        if (t == 300) m_device->SetOutput(1, true, true, true);
    });
    // The off at 250 is the first pulse's. There is no change at 450: had the device lost track of
    // the second off-timer, the hold could not have cancelled it and the output would go off
    // there.
    EXPECT_EQ(changes, (Changes{{0, true}, {250, false}, {300, true}}));
    EXPECT_EQ(m_clock->Pending(), 0u);
}

// Notices and the state query both report the electrical line, not whether the output counts as
// on. At relay status 1 an output that is on therefore reports 0x02 without the 0x80, and its
// state reads 0.
TEST_F(DeviceOutputs, OutputNoticesCarryTheWordBit) {
    struct Case {
        const char* name;
        uint8_t relay;
        uint8_t whenOn;
        uint8_t whenOff;
    };
    // Output 2: bit 0x02; 0x80 marks a set word bit.
    const Case cases[] = {{"relay status 0", 0, 0x82, 0x02}, {"relay status 1", 1, 0x02, 0x82}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1, 1);
        m_io->NoOutputs();
        m_io->Output(1, MI_OUT_PASS, 0, MI_RESET_TIME, c.relay);
        m_device->SetOutput(1, false, false, false);
        EXPECT_TRUE(m_io->NoticesA().empty()) << "no notices before they are asked for";
        m_device->SetParameter(DEV_PARAM_OUTPUT_NOTIFY, 1);
        // Switching the notices on posts a report of the present state at once. It is taken out
        // here so that the final comparison holds only the two switches.
        m_io->NoticesA();
        // The states a client asks for are the lines the notices showed.
        auto stateOfOutput2 = [&] {
            uint8_t states[kDeviceOutputs] = {};
            m_device->GetOutputStates(states);
            return states[1];
        };
        m_device->SetOutput(1, true, false, false);
        EXPECT_EQ(stateOfOutput2(), (c.whenOn & 0x80) ? 1 : 0) << "on";
        m_device->SetOutput(1, false, false, false);
        EXPECT_EQ(stateOfOutput2(), (c.whenOff & 0x80) ? 1 : 0) << "off";
        EXPECT_EQ(m_io->NoticesA(), (std::vector<std::string>{Notice(MODE_IO_OUTPUT, c.whenOn),
                                                               Notice(MODE_IO_OUTPUT, c.whenOff)}));
    }
}

// Turning notices on sends one notice for each output whose bit is set, then one for the inputs.
// Word 0x0005 has bits 0x01 and 0x04, which with the 0x80 mark give 0x81 and 0x84; outputs that
// are off are not reported.
TEST_F(DeviceOutputs, NoticesOnReportTheActiveOutputsAndTheInputs) {
    // Makes a remote client listen, so that queue B is filled as well as queue A.
    m_io->remote = 1;
    m_device->SetOutputWord(0x0005);  // outputs 1 and 3
    m_device->SetParameter(DEV_PARAM_OUTPUT_NOTIFY, 1);
    // Inputs report the lines that are low: none has been high yet.
    const std::vector<std::string> expected{Notice(MODE_IO_OUTPUT, 0x81), Notice(MODE_IO_OUTPUT, 0x84),
                                            Notice(MODE_IO_INPUTS, 0x0F)};
    EXPECT_EQ(m_io->NoticesA(), expected);
    EXPECT_EQ(m_io->NoticesB(), expected) << "a listening remote client gets them too";
    m_device->SetParameter(DEV_PARAM_OUTPUT_NOTIFY, 0);
    m_device->SetOutput(0, true, false, false);
    EXPECT_TRUE(m_io->NoticesA().empty());
}

// Shows how the last two flags of SetOutput work together: a call with the third set and the
// fourth clear leaves a held output alone, while one with both set switches it and takes over its
// pulse.
TEST_F(DeviceOutputs, HoldFlagKeepsTheOutputAndItsPulse) {
    m_io->NoOutputs();
    m_io->Output(0, MI_OUT_FAIL, 0, MI_RESET_TIME, 0, 250);
    m_device->SetOutput(0, true, true, true);
    ASSERT_TRUE(Bit(0));
    // Counted after the output went on, so a frame caused by the refused call would raise the
    // number.
    const size_t sent = m_wire->CountLetter('O');
    m_device->SetOutput(0, false, true, false);
    EXPECT_TRUE(Bit(0));
    EXPECT_EQ(m_wire->CountLetter('O'), sent) << "a held output changes nothing and sends nothing";
    m_device->SetOutput(0, false, true, true);
    EXPECT_FALSE(Bit(0));

    // Held while its pulse runs: the off-timer is killed and the output stays on.
    Channel(0).failEvent = 1;
    const Changes changes = Timeline(0, 600, [&] { m_device->UpdateOutputs(); },
                                     [&](int64_t t) { if (t == 100) m_device->SetOutput(0, true, true, true); });
    // The off due at 250 never comes, although the run goes on to 600.
    EXPECT_EQ(changes, (Changes{{0, true}}));
    EXPECT_EQ(m_clock->Pending(), 0u);
}

// The fail reset decides between a pulse and a latch, and who may end it. An operator latch leaves
// the group running and marks the wait; an input latch holds the group instead. Only latched
// outputs are written to the logic I/O file.
TEST_F(DeviceOutputs, FailEventLatchesByItsFailReset) {
    struct Case {
        const char* name;
        uint8_t failReset;
        bool staysOn;
        // -1 means no latch. An operator latch is 100 plus the output's index, so output 1 gives
        // 100 and output 3 gives 102; an input latch is the input's index, so MI_RESET_INPUT + 1
        // gives 1.
        int32_t latch;
        uint8_t pendingCode;
        std::vector<std::string> onA;
        std::vector<std::string> onB;
        bool groupHeld;
        std::string file;  // the logic I/O file; empty: not written
    };
    // One byte for each of the six outputs, 1 where it is started. The length is given because the
    // string would otherwise end at its first zero byte.
    const std::string started("\x01\0\0\0\0\0", 6);
    const Case cases[] = {
        {"time: a pulse", MI_RESET_TIME, false, -1, 0, {}, {}, false, ""},
        {"keypad: waits for the operator", MI_RESET_KEYPAD, true, 100, 1, {Notice(MODE_INPUT_RESET_1, 0)}, {}, false,
         started},
        {"password: waits for the operator", MI_RESET_PASSWORD, true, 100, 1, {Notice(MODE_INPUT_RESET_1, 0)}, {},
         false, started},
        {"input 2: waits for the input", MI_RESET_INPUT + 1, true, 1, MI_RESET_INPUT + 1,
         {Notice(MODE_LATCH_STATE_2, 0)}, {Notice(MODE_LATCH_STATE_2, 0)}, true, started},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a case could read the file an earlier case wrote and take it for its own.
        std::filesystem::remove(LogicIOFile());
        Make(1, 1);
        m_io->remote = 1;
        m_io->NoOutputs();
        m_io->Output(0, MI_OUT_FAIL, 0, c.failReset);
        Channel(0).failEvent = 1;
        m_device->UpdateOutputs();
        EXPECT_TRUE(Bit(0));
        EXPECT_EQ(Channel(0).failEvent, 0);
        EXPECT_EQ(m_io->block.m_GroupRec[0].lastOutputEvent, 2);
        EXPECT_EQ(m_device->m_Pending[0].channel, 0);
        EXPECT_EQ(m_device->m_Pending[0].active, c.pendingCode);
        EXPECT_EQ(m_io->block.m_nLatchState[0], c.latch);
        EXPECT_EQ(m_io->block.m_bGroupHeld[0], c.groupHeld);
        EXPECT_EQ(m_io->block.m_bGroupRunning[0], !c.groupHeld);
        // The wait mark belongs to operator latches only; an output waiting for an input leaves it
        // clear.
        EXPECT_EQ(m_io->block.m_bInputWait[0][0], c.latch == 100);
        EXPECT_EQ(m_io->NoticesA(), c.onA);
        EXPECT_EQ(m_io->NoticesB(), c.onB) << "the operator-reset notice goes to queue A only";
        EXPECT_EQ(ReadFile(LogicIOFile()), c.file);
        // Far enough for the timed pulse to have ended, while a latched output must still be on.
        m_clock->AdvanceTo(1000);
        EXPECT_EQ(Bit(0), c.staysOn);
    }
}

// The notice that asks for a reset is posted once per waiting group and is left out while the
// post-learn countdown runs. The wait itself is recorded in all three cases, so suppressing the
// notice must not suppress the mark.
TEST_F(DeviceOutputs, ResetNoticeOnlyForTheFirstWaitOutsideThePostLearnCheck) {
    struct Case {
        const char* name;
        uint8_t countdown;
        bool otherWaiting;
        size_t notices;
    };
    const Case cases[] = {{"first wait", 0, false, 1}, {"post-learn check runs", 3, false, 0},
                          {"the group already waits", 0, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1, 1);
        m_io->NoOutputs();
        m_io->Output(0, MI_OUT_FAIL, 0, MI_RESET_KEYPAD);
        Channel(0).postLearnCountdown = c.countdown;
        // Presets a wait in another slot of the same group, so that the new fail is not the first
        // to wait.
        m_io->block.m_bInputWait[0][4] = c.otherWaiting;
        Channel(0).failEvent = 1;
        m_device->UpdateOutputs();
        EXPECT_EQ(m_io->NoticesA().size(), c.notices);
        EXPECT_EQ(m_io->block.m_bInputWait[0][0], 1);
    }
}

// Several alarm outputs of one channel: the sigma output joins the fail output's pending record,
// and the group's last event takes the more important cause. The codes seen here are 2 for a fail,
// 7 for a sigma fail and 9 for a critical fail.
TEST_F(DeviceOutputs, AlarmOutputsLinkToTheFailRecordAndSaveTheirStart) {
    m_io->NoOutputs();
    m_io->Output(0, MI_OUT_FAIL, 0, MI_RESET_KEYPAD);
    m_io->Output(2, MI_OUT_SIGMA_FAIL, 0, MI_RESET_PASSWORD);
    m_io->Output(4, MI_OUT_CRITICAL_FAIL, 0, MI_RESET_KEYPAD);
    Channel(0).failEvent = 1;
    Channel(0).sigmaFailEvent = 1;
    m_device->UpdateOutputs();
    // The value is the index of the linked output: output 3 has index 2.
    EXPECT_EQ(m_device->m_Pending[0].value, 2) << "the sigma output is linked to the fail output's record";
    EXPECT_EQ(m_io->block.m_GroupRec[0].lastOutputEvent, 2) << "a fail outranks the sigma fail";
    EXPECT_TRUE(Bit(2));

    // A critical fail alone: its own event code, and its start survives a restart.
    std::filesystem::remove(LogicIOFile());
    Channel(0).criticalFailEvent = 1;
    // Cleared so that the 9 expected below can only come from the critical fail, not be hidden by
    // the earlier fail's 2.
    m_io->block.m_GroupRec[0].lastOutputEvent = 0;
    m_device->UpdateOutputs();
    EXPECT_TRUE(Bit(4));
    EXPECT_EQ(m_io->block.m_GroupRec[0].lastOutputEvent, 9);
    // Outputs 1 and 3 are still started from the first part and output 5 is new. The file was
    // removed before, so the save must write the state of all outputs and not just the latest one.
    EXPECT_EQ(ReadFile(LogicIOFile()), std::string("\x01\0\x01\0\x01\0", 6));

    // A sigma output alone asks for its reset with its own notice.
    Make(1, 1);
    m_io->NoOutputs();
    m_io->Output(2, MI_OUT_SIGMA_FAIL, 0, MI_RESET_KEYPAD);
    Channel(0).sigmaFailEvent = 1;
    m_device->UpdateOutputs();
    EXPECT_EQ(m_io->NoticesA(), (std::vector<std::string>{Notice(MODE_INPUT_RESET_ALT_3, 0)}));
    EXPECT_EQ(m_io->block.m_GroupRec[0].lastOutputEvent, 7);
}

// When both events are set, one pass serves the pass and leaves the fail event standing. The fail
// must not be cleared unserved: the next pass takes it.
TEST_F(DeviceOutputs, FailBehindAPassWaitsForTheNextPass) {
    // Only output 1 is redefined. Output 2 keeps the definition it had from the fixture, which is
    // the one the pass event switches.
    m_io->Output(0, MI_OUT_FAIL, 0, MI_RESET_KEYPAD, 0);
    Channel(0).passEvent = 1;
    Channel(0).failEvent = 1;
    m_device->UpdateOutputs();
    EXPECT_TRUE(Bit(1));
    EXPECT_FALSE(Bit(0));
    EXPECT_EQ(Channel(0).failEvent, 1);
    m_device->UpdateOutputs();
    EXPECT_TRUE(Bit(0));
    EXPECT_EQ(Channel(0).failEvent, 0);
}

// A reset releases a latch if its channel matches the output's or either one stands for all
// channels. An alarm or a lost sensor blocks it, except that a critical fail is released despite
// the alarm.
TEST_F(DeviceOutputs, OperatorResetReleasesTheLatchedOutputs) {
    struct Case {
        const char* name;
        uint8_t function;
        uint8_t outputChannel;
        bool alarm;
        bool sensor0;
        uint8_t resetChannel;
        bool released;
    };
    const Case cases[] = {
        {"its channel", MI_OUT_FAIL, 0, false, true, 0, true},
        {"every channel", MI_OUT_FAIL, 0, false, true, kOutputAllChannels, true},
        {"another channel", MI_OUT_FAIL, 0, false, true, 1, false},
        {"an output of every channel", MI_OUT_FAIL, kOutputAllChannels, false, true, 1, true},
        {"the alarm holds it", MI_OUT_FAIL, 0, true, true, 0, false},
        {"a critical fail despite the alarm", MI_OUT_CRITICAL_FAIL, 0, true, true, 0, true},
        {"its sensor is lost", MI_OUT_FAIL, 0, false, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two channels are needed: the reset for channel 1 has to be a valid one that does not
        // match, not an index that is dropped as out of range.
        Make(2, 2);
        m_io->NoOutputs();
        m_io->Output(0, c.function, c.outputChannel, MI_RESET_KEYPAD);
        (c.function == MI_OUT_FAIL ? Channel(0).failEvent : Channel(0).criticalFailEvent) = 1;
        m_device->UpdateOutputs();
        ASSERT_TRUE(Bit(0));
        ASSERT_EQ(m_io->block.m_nLatchState[0], 100);
        m_io->block.m_bAlarm = c.alarm;
        m_device->m_bSensorConnected[0] = c.sensor0;
        m_device->ClearLatchedOutputs(0, c.resetChannel);
        EXPECT_EQ(Bit(0), !c.released);
        EXPECT_EQ(m_io->block.m_nLatchState[0], c.released ? -1 : 100);
        // 0xFF stands for no channel. A refused reset must leave the latch and its channel
        // together, or a later reset could not find the output.
        EXPECT_EQ(m_io->block.m_nLatchChannel[0], c.released ? 0xFF : 0);
        // Expected clear in every case, also where the reset is refused and the output stays on.
        EXPECT_EQ(m_device->m_bStarted[0], 0);
    }
}

// The latch waits for input 2, mask 0x02. Its release clears the latch, posts the notice, saves
// the file and normally switches the output off and lets the group run; while all channels
// relearn, the output stays on.
TEST_F(DeviceOutputs, LatchIsReleasedByItsInput) {
    struct Case {
        const char* name;
        bool relearnAll;
        bool outputOff;
    };
    const Case cases[] = {{"released", false, true}, {"while relearning all: only the latch", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1, 1);
        m_io->NoOutputs();
        m_io->Output(0, MI_OUT_FAIL, 0, MI_RESET_INPUT + 1);
        Channel(0).failEvent = 1;
        m_device->UpdateOutputs();
        ASSERT_EQ(m_io->block.m_nLatchState[0], 1);
        ASSERT_EQ(m_io->block.m_bGroupHeld[0], 1);
        // Takes out the notice posted when the latch was set, so the checks below see only what
        // the inputs cause.
        m_io->NoticesA();
        m_device->m_bRelearnAll = c.relearnAll;

        Inputs(0x04);  // input 3: not the latch's
        EXPECT_TRUE(m_io->NoticesA().empty());
        EXPECT_TRUE(Bit(0));
        Inputs(0x06);  // input 2 active
        // The length 3 is needed, as the notice ends in a zero byte that a plain string would
        // drop.
        EXPECT_EQ(m_io->NoticesA(), (std::vector<std::string>{std::string("\x14\x4C\x00", 3)}));
        EXPECT_EQ(m_io->block.m_nLatchState[0], -1);
        EXPECT_EQ(Bit(0), !c.outputOff);
        EXPECT_EQ(m_device->m_bStarted[0], 0);
        // The start is cleared in the file even when the output stays on, so that a restart does
        // not bring the latch back.
        EXPECT_EQ(ReadFile(LogicIOFile()), std::string(6, '\0'));
        if (c.outputOff) {
            EXPECT_EQ(m_io->block.m_bGroupHeld[0], 0) << "the group runs again";
            EXPECT_EQ(m_io->block.m_bGroupRunning[0], 1);
            EXPECT_EQ(m_io->block.m_nLatchChannel[0], 0xFF);
        }
    }
}

// Output 1 waits for an input and output 3 for the operator. A forced release tried on each index
// from 0 to 5 must end only the first, with a single notice.
TEST_F(DeviceOutputs, ForcedReleaseTakesOnlyOutputsWaitingForAnInput) {
    Make(2, 2);
    m_io->NoOutputs();
    m_io->Output(0, MI_OUT_FAIL, 0, MI_RESET_INPUT + 3);
    m_io->Output(2, MI_OUT_FAIL, 1, MI_RESET_KEYPAD);
    Channel(0).failEvent = 1;
    Channel(1).failEvent = 1;
    m_device->UpdateOutputs();
    m_io->NoticesA();
    for (uint8_t i = 0; i < 6; ++i) m_device->ReleaseLatch(i, true);
    EXPECT_EQ(m_io->NoticesA(), (std::vector<std::string>{Notice(MODE_LATCH_RELEASED_4, 0)}));
    EXPECT_FALSE(Bit(0));
    // 100 plus index 2: the operator latch is unchanged.
    EXPECT_EQ(m_io->block.m_nLatchState[2], 102) << "an operator latch is not an input's to release";
    EXPECT_TRUE(Bit(2));
}

// A cancel for channel 0 drops its pulse at whatever stage it is: before the delay the output
// never comes on, and during the pulse it goes off at the moment of the cancel rather than at 250.
// Channel 1's pulse runs beside it as the control.
TEST_F(DeviceOutputs, CancelledPassPulseOfOneChannel) {
    struct Case {
        const char* name;
        uint16_t delay;
        int64_t cancelAt;
        Changes changes;
    };
    const Case cases[] = {
        {"before its delay ended: never on", 100, 50, {}},
        {"while on: off at once", 0, 100, {{0, true}, {100, false}}},
        {"after it ended: nothing", 0, 300, {{0, true}, {250, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(2, 2);
        m_io->NoOutputs();
        m_io->Output(1, MI_OUT_PASS, 0, MI_RESET_TIME, 0, 250, c.delay);
        // Delay 100 and duration 250, so its changes are due at 100 and 350 in each case.
        m_io->Output(3, MI_OUT_PASS, 1, MI_RESET_TIME, 0, 250, 100);
        Changes other;
        bool last = false;
        const Changes changes = Timeline(
            1, 400,
            [&] {
                Channel(0).passEvent = 1;
                Channel(1).passEvent = 1;
                m_device->UpdateOutputs();
            },
            [&](int64_t t) {
                if (t == c.cancelAt) m_device->CancelOutputTimers(0);
                // Timeline follows output 2 only, so the changes of output 4 are collected by
                // hand. The assignment inside the call stores the new state for the next
                // comparison.
                if (Bit(3) != last) other.emplace_back(t, last = Bit(3));
            });
        EXPECT_EQ(changes, c.changes);
        EXPECT_EQ(other, (Changes{{100, true}, {350, false}})) << "channel 1's pulse runs on";
        EXPECT_EQ(m_clock->Pending(), 0u) << "every timer context is gone";
    }
}

// Ready is kept back by a running pass pulse only on its way on. On its way off it must not wait,
// since it would then announce a group that has stopped.
TEST_F(DeviceOutputs, ReadyWaitsForThePassPulseOnlyWhenComingOn) {
    m_io->NoOutputs();
    m_io->Output(1, MI_OUT_PASS, 0, MI_RESET_TIME, 0, 250);
    m_io->Output(2, MI_OUT_READY, 0);
    // Ready starts off, so the first part can test the change to on.
    m_io->block.m_bGroupRunning[0] = 0;
    m_device->ApplyOutputConfig(nullptr);
    ASSERT_FALSE(Bit(2));

    // Group and event change before the same pass, which must start the pulse and still keep Ready
    // off.
    m_io->block.m_bGroupRunning[0] = 1;
    Channel(0).passEvent = 1;
    m_device->UpdateOutputs();
    EXPECT_TRUE(Bit(1));
    EXPECT_FALSE(Bit(2)) << "the pass pulse of the group still runs";
    // The pulse's off-timer fires at 250. Ready then comes on with the next pass over the outputs.
    m_clock->AdvanceTo(250);
    m_device->UpdateOutputs();
    EXPECT_TRUE(Bit(2));

    Channel(0).passEvent = 1;
    m_device->UpdateOutputs();
    // The second pulse, begun at 250, would run until 500, and the clock has not moved since.
    // Ready must go off while that pulse is still on.
    m_io->block.m_bGroupRunning[0] = 0;
    m_device->UpdateOutputs();
    EXPECT_FALSE(Bit(2)) << "stopping is followed at once";
}

// The learn output is on while a channel it serves has learning state 2 and goes off with state 0.
// No event is involved: each pass reads the state anew.
TEST_F(DeviceOutputs, LearnOutputFollowsLearning) {
    m_io->NoOutputs();
    m_io->Output(2, MI_OUT_LEARN, 0);
    Channel(0).learningState = 2;
    m_device->UpdateOutputs();
    EXPECT_TRUE(Bit(2));
    Channel(0).learningState = 0;
    m_device->UpdateOutputs();
    EXPECT_FALSE(Bit(2));

    // Multi-reference operation: any reference that learns.
    m_io->Output(2, MI_OUT_LEARN, kOutputAllChannels);
    m_io->block.m_bMultiReference = 1;
    // A count of three covers Channel(2), so learning in a reference other than the first must
    // switch the output.
    m_io->block.m_nRefCount[0] = 3;
    Channel(2).learningState = 2;
    m_device->UpdateOutputs();
    EXPECT_TRUE(Bit(2));
    Channel(2).learningState = 0;
    m_device->UpdateOutputs();
    EXPECT_FALSE(Bit(2));
}

// Applying the configuration sets each output to what the present state calls for: a fail output
// is on for a fault or a stop, a ready output follows its group, and a pass output is off until an
// event comes.
TEST_F(DeviceOutputs, ApplyingTheConfiguration) {
    struct Case {
        const char* name;
        uint8_t function;
        uint8_t channel;
        int32_t hpx;
        uint8_t channelState;
        int stopped;  // channel whose stop byte is set, -1 none, -2 no stop bytes
        bool running;
        bool on;
        bool started;
    };
    // With one group, a stop byte at index 0 counts for an output of every channel, while one at
    // index 5 lies beyond the groups and is ignored.
    const Case cases[] = {
        {"unit mode output: on steadily", MI_OUT_UNIT_MODE, 0, 0, 1, -2, true, true, true},
        {"HPX 2 keeps output 1 off", MI_OUT_UNIT_MODE, 0, 2, 1, -2, true, false, false},
        {"fail of a faulted channel", MI_OUT_FAIL, 0, 0, 3, -2, true, true, false},
        {"fail of a stopped channel", MI_OUT_FAIL, 0, 0, 1, 0, true, true, false},
        {"fail of another channel's stop", MI_OUT_FAIL, 0, 0, 1, 1, true, false, false},
        {"fail of every channel: a stopped group", MI_OUT_FAIL, kOutputAllChannels, 0, 1, 0, true, true, false},
        {"fail of every channel: beyond the groups", MI_OUT_FAIL, kOutputAllChannels, 0, 1, 5, true, false, false},
        {"ready of a running group", MI_OUT_READY, 0, 0, 1, -2, true, true, false},
        {"ready of a stopped group", MI_OUT_READY, 0, 0, 1, -2, false, false, false},
        {"learn while analysing: off", MI_OUT_LEARN, 0, 0, 1, -2, true, false, false},
        {"pass: off", MI_OUT_PASS, 0, 0, 1, -2, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1, 1);
        m_io->block.m_spSettingsStore = std::make_shared<CConfigBase>();
        m_io->block.m_spSettingsStore->SetInt(c.hpx, "HPXEnabled");
        m_io->NoOutputs();
        m_io->Output(0, c.function, c.channel);
        // Switched on first, so that the cases expecting off prove that the configuration switches
        // the output off.
        m_device->SetOutput(0, true, false, false);
        Channel(0).channelState = c.channelState;
        m_io->block.m_bGroupRunning[0] = c.running;
        uint8_t stop[20] = {};
        if (c.stopped >= 0) stop[c.stopped] = 1;
        m_device->ApplyOutputConfig(c.stopped == -2 ? nullptr : stop);
        EXPECT_EQ(Bit(0), c.on);
        // Only the steady unit mode output counts as started in this table. A fail output switched
        // on for a fault or a stop does not.
        EXPECT_EQ(m_device->m_bStarted[0], c.started);
    }
    // Learning: on, and started.
    Make(1, 1);
    m_io->NoOutputs();
    m_io->Output(0, MI_OUT_LEARN, 0);
    Channel(0).learningState = 2;
    m_device->ApplyOutputConfig(nullptr);
    EXPECT_TRUE(Bit(0));
    EXPECT_EQ(m_device->m_bStarted[0], 1);
}

// A start saved in the logic I/O file brings a latched output back on with its latch. A timed
// pulse is not resumed, and a definition for a missing channel restores no latch.
TEST_F(DeviceOutputs, RestartedOutputsWaitAgain) {
    struct Case {
        const char* name;
        uint8_t failReset;
        uint8_t channel;
        bool restarted;
    };
    const Case cases[] = {
        {"waiting for the operator", MI_RESET_KEYPAD, 0, true},
        {"waiting for an input", MI_RESET_INPUT, 0, true},
        {"a pulse does not come back", MI_RESET_TIME, 0, false},
        {"every channel: as channel 0", MI_RESET_KEYPAD, kOutputAllChannels, true},
        {"a channel that does not exist", MI_RESET_KEYPAD, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1, 1);
        std::ofstream(LogicIOFile(), std::ios::binary) << std::string("\x01\0\0\0\0\0", 6);
        m_io->NoOutputs();
        m_io->Output(0, MI_OUT_FAIL, c.channel, c.failReset);
        m_device->RestoreLogicIO();
        // The saved byte is taken over in every case, also where the output itself is not switched
        // on again.
        EXPECT_EQ(m_device->m_bStarted[0], 1);
        EXPECT_EQ(Bit(0), c.restarted);
        // After a restart the group is held for an operator latch too, unlike after a live fail
        // event, where only an input latch holds it.
        EXPECT_EQ(m_io->block.m_bGroupHeld[0], c.restarted);
        // Compared with -1 and not with 0, because 0 is a valid latch: that of the first input.
        EXPECT_EQ(m_io->block.m_nLatchState[0] != -1, c.restarted);
        EXPECT_EQ(m_io->block.m_nLatchChannel[0], c.restarted ? 0 : 0xFF);
    }
}

// Indexes reach the device from outside, so each entry point has to check its own. The values are
// the first beyond the range, such as output 6 of six, or further out, and one negative.
TEST_F(DeviceOutputs, IndexesFromOutsideAreCheckedAndDropped) {
    const size_t sent = m_wire->Written().size();
    m_device->SetOutput(6, true, false, false);
    m_device->ReleaseLatch(6, true);
    m_device->CancelOutputTimers(20);
    m_device->ClearLatchedOutputs(0, 20);
    m_device->ClearLatchedOutputs(0, 0xFD);
    m_device->ClampOff(3);
    m_device->ClampOn(-1);
    m_device->PulseAutoClamp(2, 0);
    m_device->ClearAutoClamp(2);
    m_device->SetInverted(2, true);
    // Counts all frames, not just output words, as the clamp calls could send others.
    EXPECT_EQ(m_wire->Written().size(), sent);
    EXPECT_EQ(m_device->OutputWord(), 0);

    // A definition for a channel that does not exist serves no channel's events.
    m_io->NoOutputs();
    m_io->Output(0, MI_OUT_FAIL, 30, MI_RESET_KEYPAD);
    // Every channel record gets the event, so an index of 30 wrongly mapped to any existing
    // channel would switch the output.
    for (auto& r : m_io->block.m_ChannelRec) r.failEvent = 1;
    m_device->UpdateOutputs();
    EXPECT_FALSE(Bit(0));
    EXPECT_EQ(m_io->block.m_nLatchState[0], -1);
}

// With no outputs record the pass returns without touching the events, so the fail is still 1
// afterwards, and even a direct SetOutput sends no frame.
TEST_F(DeviceOutputs, WithoutAnOutputsRecordNothingHappens) {
    m_io->block.m_spMachineOutputs.reset();
    const size_t sent = m_wire->CountLetter('O');
    Channel(0).failEvent = 1;
    m_device->UpdateOutputs();
    m_device->ApplyOutputConfig(nullptr);
    m_device->SetOutput(0, true, false, false);
    EXPECT_EQ(m_wire->CountLetter('O'), sent);
    EXPECT_EQ(Channel(0).failEvent, 1);
}

// The logic releases the channel block after Stop: every pulse due by then
// is gone, and events evaluated after it start none, until the next start.
TEST_F(DeviceOutputs, StopCancelsThePulsesAndStartsNoneUntilTheNextStart) {
    m_io->NoOutputs();
    m_io->Output(1, MI_OUT_PASS, 0, MI_RESET_TIME, 0, 250, 100);
    m_io->Output(3, MI_OUT_WIRECHOP, 0, MI_RESET_TIME, 0, 250, 0);
    Channel(0).passEvent = 1;
    Channel(0).wireChopEvent = 1;
    m_device->UpdateOutputs();
    ASSERT_EQ(m_clock->Pending(), 3u) << "delay and off of the pass pulse, off of the wire chop pulse";

    m_device->Stop();
    EXPECT_EQ(m_clock->Pending(), 0u);
    // Taken after Stop, so only a callback running later could make the word differ.
    const uint16_t word = m_device->OutputWord();
    const size_t sent = m_wire->CountLetter('O');
    // Passes all the times that were due: 100 and 350 for the pass pulse and 250 for the wire
    // chop.
    m_clock->AdvanceTo(1000);
    EXPECT_EQ(m_device->OutputWord(), word) << "no pulse callback ran after Stop";
    EXPECT_EQ(m_wire->CountLetter('O'), sent);

    Channel(0).passEvent = 1;
    m_device->UpdateOutputs();
    EXPECT_EQ(m_clock->Pending(), 0u) << "an event after Stop starts no timer";

    m_device->Start(false);
    Channel(0).passEvent = 1;
    m_device->UpdateOutputs();
    // Delay and off of the new pass pulse. The clock stands at 1000, so they are due at 1100 and
    // 1350, both before the 2000 below.
    EXPECT_EQ(m_clock->Pending(), 2u) << "the next start takes pulses again";
    m_clock->AdvanceTo(2000);
    EXPECT_FALSE(Bit(1));
    EXPECT_EQ(m_clock->Pending(), 0u);
}

// Pulses started, cancelled and held from three threads at once, with the
// real timer service: every context is taken once, by its callback or by a
// cancel, and the device goes with timers still due.
TEST(DeviceOutputTimers, RacingCancelsAndCallbacksEndCleanly) {
    TempDataDir dir;
    // Declared before the device, which holds a plain pointer to its block, so the block outlives
    // the device and its timers on every way out.
    MachineIO io(1, 1);
    io.NoOutputs();
    // Pulses of a few milliseconds, so that their callbacks fall in the middle of the passes,
    // cancels and holds of the three threads.
    io.Output(1, MI_OUT_PASS, 0, MI_RESET_TIME, 0, 2, 1);
    io.Output(3, MI_OUT_WIRECHOP, 0, MI_RESET_TIME, 0, 3, 0);
    auto wire = std::make_shared<FakeWire>();
    auto device = std::make_unique<CDeviceVexum>(FakeFactory(wire));
    device->m_pChannel = &io.block;
    device->Start(false);
    // No process loop runs in this test, so the box's configuration reply is built and decoded by
    // hand.
    stDaqConfigBlock reply;
    reply.firmware = 2;
    const std::string answer = MakeConfigReply(reply);
    device->DecodeFrame(reinterpret_cast<const uint8_t*>(answer.data()), uint16_t(answer.size()));

    std::atomic<bool> done{false};
    // Stands for the output loop. It alone has a fixed number of rounds, and its done flag ends
    // the other two threads.
    std::thread output([&] {
        for (int n = 0; n < 150; ++n) {
            io.block.m_ChannelRec[0].passEvent = 1;
            io.block.m_ChannelRec[0].wireChopEvent = 1;
            device->UpdateOutputs();
        }
        done = true;
    });
    std::thread cycle([&] {
        while (!done) device->CancelOutputTimers(0);
    });
    // Holds and releases the wire chop output, so it contends with that pulse's off-timer while
    // the cycle thread cancels all of channel 0's timers.
    std::thread command([&] {
        while (!done) {
            device->SetOutput(3, true, true, true);
            device->SetOutput(3, false, true, true);
        }
    });
    output.join();
    cycle.join();
    command.join();
    // Starts one more pulse after the threads have ended, so that the device is destroyed while
    // its timers are pending.
    io.block.m_ChannelRec[0].passEvent = 1;
    device->UpdateOutputs();
    device.reset();  // a pulse is still due
    // There is no value to compare: the test passes by reaching this point without a crash or a
    // hang.
    SUCCEED();
}

}  // namespace
