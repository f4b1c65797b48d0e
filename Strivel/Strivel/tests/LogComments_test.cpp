// Comments on the shown run curve through the real dialogs (buttons pressed
// inside their modal runs), the touch edit box, and the screen picture that
// Qt's image reader reads back.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImageReader>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Strivel/Strivel/Dialogs/LogCommentDialogs.h"
#include "Strivel/Strivel/Document/tests/DocTestKit.h"
#include "Strivel/Strivel/View/LogViewHandlers.h"
#include "Strivel/Strivel/View/ScreenBitmap.h"
#include "Strivel/Strivel/View/StrivelView.h"

using namespace doctest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The log viewer as the handler uses it: comments by channel and key.
class RecordingLogView : public CLogViewBase {
public:
    // Tells which of the three writing calls was made, as adding and replacing otherwise look
    // alike in the record.
    enum Op { kAdd, kReplace, kDelete };
    struct Set {
        int channel, key, kind;
        std::string text;
        Op op = kAdd;
    };
    // sets logs the writing calls in order, even those that change nothing; texts holds what is
    // stored now. A second SetComment under one key adds to sets but leaves texts as it was.
    std::vector<Set> sets;
    std::map<std::pair<int, int>, std::string> texts;

    void SetComment(int channel, int key, int kind, const std::string& text) override {
        sets.push_back({channel, key, kind, text, kAdd});
        if (texts[{channel, key}].empty()) texts[{channel, key}] = text;  // a curve keeps its first comment
    }
    // Unlike SetComment this overwrites a text that is already there.
    void SetRecordComment(int channel, int key, int kind, const std::string& text) override {
        sets.push_back({channel, key, kind, text, kReplace});
        texts[{channel, key}] = text;
    }
    void DeleteComment(int channel, int key) override {
        sets.push_back({channel, key, 0, std::string(), kDelete});
        texts.erase({channel, key});
    }
    // An unknown key yields an empty text, and the lookup creates an empty entry for it, which
    // SetComment treats as no comment.
    std::string GetComment(int* channel, int* key) override { return texts[{*channel, *key}]; }
    uint8_t GetChannelCount() override { return 1; }
    uint8_t IsUnsupportedVersion() override { return 0; }
    bool GetRecordAt(uint8_t, int, int*, int*) override { return false; }
};

// Presses the control once the dialog's modal run has started.
std::function<int(ui::Dialog&)> Pressing(std::vector<int> ids) {
    // The ids are copied into the function, so it can be stored as m_fnRunDialog and used for
    // several dialogs.
    return [ids](ui::Dialog& dialog) {
        // A zero timer fires only when an event loop runs, which here is the one inside DoModal.
        // Clicking directly would come before the dialog has started.
        QTimer::singleShot(0, &dialog, [&dialog, ids] {
            // The buttons are pressed in the given order within one callback; an id that is not a
            // button is skipped.
            for (int id : ids)
                if (auto* b = qobject_cast<QAbstractButton*>(dialog.GetDlgItem(id))) b->click();
        });
        return dialog.DoModal();
    };
}

