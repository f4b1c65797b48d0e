// Editing on the main screen of the operator program on the unit: the real
// logic on the emulated box and the program's own frame and view. The
// operator sets the tolerance on the overall tolerance bar and accepts; the
// logic judges the next strokes by the new record (a stroke that passed
// before now fails). The failing channel's result box asks for a user with
// the reset right, and its acknowledgement reaches the logic, which re-arms.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTest>

#include "Platform/Ui/tests/UiTest.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Shared/Dialogs/PasswordCheck.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Users/UserFile.h"
#include "Strivel/Strivel/App/StrivelApp.h"
#include "Strivel/Strivel/Document/tests/DocTestKit.h"
#include "Strivel/Strivel/Frame/MainFrame.h"
#include "Strivel/Strivel/Frame/ToleranceBar.h"
#include "Strivel/Strivel/View/StrivelView.h"
#include "tests/support/LogicOnBox.h"

using namespace std::chrono_literals;
using doctest::PumpUntil;

namespace {

class EditingOnTheUnit : public testsupport::LogicOnBox {
protected:
    void SetUp() override {
        doctest::App();
        BoxEmulatorOptions o;
        o.speed = 5;
        o.highFactor = 1.03;
        for (uint64_t n = 8; n < 400; n += 2) o.faultAt[n] = StrokeFault::HighPeak;
        StartLogic(1, o);
        const auto users = folders.Data() / "Users";
        std::filesystem::create_directories(users);
        auto user = [](const char* passcode, uint32_t rights) {
            stUserRecord r;
            r.SetPasscode(passcode);
            r.SetPermission(rights, 1);
            return r;
        };
        ASSERT_TRUE(WriteUserFile(users / "default.svu", user("", 0)));
        ASSERT_TRUE(WriteUserFile(users / "Tuner.svu", user("4444", PERM_EDIT_TOLERANCES)));
        ASSERT_TRUE(WriteUserFile(users / "Resetter.svu", user("2222", PERM_FAIL_RESET)));
        app = std::make_unique<CStrivelApp>(doctest::OperatorOptionsIn(folders.Data()));
        ASSERT_TRUE(app->InitInstance());
        frame = app->Frame();
        view = frame->View();
        doc = app->Document();
        view->m_fnMessageBox = [](const QString& c, const QString& t) { ADD_FAILURE() << c.toStdString() << ": " << t.toStdString(); };
    }
    void TearDown() override {
        app.reset();
        LogicOnBox::TearDown();
    }
    CurvePtr Run() const { return doc->m_ChannelData.m_spDisplayedRun[0]; }
    std::shared_ptr<CObjConfigPostAnalysis> Record() const {
        return std::dynamic_pointer_cast<CObjConfigPostAnalysis>(doc->m_Config.Record(0, CObjConfigContainer::kSlotPostAnalysis));
    }

