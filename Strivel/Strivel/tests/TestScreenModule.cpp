// A small screen module for the launcher tests: GetDialog makes a screen that
// records the fields the host filled and runs the test's hook in place of a
// modal life; GetToolBox makes a tools window that records its banner runs.

#include <new>

#include "Platform/Export.h"

#include "Shared/Contracts/DlgBase.h"
#include "Shared/Contracts/ToolBoxBase.h"
#include "Strivel/Strivel/tests/TestScreenModule.h"

namespace {

TestScreenSeen g_Seen;
TestScreenHook g_Hook = nullptr;

class CTestScreen : public CDlgBase {
public:
    ~CTestScreen() override { ++g_Seen.deleted; }
    void Run() override {
        ++g_Seen.runs;
        g_Seen.queue = m_pCommandQueue != nullptr;
        g_Seen.unitMode = m_nUnitMode;
        g_Seen.offline = m_bOffline;
        g_Seen.setting2 = m_nUnitSetting2;
        g_Seen.container = m_pConfigContainer;
        g_Seen.launch = m_bLaunchFlag;
        g_Seen.unitRate = m_nUnitSampleRate;
        g_Seen.unitChannelRate = m_nUnitChannelSampleRate;
        if (g_Hook) g_Hook(this);
    }
};

class CTestTools : public CToolBoxBase {
public:
    ~CTestTools() override { ++g_Seen.toolsDeleted; }
    void RunTuneMode(uint8_t kind, uint8_t cycles) override {
        ++g_Seen.tuneRuns;
        g_Seen.tuneKind = kind;
        g_Seen.tuneCycles = cycles;
    }
    void StopTuneMode() override {}
    void ShowTuneMode(int) override {}
    void CloseAboutPage() override {}
};

}  // namespace

STRIVEL_EXPORT CToolBoxBase* GetToolBox() { return new (std::nothrow) CTestTools(); }
STRIVEL_EXPORT CDlgBase* GetDialog() { return new (std::nothrow) CTestScreen(); }
STRIVEL_EXPORT TestScreenSeen* TestScreenState() { return &g_Seen; }
STRIVEL_EXPORT void TestScreenSetHook(TestScreenHook hook) { g_Hook = hook; }
