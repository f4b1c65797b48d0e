/*
 * Keeps one repeating QTimer per id, made on the first Set and held in the map from then on, so
 * Kill only stops it and a later Set starts the same timer again.
 */
#include "Platform/Ui/Timers.h"

#include <algorithm>

namespace ui {

TimerSet::TimerSet(std::function<void(int)> onTimer, QObject* parent)
    : QObject(parent), m_onTimer(std::move(onTimer)) {}

TimerSet::~TimerSet() = default;

void TimerSet::Set(int id, int milliseconds) {
    auto& timer = m_timers[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        connect(timer.get(), &QTimer::timeout, this, [this, id] {
            if (m_onTimer) m_onTimer(id);
        });
    }
    // Starting a running timer restarts its wait. The clamp turns 0 or 3 into 10, and Period then
    // reports 10 too.
    timer->start(std::max(milliseconds, kMinimumPeriod));
}

bool TimerSet::Kill(int id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end() || !it->second->isActive()) return false;
    it->second->stop();
    return true;
}

void TimerSet::KillAll() {
    for (auto& entry : m_timers) entry.second->stop();
}

bool TimerSet::IsRunning(int id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->isActive();
}

int TimerSet::Period(int id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->isActive() ? it->second->interval() : 0;
}

}  // namespace ui