// Runs document and view in viewer mode with a recording log viewer. The questions the view asks
// are collected in asked and answered at once, so nothing waits for an operator.
class LogComments : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        CCommDoc::Options o;
        o.probes.serviceExists = [] { return false; };
        o.probes.processNames = [] { return std::vector<std::string>{}; };
        o.probes.firewallSetup = [] { return false; };
        doc = std::make_unique<CCommDoc>(o);
        view = std::make_unique<CStrivelView>();
        view->resize(800, 430);
        view->SetMainWindow(&frame);
        doc->SetMainWindow(&frame);
        doc->AddView(view.get());
        ASSERT_TRUE(doc->OnNewDocument());
        view->OnInitialUpdate(doc.get());
        auto logView = std::make_unique<RecordingLogView>();
        // The document takes ownership of the log viewer; log is a plain pointer to it, good until
        // the document is deleted.
        log = logView.get();
        doc->m_pLogView = std::move(logView);
        view->m_fnAsk = [this](const QString& text, int type) {
            asked.push_back(text.toStdString());
            // Questions of type 12 get the answer a test has chosen, 7 for No by default; all
            // others get 1 for OK.
            return type == 12 ? answer : 1;
        };
    }
    // Activity is stopped and the document closed while both objects still exist; the view is then
    // deleted before the document.
    void TearDown() override {
        view->StopActivity();
        doc->OnCloseDocument();
        view.reset();
        doc.reset();
    }
    // A run curve on channel 0 with markers 7 and 2, running count 40.
    void ShowRunCurve() {
        // The three numbers differ, so a stored comment's key shows which of them it was made
        // from.
        auto curve = std::make_shared<CObjCurveVZK>(0);
        curve->m_Block.marker1.value = 7;
        curve->m_Block.marker2.value = 2;
        curve->m_Block.channelValue = 40;
        doc->m_ChannelData.m_spDisplayedRun[0] = curve;
        doc->m_ChannelData.m_nSelectedChannel = 0;
    }

    testsupport::IsolatedFolders folders;
    RecordingWindow frame;
    std::unique_ptr<CCommDoc> doc;
    std::unique_ptr<CStrivelView> view;
    RecordingLogView* log = nullptr;
    std::vector<std::string> asked;
    int answer = 7;
};

