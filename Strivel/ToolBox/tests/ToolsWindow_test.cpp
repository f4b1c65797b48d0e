// The tools window: which buttons the host's flags and the user's rights
// leave available, the passcode check with its limited tries, the values
// and states the host pushes into the open pages, and the set-up banner's
// count of the unit's cycles.

#include <QAbstractButton>
#include <QFontInfo>
#include <QPushButton>

#include <filesystem>
#include <fstream>

#include "Shared/Cmd/CmdBase.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/PasswordCheck.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Strivel/ToolBox/DisplayPages.h"
#include "Strivel/ToolBox/DlgTuneMode.h"
#include "Strivel/ToolBox/ToolBox.h"
#include "Strivel/ToolBox/tests/ToolBoxTestKit.h"

using namespace tbtest;

namespace {

// The tests drive the tools window from both sides: the user's clicks, and the calls through which
// the host pushes states, values and commands. The window passes what is pushed to the page that
// is open at the time, while the set-up banner takes commands from a shared queue and counts the
// strokes among them. Pages, prompts and the banner block the caller until they end, so their
// answers, pushes and closing calls are arranged beforehand with modal handlers or timers. Where
// flags must differ from case to case, a test builds its own window and sets them before Create.
class ToolsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::App();
        unit = std::make_shared<CObjConfigDevice>();
        container.m_spConfigDevice = unit;
        tools.m_pHostDoc = &doc;
        tools.m_pConfigContainer = &container;
        tools.m_pUserRecord = &user;
        tools.m_pNames = &names;
        tools.m_nUnitMode = 1;
    }
    bool Enabled(int id) const { return tools.GetDlgItem(id)->isEnabled(); }
    bool Shown(int id) const { return tools.GetDlgItem(id)->isVisibleTo(&tools); }

    // The application comes before the window that is a member here.
    struct AppFirst {
        // Members are built in the order they are declared and before SetUp runs. The call in
        // SetUp would come too late for the window below, because Qt needs its application object
        // before a widget is made.
        AppFirst() { uitest::App(); }
    } appFirst;
    FakeDocument doc;
    CObjConfigContainer container;
    std::shared_ptr<CObjConfigDevice> unit;
    stUserRecord user;
    std::vector<std::string> names{"setter", "other"};
    // The window comes last so that it is destroyed first. It holds pointers to the document,
    // container, user and names above, which must outlive it.
    CToolBox tools;
};

TEST_F(ToolsWindow, TheButtonsFollowTheHostsFlags) {
    struct Case {
        const char* name;
        bool unitSettings, logPlayer, remote, viewer;
        uint8_t type;
        bool headroom, realTime, io, setup, cpk;
        bool headroomShown = true;
    };
    // Without settings from the unit a viewer still gets real time, and mirroring a unit adds I/O
    // and set-up but neither headroom nor CPK. A running log player takes away real time and I/O
    // even though the settings are there. Type 12 is the one row in which the headroom button is
    // absent.
    const Case cases[] = {
        {"a unit with its settings", true, false, false, false, 1, true, true, true, true, true},
        {"settings not arrived yet", false, false, false, false, 1, false, false, false, false, false},
        {"log viewer without mirroring", false, false, false, true, 1, false, true, false, false, false},
        {"log viewer mirroring a unit", false, false, true, true, 1, false, true, true, true, false},
        {"log player", true, true, false, false, 1, true, false, false, true, true},
        {"baffle stuffing has no headroom", true, false, false, false, 12, false, true, true, true, true, false},
    };
    for (const Case& c : cases) {
        CToolBox w;
        FakeDocument d;
        d.unitSettings = c.unitSettings;
        d.m_bLogPlayerRunning = c.logPlayer;
        d.m_bRemoteMode = c.remote;
        w.m_pHostDoc = &d;
        w.m_bViewerMode = c.viewer;
        w.m_nUnitMode = c.type;
        w.Create();
        auto on = [&](int id) { return w.GetDlgItem(id)->isEnabled(); };
        EXPECT_EQ(w.GetDlgItem(CToolBox::IDC_HEADROOM)->isVisibleTo(&w), c.headroomShown) << c.name;
        // For the row that hides the button, its enabled state is not asked.
        if (c.headroomShown) {
            EXPECT_EQ(on(CToolBox::IDC_HEADROOM), c.headroom) << c.name;
        }
        EXPECT_EQ(on(CToolBox::IDC_REAL_TIME), c.realTime) << c.name;
        EXPECT_EQ(on(CToolBox::IDC_IO_STATUS), c.io) << c.name;
        EXPECT_EQ(on(CToolBox::IDC_SETUP_MODE), c.setup) << c.name;
        EXPECT_EQ(on(CToolBox::IDC_CPK), c.cpk) << c.name;
        EXPECT_EQ(w.GetDlgItem(CToolBox::IDC_LIVE_PLAYBACK)->isVisibleTo(&w), c.viewer && !c.logPlayer) << c.name;
        // The document reports no calibration drive unless a test sets one, so the button stays
        // hidden whatever the other flags are.
        EXPECT_FALSE(w.GetDlgItem(CToolBox::IDC_CALIBRATE)->isVisibleTo(&w)) << c.name;
        w.EndDialog(ui::IDOK);
    }
}

