// The channel block: its reset state, the stored state record, the input and
// output assignments, group holds and waits, and posting to the clients.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "RecordTestUtil.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ChannelBase.h"

using rectest::Hex;

namespace {

// Builds a block ready for a test. The unit mode has to be in place before ResetState, which
// derives modeNotice from it: 100 for mode 11, 10 for mode 2.
std::unique_ptr<CChannelBase> Block(int32_t unitMode, uint8_t groups) {
    auto b = std::make_unique<CChannelBase>();
    b->m_nBlockUnitMode = unitMode;
    b->m_nGroups = groups;
    b->m_nOutputCount = 6;
    b->ResetState();
    return b;
}

// A slot reads as the pointer it holds, an empty one (never set, reset or
// given null) as null, also while another thread keeps replacing it.
TEST(SharedSlot, ReadsWhatWasLastStoredEmptyOrNot) {
    CSharedSlot<int> slot;
    EXPECT_FALSE(slot);
    EXPECT_EQ(slot.load(), nullptr);
    auto one = std::make_shared<int>(1);
    slot = one;
    EXPECT_TRUE(slot);
    EXPECT_EQ(slot.load(), one);
    // Amend applies the change to a copy, stores that copy and returns it, which is why the object
    // behind one still reads 1.
    const auto two = slot.Amend([](int& v) { v = 2; });
    EXPECT_EQ(slot.load(), two);
    EXPECT_EQ(*one, 1) << "a reader keeps the object it took";
    slot.reset();
    EXPECT_FALSE(slot);
    EXPECT_EQ(slot.load(), nullptr);
    slot = std::shared_ptr<int>();
    EXPECT_FALSE(slot);

    // The writer stores odd numbers and empties the slot on even turns, so a reader may see null
    // or an odd value; anything else would be a torn or freed object.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) {
            if (i % 2) slot = std::make_shared<int>(i);
            else slot.reset();
        }
    });
    for (int i = 0; i < 20000; ++i) {
        // The loaded pointer shares ownership, so the value stays alive while it is read even if
        // the writer replaces it meanwhile.
        const auto held = slot.load();
        if (held) {
            EXPECT_EQ(*held % 2, 1) << "only odd values were stored";
        }
    }
    // The flag must be set before the join, or the writer would never end. Only after the join is
    // the slot still enough for two separate reads of it to be compared.
    stop = true;
    writer.join();
    EXPECT_EQ(slot.load() == nullptr, !slot);
}

TEST(ChannelBase, ResetState) {
    auto b = Block(11, 1);
    // Dirties fields in several tables first, so that the values checked below come from the
    // second reset and not from construction.
    b->m_ChannelRec[4].goodCount = 9;
    b->m_ChannelRec[4].passEvent = 1;
    b->m_bFirstCurve[7] = 0;
    b->m_nHomeInput[1] = 2;
    b->ResetState();
    for (const auto& r : b->m_ChannelRec) {
        EXPECT_EQ(r.startIndexMode, 2);
        EXPECT_EQ(r.startThreshold, 100);
        EXPECT_EQ(r.learningState, 2);
        EXPECT_EQ(r.reserved14, 2);
        EXPECT_EQ(r.modeNotice, 100) << "unit mode 11";
        EXPECT_EQ(r.goodCount, 0);
        EXPECT_EQ(r.passEvent, 0);
    }
    for (int v : b->m_nOutputMap) EXPECT_EQ(v, -1);
    for (uint8_t f : b->m_bFirstCurve) EXPECT_EQ(f, 1);
    // All three table entries are reset although the block has one group. Input 0 is a real input,
    // so "none" is -1 for the firing pulse and 0xFF for home, tool and capture.
    for (int g = 0; g < 3; ++g) {
        EXPECT_EQ(b->m_FiringPulseInput[g].input, -1);
        EXPECT_EQ(b->m_nHomeInput[g], 0xFF);
        EXPECT_EQ(b->m_nToolInput[g], 0xFF);
        EXPECT_EQ(b->m_nCaptureInput[g], 0xFF);
        EXPECT_EQ(b->m_nGroupCapture[g], 2);
    }
    EXPECT_EQ(b->m_nLearnAllInput, -1);
    EXPECT_EQ(b->m_nBcdInput, 0xFF);
    for (int s : b->m_nLatchState) EXPECT_EQ(s, -1) << "no output starts latched";
    ASSERT_TRUE(b->m_spPartProfile.load());
    // A second unit mode shows that modeNotice depends on the mode and is not a fixed default.
    EXPECT_EQ(Block(2, 2)->m_ChannelRec[0].modeNotice, 10);
}

