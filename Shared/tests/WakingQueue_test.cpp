// The queues the logic's loops wait on: a push wakes the waiting consumer,
// whether it came before or during the wait, and queues that share a signal
// wake their one consumer alike.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "Shared/Cmd/CommandQueue.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Long enough that a wait which ends before it was woken, not timed out.
constexpr auto kLong = 10s;

TEST(WakingQueue, APushDuringTheWaitWakesTheConsumerAndAPushBeforeItIsNotLost) {
    CWakingQueue<int> queue;
    // Before: the wait returns at once.
    queue.enqueue(1);
    const auto before = Clock::now();
    EXPECT_TRUE(queue.WaitFor(kLong));
    EXPECT_LT(Clock::now() - before, kLong / 2);

    // During: a producer pushes while the consumer sleeps.
    auto producer = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(50ms);
        queue.enqueue(2);
    });
    const auto during = Clock::now();
    EXPECT_TRUE(queue.WaitFor(kLong));
    EXPECT_LT(Clock::now() - during, kLong / 2);
    producer.get();
    int v = 0, taken = 0;
    while (queue.try_dequeue(v)) ++taken;
    EXPECT_EQ(taken, 2);
}

TEST(WakingQueue, ManyPushesWakeOnceAndAnEmptyWaitTimesOut) {
    CWakingQueue<int> queue;
    for (int i = 0; i < 5; ++i) queue.enqueue(i);
    EXPECT_TRUE(queue.WaitFor(kLong));
    // Nothing new since the wake: the next wait runs to its limit.
    const auto start = Clock::now();
    EXPECT_FALSE(queue.WaitFor(30ms));
    EXPECT_GE(Clock::now() - start, 25ms);
    EXPECT_FALSE(queue.WaitFor(0ms));
    EXPECT_EQ(queue.size_approx(), 5u);  // waiting takes nothing
}

// The wait for work or a deadline, as a loop with something due waits.
TEST(WakingQueue, TheWaitUntilADeadlineEndsAtItOrOnAPush) {
    CWakingQueue<int> queue;
    const auto start = Clock::now();
    EXPECT_FALSE(queue.WaitUntil(start + 30ms));
    EXPECT_GE(Clock::now() - start, 25ms);
    EXPECT_FALSE(queue.WaitUntil(start - 1s)) << "a deadline already past only looks";
    EXPECT_LT(Clock::now() - start, kLong / 2);

    queue.enqueue(1);
    EXPECT_TRUE(queue.WaitUntil(start - 1s)) << "a push before a past deadline is seen";
    auto producer = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(50ms);
        queue.enqueue(2);
    });
    const auto during = Clock::now();
    EXPECT_TRUE(queue.WaitUntil(during + kLong));
    EXPECT_LT(Clock::now() - during, kLong / 2);
    producer.get();
}

// The wait without a limit of a loop that every push and its stop wake.
TEST(WakingQueue, TheWaitWithoutALimitEndsOnAPushBeforeOrDuringIt) {
    CWakingQueue<int> queue;
    queue.enqueue(1);
    queue.Wait();  // the push before it is not lost
    EXPECT_FALSE(queue.Signal().Pending()) << "the wake was taken";

    auto producer = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(50ms);
        queue.enqueue(2);
    });
    queue.Wait();
    producer.get();
    EXPECT_EQ(queue.size_approx(), 2u);  // waiting takes nothing
}

// A producer with a token of its own, as the logic's per-packet threads push:
// its pushes wake the consumer (through a shared signal too) and come in order.
TEST(WakingQueue, PushesThroughAProducerTokenWakeTheConsumerInOrder) {
    CWakingQueue<int> queue, other;
    other.WakeThrough(&queue.Signal());
    for (CWakingQueue<int>* pushed : {&queue, &other}) {
        auto producer = std::async(std::launch::async, [pushed] {
            moodycamel::ProducerToken token(*pushed);
            std::this_thread::sleep_for(30ms);
            for (int i = 0; i < 100; ++i) pushed->enqueue(token, int(i));
        });
        const auto start = Clock::now();
        EXPECT_TRUE(queue.WaitFor(kLong));
        EXPECT_LT(Clock::now() - start, kLong / 2);
        producer.get();
        std::vector<int> taken;
        for (int v = 0; pushed->try_dequeue(v);) taken.push_back(v);
        ASSERT_EQ(taken.size(), 100u);
        for (int i = 0; i < 100; ++i) EXPECT_EQ(taken[size_t(i)], i);
    }
}

TEST(WakingQueue, QueuesSharingASignalWakeTheirOneConsumer) {
    CommandQueue commands, copies;
    copies.WakeThrough(&commands.Signal());
    for (CommandQueue* pushed : {&commands, &copies}) {
        auto producer = std::async(std::launch::async, [pushed] {
            std::this_thread::sleep_for(30ms);
            EnqueueCommand(*pushed, std::make_shared<CCmdBase>(uint8_t(7)));
        });
        const auto start = Clock::now();
        EXPECT_TRUE(commands.WaitFor(kLong));
        EXPECT_LT(Clock::now() - start, kLong / 2);
        producer.get();
    }
    // A queue emptied by moving an empty one in keeps waking the same consumer.
    copies = CommandQueue();
    copies.enqueue(std::make_shared<CCmdBase>(uint8_t(8)));
    EXPECT_TRUE(commands.WaitFor(kLong));
    // Back on its own signal, a push no longer wakes the other's consumer.
    copies.WakeThrough(nullptr);
    copies.enqueue(std::make_shared<CCmdBase>(uint8_t(9)));
    EXPECT_FALSE(commands.WaitFor(20ms));
    EXPECT_TRUE(copies.WaitFor(0ms));
}

}  // namespace
