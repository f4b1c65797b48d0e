/*
 * Exercises window messages and task queues across threads. A worker posts or sends while the
 * test's own thread, which owns the widgets, runs a QEventLoop to deliver them; the worker's last
 * item quits that loop, and only then is it joined. Handlers are registered before the worker
 * starts, so no message can arrive ahead of its handler. Other tests stay on one thread and call
 * sendPostedEvents to deliver what is queued, or to show that nothing is left to run.
 */
#include "Platform/Ui/Messages.h"
#include "Platform/Ui/tests/UiTest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ui;

namespace {

constexpr unsigned UM_VALUE = WM_USER + 100;
constexpr unsigned UM_SQUARE = WM_USER + 101;
constexpr unsigned UM_DONE = WM_USER + 102;
constexpr unsigned UM_UNKNOWN = WM_USER + 103;

// Counts the payloads that exist, so a leak leaves the counter too high and a double release too
// low. The counter is held by reference and must outlive every payload.
struct CountedPayload : MessagePayload {
    explicit CountedPayload(std::atomic<int>& alive) : alive(alive) { ++alive; }
    ~CountedPayload() override { --alive; }
    std::atomic<int>& alive;
};

class MessagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { uitest::App(); }
};

TEST_F(MessagesTest, PostsFromAnotherThreadArriveOnTheWindowThreadInOrder) {
    QWidget window;
    std::vector<LPARAM> received;
    bool allOnUiThread = true;
    QEventLoop loop;
    MessageMap& map = MessageMap::Of(&window);
    map.On(UM_VALUE, [&](Message& m) {
        // Combining with the old value keeps a single call on a wrong thread from being hidden by
        // later right ones.
        allOnUiThread = allOnUiThread && QThread::currentThread() == window.thread();
        received.push_back(m.lParam);
        return 0;
    });
    map.On(UM_DONE, [&](Message&) { loop.quit(); return 0; });

    std::thread worker([&] {
        for (LPARAM i = 0; i < 50; ++i) PostMessage(&window, UM_VALUE, 0, i);
        // Posted last, so with delivery in order the loop cannot quit before the 50 values have
        // been handled.
        PostMessage(&window, UM_DONE);
    });
    loop.exec();
    worker.join();

    ASSERT_EQ(received.size(), 50u);
    for (LPARAM i = 0; i < 50; ++i) EXPECT_EQ(received[size_t(i)], i);
    EXPECT_TRUE(allOnUiThread);
}

TEST_F(MessagesTest, SendFromAnotherThreadWaitsForTheHandlerAndReturnsItsResult) {
    QWidget window;
    QEventLoop loop;
    std::atomic<bool> handled{false};
    bool handledOnUiThread = false;
    MessageMap::Of(&window).On(UM_SQUARE, [&](Message& m) {
        handledOnUiThread = QThread::currentThread() == window.thread();
        handled = true;
        return LRESULT(m.wParam * m.wParam);
    });
    MessageMap::Of(&window).On(UM_DONE, [&](Message&) { loop.quit(); return 0; });

    LRESULT result = 0;
    bool handledBeforeReturn = false;
    std::thread worker([&] {
        // The send blocks the worker until the window thread has run the handler. That thread must
        // therefore be in loop.exec() and not yet in join(), or each would wait for the other.
        result = SendMessage(&window, UM_SQUARE, 12);
        // Read straight after the send: it would be false if SendMessage returned before the
        // handler had run.
        handledBeforeReturn = handled;
        PostMessage(&window, UM_DONE);
    });
    loop.exec();
    worker.join();

    EXPECT_EQ(result, 144);
    EXPECT_TRUE(handledBeforeReturn);
    EXPECT_TRUE(handledOnUiThread);
}

TEST_F(MessagesTest, SendFromAnotherThreadToAWindowWithoutHandlersGivesZero) {
    QWidget window, withoutMap;
    QEventLoop loop;
    MessageMap::Of(&window).On(UM_DONE, [&](Message&) { loop.quit(); return 0; });
    // Starting at -1 makes sure that a zero found later came from SendMessage.
    LRESULT unknown = -1, unmapped = -1;
    std::thread worker([&] {
        unknown = SendMessage(&window, UM_UNKNOWN, 3);
        unmapped = SendMessage(&withoutMap, UM_SQUARE, 3);
        PostMessage(&window, UM_DONE);
    });
    loop.exec();
    worker.join();
    EXPECT_EQ(unknown, 0);
    EXPECT_EQ(unmapped, 0);
}

