// The configuration window on the unit: the real logic on the emulated box,
// the operator program's own application, frame and view, and ConfigVZK,
// TouchKeys and ImageRes loaded by name. Screen 1006 opens the window; the
// test presses its buttons and the number pad's keys as an operator would.
// A CDA-L entry out of range is refused with the range message and changes
// nothing; an accepted one reaches the logic, which stores it and judges
// the next strokes by it; a capture-type change is written into the logic's
// settings file and brings up the restart notice. An edit to a loaded part
// is kept in its part file when the window asks, and is in force again when
// the part is loaded again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "Platform/Ui/tests/UiTest.h"
#include "Strivel/ConfigVZK/tests/ConfigTestKit.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/MessagePayloads.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/DlgMsg.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Settings/RecordFile.h"
#include "Shared/Users/UserFile.h"
#include "Strivel/Strivel/App/StrivelApp.h"
#include "Strivel/Strivel/Document/tests/DocTestKit.h"
#include "Strivel/Strivel/Frame/MainFrame.h"
#include "Strivel/Strivel/View/MainViewParts.h"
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

// Binary mode keeps CR LF as it stands, which the searches for "\r\n" in the settings text need. A
// file that does not exist yet reads as an empty string, so the polls can start before the logic
// has written it.
std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The peak force of a judged stroke, 0 for none.
double PeakOf(const CurvePtr& curve) {
    // A cast from a null pointer gives null, so a missing curve and a curve of another type both
    // end as 0.
    const auto* vzk = dynamic_cast<const CObjCurveVZK*>(curve.get());
    return vzk ? vzk->GetPeak() : 0;
}

// The shown page (or sub-page) of `window` that has control `id`, or null.
ui::Dialog* PageWith(ui::Dialog& window, int id) {
    // findChildren goes down through nested widgets, so a sub-page is found from the window as
    // well as from its page. The visibility test matters because a page can exist, with its
    // controls, while it is hidden.
    for (auto* d : window.findChildren<ui::Dialog*>())
        if (d->GetDlgItem(id) && d->isVisible()) return d;
    return nullptr;
}

// The operator application and the logic work on the same data folder. A test can therefore follow
// one change through the document's record, the logic's file under CurSettings and the limits or
// forces of the curves that come back. The document is checked at once after the window closes,
// while the files and curves come in the logic's own time and are polled with PumpUntil.
class ConfigWindowOnTheUnit : public testsupport::LogicOnBox {
protected:
    void SetUp() override {
        ::unsetenv("INVOCATION_ID");  // never a service here: the restart is refused
        doctest::App();
        // Options() is virtual and is called here, not in a constructor, so that a derived
        // fixture's override takes effect.
        StartLogic(1, Options());
        app = std::make_unique<CStrivelApp>(doctest::OperatorOptionsIn(folders.Data()));
        // A failed assertion here leaves SetUp with frame, view and doc still null. The test
        // framework then skips the test body but still runs TearDown.
        ASSERT_TRUE(app->InitInstance());
        frame = app->Frame();
        view = frame->View();
        doc = app->Document();
        // A message box that the view raises unasked becomes a test failure carrying its caption
        // and text, and needs no one to answer it.
        view->m_fnMessageBox = [](const QString& c, const QString& t) { ADD_FAILURE() << c.toStdString() << ": " << t.toStdString(); };
    }
    // At five strokes a second, a 40 s wait covers about 200 strokes, learning included.
    virtual BoxEmulatorOptions Options() const {
        BoxEmulatorOptions o;
        o.speed = 5;
        return o;
    }
    // The application goes first, while the folder and the logic it talks to still exist. The
    // base's TearDown has to be called by hand, because this override replaces it.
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
    // The logic's stored record CurSettings/<name>, or none.
    template <class Record>
    std::optional<Record> Stored(const std::string& name) const {
        // The file is held in a named local because record is a view and is read further down. The
        // first three bytes are the record's code, index and size bytes and the body follows them.
        // The length is tested before 3 is subtracted, so a missing or short file gives no record
        // instead of a wrapped, huge length.
        const std::string file = ReadAll(folders.Data() / "CurSettings" / name);
        const std::string_view record = strivel::RecordOf(file);
        Record r;
        if (record.size() < 3 || !r.Deserialize(reinterpret_cast<const uint8_t*>(record.data()) + 3, uint32_t(record.size() - 3)))
            return std::nullopt;
        return r;
    }
    // The logic's stored settings, for a failure message.
    std::string Listing() const {
        // The error_code overload turns a folder that does not exist yet into an empty list
        // instead of an exception.
        std::string names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folders.Data() / "CurSettings", ec))
            names += e.path().filename().string() + "(" + std::to_string(e.file_size(ec)) + ") ";
        return names;
    }
    // Lets the unit's latched Fail output end by time, so that the strokes go on after a fail.
    void FailOutputEndsByTime() { doctest::FailOutputsEndByTime(*doc); }
    // The record is looked up anew at each call, so a caller sees what the document holds at that
    // moment. The result is null until a record of this type is there, which is why the tests wait
    // for Post() before they read through it.
    CObjConfigPostAnalysis* Post() {
        return dynamic_cast<CObjConfigPostAnalysis*>(doc->m_Config.Record(0, CObjConfigContainer::kSlotPostAnalysis).get());
    }
    // The pointer is returned by value. A test that keeps the earlier one keeps that curve alive,
    // so its address cannot be reused and Run() != last really means that another curve has
    // arrived.
    CurvePtr Run() const { return doc->m_ChannelData.m_spDisplayedRun[0]; }
    std::filesystem::path StoredPost() const { return folders.Data() / "CurSettings" / "ConfigPostAnalysis.0"; }

    // Owns the application. The three raw pointers below are taken from it in SetUp and must not
    // be used after TearDown resets it.
    std::unique_ptr<CStrivelApp> app;
    CMainFrame* frame = nullptr;
    CStrivelView* view = nullptr;
    CCommDoc* doc = nullptr;
};

