// The operator document end to end: a headless document (a recording window
// in place of the main view) on the real logic, StrivelServer.so loaded by
// name and running on the emulated acquisition box. The document connects by
// itself, receives the state report and then the learn and run curves of real
// strokes into its per-channel lists, each with the records in force, and a
// record it sends is in force on the logic. The same over the TCP fallback
// (no local-link module), and across a logic that is stopped and started again.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "Platform/Module.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Settings/SettingsKeys.h"
#include "Strivel/Strivel/Document/tests/DocTestKit.h"
#include "tests/support/TcpRelay.h"
#include "tools/BoxEmulator/BoxEmulator.h"

using namespace std::chrono_literals;
using namespace doctest;

namespace {

class OperatorDocument : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        std::ofstream settings(folders.Data() / strivel::settings::kServerSettingsFile, std::ios::binary);
        settings << "NewHardware,2\r\nUnitMode,1\r\n";
        settings.close();

        BoxEmulatorOptions o;
        o.speed = 5;  // five strokes a second
        box = std::make_unique<BoxEmulator>(o);
        std::string error;
        ASSERT_TRUE(box->Start(&error)) << error;
        ::setenv("STRIVEL_DAQ_PORT", box->Path().c_str(), 1);

        logic = platform::Module::Load("StrivelServer");
        ASSERT_TRUE(logic);
        start = logic->Function<void(int, int, int, int, int)>("StartServer");
        stop = logic->Function<int()>("StopServer");
        ASSERT_TRUE(start && stop);
        StartLogic();
    }

    void TearDown() override {
        doc.reset();
        StopLogic();
        logic.reset();
        if (box) box->Stop();
        ::unsetenv("STRIVEL_DAQ_PORT");
    }

    // The start waits for the box's first answer; a stop ends that wait.
    void StartLogic() {
        starter = std::thread([this] { start(0, 0, 1, 0, 0); });
    }
    void StopLogic() {
        if (stop) stop();
        if (starter.joinable()) starter.join();
    }

    void MakeDocument(CCommDoc::Options options) {
        doc = std::make_unique<CCommDoc>(std::move(options));
        doc->SetMainWindow(&mainWindow);
        doc->AddView(&view);
        ASSERT_TRUE(doc->OnNewDocument());
    }

    // Connected, the state report in, and n run curves of channel 0 listed.
    void ExpectLiveCurves(size_t n) {
        ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected(); })) << "the document did not connect";
        ASSERT_TRUE(PumpUntil([&] { return doc->HasUnitSettings(); })) << "no state report";
        EXPECT_EQ(doc->GetUnitMode(), 1);
        ASSERT_TRUE(PumpUntil([&] {
            return doc->m_Config.Record(0, CObjConfigContainer::kSlotPostAnalysis) &&
                   doc->m_Config.Record(0, CObjConfigContainer::kSlotGUI);
        })) << "no post-analysis or display record";
        ASSERT_TRUE(PumpUntil([&] { return RunEntries(0) >= n; }, 40s))
            << "run curves listed: " << RunEntries(0);
        const RunList& shown = *doc->m_ChannelData.m_spDisplayed[0];
        ASSERT_TRUE(doc->m_ChannelData.m_spDisplayedReference[0]) << "no learnt curve arrived";
        ASSERT_TRUE(doc->m_ChannelData.m_spDisplayedRun[0]);
        int lastCount = -1;
        for (const s_RunStruct& e : shown) {
            if (!e.m_spCurve) continue;  // a learn event's entry
            EXPECT_EQ(e.m_spCurve->m_nChannel, 0);
            EXPECT_TRUE(e.m_spReference) << "a run curve without the reference it was judged on";
            EXPECT_TRUE(e.m_spPostAnalysis && e.m_spGUI && e.m_spDevice) << "an entry without its records";
            EXPECT_TRUE(e.m_spTimeCapture || e.m_spDistanceCapture) << "an entry without its capture record";
            EXPECT_TRUE(e.m_spTrend) << "an entry without its trend point";
            const int count = int(e.m_spCurve->GetChannelWord());
            EXPECT_GT(count, lastCount) << "entries out of order";
            lastCount = count;
        }
    }

    size_t RunEntries(int c) {
        size_t n = 0;
        for (const s_RunStruct& e : *doc->m_ChannelData.m_spDisplayed[c]) n += e.m_spCurve != nullptr;
        return n;
    }

    // A display record changed and sent through SendFrame comes back in the next state report.
    void ExpectSentRecordInForce(uint8_t mark) {
        auto* current = dynamic_cast<CObjConfigGUI*>(doc->m_Config.Record(0, CObjConfigContainer::kSlotGUI).get());
        ASSERT_TRUE(current);
        ASSERT_NE(current->GetByte(13), mark);
        CObjConfigGUI changed;
        changed.CopyFrom(current);
        changed.m_nIndex = 0;
        changed.SetByte(13, mark);
        doc->SendFrame(changed.Serialized(), 0);
        doc->SendCommand(std::make_shared<CCmdBase>(CMD_STATE_REQUEST));
        EXPECT_TRUE(PumpUntil(
            [&] {
                const ObjConfigPtr gui = doc->m_Config.Record(0, CObjConfigContainer::kSlotGUI);
                return gui && gui->GetByte(13) == mark;
            }))
            << "the logic's state report does not carry the record sent";
    }

    testsupport::IsolatedFolders folders;
    std::unique_ptr<BoxEmulator> box;
    std::unique_ptr<platform::Module> logic;
    void (*start)(int, int, int, int, int) = nullptr;
    int (*stop)() = nullptr;
    std::thread starter;
    RecordingWindow mainWindow, view;
    std::unique_ptr<CCommDoc> doc;
};

