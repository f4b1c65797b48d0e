/*
 * Runs timer callbacks one after another on a single worker thread, so a slow callback delays all
 * the others. m_timers owns the timers, and m_queue orders those that wait by due time; a timer
 * whose callback runs is in the first but not in the second. Start and the cancel calls change
 * both under m_mutex, and the worker gives that mutex up while it waits or runs a callback.
 */
#include "Platform/TimerService.h"

#include <pthread.h>

#include <algorithm>
#include <exception>

#include "Platform/Thread.h"
#include "Platform/Trace.h"

namespace platform {

TimerService::TimerService(std::string threadName) {
    m_thread = std::thread([this, name = ThreadNameOf(threadName)] {
        if (!name.empty()) ::pthread_setname_np(::pthread_self(), name.c_str());
        Run();
    });
}

TimerService::~TimerService() {
    std::map<TimerId, Timer> dropped;  // callbacks are destroyed outside the lock
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock, so the worker cannot miss it between its check of m_stopping and its
        // wait.
        m_stopping = true;
        dropped.swap(m_timers);
        m_queue.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

TimerId TimerService::Start(std::chrono::milliseconds due, std::chrono::milliseconds period,
                            std::function<void()> callback) {
    if (!callback) return 0;
    const Clock::time_point when = Clock::now() + std::max(due, std::chrono::milliseconds(0));
    std::lock_guard lock(m_mutex);
    const TimerId id = m_nextId++;
    m_timers[id] = Timer{when, std::max(period, std::chrono::milliseconds(0)),
                         std::make_shared<std::function<void()>>(std::move(callback))};
    m_queue.emplace(when, id);
    // Only a new earliest timer shortens the worker's sleep; for a later one it wakes in time
    // anyway.
    if (m_queue.begin()->second == id) m_wake.notify_one();
    return id;
}

bool TimerService::Cancel(TimerId id) {
    // Destroyed after the lock is released: what a callback holds may cancel timers itself.
    std::shared_ptr<std::function<void()>> dropped;
    std::unique_lock lock(m_mutex);
    const auto it = m_timers.find(id);
    if (it == m_timers.end()) return false;
    // Finds nothing when the callback is running, since Run has taken the entry out already; that
    // is harmless.
    m_queue.erase({it->second.due, id});
    dropped = std::move(it->second.callback);
    m_timers.erase(it);
    WaitWhileRunning(lock, id);
    return true;
}

void TimerService::CancelAll() {
    std::map<TimerId, Timer> dropped;  // destroyed after the lock is released
    std::unique_lock lock(m_mutex);
    // Even with m_timers emptied, the worker may still be inside this callback, so its id is what
    // to wait for.
    const TimerId running = m_running;
    dropped.swap(m_timers);
    m_queue.clear();
    if (running) WaitWhileRunning(lock, running);
}

void TimerService::WaitWhileRunning(std::unique_lock<std::mutex>& lock, TimerId id) {
    if (OnTimerThread()) return;  // the callback itself cancels: it cannot wait for itself
    // Ids are not reused, so the wait also ends correctly if the worker has gone on to another
    // timer's callback.
    m_returned.wait(lock, [&] { return m_running != id; });
}

void TimerService::Run() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_queue.empty()) {
            m_wake.wait(lock);
            continue;
        }
        // Copied, because the entry is erased below. Timers with equal due times run in the order
        // of their ids.
        const auto [due, id] = *m_queue.begin();
        if (Clock::now() < due) {
            m_wake.wait_until(lock, due);
            continue;
        }
        m_queue.erase(m_queue.begin());
        // The timer stays in m_timers while it runs, so that Cancel finds it and waits.
        auto callback = m_timers.at(id).callback;
        m_running = id;
        // Unlocked so that the callback can itself call Start or Cancel.
        lock.unlock();
        try {
            (*callback)();
        } catch (const std::exception& e) {
            DebugTrace(std::string("Platform: a timer callback threw: ") + e.what());
        } catch (...) {
            DebugTrace("Platform: a timer callback threw");
        }
        callback.reset();  // the last owner when cancelled meanwhile: destroy it unlocked
        lock.lock();
        m_running = 0;
        m_returned.notify_all();

        // Searched anew, since the map may have changed while the lock was open.
        const auto it = m_timers.find(id);
        if (it == m_timers.end()) continue;  // cancelled meanwhile
        Timer& timer = it->second;
        if (timer.period.count() == 0) {
            m_timers.erase(it);
            continue;
        }
        const Clock::time_point now = Clock::now();
        timer.due += timer.period;
        // Moves to the first tick after now and keeps the original rhythm. With a period of 10, a
        // due time advanced to 110 and now at 137, 27 / 10 + 1 = 3 periods are added, giving 140.
        if (timer.due <= now) timer.due += ((now - timer.due) / timer.period + 1) * timer.period;
        m_queue.emplace(timer.due, id);
    }
}

}  // namespace platform