// The handlers are set up first and run later: sending the screen message opens the modal window,
// and the outer handler works it until it presses Close. The checks on the captured variables come
// after that message, when the window is gone.
TEST_F(ConfigWindowOnTheUnit, ACdaLimitEnteredOnTheAnalysisPageJudgesTheNextStrokes) {
    ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && !doc->IsStarting(); })) << "no connection";
    // The new limit may well fail strokes. Output 0 is the Fail output, and with a reset by time
    // such a fail does not hold up the strokes that the last wait needs.
    CObjConfigMachineOutputs outputs;
    outputs.Set(0, CObjConfigMachineOutputs::kFailReset, MI_RESET_TIME);
    doc->SendRecord(outputs);
    ASSERT_TRUE(PumpUntil([&] { return Post() && Run() && !doc->IsChannelActive(0); }, 40s)) << "no judged stroke";
    LogInSetter();

    // The record holds the limit in tenths of the value shown: 125 is typed as "12.5" and 130 as
    // "13". The wanted value is chosen to differ from the one in force, so a record of 125 leads
    // to 130 and any other to 125; otherwise the later checks would hold without a change.
    const uint16_t before = Post()->m_Block.cdaLimit;
    const uint16_t wanted = before == 125 ? 130 : 125;
    const std::string typed = wanted == 125 ? "12.5" : "13";
    const std::string storedBefore = ReadAll(StoredPost());

    QString refusal, cdaTextAfterRefusal;
    // The flags start as false and are set inside the handlers, so a handler that never ran or
    // stopped early shows up as a failed check below.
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
            // The answer to the range box is prepared before the keys are typed, because the box
            // comes up as soon as the pad closes on the refused value.
            configtest::NextBoxAnswers(kBoxOk, &refusal);
            TypeOnPad(pad, "700");
        });
        uitest::Click(*page, kCdaLButton);
        // Keeps the old text when the button still shows it, else the marker word that the check
        // below looks for.
        cdaTextAfterRefusal = page->GetDlgItemText(kCdaLButton) == shown ? shown : QString("changed");
        // The whole file is compared byte for byte with the copy taken before the window opened,
        // so a change to another field of the record would show too.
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
    // Nothing above has touched the window yet; this message opens it and sets the handlers going.
    ui::SendMessage(view, UM_SHOW_SCREEN, 0, 1006);

    ASSERT_TRUE(sawKrmPage);
    EXPECT_EQ(refusal, "Parameter must be within range: 1 to 600");
    EXPECT_NE(cdaTextAfterRefusal, "changed") << "a refused value was shown";
    EXPECT_TRUE(storedUntouched) << "a refused value reached the logic";
    EXPECT_TRUE(recordUntouched) << "a refused value reached the record";
    EXPECT_TRUE(asked);
    // No wait is needed here: the document's own record has the new limit by the time the window
    // has closed. The logic's file is another matter and is polled below.
    EXPECT_EQ(Post()->m_Block.cdaLimit, wanted) << "the document's record";

    // The logic stores the record and judges the strokes after it by it.
    const auto storedLimit = [&]() -> int {
        // The file is read afresh on each call. A missing or unreadable record gives -1, which no
        // 16-bit unsigned limit can equal, so the poll simply goes on.
        const std::string file = ReadAll(StoredPost());
        const std::string_view record = strivel::RecordOf(file);
        CObjConfigPostAnalysis stored;
        if (record.size() < 3 || !stored.Deserialize(reinterpret_cast<const uint8_t*>(record.data()) + 3,
                                                     uint32_t(record.size() - 3)))
            return -1;
        return stored.m_Block.cdaLimit;
    };
    // The text behind the assertion, with its folder listing, is put together only when the
    // assertion fails, so it shows the state at the end of the wait.
    ASSERT_TRUE(PumpUntil([&] { return storedLimit() == wanted; }))
        << "the logic did not store the new post-analysis record: " << storedLimit() << " " << [&] {
               std::string names;
               std::error_code ec;
               for (const auto& e : std::filesystem::directory_iterator(StoredPost().parent_path(), ec))
                   names += e.path().filename().string() + " ";
               return names;
           }();
    // Taken after the logic has stored the limit. A new curve alone is not enough, since one
    // judged by the old limit may still be on its way; the wait also asks for the new limit inside
    // the curve.
    const CurvePtr last = Run();
    ASSERT_TRUE(PumpUntil([&] { return Run() && Run() != last && Run()->m_Block.upperLimit[0] == wanted; }, 30s))
        << "no stroke judged with the new CDA-L limit";
    const CurvePtr judged = Run();
    // The stroke need not reach the new limit, so the verdict is checked only when it does. The
    // curve gives its value in shown units: with a wanted limit of 125, a stroke of 12.5 or more
    // must fail.
    if (judged->GetCdaL() >= wanted / 10.0) {
        EXPECT_FALSE(judged->IsPass()) << "a stroke above the limit passed";
    }
}

