#pragma once

// The unit reset dialog: reset mode (hardware only) or change mode (unit
// mode, hardware, baud rate and link mode), one attempt, then only Close.
// A reset needs a hardware choice; a failed attempt shows why.

#include <functional>
#include <memory>

#include "Platform/Ui/Dialog.h"
#include "Strivel/UnitRestore/CommandLine.h"
#include "Strivel/UnitRestore/UnitRestore.h"

class QComboBox;

class CUnitRestoreDlg : public ui::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDC_HARDWARE = 1215,
        IDC_HARDWARE_LABEL = 1217,
        IDC_UNIT_MODE = 1000,
        IDC_UNIT_MODE_LABEL = 1005,
        IDC_BAUD = 1220,
        IDC_BAUD_LABEL = 1219,
        IDC_LINK = 1001,
        IDC_LINK_LABEL = 1006,
        IDC_RESET = 1216,
        IDC_CLOSE = 1218,
        IDC_HEADING = 1039,
        IDC_REASON = 1040,
    };
    using WorkerFactory = std::function<std::unique_ptr<CUnitRestore>()>;

    // Reset mode without values; change mode with the command line's numbers.
    CUnitRestoreDlg(WorkerFactory factory, const UnitRestoreCommandLine* values);

    void OnCommand(int id) override;
    // An attempt was made and failed (the program's exit status says so).
    bool AttemptFailed() const { return m_bFailed; }

protected:
    bool OnInitDialog() override;

private:
    void OnHardwareChanged();
    void OnBaudChanged();
    void OnReset();
    static void SelectComboItemByData(QComboBox* box, int value);
    QComboBox* Combo(int id) const;

    WorkerFactory m_factory;
    bool m_bResetMode;
    bool m_bFailed = false;
    uint8_t m_nHardware = 0, m_nLinkMode = 0, m_nUnitMode = 0, m_nPort = 0, m_nAction = 0, m_nBaud = 0;
};
