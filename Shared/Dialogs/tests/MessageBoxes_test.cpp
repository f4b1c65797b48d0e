/*
 * Checks the two message boxes, the big one and CDlgMsg, by driving them while they are open.
 * ShowOnce and DoModal return only when their box has ended, so a test first queues a script with
 * uitest::OnNextDialog and then opens the box. The script runs on the open box, stores what it
 * sees in captured locals and ends the box; the expectations on those locals follow after the
 * call. The status window is the exception: it is opened with Create, which returns at once.
 */
#include <QLabel>
#include <QProcess>
#include <QTest>

#include "Platform/Module.h"
#include "Platform/NamedMutex.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Shared/Dialogs/DlgMsg.h"
#include "Shared/Dialogs/tests/DialogsTest.h"

namespace {

using Box = CBigMessageBox;

class MessageBoxes : public DialogsTest {};

// The result follows the order of this list, not the place on the screen, so the expected lists
// must be written as yes 1, no 7, cancel 2, OK 3.
std::vector<int> ShownButtons(const ui::Dialog& d) {
    std::vector<int> shown;
    for (int id : {Box::IDC_BUTTON_YES, Box::IDC_BUTTON_NO, Box::IDC_BUTTON_CANCEL, Box::IDC_BUTTON_OK})
        if (d.GetDlgItem(id)->isVisible()) shown.push_back(id);
    return shown;
}

TEST_F(MessageBoxes, FlagsChooseTheButtonsAndEachButtonItsResult) {
    struct Case {
        const char* name;
        int flags;
        std::vector<int> buttons;
        int press;  // 0: Esc
        int result;
    };
    // The flags are bits: 1 is OK, 2 cancel, 4 yes and 8 no, so 12 = 4 + 8 shows yes and no. The
    // control id is the result except for OK, whose control is 3 but whose result is 1, the same
    // as yes.
    const Case cases[] = {
        {"12: yes and no, yes pressed", 12, {1, 7}, 1, 1},
        {"12: yes and no, no pressed", 12, {1, 7}, 7, 7},
        {"2: cancel", 2, {2}, 2, 2},
        {"1: OK", 1, {3}, 3, 1},
        {"15: all four", 15, {1, 7, 2, 3}, 3, 1},
        {"0: no button, Esc ends it with 2", 0, {}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> shown;
        bool pictures = true;
        uitest::OnNextDialog([&](ui::Dialog& d) {
            shown = ShownButtons(d);
            for (int id : shown) pictures = pictures && d.Item<ui::PictureButton>(id)->HasImage();
            if (c.press) {
                EXPECT_TRUE(uitest::Click(d, c.press));
            } else {
                // Enter has no OK button to press.
                QTest::keyClick(&d, Qt::Key_Return);
                // The box must outlive Enter, or the Escape below would not be what produces the
                // result 2.
                EXPECT_TRUE(d.isVisible());
                QTest::keyClick(&d, Qt::Key_Escape);
            }
        });
        Box box;
        EXPECT_EQ(box.ShowOnce("Caption", "Text", c.flags, false), c.result);
        EXPECT_EQ(shown, c.buttons);
        EXPECT_TRUE(pictures);
    }
}

TEST_F(MessageBoxes, CaptionTitlesTheBoxAndALeadingLineBreakLeftAlignsTheText) {
    for (const char* text : {"Centred text", "\nLeft-aligned text"}) {
        SCOPED_TRACE(text);
        QString title;
        Qt::Alignment alignment;
        QFont font;
        uitest::OnNextDialog([&](ui::Dialog& d) {
            title = d.windowTitle();
            auto* label = d.Item<QLabel>(Box::IDC_TEXT);
            alignment = label->alignment();
            font = label->font();
            // The leading line break stays part of the label's text; it is not stripped after it
            // has chosen the alignment.
            EXPECT_EQ(label->text(), text);
            // Ends the box without a button; otherwise ShowOnce would not return.
            d.EndDialog(1);
        });
        Box box;
        box.ShowOnce("Security", text, 1, false);
        EXPECT_EQ(title, "Security");
        EXPECT_EQ(bool(alignment & Qt::AlignHCenter), text[0] != '\n');
        EXPECT_TRUE(font.bold());
    }
}

TEST_F(MessageBoxes, TopmostFlagKeepsTheBoxAboveEveryWindow) {
    bool onTop = false;
    uitest::OnNextDialog([&](ui::Dialog& d) {
        onTop = d.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        d.EndDialog(1);
    });
    Box box;
    box.m_bTopmost = 1;
    box.ShowOnce("", "on top", 1, false);
    EXPECT_TRUE(onTop);
}

TEST_F(MessageBoxes, OnlyOneBoxInThisProgramWhenAsked) {
    // Neither value is a possible expected result, so a script that never ran fails the checks
    // below.
    int inner = -1, second = -1;
    uitest::OnNextDialog([&](ui::Dialog& first) {
        EXPECT_TRUE(platform::NamedMutex::Exists(Box::kMutexName));
        // No script is queued for this box, because ShowOnce has to return 0 without opening
        // anything.
        Box refused;
        inner = refused.ShowOnce("", "refused", 1, true);
        // The box that is already open is passed along, since this script is meant for the second
        // one. Flag 8 shows only No, hence the result 7.
        uitest::OnNextDialog([&](ui::Dialog& d) { uitest::Click(d, Box::IDC_BUTTON_NO); }, &first);
        Box allowed;
        second = allowed.ShowOnce("", "a second box", 8, false);
        first.EndDialog(1);
    });
    Box box;
    EXPECT_EQ(box.ShowOnce("", "first", 1, true), 1);
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(second, 7);
    // The box object is still in scope here, so the name must be released when ShowOnce returns
    // and not only when the object is destroyed.
    EXPECT_FALSE(platform::NamedMutex::Exists(Box::kMutexName));
}

TEST_F(MessageBoxes, OnlyOneBoxInTheWholeSystemAcrossPrograms) {
    QProcess holder;
    holder.setProgram(QString::fromStdString((platform::ProgramFolder() / "DialogsTool").string()));
    holder.setArguments({"hold-big-box"});
    holder.start();
    ASSERT_TRUE(holder.waitForStarted());
    // Waits for the other program's box, however long its start takes.
    QByteArray said;
    // The output is collected because it may arrive in pieces. The wait has no time limit, but the
    // loop also ends when the program stops, and the check below then reports what it printed.
    while (!said.contains("shown") && holder.state() == QProcess::Running && holder.waitForReadyRead(-1))
        said += holder.readAllStandardOutput();
    ASSERT_TRUE(said.contains("shown")) << said.toStdString();

    Box refused;
    EXPECT_EQ(refused.ShowOnce("", "refused", 1, true), 0);
    uitest::OnNextDialog([](ui::Dialog& d) { uitest::Click(d, Box::IDC_BUTTON_OK); });
    Box allowed;
    EXPECT_EQ(allowed.ShowOnce("", "not exclusive", 1, false), 1);

    holder.write("close\n");
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(-1));
    // The tool exits with its box's result: 1 for OK, where a refused box would have given 0.
    EXPECT_EQ(holder.exitCode(), 1);
    // The other program's box is gone, so an only-one box shows again.
    uitest::OnNextDialog([](ui::Dialog& d) { uitest::Click(d, Box::IDC_BUTTON_OK); });
    Box again;
    EXPECT_EQ(again.ShowOnce("", "again", 1, true), 1);
}

TEST_F(MessageBoxes, MessageTypesChooseTheButtons) {
    struct Case {
        const char* name;
        int type;
        bool ok;
        bool no;
        int press;
        int result;
    };
    // Type 9 is 8 + 1 and shows both buttons. Types 1 and 4 both show OK alone, but only type 1
    // centres it.
    const Case cases[] = {
        {"8: No only", 8, false, true, CDlgMsg::IDC_NO, 7},
        {"4: OK", 4, true, false, ui::IDOK, 1},
        {"9: OK and No", 9, true, true, CDlgMsg::IDC_NO, 7},
        {"1: OK, centred", 1, true, false, ui::IDOK, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false, no = false, centred = false, pictures = false;
        uitest::OnNextDialog([&](ui::Dialog& d) {
            QWidget* okButton = d.GetDlgItem(ui::IDOK);
            ok = okButton->isVisible();
            no = d.GetDlgItem(CDlgMsg::IDC_NO)->isVisible();
            // One pixel of tolerance absorbs the rounding of the integer centre and of the halved
            // width.
            centred = std::abs(okButton->geometry().center().x() - d.width() / 2) <= 1;
            pictures = d.Item<ui::PictureButton>(c.press)->HasImage();
            uitest::Click(d, c.press);
        });
        CDlgMsg message;
        message.SetMessage("Question", c.type);
        EXPECT_EQ(message.DoModal(), c.result);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(no, c.no);
        EXPECT_EQ(centred, c.type == 1);
        EXPECT_TRUE(pictures);
    }
}

TEST_F(MessageBoxes, AStatusWindowHasNoButtonsStaysOnTopAndIgnoresItsCloseBox) {
    CDlgMsg status;
    status.SetMessage("Saving, please wait...", 0);
    ASSERT_TRUE(status.Create());
    EXPECT_TRUE(status.isVisible());
    EXPECT_TRUE(status.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(status.GetDlgItem(ui::IDOK)->isVisible());
    EXPECT_FALSE(status.GetDlgItem(CDlgMsg::IDC_NO)->isVisible());
    // A request to close must leave the window up; only EndDialog takes it down.
    status.close();
    EXPECT_TRUE(status.isVisible());
    // Its owner closes it.
    status.EndDialog(0);
    EXPECT_FALSE(status.isVisible());
}

}  // namespace
