// The main frame's message handlers on a real document: the log pane shown
// and hidden as the menu asks, the log-player form of the log toolbar and
// where its buttons lead, the log player's states, remote mode, the comment
// button, and the learn and failure prompts whose answers reach the logic.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>

#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/Strivel/Document/tests/PromptScripts.h"
#include "Strivel/Strivel/Document/tests/UsersFixture.h"
#include "Strivel/Strivel/Frame/LogPane.h"
#include "Strivel/Strivel/Frame/MainFrame.h"
#include "Strivel/Strivel/View/LogToolbar.h"
#include "Strivel/Strivel/View/MainMenu.h"
#include "Strivel/Strivel/View/StrivelView.h"

using namespace doctest;
using namespace std::chrono_literals;

namespace {

QAbstractButton* Button(CLogToolbar* bar, int id) { return qobject_cast<QAbstractButton*>(bar->GetDlgItem(id)); }
std::string TextOf(CLogToolbar* bar, int id) { return Button(bar, id)->text().toStdString(); }

// Searches all descendants of the view and skips a menu that exists but is not visible. It returns
// null while no menu is open, so it can be polled until one appears.
CDlgMenu* OpenMenu(QWidget* view) {
    for (ui::Dialog* d : view->findChildren<ui::Dialog*>())
        if (auto* menu = dynamic_cast<CDlgMenu*>(d); menu && menu->isVisible()) return menu;
    return nullptr;
}

class Frame : public ::testing::Test {
protected:
    // The application object must exist before any widget is made. The frame is built on the
    // document, and only then does the document get its pointers back to the frame and its view.
    void SetUp() override {
        App();
        doc = std::make_unique<CCommDoc>(OperatorOptions());
        frame = std::make_unique<CMainFrame>(doc.get());
        // Replaced by a hook that does nothing, so no message shown through it can hold up a test.
        frame->m_fnShowOnce = [](const QString&, const QString&) {};
        doc->SetMainWindow(frame.get());
        doc->AddView(frame->View());
    }
    // Undoes SetUp in reverse. The view's activity stops and the document drops its pointers while
    // the frame still lives; then the frame goes before the document it was built on.
    void TearDown() override {
        frame->View()->StopActivity();
        doc->RemoveView(frame->View());
        doc->SetMainWindow(nullptr);
        frame.reset();
        doc.reset();
    }
    CLogToolbar* Bar() const { return frame->LogPane()->Toolbar(); }
    // What the frame's view gets of `id`, in place of its own handler.
    void Record(unsigned id) {
        ui::MessageMap::Of(frame->View()).On(id, [this](ui::Message& m) -> ui::LRESULT {
            toView.push_back({m.id, m.wParam, m.lParam, {}});
            return 0;
        });
    }
    // Runs the event loop for up to two seconds until a matching message is in the list, at any
    // position, because the frame may pass a request on with a delay.
    bool ViewGot(unsigned id, ui::WPARAM w, ui::LPARAM l) {
        return PumpUntil([&] {
            for (const Recorded& r : toView)
                if (r.id == id && r.w == w && r.l == l) return true;
            return false;
        }, 2s);
    }

