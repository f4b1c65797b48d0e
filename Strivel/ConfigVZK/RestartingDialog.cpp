/*
 * Shows a frameless notice and asks the system control for a restart, queued from OnInitDialog so
 * that the set-up is finished first.
 */
#include "Strivel/ConfigVZK/RestartingDialog.h"

#include <QLabel>
#include <QTimer>

#include "Platform/Trace.h"
#include "Platform/Ui/Fonts.h"

// Without a control the service manager's is used. The pointer is not owned, so a control passed
// in must outlive the dialog.
CRestartingDialog::CRestartingDialog(QWidget* parent, platform::ISystemControl* control)
    : CDlgLangBase(parent), m_pControl(control ? control : &platform::ServiceManagerControl()) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    SetClientSize(400, 120);
    auto* text = new QLabel("System is restarting, please wait...");
    text->setAlignment(Qt::AlignCenter);
    text->setFont(ui::MakeFont(20, 700, "MS Shell Dlg"));
    text->setAttribute(Qt::WA_TranslucentBackground);
    AddControl(IDC_TEXT, text, QRect(10, 10, 380, 100));
}

bool CRestartingDialog::OnEraseBkgnd(ui::DeviceContext& dc) { return OnEraseBkgndLightBlue(this, dc); }

bool CRestartingDialog::OnInitDialog() {
    SetControlText(IDC_TEXT, 1054, "System is restarting, please wait...");
    // The notice is on the screen before the restart is asked for.
    QTimer::singleShot(0, this, [this] {
        repaint();
        // Asked for once; a refused request is traced but not repeated.
        m_bRequested = m_pControl->Reboot();
        if (!m_bRequested) platform::DebugTrace("Restart refused: the notice stays");
    });
    return true;
}