// Fields get distinct values so that a swapped pair shows up in the bytes; numbers are stored with
// the lowest byte first.
TEST(ChannelBase, StateRecordIsStoredAtItsOffsets) {
    ChannelStateRecord r;
    r.learnStartPeak = 0x01020304;
    r.startIndexMode = 3;
    r.startThreshold = -1;
    r.learningState = 7;
    r.goodCount = 0x11;
    r.badCount = 0x22;
    r.modeNotice = 99;
    r.channelEnabled = 1;
    r.passEvent = 0xA1;
    r.postLearnCountdown = 0xA4;
    r.channelValue = 3000000;
    r.criticalFailEvent = 0xB3;
    r.rangeCode = 125;
    r.channelState = 3;
    r.steadyFail = 1;
    r.reserved48[29] = 0xEE;
    strivel::ByteWriter w;
    AppendChannelState(w, r);
    const std::string b = w.Str();
    // Stops here on a wrong size, because the slices below reach up to byte 77.
    ASSERT_EQ(b.size(), 78u);
    struct Case {
        size_t offset, length;
        const char* hex;
    };
    // For example, 3000000 is 0x2DC6C0 and is stored at 38 as C0 C6 2D 00; the last reserved byte
    // sits at 48 + 29 = 77, the end of the 78-byte record.
    const Case cases[] = {
        {1, 4, "04 03 02 01"}, {5, 4, "03 00 00 00"}, {9, 4, "FF FF FF FF"}, {13, 1, "07"},
        {18, 4, "11 00 00 00"}, {22, 4, "22 00 00 00"}, {26, 4, "63 00 00 00"}, {30, 4, "01 00 00 00"},
        {34, 1, "A1"}, {37, 1, "A4"}, {38, 4, "C0 C6 2D 00"}, {43, 1, "B3"}, {44, 1, "7D"},
        {46, 1, "03"}, {47, 1, "01"}, {77, 1, "EE"},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(b.substr(c.offset, c.length)), c.hex) << c.offset;

    // Comparing the bytes written again, instead of single fields, also covers the stored fields
    // that the table above leaves out.
    ChannelStateRecord back;
    strivel::ByteReader in(b);
    ASSERT_TRUE(ReadChannelState(in, back));
    strivel::ByteWriter again;
    AppendChannelState(again, back);
    EXPECT_EQ(again.Str(), b);

    ChannelStateRecord kept;
    kept.goodCount = 5;
    strivel::ByteReader shortIn(b.substr(0, 77));
    EXPECT_FALSE(ReadChannelState(shortIn, kept));
    EXPECT_EQ(kept.goodCount, 5) << "a short record leaves the state as it was";

    // The group record is 41 bytes long and starts with prompt and lastOutputEvent, one byte each.
    stGroupRecord g;
    g.prompt = 4;
    g.lastOutputEvent = 7;
    strivel::ByteWriter gw;
    AppendGroupRecord(gw, g);
    EXPECT_EQ(gw.Size(), 41u);
    EXPECT_EQ(Hex(gw.Str().substr(0, 2)), "04 07");
}

