#pragma once

// The notice shown when a change takes effect only after the machine
// restarts: it shows its text and asks for the restart at once. Without the
// right to restart the notice simply stays until it is cancelled.

#include "Platform/SystemControl.h"
#include "Shared/Dialogs/DlgLangBase.h"

class CRestartingDialog : public CDlgLangBase {
    Q_OBJECT
public:
    enum : int { IDD = 305, IDC_TEXT = 3130 };

    explicit CRestartingDialog(QWidget* parent = nullptr, platform::ISystemControl* control = nullptr);

    // True once the restart was asked for and accepted.
    bool RestartRequested() const { return m_bRequested; }

protected:
    bool OnInitDialog() override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;

private:
    platform::ISystemControl* m_pControl;
    bool m_bRequested = false;
};
