/*
 * Drives TimerService with real callbacks and checks when they run, what Cancel returns and
 * whether it waits for a callback in progress. Counter carries progress from the service's thread
 * to the test thread; promises hold a callback at a known point where a test needs it to be
 * running. State that callbacks use is declared before the service, so the service is destroyed
 * first. Fixed sleeps serve to give an unwanted run or an early return time to show itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "Platform/TimerService.h"

using namespace std::chrono_literals;
using platform::TimerId;
using platform::TimerService;

namespace {

// Waits, without sleeps, until a count reaches a value (or a generous limit passes).
class Counter {
public:
    // The count changes under the mutex, so a waiter cannot miss it between testing its condition
    // and going to sleep. Notifying after the unlock lets the woken thread take the mutex straight
    // away.
    void Add() {
        {
            std::lock_guard lock(m_mutex);
            ++m_count;
        }
        m_changed.notify_all();
    }
    // Returns at once if the count is already there. The test is >=, not ==, because a periodic
    // timer may run again before the waiter wakes. False means the 30 s passed first.
    bool WaitFor(int count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 30s, [&] { return m_count >= count; });
    }
    int Value() {
        std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

TEST(TimerService, OneShotRunsOnceAndThenIsFinished) {
    Counter runs, later;
    TimerService timers;  // last, so that it goes first: no callback outlives the state it uses
    const TimerId id = timers.Start(1ms, 0ms, [&] { runs.Add(); });
    ASSERT_TRUE(runs.WaitFor(1));
    // One thread runs the callbacks: once a later timer has run, the one-shot
    // has ended for good.
    timers.Start(30ms, 0ms, [&] { later.Add(); });
    ASSERT_TRUE(later.WaitFor(1));
    EXPECT_EQ(runs.Value(), 1);
    EXPECT_FALSE(timers.Cancel(id)) << "a finished one-shot is unknown";
}

TEST(TimerService, PeriodicRunsRepeatedlyUntilCancelled) {
    Counter runs;
    TimerService timers;
    const TimerId id = timers.Start(1ms, 2ms, [&] { runs.Add(); });
    ASSERT_TRUE(runs.WaitFor(5));
    EXPECT_TRUE(timers.Cancel(id));
    // Read only after Cancel has returned: a run could still be added before that. The 30 ms that
    // follow would hold about 15 periods of 2 ms.
    const int atCancel = runs.Value();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(runs.Value(), atCancel) << "nothing runs once Cancel has returned";
    EXPECT_FALSE(timers.Cancel(id));
}

TEST(TimerService, CancelWaitsForTheRunningCallback) {
    std::promise<void> entered, release;
    auto enteredFuture = entered.get_future();
    auto releasedFuture = release.get_future();
    std::atomic<bool> returned{false};
    TimerService timers;
    const TimerId id = timers.Start(0ms, 0ms, [&] {
        entered.set_value();
        releasedFuture.wait();
        std::this_thread::sleep_for(100ms);  // a Cancel that did not wait would return meanwhile
        returned = true;
    });
    enteredFuture.wait();

    bool cancelled = false;
    bool returnedWhenCancelDone = false;
    std::thread canceller([&] {
        // The callback goes on only once the canceller runs, so Cancel comes
        // while it is still inside, however late this thread was scheduled.
        release.set_value();
        cancelled = timers.Cancel(id);
        // Sampled on the cancelling thread right after Cancel, so it shows whether the callback
        // had ended at that moment. Both results are plain bools, read by the test after the join.
        returnedWhenCancelDone = returned;
    });
    canceller.join();
    EXPECT_TRUE(cancelled) << "a running one-shot has not finished yet";
    EXPECT_TRUE(returnedWhenCancelDone);
}

TEST(TimerService, CancelFromInsideItsOwnCallbackDoesNotWait) {
    std::promise<TimerId> idOf;
    // The first run may come before Start has handed back the id, so the callback blocks on this
    // future until the test fills it in.
    std::shared_future<TimerId> id = idOf.get_future().share();
    std::promise<bool> cancelResult;
    auto result = cancelResult.get_future();
    Counter runs;
    TimerService timers;
    const TimerId started = timers.Start(1ms, 1ms, [&] {
        runs.Add();
        // Limited to the first run, since setting a promise twice throws. Should the cancel fail
        // to stop the timer, later runs still count and the last check catches them.
        if (runs.Value() == 1) cancelResult.set_value(timers.Cancel(id.get()));
    });
    idOf.set_value(started);
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready) << "the callback deadlocked in Cancel";
    EXPECT_TRUE(result.get());
    EXPECT_FALSE(timers.Cancel(started)) << "already cancelled";
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(runs.Value(), 1) << "a periodic timer cancelled by itself does not run again";
}

TEST(TimerService, TimersRunInOrderOfDueTime) {
    std::mutex mutex;
    std::vector<std::string> order;
    Counter runs;
    auto record = [&](const char* what) {
        // The text pointer is captured by value because the parameter is gone by the time the
        // callback runs. The entry is stored before the count goes up, so a waiter that sees the
        // count finds the entry too.
        return [&, what] {
            {
                std::lock_guard lock(mutex);
                order.push_back(what);
            }
            runs.Add();
        };
    };
    TimerService timers;
    // The three are due in this order only if they were started within 40 ms
    // of each other; a round that a loaded machine spread further says
    // nothing, and is tried again.
    for (int round = 1;; ++round) {
        const auto began = std::chrono::steady_clock::now();
        timers.Start(80ms, 0ms, record("late"));
        timers.Start(10ms, 0ms, record("early"));
        timers.Start(40ms, 0ms, record("middle"));
        // Only "late" and "middle" can swap: "late" is due 80 ms after its start, and "middle",
        // started less than 40 ms later, is due before that. "early" starts before "middle" with a
        // shorter delay, so it is due first in any case.
        const bool meaningful = std::chrono::steady_clock::now() - began < 40ms;
        // The count runs on over the rounds: round 2 waits for 6, and its own entries are then the
        // last three.
        ASSERT_TRUE(runs.WaitFor(3 * round));
        std::lock_guard lock(mutex);
        if (meaningful || round == 50) {
            ASSERT_TRUE(meaningful) << "no round started its timers within 40 ms";
            EXPECT_EQ(std::vector<std::string>(order.end() - 3, order.end()),
                      (std::vector<std::string>{"early", "middle", "late"}));
            break;
        }
    }
}

TEST(TimerService, IdsAreNeverZeroNorReused) {
    TimerService timers;
    // An hour's delay keeps the timer pending, so the cancel below cannot meet one that has
    // already run.
    const TimerId a = timers.Start(1h, 0ms, [] {});
    EXPECT_TRUE(timers.Cancel(a));
    const TimerId b = timers.Start(1h, 0ms, [] {});
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, a);
    EXPECT_FALSE(timers.Cancel(a));
    EXPECT_FALSE(timers.Cancel(0));
    EXPECT_FALSE(timers.Cancel(b + 100));
    EXPECT_EQ(timers.Start(1ms, 0ms, nullptr), 0u) << "an empty callback starts nothing";
}

TEST(TimerService, CancelAllRemovesEveryTimerAndWaits) {
    std::promise<void> entered, release;
    auto enteredFuture = entered.get_future();
    auto releasedFuture = release.get_future();
    std::atomic<bool> returned{false};
    Counter never;
    TimerService timers;
    timers.Start(0ms, 0ms, [&] {
        entered.set_value();
        releasedFuture.wait();
        std::this_thread::sleep_for(20ms);
        returned = true;
    });
    const TimerId waiting = timers.Start(1h, 0ms, [&] { never.Add(); });
    enteredFuture.wait();
    std::thread canceller([&] { timers.CancelAll(); });
    // Gives CancelAll time to start waiting. The callback's own sleep after the release then
    // leaves a moment in which an early return would show.
    std::this_thread::sleep_for(20ms);
    release.set_value();
    canceller.join();
    EXPECT_TRUE(returned) << "CancelAll returned while a callback ran";
    EXPECT_FALSE(timers.Cancel(waiting));
}

TEST(TimerService, CallbackMayStartAnotherTimer) {
    Counter runs;
    TimerService timers;
    timers.Start(1ms, 0ms, [&] {
        runs.Add();
        // Start is called here on the service's own thread. The inner callback refers to the
        // test's counter and to nothing of the outer callback, which has ended by then.
        timers.Start(1ms, 0ms, [&] { runs.Add(); });
    });
    EXPECT_TRUE(runs.WaitFor(2));
}

TEST(TimerService, StateOfACancelledCallbackMayCancelTimersAsItGoes) {
    // An owner held by its own timer's callback cancels its other timers when
    // it goes: that must not meet the service's lock.
    struct Owner {
        Owner(TimerService* t, TimerId o) : timers(t), other(o) {}
        // A copy would cancel the other timer a second time when it went.
        Owner(const Owner&) = delete;
        ~Owner() { timers->Cancel(other); }
        TimerService* timers;
        TimerId other;
    };
    TimerService timers;
    const TimerId other = timers.Start(1h, 0ms, [] {});
    auto owner = std::make_shared<Owner>(&timers, other);
    const TimerId id = timers.Start(1h, 0ms, [owner] {});
    // The callback now holds the last reference, so the Cancel below destroys the Owner, whose
    // destructor calls Cancel again from within.
    owner.reset();
    EXPECT_TRUE(timers.Cancel(id));
    EXPECT_FALSE(timers.Cancel(other)) << "the owner's destructor cancelled it";
}

TEST(TimerService, DestructorCancelsPendingTimers) {
    Counter runs;
    {
        TimerService timers;
        // Neither timer is due for an hour, so the scope can end quickly only if the destructor
        // drops them without waiting for their time.
        timers.Start(1h, 0ms, [&] { runs.Add(); });
        timers.Start(1h, 1ms, [&] { runs.Add(); });
    }
    EXPECT_EQ(runs.Value(), 0);
}

}  // namespace
