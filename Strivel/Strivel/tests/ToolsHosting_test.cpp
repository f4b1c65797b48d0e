// The view's hosting of the tools window on a real document without a
// logic: nothing opens without the module, the window gets the document's
// state and keeps the view busy while it runs, and the tool records reach
// an open page and nobody else.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "Platform/Ui/tests/UiTest.h"
#include "Shared/Bytes.h"
#include "Shared/Contracts/ToolBoxBase.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Strivel/Strivel/Document/tests/DocTestKit.h"
#include "Strivel/Strivel/View/StrivelView.h"
#include "Strivel/Strivel/View/ToolsHosting.h"

using namespace doctest;

namespace {

constexpr int kAboutButton = 1003, kHeadroomButton = 1004, kHeadroomValue = 1117, kLearnValue = 1120;

// Runs the script on the modal dialog that shows `marker`, once it is up. The
// look goes on until then, but never beyond the life of `owner`: a dialog that
// never came must not be answered by a script of a test that has ended.
void OnModalWith(QObject* owner, int marker, std::function<void(ui::Dialog&)> script) {
    QTimer::singleShot(0, owner, [owner, marker, script = std::move(script)]() mutable {
        auto* dialog = qobject_cast<ui::Dialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || !dialog->GetDlgItem(marker)) {
            OnModalWith(owner, marker, std::move(script));
            return;
        }
        script(*dialog);
    });
}

std::unique_ptr<BytesPayload> HeadroomRecord(uint8_t channel, double learnt, double run) {
    strivel::ByteWriter w;
    w.U8(channel).F64LE(learnt).F64LE(run);
    return std::make_unique<BytesPayload>(w.Take());
}

class ToolsHosting : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        scripts = std::make_unique<QObject>();
        doc = std::make_unique<CCommDoc>(OperatorOptionsIn(folders.Data()));
        view = std::make_unique<CStrivelView>();
        view->SetMainWindow(&frame);
        doc->SetMainWindow(&frame);
        doc->AddView(view.get());
        ASSERT_TRUE(doc->OnNewDocument());
        view->OnInitialUpdate(doc.get());
    }
    void TearDown() override {
        toolshosting::SetModuleName(kToolBoxModule);
        view->StopActivity();
        doc->OnCloseDocument();
        view.reset();
        doc.reset();
    }
    testsupport::IsolatedFolders folders;
    std::unique_ptr<QObject> scripts;  // the test's dialog scripts end with it
    RecordingWindow frame;
    std::unique_ptr<CCommDoc> doc;
    std::unique_ptr<CStrivelView> view;
};

TEST_F(ToolsHosting, WithoutTheModuleNoWindowOpensAndNothingStaysBusy) {
    toolshosting::SetModuleName("NoSuchToolBox");
    bool opened = false;
    OnModalWith(scripts.get(), kAboutButton, [&](ui::Dialog& d) {
        opened = true;
        d.EndDialog(ui::IDOK);
    });
    ui::SendMessage(view.get(), UM_SHOW_SCREEN, 0, 1009);
    Pump(std::chrono::milliseconds(50));
    EXPECT_FALSE(opened);
    EXPECT_EQ(doc->m_nBusy.load(), 0);
    EXPECT_EQ(toolshosting::OpenTools(*view), nullptr);
    // A record for a page that is not open goes with its message.
    ui::SendMessage(view.get(), UM_TOOL_DATA_RECORD, 1, 0, HeadroomRecord(0, 100, 90));
}

TEST_F(ToolsHosting, TheWindowRunsOnTheDocumentsStateAndPagesGetTheirRecords) {
    doc->m_ChannelData.m_bEnabled.fill(0);
    doc->m_ChannelData.m_bEnabled[0] = doc->m_ChannelData.m_bEnabled[4] = 1;
    struct Seen {
        int busy = -1;
        uint8_t channels = 0, toolPages = 0;
        bool host = false, user = false;
        QString headroom, learnt;
    } seen;
    OnModalWith(scripts.get(), kAboutButton, [&](ui::Dialog& tools) {
        CToolBoxBase* open = toolshosting::OpenTools(*view);
        ASSERT_NE(open, nullptr);
        seen.busy = doc->m_nBusy.load();
        seen.channels = open->m_nChannelCount;
        seen.host = open->m_pHostDoc == doc.get() && open->m_pConfigContainer == &doc->m_Config;
        seen.user = open->m_pUserRecord == &doc->DefaultUser().m_Record;
        OnModalWith(scripts.get(), kHeadroomValue, [&](ui::Dialog& page) {
            seen.toolPages = doc->m_nToolPages;
            ui::PostMessage(view.get(), UM_TOOL_DATA_RECORD, 1, 0, HeadroomRecord(1, 200, 150));
            ui::PostMessage(view.get(), UM_TOOL_DATA_RECORD, 1, 0, HeadroomRecord(0, 100, 90));
            PumpUntil([&] { return page.GetDlgItemText(kHeadroomValue) != "No data"; });
            seen.headroom = page.GetDlgItemText(kHeadroomValue);
            seen.learnt = page.GetDlgItemText(kLearnValue);
            uitest::Click(page, ui::IDOK);
        });
        uitest::Click(tools, kHeadroomButton);
        uitest::Click(tools, ui::IDOK);
    });
    doc->m_Config.m_spConfigDevice = std::make_shared<CObjConfigDevice>();  // the headroom button needs unit settings
    doc->m_nUnitMode = 1;
    ui::SendMessage(view.get(), UM_SHOW_SCREEN, 0, 1009);
    EXPECT_EQ(seen.busy, 1);
    EXPECT_EQ(seen.channels, 5) << "one more than the highest enabled channel";
    EXPECT_TRUE(seen.host);
    EXPECT_TRUE(seen.user) << "nobody logged in: the default user";
    EXPECT_EQ(seen.toolPages, 1);
    EXPECT_EQ(seen.headroom, "10.0%");
    EXPECT_EQ(seen.learnt, "100.0 lbf");
    EXPECT_EQ(doc->m_nBusy.load(), 0);
    EXPECT_EQ(doc->m_nToolPages, 0) << "the pages closed with the window";
    EXPECT_EQ(toolshosting::OpenTools(*view), nullptr);
}

}  // namespace