// Three modal dialogs are nested here: the window, the restart question and the restart notice.
// Each inner handler is set up before the click that brings up its dialog, because that dialog
// appears while the click is still being handled.
TEST_F(ConfigWindowOnTheUnit, ACaptureTypeChangeIsWrittenForTheLogicAndAsksForARestart) {
    ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && !doc->IsStarting(); })) << "no connection";
    ASSERT_TRUE(PumpUntil([&] { return bool(doc->m_Config.Record(0, CObjConfigContainer::kSlotTime)); }));
    LogInSetter();
    const std::filesystem::path svs = folders.Data() / "StrivelServer.svs";
    const std::string settingsBefore = ReadAll(svs);

    QString question, notice;
    bool typeButtonsHidden = false;
    std::string settingsAtNotice;
    // The control number serves to recognise the window; the button pressed inside it is another
    // one.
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
                // Read while the notice is still up, which proves that the settings are written
                // before the restart is announced and not after it.
                settingsAtNotice = ReadAll(svs);
                // Escape closes the notice, so that the question, the page and the window can
                // finish in turn.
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
    // The line end belongs to the search: without it a value such as 20 would also match. The two
    // checks below show that the file was updated key by key in effect, with its other settings
    // kept.
    EXPECT_NE(settingsAtNotice.find("CaptureType,2\r\n"), std::string::npos) << settingsAtNotice;
    EXPECT_NE(settingsAtNotice.find("NewHardware,2\r\n"), std::string::npos) << "another key was lost";
    EXPECT_NE(settingsAtNotice.find("UnitMode,1\r\n"), std::string::npos) << "another key was lost";
    // The searches above would also succeed on a file that held these lines from the start; this
    // shows that the change was really made.
    EXPECT_NE(settingsAtNotice, settingsBefore);
}

// Every third stroke of this unit is bad once it has learnt.
class ConfigWindowOnAFailingUnit : public ConfigWindowOnTheUnit {
protected:
    BoxEmulatorOptions Options() const override {
        // The base options are kept, so the speed stays at five strokes a second. Strokes 60, 63,
        // 66 and so on up to 597 are spoilt, 180 in all. The first comes about 12 s into the run
        // and the last about two minutes in, so the wait for a pulse has many fails to meet.
        BoxEmulatorOptions o = ConfigWindowOnTheUnit::Options();
        // Only after learning: a fail while learning would latch the unit's own Fail output.
        for (uint64_t n = 60; n < 600; n += 3) o.faultAt[n] = StrokeFault::LowPeak;
        return o;
    }
};