    // Declared first, so the folders are there before SetUp runs and are removed only after the
    // members below are gone.
    testsupport::IsolatedFolders folders;
    std::unique_ptr<CCommDoc> doc;
    std::unique_ptr<CMainFrame> frame;
    // Never emptied during a test. An expected message proves something only if it differs from
    // those recorded earlier, as the kinds 11, 12 and 10 do below.
    std::vector<Recorded> toView;
};

TEST_F(Frame, TheLogPaneIsMadeOnItsFirstRequestAndThenToggles) {
    frame->show();
    struct Step {
        const char* what;
        ui::WPARAM flag;
        bool shown;
    };
    // The rows run in order on one frame, each starting from the state the row before left. Flag 1
    // is tried on both a shown and a hidden pane, and flag 2 on a shown one, which it must hide.
    const Step steps[] = {
        {"the first request makes and shows it, whatever the flag", 0, true},
        {"a toggle hides it", 0, false},
        {"a toggle shows it again", 0, true},
        {"flag 1 keeps it shown", 1, true},
        {"a toggle hides it once more", 0, false},
        {"flag 1 shows a hidden pane", 1, true},
        {"any other flag toggles", 2, false},
    };
    EXPECT_FALSE(frame->LogPaneMade());
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ui::PostMessage(frame.get(), UM_SHOW_SCREEN, s.flag, 1002);
        // A fatal check, because a step that did not take effect would make the following toggles
        // meaningless.
        ASSERT_TRUE(PumpUntil([&] { return frame->View()->ScreenState() == (s.shown ? 1 : 0); }))
            << "the view's screen state follows the pane";
        // Stays true through the hiding steps: once made, the pane is hidden and shown again, not
        // destroyed.
        EXPECT_TRUE(frame->LogPaneMade());
        EXPECT_EQ(!frame->LogPane()->isHidden(), s.shown);
        // The pane shows the bar's first row above the main view.
        EXPECT_TRUE(PumpUntil([&] { return frame->View()->geometry().top() == (s.shown ? CLogPane::kHeight : 0); }))
            << "the view's top is " << frame->View()->geometry().top();
    }
}

TEST_F(Frame, TheMenusLogButtonOpensTheLogToolbarAndItsOpenButtonAsksTheDocument) {
    doc->m_bViewerMode = 0;  // on a unit: viewer mode opens the pane by itself at the start
    // The frame must be on screen here, since isVisible() further down is true only when all the
    // parents are visible too.
    frame->show();
    ASSERT_TRUE(frame->View()->OnInitialUpdate(doc.get()));
    ui::PostMessage(frame->View(), UM_TOGGLE_MAIN_MENU, 0, 0);
    CDlgMenu* menu = nullptr;
    // The condition stores the dialog it finds in menu, so the pointer is set as soon as the wait
    // succeeds.
    ASSERT_TRUE(PumpUntil([&] { return (menu = OpenMenu(frame->View())) != nullptr; }));
    ASSERT_TRUE(uitest::Click(*menu, 1164)) << "the menu's log button";
    ASSERT_TRUE(PumpUntil([&] { return frame->LogPaneMade() && frame->LogPane()->isVisible(); }))
        << "the menu's log button shows the log toolbar";
    EXPECT_TRUE(Button(Bar(), CLogToolbar::kOpen)->isVisible());
    EXPECT_EQ(TextOf(Bar(), CLogToolbar::kOpen), "OPEN\nLOGFILE");
    EXPECT_TRUE(Button(Bar(), CLogToolbar::kLogging)->isVisible());

    // The menu's log button again: the pane goes.
    ui::PostMessage(frame->View(), UM_TOGGLE_MAIN_MENU, 0, 0);
    // The menu is looked up again instead of reusing the old pointer, which may no longer belong
    // to an open dialog.
    ASSERT_TRUE(PumpUntil([&] { return (menu = OpenMenu(frame->View())) != nullptr; }));
    ASSERT_TRUE(uitest::Click(*menu, 1164));
    EXPECT_TRUE(PumpUntil([&] { return frame->LogPane()->isHidden(); }));
}

