// The real-time mode screen as the host runs it: its worker drains the
// held-back queue into the live captures on the GUI thread, the buttons
// follow the capture, the records go to the host's view, the bars switch
// and the files land under RealTimeFiles/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <fstream>
#include <thread>

#include "Platform/Ui/ActiveView.h"
#include "Platform/Ui/tests/UiTest.h"
#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/TuneMode/DlgBars.h"
#include "Strivel/TuneMode/DlgTuneMode.h"
#include "tests/support/TestFolders.h"
#include "tests/support/Waits.h"

using namespace std::chrono_literals;

namespace {

QApplication& App() {
    // QApplication keeps a reference to argc and uses argv for its whole life, so all of these are
    // static.
    static int argc = 1;
    static char name[] = "DlgTuneMode_test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// Handles GUI events until done() holds, and returns false when the limit passes first. The
// worker's commands are handled on this thread, so a plain wait would never see them arrive.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = testsupport::kEventLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    uitest::NestedModalGuard guard(limit);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        guard.ProcessEvents();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The host's view: keeps the records the screen sends.
class RecordingView : public QObject {
public:
    RecordingView() {
        ui::MessageMap::Of(this).On(UM_SEND_RAW_RECORD, [this](ui::Message& m) -> ui::LRESULT {
            // Stored as bytes, so a test can compare whole records after the message and its
            // record are gone.
            if (auto* p = dynamic_cast<RecordPayload*>(m.payload.get()); p && p->record)
                sent.push_back(p->record->Serialized());
            return 0;
        });
    }
    std::vector<std::string> sent;
};

// A sample-block command with n rising values, where n must fit 16 bits. Samples(3, 200) gives 00
// 0F 00 03 C8 00 C9 00 CA 00: mode, inputs, big-endian count, little-endian values.
std::shared_ptr<CCmdBase> Samples(size_t n, int16_t from) {
    strivel::ByteWriter w;
    w.U8(0).U8(0x0F).U16BE(uint16_t(n));
    for (size_t k = 0; k < n; ++k) w.I16LE(int16_t(from + int16_t(k)));
    return std::make_shared<CCmdBase>(CMD_SAMPLE_BLOCK, w.Str());
}

// Run blocks in the screen's modal loop, so each test queues its steps with a zero timer first,
// closes the screen from there and checks the rest after Run returns. Member order matters: the
// view and the queue are made before the screen and destroyed after it.
class TuneScreen : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ui::SetActiveView(&view);
        screen.m_pCommandQueue = queue;
        // Type 1 has one plot, so channel 0 takes every value of a block.
        screen.m_nUnitMode = 1;
        screen.m_nUnitSampleRate = 200;  // 3 s make 600 values
        screen.m_nUnitChannelSampleRate = 100;
    }
    // The view dies with the fixture, so it must not stay registered as the active one.
    void TearDown() override { ui::SetActiveView(nullptr); }
    bool Enabled(int id) { return screen.GetDlgItem(id)->isEnabled(); }
    void Click(int id) { static_cast<QPushButton*>(screen.GetDlgItem(id))->click(); }

    struct AppFirst {
        AppFirst() { App(); }
    } appFirst;  // the application before any widget
    testsupport::IsolatedFolders folders;
    RecordingView view;
    std::shared_ptr<CommandQueue> queue = std::make_shared<CommandQueue>();
    CDlgTuneMode screen;
};

}  // namespace

