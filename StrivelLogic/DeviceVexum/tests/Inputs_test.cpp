// The machine inputs by their edges in synthetic 'D' packets, the sensor
// nibble, the clamps and the input settings of the configuration block.

#include <thread>

#include "Shared/Cmd/Vocabulary.h"
#include "StrivelLogic/DeviceVexum/tests/DeviceIO.h"

namespace {

// Drives the device with synthetic line levels and checks what it makes of them: block fields,
// notices, pending timers and the frames written to the wire. A test builds the device with Make,
// assigns functions to inputs and then calls Inputs, where bit n is the level of input n, so input
// 2 is 0x04. Edges come from comparing a packet with the levels before it, so the order of the
// calls is part of each test. Table tests call Make again for each case, so no state carries over.
class DeviceInputs : public DeviceIO {
protected:
    CChannelBase& Block() { return m_io->block; }
    // An empty string stands for no frame at all, because back() on an empty vector is undefined;
    // a comparison with a real frame then simply fails.
    std::string LastFrame() {
        const auto written = m_wire->Written();
        return written.empty() ? std::string() : written.back();
    }
};

// Without priming, the levels before the first packet count as low, which for an inverted input
// means active. The first high packet then reads as a release. ApplyInputConfig makes the idle
// level the starting point, so the same packet brings no edge.
TEST_F(DeviceInputs, IdleInvertedInputRaisesNoEdge) {
    struct Case {
        const char* name;
        bool primed;
        bool wordsZeroed;
    };
    // The Learn All release zeroes the firing words: it shows a release edge.
    const Case cases[] = {{"primed by the configuration", true, false}, {"not primed", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1, 1);
        m_io->Input(0, MI_IN_LEARN_ALL, 0, 1, 100);
        if (c.primed) m_device->ApplyInputConfig(m_io->inputs);
        // Any nonzero marker would do: it only has to differ from the 0 that a release edge
        // writes.
        for (auto& f : Block().m_FiringPulseInput) f.learnAllWord = 7;
        Inputs(0x01);  // idle: the line is high
        EXPECT_EQ(Block().m_FiringPulseInput[0].learnAllWord, c.wordsZeroed ? 0 : 7);
        EXPECT_EQ(m_clock->Pending(), 0u);
        Inputs(0x00);  // pulled low: active
        // The active edge only starts the hold timer; the request itself is set when the clock
        // reaches the hold time of 100.
        EXPECT_EQ(m_clock->Pending(), 1u);
        m_clock->AdvanceTo(100);
        EXPECT_EQ(Block().m_bLearnAllRequest, 1);
    }
}

// The limit is inclusive: with a hold time of 100, a release at 99 cancels the request, while at
// 100 the timer has already run before the line drops.
TEST_F(DeviceInputs, LearnAllNeedsItsHoldTime) {
    struct Case {
        const char* name;
        int64_t releaseAt;
        bool request;
    };
    const Case cases[] = {{"released early", 99, false}, {"held to the end", 100, true}, {"held longer", 300, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1, 1);
        m_io->Input(2, MI_IN_LEARN_ALL, 0, 0, 100);
        Inputs(0x04);
        m_clock->AdvanceTo(c.releaseAt);
        Inputs(0x00);
        // Running far past the hold time shows that a cancelled timer doesn't fire late.
        m_clock->AdvanceTo(1000);
        EXPECT_EQ(Block().m_bLearnAllRequest, c.request);
        // The handle must return to 0 on both paths, whether the timer ran out or the release
        // cancelled it.
        EXPECT_EQ(Block().m_hLearnAllTimer, 0u);
        EXPECT_EQ(m_clock->Pending(), 0u);
    }
}

// Home sets the index to -1 so that the first firing pulse lands on reference 0. With three
// references, pulses one to three give 0, 1 and 2; the fourth finds none left, raises the event
// and repeats 2 instead of wrapping.
TEST_F(DeviceInputs, FiringPulsesStepThroughTheReferences) {
    Block().m_bMultiReference = 1;
    Block().m_nRefCount[0] = 3;
    m_io->Input(0, MI_IN_HOME_PULSE, 0);
    m_io->Input(1, MI_IN_FIRING_PULSE, 0);
    Inputs(0x01);  // home
    Inputs(0x00);
    EXPECT_EQ(Block().m_nCurReference[0], -1);
    EXPECT_EQ(Block().m_bHomeSeen, 1);
    for (int n = 0; n < 4; ++n) {
        Inputs(0x02);
        Inputs(0x00);
    }
    // After the last reference: the event, then the last reference again.
    EXPECT_EQ(m_io->NoticesA(),
              (std::vector<std::string>{Notice(MODE_REFERENCE_INDEX, 0), Notice(MODE_REFERENCE_INDEX + 1, 0),
                                        Notice(MODE_REFERENCE_INDEX + 2, 0), Notice(MODE_INPUT_EVENT_42, 0),
                                        Notice(MODE_REFERENCE_INDEX + 2, 0)}));
    EXPECT_EQ(Block().m_bFiringPulse[0], 1);
    EXPECT_EQ(Block().m_bFiringPulse2[0], 1);
}

// With no home input configured, the pulse itself decides between advancing and returning to the
// first reference. The result depends on whether home was seen, on the skip option and on a
// running capture tail.
TEST_F(DeviceInputs, FiringPulseWithoutAHomeInput) {
    struct Case {
        const char* name;
        bool homeSeen;
        bool option;  // device record byte 112 bit 0
        uint8_t skip;
        int32_t tail;
        int32_t before;
        int32_t after;
        // A skip setting of 2 loads the counter with 3, one more than the setting. A pulse that
        // arrives while the counter is running leaves both the counter and the reference alone.
        uint8_t skipAfter;
    };
    const Case cases[] = {
        {"home seen: advances", true, false, 0, 0, 0, 1, 0},
        {"at the last reference: back to the first", true, false, 0, 0, 2, 0, 0},
        {"no home yet: the first", false, false, 0, 0, 1, 0, 0},
        {"skip option: advances and skips", false, true, 0, 0, 0, 1, 3},
        {"skip option while skipping: stays", false, true, 2, 0, 1, 1, 2},
        {"capture tail running: the first", true, false, 0, 5, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(10, 1);
        m_io->device->m_Block[54] = 2;  // byte 111: cycles to skip
        // Record bytes lie 57 above the index in m_Block: 57 + 54 = 111 and 57 + 55 = 112. The
        // bool sets just bit 0.
        m_io->device->m_Block[55] = c.option;
        m_io->Input(3, MI_IN_FIRING_PULSE, 0);
        Block().m_nRefCount[0] = 3;
        Block().m_bHomeSeen = c.homeSeen;
        Block().m_nSeqSkip[0] = c.skip;
        Block().m_nCaptureTail[0] = c.tail;
        Block().m_nCurReference[0] = c.before;
        Inputs(0x08);
        EXPECT_EQ(Block().m_nCurReference[0], c.after);
        EXPECT_EQ(Block().m_nSeqSkip[0], c.skipAfter);
        // The notice carries the reference that holds after the pulse, so it is sent even when the
        // reference stays where it was.
        EXPECT_EQ(m_io->NoticesA(), (std::vector<std::string>{Notice(uint8_t(MODE_REFERENCE_INDEX + c.after), 0)}));
    }
}

// Either an open prompt or a pending wait on this input blocks the pulse completely: no seen flag,
// no clamp release and no notice.
TEST_F(DeviceInputs, ToolPulseCountsOnlyWithoutAPromptOrAWait) {
    struct Case {
        const char* name;
        uint8_t prompt;
        bool waiting;
        bool accepted;
    };
    const Case cases[] = {{"accepted", 0, false, true}, {"an open prompt", 1, false, false},
                          {"the input is awaited for a reset", 0, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(11, 1);
        m_io->Input(1, MI_IN_TOOL_PULSE, 0);
        Block().m_GroupRec[0].prompt = c.prompt;
        // Indexed by group first, then by input: group 0, input 1.
        Block().m_bInputWait[0][1] = c.waiting;
        Inputs(0x02);
        EXPECT_EQ(Block().m_bToolPulseSeen[0], c.accepted);
        EXPECT_EQ(Block().m_bToolPulseAccepted[0], c.accepted);
        EXPECT_EQ(m_device->m_bClampReleased[0], c.accepted);
        EXPECT_EQ(m_io->NoticesA().size(), c.accepted ? 1u : 0u);
    }
}

TEST_F(DeviceInputs, ToolCaptureOpensAndClosesItsWindow) {
    Make(11, 1);
    m_io->Input(0, MI_IN_TOOL_CAPTURE, 0, 1);  // inverted: active while low
    // Has to follow the Input call, since it takes its starting levels from the inputs configured
    // so far.
    m_device->ApplyInputConfig(m_io->inputs);
    Inputs(0x01);
    EXPECT_EQ(Block().m_bCaptureActive[0], 0);
    Inputs(0x00);
    EXPECT_EQ(Block().m_bCaptureActive[0], 1);
    EXPECT_EQ(m_io->NoticesA(), (std::vector<std::string>{Notice(MODE_INPUT_EVENT_120, 0)}));
    // The line going high again is the release edge of an inverted input; it closes the window and
    // leaves the released flag behind.
    Inputs(0x01);
    EXPECT_EQ(Block().m_bCaptureActive[0], 0);
    EXPECT_EQ(Block().m_bCaptureReleased[0], 1);
}

// The three inputs weigh 1, 2 and 4, so 0x05 selects 1 + 4 = 5. With six references the valid
// indexes are 0 to 5, and 6 is refused. While the sequence is being learnt, a higher index extends
// the count instead: 7 makes it 7 + 1 = 8.
TEST_F(DeviceInputs, BcdInputsSelectTheReference) {
    struct Case {
        const char* name;
        uint8_t bits;
        bool learning;
        int32_t reference;
        int32_t count;
    };
    const Case cases[] = {
        {"1", 0x01, false, 1, 6},
        {"3", 0x03, false, 3, 6},
        {"5", 0x05, false, 5, 6},
        {"6 is beyond the references", 0x06, false, 0, 6},
        {"7 while learning the sequence", 0x07, true, 7, 8},
        {"input 4 is no BCD input", 0x08, false, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1, 1);
        Block().m_bMultiReference = 1;
        Block().m_nRefCount[0] = 6;
        Block().m_bSeqLearning[0] = c.learning;
        m_io->Input(0, MI_IN_BCD1, 0);
        m_io->Input(1, MI_IN_BCD2, 0);
        m_io->Input(2, MI_IN_BCD3, 0);
        Inputs(c.bits);
        EXPECT_EQ(Block().m_nCurReference[0], c.reference);
        EXPECT_EQ(Block().m_nRefCount[0], c.count);
        EXPECT_EQ(m_device->m_bClampReleased[0], c.reference != 0) << "group 0 has no firing input";
    }
    // An inverted BCD input counts while its line is low.
    Make(1, 1);
    Block().m_bMultiReference = 1;
    Block().m_nRefCount[0] = 6;
    m_io->Input(0, MI_IN_BCD1, 0, 1);
    // Input 0 stays low and the raised line has no function, so the 1 can only come from the
    // inverted input.
    Inputs(0x08);
    EXPECT_EQ(Block().m_nCurReference[0], 1);
}

// Home puts the index before the first reference and ends learning. It pulses the auto clamp only
// when no tool input is there to do the clamping.
TEST_F(DeviceInputs, HomePulseRestartsTheSequence) {
    struct Case {
        const char* name;
        bool toolInput;
        bool clampPulse;
    };
    const Case cases[] = {{"no pulse input: the auto clamp is pulsed", false, true},
                          {"a tool input clamps by itself", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(10, 1);
        m_io->Input(0, MI_IN_HOME_PULSE, 0);
        if (c.toolInput) m_io->Input(1, MI_IN_TOOL_PULSE, 0);
        Block().m_nCurReference[0] = 4;
        Block().m_bSeqLearning[0] = 1;
        Block().m_nRefCount[0] = 5;
        // Counted beforehand, so that output frames sent earlier don't matter and only the
        // difference is checked.
        const size_t sent = m_wire->CountLetter('O');
        Inputs(0x01);
        EXPECT_EQ(Block().m_nCurReference[0], -1);
        EXPECT_EQ(Block().m_nHomeReference[0], -1);
        EXPECT_EQ(Block().m_bHomeSeen, 1);
        EXPECT_EQ(Block().m_bSeqLearning[0], 0) << "the learnt sequence is complete";
        EXPECT_EQ(m_wire->CountLetter('O') - sent, c.clampPulse ? 1u : 0u);
    }
}

// Uses group 1 so that a pulse booked to the wrong group shows up: group 0 must stay at 0. The
// wait entry and the flag byte each block the pulse on their own.
TEST_F(DeviceInputs, FiringInputsOfTheLowerUnitModes) {
    struct Case {
        const char* name;
        bool waiting;
        uint8_t waitFlag;
        bool fired;
    };
    const Case cases[] = {{"fires", false, 0, true}, {"its input is awaited", true, 0, false},
                          {"its flag byte is set", false, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(2, 2);
        m_io->Input(1, MI_IN_FIRING_PULSE, 1);
        Block().m_bInputWait[1][1] = c.waiting;
        Block().m_FiringPulseInput[1].waitFlag = c.waitFlag;
        Inputs(0x02);
        EXPECT_EQ(Block().m_bFiringPulse[1], c.fired);
        EXPECT_EQ(Block().m_bFiringPulse2[1], c.fired);
        EXPECT_EQ(Block().m_bFiringPulse[0], 0);
    }
}

// Edges need the machine inputs record, but reporting the levels doesn't. The mask is the inverse
// of the low four lines: for 0x01 that is 0x0F - 0x01 = 0x0E.
TEST_F(DeviceInputs, NoEdgesWithoutTheInputsRecord) {
    m_io->Input(0, MI_IN_LEARN_ALL, 0, 0, 10);
    Block().m_spMachineInputs.reset();
    m_device->SetParameter(DEV_PARAM_OUTPUT_NOTIFY, 1);
    // Reads away earlier notices so that the check below sees only what the packet causes.
    m_io->NoticesA();
    Inputs(0x01);
    EXPECT_EQ(m_clock->Pending(), 0u);
    // The levels are still reported: a set line is not in the mask.
    EXPECT_EQ(m_io->NoticesA(), (std::vector<std::string>{Notice(MODE_IO_INPUTS, 0x0E)}));
}

TEST_F(DeviceInputs, LostSensorTurnsTheFailOutputsOn) {
    m_io->NoOutputs();
    m_io->Output(0, MI_OUT_FAIL, 0, MI_RESET_KEYPAD);
    m_io->Output(2, MI_OUT_DATA_VALID, kOutputAllChannels);
    m_io->Output(4, MI_OUT_PASS, 0);
    // The clamp has to be released first, or its bit coming on with the lost sensor couldn't be
    // seen.
    m_device->ClampOff(0);
    Inputs(0x00, false);
    // The mask keeps the six output bits and drops the clamp bits. Outputs 0 and 2 give 0x01 +
    // 0x04 = 0x05; pass on output 4 would add 0x10.
    EXPECT_EQ(m_device->OutputWord() & 0x3F, 0x05) << "fail and data valid on, pass untouched";
    EXPECT_TRUE(m_device->OutputWord() & DAQ_OUT_CLAMP_ON_1);
    EXPECT_EQ(m_device->m_bSensorConnected[0], 0);
    EXPECT_EQ(m_device->m_bGroupReady[0], 0);
    EXPECT_EQ(Block().m_bGroupFault[0], 1);
    EXPECT_EQ(Block().m_bGroupRunning[0], 0);

    Inputs(0x00, true);
    EXPECT_EQ(m_device->OutputWord() & 0x3F, 0x00);
    EXPECT_FALSE(m_device->OutputWord() & DAQ_OUT_CLAMP_ON_1);
    EXPECT_EQ(m_device->m_bSensorConnected[0], 1);
    EXPECT_EQ(Block().m_bGroupFault[0], 0);
    EXPECT_EQ(Block().m_bGroupRunning[0], 1);

    // While the alarm outputs are held the outputs stay as they are.
    Block().m_bAlarm = 1;
    Inputs(0x00, false);
    EXPECT_EQ(m_device->OutputWord() & 0x3F, 0x00);
    // The alarm holds back only the outputs; the loss of the sensor is still registered for the
    // group.
    EXPECT_EQ(m_device->m_bGroupReady[0], 0);
}

// The first argument picks the toggle bit: 0 flips 0x0100, 1 flips 0x0200. The flip goes into the
// sent frame but not into the stored word, which is why the second pulse gives 0x0601 and not
// 0x0701.
TEST_F(DeviceInputs, AutoClampPulseLeavesTheWordAsItWas) {
    m_device->SetOutputWord(0x0401);
    m_device->PulseAutoClamp(0, 0);
    EXPECT_EQ(LastFrame(), MakeOutputFrame(0x0501)) << "sent once with the toggle bit flipped";
    EXPECT_EQ(m_device->OutputWord(), 0x0401);
    m_device->PulseAutoClamp(1, 0);
    EXPECT_EQ(LastFrame(), MakeOutputFrame(0x0601));

    const size_t sent = m_wire->CountLetter('O');
    m_device->m_bNoClampPulse = 1;
    m_device->PulseAutoClamp(0, 0);
    EXPECT_EQ(m_wire->CountLetter('O'), sent);
}

// A clamp command sends a frame only if it changes the released state. The count is taken after
// the first release, so the single extra frame is the one from ClampOn(0).
TEST_F(DeviceInputs, ClampOnAndOffSendOnlyOnChange) {
    m_device->ClampOff(0);
    EXPECT_EQ(LastFrame(), MakeOutputFrame(0x0000));
    const size_t sent = m_wire->CountLetter('O');
    m_device->ClampOff(0);
    EXPECT_EQ(m_wire->CountLetter('O'), sent) << "already released";
    m_device->ClampOn(0);
    EXPECT_EQ(LastFrame(), MakeOutputFrame(DAQ_OUT_CLAMP_ON_1));
    m_device->ClampOn(1);
    EXPECT_EQ(m_wire->CountLetter('O'), sent + 1) << "ADC 2 was never released";
}

// The configuration bit is the opposite of the record's byte: 0 in byte 4 sets the channel's bit,
// 1 clears it. Two force channels with 0 give 0x01 + 0x02 = 3, while a one-channel unit mode
// ignores the second record.
TEST_F(DeviceInputs, FirstAnswerTakesTheInputSettingsFromTheRecords) {
    struct Case {
        const char* name;
        uint8_t unitMode;
        int inverted0;  // byte 4 of channel 0's time record, -1 no record
        int inverted1;
        uint8_t acdc0;  // byte 7
        uint8_t expectInverted;
        uint16_t clamp0;
    };
    const Case cases[] = {
        {"no records: unchanged", 1, -1, -1, 0, 0, 25},
        {"not inverted", 1, 0, -1, 0, 1, 25},
        {"inverted", 1, 1, -1, 0, 0, 25},
        {"two force channels", 2, 0, 0, 0, 3, 25},
        {"a second channel on a one-channel type", 1, 0, 0, 0, 1, 25},
        {"DC coupled: the short clamp", 1, 0, -1, 1, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The records are filled in by the callback because the settings are read at the first
        // answer; changing them after Make would be too late for this check.
        Make(c.unitMode, c.unitMode == 2 ? 2 : 1, [&] {
            for (int ch = 0; ch < 2; ++ch) {
                const int inverted = ch == 0 ? c.inverted0 : c.inverted1;
                // Leaves the pointer unset, which is the case of a channel without a time record.
                if (inverted < 0) continue;
                auto time = std::make_shared<CObjConfigSCTime>();
                time->SetByte(4, uint8_t(inverted));
                time->SetByte(7, ch == 0 ? c.acdc0 : 0);
                m_io->block.m_spConfigTime[ch] = time;
            }
        });
        const stDaqConfigBlock b = m_device->Config();
        EXPECT_EQ(b.inverted, c.expectInverted);
        EXPECT_EQ(b.clampTime[0], c.clamp0);
        EXPECT_EQ(b.clampTime[1], 25);
    }
}

// The clamp source is the first input with a pulse function. In this table input 1 gives 0x02, and
// a rising edge adds 0x10, making 0x12; an inverted input triggers on the falling edge and leaves
// that bit out.
TEST_F(DeviceInputs, FirstAnswerSetsGainsAndAutoClamps) {
    struct Case {
        const char* name;
        uint32_t function;
        int32_t logic;
        uint8_t autoClamp;
        uint16_t duration;
    };
    const Case cases[] = {
        {"firing input, rising edge", MI_IN_FIRING_PULSE, 0, 0x12, 25},
        {"tool input inverted: falling edge", MI_IN_TOOL_PULSE, 1, 0x02, 25},
        {"tool capture: no duration", MI_IN_TOOL_CAPTURE, 0, 0x12, 0},
        {"no pulse input: none", MI_IN_LEARN_ALL, 0, 0x00, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1, 1, [&] {
            m_io->device->SetByte(20, 4);
            m_io->device->SetByte(21, 6);
            m_io->Input(1, c.function, 0, c.logic);
        });
        const stDaqConfigBlock b = m_device->Config();
        EXPECT_EQ(b.gain[0], 4);
        EXPECT_EQ(b.gain[1], 6);
        EXPECT_EQ(b.autoClamp1, c.autoClamp);
        EXPECT_EQ(b.autoClampTime1, c.duration);
        // The configuration frame has to be the last one written and match the settings held by
        // the device, so that box and device agree.
        EXPECT_EQ(m_wire->Written().back(), MakeConfigFrame(b)) << "the box is told";
    }
}

}  // namespace