TEST_F(Frame, WindowModeZeroGivesTheLogPlayerFormWhoseButtonsReachTheView) {
    Record(UM_OPEN_REMOTE_LOG);
    Record(UM_LOG_PLAYER_COMMAND);
    // The pane must be made before Bar() can be used, as the toolbar belongs to it. SendMessage
    // returns after the handler has run, so the checks below need no waiting.
    ui::SendMessage(frame.get(), UM_SHOW_SCREEN, 0, 1002);
    ui::SendMessage(frame.get(), UM_SET_WINDOW_MODE, 0, 0);
    CLogToolbar* bar = Bar();
    EXPECT_TRUE(bar->LogPlayerMode());
    EXPECT_EQ(TextOf(bar, CLogToolbar::kPlayer), "Open\nlog\nplayer");
    EXPECT_EQ(TextOf(bar, CLogToolbar::kLogging), "REMOTE\nLOGFILE");
    EXPECT_TRUE(Button(bar, CLogToolbar::kPause)->isHidden());
    EXPECT_FALSE(Button(bar, CLogToolbar::kPlayer)->isHidden());
    EXPECT_FALSE(Button(bar, CLogToolbar::kOpen)->isHidden());

    // The remote log file button opens the remote units dialog through the frame.
    Button(bar, CLogToolbar::kLogging)->click();
    EXPECT_TRUE(ViewGot(UM_OPEN_REMOTE_LOG, 1, 0)) << "the frame hands the request to the view";

    // The player button asks for the unit kind; none chosen plays as the unit's own.
    struct Kind {
        int chosen;
        ui::WPARAM kind;
    };
    // The choice comes back as a menu id and goes on to the view as a kind: kMenuKRM gives 11,
    // kMenuTDM gives 12, and 0, no choice, gives 10. The lParam of 0 asks for opening.
    for (const Kind& k : {Kind{CLogToolbar::kMenuKRM, 11}, Kind{CLogToolbar::kMenuTDM, 12}, Kind{0, 10}}) {
        int asked = 0;
        // Stands in for the popup menu. It holds references to asked and k, which end with this
        // pass of the loop, so it must be replaced before the button is clicked again, as the next
        // pass and the code after the loop do.
        bar->m_fnChoosePlayerKind = [&](QWidget* b) {
            ++asked;
            EXPECT_EQ(b, bar->GetDlgItem(CLogToolbar::kPlayer));
            return k.chosen;
        };
        Button(bar, CLogToolbar::kPlayer)->click();
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(ViewGot(UM_LOG_PLAYER_COMMAND, k.kind, 0)) << "menu choice " << k.chosen;
    }
    // An open player closes without a menu.
    ui::SendMessage(frame.get(), UM_LOG_PLAYER_STATE, 0, 1);
    bar->m_fnChoosePlayerKind = [](QWidget*) {
        ADD_FAILURE() << "closing the player asks for no unit kind";
        return 0;
    };
    Button(bar, CLogToolbar::kPlayer)->click();
    // Closing sends 1 in lParam where opening sends 0, with kind 10 because no choice is asked
    // for.
    EXPECT_TRUE(ViewGot(UM_LOG_PLAYER_COMMAND, 10, 1));
}

