// The main view's plug-in screens and small windows on a real document whose
// link goes to a recording logic: modules loaded by name (a small test
// screen module stands in for the ones not built here), the real-time mode
// bracket, the fields the host fills, the unit-mode switch, the records the
// screens send, and the view's own dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <fstream>

#include "Platform/Module.h"
#include "Platform/Ui/ActiveView.h"
#include "Platform/Ui/tests/UiTest.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/DlgBase.h"
#include "Shared/Contracts/DlgUSBBase.h"
#include "Shared/Contracts/SettingsBase.h"
#include "Shared/Contracts/ToolBoxBase.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjRTGeneric.h"
#include "Strivel/Strivel/Document/HPXLink.h"
#include "Strivel/Strivel/Document/HPXVocabulary.h"
#include "Strivel/Strivel/Document/tests/UsersFixture.h"
#include "Strivel/Strivel/View/PluginLaunch.h"
#include "Strivel/Strivel/View/ScreenLaunchers.h"
#include "Strivel/Strivel/View/SmallDialogs.h"
#include "Strivel/Strivel/View/StrivelView.h"
#include "Strivel/Strivel/tests/TestScreenModule.h"

using namespace doctest;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// Turns bytes into readable text, so that a failed comparison shows zero and control bytes:
// "\x14\x46\xFF" becomes "14 46 FF ". Reading through unsigned char keeps bytes from 0x80 up at
// two digits, which b needs, as it holds two digits, a space and the closing zero.
std::string Hex(const std::string& s) {
    std::string out;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    return out;
}

std::vector<std::string> Hex(const std::vector<std::string>& v) {
    std::vector<std::string> out;
    for (const auto& s : v) out.push_back(Hex(s));
    return out;
}

// What the test screen does while it "runs": set by each test.
std::function<void(CDlgBase*)> g_OnRun;
// The test module takes a plain function pointer, and a lambda with captures cannot be turned into
// one. This function bridges the gap by calling whatever the current test has put into g_OnRun, or
// nothing when it is empty.
void RunHook(CDlgBase* screen) {
    if (g_OnRun) g_OnRun(screen);
}

class ScreensOnLogic : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        testModule = platform::Module::Load(kTestScreenModule);
        ASSERT_TRUE(testModule);
        // The state record belongs to the test module, so the pointer is good only while
        // testModule stays loaded. The record outlasts a single screen run, which is why it is
        // cleared here and again between the cases of a test.
        seen = testModule->Function<TestScreenStateFn>("TestScreenState")();
        testModule->Function<TestScreenSetHookFn>("TestScreenSetHook")(&RunHook);
        *seen = {};
        g_OnRun = nullptr;
    }
    void Start(uint8_t unitMode, bool withRates = true) {
        // Written before the document is made, so the file is there when the document starts. The
        // cast to int matters: a uint8_t would go into the stream as a raw character and not as
        // digits.
        std::ofstream(folders.Data() / "StrivelServer.svs", std::ios::binary) << "UnitMode," << int(unitMode) << "\r\n";
        logic = FakeLogic::Local();
        doc = std::make_unique<CCommDoc>(OperatorOptionsIn(folders.Data()));
        view = std::make_unique<CStrivelView>();
        view->SetMainWindow(&frame);
        view->m_fnMessageBox = [this](const QString& c, const QString& t) { boxes.push_back((c + ": " + t).toStdString()); };
        doc->SetMainWindow(&frame);
        doc->AddView(view.get());
        ASSERT_TRUE(doc->OnNewDocument());
        ASSERT_TRUE(view->OnInitialUpdate(doc.get()));
        // Both ends have to report the connection before anything is sent; otherwise the first
        // records of a test could be missing from what the logic received.
        ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && logic->Connected(); }));
        CObjConfigDevice unit;
        unit.Reset();
        unit.SetByte(0, unitMode);
        if (withRates) {
            // 40000 does not fit a signed 16-bit value and is stored as -25536, which has the same
            // bits. The real-time screen must show 40000 again, so the reading side has to treat
            // the value as unsigned. Short 2 becomes the unit rate and short 1 the channel rate.
            unit.SetShort(2, int16_t(40000));
            unit.SetShort(1, 20000);
        }
        doc->OnReceive(RecordCmd(unit), 0, 0);
        // Takes away the whole device record and not just the rates, after the record has already
        // set the unit mode in the document.
        if (!withRates) doc->m_Config.m_spConfigDevice.reset();
        ui::SetActiveView(view.get());
        // Drops what the start-up sent, so that the list returned by Sent holds only the records
        // caused by the test itself.
        EXPECT_TRUE(logic->ClearSentBy(*doc));
    }
    // Module redirects, the process starter and the active view are not members of the fixture and
    // would carry over into the next test, so they are put back first. Then the view stops before
    // the document closes, and the logic goes last. The null checks let a test call this itself in
    // the middle of its run, after which gtest calls it again.
    void TearDown() override {
        g_OnRun = nullptr;
        for (const char* m : {screenlaunch::kTuneModeModule, screenlaunch::kCalibrateModule,
                              screenlaunch::kLivePlaybackModule, kToolBoxModule})
            pluginlaunch::RedirectModule(m, "");
        screenlaunch::SetProcessStarter(nullptr);
        ui::SetActiveView(nullptr);
        if (view) view->StopActivity();
        if (doc) doc->OnCloseDocument();
        view.reset();
        doc.reset();
        logic.reset();
    }
    // Waits for at least n records and then pumps a little longer, so that a record too many also
    // lands in the list and fails the comparison.
    std::vector<std::string> Sent(size_t n) {
        PumpUntil([&] { return logic->Received().size() >= n; }, n ? testsupport::kEventLimit : 200ms);
        Pump(30ms);
        return Hex(logic->Received());
    }

    testsupport::IsolatedFolders folders;
    RecordingWindow frame;
    std::unique_ptr<platform::Module> testModule;
    TestScreenSeen* seen = nullptr;
    std::unique_ptr<FakeLogic> logic;
    std::unique_ptr<CCommDoc> doc;
    std::unique_ptr<CStrivelView> view;
    std::vector<std::string> boxes;
};

