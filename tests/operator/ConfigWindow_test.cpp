// The configuration window on the unit: the real logic on the emulated box,
// the operator program's own application, frame and view, and ConfigVZK,
// TouchKeys and ImageRes loaded by name. Screen 1006 opens the window; the
// test presses its buttons and the number pad's keys as an operator would.
// A CDA-L entry out of range is refused with the range message and changes
// nothing; an accepted one reaches the logic, which stores it and judges
// the next strokes by it; a capture-type change is written into the logic's
// settings file and brings up the restart notice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <fstream>
#include <sstream>

#include "Platform/Ui/tests/UiTest.h"
#include "Strivel/ConfigVZK/tests/ConfigTestKit.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Settings/RecordFile.h"
#include "Shared/Users/UserFile.h"
#include "Strivel/Strivel/App/StrivelApp.h"
#include "Strivel/Strivel/Document/tests/DocTestKit.h"
#include "Strivel/Strivel/Frame/MainFrame.h"
#include "Strivel/Strivel/View/StrivelView.h"
#include "tests/support/LogicOnBox.h"

using namespace std::chrono_literals;
using doctest::PumpUntil;

namespace {

// Control numbers of the window and its pages, as an operator sees them.
constexpr int kAnalysisButton = 1009, kCaptureTypeButton = 1010, kCloseButton = 1;
constexpr int kCdaLButton = 1367;
constexpr int kTimeTypeButton = 1027, kDistanceTypeButton = 1030;
using configtest::kBoxOk;
using configtest::kBoxText;
using configtest::kBoxYes;
using configtest::OnModalWith;
using configtest::TypeOnPad;

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ConfigWindowOnTheUnit : public testsupport::LogicOnBox {
protected:
    void SetUp() override {
        ::unsetenv("INVOCATION_ID");  // never a service here: the restart is refused
        doctest::App();
        BoxEmulatorOptions o;
        o.speed = 5;
        StartLogic(1, o);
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

    // A user with the configuration right, logged in by name and passcode.
    void LogInSetter() {
        stUserRecord setter;
        setter.bytes[stUserRecord::kAllRights] = 1;
        setter.SetPasscode("2468");
        std::string error;
        std::filesystem::create_directories(doc->UsersFolder());
        ASSERT_TRUE(WriteUserFile(doc->UsersFolder() / "setter.svu", setter, &error)) << error;
        ASSERT_EQ(doc->LoginUser("setter", "2468", 1024), 1);
    }
    CObjConfigPostAnalysis* Post() {
        return dynamic_cast<CObjConfigPostAnalysis*>(doc->m_Config.Record(0, CObjConfigContainer::kSlotPostAnalysis).get());
    }
    CurvePtr Run() const { return doc->m_ChannelData.m_spDisplayedRun[0]; }
    std::filesystem::path StoredPost() const { return folders.Data() / "CurSettings" / "ConfigPostAnalysis.0"; }

    std::unique_ptr<CStrivelApp> app;
    CMainFrame* frame = nullptr;
    CStrivelView* view = nullptr;
    CCommDoc* doc = nullptr;
};

TEST_F(ConfigWindowOnTheUnit, ACdaLimitEnteredOnTheAnalysisPageJudgesTheNextStrokes) {
    ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && !doc->IsStarting(); }, 20s)) << "no connection";
    CObjConfigMachineOutputs outputs;
    outputs.Set(0, CObjConfigMachineOutputs::kFailReset, MI_RESET_TIME);
    doc->SendRecord(outputs);
    ASSERT_TRUE(PumpUntil([&] { return Post() && Run() && !doc->IsChannelActive(0); }, 40s)) << "no judged stroke";
    LogInSetter();

    const uint16_t before = Post()->m_Block.cdaLimit;
    const uint16_t wanted = before == 125 ? 130 : 125;
    const std::string typed = wanted == 125 ? "12.5" : "13";
    const std::string storedBefore = ReadAll(StoredPost());

    QString refusal, cdaTextAfterRefusal;
    bool storedUntouched = false, recordUntouched = false, asked = false, sawKrmPage = false;
    OnModalWith(kAnalysisButton, [&](ui::Dialog& window) {
        ASSERT_TRUE(uitest::Click(window, kAnalysisButton));
        ui::Dialog* page = nullptr;
        for (auto* d : window.findChildren<ui::Dialog*>())
            if (d->GetDlgItem(kCdaLButton) && d->isVisible()) page = d;
        ASSERT_NE(page, nullptr) << "the KRM analysis page with its basic sub-page";
        sawKrmPage = true;
        const QString shown = page->GetDlgItemText(kCdaLButton);

        // 700 is out of range: the pad closes, the range message comes up.
        OnModalWith(configtest::kPadPoint, [&](ui::Dialog& pad) {
            configtest::NextBoxAnswers(kBoxOk, &refusal);
            TypeOnPad(pad, "700");
        });
        uitest::Click(*page, kCdaLButton);
        cdaTextAfterRefusal = page->GetDlgItemText(kCdaLButton) == shown ? shown : QString("changed");
        storedUntouched = ReadAll(StoredPost()) == storedBefore;
        recordUntouched = Post()->m_Block.cdaLimit == before;

        configtest::NextPadTypes(typed);
        uitest::Click(*page, kCdaLButton);

        // Closing asks the save question; Yes sends the record.
        OnModalWith(kBoxText, [&](ui::Dialog& box) {
            asked = box.GetDlgItemText(kBoxText) == "Configuration modified. Save?";
            uitest::Click(box, kBoxYes);
        });
        uitest::Click(window, kCloseButton);
    });
    ui::SendMessage(view, UM_SHOW_SCREEN, 0, 1006);

    ASSERT_TRUE(sawKrmPage);
    EXPECT_EQ(refusal, "Parameter must be within range: 1 to 600");
    EXPECT_NE(cdaTextAfterRefusal, "changed") << "a refused value was shown";
    EXPECT_TRUE(storedUntouched) << "a refused value reached the logic";
    EXPECT_TRUE(recordUntouched) << "a refused value reached the record";
    EXPECT_TRUE(asked);
    EXPECT_EQ(Post()->m_Block.cdaLimit, wanted) << "the document's record";

    // The logic stores the record and judges the strokes after it by it.
    const auto storedLimit = [&]() -> int {
        const std::string file = ReadAll(StoredPost());
        const std::string_view record = strivel::RecordOf(file);
        CObjConfigPostAnalysis stored;
        if (record.size() < 3 || !stored.Deserialize(reinterpret_cast<const uint8_t*>(record.data()) + 3,
                                                     uint32_t(record.size() - 3)))
            return -1;
        return stored.m_Block.cdaLimit;
    };
    ASSERT_TRUE(PumpUntil([&] { return storedLimit() == wanted; }, 10s))
        << "the logic did not store the new post-analysis record: " << storedLimit() << " " << [&] {
               std::string names;
               std::error_code ec;
               for (const auto& e : std::filesystem::directory_iterator(StoredPost().parent_path(), ec))
                   names += e.path().filename().string() + " ";
               return names;
           }();
    const CurvePtr last = Run();
    ASSERT_TRUE(PumpUntil([&] { return Run() && Run() != last && Run()->m_Block.upperLimit[0] == wanted; }, 30s))
        << "no stroke judged with the new CDA-L limit";
    const CurvePtr judged = Run();
    if (judged->GetCdaL() >= wanted / 10.0) {
        EXPECT_FALSE(judged->IsPass()) << "a stroke above the limit passed";
    }
}

