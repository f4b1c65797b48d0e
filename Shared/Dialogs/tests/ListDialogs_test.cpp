/*
 * Drives the two list dialogs the way a finger would, with taps on lines and clicks on the
 * buttons. Each test registers a callback with OnNextDialog before it calls DoModal; the callback
 * works on the open dialog and has to close it, or DoModal would not return. What the callback
 * sees goes into local variables that are checked afterwards. The result fields of the dialog
 * object are read after DoModal.
 */
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>

#include "Platform/Ui/PictureButton.h"
#include "Shared/Dialogs/ListDialogs.h"
#include "Shared/Dialogs/tests/DialogsTest.h"

namespace {

using namespace listdialog;

class ListDialogs : public DialogsTest {};

QListWidget* List(ui::Dialog& d) { return d.Item<QListWidget>(IDC_LIST); }

// Taps a line of the list as a finger would.
void Tap(ui::Dialog& d, int row) {
    // The row must exist, since its item is used unchecked. The rectangle is in viewport
    // coordinates, so the click goes to the viewport and not to the list widget itself.
    QListWidget* list = List(d);
    const QRect line = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, line.center());
}

TEST_F(ListDialogs, WithoutItemsTheListIsEmptyAndOkStaysDisabled) {
    const QStringList none;
    // A null pointer and an empty list must behave alike.
    for (const QStringList* items : {static_cast<const QStringList*>(nullptr), &none}) {
        // Both start with values the checks reject, so the test also fails if the callback never
        // ran.
        int count = -1;
        bool okEnabled = true;
        uitest::OnNextDialog([&](ui::Dialog& d) {
            count = List(d)->count();
            okEnabled = d.GetDlgItem(ui::IDOK)->isEnabled();
            // With no line to move to, the arrow buttons must simply do nothing. The click on OK
            // has to report false because the button is disabled.
            uitest::Click(d, IDC_DOWN);
            uitest::Click(d, IDC_UP);
            EXPECT_FALSE(uitest::Click(d, ui::IDOK));
            uitest::Click(d, ui::IDCANCEL);
        });
        CDlgListbox dialog;
        dialog.SetContent("CAPTION", "prompt", items);
        EXPECT_EQ(dialog.DoModal(), ui::IDCANCEL);
        EXPECT_EQ(count, 0);
        EXPECT_FALSE(okEnabled);
    }
}

TEST_F(ListDialogs, ATappedLineEnablesOkAndTheButtonsMoveTheSelectionThatOkTakes) {
    const QStringList items = {"first", "second", "third"};
    QString caption, prompt;
    bool pictures = true;
    uitest::OnNextDialog([&](ui::Dialog& d) {
        caption = d.GetDlgItemText(IDC_CAPTION);
        prompt = d.GetDlgItemText(IDC_PROMPT);
        for (int id : {IDC_UP, IDC_DOWN, int(ui::IDOK), int(ui::IDCANCEL)})
            pictures = pictures && d.Item<ui::PictureButton>(id)->HasImage();
        Tap(d, 1);
        EXPECT_TRUE(d.GetDlgItem(ui::IDOK)->isEnabled());
        uitest::Click(d, IDC_DOWN);
        EXPECT_EQ(List(d)->currentRow(), 2);
        // On the last line the down button changes nothing.
        uitest::Click(d, IDC_DOWN);
        EXPECT_EQ(List(d)->currentRow(), 2);
        uitest::Click(d, IDC_UP);
        uitest::Click(d, IDC_UP);
        uitest::Click(d, IDC_UP);
        EXPECT_EQ(List(d)->currentRow(), 0);
        uitest::Click(d, ui::IDOK);
    });
    CDlgListbox dialog;
    dialog.SetContent("PARTS", "Select a part", &items);
    EXPECT_EQ(dialog.DoModal(), ui::IDOK);
    EXPECT_EQ(dialog.m_strSelected, "first");
    EXPECT_EQ(caption, "PARTS");
    EXPECT_EQ(prompt, "Select a part");
    EXPECT_TRUE(pictures);
}

TEST_F(ListDialogs, WithoutASelectionTheButtonsScrollOneLine) {
    QStringList items;
    // Forty lines are meant to overflow the list, as the scroll bar could not move otherwise.
    for (int i = 0; i < 40; ++i) items << QString("line %1").arg(i);
    int before = -1, down = -1, up = -1;
    bool selected = true;
    uitest::OnNextDialog([&](ui::Dialog& d) {
        QScrollBar* bar = List(d)->verticalScrollBar();
        before = bar->value();
        // Two steps down and one up leave the bar one line below its start. No line gets selected
        // on the way, so OK has nothing to take and the dialog is ended directly.
        uitest::Click(d, IDC_DOWN);
        uitest::Click(d, IDC_DOWN);
        down = bar->value();
        uitest::Click(d, IDC_UP);
        up = bar->value();
        selected = !List(d)->selectedItems().isEmpty();
        d.EndDialog(ui::IDCANCEL);
    });
    CDlgListbox dialog;
    dialog.SetContent("", "", &items);
    dialog.DoModal();
    EXPECT_EQ(down, before + 2);
    EXPECT_EQ(up, before + 1);
    EXPECT_FALSE(selected);
}

TEST_F(ListDialogs, FilesAreListedWithoutTheirExtension) {
    const std::filesystem::path logs = m_data / "StrivelLogs";
    // "b.c.set" must lose only its last extension, "Upper.SET" must match in spite of its case,
    // and "notes.txt" must stay out.
    for (const char* name : {"b.c.set", "a.set", "Upper.SET", "notes.txt"}) WriteFile(logs / name, "x");
    // A folder whose name fits the pattern must not be listed.
    std::filesystem::create_directories(logs / "folder.set");

    QStringList shown;
    QString caption;
    uitest::OnNextDialog([&](ui::Dialog& d) {
        for (int i = 0; i < List(d)->count(); ++i) shown << List(d)->item(i)->text();
        caption = d.GetDlgItemText(IDC_CAPTION);
        EXPECT_FALSE(d.GetDlgItem(ui::IDOK)->isEnabled());
        Tap(d, 1);
        uitest::Click(d, ui::IDOK);
    });
    CDlgListFiles dialog;
    // The list is filled twice from the same folder, and three names must be shown, not six.
    dialog.FillFileList(QString::fromStdString((logs / "*.set").string()), "LOG FILES");
    // An empty caption keeps the one set before.
    dialog.FillFileList(QString::fromStdString((logs / "*.set").string()), "");
    EXPECT_EQ(dialog.DoModal(), ui::IDOK);
    // The order ignores case: by character codes "Upper" would come before "a".
    EXPECT_EQ(shown, (QStringList{"a", "b.c", "Upper"}));
    EXPECT_EQ(caption, "LOG FILES");
    EXPECT_EQ(dialog.GetSelection(), "b.c");
    EXPECT_EQ(dialog.SelectedLine(), 1);
    // Stops the test here if nothing was selected, because -1 would index far outside the vector.
    // FileNames keeps the extension that the list leaves out.
    ASSERT_GE(dialog.SelectedIndex(), 0);
    EXPECT_EQ(dialog.FileNames()[size_t(dialog.SelectedIndex())], "b.c.set");
}

}  // namespace
