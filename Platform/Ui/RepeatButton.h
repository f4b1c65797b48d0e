#pragma once

// A button that, while it is held, repeats its click at a fixed period after
// a delay of 20 ticks. A long press on the touch screen arrives as a right-
// button press, so the right button repeats too. Timers 100 (repeat) and 101
// (reset, 1,000 ms) are the button's own; a repeat is a clicked() signal.

#include <cstdint>

#include "Platform/Export.h"
#include "Platform/Ui/PictureButton.h"
#include "Platform/Ui/Timers.h"

class STRIVEL_API CRepeatButton : public ui::PictureButton {
    Q_OBJECT
public:
    static constexpr int kRepeatTimer = 100;
    static constexpr int kResetTimer = 101;
    static constexpr uint8_t kDelayTicks = 20;
    static constexpr int kResetPeriod = 1000;

    explicit CRepeatButton(uint16_t repeatPeriod = 50, QWidget* parent = nullptr);

    void SetRepeatPeriod(uint16_t milliseconds) { m_nRepeatPeriod = milliseconds; }
    uint16_t RepeatPeriod() const { return m_nRepeatPeriod; }
    uint8_t TickCount() const { return m_nTickCount; }
    const ui::TimerSet& Timers() const { return m_timers; }

protected:
    virtual void OnTimer(int id);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    uint8_t m_nTickCount = 0;
    uint16_t m_nRepeatPeriod;
    bool m_bResetArmed = false;
    ui::TimerSet m_timers;
};
