#pragma once

// Worker threads that their owner joins with a time limit, and the stop flag
// that their loops poll.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "Platform/Export.h"

namespace platform {

// A thread with a name, joined with or without a time limit. The destructor
// joins, so an owner that lets its Thread go waits for the work to end; stop the
// work first (StopFlag below). One owner thread drives the object (start, join,
// move); only the work runs elsewhere. Running() may be asked from any thread,
// also while the owner starts or joins.
class STRIVEL_API Thread {
public:
    Thread() = default;
    ~Thread();
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs fn on a new thread named `name` (cut to the 15 bytes that Linux
    // keeps, at a character boundary; empty leaves it unnamed). A previous run
    // that was never joined is joined first. An exception that leaves fn is
    // traced and ends the thread, never the process.
    void Start(std::string name, std::function<void()> fn);

    // True, and joined, when the thread has ended within `limit` (or there is
    // none to join); false when it still runs: it stays joinable for later.
    bool JoinFor(std::chrono::milliseconds limit);
    void Join();

    // Started and fn has not returned yet.
    bool Running() const;
    // Started and not joined yet (it may have ended). For the owner thread.
    bool Joinable() const { return m_thread.joinable(); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };

    std::shared_ptr<State> CurrentState() const;
    void SetState(std::shared_ptr<State> state);

    // m_state is read by Running() on any thread: it is swapped and copied
    // under m_stateGuard. m_thread belongs to the owner thread alone.
    mutable std::mutex m_stateGuard;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

// Lowers the calling thread to the lowest scheduling priority (file copies
// that must not slow the screens); false when the system refuses.
STRIVEL_API bool SetThreadLowestPriority();

// The stop request of a worker loop: the owner calls Request(), the loop
// polls Requested() and sleeps its pacing with WaitFor(), which wakes at once
// on a request, so a stop never waits for a whole pause.
class STRIVEL_API StopFlag {
public:
    void Request();
    void Reset();
    bool Requested() const { return m_requested.load(std::memory_order_acquire); }

    // Sleeps up to `limit`; true when a stop is requested (at once or meanwhile).
    bool WaitFor(std::chrono::milliseconds limit);

private:
    std::atomic<bool> m_requested{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

// The longest prefix of `name` of at most 15 bytes that ends at a UTF-8
// character boundary: what Linux keeps of a thread name.
STRIVEL_API std::string ThreadNameOf(std::string_view name);

}  // namespace platform
