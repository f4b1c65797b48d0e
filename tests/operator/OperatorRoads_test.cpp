// The operator's roads through the program itself: the real logic on the
// emulated acquisition box and the program's own application object, frame
// and view. A failed learning is prompted by the frame and, once answered,
// the logic learns again and tells so; a touch on the part name (a press with
// no move before it) reaches the parts manager through the logic.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <fstream>

#include "Shared/Records/ObjConfigLearnRef.h"
#include "Shared/Settings/RecordFile.h"
#include "Shared/Settings/SettingsKeys.h"
#include "Strivel/Strivel/App/StrivelApp.h"
#include "Strivel/Strivel/Document/tests/PromptScripts.h"
#include "Strivel/Strivel/Document/tests/UsersFixture.h"
#include "Strivel/Strivel/Frame/MainFrame.h"
#include "Strivel/Strivel/View/StrivelView.h"
#include "tests/support/LogicOnBox.h"

using namespace std::chrono_literals;
using doctest::PumpUntil;
namespace fs = std::filesystem;

namespace {

class OperatorRoads : public testsupport::LogicOnBox {
protected:
    // The users, the logic's settings and, when given, channel 0's learn
    // record; then the box, the logic and the program.
    void Start(BoxEmulatorOptions box, const CObjConfigLearnRef* learn = nullptr) {
        doctest::App();
        const fs::path data = folders.Data();
        fs::create_directories(data / "Users");
        ASSERT_TRUE(WriteUserFile(data / "Users" / "default.svu", doctest::UserWith("", PERM_LEARN | PERM_LOAD_PART)));
        std::ofstream(data / strivel::settings::kLogicSettingsFile, std::ios::binary) << "FileVersion,1\r\nAdvanceConfig,4\r\n";
        if (learn) {
            fs::create_directories(data / "CurSettings");
            ASSERT_TRUE(strivel::WriteRecordFile(data / "CurSettings" / "ConfigLearn.0", learn->Serialized()));
        }
        box.speed = 5;
        StartLogic(1, box);
        if (HasFatalFailure()) return;
        app = std::make_unique<CStrivelApp>(doctest::OperatorOptionsIn(data));
        ASSERT_TRUE(app->InitInstance());
        frame = app->Frame();
        view = frame->View();
        doc = app->Document();
        view->m_fnMessageBox = [](const QString& c, const QString& t) { ADD_FAILURE() << c.toStdString() << ": " << t.toStdString(); };
        ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && !doc->IsStarting(); })) << "the program did not connect";
    }
    void TearDown() override {
        app.reset();
        LogicOnBox::TearDown();
    }
    CurvePtr Run() const { return doc->m_ChannelData.m_spDisplayedRun[0]; }

    std::unique_ptr<CStrivelApp> app;
    CMainFrame* frame = nullptr;
    CStrivelView* view = nullptr;
    CCommDoc* doc = nullptr;
};

TEST_F(OperatorRoads, AFailedLearningIsPromptedAndAnsweredAndTheLogicLearnsAgain) {
    // Strokes 2 to 6 differ too much to be learnt together; learning stops the press.
    BoxEmulatorOptions box;
    box.faultAt = {{2, StrokeFault::LowPeak}, {3, StrokeFault::HighPeak}, {4, StrokeFault::ShiftedPeak},
                   {5, StrokeFault::Flat}, {6, StrokeFault::HighPeak}};
    CObjConfigLearnRef learn(0);
    learn.Reset();
    learn.m_nMinLearnSamples = 4;
    learn.m_nMaxLearnSamples = 4;
    learn.m_bStopAfterLearn = 1;
    prompts::Script s;
    s.Box().Box();
    s.Start();
    Start(box, &learn);
    ASSERT_TRUE(PumpUntil([&] { return s.Done() && !QApplication::activeModalWidget(); }, 60s))
        << "the learn prompts were not both shown and answered";
    ASSERT_EQ(s.ShownDialogs().size(), 2u);
    EXPECT_EQ(s.ShownDialogs()[0].text, "Learn Failed CH1, Relearning");
    EXPECT_EQ(s.ShownDialogs()[1].text, "Learn Complete CH1");
    // The answer released the press: strokes are judged against the new reference.
    const CurvePtr before = Run();
    EXPECT_TRUE(PumpUntil([&] { return Run() && Run() != before && !doc->IsChannelActive(0); }))
        << "no stroke was judged after the learn prompts were answered";
}

TEST_F(OperatorRoads, ATouchOnThePartNameOpensThePartsManager) {
    Start(BoxEmulatorOptions{});
    ASSERT_TRUE(PumpUntil([&] { return view->Panel(0) != nullptr; })) << "no curve display";
    const int painted = view->Repaints();
    view->update();
    ASSERT_TRUE(PumpUntil([&] { return view->Repaints() > painted; })) << "the main screen was not painted";
    // No parts are stored: the parts manager says so.
    prompts::Script s;
    s.Box();
    s.Start();
    const QPoint partName(600, 20);
    QTest::mousePress(view, Qt::LeftButton, {}, partName);
    QTest::mouseRelease(view, Qt::LeftButton, {}, partName);
    ASSERT_TRUE(PumpUntil([&] { return s.Done(); })) << "the touch did not reach the parts manager";
    EXPECT_EQ(s.ShownDialogs()[0].caption, "Parts Manager");
    EXPECT_EQ(s.ShownDialogs()[0].text, "No parts stored");
}

}  // namespace