// The eight buttons' texts are large enough to read on the panel, and each
// text still fits its button.
TEST_F(ToolsWindow, TheButtonTextsAreLargeAndFitTheirButtons) {
    tools.Create();
    for (int id : {CToolBox::IDC_HEADROOM, CToolBox::IDC_CALIBRATE, CToolBox::IDC_CPK, CToolBox::IDC_SETUP_MODE,
                   CToolBox::IDC_IO_STATUS, CToolBox::IDC_REAL_TIME, CToolBox::IDC_LIVE_PLAYBACK,
                   CToolBox::IDC_CAP_STUDY}) {
        auto* button = qobject_cast<QAbstractButton*>(tools.GetDlgItem(id));
        ASSERT_TRUE(button) << id;
        // QFontInfo tells the size of the font really in use, where the QFont itself only tells
        // what was asked for.
        EXPECT_GE(QFontInfo(button->font()).pixelSize(), 16) << id << " \"" << button->text().toStdString() << "\"";
        // The text has to leave 8 pixels of the button's width free, so a button 120 wide takes a
        // text of at most 112.
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width() - 8) << id;
    }
    tools.EndDialog(ui::IDOK);
}

TEST_F(ToolsWindow, CalibrationIsOfferedOnlyWithTheDriveAndNotToAViewer) {
    for (bool viewer : {false, true}) {
        CToolBox w;
        FakeDocument d;
        d.calibrationDrive = true;
        w.m_pHostDoc = &d;
        w.m_bViewerMode = viewer;
        w.Create();
        EXPECT_TRUE(w.GetDlgItem(CToolBox::IDC_CALIBRATE)->isVisibleTo(&w));
        // A viewer still sees the button when the drive is present; it is only disabled.
        EXPECT_EQ(w.GetDlgItem(CToolBox::IDC_CALIBRATE)->isEnabled(), !viewer);
        w.EndDialog(ui::IDOK);
    }
}

// One scripted passcode prompt: a user and passcode, or a cancel.
void NextPromptAnswers(const QString& user, const QString& passcode, bool cancel = false) {
    // The handler runs after this function has returned, so it captures the texts by copy. It sets
    // the prompt's result members directly and ends the prompt, without going through its
    // controls.
    OnModalWith(kPromptUsers, [=](ui::Dialog& d) {
        auto& prompt = dynamic_cast<CPasswordCheck&>(d);
        prompt.m_strSelectedUser = user;
        prompt.m_strPasscode = passcode;
        prompt.EndDialog(cancel ? ui::IDCANCEL : ui::IDOK);
    });
}

TEST_F(ToolsWindow, APasscodeCheckEndsAfterThreeWrongPasscodes) {
    tools.Create();
    std::vector<QString> boxes;
    // One prompt is queued for each allowed try, with the passcodes 0000, 0001 and so on. Each
    // handler queues the answer to its own refusal box before ending the prompt, because the box
    // follows at once. The number of logins then shows that exactly the allowed tries were made.
    for (int i = 0; i < CToolBox::kPasscodeTries; ++i) {
        OnModalWith(kPromptUsers, [&boxes, i](ui::Dialog& d) {
            auto& prompt = dynamic_cast<CPasswordCheck&>(d);
            prompt.m_strSelectedUser = "setter";
            prompt.m_strPasscode = QString("000%1").arg(i);
            OnModalWith(kBoxText, [&boxes](ui::Dialog& box) {
                boxes.push_back(box.GetDlgItemText(kBoxText));
                uitest::Click(box, kBoxOk);
            });
            prompt.EndDialog(ui::IDOK);
        });
    }
    EXPECT_FALSE(tools.CheckPermission(PERM_SETUP_MODE));
    EXPECT_EQ(doc.logins.size(), size_t(CToolBox::kPasscodeTries)) << "no prompt after the last try";
    EXPECT_EQ(boxes, std::vector<QString>(CToolBox::kPasscodeTries, "Passcode incorrect."));
}