TEST_F(ConfigWindowOnTheUnit, ACaptureTypeChangeIsWrittenForTheLogicAndAsksForARestart) {
    ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && !doc->IsStarting(); }, 20s)) << "no connection";
    ASSERT_TRUE(PumpUntil([&] { return bool(doc->m_Config.Record(0, CObjConfigContainer::kSlotTime)); }, 20s));
    LogInSetter();
    const std::filesystem::path svs = folders.Data() / "StrivelServer.svs";
    const std::string settingsBefore = ReadAll(svs);

    QString question, notice;
    bool typeButtonsHidden = false;
    std::string settingsAtNotice;
    OnModalWith(kAnalysisButton, [&](ui::Dialog& window) {
        ASSERT_TRUE(uitest::Click(window, kCaptureTypeButton));
        ui::Dialog* page = nullptr;
        for (auto* d : window.findChildren<ui::Dialog*>())
            if (d->GetDlgItem(kDistanceTypeButton)) page = d;
        ASSERT_NE(page, nullptr);
        typeButtonsHidden = !page->GetDlgItem(kTimeTypeButton)->isVisible() && !page->GetDlgItem(kDistanceTypeButton)->isVisible();
        OnModalWith(kBoxText, [&](ui::Dialog& box) {
            question = box.GetDlgItemText(kBoxText);
            OnModalWith(configtest::kRestartText, [&](ui::Dialog& restart) {
                notice = restart.GetDlgItemText(configtest::kRestartText);
                settingsAtNotice = ReadAll(svs);
                QTest::keyClick(&restart, Qt::Key_Escape);
            });
            uitest::Click(box, kBoxYes);
        });
        // The type buttons are kept off the screen; the page still answers them.
        uitest::Button(*page, kDistanceTypeButton)->click();
        uitest::Click(window, kCloseButton);
    });
    ui::SendMessage(view, UM_SHOW_SCREEN, 0, 1006);

    EXPECT_TRUE(typeButtonsHidden);
    EXPECT_EQ(question, "This change requires a restart. Would you like to continue?");
    EXPECT_EQ(notice, "System is restarting, please wait...");
    EXPECT_NE(settingsAtNotice.find("CaptureType,2\r\n"), std::string::npos) << settingsAtNotice;
    EXPECT_NE(settingsAtNotice.find("NewHardware,2\r\n"), std::string::npos) << "another key was lost";
    EXPECT_NE(settingsAtNotice.find("UnitMode,1\r\n"), std::string::npos) << "another key was lost";
    EXPECT_NE(settingsAtNotice, settingsBefore);
}

}  // namespace