TEST_F(ConfigWindowOnAFailingUnit, AFailOutputSetOnTheOutputsPagePulsesForItsDurationOnTheNextFail) {
    ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && !doc->IsStarting(); })) << "no connection";
    ASSERT_TRUE(PumpUntil([&] { return Post() && Run() && !doc->IsChannelActive(0); }, 40s)) << "no judged stroke";
    FailOutputEndsByTime();
    // This reset must be in the file before the copy below is taken. If it were still on its way,
    // its arrival would look like an edit that the window had sent too early.
    ASSERT_TRUE(PumpUntil([&] {
        const auto stored = Stored<CObjConfigMachineOutputs>("ConfigMachineOutputs.sv");
        return stored && stored->Get(0, CObjConfigMachineOutputs::kFailReset) == MI_RESET_TIME;
    })) << "the unit's Fail output still waits for the keypad";
    LogInSetter();
    // Outputs count from 0, so the third has index 2 and its bit in the output word is 1 << 2,
    // which is 4.
    constexpr int kOutput3 = 2;
    const std::string storedBefore = ReadAll(folders.Data() / "CurSettings" / "ConfigMachineOutputs.sv");

    QString refusal;
    bool nothingSent = false, asked = false;
    OnModalWith(kAnalysisButton, [&](ui::Dialog& window) {
        ui::Dialog* page = PageWith(window, 1330);
        ASSERT_NE(page, nullptr) << "the outputs page opens first in machine mode";
        ui::Dialog* panel = PageWith(*page, 1529);
        ASSERT_NE(panel, nullptr);
        // Selects output 3, and the panel found above then edits that output. The stored record
        // checked below under index 2 confirms it.
        ASSERT_TRUE(uitest::Click(*page, 1332));
        ASSERT_TRUE(configtest::Choose(*panel, 1529, MI_OUT_FAIL));
        // EnterOnPad hands back the text of the refusal, which is empty for an accepted value.
        // 30001 is the first value past the upper limit.
        refusal = configtest::EnterOnPad(*panel, 1334, "30001");
        EXPECT_EQ(configtest::EnterOnPad(*panel, 1334, "250"), "");
        // By now the function and the duration are both changed on the page, yet the file must be
        // the same: the record goes out only after the save question is answered with Yes.
        nothingSent = ReadAll(folders.Data() / "CurSettings" / "ConfigMachineOutputs.sv") == storedBefore;
        OnModalWith(kBoxText, [&](ui::Dialog& box) {
            asked = box.GetDlgItemText(kBoxText) == "Configuration modified. Save?";
            uitest::Click(box, kBoxYes);
        });
        uitest::Click(window, kCloseButton);
    });
    // Screen 1005 brings up the same window with the outputs page in front, so no page button is
    // pressed first.
    ui::SendMessage(view, UM_SHOW_SCREEN, 0, 1005);
    EXPECT_EQ(refusal, "Parameter must be within range: 0 to 30000");
    EXPECT_TRUE(nothingSent) << "an edit reached the logic before the save";
    EXPECT_TRUE(asked);

    // The logic applies record 37 and keeps it.
    ASSERT_TRUE(PumpUntil([&] {
        // Function and duration are asked of the same stored record, so the wait cannot end on one
        // that carries half of the edit.
        const auto stored = Stored<CObjConfigMachineOutputs>("ConfigMachineOutputs.sv");
        return stored && stored->Get(kOutput3, CObjConfigMachineOutputs::kFunction) == MI_OUT_FAIL &&
               stored->Duration(kOutput3) == 250;
    })) << "the logic did not store the new outputs";
    // The box sees output 3 come on at the next fail and go off about 250 ms later.
    const auto since = std::chrono::steady_clock::now();
    constexpr uint16_t kBit = 1u << kOutput3;
    std::optional<std::chrono::milliseconds> pulse;
    ASSERT_TRUE(PumpUntil([&] {
        // Each pass goes through all the words received so far and starts with no rising edge. A
        // pulse that is still on during one pass is therefore found complete in a later one.
        const auto words = box->Outputs();
        std::optional<std::chrono::steady_clock::time_point> on;
        for (const ReceivedOutput& w : words) {
            // Words from before the new settings were confirmed are left out, so an earlier
            // switching of this output cannot pass for the pulse.
            if (w.at < since) continue;
            // Only the first word with the bit set starts the pulse; later words may change other
            // outputs while the bit stays on. With the word 4 at 1000 ms, 5 at 1010 ms and 1 at
            // 1250 ms, the pulse is 250 ms.
            if (!on && (w.word & kBit)) on = w.at;
            else if (on && !(w.word & kBit)) {
                pulse = std::chrono::duration_cast<std::chrono::milliseconds>(w.at - *on);
                return true;
            }
        }
        return false;
    }, 40s)) << "output 3 did not pulse on a fail";
    // The lower bound leaves 50 ms of slack and still tells 250 ms from the default 100 ms. The
    // upper bound is wide, because a busy machine may end the pulse late; it catches an output
    // that stays on much too long.
    EXPECT_GE(pulse->count(), 200) << "the pulse is the output's 250 ms, not the default 100 ms";
    EXPECT_LT(pulse->count(), 2000);
}

