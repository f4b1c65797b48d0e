/*
 * Runs a small sample dialog through real modal loops and checks the result code, the control
 * lookup, the timers and the painted background. A modal run does not return until something ends
 * it, so the action that will end it is handed to uitest::OnNextDialog, or to a zero timer, before
 * DoModal is called. The action then works on the open dialog from inside that call and leaves its
 * findings in locals of the test. The timer and background tests need no modal run and use the
 * dialog directly.
 */
#include "Platform/Ui/Dialog.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <vector>

#include "Platform/Ui/tests/UiTest.h"

using namespace ui;

namespace {

constexpr int IDC_TEXT = 1001;
constexpr int IDC_NO = 7;

class SampleDialog : public Dialog {
public:
    SampleDialog() {
        AddControl(IDOK, new QPushButton("OK"), QRect(10, 60, 80, 30));
        AddControl(IDCANCEL, new QPushButton("Cancel"), QRect(100, 60, 80, 30));
        AddControl(IDC_NO, new QPushButton("No"), QRect(190, 60, 80, 30));
        AddControl(IDC_TEXT, new QLabel("template text"), QRect(10, 10, 200, 20));
        SetClientSize(300, 100);
    }
    // IDC_NO is translated to the result IDNO here. OK and Cancel have to go on to the base class,
    // whose handling gives the IDOK and IDCANCEL that the table of cases expects.
    void OnCommand(int id) override {
        if (id == IDC_NO) EndDialog(IDNO);
        else Dialog::OnCommand(id);
    }
    // Visibility is noted first, while the dialog should still be hidden. Replacing the template
    // text then leaves a trace that this ran, and the last test also finds the word in the name of
    // the unanswered window.
    bool OnInitDialog() override {
        initialisedBeforeShown = !isVisible();
        SetDlgItemText(IDC_TEXT, "initialised");
        return true;
    }
    bool initialisedBeforeShown = false;
};

class DialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { uitest::App(); }
};

// sendEvent delivers at once and does not take ownership, so the event can live on the stack and
// the dialog has dealt with the key when this returns.
void Key(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

TEST_F(DialogTest, AModalRunEndsWithTheCodeOfWhatEndedIt) {
    struct Case {
        const char* name;
        std::function<void(Dialog&)> act;
        int result;
    };
    const Case cases[] = {
        {"OK button", [](Dialog& d) { uitest::Click(d, IDOK); }, IDOK},
        {"Cancel button", [](Dialog& d) { uitest::Click(d, IDCANCEL); }, IDCANCEL},
        {"a button of the dialog's own", [](Dialog& d) { uitest::Click(d, IDC_NO); }, IDNO},
        {"Esc", [](Dialog& d) { Key(&d, Qt::Key_Escape); }, IDCANCEL},
        {"Enter presses OK", [](Dialog& d) { Key(&d, Qt::Key_Return); }, IDOK},
        {"Enter does nothing while OK is disabled",
         [](Dialog& d) {
             // Enter must leave the dialog open here, so Esc is needed afterwards to end the run.
             // Had Enter still worked, the result would be IDOK instead of IDCANCEL.
             d.EnableItem(IDOK, false);
             Key(&d, Qt::Key_Return);
             EXPECT_TRUE(d.isVisible());
             Key(&d, Qt::Key_Escape);
         },
         IDCANCEL},
        {"close box cancels", [](Dialog& d) { d.close(); }, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case keeps one case's changes, such as the disabled OK button, out
        // of the next.
        SampleDialog dialog;
        uitest::OnNextDialog(c.act);
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST_F(DialogTest, ControlsAreFoundByNumberAndInitialisedBeforeTheWindowShows) {
    SampleDialog dialog;
    QString shownText;
    // The text is read during the run, so it shows what a user would see and not what is left
    // after closing.
    uitest::OnNextDialog([&](Dialog& d) {
        shownText = d.GetDlgItemText(IDC_TEXT);
        d.EndDialog(IDOK);
    });
    dialog.DoModal();
    EXPECT_TRUE(dialog.initialisedBeforeShown);
    EXPECT_EQ(shownText, "initialised");
    // ControlId is the reverse of GetDlgItem. An unused number finds nullptr, and a widget that is
    // not a numbered control, here the dialog itself, gives -1.
    EXPECT_EQ(Dialog::ControlId(dialog.GetDlgItem(IDC_NO)), IDC_NO);
    EXPECT_EQ(dialog.GetDlgItem(4242), nullptr);
    EXPECT_EQ(Dialog::ControlId(&dialog), -1);
    // A missing control is no fault.
    dialog.SetDlgItemText(4242, "x");
    dialog.EnableItem(4242, false);
}

TEST_F(DialogTest, SettingATimerIdAgainKeepsOneTimerWithTheNewPeriod) {
    SampleDialog dialog;
    dialog.SetTimer(4007, 500);
    dialog.SetTimer(4007, 200);
    dialog.SetTimer(1, 0);
    EXPECT_TRUE(dialog.Timers().IsRunning(4007));
    EXPECT_EQ(dialog.Timers().Period(4007), 200);
    // Zero runs at the shortest window-timer period, never as a busy loop.
    EXPECT_EQ(dialog.Timers().Period(1), TimerSet::kMinimumPeriod);
    // The first kill succeeds and the second finds nothing, so setting the id twice, with 500 and
    // then 200, left a single timer.
    EXPECT_TRUE(dialog.KillTimer(4007));
    EXPECT_FALSE(dialog.KillTimer(4007));
}

TEST_F(DialogTest, BackgroundIsErasedWithItsColour) {
    SampleDialog dialog;
    dialog.SetBackgroundColour(RGB(211, 228, 250));
    dialog.resize(300, 100);
    const QImage image = dialog.grab().toImage();
    // The No button ends at x = 190 + 80 = 270 and the label at 210, so x = 295 shows bare
    // background within the width of 300.
    EXPECT_EQ(QColor(image.pixel(295, 5)), QColor(211, 228, 250));
}

}  // namespace

namespace {

// A pump of the test support during which an event opens a window that no
// script answers: the wait must end at its limit with the window named,
// and a window that was up before the pump (the one a script works in) is
// left alone.
TEST_F(DialogTest, AWaitNeverHangsOnAWindowThatNobodyAnswers) {
    SampleDialog outer;
    int unanswered = -1;
    bool outerLeftOpen = false;
    // This fires once outer's modal loop is running, so outer is already up when the guard below
    // starts. The inner timer is only queued here and fires when the guard pumps events, which
    // makes inner a window opened during the wait.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            SampleDialog inner;
            unanswered = inner.DoModal();
        });
        const auto start = std::chrono::steady_clock::now();
        // The failure is expected and caught by its text. The braces end the guard's life inside
        // the macro, so a failure reported from its destructor would be caught as well. The loop
        // stops when inner's result replaces -1, or after 30 seconds if inner never opens.
        EXPECT_NONFATAL_FAILURE(
            {
                uitest::NestedModalGuard guard(std::chrono::milliseconds(200), std::chrono::milliseconds(300));
                while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30) && unanswered < 0)
                    guard.ProcessEvents();
            },
            "nobody answered was still open when the wait ended: ui::Dialog \"initialised\"");
        // This has to be read before EndDialog closes outer, or it would say nothing about what
        // the guard did.
        outerLeftOpen = outer.isVisible();
        outer.EndDialog(IDOK);
    });
    EXPECT_EQ(outer.DoModal(), IDOK);
    EXPECT_EQ(unanswered, IDCANCEL) << "the window nobody answered is closed";
    EXPECT_TRUE(outerLeftOpen) << "the window the wait ran in stays";
}

}  // namespace
