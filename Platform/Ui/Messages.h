#pragma once

// Numbered window messages with two integer parameters, posted (queued) or
// sent (handled before the call returns) to a window, and delivered as Qt
// events on the window's own thread. A window answers the numbers of its
// message map; any other number has no effect and yields 0.

#include <QEvent>
#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "Platform/Export.h"

namespace ui {

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// The first private message number; the screens number theirs above it.
constexpr unsigned WM_USER = 0x0400;

// A heap object handed over with a message. It belongs to the receiving
// handler, which may take it; otherwise it goes with the message, also when
// no handler exists or the window is gone.
struct STRIVEL_API MessagePayload {
    virtual ~MessagePayload();
};

struct Message {
    unsigned id = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::unique_ptr<MessagePayload> payload;
};

// The handlers of one window, attached to it as a child object.
class STRIVEL_API MessageMap : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<LRESULT(Message&)>;

    // The map of `window`, made on first use.
    static MessageMap& Of(QObject* window);
    // The map of `window` when it has one, else null.
    static MessageMap* Find(const QObject* window);

    // A later handler for the same number replaces the earlier one.
    void On(unsigned id, Handler handler);
    void Remove(unsigned id);
    bool Handles(unsigned id) const { return m_handlers.count(id) != 0; }

    LRESULT Dispatch(Message& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit MessageMap(QObject* window);

    std::map<unsigned, Handler> m_handlers;
};

// Queues the message for `window`; false (and the payload freed) without a window.
STRIVEL_API bool PostMessage(QObject* window, unsigned id, WPARAM wParam = 0, LPARAM lParam = 0,
                             std::unique_ptr<MessagePayload> payload = {});

// Runs the handler now on this thread when `window` lives here; from another
// thread it waits until the window's thread has run it (that thread must be
// running its event loop). 0 without a window or handler.
STRIVEL_API LRESULT SendMessage(QObject* window, unsigned id, WPARAM wParam = 0, LPARAM lParam = 0,
                                std::unique_ptr<MessagePayload> payload = {});

// The event that carries a posted message.
class STRIVEL_API WindowMessageEvent : public QEvent {
public:
    static QEvent::Type EventType();
    explicit WindowMessageEvent(Message message);
    Message message;
};

// Work that other threads hand to the thread of the queue's parent window:
// each task runs there, from its event loop, in the order posted. The tasks
// wait under the queue's own lock; only a wake-up goes through Qt's events.
// Tasks still waiting when the queue goes are dropped, never run, so a worker
// that posts must be stopped before the queue's owner goes.
class STRIVEL_API TaskQueue : public QObject {
public:
    explicit TaskQueue(QObject* parent);
    ~TaskQueue() override;

    // From any thread.
    void Post(std::function<void()> task);

protected:
    bool event(QEvent* event) override;

private:
    static QEvent::Type WakeType();
    void RunOldest();

    std::mutex m_lock;
    std::deque<std::function<void()>> m_tasks;
};

}  // namespace ui