std::string RealTimeRecord(uint8_t kind) {
    CObjRTGeneric r(kind);
    return r.Serialized();
}

}  // namespace

// ---- the real-time mode screen ----

TEST_F(ScreensOnLogic, RealTimeScreenIsBracketedUnlessTheUnitOpenedIt) {
    Start(3);
    pluginlaunch::RedirectModule(screenlaunch::kTuneModeModule, kTestScreenModule);
    // Opened by the operator, the screen's own record must lie between 14 46 FF and 14 47 FF.
    // Opened by the unit (w = 1), the record goes out without that bracket, and the screen is told
    // so through launch = 1.
    struct Case {
        const char* name;
        ui::WPARAM fromUnit;
        std::vector<std::string> sent;
        uint8_t launch;
    } cases[] = {
        {"opened by the operator", 0, {"\x14\x46\xFF"s, RealTimeRecord(2), "\x14\x47\xFF"s}, 0},
        {"opened by the unit", 1, {RealTimeRecord(2)}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(logic->ClearSentBy(*doc));
        *seen = {};
        bool heldBack = false, openByte = false;
        // Runs while the screen is open, the only time at which the held-back queue and the
        // real-time flag can be seen set. The values are kept in locals and checked after the
        // screen has closed.
        g_OnRun = [&](CDlgBase*) {
            heldBack = doc->HeldBackQueue() != nullptr;
            openByte = doc->m_bRealtimeScreen == 1;
            // A record the screen hands to the view goes to the unit.
            ui::SendMessage(ui::ActiveView(), UM_SEND_RAW_RECORD, 0, 0,
                            std::make_unique<RecordPayload>(std::make_unique<CObjRTGeneric>(2)));
        };
        const int busy = doc->m_nBusy;
        ui::SendMessage(view.get(), UM_OPEN_TUNE_MODE, c.fromUnit, 0);
        EXPECT_EQ(Sent(c.sent.size()), Hex(c.sent));
        EXPECT_EQ(seen->runs, 1);
        EXPECT_EQ(seen->deleted, 1);
        EXPECT_TRUE(heldBack);
        EXPECT_TRUE(openByte);
        EXPECT_EQ(seen->launch, c.launch);
        EXPECT_EQ(seen->unitMode, 3);
        EXPECT_EQ(seen->offline, 0);
        EXPECT_EQ(seen->container, &doc->m_Config);
        EXPECT_EQ(seen->unitRate, 40000);
        EXPECT_EQ(seen->unitChannelRate, 20000);
        // Afterwards the tool mode is over and the byte is back.
        EXPECT_EQ(doc->HeldBackQueue(), nullptr);
        EXPECT_EQ(doc->m_bRealtimeScreen, 0);
        EXPECT_EQ(doc->m_nBusy, busy);
    }
}

// With no device record to read, the screen must still open, and the two rates keep their zero
// instead of the launch failing.
TEST_F(ScreensOnLogic, WithoutUnitSettingsTheUnitRatesStayZero) {
    Start(1, false);
    pluginlaunch::RedirectModule(screenlaunch::kTuneModeModule, kTestScreenModule);
    ui::SendMessage(view.get(), UM_OPEN_TUNE_MODE, 1, 0);
    EXPECT_EQ(seen->runs, 1);
    EXPECT_EQ(seen->unitRate, 0);
    EXPECT_EQ(seen->unitChannelRate, 0);
}

// These three screens fail silently: no message box, no record to the logic, no tool mode begun,
// and the busy count as before. The tool mode may therefore start only once the module is known to
// be there.
TEST_F(ScreensOnLogic, MissingModulesOpenNothingAndChangeNothing) {
    Start(1);
    for (const char* module : {screenlaunch::kTuneModeModule, screenlaunch::kCalibrateModule,
                               screenlaunch::kLivePlaybackModule})
        pluginlaunch::RedirectModule(module, "NoSuchScreenModule");
    const int busy = doc->m_nBusy;
    for (unsigned id : {UM_OPEN_TUNE_MODE, UM_OPEN_CALIBRATION, UM_OPEN_LIVE_PLAYBACK}) {
        SCOPED_TRACE(id);
        ui::SendMessage(view.get(), id, 0, 0);
        EXPECT_EQ(doc->HeldBackQueue(), nullptr);
        EXPECT_EQ(doc->m_nBusy, busy);
    }
    EXPECT_EQ(Sent(0), std::vector<std::string>{});
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ScreensOnLogic, WithoutTheirModulesTheUsbMenuSaysSoAndTheUserManagerOpensNothing) {
    Start(1);
    // The fixture's TearDown does not reset these two modules. A destructor does it here, so the
    // redirects also go away when the test is left early.
    struct Undo {
        ~Undo() {
            pluginlaunch::RedirectModule(kStrivelUSBModule, "");
            pluginlaunch::RedirectModule(kSettingsModule, "");
        }
    } undo;
    const int busy = doc->m_nBusy;
    // The USB menu has two texts: one for a module that cannot be loaded, and one for a module
    // that loads but does not give the USB dialog, as with the test screen module. The settings
    // screen stays silent in both situations.
    const struct {
        const char* module;
        const char* redirect;
        unsigned message;
        std::vector<std::string> boxes;
    } cases[] = {
        {kStrivelUSBModule, "NoSuchUsbModule", UM_OPEN_USB_MENU, {"Error: Unable to load USB Dialog File"}},
        {kStrivelUSBModule, kTestScreenModule, UM_OPEN_USB_MENU, {"Error: Unable to load USB Dialog"}},
        {kSettingsModule, "NoSuchSettingsModule", UM_OPEN_SETTINGS, {}},
        {kSettingsModule, kTestScreenModule, UM_OPEN_SETTINGS, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.module) + " as " + c.redirect);
        boxes.clear();
        pluginlaunch::RedirectModule(c.module, c.redirect);
        ui::SendMessage(view.get(), c.message, 0, 0);
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(doc->m_nBusy, busy);
        EXPECT_FALSE(QApplication::activeModalWidget());
    }
}