// The map is indexed by function * 20 + channel and holds the number of the output that serves the
// pair, or -1 for none.
TEST(ChannelBase, OutputMap) {
    auto b = Block(2, 2);
    auto outputs = std::make_shared<CObjConfigMachineOutputs>();
    // Starts with every output disabled, so that only the three definitions set below can reach
    // the map.
    for (int k = 0; k < 6; ++k) outputs->Set(k, CObjConfigMachineOutputs::kFunction, MI_OUT_DISABLED);
    // Channel 254 stands for all channels: output 0 is entered for the fail function of each of
    // the 20 channels.
    outputs->Set(0, CObjConfigMachineOutputs::kChannel, 254);
    outputs->Set(0, CObjConfigMachineOutputs::kFunction, MI_OUT_FAIL);
    outputs->Set(3, CObjConfigMachineOutputs::kChannel, 7);
    outputs->Set(3, CObjConfigMachineOutputs::kFunction, MI_OUT_PASS);
    outputs->Set(5, CObjConfigMachineOutputs::kChannel, 40);  // no such channel: ignored
    outputs->Set(5, CObjConfigMachineOutputs::kFunction, MI_OUT_READY);
    b->SetMachineOutputs(outputs);
    for (int c = 0; c < 20; ++c) EXPECT_EQ(b->m_nOutputMap[MI_OUT_FAIL * 20 + c], 0) << c;
    EXPECT_EQ(b->m_nOutputMap[MI_OUT_PASS * 20 + 7], 3);
    EXPECT_EQ(b->m_nOutputMap[MI_OUT_PASS * 20 + 6], -1);
    for (int c = 0; c < 20; ++c) EXPECT_EQ(b->m_nOutputMap[MI_OUT_READY * 20 + c], -1);
    EXPECT_EQ(b->m_spMachineOutputs.load(), outputs);

    // The map is rebuilt from nothing on each call: with one output walked, the entry that output
    // 3 had for channel 7 is gone and not left over.
    b->m_nOutputCount = 1;  // only the first definition is walked
    b->SetMachineOutputs(outputs);
    EXPECT_EQ(b->m_nOutputMap[MI_OUT_PASS * 20 + 7], -1);
}

TEST(ChannelBase, InputAssignment) {
    auto b = Block(2, 2);
    // Both references start unset at -1, so that the change to 10 further down can be told from a
    // value that was there before.
    b->m_nCurReference[0] = -1;
    b->m_nCurReference[1] = -1;
    auto in = std::make_shared<CObjConfigMachineInputs>();
    // The arguments after the function are polarity, value and group, as the checks on group 1 and
    // the later calls show. For the learn-all input the value is its delay.
    in->SetInput(0, MI_IN_FIRING_PULSE, 1, 700, 1);
    in->SetInput(1, MI_IN_HOME_PULSE, 0, 500, 0);
    in->SetInput(2, MI_IN_TOOL_PULSE, 0, 500, 2);  // groups above 1 count as 0
    in->SetInput(3, MI_IN_LEARN_ALL, 0, 1500, 0);
    b->SetMachineInputs(in);
    EXPECT_EQ(b->m_FiringPulseInput[1].input, 0);
    EXPECT_EQ(b->m_FiringPulseInput[1].polarity, 1);
    EXPECT_EQ(b->m_FiringPulseInput[1].value, 700);
    EXPECT_EQ(b->m_nHomeInput[0], 1);
    EXPECT_EQ(b->m_nToolInput[0], 2);
    EXPECT_EQ(b->m_nLearnAllInput, 3);
    EXPECT_EQ(b->m_nLearnAllDelay, 1500);
    EXPECT_EQ(b->m_nBcdInput, 0xFF);

    // The firing input moves to group 0: group 1 loses it, its unset reference becomes 10.
    auto moved = std::make_shared<CObjConfigMachineInputs>(*in);
    moved->SetInput(0, MI_IN_FIRING_PULSE, 0, 300, 0);
    // Input 1 turns from home pulse into tool capture: it is no home input any more.
    moved->SetInput(1, MI_IN_TOOL_CAPTURE, 0, 500, 1);
    moved->SetInput(3, MI_IN_BCD1, -1, 0, 0);
    // Input 3 has changed from learn-all to BCD, so learn-all must fall back to -1 while BCD takes
    // 3; an input's earlier function does not survive a new assignment.
    b->SetMachineInputs(moved);
    EXPECT_EQ(b->m_FiringPulseInput[0].input, 0);
    EXPECT_EQ(b->m_FiringPulseInput[1].input, -1);
    EXPECT_EQ(b->m_nCurReference[1], 10);
    EXPECT_EQ(b->m_nCurReference[0], -1) << "the group that keeps the input keeps its reference";
    EXPECT_EQ(b->m_nHomeInput[0], 0xFF) << "no stale home input";
    EXPECT_EQ(b->m_nCaptureInput[1], 1);
    EXPECT_EQ(b->m_nLearnAllInput, -1);
    EXPECT_EQ(b->m_nBcdInput, 3);

    // Disabling every input leaves no assignment.
    b->SetMachineInputs(std::make_shared<CObjConfigMachineInputs>());
    EXPECT_EQ(b->m_FiringPulseInput[0].input, -1);
    EXPECT_EQ(b->m_nToolInput[0], 0xFF);
    EXPECT_EQ(b->m_nCaptureInput[1], 0xFF);
    EXPECT_EQ(b->m_nBcdInput, 0xFF);

    // A firing input for a group outside the tables is refused.
    auto wild = std::make_shared<CObjConfigMachineInputs>();
    wild->SetInput(0, MI_IN_FIRING_PULSE, 0, 100, 9);
    b->SetMachineInputs(wild);
    // Group 9 is dropped altogether, unlike the tool pulse above, whose group 2 was counted as 0.
    for (int g = 0; g < 3; ++g) EXPECT_EQ(b->m_FiringPulseInput[g].input, -1);
}

