/*
 * Shows progress in a frameless window that its owner drives from outside. The progress bar's own
 * range and value are the only progress state: SetRange rewinds to the low end, SetPos jumps and
 * StepIt advances. Commands, close requests and Escape are each stopped in their own handler,
 * because each is a separate way to end a dialog.
 */
#include "Shared/Dialogs/DlgProgressBar.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>

#include "Platform/Ui/Fonts.h"
#include "Shared/Dialogs/DlgLangBase.h"

namespace {
// Template 112: 166 x 70 dialog units at 2 pixels a unit.
constexpr int kWidth = 332, kHeight = 140;
const QRect kTitleRect(12, 10, kWidth - 24, 34);
const QRect kWaitRect(12, 46, kWidth - 24, 34);
const QRect kProgressRect(20, 92, kWidth - 40, 24);
}  // namespace

CDlgProgressBar::CDlgProgressBar(QWidget* parent) : ui::Dialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    SetClientSize(kWidth, kHeight);
    m_pTitle = new QLabel;
    m_pWait = new QLabel(QStringLiteral("Please wait..."));
    m_pProgress = new QProgressBar;
    for (QLabel* label : {m_pTitle, m_pWait}) {
        label->setAlignment(Qt::AlignCenter);
        // The labels paint no background, so the light blue from OnEraseBkgnd shows behind them.
        label->setAttribute(Qt::WA_TranslucentBackground);
    }
    m_pProgress->setTextVisible(false);
    AddControl(IDC_TITLE, m_pTitle, kTitleRect);
    AddControl(IDC_WAIT, m_pWait, kWaitRect);
    AddControl(IDC_PROGRESS, m_pProgress, kProgressRect);
}

bool CDlgProgressBar::OnInitDialog() {
    const QFont font = ui::PointFont(160, "Microsoft Sans Serif");
    m_pTitle->setFont(font);
    m_pWait->setFont(font);
    m_nStep = 1;
    return true;
}

void CDlgProgressBar::SetTitle(const QString& text) { m_pTitle->setText(text); }
void CDlgProgressBar::SetWaitText(const QString& text) { m_pWait->setText(text); }

void CDlgProgressBar::SetRange(int low, int high) {
    // A `high` below `low` collapses the range to the single value `low`. The position is then set
    // explicitly, so nothing is left over from an earlier range.
    m_pProgress->setRange(low, std::max(low, high));
    m_pProgress->setValue(low);
}

void CDlgProgressBar::SetPos(int position) {
    // QProgressBar ignores a value outside its range; clamping makes an overshoot show a full bar
    // instead of the old position.
    m_pProgress->setValue(std::clamp(position, m_pProgress->minimum(), m_pProgress->maximum()));
}

// Past the top the bar starts again from the bottom, as the common control does.
void CDlgProgressBar::StepIt() {
    // A new QProgressBar holds -1, below its minimum of 0, so the value is raised to the minimum
    // before the step is added.
    int next = std::max(m_pProgress->value(), m_pProgress->minimum()) + m_nStep;
    // With a range of 0 to 100, a step from 100 gives 101 and lands on 0 + (101 - 100) = 1, not on
    // 0.
    if (next > m_pProgress->maximum()) next = m_pProgress->minimum() + (next - m_pProgress->maximum());
    m_pProgress->setValue(next);
}

int CDlgProgressBar::Pos() const { return m_pProgress->value(); }
int CDlgProgressBar::RangeHigh() const { return m_pProgress->maximum(); }

// No button ends the window: only its owner does.
void CDlgProgressBar::OnCommand(int id) { (void)id; }
void CDlgProgressBar::OnClose() {}

void CDlgProgressBar::keyPressEvent(QKeyEvent* event) {
    // QDialog rejects itself on Escape, so the key has to be taken before the base class sees it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    ui::Dialog::keyPressEvent(event);
}

bool CDlgProgressBar::OnEraseBkgnd(ui::DeviceContext& dc) { return OnEraseBkgndLightBlue(this, dc); }
