#pragma once

// The test host's form: start buttons, stop, the restart test with its
// count, and the custom start of the "Custom DAQ" group.

#include <memory>

#include "Platform/Ui/Dialog.h"
#include "StrivelLogic/StrivelRD/RestartTest.h"
#include "StrivelLogic/StrivelRD/StrivelRDDoc.h"

class CStrivelRDView : public ui::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDC_START_DAQ = 1000,
        IDC_STOP = 1001,
        IDC_START_RESTART = 1003,
        IDC_STOP_RESTART = 1004,
        IDC_RESTART_COUNT = 1005,
        IDC_START_NO_NI = 1008,
        IDC_START_CUSTOM = 1021,
        IDC_COMM_TYPE = 1022,
        IDC_UNIT_MODE = 1023,
        IDC_LOAD_SAVED = 1024,
        IDC_DEBUG_INFO = 1025,
        IDC_REFRESH = 1026,
        IDC_BAUD = 1027,
    };
    static constexpr unsigned UM_RESTART_COUNT = ui::WM_USER + 1500;

    // The restart test's pacing can be shortened for tests.
    explicit CStrivelRDView(CStrivelRDDoc& doc, std::chrono::milliseconds tick = std::chrono::milliseconds(500),
                            int ticks = 60);
    ~CStrivelRDView() override;

    void OnCommand(int id) override;
    CRestartTest& RestartTest() { return *m_restart; }
    // The option bits of a custom start from the form's state.
    uint8_t CustomOptions() const;

protected:
    bool OnInitDialog() override;
    void OnClose() override;

private:
    void FillCommList();
    void SetRunning(bool running);
    void UpdateCustomStart();
    void OnStartCustom();
    void OnStartRestartTest();
    void OnStopRestartTest();

    CStrivelRDDoc& m_doc;
    std::unique_ptr<CRestartTest> m_restart;
};
