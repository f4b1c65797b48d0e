// Generic records from the logic: the name lists and where they go, the
// method-name table, the permission-guarded answers, the part-profile
// question answered through its dialog, and the learn indicators.

#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Strivel/Strivel/Document/tests/PromptScripts.h"
#include "Strivel/Strivel/Document/tests/UsersFixture.h"

using namespace doctest;

namespace {

// Each test starts the document with Start, feeds it generic records as the logic would send them,
// then looks at what reached the recording view, at what the document sent back, and at its own
// fields.
class GenericReplies : public UsersDoc {
protected:
    // The record passes through its serialized bytes and MakeCommand, so the parsing is exercised
    // too. The pump gives messages the document posts time to reach the recording windows before
    // the caller looks.
    void Receive(const CObjCmdGeneric& g) {
        doc->OnReceive(MakeCommand(g.Serialized()), 0, 0);
        Pump(20ms);
    }
    static CObjCmdGeneric WithValues(uint8_t sub, int32_t v1, int32_t v2) { return CObjCmdGeneric(sub, v1, v2); }
};

// The names arrive run together, with the file extension as the separator. "A.ppB.ppC" therefore
// gives A and B, and the trailing C is dropped because no extension closes it.
TEST_F(GenericReplies, ListsAreCutAfterEachExtensionAndGoWhereTheyWereAskedFor) {
    Start();
    struct Case {
        const char* name;
        uint8_t sub;
        std::string text;
        // A pointer to member lets one loop set and check a different flag of the document for
        // each case.
        uint8_t CCommDoc::*mark;  // set before, or null
        unsigned id;
        std::string names;       // as the recording window joins them
    };
    // The sub-command alone does not choose the target: the same GEN_PART_LIST goes to the tune
    // page when unmarked and to the parts manager when m_bPartsListRequest is set. GEN_IO_LIST
    // splits the same way by m_bIOListRequest.
    const Case cases[] = {
        {"parts without a request", GEN_PART_LIST, "A.ppB.ppC", nullptr, UM_REPLACE_TUNE_PAGE, "A|B|"},
        {"parts for the parts manager", GEN_PART_LIST, "Front.ppRear.pp", &CCommDoc::m_bPartsListRequest, UM_OPEN_PARTS_MANAGER, "Front|Rear|"},
        {"an empty parts list is still posted", GEN_PART_LIST, "", nullptr, UM_REPLACE_TUNE_PAGE, ""},
        {"defaults", GEN_DEFAULTS_LIST, "Line1.fdzLine2.fdz", nullptr, UM_LOAD_DEFAULT, "Line1|Line2|"},
        {"I/O sets without a request", GEN_IO_LIST, "Press.io", nullptr, UM_TUNE_PAGE_1525, "Press|"},
        {"I/O sets for the part-file page", GEN_IO_LIST, "Press.ioBench.io", &CCommDoc::m_bIOListRequest, UM_TUNE_PAGE_1528, "Press|Bench|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases expect UM_REPLACE_TUNE_PAGE, so without this the count of exactly one would
        // fail on the second.
        view.messages.clear();
        if (c.mark) doc.get()->*c.mark = 1;
        Receive(CObjCmdGeneric(c.sub, c.text));
        ASSERT_EQ(view.Count(c.id), 1);
        for (const Recorded& r : view.messages) {
            if (r.id == c.id) {
                EXPECT_EQ(r.bytes, c.names);
            }
        }
        if (c.mark) {
            EXPECT_EQ(doc.get()->*c.mark, 0) << "the request mark is used up";
        }
    }
}

// The text is a flat run of number,name pairs, with or without a closing comma. A second record is
// merged into the table: 7 is added, while 3 keeps "Peak" although "Other" arrives for it.
TEST_F(GenericReplies, MethodNamesKeepTheFirstNameOfANumber) {
    Start();
    Receive(CObjCmdGeneric(GEN_CAPSTUDY_SETUP, "3,Peak,5,Area,"));
    Receive(CObjCmdGeneric(GEN_CAPSTUDY_SETUP, "3,Other,7,Width"));
    EXPECT_EQ(doc->MethodNames(), (std::map<uint8_t, std::string>{{3, "Peak"}, {5, "Area"}, {7, "Width"}}));
}

TEST_F(GenericReplies, ResetFaultsIsAnsweredAtOnceOnlyForALearner) {
    Start();
    Receive(CObjCmdGeneric(GEN_RESET_FAULTS));
    // With nobody logged in, the view is asked for input instead. The message carries the missing
    // permission and the sub-command.
    EXPECT_TRUE(view.Has(UM_LEARN_INPUT, PERM_LEARN, GEN_RESET_FAULTS));
    EXPECT_TRUE(Sent(1).empty()) << "sent without the learn permission";
    ASSERT_EQ(doc->LoginUser("Learner", "1111", 0), 1);
    Receive(CObjCmdGeneric(GEN_RESET_FAULTS));
    // Once the learner is logged in, the same record goes straight back to the logic.
    EXPECT_EQ(Sent(1), (std::vector<std::string>{CObjCmdGeneric(GEN_RESET_FAULTS).Serialized()}));
}

TEST_F(GenericReplies, ThePartProfileQuestionSendsTheOperatorsAnswerAndTheLearnRight) {
    Start();
    struct Case {
        const char* name;
        int answer;       // the button pressed
        bool learner;
        int32_t value1, value2;
    };
    // Button 1 becomes 2 in the first value and button 7 becomes 1; the second value is 1 when the
    // user may learn. The learner stands last because nothing in the loop logs out, so a later
    // case would still hold the right.
    const Case cases[] = {
        {"yes, without the learn right", 1, false, 2, 0},
        {"no is 1, not 0", 7, false, 1, 0},
        {"yes, by a learner", 1, true, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.learner) {
            ASSERT_EQ(doc->LoginUser("Learner", "1111", 0), 1);
        }
        // Drops what was sent before, so that the size check below counts the answer alone.
        EXPECT_TRUE(logic->ClearSentBy(*doc));
        // The script must be running before the record arrives, because the question comes up
        // while Receive is still pumping.
        prompts::Script s;
        s.Question(c.answer);
        s.Start();
        Receive(CObjCmdGeneric(GEN_PART_LOAD, "Bracket"));
        EXPECT_TRUE(s.Done());
        ASSERT_EQ(s.ShownDialogs().size(), 1u);
        EXPECT_EQ(s.ShownDialogs()[0].text, "Load learn curve from part profile?");
        const auto sent = Sent(1);
        ASSERT_EQ(sent.size(), 1u);
        CObjCmdGeneric expected(GEN_PART_LOAD, c.value1, c.value2);
        expected.m_strText1 = "Bracket";
        EXPECT_EQ(sent[0], expected.Serialized()) << "the part name, the answer and the learn right";
    }
}

TEST_F(GenericReplies, LearnStatusAndIndicatorsFollowTheChannelAndTheMultiReferenceMode) {
    Start();
    // The first value is the status and the second the channel index.
    Receive(WithValues(GEN_RING_CLEAR, 7, 2));
    EXPECT_EQ(doc->m_nLearnStatus[2], 7);
    EXPECT_TRUE(view.Has(UM_INVALIDATE_VIEW, 0, 0));
    Receive(WithValues(GEN_RING_CLEAR, 7, 20));  // no channel 20: ignored
    Receive(WithValues(GEN_RING_CLEAR, 7, -1));
    doc->m_bMultiReference = 1;
    // In multi-reference mode the status is written to all 20 channels, although the record names
    // channel 0.
    Receive(WithValues(GEN_RING_CLEAR, 99, 0));
    for (int c = 0; c < 20; ++c) EXPECT_EQ(doc->m_nLearnStatus[size_t(c)], 99) << c;
    // Status 100 also makes the record's channel the selected one.
    Receive(WithValues(GEN_RING_CLEAR, 100, 4));
    EXPECT_EQ(doc->m_ChannelData.m_nSelectedChannel, 4);
    EXPECT_GT(view.Count(UM_SET_VIEW_FLAG), 0);
    Receive(WithValues(GEN_LEARN_INDICATOR, 0x12345, 0));
    // The low 16 bits of the value are kept: 0x12345 becomes 0x2345.
    for (int c = 0; c < 20; ++c) EXPECT_EQ(doc->m_nLearnIndicator[size_t(c)], 0x2345) << c;
}

TEST_F(GenericReplies, SimpleRepliesPostTheirMessage) {
    Start();
    struct Case {
        CObjCmdGeneric record;
        unsigned id;
        ui::WPARAM w;
        ui::LPARAM l;
    };
    // Most of these carry fixed parameters. The tool value travels as lParam beside a wParam of 3,
    // and the main screen value as wParam.
    const Case cases[] = {
        {CObjCmdGeneric(GEN_ECHO_REPLY), UM_HARDWARE_ERROR, 0, 0},
        {CObjCmdGeneric(GEN_LEARN_REQUEST), UM_PROMPT_LEARN, 0, 0},
        {WithValues(GEN_TOOL_VALUE, 42, 0), UM_TOOL_DATA_RECORD, 3, 42},
        {CObjCmdGeneric(GEN_DEVICE_FLAG), UM_DEFAULT_NOT_SUPPORTED, 0, 0},
        {CObjCmdGeneric(GEN_DRIVE_UNLOCK), UM_USB_DRIVE_PASSWORD, 0, 0},
        {CObjCmdGeneric(GEN_DRIVE_UNLOCK_RESULT), UM_USB_DRIVE_PASSWORD_RETRY, 0, 0},
        {WithValues(GEN_SHOW_MAIN_SCREEN, 1, 0), UM_RESTORE_MAIN_SCREEN, 1, 0},
        {CObjCmdGeneric(GEN_RESTART_WINDOWS, "Shift A"), UM_SHOW_SCREEN, 1, 1002},
    };
    for (const Case& c : cases) {
        Receive(c.record);
        EXPECT_TRUE(view.Has(c.id, c.w, c.l)) << c.id;
    }
    // The restart record does more than post its message: its text becomes the log set name and
    // logging is switched on.
    EXPECT_EQ(doc->m_ChannelData.m_strLogSetName, "Shift A");
    EXPECT_EQ(doc->m_ChannelData.m_bLogging, 1);
    doc->m_ChannelData.m_nLogView = 1;
    // The echo reply was already received in the table above, so its message has to be cleared
    // before its absence can be checked.
    view.messages.clear();
    Receive(CObjCmdGeneric(GEN_ECHO_REPLY));
    EXPECT_EQ(view.Count(UM_HARDWARE_ERROR), 0) << "the log view takes no generic record";
    doc->m_ChannelData.m_nLogView = 0;
}

// Stands for the quality-system link: keeps what the document hands it.
struct RecordingPeriphery : CDocPeriphery, CDocPeripheryNotices {
    void QueueHPXRecord(const std::string& record) override { records.push_back(record); }
    void SetHPXProcessDataOff(uint8_t channel, bool off) override { dataOff.emplace_back(channel, off); }
    std::vector<std::string> records;
    std::vector<std::pair<uint8_t, bool>> dataOff;
};

TEST_F(GenericReplies, QualitySystemValuesGoToItsLink) {
    Start();
    auto periphery = std::make_shared<RecordingPeriphery>();
    doc->SetPeriphery(periphery);
    Receive(WithValues(GEN_SET_OUTPUT, 0x103, 1));
    Receive(CObjCmdGeneric(GEN_CHANNEL_NUMBER, "", "2"));
    // The output record is 20 bytes with the code first. Byte 1 takes the low byte of the first
    // value, so 0x103 gives 3, and the second value starts at byte 4.
    std::string output(20, '\0');
    output[0] = char(GEN_SET_OUTPUT);
    output[1] = 3;
    output[4] = 1;
    // The channel number record has no padding: the code is followed directly by the second text.
    EXPECT_EQ(periphery->records, (std::vector<std::string>{output, std::string{char(GEN_CHANNEL_NUMBER), '2'}}));

    // The logic's reports of a channel's process data switched off and on again.
    for (auto [mode, ch] : {std::pair{MODE_CHANNEL_ON, 1}, {MODE_CHANNEL_OFF, 1}, {MODE_CHANNEL_ON, 5}})
        doc->OnReceive(std::make_shared<CCmdMode>(mode, uint8_t(ch)), 0, 0);
    Pump(20ms);
    // The sense is inverted: MODE_CHANNEL_ON means process data off, hence true. Channel 5 leaves
    // no entry.
    EXPECT_EQ(periphery->dataOff, (std::vector<std::pair<uint8_t, bool>>{{1, true}, {1, false}}));
    // In the notice, 2 stands for process data switched off; the line bar flag is then 1.
    EXPECT_TRUE(mainWindow.Has(UM_SCREEN_NOTICE, 1162, 2));
    EXPECT_TRUE(view.Has(UM_LINEBAR_FLAG, 1, 0));
}

}  // namespace