TEST(ChannelBase, HoldsWaitsAndLatches) {
    auto b = Block(2, 2);
    // A hold wins over a start: while group 1 is held, SetGroupRunning has no effect, and after
    // the release it has to be called again.
    b->SetGroupHeld(1, 1, true);
    EXPECT_EQ(b->IsGroupHeld(1), 1);
    EXPECT_EQ(b->m_bGroupRunning[1], 0);
    b->SetGroupRunning(1, true);
    EXPECT_EQ(b->m_bGroupRunning[1], 0) << "a held group stays stopped";
    b->SetGroupHeld(0, 1, false);
    b->SetGroupRunning(1, true);
    EXPECT_EQ(b->m_bGroupRunning[1], 1);
    b->SetGroupRunning(7, true);  // outside the tables: nothing
    EXPECT_EQ(b->IsGroupHeld(7), 0);

    b->SetGroupHeld(1, 1, true);
    // From here on ClearInputWait is tried against each obstacle in turn. Channel 1 belongs to
    // group 1 in this two-group block, so a latch set by that channel's result blocks the group.
    b->m_bGroupFault[1] = 1;
    b->m_nLatchState[2] = 1;  // latched until input 2, by channel 1's result
    b->m_nLatchChannel[2] = 1;
    EXPECT_FALSE(b->ClearInputWait(1));
    EXPECT_EQ(b->m_bGroupHeld[1], 1) << "a pending latch changes nothing";
    b->m_nLatchState[2] = 102;  // latched until the operator's reset: not an input latch
    // With the latch out of the way, the waiting input alone must still block the group, and
    // HasInputAssignment reports that same wait.
    b->m_bInputWait[1][4] = 1;
    EXPECT_TRUE(b->HasInputAssignment(1));
    EXPECT_FALSE(b->ClearInputWait(1));
    b->m_bInputWait[1][4] = 0;
    // With nothing pending, one call releases the hold, starts the group and clears its fault.
    EXPECT_TRUE(b->ClearInputWait(1));
    EXPECT_EQ(b->m_bGroupHeld[1], 0);
    EXPECT_EQ(b->m_bGroupRunning[1], 1);
    EXPECT_EQ(b->m_bGroupFault[1], 0);
    // A group number outside the tables is answered with false.
    EXPECT_FALSE(b->ClearInputWait(3));

    // In a block with one group and nothing pending, a hold set directly is released by the first
    // call.
    auto single = Block(1, 1);
    single->m_bGroupHeld[0] = 1;
    EXPECT_TRUE(single->ClearInputWait(0));
    EXPECT_EQ(single->m_bGroupHeld[0], 0);
}