TEST_F(ToolsWindow, APasscodeCheckAsksAgainUntilTheRightUserComes) {
    tools.Create();
    QString refusal;
    NextPromptAnswers("other", "1357");  // no such passcode for that user
    OnModalWith(kBoxText, [&](ui::Dialog& box) {
        refusal = box.GetDlgItemText(kBoxText);
        // The second prompt opens only after this box is answered, so its answer is queued here,
        // before the click that closes the box.
        NextPromptAnswers("setter", "1357");
        uitest::Click(box, kBoxOk);
    });
    EXPECT_TRUE(tools.CheckPermission(PERM_SETUP_MODE));
    EXPECT_EQ(refusal, "Passcode incorrect.");

    // The document now answers 0xFF in place of 1: the user and passcode match but the right is
    // missing. That leads to a text of its own and another prompt, not to an end of the check, so
    // the cancel below is needed to finish it with false.
    doc.rightGranted = false;
    QString lacking;
    NextPromptAnswers("setter", "1357");
    OnModalWith(kBoxText, [&](ui::Dialog& box) {
        lacking = box.GetDlgItemText(kBoxText);
        NextPromptAnswers("", "", true);
        uitest::Click(box, kBoxOk);
    });
    EXPECT_FALSE(tools.CheckPermission(PERM_SETUP_MODE));
    EXPECT_EQ(lacking, "User 'setter' does not have required permission");
}