TEST_F(OperatorDocument, ReceivesCurvesOverTheLocalLinkAndSendsRecords) {
    MakeDocument(OperatorOptions());
    ExpectLiveCurves(3);
    EXPECT_TRUE(view.Count(UM_SET_VIEW_FLAG) > 0) << "the views were never told to refresh";
    // The status bar's login picture stays while the link is up.
    EXPECT_FALSE(mainWindow.Has(UM_SHOW_CONNECT_BUTTON, 0, 0)) << "the link-up hid the login picture";
    ExpectSentRecordInForce(77);
}

TEST_F(OperatorDocument, UsesTheTcpFallbackWithoutTheLocalLinkModule) {
    testsupport::TcpRelay relay(folders.Runtime() / "IPC_Server");
    CCommDoc::Options o = OperatorOptions();
    o.linkModule = "LinkIPC-not-installed";
    o.tcpPort = relay.Port();
    MakeDocument(o);
    ExpectLiveCurves(3);
    EXPECT_GE(relay.Connections(), 1);
    ExpectSentRecordInForce(78);
}

TEST_F(OperatorDocument, ReconnectsByItselfAfterTheLogicRestarts) {
    MakeDocument(OperatorOptions());
    ExpectLiveCurves(2);
    StopLogic();
    ASSERT_TRUE(PumpUntil([&] { return !doc->IsConnected(); })) << "the lost link went unnoticed";
    EXPECT_TRUE(PumpUntil([&] { return mainWindow.Has(UM_SHOW_CONNECT_BUTTON, 1, 0); }))
        << "the connect button was not shown";
    doc->m_Config.m_spConfigDevice.reset();
    const size_t before = RunEntries(0);

    StartLogic();
    ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && doc->HasUnitSettings(); }))
        << "no new state after the restart";
    EXPECT_TRUE(PumpUntil([&] { return RunEntries(0) > before; }, 30s)) << "no curve after the restart";
}

TEST_F(OperatorDocument, ReconnectsOverTcpAfterTheLogicRestarts) {
    testsupport::TcpRelay relay(folders.Runtime() / "IPC_Server");
    CCommDoc::Options o = OperatorOptions();
    o.linkModule = "LinkIPC-not-installed";
    o.tcpPort = relay.Port();
    MakeDocument(o);
    ExpectLiveCurves(1);
    StopLogic();
    ASSERT_TRUE(PumpUntil([&] { return !doc->IsConnected(); }));
    doc->m_Config.m_spConfigDevice.reset();
    StartLogic();
    EXPECT_TRUE(PumpUntil([&] { return doc->IsConnected() && doc->HasUnitSettings(); }));
}

}  // namespace