TEST_F(Frame, TheLogPlayersStatesChangeTheBarAndThePane) {
    ui::SendMessage(frame.get(), UM_SHOW_SCREEN, 0, 1002);
    ui::SendMessage(frame.get(), UM_SET_WINDOW_MODE, 0, 0);
    CLogToolbar* bar = Bar();
    auto* autoAdvance = qobject_cast<QCheckBox*>(bar->GetDlgItem(CLogToolbar::kAutoAdvance));
    auto* period = bar->GetDlgItem(CLogToolbar::kPeriod);

    // With wParam 1, lParam is the pane's new height. With wParam 0, as in the messages below, it
    // is a state: 1 for an open player, 0 for a closed one, 2 for the end of the log.
    ui::SendMessage(frame.get(), UM_LOG_PLAYER_STATE, 1, 83);
    EXPECT_EQ(frame->LogPane()->height(), 83) << "the player's row shows";
    ui::SendMessage(frame.get(), UM_LOG_PLAYER_STATE, 0, 1);
    EXPECT_TRUE(bar->PlayerOpen());
    EXPECT_EQ(TextOf(bar, CLogToolbar::kPlayer), "Close\nLog\nPlayer");
    for (int id : {CLogToolbar::kAutoAdvance, CLogToolbar::kAutoLoop, CLogToolbar::kSendRun, CLogToolbar::kPeriod})
        EXPECT_FALSE(bar->GetDlgItem(id)->isEnabled()) << id << ": the player's controls rest while it opens";

    // Auto advance on, then the log ends: it goes off once and stays off.
    ui::SendMessage(frame.get(), UM_LOG_PLAYER_STATE, 0, 0);
    autoAdvance->click();
    ASSERT_EQ(bar->AutoAdvance(), 1);
    // The period cannot be changed while auto advance runs; it is enabled again when the end of
    // the log switches auto advance off.
    EXPECT_FALSE(period->isEnabled());
    ui::SendMessage(frame.get(), UM_LOG_PLAYER_STATE, 0, 2);
    EXPECT_EQ(bar->AutoAdvance(), 0);
    EXPECT_FALSE(autoAdvance->isChecked());
    EXPECT_TRUE(period->isEnabled());
    // A handler that merely flipped the setting would pass the first end of the log and switch
    // auto advance back on here.
    ui::SendMessage(frame.get(), UM_LOG_PLAYER_STATE, 0, 2);
    EXPECT_EQ(bar->AutoAdvance(), 0) << "the end of the log never switches auto advance on";

    // The player closes while auto advance runs.
    autoAdvance->click();
    ui::SendMessage(frame.get(), UM_LOG_PLAYER_STATE, 0, 1);
    ui::SendMessage(frame.get(), UM_LOG_PLAYER_STATE, 0, 0);
    EXPECT_FALSE(bar->PlayerOpen());
    EXPECT_EQ(TextOf(bar, CLogToolbar::kPlayer), "Open\nLog\nPlayer");
    // Closing has to reset both the bar's own setting and the check mark, or the next player would
    // start with them in disagreement.
    EXPECT_EQ(bar->AutoAdvance(), 0);
    EXPECT_FALSE(autoAdvance->isChecked());
    EXPECT_TRUE(bar->GetDlgItem(CLogToolbar::kSendRun)->isEnabled());
    // Back from the 83 pixels set above to the height of a pane without the player's row.
    EXPECT_EQ(frame->LogPane()->height(), CLogPane::kHeight);

    // Unlike click(), setChecked() emits no clicked signal. All three boxes are ticked so that
    // state 10 has something to clear in each.
    for (int id : {CLogToolbar::kAutoAdvance, CLogToolbar::kAutoSendRun, CLogToolbar::kAutoLoop})
        qobject_cast<QCheckBox*>(bar->GetDlgItem(id))->setChecked(true);
    ui::SendMessage(frame.get(), UM_LOG_PLAYER_STATE, 0, 10);
    for (int id : {CLogToolbar::kAutoAdvance, CLogToolbar::kAutoSendRun, CLogToolbar::kAutoLoop})
        EXPECT_FALSE(qobject_cast<QCheckBox*>(bar->GetDlgItem(id))->isChecked()) << id;
}

TEST_F(Frame, RemoteModeAndTheCommentButtonFollowTheirMessages) {
    ui::SendMessage(frame.get(), UM_SHOW_SCREEN, 0, 1002);
    ui::SendMessage(frame.get(), UM_SET_WINDOW_MODE, 0, 0);
    CLogToolbar* bar = Bar();
    struct Case {
        ui::WPARAM w;
        bool remote;
        const char* logging;
    };
    // Any value but 0 turns remote mode on, as 7 shows. Pause and open trade places: in remote
    // mode the pause button appears as "Close Remote" and the open button is hidden, and 0 brings
    // the log player form back.
    for (const Case& c : {Case{1, true, "START\nLOGGING"}, Case{7, true, "START\nLOGGING"}, Case{0, false, "REMOTE\nLOGFILE"}}) {
        SCOPED_TRACE(c.w);
        ui::SendMessage(frame.get(), UM_REMOTE_MODE, c.w, 0);
        EXPECT_EQ(bar->RemoteMode(), c.remote);
        EXPECT_EQ(TextOf(bar, CLogToolbar::kLogging), c.logging);
        EXPECT_EQ(Button(bar, CLogToolbar::kPause)->isHidden(), !c.remote);
        EXPECT_EQ(Button(bar, CLogToolbar::kOpen)->isHidden(), c.remote);
        if (c.remote) {
            EXPECT_EQ(TextOf(bar, CLogToolbar::kPause), "Close\nRemote");
        }
    }
    // Here only exactly 1 shows the button, unlike the remote mode message. The button is shown
    // just before 3 is sent, so 3 has to hide it actively.
    for (ui::WPARAM w : {1, 0, 1, 3}) {
        ui::SendMessage(frame.get(), UM_SHOW_COMMENT_BUTTON, w, 0);
        EXPECT_EQ(!Button(bar, CLogToolbar::kComment)->isHidden(), w == 1) << w;
    }
}

// ---- the prompts, answered on the frame's own event loop ----

