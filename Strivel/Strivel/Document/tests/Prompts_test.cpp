// The learn and failure prompts, answered through the dialogs themselves:
// what each box says, who must acknowledge, and exactly which mode answers
// reach the logic.

#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Strivel/Strivel/Document/tests/PromptScripts.h"
#include "Strivel/Strivel/Document/tests/UsersFixture.h"

using namespace doctest;

namespace {

// The serialized mode command for a channel counted from 0, so CH3 in a box text is channel 2
// here. The tests compare it with what Sent returns.
std::string Mode(uint32_t mode, uint8_t channel) { return CCmdMode(mode, channel).Serialize(); }

class Prompts : public UsersDoc {
protected:
    // Runs `prompt` with `script` answering it; the script must be used up.
    void Run(prompts::Script& script, const std::function<void()>& prompt) {
        // Arming has to come before the prompt call: that call runs the modal dialogs and comes
        // back after they close. Start merely queues a timer, which then fires in the dialog's own
        // event loop.
        script.Start();
        prompt();
        EXPECT_TRUE(script.Done()) << "a dialog the test expected was never shown";
    }
    // The kinds in the order shown. A kind is the label of the step that ran, recorded before the
    // step checks the dialog's class, so a dialog of the wrong class appears here under the
    // expected label and is reported by the step itself.
    std::vector<std::string> Kinds(const prompts::Script& s) {
        std::vector<std::string> k;
        for (const auto& d : s.ShownDialogs()) k.push_back(d.kind);
        return k;
    }
};

// Result 1 on channel 0 is a completed learn. The mode answer can be checked straight after the
// call, while the message to the view is looked for after events have been pumped.
TEST_F(Prompts, LearnCompleteIsAnsweredWhenTheBoxCloses) {
    Start();
    prompts::Script s;
    s.Box();
    Run(s, [&] { doc->OnLearnResult(0, 1); });
    ASSERT_EQ(s.ShownDialogs().size(), 1u);
    EXPECT_EQ(s.ShownDialogs()[0].caption, "Strivel");
    EXPECT_EQ(s.ShownDialogs()[0].text, "Learn Complete CH1");
    EXPECT_EQ(Sent(1), (std::vector<std::string>{Mode(MODE_LEARN_COMPLETE, 0)}));
    Pump(20ms);
    EXPECT_TRUE(view.Has(UM_RESTORE_MAIN_SCREEN, 0, 0)) << "unit mode 1 brings the main screen forward";
}

// Result 3 on channel 4 gives the relearning text for CH5. One box is scripted and no passcode,
// although the default user was given no rights.
TEST_F(Prompts, ALearnWarningIsShownAndAnsweredWithNothing) {
    Start();
    prompts::Script s;
    s.Box();
    Run(s, [&] { doc->OnLearnResult(4, 3); });
    EXPECT_EQ(s.ShownDialogs()[0].text, "Learn Failed CH5, Relearning");
    EXPECT_TRUE(Sent(1).empty());
}

struct AcceptCase {
    // Lets the test framework print a case by its name in failure output instead of as raw bytes.
    friend std::ostream& operator<<(std::ostream& o, const AcceptCase& c) { return o << c.name; }
    const char* name;
    int prompt;                                        // 0 learn failed, 1 process deviation
    uint32_t defaultRights;
    // Left empty when the default user already has the right, in which case the passcode prompt
    // must not appear at all.
    std::vector<std::pair<const char*, const char*>> answers;  // user, passcode, in turn
    std::vector<std::string> dialogs;                  // what was shown, in order
    std::string refusalText;                           // of the first refusal box, if any
    uint32_t mode;
};

class Acceptance : public Prompts, public ::testing::WithParamInterface<AcceptCase> {};

// Builds the script from the answers: the failure box, then one passcode prompt for each answer,
// with a refusal box between two of them. Two answers give box, passcode, box, passcode. The last
// answer is therefore the one that must be accepted.
TEST_P(Acceptance, OnlyAUserWithTheRightEndsThePrompt) {
    const AcceptCase& c = GetParam();
    Start(c.defaultRights);
    prompts::Script s;
    s.Box();
    for (size_t i = 0; i < c.answers.size(); ++i) {
        s.Passcode(c.answers[i].first, c.answers[i].second);
        if (i + 1 < c.answers.size()) s.Box();  // the refusal
    }
    Run(s, [&] { c.prompt == 0 ? doc->OnLearnResult(3, 2) : doc->OnProcessDeviation(3); });
    EXPECT_EQ(Kinds(s), c.dialogs);
    // Cancel's state is recorded for passcode steps alone; other entries keep the default of true,
    // so they have to be passed over here.
    for (const auto& d : s.ShownDialogs())
        if (d.kind == "passcode") {
            EXPECT_FALSE(d.cancelAllowed) << "the passcode prompt cannot be cancelled";
        }
    if (!c.refusalText.empty()) {
        // Entry 0 is the failure box, 1 the first passcode prompt and 2 the refusal. The assertion
        // stops the test before entry 2 is read from a shorter list.
        ASSERT_GE(s.ShownDialogs().size(), 3u);
        EXPECT_EQ(s.ShownDialogs()[2].caption, "Security");
        EXPECT_EQ(s.ShownDialogs()[2].text, c.refusalText);
    }
    // The refused attempts must leave no trace on the line: even after two passcodes there is a
    // single mode command.
    EXPECT_EQ(Sent(1), (std::vector<std::string>{Mode(c.mode, 3)})) << "exactly one answer, after acceptance";
    EXPECT_FALSE(doc->IsLoggedIn()) << "an accepted user is not logged in";
}

// The right to learn ends both prompts, the right to reset failures ends the deviation prompt
// alone. A case with a refused answer has to finish with an accepted one, because the prompt
// returns after a refusal and cannot be cancelled.
INSTANTIATE_TEST_SUITE_P(
    Prompts, Acceptance,
    ::testing::Values(
        AcceptCase{"learn failed, the default user may learn", 0, PERM_LEARN, {}, {"box"}, "", MODE_LEARN_FAILED},
        AcceptCase{"learn failed, a learner", 0, 0, {{"Learner", "1111"}}, {"box", "passcode"}, "", MODE_LEARN_FAILED},
        AcceptCase{"learn failed, fail reset is not enough",
                   0, 0, {{"Resetter", "2222"}, {"Learner", "1111"}},
                   {"box", "passcode", "box", "passcode"}, "User 'Resetter' does not have required permission",
                   MODE_LEARN_FAILED},
        AcceptCase{"learn failed, a wrong passcode", 0, 0, {{"Learner", "1234"}, {"Learner", "1111"}},
                   {"box", "passcode", "box", "passcode"}, "Passcode incorrect.", MODE_LEARN_FAILED},
        AcceptCase{"deviation, fail reset is enough", 1, 0, {{"Resetter", "2222"}}, {"box", "passcode"}, "",
                   MODE_PROCESS_DEVIATION},
        AcceptCase{"deviation, learn is enough", 1, 0, {{"Learner", "1111"}}, {"box", "passcode"}, "",
                   MODE_PROCESS_DEVIATION},
        AcceptCase{"deviation, a user with neither", 1, 0, {{"Viewer", "3333"}, {"Resetter", "2222"}},
                   {"box", "passcode", "box", "passcode"}, "User 'Viewer' does not have required permission",
                   MODE_PROCESS_DEVIATION}),
    [](const auto& info) {
        // Test names may not hold spaces or punctuation, so each such character becomes an
        // underscore: "learn failed, a learner" turns into "learn_failed__a_learner". Two cases
        // must not become equal this way, since names in a suite have to be unique.
        std::string n = info.param.name;
        // The cast keeps a negative char away from isalnum, whose behaviour is undefined for such
        // values.
        for (char& ch : n) ch = std::isalnum(uint8_t(ch)) ? ch : '_';
        return n;
    });

TEST_F(Prompts, TheDeviationBoxNamesTheChannelAndALoggedInLearnerIsNotAsked) {
    Start();
    ASSERT_EQ(doc->LoginUser("Learner", "1111", 0), 1);
    prompts::Script s;
    // Just the box is scripted. A passcode prompt would find no step to answer it, so this also
    // shows that the logged-in user's right is enough.
    s.Box();
    Run(s, [&] { doc->OnProcessDeviation(1); });
    EXPECT_EQ(s.ShownDialogs()[0].text, "Process Deviation Exceeded on CH2. Press OK to Learn");
    EXPECT_EQ(Sent(1), (std::vector<std::string>{Mode(MODE_PROCESS_DEVIATION, 1)}));
}

TEST_F(Prompts, LearnFailedInMultiReferenceModeSelectsChannelZeroAndRefreshes) {
    // With the learn right on the default user, the box is the whole dialogue and no passcode step
    // is needed.
    Start(PERM_LEARN);
    doc->m_bMultiReference = 1;
    // Starts on the same channel that fails, so the 0 expected below can come neither from the old
    // selection nor from the failing channel.
    doc->m_ChannelData.m_nSelectedChannel = 2;
    prompts::Script s;
    s.Box();
    Run(s, [&] { doc->OnLearnResult(2, 2); });
    EXPECT_EQ(doc->m_ChannelData.m_nSelectedChannel, 0);
    EXPECT_GT(view.Count(UM_REFRESH_VIEW), 0);
}

TEST_F(Prompts, OtherUnitModesDoNotBringTheMainScreenForward) {
    Start();
    for (uint8_t mode : {10, 11, 20}) {
        doc->m_nUnitMode = mode;
        // Drops what the previous mode's round left behind, so that the count below belongs to
        // this mode.
        view.messages.clear();
        prompts::Script s;
        s.Box();
        Run(s, [&] { doc->OnLearnResult(0, 3); });
        // Gives queued messages time to arrive; without it a count of 0 would prove nothing.
        Pump(20ms);
        EXPECT_EQ(view.Count(UM_RESTORE_MAIN_SCREEN), 0) << int(mode);
    }
}

struct RelearnCase {
    friend std::ostream& operator<<(std::ostream& o, const RelearnCase& c) { return o << c.name; }
    const char* name;
    int button;  // of the relearn box
    // Whether this answer sends the fault reset and drops the channel's displayed run.
    bool reset;
};

class Relearn : public Prompts, public ::testing::WithParamInterface<RelearnCase> {};

TEST_P(Relearn, AnswersAndResetsTheChannelsFailOutputsWhateverTheAnswer) {
    const RelearnCase& c = GetParam();
    Start();
    // Output 1 fails for any channel, output 2 for channel 1, output 3 for channel 2.
    auto outputs = std::make_shared<CObjConfigMachineOutputs>();
    // Clears the function of every output first, so that the three set below are the only ones
    // that can take part.
    for (int i = 0; i < CObjConfigMachineOutputs::kOutputs; ++i) outputs->Set(i, CObjConfigMachineOutputs::kFunction, 0);
    // Pairs of output index and channel, both from 0; 254 stands for any channel. For the prompt
    // on channel 2, the entries at index 0 and 2 match and the one at index 1 does not, which
    // leads to the reset modes 1 and 3 expected below.
    const std::pair<int, uint8_t> fails[] = {{0, 254}, {1, 1}, {2, 2}};
    for (auto [i, ch] : fails) {
        outputs->Set(i, CObjConfigMachineOutputs::kFunction, 2);
        outputs->Set(i, CObjConfigMachineOutputs::kChannel, ch);
    }
    doc->m_Config.m_spMachineOutputs = outputs;
    // Set to something other than 0, and a run put in place, so that clearing them can be seen
    // afterwards.
    doc->m_ChannelData.m_nLastMode[2] = MODE_INPUT_RESET_3;
    doc->m_ChannelData.m_spDisplayedRun[2] = std::make_shared<CObjCurveVZK>(2, 0);

    prompts::Script s;
    // The passcode is asked for after either button, so No needs an authorised user just as Yes
    // does.
    s.Box(c.button).Passcode("Resetter", "2222");
    Run(s, [&] { doc->OnRelearnPrompt(2); });
    ASSERT_FALSE(s.ShownDialogs().empty());
    EXPECT_EQ(s.ShownDialogs()[0].caption, "Learn Warning");
    EXPECT_EQ(s.ShownDialogs()[0].text, "Failure on CH3, Relearn?");

    std::vector<std::string> expected = {Mode(MODE_RELEARN_PROMPT, 2)};
    // The command byte carries the channel counted from 1: channel 2 adds 3. The zero byte is
    // built as a string of length one because appending the literal "\0" would add nothing.
    if (c.reset) expected.push_back(std::string(1, char(CMD_RESET_FAULTS + 3)) + std::string(1, '\0'));
    expected.push_back(Mode(MODE_INPUT_RESET_1, 2));
    expected.push_back(Mode(MODE_INPUT_RESET_3, 2));
    const std::vector<std::string> sent = Sent(expected.size());
    ASSERT_EQ(sent.size(), expected.size());
    // Compares the leading bytes, as many as are expected, so a command may carry more after them.
    // The order of the commands does count.
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].substr(0, expected[i].size()), expected[i]) << i;
    EXPECT_EQ(doc->m_ChannelData.m_nLastMode[2], 0u) << "the last mode of the reset output is cleared";
    EXPECT_EQ(bool(doc->m_ChannelData.m_spDisplayedRun[2]), !c.reset);
    Pump(20ms);
    EXPECT_TRUE(view.Has(UM_START_ANIMATION, 1, 0));
    EXPECT_TRUE(view.Has(UM_START_ANIMATION, 0, 0));
    EXPECT_EQ(doc->OpenPrompts(), 0);
}

