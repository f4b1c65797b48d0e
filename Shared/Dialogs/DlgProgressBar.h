#pragma once

// The small "Please wait..." window with a progress bar that the tools and the
// log export show while a long file operation runs. Its owner creates it
// modeless, sets its texts and range, steps it and destroys it; the operator
// cannot close it (Escape and the close request are swallowed).

#include <QString>

#include "Platform/Export.h"
#include "Platform/Ui/Dialog.h"

class QKeyEvent;
class QLabel;
class QProgressBar;

class STRIVEL_API CDlgProgressBar : public ui::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 112, IDC_TITLE = 1245, IDC_WAIT = 1029, IDC_PROGRESS = 1020 };

    explicit CDlgProgressBar(QWidget* parent = nullptr);

    void SetTitle(const QString& text);
    void SetWaitText(const QString& text);
    // PBM_SETRANGE, the position and PBM_STEPIT (one step of the set step, 1).
    void SetRange(int low, int high);
    void SetPos(int position);
    void StepIt();
    int Pos() const;
    int RangeHigh() const;

protected:
    bool OnInitDialog() override;
    void OnCommand(int id) override;
    void OnClose() override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* m_pTitle = nullptr;
    QLabel* m_pWait = nullptr;
    QProgressBar* m_pProgress = nullptr;
    int m_nStep = 1;
};