// A channel below the group count has the group of its own number. Channel 5 with two groups falls
// back to group 0, as does channel 1 when multi-reference is on. Channels outside 0 to 19 give
// 0xFF, which callers must not use as an index.
TEST(ChannelBase, GroupOfChannel) {
    struct Case {
        int32_t unitMode;
        uint8_t groups, multiRef;
        int channel;
        uint8_t group;
    };
    const Case cases[] = {
        {3, 3, 0, 2, 2}, {2, 2, 0, 1, 1}, {20, 2, 0, 1, 1}, {2, 2, 0, 5, 0}, {1, 1, 0, 0, 0},
        {10, 1, 0, 1, 0}, {2, 2, 1, 1, 0}, {3, 3, 0, 20, 0xFF}, {3, 3, 0, -1, 0xFF},
    };
    for (const auto& c : cases) {
        auto b = Block(c.unitMode, c.groups);
        b->m_bMultiReference = c.multiRef;
        EXPECT_EQ(b->GroupOfChannel(c.channel), c.group) << c.unitMode << "/" << c.channel;
    }
}

TEST(ChannelBase, PostingToTheClients) {
    auto b = Block(1, 1);
    CommandQueue a, bq;
    std::atomic<uint8_t> remote{0};
    b->m_pqOutA = &a;
    b->m_pqOutB = &bq;
    auto cmd = std::make_shared<CCmdMode>(150, 0);

    b->PostToClients(cmd);  // no remote flag pointer: A only
    remote = 1;
    // The block keeps a pointer to the flag and reads it at each post, so changing remote later
    // decides where the next command goes.
    b->m_pbRemoteConnected = &remote;
    b->PostToClients(cmd);
    remote = 0;
    b->PostToClients(cmd);
    CmdPtr got;
    // Of the three posts A received every one, while B got only the second, made while the flag
    // was 1.
    int inA = 0;
    while (a.try_dequeue(got)) {
        EXPECT_EQ(got, cmd);
        ++inA;
    }
    EXPECT_EQ(inA, 3);
    ASSERT_TRUE(bq.try_dequeue(got));
    EXPECT_EQ(got, cmd) << "the same object in both queues";
    EXPECT_FALSE(bq.try_dequeue(got));

    // The remote client counts as connected again, so the empty queue B below shows that resending
    // passes it over on purpose and not for want of a connection.
    remote = 1;
    b->m_spMachineInputs = std::make_shared<CObjConfigMachineInputs>();
    b->m_spMachineOutputs = std::make_shared<CObjConfigMachineOutputs>();
    b->ResendMachineInputs();
    ASSERT_TRUE(a.try_dequeue(got));
    EXPECT_EQ(got->Code(), CMD_CONFIG_MACHINE_INPUTS);
    EXPECT_EQ(got->m_nLength, 2u + 73);
    ASSERT_TRUE(a.try_dequeue(got));
    EXPECT_EQ(got->Code(), CMD_CONFIG_MACHINE_OUTPUTS);
    EXPECT_FALSE(bq.try_dequeue(got)) << "the machine I/O goes to queue A only";
}

