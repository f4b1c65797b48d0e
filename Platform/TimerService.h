#pragma once

// Timer queues and multimedia timers: callbacks run on one worker thread of the
// service, at a resolution of a few milliseconds (steady clock).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "Platform/Export.h"

namespace platform {

// Never 0, never reused within a service.
using TimerId = uint64_t;

class STRIVEL_API TimerService {
public:
    using TimerId = platform::TimerId;

    explicit TimerService(std::string threadName = "Timers");
    // Cancels everything, waits for a running callback and joins the thread.
    // Never destroy a service from inside one of its own callbacks.
    ~TimerService();
    TimerService(const TimerService&) = delete;
    TimerService& operator=(const TimerService&) = delete;

    // Runs `callback` after `due`, then every `period` (0: once). A periodic
    // timer that falls behind skips the ticks it missed rather than bursting.
    // 0 for an empty callback.
    TimerId Start(std::chrono::milliseconds due, std::chrono::milliseconds period,
                  std::function<void()> callback);

    // Removes the timer. When its callback runs right now, waits until it has
    // returned, so that nothing of the timer runs once Cancel is back; from
    // inside a callback (on the timer thread) it does not wait. False when the
    // id is unknown or the timer has finished.
    bool Cancel(TimerId id);
    // Cancel for every timer, with the same wait.
    void CancelAll();

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        Clock::time_point due;
        Clock::duration period;
        std::shared_ptr<std::function<void()>> callback;
    };

    void Run();
    void WaitWhileRunning(std::unique_lock<std::mutex>& lock, TimerId id);
    bool OnTimerThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

    std::mutex m_mutex;
    std::condition_variable m_wake;      // the worker: a new first timer, or stop
    std::condition_variable m_returned;  // the cancellers: a callback has returned
    std::map<TimerId, Timer> m_timers;
    std::set<std::pair<Clock::time_point, TimerId>> m_queue;  // the waiting ones, by due time
    TimerId m_nextId = 1;
    TimerId m_running = 0;  // whose callback runs now
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace platform