TEST_F(ScreensOnLogic, ALaunchWithAMessageRestoresTheBusyCount) {
    Start(1);
    const int busy = doc->m_nBusy;
    {
        // A failed launch must have given the busy count back while the object still exists, so a
        // caller may simply return when Ok() is false.
        pluginlaunch::Launch run(*view, {"NoSuchUsbModule", "GetDlgUSB", true, "Unable to load USB Dialog File",
                                         "Unable to load USB Dialog"});
        EXPECT_FALSE(run.Ok());
        EXPECT_EQ(doc->m_nBusy, busy);
    }
    {
        pluginlaunch::Launch run(*view, {kTestScreenModule, "NoSuchExport", true, "Unable to load USB Dialog File",
                                         "Unable to load USB Dialog"});
        EXPECT_FALSE(run.Ok());
        EXPECT_EQ(doc->m_nBusy, busy);
    }
    {
        // A successful launch holds the count one higher for as long as the object lives, and its
        // destructor takes that one off again. The scope therefore decides how long the document
        // counts as busy.
        pluginlaunch::Launch run(*view, {kTestScreenModule, kGetDialog, true});
        EXPECT_TRUE(run.Ok());
        EXPECT_EQ(doc->m_nBusy, busy + 1);
    }
    EXPECT_EQ(doc->m_nBusy, busy);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Error: Unable to load USB Dialog File", "Error: Unable to load USB Dialog"}));
}