TEST_F(TuneScreen, ACaptureFillsFromTheQueueAndEndsWhenFull) {
    std::vector<bool> duringCapture, afterCapture;
    uint32_t count = 0;
    QTimer::singleShot(0, &screen, [&] {
        EXPECT_FALSE(Enabled(CDlgTuneMode::IDC_STOP));
        Click(CDlgTuneMode::IDC_START);
        duringCapture = {Enabled(CDlgTuneMode::IDC_START), Enabled(CDlgTuneMode::IDC_STOP),
                         Enabled(CDlgTuneMode::IDC_SAVE)};
        // The unit streams from its own thread; the worker hands each block over.
        std::thread unit([&] {
            // 800 values meet a capacity of 3 x 200 = 600: the third block ends the capture and
            // nothing of the fourth is kept.
            for (int b = 0; b < 4; ++b) queue->enqueue(Samples(200, int16_t(b * 200)));
        });
        // Joined before pumping, so all four blocks are queued, and the thread object may be
        // destroyed.
        unit.join();
        EXPECT_TRUE(PumpUntil([&] { return !screen.Controller().Capturing(); }));
        count = screen.Controller().Live()[0]->Count();
        afterCapture = {Enabled(CDlgTuneMode::IDC_START), Enabled(CDlgTuneMode::IDC_STOP),
                        Enabled(CDlgTuneMode::IDC_SAVE)};
        screen.close();
    });
    screen.Run();
    EXPECT_EQ(duringCapture, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(count, 600u);
    EXPECT_EQ(afterCapture, (std::vector<bool>{true, false, true}));
    ASSERT_EQ(view.sent.size(), 1u);  // the start record; closing a timed capture sends nothing more
    // Four leading bytes end in the kind, 2; then come B8 0B, which is 3000 ms, and 0 for a timed
    // capture. The explicit length keeps the zero byte in the string.
    EXPECT_EQ(view.sent[0].substr(0, 7), std::string("\x27\x01\x29\x02\xB8\x0B\x00", 7));
}

TEST_F(TuneScreen, ClosingDuringAContinuousCaptureStopsItOnTheUnit) {
    QTimer::singleShot(0, &screen, [&] {
        Click(CDlgTuneMode::IDC_MODE_SWITCH);
        EXPECT_FALSE(screen.GetDlgItem(CDlgTuneMode::IDC_SAMPLE_TIME)->isVisible());
        Click(CDlgTuneMode::IDC_START);
        queue->enqueue(Samples(10, 0));
        // The main menu bar's close button closes the screen.
        auto* bar = dynamic_cast<CDlgBarMainMenu*>(screen.Bar());
        ASSERT_TRUE(bar);
        bar->OnCommand(CDlgBarMainMenu::IDC_CLOSE);
    });
    screen.Run();
    ASSERT_EQ(view.sent.size(), 2u);
    EXPECT_EQ(view.sent[0][6], 1);  // continuous
    EXPECT_EQ(view.sent[1], std::string("\x27\x01\x29\x02", 4) + std::string(40, '\0'));
    // The worker is joined: the queue is left as it was, nothing runs on.
    EXPECT_FALSE(screen.Controller().ContinuousRunning());
}

TEST_F(TuneScreen, BarsSwitchAndTheInfoBarClearsMarkers) {
    QTimer::singleShot(0, &screen, [&] {
        EXPECT_TRUE(dynamic_cast<CDlgBarMainMenu*>(screen.Bar()));
        // Posted messages are handled only when events run, so every bar step here is followed by
        // a PumpUntil.
        ui::PostMessage(&screen, UM_RT_SHOW_BAR, 211, 0);
        EXPECT_TRUE(PumpUntil([&] { return dynamic_cast<CDlgBarInfo*>(screen.Bar()) != nullptr; }));
        auto* info = dynamic_cast<CDlgBarInfo*>(screen.Bar());
        ASSERT_TRUE(info);
        EXPECT_EQ(info->pos(), QPoint(90, 395));
        info->OnCommand(CDlgBarInfo::IDC_A);
        EXPECT_TRUE(PumpUntil([&] { return screen.Plot(0)->m_nMouseMode == 5; }));
        EXPECT_EQ(screen.Plot(0)->m_nMouseMode, 5);
        screen.Plot(0)->m_nTimeMarkerA = 400;
        screen.Plot(0)->m_nTimeMarkerB = 1250;
        info->SetTimeDistance(21);
        info->OnCommand(CDlgBarInfo::IDC_CLEAR_MARKERS);
        EXPECT_TRUE(PumpUntil([&] { return screen.Plot(0)->m_nTimeMarkerA == -1; }));
        EXPECT_EQ(screen.Plot(0)->m_nTimeMarkerB, -1);
        EXPECT_EQ(info->m_nTimeDistance, 0);
        info->OnCommand(CDlgBarInfo::IDC_BACK);
        EXPECT_TRUE(PumpUntil([&] { return dynamic_cast<CDlgBarMainMenu*>(screen.Bar()) != nullptr; }));
        EXPECT_TRUE(dynamic_cast<CDlgBarMainMenu*>(screen.Bar()));
        screen.close();
    });
    screen.Run();
}

TEST_F(TuneScreen, SavedCapturesAreListedAndLoadBack) {
    QTimer::singleShot(0, &screen, [&] {
        Click(CDlgTuneMode::IDC_START);
        // One block of exactly 600 values fills the capture, because IsFull accepts an equal
        // count.
        queue->enqueue(Samples(600, 0));
        EXPECT_TRUE(PumpUntil([&] { return !screen.Controller().Capturing(); }));
        std::string error;
        EXPECT_TRUE(screen.SaveAs("abc", &error)) << error;
        EXPECT_TRUE(std::filesystem::exists(folders.Data() / "RealTimeFiles" / "abc.rt3"));
        // A file of another case is listed by its name too.
        std::filesystem::copy_file(folders.Data() / "RealTimeFiles" / "abc.rt3",
                                   folders.Data() / "RealTimeFiles" / "Second.RT3");
        EXPECT_EQ(screen.ListCaptureFiles(), (std::vector<std::string>{"abc", "Second"}));
        // Names that would leave the folder or match other files are refused.
        for (const char* bad : {"../up", "a/b", "", "..", "x*"}) {
            EXPECT_FALSE(screen.SaveAs(bad, &error)) << bad;
            EXPECT_FALSE(error.empty()) << bad;
        }
        Click(CDlgTuneMode::IDC_CLEAR);
        // Clear swaps in an empty store, so the capture loaded next can only come from the file.
        EXPECT_EQ(screen.Controller().Store()->CaptureCount(0), 0u);
        EXPECT_TRUE(screen.LoadFrom(folders.Data() / "RealTimeFiles" / "Second.RT3", &error)) << error;
        ASSERT_EQ(screen.Controller().Store()->CaptureCount(0), 1u);
        EXPECT_EQ(screen.Controller().Store()->Capture(0, 0)->Count(), 600u);
        // Screen and controller must hold the same store object, or new samples would go to curves
        // the plots do not show.
        EXPECT_EQ(screen.Plot(0)->m_spCurves, screen.Controller().Store());
        EXPECT_EQ(screen.windowTitle(), "Real Time Mode - Second");
        std::ofstream(folders.Data() / "RealTimeFiles" / "broken.rt3") << "no capture file";
        // LoadFrom reads into a fresh store and installs it only on success, so a broken file
        // leaves the shown curves alone.
        EXPECT_FALSE(screen.LoadFrom(folders.Data() / "RealTimeFiles" / "broken.rt3", &error));
        screen.close();
    });
    screen.Run();
}

TEST_F(TuneScreen, ALockedScreenLeavesTheCaptureToTheUnit) {
    screen.m_bLaunchFlag = 1;
    std::vector<bool> enabled;
    QTimer::singleShot(0, &screen, [&] {
        // The order matches the expected list after Run, where only the last, Save, is enabled.
        for (int id : {CDlgTuneMode::IDC_START, CDlgTuneMode::IDC_CLEAR, CDlgTuneMode::IDC_MODE_SWITCH,
                       CDlgTuneMode::IDC_SAMPLE_TIME, CDlgTuneMode::IDC_TRIGGER, CDlgTuneMode::IDC_LOAD,
                       CDlgTuneMode::IDC_SAVE})
            enabled.push_back(Enabled(id));
        // The unit's own capture still fills the plots.
        strivel::ByteWriter started;
        // Byte 0 is 2, a started capture, and byte 5 is 0, timed. With no live captures yet, the
        // controller makes them from this record, so it must come before the samples. Three
        // leading bytes plus 40 data bytes make 43: 6 here and 37 zeros.
        started.U8(2).U8(41).U8(2).U16LE(3000).U8(0);
        started.Zeros(37);
        queue->enqueue(std::make_shared<CCmdBase>(CMD_RT_GENERIC, started.Str()));
        queue->enqueue(Samples(100, 0));
        EXPECT_TRUE(PumpUntil([&] {
            return screen.Controller().Live()[0] && screen.Controller().Live()[0]->Count() == 100;
        }));
        screen.close();
    });
    screen.Run();
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, false, false, false, true}));
    ASSERT_TRUE(screen.Controller().Live()[0]);
    EXPECT_EQ(screen.Controller().Live()[0]->Count(), 100u);
    // Nothing goes out at closing either, because Close sends a stop only for a continuous
    // capture.
    EXPECT_TRUE(view.sent.empty());
}

