#pragma once

// Window timers by id: setting an id that runs already restarts it with the
// new period; every expiry calls the owner's handler with the id.

#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

#include "Platform/Export.h"

namespace ui {

class STRIVEL_API TimerSet : public QObject {
    Q_OBJECT
public:
    // The shortest period a window timer runs at, as on the original platform.
    static constexpr int kMinimumPeriod = 10;

    explicit TimerSet(std::function<void(int id)> onTimer, QObject* parent = nullptr);
    ~TimerSet() override;

    void Set(int id, int milliseconds);
    // False when `id` was not running.
    bool Kill(int id);
    void KillAll();
    bool IsRunning(int id) const;
    int Period(int id) const;

private:
    std::function<void(int)> m_onTimer;
    std::map<int, std::unique_ptr<QTimer>> m_timers;
};

}  // namespace ui
