/*
 * A press starts the repeat timer, OnTimer counts ticks until the delay is used up and then emits
 * a click per tick, and the release stops it. The count outlives a left release by up to a second,
 * so a quick second press skips the delay already served.
 */
#include "Platform/Ui/RepeatButton.h"

#include <QEvent>
#include <QMouseEvent>

CRepeatButton::CRepeatButton(uint16_t repeatPeriod, QWidget* parent)
    : ui::PictureButton(parent), m_nRepeatPeriod(repeatPeriod), m_timers([this](int id) { OnTimer(id); }, this) {}

void CRepeatButton::OnTimer(int id) {
    if (id == kRepeatTimer) {
        // At a 50 ms period the first 20 ticks only count, so the first repeat comes at tick 21,
        // about 1,050 ms into the press.
        if (m_nTickCount == kDelayTicks) {
            emit clicked(false);
        } else {
            ++m_nTickCount;
        }
    } else if (id == kResetTimer) {
        m_nTickCount = 0;
        m_timers.Kill(kResetTimer);
    }
}

void CRepeatButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        // A pending reset would clear the count in the middle of the new hold.
        if (m_bResetArmed) m_timers.Kill(kResetTimer);
        m_timers.Set(kRepeatTimer, m_nRepeatPeriod);
    }
    // A right press does not push the button.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    ui::PictureButton::mousePressEvent(event);
}

void CRepeatButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        m_timers.Kill(kRepeatTimer);
        // The count is kept until a left release plus a second, or the focus.
        m_bResetArmed = false;
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_timers.Kill(kRepeatTimer);
        m_timers.Set(kResetTimer, kResetPeriod);
        m_bResetArmed = true;
    }
    ui::PictureButton::mouseReleaseEvent(event);
}

void CRepeatButton::changeEvent(QEvent* event) {
    // A disabled widget gets no mouse release, so without this the repeat timer would go on
    // clicking.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        m_timers.KillAll();
        m_bResetArmed = false;
    }
    ui::PictureButton::changeEvent(event);
}

void CRepeatButton::focusInEvent(QFocusEvent* event) {
    ui::PictureButton::focusInEvent(event);
    m_nTickCount = 0;
}