TEST_F(ConfigWindowOnTheUnit, AScalingEnteredByHandScalesTheForcesOfTheNextStrokes) {
    ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && !doc->IsStarting(); })) << "no connection";
    // Twice the force fails against the reference: the strokes must go on
    // without an operator's OK on the result box.
    FailOutputEndsByTime();
    ASSERT_TRUE(PumpUntil([&] { return Post() && Run() && !doc->IsChannelActive(0); }, 40s)) << "no judged stroke";
    auto* gui = dynamic_cast<CObjConfigGUI*>(doc->m_Config.Record(0, CObjConfigContainer::kSlotGUI).get());
    ASSERT_NE(gui, nullptr);
    LogInSetter();
    // The record holds pounds-force per volt, while the page takes a pair of values for one
    // millivolt, hence the division by 1000. A scale of 1000 is doubled to 2000, typed as "2.000"
    // lbf for 1 mV, and should come back as 2000. Three decimals are typed, so the tight
    // comparison further down relies on twice the scale being a whole number.
    const double scaleBefore = gui->GetDouble(2);
    const double peakBefore = PeakOf(Run());
    // The later checks are ratios to this peak and would mean nothing with a peak of 0.
    ASSERT_GT(peakBefore, 0);
    // Twice the pounds-force per volt: "to" in lbf for one millivolt.
    const std::string typedTo = QString::asprintf("%.3f", 2 * scaleBefore / 1000).toStdString();
    // The pad accepts up to 5000. A larger starting scale would have the doubled value refused, so
    // the test stops here with a clear reason.
    ASSERT_LE(2 * scaleBefore / 1000, 5000);

    QString refusal;
    OnModalWith(kAnalysisButton, [&](ui::Dialog& window) {
        ASSERT_TRUE(uitest::Click(window, 1005));
        ui::Dialog* basic = PageWith(window, 1407);
        ASSERT_NE(basic, nullptr) << "the sensor page with its basic sub-page";
        ASSERT_TRUE(uitest::Click(*basic, 1407));
        ui::Dialog* advanced = nullptr;
        // The sub-page may take a moment to appear after the click. The result of the wait is not
        // used, because the assertion on the pointer reports a page that never came.
        PumpUntil([&] { return (advanced = PageWith(window, 1413)) != nullptr; });
        ASSERT_NE(advanced, nullptr) << "the advanced sub-page";
        // The units are set before the numbers, so that the typed value counts as lbf and the 1
        // below as a millivolt.
        ASSERT_TRUE(configtest::Choose(*advanced, 1214, 0));  // mv
        ASSERT_TRUE(configtest::Choose(*advanced, 1425, 0));  // lbf
        refusal = configtest::EnterOnPad(*advanced, 1006, "6000");
        EXPECT_EQ(configtest::EnterOnPad(*advanced, 1006, typedTo), "");
        EXPECT_EQ(configtest::EnterOnPad(*advanced, 1212, "1"), "");
        configtest::NextBoxAnswers(kBoxYes);
        uitest::Click(window, kCloseButton);
    });
    ui::SendMessage(view, UM_SHOW_SCREEN, 0, 1006);
    EXPECT_EQ(refusal, "Parameter must be within range: 0 to 5000");
    EXPECT_NEAR(gui->GetDouble(2), 2 * scaleBefore, 1e-6) << "the document's display record";

    const CurvePtr last = Run();
    // Strokes judged with the old scaling may still come in, so the wait passes over them. With
    // the bound below it brackets a doubling by a fifth either way: a peak of 100 before must
    // become more than 160 and less than 240.
    ASSERT_TRUE(PumpUntil([&] { return Run() && Run() != last && PeakOf(Run()) > 1.6 * peakBefore; }, 30s))
        << "the forces of the next strokes did not follow the scaling: " << (Run() ? PeakOf(Run()) : 0) << " after "
        << peakBefore;
    EXPECT_LT(PeakOf(Run()), 2.4 * peakBefore);
}

TEST_F(ConfigWindowOnTheUnit, AReferenceSequenceIsSentWithTheUnitSettingsAndTakesEffect) {
    ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && !doc->IsStarting(); })) << "no connection";
    ASSERT_TRUE(PumpUntil([&] { return bool(doc->m_Config.m_spConfigDevice) && Post(); }));
    LogInSetter();

    QString refusal;
    bool nothingSent = false;
    OnModalWith(kAnalysisButton, [&](ui::Dialog& window) {
        ASSERT_TRUE(uitest::Click(window, 1004));
        ui::Dialog* page = PageWith(window, 1538);
        ASSERT_NE(page, nullptr) << "the multiple-reference page";
        ASSERT_TRUE(configtest::Choose(*page, 1538, 1));  // Sequence
        // One above the largest count of 8. The refused number also serves as the mark to look for
        // in the logic's file.
        refusal = configtest::EnterOnPad(*page, 1533, "9");
        // The logic may rewrite its unit settings for reasons of its own: what
        // must never reach it is the refused count.
        nothingSent = !PumpUntil([&] {
            // Here the wait is meant to run out: half a second without a stored count of 9 makes
            // it return false, which is turned round into success.
            const auto stored = Stored<CObjConfigDevice>("ConfigDevice.sv");
            return stored && stored->GetByte(110) == 9;
        }, 500ms);
        EXPECT_EQ(configtest::EnterOnPad(*page, 1533, "3"), "");
        configtest::NextBoxAnswers(kBoxYes);
        uitest::Click(window, kCloseButton);
    });
    ui::SendMessage(view, UM_SHOW_SCREEN, 0, 1006);
    EXPECT_EQ(refusal, "Parameter must be within range: 1 to 8");
    EXPECT_TRUE(nothingSent);
    EXPECT_EQ(doc->m_Config.m_bMultiReference, 1) << "the host marks multiple references on sending";

    ASSERT_TRUE(PumpUntil([&] {
        // Byte 100 holds the choice made in the list, 1 for the sequence, and byte 110 the number
        // of references. Both must be right in the same stored record.
        const auto stored = Stored<CObjConfigDevice>("ConfigDevice.sv");
        return stored && stored->GetByte(100) == 1 && stored->GetByte(110) == 3;
    })) << "the logic did not take the unit settings: " << Listing() << " document: "
             << int(doc->m_Config.m_spConfigDevice->GetByte(100)) << "/" << int(doc->m_Config.m_spConfigDevice->GetByte(110));
    // Three references: the logic brings up the settings of the second and third.
    ASSERT_TRUE(PumpUntil([&] { return bool(doc->m_Config.Record(2, CObjConfigContainer::kSlotPostAnalysis)); }))
        << "the third reference was not set up";
}