TEST_F(TuneScreen, EntryBoxesPassOutputAndTheThirdChannel) {
    // Type 3 is the one with three plots, which the channel list must show.
    screen.m_nUnitMode = 3;
    QTimer::singleShot(0, &screen, [&] {
        auto* time = static_cast<CEditClick*>(screen.GetDlgItem(CDlgTuneMode::IDC_SAMPLE_TIME));
        std::optional<double> answer = 75;
        // Captured by reference, so resetting answer below turns the same pad into a cancelled
        // one. 75 is above the maximum and becomes 60.
        time->m_fnPad = [&](const QString&, uint8_t) { return answer; };
        time->Enter();
        EXPECT_EQ(time->text(), "60");
        answer.reset();  // cancelled: the box keeps its value
        time->Enter();
        EXPECT_EQ(time->text(), "60");
        auto* trigger = static_cast<CEditClick*>(screen.GetDlgItem(CDlgTuneMode::IDC_TRIGGER));
        trigger->m_fnPad = [](const QString&, uint8_t decimals) {
            EXPECT_EQ(decimals, 1);
            return std::optional<double>(12.34);
        };
        trigger->Enter();
        EXPECT_EQ(trigger->text(), "12.3");

        auto* channels = static_cast<QComboBox*>(screen.GetDlgItem(CDlgTuneMode::IDC_CHANNELS));
        ASSERT_EQ(channels->count(), 3);
        channels->setCurrentIndex(2);
        // setCurrentIndex does not emit activated, which Qt keeps for the user's own choice, so
        // the test emits it.
        emit channels->activated(2);
        EXPECT_TRUE(screen.GetDlgItem(CDlgTuneMode::IDC_PLOT1)->isVisible());
        EXPECT_FALSE(screen.GetDlgItem(CDlgTuneMode::IDC_PLOT2)->isVisible());

        ui::PostMessage(&screen, UM_RT_SEND_PASS_OUTPUT, 0, 0);
        // Waiting here fixes the order: pass output is record 0 and the start is record 1.
        EXPECT_TRUE(PumpUntil([&] { return !view.sent.empty(); }));
        // The record carries the boxes' values: 60 s as 60 EA, the rate 200 as C8 00 and 12.3 % as
        // 7B 00, which is 123 tenths.
        Click(CDlgTuneMode::IDC_START);
        screen.close();
    });
    screen.Run();
    ASSERT_EQ(view.sent.size(), 2u);
    EXPECT_EQ(view.sent[0], std::string("\x27\x01\x29\x03", 4) + std::string(40, '\0'));
    // 60 s and trigger 12.3 %.
    EXPECT_EQ(view.sent[1].substr(4, 7), std::string("\x60\xEA\x00\xC8\x00\x7B\x00", 7));
}