struct PromptCase {
    // Lets the test framework print a case by its name; otherwise it would dump the bytes of the
    // struct.
    friend std::ostream& operator<<(std::ostream& o, const PromptCase& c) { return o << c.name; }
    const char* name;
    unsigned id;
    ui::WPARAM w;
    ui::LPARAM l;
    // Rights in force without anyone signing in. With PERM_LEARN here the failed learn is
    // acknowledged straight away; with 0 a user has to enter a passcode.
    uint32_t defaultRights;
    const char* user;  // who acknowledges, when someone must
    const char* passcode;
    const char* text;
    std::vector<std::string> sent;
};

// Expected commands are built by the command class itself, so the rows need not spell out its text
// format. Channels count from 0 here and from 1 in the prompts: channel 4 is shown as CH5.
std::string Mode(uint32_t mode, uint8_t channel) { return CCmdMode(mode, channel).Serialize(); }

class FramePrompts : public UsersDoc, public ::testing::WithParamInterface<PromptCase> {
protected:
    // The frame goes first, while the document it was built on still exists. It is made in the
    // test body, so it can be null when a test stops early.
    void TearDown() override {
        if (frame) {
            doc->SetMainWindow(nullptr);
            frame.reset();
        }
        UsersDoc::TearDown();
    }
    std::unique_ptr<CMainFrame> frame;
};

TEST_P(FramePrompts, ThePromptIsShownAndItsAnswerReachesTheLogic) {
    const PromptCase& c = GetParam();
    Start(c.defaultRights);
    frame = std::make_unique<CMainFrame>(doc.get());
    doc->SetMainWindow(frame.get());
    prompts::Script s;
    // The script answers in the order given: first the prompt itself, then the passcode if the
    // case names a user.
    s.Box();
    if (c.user) s.Passcode(c.user, c.passcode);
    s.Start();
    // Posted, so the prompt opens from inside the wait below, where the event loop lets the script
    // answer it.
    ui::PostMessage(frame.get(), c.id, c.w, c.l);
    // Waits for the script to finish and also for the last modal dialog to close, so no prompt is
    // left open when the results are read.
    ASSERT_TRUE(PumpUntil([&] { return s.Done() && QApplication::activeModalWidget() == nullptr; }))
        << "the prompt was not shown and answered";
    // Guards the reads of element 0 that follow.
    ASSERT_FALSE(s.ShownDialogs().empty());
    EXPECT_EQ(s.ShownDialogs()[0].caption, "Strivel");
    EXPECT_EQ(s.ShownDialogs()[0].text, c.text);
    EXPECT_EQ(Sent(c.sent.size()), c.sent);
}

// For a learn result wParam is the channel and lParam the outcome: 1 complete, 2 failed, 3 a
// warning. Outcomes 2 and 3 show the same words, but only 2 sends a command to the logic, so the
// two differ in their last column alone.
INSTANTIATE_TEST_SUITE_P(
    Prompts, FramePrompts,
    ::testing::Values(
        PromptCase{"LearnComplete", UM_LEARN_RESULT, 0, 1, 0, nullptr, nullptr, "Learn Complete CH1",
                   {Mode(MODE_LEARN_COMPLETE, 0)}},
        PromptCase{"LearnFailedWithALearnerOnDuty", UM_LEARN_RESULT, 4, 2, PERM_LEARN, nullptr, nullptr,
                   "Learn Failed CH5, Relearning", {Mode(MODE_LEARN_FAILED, 4)}},
        PromptCase{"LearnFailedAcknowledgedByALearner", UM_LEARN_RESULT, 1, 2, 0, "Learner", "1111",
                   "Learn Failed CH2, Relearning", {Mode(MODE_LEARN_FAILED, 1)}},
        PromptCase{"LearnWarningAnswersNothing", UM_LEARN_RESULT, 2, 3, 0, nullptr, nullptr, "Learn Failed CH3, Relearning", {}},
        PromptCase{"ProcessDeviationAcknowledgedByAResetter", UM_PROCESS_DEVIATION, 2, 0, 0, "Resetter", "2222",
                   "Process Deviation Exceeded on CH3. Press OK to Learn", {Mode(MODE_PROCESS_DEVIATION, 2)}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
