// The view's hosting of the configuration window on a real document without
// a logic: the missing module's message, the configuration right, the
// access mode by the document's state and the busy counter while it is open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QAbstractButton>

#include <chrono>
#include <functional>

#include "Platform/Ui/tests/UiTest.h"
#include "Shared/Dialogs/DlgMsg.h"
#include "Shared/Contracts/ConfigBase.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Users/UserFile.h"
#include "Strivel/Strivel/Document/tests/DocTestKit.h"
#include "Strivel/Strivel/View/ConfigHosting.h"
#include "Strivel/Strivel/View/StrivelView.h"

using namespace doctest;

namespace {

constexpr int kAnalysisButton = 1009, kCloseButton = 1, kPartFileButton = 1203, kSaveSetButton = 1586;

// Holds one document with its view. Message boxes are collected in boxes instead of being shown,
// so a test can compare their texts and no box blocks the run.
class ConfigHosting : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    // Also called by tests between their cases, so it must cope with nothing started yet: the null
    // checks cover the first round. Both sides are shut down before either is deleted, and the
    // view goes before its document. The module name is put back because it outlasts the fixture.
    void TearDown() override {
        confighosting::SetModuleName(kConfigModule);
        if (view) view->StopActivity();
        if (doc) doc->OnCloseDocument();
        view.reset();
        doc.reset();
    }
    void Start(bool viewer) {
        CCommDoc::Options o = OperatorOptionsIn(folders.Data());
        // With neither the service nor any process reported, the document takes itself for a
        // viewer-mode program.
        if (viewer) {
            o.probes.serviceExists = [] { return false; };
            o.probes.processNames = [] { return std::vector<std::string>{}; };
        }
        doc = std::make_unique<CCommDoc>(std::move(o));
        view = std::make_unique<CStrivelView>();
        view->SetMainWindow(&frame);
        view->m_fnMessageBox = [this](const QString& caption, const QString& text) {
            boxes.push_back((caption + ": " + text).toStdString());
        };
        doc->SetMainWindow(&frame);
        // The view is attached before the document starts and gets its first update once the
        // document is up.
        doc->AddView(view.get());
        ASSERT_TRUE(doc->OnNewDocument());
        view->OnInitialUpdate(doc.get());
    }
    // Needs Start first, since the users folder comes from the document. The user is written to a
    // file with all rights set and then logged in by name and passcode, the way a real login goes.
    void LogInSetter() {
        stUserRecord setter;
        setter.bytes[stUserRecord::kAllRights] = 1;
        setter.SetPasscode("2468");
        std::filesystem::create_directories(doc->UsersFolder());
        std::string error;
        ASSERT_TRUE(WriteUserFile(doc->UsersFolder() / "setter.svu", setter, &error)) << error;
        ASSERT_EQ(doc->LoginUser("setter", "2468", 1024), 1);
    }

    // Declared ahead of the document and view, so the folders and the frame outlive both of them.
    testsupport::IsolatedFolders folders;
    RecordingWindow frame;
    std::unique_ptr<CCommDoc> doc;
    std::unique_ptr<CStrivelView> view;
    std::vector<std::string> boxes;
};

TEST_F(ConfigHosting, WithoutTheModuleTheMessageComesEveryTime) {
    Start(false);
    LogInSetter();
    confighosting::SetModuleName("NoSuchConfigModule");
    // The second round shows that a failed load leaves nothing behind that would silence the
    // message or block another try.
    for (int attempt = 0; attempt < 2; ++attempt) ui::SendMessage(view.get(), UM_SHOW_SCREEN, 0, 1006);
    EXPECT_EQ(boxes, (std::vector<std::string>(2, "Error: Missing files, please contact Vexum Inc. (Config file)")));
    EXPECT_EQ(doc->m_nBusy.load(), 0);
}

TEST_F(ConfigHosting, WithoutTheConfigurationRightThePasscodePromptStandsInTheWay) {
    Start(false);
    confighosting::SetModuleName("NoSuchConfigModule");  // reaching the module would show its message
    // The passcode prompt comes up; the operator cancels it.
    std::string prompted;
    // SendMessage does not return while the prompt is up, so a timer that fires inside the
    // prompt's own event loop has to find and cancel it.
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        // The class name is noted before the rejection, while the widget is certain to exist.
        prompted = w->metaObject()->className();
        if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
    });
    cancel.start(5);
    ui::SendMessage(view.get(), UM_SHOW_SCREEN, 0, 1006);
    cancel.stop();
    EXPECT_EQ(prompted, "CPasswordCheck");
    EXPECT_TRUE(boxes.empty()) << "a cancelled prompt opened the window";
    EXPECT_EQ(doc->m_nBusy.load(), 0);
}

