// The test host on the emulated acquisition box: starts, stops and the
// restart test through the real StrivelServer.so, and the form's states.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Platform/Ui/tests/UiTest.h"
#include "StrivelLogic/StrivelRD/RestartTest.h"
#include "StrivelLogic/StrivelRD/StrivelRDView.h"
#include "StrivelLogic/StrivelServer/LogicServer.h"
#include "StrivelLogic/StrivelServer/tests/StartupTestUtil.h"
#include "tests/support/TestFolders.h"
#include "tests/support/Waits.h"
#include "tools/BoxEmulator/BoxEmulator.h"

using namespace std::chrono_literals;

namespace {

// Polls on the calling thread every 10 ms, so a condition may itself run Qt events. The last check
// after the deadline catches a condition that came true during the final sleep, and gives even a
// zero limit one check.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = testsupport::kEventLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

class TestHost : public ::testing::Test {
protected:
    void SetUp() override {
        startup::WriteAll(folders.Data() / "StrivelServer.svs", startup::SettingsText({{"NewHardware", "2"}}));
        // The test's own reference keeps the library mapped, so that the
        // logic's state can be read between the host's loads.
        m_probe = platform::Module::Load("StrivelServer");
        ASSERT_TRUE(m_probe);
        auto* get = m_probe->Function<CLogicServer*()>("GetLogicServer");
        ASSERT_TRUE(get);
        server = get();
    }
    // The environment belongs to the process, so a port left set would reach the next test. The
    // box still runs at this point; the fixture's members go after TearDown.
    void TearDown() override { ::unsetenv("STRIVEL_DAQ_PORT"); }

    void StartBox() {
        BoxEmulatorOptions options;
        options.rate = 1000;
        box = std::make_unique<BoxEmulator>(options);
        std::string error;
        ASSERT_TRUE(box->Start(&error)) << error;
        ::setenv("STRIVEL_DAQ_PORT", box->Path().c_str(), 1);
    }

    // Members are destroyed in reverse order: the library reference first, then the emulated box,
    // then the folders.
    testsupport::IsolatedFolders folders;
    std::unique_ptr<BoxEmulator> box;
    CLogicServer* server = nullptr;

private:
    std::unique_ptr<platform::Module> m_probe;
};

TEST_F(TestHost, StartsTheLogicOnTheBoxAndStopsIt) {
    StartBox();
    CStrivelRDDoc doc;
    ASSERT_TRUE(doc.StartLogic(StartChoice{0, 1, 0, 0}));
    // A true result of StartLogic means the start was accepted; the logic comes up later on its
    // own, hence the polling.
    EXPECT_TRUE(WaitFor([&] { return server->Running(); })) << "the logic did not come up on the box";
    EXPECT_FALSE(doc.StartLogic(StartChoice{0, 1, 0, 0})) << "a second start while one runs";
    doc.StopLogic();
    EXPECT_FALSE(doc.Loaded());
    EXPECT_FALSE(server->Running());
}

TEST_F(TestHost, RestartTestStartsTheLogicAgainAndAgain) {
    StartBox();
    CStrivelRDDoc doc;
    // Atomic because the callback runs while this thread is busy polling, so it comes from another
    // thread.
    std::atomic<int> notices{0};
    CRestartTest test(doc, [&] { ++notices; }, 50ms, 30);
    int runningCycles = 0;
    int lastCounted = 0;
    test.Start();
    // Each cycle must bring the logic up on the box before it is stopped.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (runningCycles < 3 && std::chrono::steady_clock::now() < end) {
        // Counts a cycle once however many polls see it running: with Count() at 2 and lastCounted
        // at 1 it is taken and lastCounted becomes 2, and the next polls wait for 3. A cycle whose
        // running phase no poll hit is left out.
        if (server->Running() && test.Count() > lastCounted) {
            lastCounted = test.Count();
            ++runningCycles;
        }
        std::this_thread::sleep_for(5ms);
    }
    test.Stop();
    EXPECT_EQ(runningCycles, 3);
    // At least, not exactly: restarts that the polling missed are counted too. The comparison with
    // the notices can be exact because Stop has ended the cycles before.
    EXPECT_GE(test.Count(), 3);
    EXPECT_EQ(notices.load(), test.Count()) << "one count notice per restart";
    EXPECT_FALSE(doc.Loaded());
    EXPECT_FALSE(server->Running());
}

TEST_F(TestHost, StopWhileTheStartWaitsForTheBoxEndsTheStartBeforeUnloading) {
    ::setenv("STRIVEL_DAQ_PORT", (folders.Runtime() / "no-box").c_str(), 1);
    CStrivelRDDoc doc;
    ASSERT_TRUE(doc.StartLogic(StartChoice{0, 1, 0, 0}));
    // Makes sure the stop below lands inside the wait. No box was started, and the port names a
    // path in the test's own runtime folder, so the wait does not end by itself.
    ASSERT_TRUE(WaitFor([&] { return server->AwaitingDevice(); })) << "the start should wait for the box";
    EXPECT_FALSE(doc.StartReturned());
    doc.StopLogic();
    EXPECT_TRUE(doc.StartReturned()) << "unloaded while a start was still inside StartServer";
    EXPECT_FALSE(doc.Loaded());
}