    std::unique_ptr<CStrivelApp> app;
    CMainFrame* frame = nullptr;
    CStrivelView* view = nullptr;
    CCommDoc* doc = nullptr;
};

using uitest::ModalDriver;

TEST_F(EditingOnTheUnit, ATighterToleranceFailsTheNextStrokesAndTheResultBoxWaitsForAResetter) {
    ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && !doc->IsStarting(); })) << "no connection";
    ASSERT_TRUE(PumpUntil([&] { return !doc->IsChannelActive(0) && Run() && Run()->IsPass(); }, 30s)) << "no pass";
    // Strokes 3 % high pass with the learnt tolerances.
    for (int k = 0; k < 4; ++k) {
        const CurvePtr last = Run();
        ASSERT_TRUE(PumpUntil([&] { return Run() != last; }));
        ASSERT_TRUE(Run()->IsPass()) << "a stroke failed before the tolerance changed";
    }
    // A failure holds the press until a user with the reset right acknowledges it.
    CObjConfigMachineOutputs outputs;
    outputs.Set(0, CObjConfigMachineOutputs::kChannel, 0);
    outputs.Set(0, CObjConfigMachineOutputs::kFunction, 2);
    outputs.Set(0, CObjConfigMachineOutputs::kFailReset, MI_RESET_PASSWORD);
    doc->SendRecord(outputs);
    doc->m_Config.m_spMachineOutputs = std::make_shared<CObjConfigMachineOutputs>(outputs);

    std::vector<std::string> boxes;
    std::vector<QString> logins;
    ModalDriver driver([&](QWidget* w) {
        if (auto* box = qobject_cast<CBigMessageBox*>(w)) {
            boxes.push_back(box->GetDlgItemText(CBigMessageBox::IDC_TEXT).toStdString());
            QTest::mouseClick(box->GetDlgItem(CBigMessageBox::IDC_BUTTON_OK), Qt::LeftButton);
        } else if (auto* login = qobject_cast<CPasswordCheck*>(w)) {
            // The tolerance right for the chart, the reset right for the box.
            const bool reset = !boxes.empty();
            logins.push_back(reset ? "Resetter" : "Tuner");
            // The user picked from the list; the passcode as the keyboard leaves it.
            auto* list = qobject_cast<QComboBox*>(login->GetDlgItem(CPasswordCheck::IDC_USER));
            ASSERT_TRUE(list);
            list->setCurrentText(logins.back());
            login->m_strPasscode = reset ? "2222" : "4444";
            QTest::mouseClick(login->GetDlgItem(CPasswordCheck::IDC_OK), Qt::LeftButton);
        }
    });

    // The trend layout; a double-click on the first chart picks its first value.
    ui::SendMessage(view, UM_LAYOUT_SCREEN, 1, 0);
    view->RenderMainScreen(view->size());
    CTrendBase* chart = view->Trend(0);
    ASSERT_TRUE(chart);
    const auto area = chart->m_rcArea;
    const int x = area[0] + area[2] / 2;
    for (int y = area[1] + 10; y < area[1] + area[3] && chart->m_nActiveTolerance != 1; y += 3) {
        QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(x, y));
        PumpUntil([] { return false; }, 5ms);
    }
    ASSERT_EQ(chart->m_nActiveTolerance, 1) << "no double-click picked the chart's first value";
    EXPECT_EQ(logins, std::vector<QString>{"Tuner"}) << "the tolerance right was asked for once";
    ASSERT_TRUE(PumpUntil([&] { return frame->ToleranceBar() && frame->ToleranceBar()->isVisible(); }))
        << "the overall tolerance bar did not come";

    // The bar's entry button: the number pad gives 1.0; then its accept button.
    view->m_fnNumberPad = [](const QString&, uint8_t) -> std::optional<double> { return 1.0; };
    CDlgOverallToleranceBar* bar = frame->ToleranceBar();
    QTest::mouseClick(bar->GetDlgItem(CDlgOverallToleranceBar::IDC_ENTRY), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return Record() && Record()->m_Block.cdaLimit == 10; })) << "the entry did not reach the record";
    EXPECT_TRUE(PumpUntil([&] { return bar->GetDlgItemText(CDlgOverallToleranceBar::IDC_CAPTION) == "CDA-L: 1.0"; }))
        << bar->GetDlgItemText(CDlgOverallToleranceBar::IDC_CAPTION).toStdString();
    QTest::mouseClick(bar->GetDlgItem(CDlgOverallToleranceBar::IDC_ACCEPT), Qt::LeftButton);

    // The logic judges the next 3 %-high stroke by the new record: it fails,
    // the box names the channel, the resetter releases it, the press goes on.
    ASSERT_TRUE(PumpUntil([&] { return Run() && !Run()->IsPass(); })) << "the new tolerance did not fail a stroke";
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty() && logins.size() == 2; })) << "no result box or no reset login";
    EXPECT_EQ(boxes.front(), "Channel 1 FAILED: Click OK to continue");
    EXPECT_EQ(logins.back(), "Resetter");
    const CurvePtr failed = Run();
    EXPECT_TRUE(PumpUntil([&] { return Run() != failed; })) << "the logic did not re-arm after the acknowledgement";
    EXPECT_EQ(doc->LoggedUser().m_strName, "Tuner") << "the acknowledgement changed the logged user";
}

}  // namespace