TEST_F(LogComments, WithoutARunCurveTheOperatorIsTold) {
    // Reaching this stub is itself the failure: the check for a run curve has to come before a
    // dialog is run.
    view->m_fnRunDialog = [](ui::Dialog&) -> int {
        ADD_FAILURE() << "no comment dialog without a run curve";
        return 0;
    };
    EXPECT_EQ(ui::SendMessage(view.get(), UM_ADD_LOG_COMMENT, 0, 0), 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Log comments only supported on Run Curves.");
}

// Adding through the keyboard: line breaks become "&newline&", a comma cannot break the comment file.
TEST_F(LogComments, TypedCommentIsStoredUnderTheKeyOfTheLogMode) {
    ShowRunCurve();
    doc->m_nUnitMode = 1;
    view->m_fnKeyboard = [](const QString&, const QString& prompt, QString* value) {
        EXPECT_EQ(prompt, "Enter log comment");
        *value = "a\r\nb, c";
        return true;
    };
    // No OK press follows, so text from the keyboard must close the dialog and be stored by
    // itself.
    view->m_fnRunDialog = Pressing({CDlgAddLogComment::IDC_KEYBOARD});
    // Log modes 1 and 2 expect the key 9, which is 7 + 2 from the two markers; mode 3 expects the
    // running count, 40.
    const struct {
        uint8_t logMode;
        int key;
    } cases[] = {{1, 9}, {2, 9}, {3, 40}};
    for (const auto& c : cases) {
        doc->m_ChannelData.m_nLogView = c.logMode;
        // Emptied for each case, so the single entry checked below belongs to the current log
        // mode.
        log->sets.clear();
        ui::SendMessage(view.get(), UM_ADD_LOG_COMMENT, 0, 0);
        ASSERT_EQ(log->sets.size(), 1u) << int(c.logMode);
        EXPECT_EQ(log->sets[0].key, c.key) << "log mode " << int(c.logMode);
        EXPECT_EQ(log->sets[0].op, RecordingLogView::kAdd);
        EXPECT_EQ(log->sets[0].kind, 13) << "a free text is Other";
        // The pair of carriage return and line feed becomes one marker, and the comma becomes a
        // semicolon.
        EXPECT_EQ(log->sets[0].text, "a&newline&b; c");
    }
}

TEST_F(LogComments, CancelledAddStoresNothing) {
    ShowRunCurve();
    doc->m_ChannelData.m_nLogView = 1;
    view->m_fnRunDialog = Pressing({ui::IDCANCEL});
    ui::SendMessage(view.get(), UM_ADD_LOG_COMMENT, 0, 0);
    EXPECT_TRUE(log->sets.empty());
}

TEST_F(LogComments, EditDeletesAndSets) {
    ShowRunCurve();
    doc->m_ChannelData.m_nLogView = 1;
    // The edit dialog starts from the document's own copy of the comment and its code, not from
    // the log viewer.
    doc->m_ChannelData.m_strComment[0] = "old";
    doc->m_ChannelData.m_nCommentNumber[0] = 6;
    view->m_fnRunDialog = Pressing({CDlgEditLogComment::IDC_DELETE});
    // A wParam of 1 asks to edit; the adding tests send 0.
    ui::SendMessage(view.get(), UM_ADD_LOG_COMMENT, 1, 0);
    ASSERT_EQ(log->sets.size(), 1u);
    EXPECT_EQ(log->sets[0].op, RecordingLogView::kDelete);
    // Deleting has to clear the document's copy as well as the log viewer's, so both the text and
    // the code are checked.
    EXPECT_EQ(doc->m_ChannelData.m_strComment[0], "");
    EXPECT_EQ(doc->m_ChannelData.m_nCommentNumber[0], 0);

    // OK keeps the code and replaces the stored comment with the edit box's text.
    log->texts[{0, log->sets[0].key}] = "first";
    // The log viewer holds "first" and the document "kept". Adding would leave "first" in place,
    // so the new text can get through only as a replacement.
    doc->m_ChannelData.m_strComment[0] = "kept";
    doc->m_ChannelData.m_nCommentNumber[0] = 8;
    view->m_fnRunDialog = Pressing({ui::IDOK});
    ui::SendMessage(view.get(), UM_ADD_LOG_COMMENT, 1, 0);
    ASSERT_EQ(log->sets.size(), 2u);
    EXPECT_EQ(log->sets[1].op, RecordingLogView::kReplace);
    EXPECT_EQ(log->sets[1].kind, 8);
    EXPECT_EQ(log->sets[1].text, "kept");
    EXPECT_EQ(doc->m_ChannelData.m_strComment[0], "kept");

    // With live curves an edit changes nothing.
    doc->m_ChannelData.m_nLogView = 0;
    // The count stays at the 2 entries from before: one deletion and one replacement.
    ui::SendMessage(view.get(), UM_ADD_LOG_COMMENT, 1, 0);
    EXPECT_EQ(log->sets.size(), 2u);
}

// The fixed comment buttons record their codes.
TEST(AddLogCommentDialog, FixedButtonsRecordTheirCodes) {
    App();
    const struct {
        uint8_t unitMode;
        int button;
        int code;
        const char* caption;
    } cases[] = {{10, 1192, 2, "Bad Part"}, {10, 1196, 4, "Suspect Part"}, {1, 1190, 6, "-1 Strand"},
                 {1, 1194, 14, "-3 Strands"}, {1, 1197, 12, "Good Called Bad"}};
    // The captions go with the unit mode: mode 10 has buttons about parts, mode 1 about strands.
    for (const auto& c : cases) {
        CDlgAddLogComment dialog;
        dialog.m_nUnitMode = c.unitMode;
        // One press is enough: a fixed button ends the dialog with OK.
        EXPECT_EQ(Pressing({c.button})(dialog), ui::IDOK) << c.button;
        EXPECT_EQ(dialog.m_nResult, c.code) << c.caption;
        EXPECT_EQ(dialog.GetDlgItemText(c.button), c.caption);
        // A fixed comment is passed on by its code alone, with no text.
        EXPECT_TRUE(dialog.m_strText.isEmpty());
    }
    CDlgAddLogComment plant;
    plant.m_nUnitMode = 10;
    // Both presses happen in one run: the hidden button must neither set a code nor end the
    // dialog, which leaves Cancel to end it with the code still 0.
    EXPECT_EQ(Pressing({1191, ui::IDCANCEL})(plant), ui::IDCANCEL);  // hidden in unit mode 10: records nothing
    EXPECT_EQ(plant.m_nResult, 0);
}

TEST(AddLogCommentDialog, CustomCommentsEightAPageAtMost250) {
    App();
    std::vector<std::string> entries;
    // More entries than the dialog will page through, so that the limit of 250 shows.
    for (int i = 1; i <= 300; ++i) entries.push_back("entry " + std::to_string(i));
    const struct {
        size_t count;
        std::vector<int> presses;
        bool previous, next;
        // With 9 entries the second page holds 9 - 8 = 1. With 300, 31 presses of Next skip 31 * 8
        // = 248 entries, so the page starts at entry 249 and shows 250 - 248 = 2, with no Next
        // after it.
        int shown;
        const char* pick;  // the text of button 1190 after the presses
    } cases[] = {{9, {}, false, true, 8, "entry 1"},
                 {9, {CDlgAddLogComment::IDC_NEXT}, true, false, 1, "entry 9"},
                 {300, std::vector<int>(31, CDlgAddLogComment::IDC_NEXT), true, false, 2, "entry 249"}};
    for (const auto& c : cases) {
        // The dialog gets a pointer to this list, so the list is declared first and outlives it.
        std::vector<std::string> list(entries.begin(), entries.begin() + long(c.count));
        CDlgAddLogComment dialog;
        dialog.m_pEntries = &list;
        dialog.m_bListMode = 1;
        dialog.m_nUnitMode = 10;
        // The checks run inside the modal loop because isVisible is true only once the dialog
        // itself is on screen. Capturing by reference works as DoModal returns within the same
        // round.
        QTimer::singleShot(0, &dialog, [&] {
            for (int id : c.presses) qobject_cast<QAbstractButton*>(dialog.GetDlgItem(id))->click();
            int shown = 0;
            // The eight entry buttons have consecutive ids, 1190 to 1197.
            for (int k = 0; k < 8; ++k) shown += dialog.GetDlgItem(1190 + k)->isVisible() ? 1 : 0;
            EXPECT_EQ(shown, c.shown) << c.count;
            EXPECT_EQ(dialog.GetDlgItem(CDlgAddLogComment::IDC_PREVIOUS)->isVisible(), c.previous) << c.count;
            EXPECT_EQ(dialog.GetDlgItem(CDlgAddLogComment::IDC_NEXT)->isVisible(), c.next) << c.count;
            qobject_cast<QAbstractButton*>(dialog.GetDlgItem(1190))->click();
        });
        EXPECT_EQ(dialog.DoModal(), ui::IDOK);
        EXPECT_EQ(dialog.m_strText, c.pick);
        // The code of Other depends on the unit mode: 5 here in mode 10, 13 in the tests that use
        // mode 1.
        EXPECT_EQ(dialog.m_nResult, 5) << "a custom comment is Other";
    }
}

TEST(EditLogCommentDialog, FreeTextInListModeStaysOnOk) {
    App();
    CDlgEditLogComment dialog;
    dialog.m_nUnitMode = 1;
    dialog.m_Entries = {"Burr"};
    dialog.m_bListMode = 1;
    dialog.m_nResult = 13;
    // This text is not among the entries, so the selection shows "Other", and OK must not swap the
    // text for an entry.
    dialog.m_strText = "free text";
    EXPECT_EQ(Pressing({ui::IDOK})(dialog), ui::IDOK);
    EXPECT_EQ(dialog.SelectCaption(), "Other");
    EXPECT_EQ(dialog.m_strText, "free text");
    EXPECT_EQ(dialog.m_nResult, 13);

    // Choosing a custom entry makes it the text, with the code of Other.
    CDlgEditLogComment choose;
    choose.m_nUnitMode = 1;
    choose.m_Entries = {"Burr, bent"};
    choose.m_bListMode = 1;
    // Starts with the code of a fixed comment, so the change to 13 shows that the choice replaced
    // it.
    choose.m_nResult = 6;
    // Stands in for the selection list and returns the index of the entry, here 0. The entry still
    // has its comma at this point; it is replaced when the entry becomes the text.
    choose.m_fnSelect = [](const QString& caption, const QStringList& entries) -> std::optional<int> {
        EXPECT_EQ(caption, "Select comment");
        return int(entries.indexOf("Burr, bent"));
    };
    EXPECT_EQ(Pressing({CDlgEditLogComment::IDC_SELECT, ui::IDOK})(choose), ui::IDOK);
    EXPECT_EQ(choose.m_nResult, 13);
    EXPECT_EQ(choose.m_strText, "Burr; bent") << "the comment file cannot hold a comma";
}

TEST(TouchEdit, ATouchOpensTheKeyboardUnlessItIsOff) {
    App();
    CTouchEdit edit;
    edit.setPlainText("before");
    int opened = 0;
    // The value comes in holding the current text and goes out holding the new one; returning true
    // accepts it.
    edit.m_fnKeyboard = [&](const QString& blank, const QString& prompt, QString* value, uint8_t, uint8_t o2, uint8_t o3) {
        ++opened;
        EXPECT_TRUE(blank.isEmpty());
        EXPECT_EQ(prompt, "Edit comment");
        EXPECT_EQ(*value, "before");
        EXPECT_EQ(o2, 1);
        EXPECT_EQ(o3, 254);
        *value = "after";
        return true;
    };
    edit.show();
    // A press is delivered both to the viewport, where a scrolling edit box gets its mouse input,
    // and to the box itself; the count must reach at least one.
    QTest::mouseClick(edit.viewport(), Qt::LeftButton);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(&edit, &press);
    EXPECT_GE(opened, 1);
    EXPECT_EQ(edit.toPlainText(), "after");
    const int before = opened;
    edit.m_bKeyboardOff = 1;
    // The same press as before, so the unchanged count is due to the switch alone.
    QApplication::sendEvent(&edit, &press);
    EXPECT_EQ(opened, before);
}

// The screen picture: a bitmap Qt reads, asked about before it replaces one.
TEST_F(LogComments, ScreenPictureIsABitmapAndReplacingItIsAsked) {
    testsupport::TempFolder drive("drive");
    doc->SetDrivePath(drive.Path().string());
    view->m_fnKeyboard = [](const QString&, const QString& prompt, QString* value) {
        EXPECT_EQ(prompt, "Enter filename for curve image");
        *value = "line7";
        return true;
    };
    ui::SendMessage(view.get(), UM_EXPORT_CURVE, 4, 0);
    // The typed name has no extension or folder; the export adds ".bmp" and puts the file in
    // StrivelImages under the drive path.
    const fs::path file = drive.Path() / "StrivelImages" / "line7.bmp";
    ASSERT_TRUE(fs::exists(file));
    QImageReader reader(QString::fromStdString(file.string()));
    EXPECT_EQ(reader.format(), "bmp");
    const QImage picture = reader.read();
    ASSERT_FALSE(picture.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(picture.size(), view->size());
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // 54 bytes are the two bitmap headers, 14 for the file and 40 for the picture.
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(uint8_t(bytes[10]), 54) << "no colour table above 8 bits a pixel";
    // Bytes 2 to 5 hold the file's length, lowest byte first. The casts to uint8_t keep bytes
    // above 127 from turning negative before they are shifted.
    EXPECT_EQ(uint32_t(uint8_t(bytes[2]) | uint8_t(bytes[3]) << 8 | uint8_t(bytes[4]) << 16 | uint8_t(bytes[5]) << 24),
              bytes.size());
    // Nothing was there to replace, so the first export must not ask.
    EXPECT_TRUE(asked.empty());

    // The short text makes an overwrite easy to see. The stream is a temporary and closes at the
    // end of the statement, so the text is on disk before the export looks.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "old";
    answer = 7;
    ui::SendMessage(view.get(), UM_EXPORT_CURVE, 4, 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "File line7.bmp   already exists, override?");
    std::ifstream again(file, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), "old") << "No keeps the old file";

    view->m_fnKeyboard = [](const QString&, const QString&, QString* value) {
        *value = "../escape";
        return true;
    };
    ui::SendMessage(view.get(), UM_EXPORT_CURVE, 4, 0);
    // Joined to the images folder, "../escape" would come out as escape.bmp directly under the
    // drive path, so that is where no file may appear.
    EXPECT_FALSE(fs::exists(drive.Path() / "escape.bmp"));
}

TEST(ScreenBitmap, ColourTableOnlyAtEightBits) {
    App();
    // Bitmap rows are padded to a multiple of 4 bytes, and a width of 13 makes that visible: 13 *
    // 3 = 39 becomes 40 at 24 bits, 13 becomes 16 at 8 bits, and 13 * 4 = 52 needs no padding.
    QImage picture(13, 5, QImage::Format_RGB32);
    picture.fill(QColor(211, 228, 250));
    const struct {
        int bits;
        uint32_t offset;
        uint32_t rowSize;
    } cases[] = {{32, 54, 52}, {24, 54, 40}, {8, 1078, 16}};
    for (const auto& c : cases) {
        const std::string bytes = ScreenBitmapBytes(picture, c.bits);
        ASSERT_GE(bytes.size(), 54u);
        auto u32 = [&](size_t at) {
            return uint32_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8 | uint8_t(bytes[at + 2]) << 16 |
                            uint8_t(bytes[at + 3]) << 24);
        };
        // In the headers, offset 10 holds where the pixels start and offset 34 the size of the
        // pixel data.
        EXPECT_EQ(u32(10), c.offset) << c.bits;
        EXPECT_EQ(u32(34), c.rowSize * 5) << c.bits;
        // No bytes may follow the pixels: at 8 bits the whole file is 1078 + 16 * 5 = 1158 bytes.
        EXPECT_EQ(bytes.size(), c.offset + c.rowSize * 5) << c.bits;
        QImage back;
        ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), "BMP")) << c.bits;
        EXPECT_EQ(back.size(), picture.size());
        // The exact colour is required just where pixels hold it themselves; at 8 bits they are
        // indexes into the table. The last pixel, at column 12 and row 4, would also show rows
        // read at a wrong width.
        if (c.bits > 8) {
            EXPECT_EQ(back.pixelColor(12, 4), QColor(211, 228, 250)) << c.bits;
        }
    }
}