// The count covers attempts, not successful starts: the library cannot be loaded, yet the count
// must reach 3. The null callback checks that a restart test works without a listener.
TEST(TestHostWithoutLogic, StartsDoNothingAndTheRestartTestStillCounts) {
    CStrivelRDDoc doc("NoSuchStrivelServer");
    EXPECT_FALSE(doc.StartLogic(StartChoice{0, 1, 0, 0}));
    EXPECT_FALSE(doc.Loaded());
    CRestartTest test(doc, nullptr, 10ms, 2);
    test.Start();
    EXPECT_TRUE(WaitFor([&] { return test.Count() >= 3; }));
    test.Stop();
    EXPECT_FALSE(test.Running());
}

class TestHostForm : public ::testing::Test {
protected:
    // Qt needs its application object before a widget is built; the views are built in the test
    // bodies, after this constructor.
    TestHostForm() { uitest::App(); }
    CStrivelRDDoc doc{"NoSuchStrivelServer"};
};

TEST_F(TestHostForm, OpensStoppedWithUsbChosen) {
    CStrivelRDView view(doc, 10ms, 2);
    view.Create();
    auto* comm = view.Item<QComboBox>(CStrivelRDView::IDC_COMM_TYPE);
    ASSERT_GE(comm->count(), 2);
    EXPECT_EQ(comm->itemText(0), "IPC");
    EXPECT_EQ(comm->itemData(0).toInt(), 100);
    EXPECT_EQ(comm->currentText(), "USB");
    EXPECT_EQ(comm->currentData().toInt(), 110);
    // IPC and USB take two entries, which leaves 10 of the 12 for serial ports.
    EXPECT_LE(comm->count(), 12) << "at most 10 serial ports";
    EXPECT_TRUE(view.Item<QCheckBox>(CStrivelRDView::IDC_LOAD_SAVED)->isChecked());
    EXPECT_FALSE(view.GetDlgItem(CStrivelRDView::IDC_STOP)->isEnabled());
    EXPECT_FALSE(view.GetDlgItem(CStrivelRDView::IDC_STOP_RESTART)->isEnabled());
    EXPECT_TRUE(view.GetDlgItem(CStrivelRDView::IDC_START_CUSTOM)->isEnabled());
    EXPECT_TRUE(view.GetDlgItem(CStrivelRDView::IDC_START_NO_NI)->isHidden());
}

TEST_F(TestHostForm, CustomStartOptionBits) {
    // Load-saved gives 0x01, debug info 0x02 and the first baud entry 0x04, so all three make
    // 0x07.
    struct Case {
        bool loadSaved, debugInfo;
        int baudIndex;
        uint8_t bits;
    } cases[] = {
        {true, false, 0, 0x05},   // "2000000" sets bit 2
        {false, false, 1, 0x00},  // "921600" sets none
        {false, true, 1, 0x02},
        {true, true, 0, 0x07},
    };
    CStrivelRDView view(doc, 10ms, 2);
    view.Create();
    // One view serves all cases, so each case sets all three controls and inherits nothing from
    // the one before.
    for (const auto& c : cases) {
        view.Item<QCheckBox>(CStrivelRDView::IDC_LOAD_SAVED)->setChecked(c.loadSaved);
        view.Item<QCheckBox>(CStrivelRDView::IDC_DEBUG_INFO)->setChecked(c.debugInfo);
        view.Item<QComboBox>(CStrivelRDView::IDC_BAUD)->setCurrentIndex(c.baudIndex);
        EXPECT_EQ(view.CustomOptions(), c.bits) << c.loadSaved << c.debugInfo << c.baudIndex;
    }
}

TEST_F(TestHostForm, RunningStateAndTheRestartCountShown) {
    CStrivelRDView view(doc, 10ms, 2);
    view.Create();
    ASSERT_TRUE(uitest::Click(view, CStrivelRDView::IDC_START_RESTART));
    EXPECT_TRUE(view.GetDlgItem(CStrivelRDView::IDC_STOP_RESTART)->isEnabled());
    for (int id : {CStrivelRDView::IDC_START_DAQ, CStrivelRDView::IDC_START_CUSTOM, CStrivelRDView::IDC_COMM_TYPE})
        EXPECT_FALSE(view.GetDlgItem(id)->isEnabled()) << id;
    // WaitFor sleeps on the GUI thread, so the form's pending events have to be run by hand for it
    // to go on updating. toInt gives 0 for text that is no number, which keeps the wait going.
    ASSERT_TRUE(WaitFor([&] {
        QApplication::processEvents();
        return view.GetDlgItemText(CStrivelRDView::IDC_RESTART_COUNT).toInt() >= 2;
    }));
    ASSERT_TRUE(uitest::Click(view, CStrivelRDView::IDC_STOP_RESTART));
    EXPECT_FALSE(view.RestartTest().Running());
    EXPECT_FALSE(view.GetDlgItem(CStrivelRDView::IDC_STOP_RESTART)->isEnabled());
    EXPECT_TRUE(view.GetDlgItem(CStrivelRDView::IDC_START_DAQ)->isEnabled());
    EXPECT_TRUE(view.GetDlgItem(CStrivelRDView::IDC_START_CUSTOM)->isEnabled());
}

}  // namespace