TEST_F(ConfigHosting, TheWindowOpensByTheDocumentsStateAndKeepsTheViewBusy) {
    struct Case {
        const char* name;
        bool viewer;
        unsigned screen;
        bool pagesUsable;
        bool machine;
    };
    const Case cases[] = {{"operator mode, channel configuration", false, 1006, true, false},
                          {"operator mode, machine configuration", false, 1005, true, true},
                          {"viewer mode: read only, no pages", true, 1006, false, false}};
    // Every case runs on a fresh document and view; the first TearDown finds nothing to close.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        Start(c.viewer);
        LogInSetter();
        bool open = false, usable = false, analysisShown = false;
        int busy = 0;
        // Registered before the message is sent, because sending blocks until the window closes.
        // The values are taken while it is open and compared afterwards.
        uitest::OnNextModal([&](QWidget* modal) {
            auto* window = dynamic_cast<CMyConfigBase*>(modal);
            ASSERT_NE(window, nullptr);
            open = confighosting::IsOpen();
            busy = doc->m_nBusy.load();
            usable = window->GetDlgItem(1005)->isEnabled();
            // isVisibleTo tells whether the button itself is hidden, whatever the state of the
            // window around it.
            analysisShown = window->GetDlgItem(kAnalysisButton)->isVisibleTo(window);
            ASSERT_TRUE(uitest::Click(*window, kCloseButton));
        });
        ui::SendMessage(view.get(), UM_SHOW_SCREEN, 0, c.screen);
        EXPECT_TRUE(open);
        // While the window is open the counter just has to be raised; after closing it must be
        // back at exactly 0.
        EXPECT_GE(busy, 1);
        EXPECT_EQ(usable, c.pagesUsable);
        EXPECT_EQ(analysisShown, !c.machine) << "machine mode hides the analysis button";
        EXPECT_FALSE(confighosting::IsOpen());
        EXPECT_EQ(doc->m_nBusy.load(), 0);
        EXPECT_TRUE(boxes.empty());
    }
}

// The part profile in force reaches the channel window and the machine I/O
// set in force, as the unit names it, the machine window: saving there asks
// whether to update that set, by its name.
TEST_F(ConfigHosting, TheLoadedSetsNameReachesTheWindowsUpdateQuestion) {
    struct Case {
        const char* name;
        unsigned screen;
        std::function<void(CCommDoc&)> load;
        QString question;
    };
    const Case cases[] = {
        {"channel window: the part profile", 1006, [](CCommDoc& d) { d.SetPartText("Terminal 12", 1); },
         "Do you want to update Part Profile Terminal 12?"},
        {"machine window: the I/O set the unit names", 1005,
         [](CCommDoc& d) {
             // Both names are set here, so the question shows which one the machine window takes:
             // "Press 7" from the unit, not the part profile "Terminal 12".
             d.SetPartText("Terminal 12", 1);
             // The set's name goes in as a serialized command through OnReceive, the path of data
             // from the unit, rather than by setting a field.
             d.OnReceive(MakeCommand(CObjCmdGeneric(GEN_IO_NAME, std::string("Press 7")).Serialized()), 0, 0);
         },
         "Do you want to update I/O settings Press 7?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        Start(false);
        LogInSetter();
        c.load(*doc);
        QString asked;
        uitest::OnNextModal([&](QWidget* modal) {
            auto* window = dynamic_cast<CMyConfigBase*>(modal);
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(uitest::Click(*window, kPartFileButton));
            QAbstractButton* save = nullptr;
            // The button must match by id and also be visible; if several do, the last one found
            // is pressed.
            for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
                if (ui::Dialog::ControlId(b) == kSaveSetButton && b->isVisibleTo(window)) save = b;
            ASSERT_NE(save, nullptr) << "no save button on the part file page";
            // The answer to the question is arranged before the click that raises it.
            uitest::OnModalWith(CDlgMsg::IDC_MESSAGE, [&](ui::Dialog& question) {
                asked = question.GetDlgItemText(CDlgMsg::IDC_MESSAGE);
                uitest::Click(question, ui::IDOK);
            });
            save->click();
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // Events are pumped until the question has been read, at most 20 seconds, so the
            // window is not closed ahead of it. If it does not come, asked stays empty and the
            // comparison fails.
            while (asked.isEmpty() && std::chrono::steady_clock::now() < limit)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            ASSERT_TRUE(uitest::Click(*window, kCloseButton));
        });
        ui::SendMessage(view.get(), UM_SHOW_SCREEN, 0, c.screen);
        EXPECT_EQ(asked, c.question);
    }
}

}  // namespace