INSTANTIATE_TEST_SUITE_P(Prompts, Relearn,
                         ::testing::Values(RelearnCase{"Yes", CBigMessageBox::IDC_BUTTON_YES, true},
                                           RelearnCase{"No", CBigMessageBox::IDC_BUTTON_NO, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Prompts, ADriveUserWithTheRightClosesAnOpenPasscodePrompt) {
    Start();
    testsupport::TempFolder drive("strivel-drive");
    std::filesystem::create_directories(drive.Path() / "Users");
    ASSERT_TRUE(WriteUserFile(drive.Path() / "Users" / "Learner.svu", UserWith("1111", 0)));
    prompts::Script s;
    s.Box();
    bool passcodeShown = false;
    // Started directly instead of through Run, because the script covers just the first box. The
    // passcode prompt that follows is left to the probe.
    s.Start();
    // The drive is found while the passcode prompt waits.
    std::function<void()> probe = [&] {
        if (!qobject_cast<CPasswordCheck*>(QApplication::activeModalWidget())) {
            QTimer::singleShot(5, probe);
            return;
        }
        passcodeShown = true;
        doc->LoginFromDrive((drive.Path() / "Users/").string());
    };
    QTimer::singleShot(0, probe);
    // Comes back when the prompt is closed, which here is the work of the drive login and not of a
    // typed passcode.
    doc->OnLearnResult(0, 2);
    EXPECT_TRUE(passcodeShown);
    EXPECT_EQ(Sent(1), (std::vector<std::string>{Mode(MODE_LEARN_FAILED, 0)}));
    // Unlike a user accepted at the passcode prompt, the one found on the drive stays logged in.
    EXPECT_TRUE(doc->IsLoggedIn());
}

}  // namespace