// The open-log-file request of a viewer-mode program: the first choice starts
// in the document's log viewer folder, every later one with the dialog's own default.
class LogFileChoice : public LogComments {};

TEST_F(LogFileChoice, TheFirstChoiceStartsInTheLogViewerFolderAndLaterOnesWithTheDialogsDefault) {
    ASSERT_TRUE(doc->IsViewerMode());
    CLogViewHandlers* handlers = nullptr;
    // The handlers object is a child of the view, so it is found by its type among the view's
    // children.
    for (QObject* child : view->children())
        if (auto* h = dynamic_cast<CLogViewHandlers*>(child)) handlers = h;
    ASSERT_TRUE(handlers);
    std::vector<std::string> starts;
    handlers->m_fnOpenFileDialog = [&](const QString& start) {
        starts.push_back(start.toStdString());
        // An empty name means the dialog was cancelled, so no log file is opened and only the
        // starting folder is recorded.
        return QString();  // cancelled
    };
    for (int k = 0; k < 3; ++k) EXPECT_EQ(ui::SendMessage(view.get(), UM_OPEN_LOG_FILE), 0);
    // Were this folder empty, the first start could not be told from the later ones.
    ASSERT_FALSE(doc->DataFolder().empty());
    // The first choice counts as used even though it was cancelled: the second and third start
    // with an empty folder.
    EXPECT_EQ(starts, (std::vector<std::string>{doc->DataFolder(), "", ""}));
    EXPECT_EQ(doc->m_ChannelData.m_nLogView, 0) << "a cancelled choice leaves the live view";
}

}  // namespace
