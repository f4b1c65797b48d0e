// The machine outputs and monitor inputs pages on a container of machine
// records, driven through their buttons, lists and the real number pad:
// the paired outputs of the older hardware, the fail-reset and channel
// cycles, the offered input functions, the home-pulse rule and the record
// bytes each save writes.
#include <gtest/gtest.h>

#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjConfigSC.h"
#include "Strivel/ConfigVZK/MachineOutputs.h"
#include "Strivel/ConfigVZK/MonInputs.h"
#include "Strivel/ConfigVZK/tests/ConfigTestKit.h"

using namespace configtest;
using O = CDlgMIOutput;
using P = CDlgMachineInterface;
using I = CMonInputs;
using F = CObjConfigMachineOutputs;

namespace {

using Calls = std::vector<std::pair<unsigned, ui::LPARAM>>;

// Fixture for both machine pages. The outputs and the inputs each have one record for the whole
// unit, and each page also looks at the other's: inputs in use limit the fail resets, and a fail
// reset by an input takes over that input's row.
class MachinePages : public ConfigTest {
protected:
    // Byte 2 of the unit is the hardware: 0 pairs the outputs, 2 gives six independent ones. Both
    // records are new, so tests change them before opening a page.
    void MakeMachine(int channels, uint8_t type, uint8_t hardware) {
        MakeUnit(channels, type);
        Unit().SetByte(2, hardware);
        container.m_spMachineOutputs = std::make_shared<CObjConfigMachineOutputs>();
        container.m_spMachineInputs = std::make_shared<CObjConfigMachineInputs>();
    }
    // The reference belongs to the record now in the container. After the container is reset and
    // MakeMachine has run again, call this again rather than keep the old reference.
    F& Outputs() { return *dynamic_cast<F*>(container.m_spMachineOutputs.get()); }
    CObjConfigMachineInputs& Inputs() { return *dynamic_cast<CObjConfigMachineInputs*>(container.m_spMachineInputs.get()); }
    // Records must be seeded before this call: LoadFromConfig fills the page's own m_Outputs, and
    // the tests then edit that copy until ConfirmSave.
    std::unique_ptr<P> OpenOutputs() {
        auto page = std::make_unique<P>(nullptr, nullptr);
        page->SetContainer(&container);
        page->LoadFromConfig();
        page->resize(654, 450);
        page->Create();
        return page;
    }
    // Same order as for the outputs; here the copy being edited is m_Rows.
    std::unique_ptr<I> OpenInputs() {
        auto page = std::make_unique<I>(nullptr, nullptr);
        page->SetContainer(&container);
        page->LoadFromConfig();
        page->resize(654, 450);
        page->Create();
        return page;
    }
};

TEST_F(MachinePages, OnTheOlderHardwareOutputsFiveAndSixFollowThreeAndOne) {
    MakeMachine(1, 1, 0);
    auto page = OpenOutputs();
    O& panel = page->Panel();
    EXPECT_FALSE(page->GetDlgItem(P::IDC_OUTPUT5)->isVisible());
    EXPECT_FALSE(page->GetDlgItem(P::IDC_OUTPUT6)->isVisible());
    // On hardware 0 one button stands for the pair, so output 5 has no button of its own and the
    // label of 3 names both.
    EXPECT_EQ(page->GetDlgItemText(P::IDC_OUTPUT3), "3 & 3H");
    ASSERT_TRUE(uitest::Click(*page, P::IDC_OUTPUT3));
    ASSERT_TRUE(Choose(panel, O::IDC_FUNCTION, MI_OUT_FAIL));
    ASSERT_TRUE(uitest::Click(panel, O::IDC_FAIL_RESET));  // Keypad
    EXPECT_EQ(panel.GetDlgItemText(O::IDC_FAIL_RESET), "Keypad");
    // m_Outputs counts from 0: index 4 is output 5, which must mirror index 2, output 3, in
    // function, reset and duration.
    EXPECT_EQ(panel.m_Outputs[4].function, MI_OUT_FAIL);
    EXPECT_EQ(panel.m_Outputs[4].resetValue, MI_RESET_KEYPAD);
    EXPECT_EQ(panel.m_Outputs[4].duration, panel.m_Outputs[2].duration);
    EXPECT_EQ(panel.m_Outputs[3].function, MI_OUT_DISABLED) << "output 4 has no partner";

    // Hardware 2: six independent outputs.
    container = {};
    MakeMachine(1, 1, 2);
    auto independent = OpenOutputs();
    EXPECT_TRUE(independent->GetDlgItem(P::IDC_OUTPUT5)->isVisible());
    EXPECT_EQ(independent->GetDlgItemText(P::IDC_OUTPUT1), "1");
    ASSERT_TRUE(uitest::Click(*independent, P::IDC_OUTPUT3));
    ASSERT_TRUE(Choose(independent->Panel(), O::IDC_FUNCTION, MI_OUT_FAIL));
    // The same choice on output 3 as above, but here output 5 stays disabled because nothing is
    // paired.
    EXPECT_EQ(independent->Panel().m_Outputs[4].function, MI_OUT_DISABLED);
}

// The full cycle is Time, Keypad, Pword, Input 1 to Input 4 and back to Time. Time is stored as 0
// and input n as 100 + n, so Input 3 gives 103.
TEST_F(MachinePages, TheFailResetButtonSkipsInputsInUseAndWireChopHasNoInputs) {
    struct Case {
        const char* name;
        uint8_t function;
        std::vector<int> inputsInUse;
        int presses;
        const char* shown;
        uint8_t value;
    };
    // With inputs 1 and 2 in use, three presses give Keypad, Pword, Input 3. With all four in use
    // the third press falls through to Time. With none in use, six presses reach Input 4.
    const Case cases[] = {
        {"Pword to Input 3 past inputs 1 and 2", MI_OUT_FAIL, {0, 1}, 3, "Input 3", 103},
        {"every input in use: back to Time", MI_OUT_FAIL, {0, 1, 2, 3}, 3, "Time", 0},
        {"fail reset by input 4", MI_OUT_FAIL, {}, 6, "Input 4", 104},
        {"wire chop: Time, Keypad, Pword, Time", MI_OUT_WIRECHOP, {}, 3, "Time", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        MakeMachine(1, 1, 2);
        // Any function other than disabled would do to occupy the input; rows count from 0, so row
        // 0 is input 1.
        for (int r : c.inputsInUse) Inputs().SetInput(r, MI_IN_LEARN_ALL, 0, 500, 0);
        Outputs().Set(0, F::kFailReset, MI_RESET_TIME);  // a new record resets output 1 at the keypad
        Outputs().Set(0, F::kResetChoice, 0);
        auto page = OpenOutputs();
        O& panel = page->Panel();
        ASSERT_TRUE(Choose(panel, O::IDC_FUNCTION, c.function));
        for (int i = 0; i < c.presses; ++i) ASSERT_TRUE(uitest::Click(panel, O::IDC_FAIL_RESET));
        EXPECT_EQ(panel.GetDlgItemText(O::IDC_FAIL_RESET), c.shown);
        EXPECT_EQ(panel.m_Outputs[0].resetValue, c.value);
        EXPECT_EQ(panel.GetDlgItem(O::IDC_DURATION)->isEnabled(), c.value == 0) << "only a timed output has a duration";
    }
}

TEST_F(MachinePages, TheChannelButtonCyclesTheChannelsOfTheUnit) {
    struct Case {
        const char* name;
        uint8_t type, value1, mode;
        std::vector<const char*> shown;  // after each press
    };
    // Each list starts after channel 1, the first one shown, and ends when the button is back at
    // it; "All" comes after the last channel.
    const Case cases[] = {
        {"two channels (type 12)", 12, 1, 0, {"2", "All", "1"}},
        {"type 3", 3, 1, 0, {"2", "3", "All", "1"}},
        {"type 10 with four channels in use", 10, 4, 0, {"2", "3", "4", "All", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        MakeMachine(1, c.type, 2);
        // Byte 1 decides the number of channels for type 10, where 4 gives four. Types 12 and 3
        // offer two and three although it holds 1.
        Unit().SetByte(1, c.value1);
        auto page = OpenOutputs();
        O& panel = page->Panel();
        ASSERT_TRUE(Choose(panel, O::IDC_FUNCTION, MI_OUT_PASS));
        for (const char* expected : c.shown) {
            ASSERT_TRUE(uitest::Click(panel, O::IDC_CHANNEL));
            EXPECT_EQ(panel.GetDlgItemText(O::IDC_CHANNEL), expected);
        }
    }
    // A one-channel KRM unit without multiple references: the channel is fixed.
    container = {};
    MakeMachine(1, 1, 2);
    auto fixed = OpenOutputs();
    EXPECT_FALSE(fixed->Panel().GetDlgItem(O::IDC_CHANNEL)->isEnabled());
}

TEST_F(MachinePages, AUnitModeOutputServesEveryChannel) {
    MakeMachine(2, 12, 2);
    auto page = OpenOutputs();
    O& panel = page->Panel();
    // Choosing this function forces the channel to "All" and locks the button, since the output is
    // not tied to one channel.
    ASSERT_TRUE(Choose(panel, O::IDC_FUNCTION, MI_OUT_UNIT_MODE));
    EXPECT_EQ(panel.GetDlgItemText(O::IDC_CHANNEL), "All");
    EXPECT_FALSE(panel.GetDlgItem(O::IDC_CHANNEL)->isEnabled());
    EXPECT_EQ(panel.GetDlgItemText(O::IDC_DURATION), "0 ms");
    // Entries gives the function codes behind the list items, not their texts.
    EXPECT_EQ(Entries(panel, O::IDC_FUNCTION), (std::vector<int>{0, 1, 2, 3, 6, 9}))
        << "type 12: no Learn, WireChop, Sigma Fail or Critical Fail";
}

TEST_F(MachinePages, DurationDelayAndChopStationKeepTheirRanges) {
    struct Case {
        const char* name;
        uint8_t function;
        int control;
        const char* typed;
        const char* refusal;
    };
    // 30000 and 30001 sit on either side of the upper limit, which shows that the limit itself is
    // still accepted.
    const Case cases[] = {
        {"duration 30000", MI_OUT_PASS, O::IDC_DURATION, "30000", ""},
        {"duration 30001", MI_OUT_PASS, O::IDC_DURATION, "30001", "Parameter must be within range: 0 to 30000"},
        {"delay 5001", MI_OUT_PASS, O::IDC_DELAY, "5001", "Parameter must be within range: 0 to 5000"},
        {"chop station 17", MI_OUT_WIRECHOP, O::IDC_CHOP_STATION, "17", "Parameter must be within range: 0 to 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        MakeMachine(1, 1, 2);
        auto page = OpenOutputs();
        O& panel = page->Panel();
        ASSERT_TRUE(Choose(panel, O::IDC_FUNCTION, c.function));
        // Copied after the function is chosen, because that choice may set values of its own; only
        // the pad entry may then make a difference.
        const O::Output before = panel.m_Outputs[0];
        EXPECT_EQ(EnterOnPad(panel, c.control, c.typed), c.refusal);
        // A refused entry must leave all three numbers alone, not just the one typed.
        if (*c.refusal) {
            EXPECT_EQ(panel.m_Outputs[0].duration, before.duration);
            EXPECT_EQ(panel.m_Outputs[0].delay, before.delay);
            EXPECT_EQ(panel.m_Outputs[0].chopStation, before.chopStation);
        }
    }
}

TEST_F(MachinePages, SavingWritesEveryEntryAndSendsTheOutputsOnce) {
    MakeMachine(1, 1, 2);
    RecordingHost host({UM_CONFIG_CHANGED_MACHINE_IO});
    auto page = OpenOutputs();
    O& panel = page->Panel();
    // Output 2: Fail with a keypad reset, then Pass: timed again with no delay.
    ASSERT_TRUE(uitest::Click(*page, P::IDC_OUTPUT2));
    ASSERT_TRUE(Choose(panel, O::IDC_FUNCTION, MI_OUT_FAIL));
    ASSERT_TRUE(uitest::Click(panel, O::IDC_FAIL_RESET));
    // Pass has no keypad reset, so the change of function has to clear the one set under Fail.
    // Otherwise it would be saved with the output.
    ASSERT_TRUE(Choose(panel, O::IDC_FUNCTION, MI_OUT_PASS));
    EXPECT_EQ(panel.m_Outputs[1].resetValue, 0);
    EXPECT_EQ(panel.m_Outputs[1].timed, 1);
    // Output 6: Fail, 250 ms, normally closed.
    ASSERT_TRUE(uitest::Click(*page, P::IDC_OUTPUT6));
    ASSERT_TRUE(Choose(panel, O::IDC_FUNCTION, MI_OUT_FAIL));
    // Possible only because this output still resets by time; with another reset the duration
    // button is disabled.
    EXPECT_EQ(EnterOnPad(panel, O::IDC_DURATION, "250"), "");
    EXPECT_EQ(EnterOnPad(panel, O::IDC_DELAY, "40"), "");
    ASSERT_TRUE(uitest::Click(panel, O::IDC_RELAY));
    EXPECT_TRUE(host.seen.empty()) << "nothing reaches the record before the save";
    NextBoxAnswers(kBoxYes);
    ASSERT_TRUE(page->ConfirmSave());

    // Entry turns an output index, counted from 0, into the offset of its bytes in the block, so 1
    // and 5 are outputs 2 and 6.
    const size_t e1 = F::Entry(1), e5 = F::Entry(5);
    const auto& b = Outputs().m_Block;
    EXPECT_EQ(b[e1 + F::kFunction], MI_OUT_PASS);
    EXPECT_EQ(b[e5 + F::kFunction], MI_OUT_FAIL);
    EXPECT_EQ(b[e5 + F::kContact], 1);
    EXPECT_EQ(b[e5 + F::kConsecutive], 1) << "a Fail output counts at least one sigma fail";
    // The duration takes two bytes, low byte first: 250 gives 250 and 0.
    EXPECT_EQ(b[e5 + F::kDuration], 250 & 0xFF);
    EXPECT_EQ(b[e5 + F::kDuration + 1], 250 >> 8);
    EXPECT_EQ(b[e5 + F::kDelay], 40);
    EXPECT_EQ(b[e5 + F::kFailReset], MI_RESET_TIME);
    // Two outputs were changed, but they share one record, so a single report is enough.
    EXPECT_EQ(host.CallsL(), (Calls{{UM_CONFIG_CHANGED_MACHINE_IO, 0}}));
    // No answer is queued here: the first save must have cleared the modified state, and the count
    // of reports stays at one.
    EXPECT_TRUE(page->ConfirmSave()) << "saved: no second question";
    EXPECT_EQ(host.seen.size(), 1u);
}

TEST_F(MachinePages, TheInputListsOfferOnlyWhatTheMonitorAccepts) {
    struct Case {
        const char* name;
        uint8_t type, mode;
        std::vector<std::pair<int, uint32_t>> others;  // (row, function)
        int row;
        std::vector<uint32_t> offered;
    };
    // What a row offers depends on the other rows and on the mode. A firing pulse or home pulse
    // used elsewhere drops out on these one-channel units. In random mode the BCD inputs come
    // strictly in turn, each one offered only once the one before it is in use, and the firing
    // pulse is not offered.
    const Case cases[] = {
        {"type 1, another firing pulse", 1, 0, {{0, MI_IN_FIRING_PULSE}}, 1, {0, MI_IN_LEARN_ALL}},
        {"type 1, nothing else", 1, 0, {}, 1, {0, MI_IN_LEARN_ALL, MI_IN_FIRING_PULSE}},
        {"type 12, tool capture and firing pulse", 12, 0, {{0, MI_IN_TOOL_CAPTURE}, {1, MI_IN_FIRING_PULSE}}, 2, {0}},
        {"random: BCD 1 first", 1, 2, {}, 1, {0, MI_IN_LEARN_ALL, MI_IN_BCD1}},
        {"random: BCD 2 after BCD 1", 1, 2, {{0, MI_IN_BCD1}}, 1, {0, MI_IN_LEARN_ALL, MI_IN_BCD2}},
        {"random: BCD 3 after BCD 2", 1, 2, {{0, MI_IN_BCD1}, {1, MI_IN_BCD2}}, 2, {0, MI_IN_LEARN_ALL, MI_IN_BCD3}},
        {"sequence: one home pulse", 1, 1, {{0, MI_IN_HOME_PULSE}}, 1, {0, MI_IN_LEARN_ALL, MI_IN_FIRING_PULSE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        MakeMachine(1, c.type, 2);
        // Byte 100 is the reference mode: 1 for sequence, 2 for random; 0 is neither.
        Unit().SetByte(100, c.mode);
        for (auto [r, f] : c.others) Inputs().SetInput(r, f, 0, 500, 0);
        auto page = OpenInputs();
        // The list is opened before it is read, so that its entries reflect the other rows as they
        // stand now.
        page->OpenList(c.row);
        std::vector<uint32_t> listed;
        // Rows count from 0 but control numbers from 1, hence row + 1.
        for (int d : Entries(*page, I::IDC_FUNCTION + c.row + 1)) listed.push_back(uint32_t(d));
        EXPECT_EQ(listed, c.offered);
    }
}

TEST_F(MachinePages, ChoosingAFunctionSetsItsDefaults) {
    struct Case {
        const char* name;
        uint8_t mode;
        uint32_t function, storedTimeout;
        uint32_t timeout;
        int32_t logic;
        bool logicShown, timeoutShown;
    };
    // A time-out of 0 is replaced by the function's default, 1000 for the firing pulse and 500 for
    // learn all, while a stored 700 stays. BCD 2 uses neither field: the time-out stays 0, the
    // logic becomes -1 and both buttons are hidden.
    const Case cases[] = {
        {"firing pulse on time-out 0", 0, MI_IN_FIRING_PULSE, 0, 1000, 0, true, true},
        {"learn all on time-out 0", 0, MI_IN_LEARN_ALL, 0, 500, 0, true, true},
        {"a stored time-out is kept", 0, MI_IN_FIRING_PULSE, 700, 700, 0, true, true},
        {"BCD 2 has no logic", 2, MI_IN_BCD2, 0, 0, -1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        MakeMachine(1, 1, 2);
        Unit().SetByte(100, c.mode);
        // Input 1 holds BCD 1 in every case, because BCD 2 can only follow it.
        Inputs().SetInput(0, MI_IN_BCD1, 0, 500, 0);
        // The row starts disabled but with a time-out in its record, which is what the default
        // rule looks at.
        Inputs().SetInput(1, MI_IN_DISABLED, 0, c.storedTimeout, 0);
        auto page = OpenInputs();
        page->ChooseFunction(1, c.function);
        EXPECT_EQ(page->m_Rows[1].timeout, c.timeout);
        EXPECT_EQ(page->m_Rows[1].logic, c.logic);
        EXPECT_EQ(page->GetDlgItem(I::IDC_LOGIC + 2)->isVisible(), c.logicShown);
        EXPECT_EQ(page->GetDlgItem(I::IDC_TIMEOUT + 2)->isVisible(), c.timeoutShown);
        EXPECT_TRUE(page->IsModified());
    }
}

TEST_F(MachinePages, TheTimeoutRangeFollowsTheFunction) {
    struct Case {
        uint32_t function;
        const char* typed;
        const char* refusal;
    };
    // The same 30000 is fine for learn all and too long for the firing pulse, so the range must be
    // taken from the row's function.
    const Case cases[] = {{MI_IN_LEARN_ALL, "30000", ""},
                          {MI_IN_FIRING_PULSE, "30000", "Parameter must be within range: 50 to 5000"},
                          {MI_IN_FIRING_PULSE, "40", "Parameter must be within range: 50 to 5000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        container = {};
        MakeMachine(1, 1, 2);
        Inputs().SetInput(0, c.function, 0, 500, 0);
        auto page = OpenInputs();
        EXPECT_EQ(EnterOnPad(*page, I::IDC_TIMEOUT + 1, c.typed), c.refusal);
        // After a refusal the row keeps the 500 it was loaded with.
        EXPECT_EQ(page->m_Rows[0].timeout, *c.refusal ? 500u : 30000u);
    }
}

TEST_F(MachinePages, TwoHomePulsesKeepThePageOpenAndWriteNothing) {
    MakeMachine(1, 1, 2);
    // Sequence mode is where the home pulse belongs. Both are put straight into the record, since
    // the list would not offer a second one.
    Unit().SetByte(100, 1);
    Inputs().SetInput(0, MI_IN_HOME_PULSE, 0, 500, 0);
    Inputs().SetInput(1, MI_IN_HOME_PULSE, 0, 500, 0);
    // A copy of the bytes, not a reference, so that any write by the save would show up in the
    // comparison.
    const auto before = Inputs().m_Block;
    RecordingHost host({UM_CONFIG_CHANGED_INPUTS});
    auto page = OpenInputs();
    QString seen;
    NextBoxAnswers(kBoxOk, &seen);
    // The test has edited nothing, and the save is still refused: the home-pulse rule is checked
    // on the rows as loaded too, not only after a change.
    EXPECT_FALSE(page->ConfirmSave());
    EXPECT_EQ(seen, "Cannot have more than one Home Pulse.");
    EXPECT_EQ(Inputs().m_Block, before);
    EXPECT_TRUE(host.seen.empty());
}

TEST_F(MachinePages, AnInputUsedForAFailResetShowsThatInPlaceOfItsList) {
    MakeMachine(1, 1, 2);
    Outputs().Set(0, F::kFunction, MI_OUT_FAIL);
    // 102 is a fail reset by input 2, which is row 1 and so control number base + 2. Input 1 is
    // free and keeps its list.
    Outputs().Set(0, F::kFailReset, 102);
    auto page = OpenInputs();
    EXPECT_FALSE(page->GetDlgItem(I::IDC_FUNCTION + 2)->isVisible());
    EXPECT_TRUE(page->GetDlgItem(I::IDC_FAIL_RESET + 2)->isVisible());
    EXPECT_EQ(page->GetDlgItemText(I::IDC_FAIL_RESET + 2), "Fail Reset");
    EXPECT_TRUE(page->GetDlgItem(I::IDC_FUNCTION + 1)->isVisible());
}

TEST_F(MachinePages, SavingBcdInputsWritesTheReferenceCountAndClearsFailResets) {
    MakeMachine(1, 1, 2);
    // Random mode, in which BCD inputs pick the reference.
    Unit().SetByte(100, 2);
    Outputs().Set(0, F::kFunction, MI_OUT_FAIL);
    Outputs().Set(0, F::kFailReset, MI_RESET_KEYPAD);
    RecordingHost host({UM_CONFIG_CHANGED_INPUTS, UM_CONFIG_CHANGED_MACHINE_IO, UM_SEND_CONFIG_ALL});
    auto page = OpenInputs();
    // BCD 1 goes first, as BCD 2 is accepted only after it.
    page->ChooseFunction(0, MI_IN_BCD1);
    page->ChooseFunction(1, MI_IN_BCD2);
    page->m_Rows[0].delay = 120;  // delays are kept whatever the function
    NextBoxAnswers(kBoxYes);
    ASSERT_TRUE(page->ConfirmSave());
    // Record 36: entries of 15 bytes, delays at 61 + 2k.
    const auto& b = Inputs().m_Block;
    // With 15 bytes to an entry, the function of input 1 is at 0 and that of input 2 at 15. The
    // delay of row 0 is at 61 + 2 * 0, and 120 fits in its low byte.
    EXPECT_EQ(b[0], MI_IN_BCD1);
    EXPECT_EQ(b[15], MI_IN_BCD2);
    EXPECT_EQ(Inputs().Logic(1), -1) << "BCD 2 has no logic";
    EXPECT_EQ(b[61], 120);
    // Two BCD inputs can tell 2 * 2 = 4 references apart, and that count goes into the unit
    // record.
    EXPECT_EQ(Unit().GetByte(110), 4);
    EXPECT_EQ(Outputs().Get(0, F::kFailReset), 0) << "a BCD unit has no fail reset";
    // Saving the inputs also changed the outputs record and the unit record, so all three reports
    // go out, in this order.
    EXPECT_EQ(host.CallsL(), (Calls{{UM_CONFIG_CHANGED_INPUTS, 0}, {UM_CONFIG_CHANGED_MACHINE_IO, 0}, {UM_SEND_CONFIG_ALL, 0}}));
}

TEST_F(MachinePages, TheSignatureButtonKeepsItsChannelWhenEveryOtherIsTaken) {
    MakeMachine(2, 2, 2);
    // Both channels are taken: input 1 watches channel 0 and input 2 channel 1, the last argument.
    Inputs().SetInput(0, MI_IN_FIRING_PULSE, 0, 500, 0);
    Inputs().SetInput(1, MI_IN_FIRING_PULSE, 0, 500, 1);
    auto page = OpenInputs();
    ASSERT_TRUE(page->GetDlgItem(I::IDC_SIGNATURE + 1)->isVisible());
    ASSERT_TRUE(uitest::Click(*page, I::IDC_SIGNATURE + 1));
    EXPECT_EQ(page->m_Rows[0].channel, 0) << "channel 2 is the other input's";
    // Learn all no longer claims channel 1 for a firing pulse, so the next press can move input 1
    // to it; the button counts from 1 and shows "2".
    page->ChooseFunction(1, MI_IN_LEARN_ALL);
    ASSERT_TRUE(uitest::Click(*page, I::IDC_SIGNATURE + 1));
    EXPECT_EQ(page->GetDlgItemText(I::IDC_SIGNATURE + 1), "2");
}

}  // namespace