TEST(ChannelBase, CaptureWindowsAndConfigResets) {
    auto b = Block(2, 2);
    auto time = std::make_shared<CObjConfigSCTime>(0);
    time->SetInt(0, 4000);   // window in samples
    time->SetInt(1, 250);    // share before the pulse, in thousandths
    time->SetInt(2, 30);
    b->m_spConfigTime[0] = time;
    // The window of 4000 samples is split by the share 250 / 1000: 1000 samples lead the pulse and
    // the remaining 3000 follow it.
    b->SetToolCaptureWindow(0);
    EXPECT_EQ(b->m_nCaptureLead[0], 1000);
    EXPECT_EQ(b->m_nCaptureTail[0], 3000);
    // The block holds this same record, so the second call can see the 10; the lead stays at 1000
    // because a window that is already set is kept.
    time->SetInt(0, 10);
    b->SetToolCaptureWindow(0);
    EXPECT_EQ(b->m_nCaptureLead[0], 1000) << "set only while both are 0";

    b->m_nSampleRate = 20000;
    auto in = std::make_shared<CObjConfigMachineInputs>();
    in->SetInput(2, MI_IN_FIRING_PULSE, 0, 150, 0);
    in->SetDelay(2, 5);
    b->SetMachineInputs(in);
    // At 20000 samples a second the input's value 150 gives 150 * 20 = 3000 and its delay 5 gives
    // 5 * 20 = 100; the third time value, 30, is added to the tail. Unlike the tool window, this
    // one replaces a tail that is already set.
    b->SetFiringCaptureWindow(0);
    EXPECT_EQ(b->m_nCaptureTail[0], 3000 + 30);
    EXPECT_EQ(b->m_nCaptureSpan[0], 100);
    // With a distance record present both figures double, to 6000 and 200, and the extra 30 is no
    // longer added.
    b->m_spConfigDistance[0] = std::make_shared<CObjConfigSCDistance>(0);
    b->SetFiringCaptureWindow(0);
    EXPECT_EQ(b->m_nCaptureTail[0], 6000);
    EXPECT_EQ(b->m_nCaptureSpan[0], 200);

    // The units judged by CDA-L (below 10, 21 and 22) keep a CDA-L limit.
    struct Case {
        int32_t unitMode;
        uint8_t firstMethod;
        bool cdaLimited;
    };
    for (auto c : {Case{1, 5, true}, Case{12, 4, false}, Case{20, 2, false}, Case{21, 5, true}, Case{22, 5, true}}) {
        auto r = Block(c.unitMode, 1);
        auto pa = std::make_shared<CObjConfigPostAnalysis>(0, 0);
        // Set away from the 16 that a reset gives, so that the old record and its replacement can
        // be told apart.
        auto learn = std::make_shared<CObjConfigLearnRef>(0);
        learn->m_nMaxLearnSamples = 3;
        r->m_spConfigPostAnalysis[0] = pa;
        r->m_spConfigLearn[0] = learn;
        r->ResetChannelConfigs(0);
        // New records take the places; what another thread took keeps its values.
        const auto paNow = r->m_spConfigPostAnalysis[0].load();
        // Each slot is loaded once and the pointer kept, so that all the checks below look at one
        // and the same record.
        const auto learnNow = r->m_spConfigLearn[0].load();
        ASSERT_TRUE(paNow && learnNow);
        EXPECT_NE(paNow, pa);
        EXPECT_EQ(learn->m_nMaxLearnSamples, 3) << "the record held before the reset is not changed";
        EXPECT_EQ(paNow->m_Block.method[0], c.firstMethod) << c.unitMode;
        if (c.cdaLimited) {
            EXPECT_NE(paNow->m_Block.cdaLimit, 0) << c.unitMode;
        }
        // Only mode 20 is held to a limit of exactly 0; for mode 12 the limit is left open.
        if (c.unitMode == 20) {
            EXPECT_EQ(paNow->m_Block.cdaLimit, 0);
        }
        EXPECT_EQ(learnNow->m_nMaxLearnSamples, 16);
        // Channels run from 0 to 19, so 20 is the first number past the end.
        r->ResetChannelConfigs(20);  // outside the tables: nothing
    }

    // Negative references are stored as given and not clamped.
    b->SetCurReference(1, -2);
    EXPECT_EQ(b->m_nCurReference[1], -2);
    // With references 4 and -2 the next one is 4 + 1, counted from group 0 and not from group 1.
    b->m_nCurReference[0] = 4;
    EXPECT_EQ(b->NextReference(), 5);
    b->m_spPartProfile.Amend([](stPartProfile& part) { part.m_strName = "old"; });
    // Takes the profile before the reset. The reset must put a new object in the slot; clearing
    // the old one in place would empty the name under this reader.
    const auto oldPart = b->m_spPartProfile.load();
    b->ResetPartProfile();
    EXPECT_TRUE(b->m_spPartProfile->m_strName.empty());
    EXPECT_EQ(oldPart->m_strName, "old") << "a reader's profile stays whole";
}

}  // namespace
