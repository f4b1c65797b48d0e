#pragma once

// Queues a consumer can wait on: a loop that waits for work sleeps until
// something is pushed, or at most its pacing time, instead of polling.
//
// CWakeSignal is an auto-reset wake-up: any thread may Notify, one thread
// waits. Notifications before the wait are not lost; many of them wake the
// waiter once. A consumer waits, then takes everything its queues hold: what
// was pushed before the wake is seen, what comes later wakes it again.
//
// CWakingQueue is the lock-free queue with a wake-up per push. Several queues
// of one consumer may share one signal (WakeThrough), so it waits on all at once.
// A thread that pushes on every packet holds a producer token of its own.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include <concurrentqueue.h>
#include <lightweightsemaphore.h>

class CWakeSignal {
public:
    CWakeSignal() = default;
    CWakeSignal(const CWakeSignal&) = delete;
    CWakeSignal& operator=(const CWakeSignal&) = delete;

    void Notify() {
        // Only the first notification since the last wake posts the semaphore.
        if (!m_bPending.exchange(true, std::memory_order_acq_rel)) m_sem.signal();
    }

    // Waits until notified or until the limit has passed; true when notified.
    // A limit of zero only looks.
    bool WaitFor(std::chrono::microseconds limit) {
        const bool woken = limit.count() > 0 ? m_sem.wait(limit.count()) : m_sem.tryWait();
        // The pending mark goes after the wake, before the consumer looks at its queues.
        if (woken) m_bPending.exchange(false, std::memory_order_acq_rel);
        return woken;
    }

    // Waits until notified, without a limit: for a loop whose every piece of
    // work (and its stop) notifies.
    void Wait() {
        while (!m_sem.wait()) {}
        m_bPending.exchange(false, std::memory_order_acq_rel);
    }

    // Whether a notification waits to be taken.
    bool Pending() const { return m_bPending.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_bPending{false};
    // No spinning: the waiters of the logic sleep for milliseconds, not microseconds.
    moodycamel::LightweightSemaphore m_sem{0, 0};
};

template <typename T>
class CWakingQueue : public moodycamel::ConcurrentQueue<T> {
    using Base = moodycamel::ConcurrentQueue<T>;

public:
    CWakingQueue() = default;
    CWakingQueue(const CWakingQueue&) = delete;
    CWakingQueue& operator=(const CWakingQueue&) = delete;
    // Takes the other's items (an empty queue empties this one); whom the
    // pushes wake stays as it was.
    CWakingQueue& operator=(CWakingQueue&& other) noexcept {
        Base::operator=(std::move(static_cast<Base&>(other)));
        return *this;
    }

    bool enqueue(const T& item) {
        const bool ok = Base::enqueue(item);
        m_pSignal.load(std::memory_order_acquire)->Notify();
        return ok;
    }
    bool enqueue(T&& item) {
        const bool ok = Base::enqueue(std::move(item));
        m_pSignal.load(std::memory_order_acquire)->Notify();
        return ok;
    }
    // A push through a producer's own token: no lookup of the pushing thread's
    // place in the queue. The token is made for this queue, used by one thread
    // at a time, and goes before the queue does or is replaced.
    bool enqueue(moodycamel::ProducerToken& token, T&& item) {
        const bool ok = Base::enqueue(token, std::move(item));
        m_pSignal.load(std::memory_order_acquire)->Notify();
        return ok;
    }

    // Waits until something is pushed or the limit has passed (true: woken by a push).
    template <typename Rep, typename Period>
    bool WaitFor(std::chrono::duration<Rep, Period> limit) {
        return m_pSignal.load(std::memory_order_acquire)->WaitFor(
            std::chrono::duration_cast<std::chrono::microseconds>(limit));
    }

    // Waits until something is pushed or `due` has come (true: woken by a push);
    // a time already past only looks.
    bool WaitUntil(std::chrono::steady_clock::time_point due) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(due - std::chrono::steady_clock::now());
        return WaitFor(std::max(left, std::chrono::microseconds(0)));
    }

    // Waits until something is pushed, without a limit.
    void Wait() { m_pSignal.load(std::memory_order_acquire)->Wait(); }

    // The signal its pushes notify; another producer may notify it too.
    CWakeSignal& Signal() { return *m_pSignal.load(std::memory_order_acquire); }

    // Pushes notify signal instead of the queue's own (nullptr: the own one
    // again). Set before the producers start; signal outlives the queue's use.
    void WakeThrough(CWakeSignal* signal) { m_pSignal.store(signal ? signal : &m_own, std::memory_order_release); }

private:
    CWakeSignal m_own;
    std::atomic<CWakeSignal*> m_pSignal{&m_own};
};