TEST_F(ConfigWindowOnTheUnit, AnIoSetSavedUnderANameLoadsBackOnTheUnit) {
    ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && !doc->IsStarting(); })) << "no connection";
    ASSERT_TRUE(PumpUntil([&] { return bool(doc->m_Config.m_spMachineOutputs); }));
    LogInSetter();
    // The name typed on the keyboard dialog becomes the file name, with .io added.
    const std::filesystem::path partFile = folders.Data() / "PartManager" / "press7.io";
    const uint8_t functionSaved =
        dynamic_cast<CObjConfigMachineOutputs&>(*doc->m_Config.m_spMachineOutputs).Get(2, CObjConfigMachineOutputs::kFunction);
    // The other function must differ from the saved one, or loading the set again would change
    // nothing that could be seen. Pass is used unless it is the saved function, and then data
    // valid takes its place.
    const uint8_t other = functionSaved == MI_OUT_PASS ? MI_OUT_DATA_VALID : MI_OUT_PASS;

    // Saved under a name from the part file page.
    OnModalWith(kAnalysisButton, [&](ui::Dialog& window) {
        ASSERT_TRUE(uitest::Click(window, 1203));
        ui::Dialog* page = PageWith(window, 1586);
        ASSERT_NE(page, nullptr) << "the I/O settings page";
        OnModalWith(configtest::kKeyboardEdit, [](ui::Dialog& keys) {
            QTest::keyClicks(keys.GetDlgItem(configtest::kKeyboardEdit), "press7");
            ASSERT_TRUE(uitest::Click(keys, ui::IDOK));
        });
        ASSERT_TRUE(uitest::Click(*page, 1586));
        // The logic writes the file in its own time, so the wait is made inside the handler, with
        // the window still open.
        EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(partFile); })) << "the logic wrote no part file";
        uitest::Click(window, kCloseButton);
    });
    ui::SendMessage(view, UM_SHOW_SCREEN, 0, 1005);
    ASSERT_TRUE(std::filesystem::exists(partFile));
    EXPECT_TRUE(PumpUntil([&] { return doc->IoSetName() == "press7"; }, 10s)) << "the document has no I/O set in force";

    // The configuration changes: output 3 gets another function. The window
    // offers to keep it in the set in force; declined, the set stays as saved.
    QString updateAsked;
    OnModalWith(kAnalysisButton, [&](ui::Dialog& window) {
        ui::Dialog* page = PageWith(window, 1330);
        ASSERT_NE(page, nullptr);
        ui::Dialog* panel = PageWith(*page, 1529);
        ASSERT_TRUE(uitest::Click(*page, 1332));
        ASSERT_TRUE(configtest::Choose(*panel, 1529, other));
        // Closing raises two questions in turn, and both answers are prepared beforehand: Yes
        // sends the change to the logic, No leaves the stored set alone. The last part of the test
        // relies on the file still holding the old function.
        configtest::NextBoxAnswers(kBoxYes);
        screenkit::NextMessageAnswers(screenkit::markers::kBoxNo, &updateAsked);
        uitest::Click(window, kCloseButton);
    });
    ui::SendMessage(view, UM_SHOW_SCREEN, 0, 1005);
    EXPECT_EQ(updateAsked, "Do you want to update I/O settings press7?");
    auto storedFunction = [&] {
        // A record that is missing or cannot be read gives -1, which no function byte can equal.
        const auto stored = Stored<CObjConfigMachineOutputs>("ConfigMachineOutputs.sv");
        return stored ? int(stored->Get(2, CObjConfigMachineOutputs::kFunction)) : -1;
    };
    ASSERT_TRUE(PumpUntil([&] { return storedFunction() == other; }))
        << "the change did not reach the logic: " << storedFunction() << " " << Listing() << " document: "
        << int(dynamic_cast<CObjConfigMachineOutputs&>(*doc->m_Config.m_spMachineOutputs).Get(2, CObjConfigMachineOutputs::kFunction));

    // Loaded again from the list of stored sets.
    bool listed = false;
    OnModalWith(kAnalysisButton, [&](ui::Dialog& window) {
        ASSERT_TRUE(uitest::Click(window, 1203));
        ui::Dialog* page = PageWith(window, 1587);
        ASSERT_NE(page, nullptr);
        OnModalWith(1135, [&](ui::Dialog& list) {
            auto* names = list.Item<QListWidget>(1135);
            ASSERT_NE(names, nullptr);
            const auto found = names->findItems("press7", Qt::MatchExactly);
            listed = !found.isEmpty();
            if (listed) names->setCurrentItem(found.front());
            // When the name is missing the list is cancelled, so that the modal dialog still
            // closes and the test can report the missing entry by itself.
            uitest::Click(list, listed ? ui::IDOK : ui::IDCANCEL);
        });
        ASSERT_TRUE(uitest::Click(*page, 1587));
        // The function must change back from the other one, so this wait can end only once the
        // loaded set has reached the logic's stored outputs.
        EXPECT_TRUE(PumpUntil([&] { return storedFunction() == functionSaved; }));
        uitest::Click(window, kCloseButton);
    });
    ui::SendMessage(view, UM_SHOW_SCREEN, 0, 1005);
    EXPECT_TRUE(listed) << "the stored set was not offered";
    EXPECT_EQ(storedFunction(), functionSaved) << "the logic's outputs are not those of the set";
    EXPECT_EQ(doc->IoSetName(), "press7");
}

}  // namespace

