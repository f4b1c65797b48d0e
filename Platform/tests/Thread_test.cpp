/*
 * Runs real threads to pin down how Thread names, joins, restarts and moves its work, and how
 * StopFlag ends a paused loop. Where a test needs a thread to be still running, the work blocks on
 * a future that the test releases later, so the state is held and not guessed from timing. The 10
 * s limits turn a hang into a failure. Objects the work refers to are declared before the Thread,
 * so that its joining destructor runs while they still exist.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <future>
#include <stdexcept>

#include "Platform/Thread.h"

using namespace std::chrono_literals;
using platform::StopFlag;
using platform::Thread;

namespace {

// Linux limits a thread name to 16 bytes with the terminator, so 64 leaves ample room.
std::string CurrentThreadName() {
    char name[64] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return name;
}

// The plain string needs no lock: the new thread writes it, and Join orders that write before the
// read on return.
std::string NameSeenInside(const std::string& name) {
    std::string seen;
    Thread thread;
    thread.Start(name, [&] { seen = CurrentThreadName(); });
    thread.Join();
    return seen;
}

TEST(Thread, NameIsSetAndCutTo15Bytes) {
    struct Case {
        const char* what;
        std::string name;
        std::string seen;
    };
    // The fourth name is 12 letters plus two characters of 2 bytes, 16 bytes in all. A cut at 15
    // would split the last character, so 14 bytes are expected. The last row reads the test
    // thread's own name, which a new thread inherits.
    const Case cases[] = {
        {"short name", "DeviceVexum", "DeviceVexum"},
        {"exactly 15 bytes", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},
        {"longer name", "LVPB_ProcessThread", "LVPB_ProcessThr"},
        {"cut at a character boundary", "Ablaufsteuer\xC3\xBC\xC3\xBC", "Ablaufsteuer\xC3\xBC"},
        {"empty keeps the inherited name", "", CurrentThreadName()},
    };
    for (const auto& c : cases) EXPECT_EQ(NameSeenInside(c.name), c.seen) << c.what;
}

TEST(Thread, JoinForIsFalseWhileRunningAndTrueOnceEnded) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Thread thread;
    thread.Start("Worker", [released] { released.wait(); });
    EXPECT_TRUE(thread.Running());
    EXPECT_FALSE(thread.JoinFor(20ms));
    EXPECT_TRUE(thread.Joinable()) << "still joinable after a missed limit";
    EXPECT_TRUE(thread.Running());

    release.set_value();
    EXPECT_TRUE(thread.JoinFor(10s));
    EXPECT_FALSE(thread.Joinable());
    EXPECT_FALSE(thread.Running());
}

TEST(Thread, EndedThreadIsNotRunningButJoinable) {
    std::promise<void> ended;
    auto endedFuture = ended.get_future();
    Thread thread;
    thread.Start("Short", [&] { ended.set_value(); });
    // The promise is set from inside the work, so the thread may still be winding up when this
    // wait returns; JoinFor covers that gap.
    endedFuture.wait();
    EXPECT_TRUE(thread.JoinFor(10s));
    EXPECT_FALSE(thread.Joinable());
}

TEST(Thread, NothingToJoinIsTrue) {
    Thread thread;
    EXPECT_FALSE(thread.Running());
    EXPECT_FALSE(thread.Joinable());
    EXPECT_TRUE(thread.JoinFor(0ms));
    thread.Join();
}

TEST(Thread, DestructorJoins) {
    std::atomic<bool> finished{false};
    {
        Thread thread;
        thread.Start("Joined", [&] {
            // Long enough that a destructor which did not wait would leave the flag false at the
            // check below.
            std::this_thread::sleep_for(20ms);
            finished = true;
        });
    }
    EXPECT_TRUE(finished);
}

TEST(Thread, ExceptionEndsTheThreadNotTheProcess) {
    Thread thread;
    // An exception that leaves a std::thread's function calls std::terminate, so reaching the next
    // line's result at all is part of the check.
    thread.Start("Thrower", [] { throw std::runtime_error("fault in the loop"); });
    EXPECT_TRUE(thread.JoinFor(10s));
}

TEST(Thread, StartAgainRunsNewWork) {
    // A plain int will do: the second Start joins the first run, and Join ends the second, so the
    // increments and the read never overlap.
    int runs = 0;
    Thread thread;
    thread.Start("Once", [&] { ++runs; });
    thread.Start("Twice", [&] { ++runs; });  // joins the first run first
    thread.Join();
    EXPECT_EQ(runs, 2);
}

TEST(Thread, MovedThreadKeepsItsWork) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Thread first;
    first.Start("Moved", [released] { released.wait(); });
    // The work is still blocked here, so the move hands over a live thread, not an ended one.
    Thread second = std::move(first);
    EXPECT_FALSE(first.Joinable());
    EXPECT_TRUE(second.Running());
    release.set_value();
    EXPECT_TRUE(second.JoinFor(10s));
}

// Another thread watches Running() while the owner starts, joins and moves the
// thread over and over (a monitor polling a worker's state); under
// ThreadSanitizer this is where an unguarded read of the handle shows.
TEST(Thread, RunningMayBeAskedWhileTheOwnerStartsAndJoins) {
    Thread worker;
    std::atomic<bool> watching{true};
    std::atomic<int> seenRunning{0};
    std::thread watcher([&] {
        while (watching.load()) seenRunning += worker.Running() ? 1 : 0;
    });
    for (int run = 0; run < 200; ++run) {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        worker.Start("Watched", [released] { released.wait(); });
        EXPECT_TRUE(worker.Running());
        release.set_value();
        // Even runs end by Join and odd runs by a move, 100 of each, so the watcher meets both
        // ways of giving up the handle.
        if (run % 2 == 0) {
            worker.Join();
        } else {
            Thread taken = std::move(worker);  // the watched object gives its run away
            EXPECT_FALSE(worker.Running());
            taken.Join();
        }
        EXPECT_FALSE(worker.Running());
    }
    // Must come before the join, or the watcher would loop forever.
    watching = false;
    watcher.join();
    EXPECT_FALSE(worker.Running());
}

TEST(StopFlag, RequestWakesAPausedLoopAtOnce) {
    StopFlag stop;
    std::atomic<int> passes{0};
    Thread loop;
    // A pause far longer than the test may take: only the request can end it.
    loop.Start("Loop", [&] {
        while (!stop.WaitFor(1h)) ++passes;
    });
    EXPECT_FALSE(stop.Requested());
    // The loop may not have reached WaitFor yet. The request has to hold either way, or the first
    // pause would last its full hour.
    stop.Request();
    EXPECT_TRUE(loop.JoinFor(10s));
    EXPECT_EQ(passes, 0);
    EXPECT_TRUE(stop.Requested());
}

TEST(StopFlag, WaitForEndsAfterLimitWithoutRequestAndResetClears) {
    StopFlag stop;
    EXPECT_FALSE(stop.WaitFor(1ms));
    stop.Request();
    EXPECT_TRUE(stop.WaitFor(1h)) << "an earlier request is seen at once";
    stop.Reset();
    EXPECT_FALSE(stop.Requested());
    EXPECT_FALSE(stop.WaitFor(0ms));
}

}  // namespace