TEST_F(MessagesTest, SendOnTheWindowThreadRunsAtOnceAndUnknownNumbersGiveZero) {
    QWidget window;
    int calls = 0;
    MessageMap::Of(&window).On(UM_SQUARE, [&](Message& m) { ++calls; return LRESULT(m.wParam * 2); });
    // No event loop runs here, so the result 42 and the one call can only come from a direct call
    // of the handler.
    EXPECT_EQ(SendMessage(&window, UM_SQUARE, 21), 42);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(SendMessage(&window, UM_UNKNOWN, 21), 0);
    QWidget withoutMap;
    EXPECT_EQ(SendMessage(&withoutMap, UM_SQUARE, 21), 0);
    EXPECT_EQ(SendMessage(nullptr, UM_SQUARE, 21), 0);
}

TEST_F(MessagesTest, APayloadBelongsToItsHandlerAndIsFreedOnEveryOtherPath) {
    std::atomic<int> alive{0};
    QWidget window;
    std::unique_ptr<MessagePayload> kept;
    // Moving the payload out of the message is how a handler takes ownership; what it leaves there
    // goes with the message.
    MessageMap::Of(&window).On(UM_VALUE, [&](Message& m) { kept = std::move(m.payload); return 0; });

    // Taken by the handler: it lives on in the handler's hands.
    PostMessage(&window, UM_VALUE, 0, 0, std::make_unique<CountedPayload>(alive));
    // No handler for the number, no message map, no window: freed with the message.
    PostMessage(&window, UM_UNKNOWN, 0, 0, std::make_unique<CountedPayload>(alive));
    QWidget withoutMap;
    PostMessage(&withoutMap, UM_VALUE, 0, 0, std::make_unique<CountedPayload>(alive));
    EXPECT_FALSE(PostMessage(nullptr, UM_VALUE, 0, 0, std::make_unique<CountedPayload>(alive)));
    QCoreApplication::sendPostedEvents();

    // Four payloads were made and three freed: the unknown number, the window without a map and
    // the null window. The one left is in kept.
    EXPECT_EQ(alive.load(), 1);
    EXPECT_NE(kept, nullptr);
    kept.reset();
    EXPECT_EQ(alive.load(), 0);

    // Posted to a window that goes before the message is delivered.
    auto* doomed = new QWidget;
    // Asking for the map first sets this case apart from the window without a map above.
    MessageMap::Of(doomed);
    PostMessage(doomed, UM_VALUE, 0, 0, std::make_unique<CountedPayload>(alive));
    // Destroying the window drops its waiting message together with the payload. The
    // sendPostedEvents that follows must find nothing to deliver to it.
    delete doomed;
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(alive.load(), 0);
}

TEST_F(MessagesTest, AHandlerMayReplaceItselfWhileRunning) {
    QWidget window;
    std::vector<int> calls;
    MessageMap& map = MessageMap::Of(&window);
    // Registering the same number again replaces the handler that is still running, so the map
    // must keep the running one alive until it returns. The new handler refers to the test's own
    // vector and does not depend on the old one. It takes effect from the next send, hence 1 and
    // then 2.
    map.On(UM_VALUE, [&](Message&) {
        calls.push_back(1);
        map.On(UM_VALUE, [&](Message&) { calls.push_back(2); return 0; });
        return 0;
    });
    SendMessage(&window, UM_VALUE);
    SendMessage(&window, UM_VALUE);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

// What a worker hands over runs on the queue's thread, in order, and sees
// everything the worker wrote before it posted.
TEST_F(MessagesTest, TasksPostedFromAnotherThreadRunOnTheQueuesThreadInOrder) {
    QWidget window;
    auto* queue = new TaskQueue(&window);
    QEventLoop loop;
    std::vector<std::string> received;
    bool allOnUiThread = true;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            auto text = std::make_shared<std::string>("result " + std::to_string(i));
            // The pointer is captured by copy because text goes out of scope with each turn of the
            // loop, while the task may run much later. The rest is captured by reference and
            // outlives the loop that runs the tasks.
            queue->Post([&, text] {
                allOnUiThread = allOnUiThread && QThread::currentThread() == window.thread();
                received.push_back(*text);
            });
        }
        queue->Post([&] { loop.quit(); });
    });
    loop.exec();
    worker.join();

    ASSERT_EQ(received.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(received[size_t(i)], "result " + std::to_string(i));
    EXPECT_TRUE(allOnUiThread);
}

TEST_F(MessagesTest, TasksStillWaitingWhenTheQueueGoesAreDroppedUnrun) {
    auto owner = std::make_unique<QWidget>();
    auto* queue = new TaskQueue(owner.get());
    auto capture = std::make_shared<int>(0);
    int runs = 0;
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i) queue->Post([&runs, capture] { ++runs; });
    });
    // Joining without running an event loop leaves all five tasks queued when the owner, and the
    // queue with it, is destroyed.
    worker.join();
    owner.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(runs, 0);
    // Each waiting task held a copy of the pointer. A count of 1 means all five were destroyed,
    // not merely left unrun.
    EXPECT_EQ(capture.use_count(), 1);
}

}  // namespace