namespace {

// The CDA-L limits of the post-analysis records a part file holds, in file order.
std::vector<int> CdaLimitsInPartFile(const std::filesystem::path& file) {
    // The first three bytes are passed over. Then come blocks, each a four-byte length with the
    // high byte first, followed by a record: code, index and size bytes, then the body. A length
    // of 00 00 00 2B is 43, so the code is at p[4] and a body of 40 bytes starts at p + 7.
    const std::string bytes = ReadAll(file);
    std::vector<int> limits;
    if (bytes.size() < 3) return limits;
    for (size_t at = 3; at + 4 <= bytes.size();) {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
        const size_t length = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
        at += 4;
        // The length is compared with the bytes that are left, so a block cut off by the end of
        // the file is never read past it. The limits found so far are returned, and a caller that
        // polls tries again.
        if (length > bytes.size() - at) break;
        CObjConfigPostAnalysis post;
        if (length > 3 && p[4] == CMD_CONFIG_POST_ANALYSIS && post.Deserialize(p + 7, uint32_t(length - 3)))
            limits.push_back(post.m_Block.cdaLimit);
        // Moves on by the stored length whatever the record was, so records of other kinds are
        // stepped over.
        at += length;
    }
    return limits;
}

TEST_F(ConfigWindowOnTheUnit, AnEditToALoadedPartIsKeptInItsFileWhenAskedAndIsInForceWhenItIsLoadedAgain) {
    ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && !doc->IsStarting(); }, 20s)) << "no connection";
    ASSERT_TRUE(PumpUntil([&] { return Post() && Run() && !doc->IsChannelActive(0); }, 40s)) << "no judged stroke";
    LogInSetter();
    const std::string part = "Terminal 12";
    const std::filesystem::path partFile = folders.Data() / "PartManager" / (part + ".pp");
    const uint16_t saved = Post()->m_Block.cdaLimit;
    // Gives the first candidate that is not yet taken. At most three values are passed in and
    // there are five candidates, so the final 160 is not reached here; it gives the lambda a value
    // on every path.
    auto otherThan = [](std::initializer_list<uint16_t> taken) {
        for (uint16_t v : {110, 120, 130, 140, 150})
            if (std::find(taken.begin(), taken.end(), v) == taken.end()) return v;
        return uint16_t(160);
    };
    // Four different limits make every step visible: what is in force tells where it came from.
    // With 130 saved, the part is loaded over 110, edited to 120 and later loaded over 140.
    const uint16_t elsewhere = otherThan({saved}), edited = otherThan({saved, elsewhere});
    const uint16_t changedAfter = otherThan({saved, elsewhere, edited});
    auto storedLimit = [&]() -> int {
        const auto stored = Stored<CObjConfigPostAnalysis>("ConfigPostAnalysis.0");
        return stored ? stored->m_Block.cdaLimit : -1;
    };
    // The logic's file and the document must agree, since loading a part has to reach both.
    auto inForce = [&](uint16_t limit) { return storedLimit() == limit && Post() && Post()->m_Block.cdaLimit == limit; };
    // Another limit put in force past the configuration window.
    auto putInForce = [&](uint16_t limit) {
        // A copy is changed and sent, so the document's own record is not altered by the test's
        // hand.
        auto post = std::make_shared<CObjConfigPostAnalysis>(*Post());
        post->m_Block.cdaLimit = limit;
        doc->SendRecord(*post);
        return PumpUntil([&] { return storedLimit() == limit; }, 10s);
    };
    // Loaded from the parts manager's list, as the operator loads a part.
    auto loadPart = [&] {
        // Stands in for the operator's choice from the list. If the part is not offered nothing is
        // chosen, and the wait that follows fails.
        PromptsOf(view).list = [&](const QString&, const QString&, const QStringList& items) -> std::optional<QString> {
            if (!items.contains(QString::fromStdString(part))) return std::nullopt;
            return QString::fromStdString(part);
        };
        ui::SendMessage(view, UM_REQUEST_PART_LIST);
    };

    // The part, saved under its name and loaded again after the limit changed.
    ui::SendMessage(view, UM_PART_PROFILE_COMMAND, 0, 4, std::make_unique<TextPayload>(part));
    // Both signs are needed: the logic has written the file, and the document has taken the part
    // as the one in force.
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(partFile) && doc->GetPartText() == part; }, 10s))
        << "the part was not saved";
    // Without this step the saved limit would still be in force and the load below would prove
    // nothing.
    ASSERT_TRUE(putInForce(elsewhere));
    loadPart();
    ASSERT_TRUE(PumpUntil([&] { return inForce(saved); }, 20s))
        << "the loaded part is not in force: logic " << storedLimit() << ", document "
        << (Post() ? Post()->m_Block.cdaLimit : -1);
    EXPECT_EQ(doc->GetPartText(), part);

    // Edited in the configuration window, kept in the part when the window asks.
    const std::string typed = QString::number(edited / 10.0).toStdString();
    QString saveAsked, updateAsked;
    OnModalWith(kAnalysisButton, [&](ui::Dialog& window) {
        ASSERT_TRUE(uitest::Click(window, kAnalysisButton));
        ui::Dialog* page = PageWith(window, kCdaLButton);
        ASSERT_NE(page, nullptr) << "the analysis page";
        // The pad takes the shown unit, a tenth of the record's number: an edited limit of 120 is
        // typed as "12".
        configtest::NextPadTypes(typed);
        uitest::Click(*page, kCdaLButton);
        OnModalWith(kBoxText, [&](ui::Dialog& box) {
            saveAsked = box.GetDlgItemText(kBoxText);
            // The update question follows the Yes of the save box, so its handler is set up before
            // that click. OK agrees to the update.
            uitest::OnModalWith(CDlgMsg::IDC_MESSAGE, [&](ui::Dialog& question) {
                updateAsked = question.GetDlgItemText(CDlgMsg::IDC_MESSAGE);
                uitest::Click(question, ui::IDOK);
            });
            uitest::Click(box, kBoxYes);
        });
        uitest::Click(window, kCloseButton);
    });
    ui::SendMessage(view, UM_SHOW_SCREEN, 0, 1006);
    EXPECT_EQ(saveAsked, "Configuration modified. Save?");
    ASSERT_EQ(updateAsked, QString::fromStdString("Do you want to update Part Profile " + part + "?"));
    // The comparison is with the whole list, so the file must hold exactly one post-analysis
    // record, and that one with the edited limit.
    ASSERT_TRUE(PumpUntil([&] { return CdaLimitsInPartFile(partFile) == std::vector<int>{edited}; }, 10s))
        << "the part file does not hold the edit: " << ::testing::PrintToString(CdaLimitsInPartFile(partFile));
    ASSERT_TRUE(PumpUntil([&] { return inForce(edited); }, 10s));

    // Changed again past the part, then the part loaded: the edit is back in force.
    ASSERT_TRUE(putInForce(changedAfter));
    // A third limit is in force at this point, so the edited one can come back only through the
    // part.
    loadPart();
    ASSERT_TRUE(PumpUntil([&] { return inForce(edited); }, 20s))
        << "the reloaded part does not bring the edit back: logic " << storedLimit() << ", document "
        << (Post() ? Post()->m_Block.cdaLimit : -1);
    // Taken once the reloaded limit is in force, so that the curve waited for is a later one. The
    // limit it was judged by is what counts here; whether the stroke passed is left open.
    const CurvePtr last = Run();
    EXPECT_TRUE(PumpUntil([&] { return Run() && Run() != last && Run()->m_Block.upperLimit[0] == edited; }, 40s))
        << "no stroke judged by the reloaded part's limit";
}

}  // namespace