// The message carries the rate per trace, and the total depends on the unit type: for type 3,
// 10000 gives 20000; for type 2 it stays 10000; for type 1, 15000 gives 30000. Both fields of the
// open screen must have changed by the time SendMessage returns, since the hook reads them at
// once.
TEST_F(ScreensOnLogic, SampleRatesFollowTheUnitWhileTheScreenIsOpen) {
    struct Case {
        uint8_t type;
        uint16_t perTrace, total;
    } cases[] = {{3, 10000, 20000}, {2, 10000, 10000}, {1, 15000, 30000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        Start(c.type);
        pluginlaunch::RedirectModule(screenlaunch::kTuneModeModule, kTestScreenModule);
        uint16_t total = 0, perTrace = 0;
        g_OnRun = [&](CDlgBase* screen) {
            ui::SendMessage(view.get(), UM_TUNE_SAMPLE_COUNT, c.perTrace, 0);
            total = screen->m_nUnitSampleRate;
            perTrace = screen->m_nUnitChannelSampleRate;
        };
        ui::SendMessage(view.get(), UM_OPEN_TUNE_MODE, 1, 0);
        EXPECT_EQ(perTrace, c.perTrace);
        EXPECT_EQ(total, c.total);
        // No window open: no effect, nothing breaks.
        ui::SendMessage(view.get(), UM_TUNE_SAMPLE_COUNT, 5000, 0);
        // Ends this round completely so that Start can build the next unit type from nothing. It
        // also clears the redirect, which is why the redirect is set again inside the loop.
        TearDown();
    }
}

// ---- the unit-mode switch ----

TEST(UnitRestoreCommandLine, ItemsOfTheUnitSettings) {
    struct Case {
        uint8_t mode, hardware, link, port, action;
        const char* line;
    } cases[] = {{2, 2, 1, 3, 250, "2-2-1-3-250-3"}, {2, 1, 1, 3, 250, "2-1-1-0-250-3"}, {10, 2, 0, 0, 1, "10-2-0-0-1-0"}};
    // Mode, hardware, link and port come from bytes 0, 2, 8 and 32 of the device record, and the
    // action is the fifth number. In the second case hardware 1 turns the fourth number into 0,
    // while the last one still shows port 3. Without a record the line is empty.
    for (const Case& c : cases) {
        CObjConfigDevice unit;
        unit.Reset();
        unit.SetByte(0, c.mode);
        unit.SetByte(2, c.hardware);
        unit.SetByte(8, c.link);
        unit.SetByte(32, c.port);
        EXPECT_EQ(screenlaunch::UnitRestoreCommandLine(&unit, c.action), c.line);
    }
    EXPECT_EQ(screenlaunch::UnitRestoreCommandLine(nullptr, 250), "");
}

TEST_F(ScreensOnLogic, UnitModeSwitchStartsTheResetProgramWithoutAShell) {
    Start(2);
    CObjConfigDevice& unit = static_cast<CObjConfigDevice&>(*doc->m_Config.m_spConfigDevice);
    unit.SetByte(2, 2);
    unit.SetByte(8, 1);
    unit.SetByte(32, 3);
    std::vector<std::vector<std::string>> started;
    bool startWorks = true;
    // Stands in for the real process start and keeps the argument lists. It refers to locals of
    // this test, so it must not outlive it; TearDown puts the default starter back.
    screenlaunch::SetProcessStarter([&](const std::vector<std::string>& argv) {
        started.push_back(argv);
        return startWorks;
    });
    const std::string program = (std::filesystem::path(doc->GetProgramFolder()) / "UnitRestore").string();
    // Without the program nothing starts.
    ui::SendMessage(view.get(), UM_SET_UNIT_MODE, 250, 0);
    EXPECT_TRUE(started.empty());
    // Only the existence of the file counts, as the starter above never runs it. Before this line
    // the same message starts nothing, and it shows no box either.
    std::ofstream(program) << "#!/bin/sh\n";
    ui::SendMessage(view.get(), UM_SET_UNIT_MODE, 250, 0);
    ASSERT_EQ(started.size(), 1u);
    // The list has exactly two entries, the program path and the whole command line as one
    // argument, so no shell takes the text apart. The 250 from the message is the fifth number in
    // it.
    EXPECT_EQ(started[0], (std::vector<std::string>{program, "2-2-1-3-250-3"}));
    EXPECT_TRUE(boxes.empty());
    // A start that fails is told to the operator.
    startWorks = false;
    ui::SendMessage(view.get(), UM_SET_UNIT_MODE, 1, 0);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Error: Unable to start the unit reset program"}));
}

// ---- calibration ----

TEST_F(ScreensOnLogic, CalibrationScreenAndItsRecords) {
    Start(1);
    pluginlaunch::RedirectModule(screenlaunch::kCalibrateModule, kTestScreenModule);
    std::vector<std::pair<ui::WPARAM, ui::LPARAM>> toolModes;
    // Records the tool-mode messages the view gets: {1, 3} when the calibration screen opens and
    // {0, 0} when it ends. The next test does not register this handler and looks at the queue
    // itself.
    ui::MessageMap::Of(view.get()).On(UM_TOOL_MODE, [&](ui::Message& m) -> ui::LRESULT {
        toolModes.emplace_back(m.wParam, m.lParam);
        return 0;
    });
    bool open = false;
    g_OnRun = [&](CDlgBase* screen) { open = pluginlaunch::ScreenHost::Of(*view).m_pCalibration == screen; };
    ui::SendMessage(view.get(), UM_OPEN_CALIBRATION, 0, 0);
    EXPECT_EQ(seen->runs, 1);
    EXPECT_EQ(seen->deleted, 1);
    EXPECT_TRUE(open);
    EXPECT_EQ(seen->unitMode, 1);
    EXPECT_EQ(seen->container, &doc->m_Config);
    EXPECT_EQ(toolModes, (std::vector<std::pair<ui::WPARAM, ui::LPARAM>>{{1, 3}, {0, 0}}));
    EXPECT_EQ(pluginlaunch::ScreenHost::Of(*view).m_pCalibration, nullptr);

    // The records expected on the link. The index comes from l and the two values from the
    // payload. Applying sends the same command with the neutral values 1.0 and 0.0, and 1500 goes
    // out unchanged.
    CObjCmdGeneric data(GEN_CALIBRATE, 2.5, -0.1, 0.0, 0.0);
    data.m_nIndex = 1;
    CObjCmdGeneric apply(GEN_CALIBRATE, 1.0, 0.0, 0.0, 0.0);
    CObjCmdGeneric info(GEN_TIME_CONFIG_ALL, 1500, 0, 0, 0);
    EXPECT_TRUE(logic->ClearSentBy(*doc));
    ui::SendMessage(view.get(), UM_CALIBRATION_DATA, 0, 1, std::make_unique<CalibrationPayload>(2.5, -0.1));
    ui::SendMessage(view.get(), UM_APPLY_CALIBRATION, 0, 0);
    ui::SendMessage(view.get(), UM_CALIBRATION_INFO, 0, 0, std::make_unique<CalibrationInfoPayload>(1500));
    ui::SendMessage(view.get(), UM_CALIBRATION_DATA, 0, 1);  // without its values: nothing
    EXPECT_EQ(Sent(3), Hex(std::vector<std::string>{data.Serialized(), apply.Serialized(), info.Serialized()}));
}

TEST_F(ScreensOnLogic, TheCalibrationScreenReadsTheQueueTheLogicHoldsBackForIt) {
    Start(1);
    pluginlaunch::RedirectModule(screenlaunch::kCalibrateModule, kTestScreenModule);
    // The screen and the document must hold the same queue object, not two queues with equal
    // content, so the pointers are compared. The shared pointers kept here also let that
    // comparison happen after the screen has closed.
    std::shared_ptr<CommandQueue> given, heldBack;
    g_OnRun = [&](CDlgBase* screen) {
        given = screen->m_pCommandQueue;
        heldBack = doc->HeldBackQueue();
    };
    ui::SendMessage(view.get(), UM_OPEN_CALIBRATION, 0, 0);
    EXPECT_EQ(seen->runs, 1);
    ASSERT_TRUE(heldBack) << "no calibration tool mode while the screen ran";
    EXPECT_EQ(given, heldBack);
    EXPECT_EQ(doc->HeldBackQueue(), nullptr) << "the tool mode ended with the screen";
}

// ---- the tools' set-up mode banner ----

namespace {

// An open tools window as the tools screen's runner leaves it in the host.
class OpenTools : public CToolBoxBase {
public:
    void RunTuneMode(uint8_t, uint8_t) override { calls.push_back("run"); }
    void StopTuneMode() override { calls.push_back("stop"); }
    void ShowTuneMode(int show) override { calls.push_back("show " + std::to_string(show)); }
    void CloseAboutPage() override { calls.push_back("close about"); }
    void OnCommand(int id) override { calls.push_back("command " + std::to_string(id)); }
    std::vector<std::string> calls;
};

}  // namespace

TEST_F(ScreensOnLogic, ToolsTuneWindowWithTheToolsWindowOpen) {
    Start(1);
    OpenTools tools;
    // tools lives on the stack of this test, so the pointer in the host has to be cleared before
    // the test ends; the last line does that ahead of TearDown.
    pluginlaunch::ScreenHost::Of(*view).m_pToolBox = &tools;
    // One call results from each message. Without bit 0 (0) the mode stops; bit 0 with bit 1 (3
    // and 7) gives "show 5"; bit 0 alone (1) gives "show 0". Bit 2 in 7 does not start a second
    // run, because the tools window is already open.
    for (ui::WPARAM bits : {0u, 3u, 1u, 7u}) ui::SendMessage(view.get(), UM_TOOLS_TUNE_WINDOW, bits, 2);
    EXPECT_EQ(tools.calls, (std::vector<std::string>{"stop", "show 5", "show 0", "show 5"}));
    // The information windows close the tools window first.
    tools.calls.clear();
    ui::SendMessage(view.get(), UM_SHOW_DAQ_INFO, 0, 0);
    Pump(30ms);
    EXPECT_EQ(tools.calls, (std::vector<std::string>{"close about", "command 1"}));
    pluginlaunch::ScreenHost::Of(*view).m_pToolBox = nullptr;
}

TEST_F(ScreensOnLogic, ToolsTuneWindowRunsTheBannerAlone) {
    Start(1);
    pluginlaunch::RedirectModule(kToolBoxModule, kTestScreenModule);
    struct Case {
        ui::WPARAM bits;
        int runs;
        uint8_t kind;
    } cases[] = {{5, 1, 0}, {13, 1, 1}, {1, 0, 0}, {4, 0, 0}, {3, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        *seen = {};
        ui::SendMessage(view.get(), UM_TOOLS_TUNE_WINDOW, c.bits, 7);
        EXPECT_EQ(seen->tuneRuns, c.runs);
        // As many tools windows must be deleted as were run, and the host may keep no pointer to
        // one afterwards.
        EXPECT_EQ(seen->toolsDeleted, c.runs);
        if (c.runs) {
            EXPECT_EQ(seen->tuneKind, c.kind);
            EXPECT_EQ(seen->tuneCycles, 7);
        }
        EXPECT_EQ(pluginlaunch::ScreenHost::Of(*view).m_pToolBox, nullptr);
    }
}

// ---- the view's small windows ----

TEST_F(ScreensOnLogic, InputWaitShowsTheWaitingInputsAndClosesWhenNoneWaits) {
    Start(1);
    doc->m_bWaitMark = {0, 1, 0, 1};
    std::vector<bool> shown;
    bool overrideShown = true;
    // The dialog is modal, so the SendMessage below returns only after it has closed and the
    // checks have to run from inside. The delay gives the dialog time to show its inputs; clearing
    // the marks is then what makes it close by itself. With the dialog as context object, Qt drops
    // the call if the dialog is gone before the time is up.
    uitest::ModalDriver driver([&](QWidget* w) {
        auto* dialog = dynamic_cast<CDlgInputReset*>(w);
        if (!dialog) return;
        QTimer::singleShot(150, dialog, [&, dialog] {
            for (int k = 0; k < 4; ++k) shown.push_back(dialog->GetDlgItem(CDlgInputReset::IDC_INPUT1 + k)->isVisible());
            overrideShown = dialog->GetDlgItem(CDlgInputReset::IDC_OVERRIDE)->isVisible();
            doc->m_bWaitMark = {0, 0, 0, 0};
        });
    });
    const auto started = std::chrono::steady_clock::now();
    ui::SendMessage(view.get(), UM_SHOW_INPUT_WAIT, 0, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(shown, (std::vector<bool>{false, true, false, true}));
    EXPECT_FALSE(overrideShown);
    EXPECT_FALSE(pluginlaunch::ScreenHost::Of(*view).InputWaitOpen());
    // With nothing waiting it does not open.
    ui::SendMessage(view.get(), UM_SHOW_INPUT_WAIT, 0, 0);
    EXPECT_FALSE(pluginlaunch::ScreenHost::Of(*view).InputWaitOpen());
}

TEST_F(ScreensOnLogic, InputOverrideReachesTheUnit) {
    Start(1);
    doc->m_bWaitMark = {1, 0, 0, 0};
    uitest::ModalDriver driver([&](QWidget* w) {
        if (auto* dialog = dynamic_cast<CDlgInputReset*>(w)) {
            // The override has to be allowed first; in the test above, where nothing allows it,
            // its button stays hidden.
            dialog->m_bOverrideAllowed = 1;
            dialog->OnCommand(CDlgInputReset::IDC_OVERRIDE);
        }
    });
    ui::SendMessage(view.get(), UM_SHOW_INPUT_WAIT, 0, 0);
    // The s suffix keeps the final zero byte in the string; as a plain literal it would end after
    // 5A.
    EXPECT_EQ(Sent(1), Hex(std::vector<std::string>{"\x14\x5A\x00"s}));
}

TEST_F(ScreensOnLogic, AcquisitionBoxDebugLoggingWritesTwo) {
    Start(1);
    ui::SendMessage(view.get(), UM_SHOW_DAQ_INFO, 0, 0);
    auto* window = dynamic_cast<CDlgVexumDAQ*>(pluginlaunch::ScreenHost::Of(*view).m_pDaqInfo);
    ASSERT_TRUE(window);
    window->OnCommand(CDlgVexumDAQ::IDC_DEBUG_LOGGING);
    // The button switches byte 45 between 0 and 2, not 0 and 1, and writes straight into the
    // document's device record.
    EXPECT_EQ(doc->m_Config.m_spConfigDevice->GetByte(45), 2);
    window->OnCommand(CDlgVexumDAQ::IDC_DEBUG_LOGGING);
    EXPECT_EQ(doc->m_Config.m_spConfigDevice->GetByte(45), 0);
    // A second show keeps the one window; OK closes and forgets it.
    ui::SendMessage(view.get(), UM_SHOW_DAQ_INFO, 0, 0);
    EXPECT_EQ(pluginlaunch::ScreenHost::Of(*view).m_pDaqInfo, window);
    window->OnCommand(ui::IDOK);
    // The host forgets the window a little after OK and not within the call, so the test has to
    // let events run.
    EXPECT_TRUE(PumpUntil([&] { return pluginlaunch::ScreenHost::Of(*view).m_pDaqInfo == nullptr; }));
}

TEST_F(ScreensOnLogic, HpxLogListsNewestFirstAndSkipsBareReplies) {
    Start(1);
    ui::SendMessage(view.get(), UM_SHOW_HPX_INFO, 0, 0);
    auto* window = dynamic_cast<CDlgHPXInfo*>(pluginlaunch::ScreenHost::Of(*view).m_pHpxInfo);
    ASSERT_TRUE(window);
    // Sends a record to the open window and returns the line the log's formatter makes of it, so
    // the expected list is built with the same formatter and not from fixed texts. Kind 1 is a
    // received record, kind 0 a sent one.
    auto post = [&](uint8_t kind, std::string text) {
        stHPXCmdLog rec{kind, std::move(text)};
        ui::SendMessage(window, UM_TOOL_DATA_RECORD, 4, 0, std::make_unique<BytesPayload>(rec.Bytes()));
        return FormatHPXLogRecord(rec);
    };
    // A received record with a code the log names, then a sent one; an
    // unknown received code formats as the bare "R " and is left out.
    const std::string first = post(1, std::string(1, char(HPX_SET_VISIBLE)) + std::string(3, '\1'));
    const std::string second = post(0, "PART 1");
    // If this record also came out as a bare reply, the window would leave it out and the list
    // expected below would be wrong for another reason.
    ASSERT_NE(first, "R ");
    EXPECT_EQ(post(1, ""), "R ");
    std::vector<QString> expected{QString::fromStdString(second), QString::fromStdString(first)};
    EXPECT_EQ(window->Lines(), expected);
    window->OnCommand(ui::IDOK);
    EXPECT_TRUE(PumpUntil([&] { return pluginlaunch::ScreenHost::Of(*view).m_pHpxInfo == nullptr; }));
}

// A picture within the fit size is shown as it is, even when it is larger than the box: 650 x 380
// stays. A larger one is scaled into the box with its proportions kept: 640 x 480 becomes 500 x
// 375, and 701 x 300 becomes 600 wide and 300 * 600 / 701 = 256.8, cut to 256 high. An empty
// picture gives a default, invalid QSize.
TEST(SmallDialogs, PicturesAreFittedToTheirBox) {
    struct Case {
        const char* name;
        QSize picture, fit, box, shown;
    } cases[] = {
        {"help picture larger than 500x375", {640, 480}, {500, 375}, {500, 375}, {500, 375}},
        {"help picture that fits", {400, 300}, {500, 375}, {500, 375}, {400, 300}},
        {"image within 700x380", {650, 380}, {700, 380}, {600, 320}, {650, 380}},
        {"wide image", {701, 300}, {700, 380}, {600, 320}, {600, 256}},
        {"no picture", {0, 0}, {700, 380}, {600, 320}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(FitPicture(c.picture, c.fit, c.box), c.shown) << c.name;
}

TEST(SmallDialogs, ProcessUnstablePicturesInListOrderOrByNameWithoutCase) {
    testsupport::IsolatedFolders folders;
    const auto dir = folders.Data() / "Data";
    std::filesystem::create_directories(dir);
    auto touch = [&](const char* name) { std::ofstream(dir / name) << "x"; };
    touch("ProcessUnstableb.jpg");
    touch("ProcessUnstableA.jpg");
    touch("other.jpg");
    // Without a list file, only names that begin with ProcessUnstable count, so other.jpg is left
    // out.
    EXPECT_EQ(CDlgProcessUnstable::ListPictures(dir),
              (std::vector<std::string>{"ProcessUnstableA.jpg", "ProcessUnstableb.jpg"}));
    // With a list file its order holds, and a picture it does not name, like ProcessUnstableA.jpg,
    // is left out. The entry for a missing file and the one that leads out of the folder are
    // dropped, and lines may end with or without a carriage return.
    std::ofstream(dir / "ProcessUnstable.txt") << "other.jpg\r\nmissing.jpg\n../ProcessUnstableA.jpg\nProcessUnstableb.jpg\n";
    EXPECT_EQ(CDlgProcessUnstable::ListPictures(dir), (std::vector<std::string>{"other.jpg", "ProcessUnstableb.jpg"}));
}

TEST(SmallDialogs, ProcessUnstableShowsAndStepsThroughItsPictures) {
    App();
    testsupport::IsolatedFolders folders;
    const auto dir = folders.Data() / "Data";
    std::filesystem::create_directories(dir);
    // The two sizes differ so that ShownSize tells which picture is on show: the first is scaled
    // down to 500 x 375, the second fits and keeps its 400 x 300.
    QImage big(640, 480, QImage::Format_RGB32), small(400, 300, QImage::Format_RGB32);
    big.fill(Qt::red);
    small.fill(Qt::blue);
    ASSERT_TRUE(big.save(QString::fromStdString((dir / "ProcessUnstable1.jpg").string())));
    ASSERT_TRUE(small.save(QString::fromStdString((dir / "ProcessUnstable2.jpg").string())));
    QWidget parent;
    CDlgProcessUnstable dialog(&parent);
    // The folder has to be set before Create, because the first picture is already on show when
    // Create returns.
    dialog.m_strFolder = dir;
    dialog.Create();
    EXPECT_EQ(dialog.ShownSize(), QSize(500, 375));
    EXPECT_FALSE(dialog.GetDlgItem(CDlgProcessUnstable::IDC_PREVIOUS)->isEnabled());
    dialog.OnCommand(CDlgProcessUnstable::IDC_NEXT);
    EXPECT_EQ(dialog.ShownSize(), QSize(400, 300));
    EXPECT_FALSE(dialog.GetDlgItem(CDlgProcessUnstable::IDC_NEXT)->isEnabled());
    // Calling OnCommand directly gets past the disabled button, so the handler itself has to keep
    // the index at the last picture.
    dialog.OnCommand(CDlgProcessUnstable::IDC_NEXT);  // at the end: stays
    EXPECT_EQ(dialog.m_nIndex, 1);
}