TEST_F(ToolsWindow, TheIOStatusPageGetsTheReportedInputsAndOutputs) {
    RecordingHost host({UM_SEND_MODE});
    unit->SetByte(2, 2);
    tools.m_nHardware = 2;
    tools.Create();
    struct Push {
        uint8_t kind;
        int32_t value;
    };
    std::array<uint8_t, 6> outputs{};
    uint8_t inputs = 0;
    OnModalWith(ui::IDOK, [&](ui::Dialog& d) {
        // OK's id is not particular to one dialog, so the cast makes sure that this is the status
        // page before anything is pushed.
        auto* page = dynamic_cast<CDlgIOStatus*>(&d);
        if (!page) return;
        EXPECT_EQ(page->m_nInputs, CDlgIOStatus::kNoInputs);
        for (Push p : {Push{1, 0x105}, Push{2, 0x84}, Push{2, 0xA0}, Push{2, 0x81}, Push{2, 0x40}, Push{3, 2}})
            tools.PushStatus(p.kind, p.value);
        // The values are copied while the page is open, since OnCommand returns only after it has
        // closed.
        inputs = page->m_nInputs;
        outputs = page->m_Outputs;
        page->EndDialog(ui::IDOK);
    });
    tools.OnCommand(CToolBox::IDC_IO_STATUS);
    EXPECT_EQ(inputs, 0x05) << "the low byte of the value";
    // 0x84: output 2 on; 0xA0: bit 5 alone is output 5; 0x81 output 0 on, then 0x40 (no bit) output 0 off.
    EXPECT_EQ(outputs, (std::array<uint8_t, 6>{0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(host.CallsW(), (std::vector<std::pair<unsigned, ui::WPARAM>>{{UM_SEND_MODE, MODE_IO_INPUTS},
                                                                          {UM_SEND_MODE, MODE_IO_OUTPUT}}));
}

TEST_F(ToolsWindow, ValuesPushedWhileNoPageIsOpenAreDropped) {
    tools.Create();
    // None of these calls has a page to act on. The test passes when all of them return, so each
    // must cope with no page being open.
    tools.PushValues(1, 0, 100, 90, 0, 0);
    tools.PushStatus(1, 5);
    const uint32_t bits = 3;
    tools.SetOutputStatus(&bits);
    tools.SetCommandQueue(std::make_shared<CommandQueue>());
    tools.StopTuneMode();
    tools.CloseAboutPage();
    SUCCEED();
}

TEST_F(ToolsWindow, TheSetupCyclesComeFromTheDisplayRecordOrTheMachineType) {
    struct Case {
        uint8_t type, stored, expected;
    };
    // A stored value wins, as 7 does on type 1. With 0 the machine type decides: the two-channel
    // types 2, 12 and 20 give 10 and the one-channel types 1 and 21 give 5.
    for (Case c : {Case{2, 0, 10}, Case{12, 0, 10}, Case{20, 0, 10}, Case{1, 0, 5}, Case{21, 0, 5}, Case{1, 7, 7}}) {
        CToolBox w;
        CObjConfigContainer box;
        auto gui = std::make_shared<CObjConfigGUI>(0);
        gui->SetByte(21, c.stored);
        box.Record(0, CObjConfigContainer::kSlotGUI) = gui;
        w.m_pConfigContainer = &box;
        w.m_nUnitMode = c.type;
        // The window is never created here; the count comes from its container and unit mode
        // alone.
        EXPECT_EQ(w.SetupCycles(), c.expected) << int(c.type) << " " << int(c.stored);
    }
}

TEST_F(ToolsWindow, TheWindowTakesTheLanguageLinesOfItsOwnFilterAndOfAll) {
    const auto folder = std::filesystem::temp_directory_path() / "strivel-toolbox-lang";
    std::filesystem::create_directories(folder / "lang");
    // The first file names the language and the second holds its lines: filter, a word, a number,
    // the built-in text and the translation. Both streams are temporaries, so each file is closed
    // at the end of its statement and is complete when it is read. The byte order mark is a
    // literal of its own because a hex escape runs on over following hex digits and would swallow
    // the 12.
    std::ofstream(folder / "lang" / "default.txt") << "Deutsch\n";
    std::ofstream(folder / "lang" / "Deutsch.txt", std::ios::binary)
        << "\xEF\xBB\xBF" "12\tsetup\t655\tSet-up Mode\tEINRICHTEN\n"
        << "10\ttitle\t110\tTools\tWERKZEUGE\n"
        << "0\tcpk\t2000\tCPK\tPROZESS\n"
        << "12\tempty\t2056\tIO Status\t\n";
    ::setenv("STRIVEL_DATA_DIR", folder.c_str(), 1);
    // The variable has to be set before this call, and the call has to come before the window is
    // created, for the texts to be in place.
    FindLanguageFolder();
    CToolBox w;
    w.m_pHostDoc = &doc;
    w.Create();
    const QString setup = w.GetDlgItemText(CToolBox::IDC_SETUP_MODE), cpk = w.GetDlgItemText(CToolBox::IDC_CPK);
    const QString io = w.GetDlgItemText(CToolBox::IDC_IO_STATUS), title = w.windowTitle();
    w.EndDialog(ui::IDOK);
    ::unsetenv("STRIVEL_DATA_DIR");
    // The folder found is kept for the whole process. It is looked up again with the variable
    // unset, so that windows in later tests do not get the German texts.
    FindLanguageFolder();
    std::filesystem::remove_all(folder);
    EXPECT_EQ(setup, "EINRICHTEN");
    EXPECT_EQ(cpk, "PROZESS") << "filter 0 is every caller's";
    EXPECT_EQ(title, "Tools") << "another plug-in's line";
    EXPECT_EQ(io, "IO Status") << "an empty text keeps the built-in one";
}

// ---- the set-up banner ----

// A held press's stroke; another of the unit's mode notices; another record.
CmdPtr Mode() { return std::make_shared<CCmdMode>(MODE_HELD_CYCLE, 0); }
// This is the same command class as a stroke with another mode value, so the banner has to look at
// the mode and not only at the kind of command.
CmdPtr Notice() { return std::make_shared<CCmdMode>(MODE_IO_INPUTS, 0); }
CmdPtr Other() { return std::make_shared<CCmdBase>(uint8_t(CMD_CONFIG_GUI)); }

TEST(SetupBanner, CountsTheHeldStrokesAndClosesAtTheCount) {
    uitest::App();
    struct Case {
        const char* name;
        uint8_t cycles;
        std::vector<CmdPtr> commands;
        uint8_t done;
        bool closesItself = true;
    };
    // The first list has ten commands, of which five are strokes, and closes at 5. The second
    // reaches only 1 of 2 and must stay open. With 0 cycles any command closes the banner, even
    // one that is no stroke, and the count stays 0.
    const Case cases[] = {
        {"five cycles, other commands and notices between", 5,
         {Mode(), Other(), Notice(), Mode(), Mode(), Notice(), Other(), Mode(), Notice(), Mode()}, 5},
        {"notices are no strokes", 2, {Notice(), Notice(), Notice(), Mode()}, 1, false},
        {"no cycles: the first command closes it", 0, {Other()}, 0},
    };
    for (const Case& c : cases) {
        CDlgTuneMode banner;
        auto queue = std::make_shared<CommandQueue>();
        banner.SetCyclesToRun(c.cycles);
        QString first;
        // The timer fires once Run has its event loop going. The counter is read before the queue
        // is handed over, so it must still show 0 of the cycles, for example "0/5".
        QTimer::singleShot(0, [&] {
            first = banner.GetDlgItemText(CDlgTuneMode::IDC_COUNTER);
            banner.SetCommandQueue(queue);
            for (const CmdPtr& cmd : c.commands) EnqueueCommand(*queue, cmd);
        });
        QTimer guard;
        QObject::connect(&guard, &QTimer::timeout, [&] { banner.EndDialog(ui::IDCANCEL); });
        // Run blocks, so a banner that never closed would hold up the whole test program; after
        // ten seconds it is cancelled.
        guard.start(10000);
        // A banner that stays open is closed once the worker has taken every command.
        QTimer drained;
        QObject::connect(&drained, &QTimer::timeout, [&] {
            // Both conditions are needed. An empty queue alone could be seen after the worker took
            // the last stroke but before it was counted, and the count alone says nothing about
            // commands still waiting.
            if (!c.closesItself && banner.CyclesDone() == c.done && queue->size_approx() == 0) banner.EndDialog(ui::IDOK);
        });
        drained.start(20);
        banner.Run();
        EXPECT_TRUE(guard.isActive()) << c.name << ": the banner did not close";
        EXPECT_EQ(first, QString::asprintf("0/%d", c.cycles)) << c.name;
        EXPECT_EQ(banner.CyclesDone(), c.done) << c.name;
    }
}

TEST(SetupBanner, ATranslatedTitleAndTheOkButtonClosingEarly) {
    uitest::App();
    // The table is declared before the banner, which keeps only a pointer to it. 655 is the number
    // under which the title's text is looked up.
    CLanguageTable texts{{655, "EINRICHTBETRIEB"}};
    CDlgTuneMode banner;
    banner.m_pLanguage = &texts;
    QString title;
    OnModalWith(CDlgTuneMode::IDC_COUNTER, [&](ui::Dialog& d) {
        title = d.GetDlgItemText(CDlgTuneMode::IDC_TITLE);
        uitest::Click(d, ui::IDOK);
    });
    banner.Run();
    EXPECT_EQ(title, "EINRICHTBETRIEB");
    // Closing with OK counts nothing, so the number of strokes stays at 0.
    EXPECT_EQ(banner.CyclesDone(), 0);
}

TEST_F(ToolsWindow, TheHostHidesShowsAndStopsTheBannerWhileItRuns) {
    RecordingHost host({UM_SETUP_MODE_SESSION});
    bool hidden = false, shownAgain = false;
    // RunTuneMode does not return while the banner is open, so the host's calls come from a timer
    // inside its event loop.
    QTimer::singleShot(100, [&] {
        tools.ShowTuneMode(0);
        // A count of 0 hides the banner but must leave it running; if hiding ended it, RunTuneMode
        // would return and there would be nothing to show again.
        hidden = tools.OpenBanner() && !tools.OpenBanner()->Shown() && tools.OpenBanner()->IsRunning();
        tools.ShowTuneMode(5);
        shownAgain = tools.OpenBanner() && tools.OpenBanner()->Shown();
        tools.StopTuneMode();
    });
    tools.RunTuneMode(0, 5);
    EXPECT_TRUE(hidden) << "hiding ended the banner";
    EXPECT_TRUE(shownAgain);
    // The window must forget the banner once it has ended, or later calls from the host would
    // reach a dead one.
    EXPECT_EQ(tools.OpenBanner(), nullptr);
    // Hiding and showing send nothing: the two messages are the start and the end.
    EXPECT_EQ(host.seen.size(), 2u);
}

TEST_F(ToolsWindow, TheBannerAloneTellsTheHostBeforeAndAfter) {
    struct Case {
        uint8_t kind;
        ui::WPARAM start, end;
    };
    // The lowest bit marks the start and the next one carries the kind: kind 1 gives 2 + 1 = 3 at
    // the start and 2 at the end, kind 0 gives 1 and 0.
    for (Case c : {Case{1, 3, 2}, Case{0, 1, 0}}) {
        CToolBox w;
        std::shared_ptr<CommandQueue> queue = std::make_shared<CommandQueue>();
        RecordingHost host({UM_SETUP_MODE_SESSION}, [&](ui::Message& m) {
            // The queue is handed over in answer to the start message only. Without it the banner
            // would never see the strokes and would stay open.
            if (m.wParam & 1) w.SetCommandQueue(queue);
        });
        QTimer::singleShot(50, [&] {
            // Two strokes match the two cycles asked for below, so the banner closes by itself and
            // RunTuneMode returns.
            EnqueueCommand(*queue, Mode());
            EnqueueCommand(*queue, Mode());
        });
        w.RunTuneMode(c.kind, 2);
        ASSERT_EQ(host.seen.size(), 2u);
        EXPECT_EQ(host.seen[0].w, c.start);
        // The start message also carries the number of cycles to run.
        EXPECT_EQ(host.seen[0].l, 2);
        EXPECT_EQ(host.seen[1].w, c.end);
    }
}

}  // namespace
