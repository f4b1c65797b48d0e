#include "Platform/Ui/Messages.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace ui {

namespace {
const char kMapName[] = "ui.MessageMap";

// A posted message goes to the window's thread through Qt's event queue,
// whose lock the race detector does not see (Qt is not built with it): the
// post releases the event, its delivery acquires it. Nothing in other builds.
void HandOver(QEvent* event) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(event);
#else
    (void)event;
#endif
}

void TakeOver(QEvent* event) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(event);
#else
    (void)event;
#endif
}
// A message sent from another thread. Its sender waits on the call's own
// lock until the window's thread has handled the message, or has dropped it
// unhandled (no message map, the window gone before it got to it), which
// ends the wait with 0.
struct SentCall {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    LRESULT result = 0;

    void Finish(LRESULT r) {
        std::lock_guard guard(lock);
        result = r;
        done = true;
        finished.notify_all();
    }
};

class SentMessageEvent : public QEvent {
public:
    static QEvent::Type EventType() {
        static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    SentMessageEvent(Message& m, std::shared_ptr<SentCall> c) : QEvent(EventType()), message(m), call(std::move(c)) {}
    ~SentMessageEvent() override {
        if (call) call->Finish(0);
    }
    void Deliver(MessageMap& map) {
        const LRESULT r = map.Dispatch(message);
        std::exchange(call, nullptr)->Finish(r);
    }

private:
    Message& message;  // the sender's, alive until the call is finished
    std::shared_ptr<SentCall> call;
};
}  // namespace

MessagePayload::~MessagePayload() = default;

QEvent::Type WindowMessageEvent::EventType() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

WindowMessageEvent::WindowMessageEvent(Message m) : QEvent(EventType()), message(std::move(m)) {}

MessageMap::MessageMap(QObject* window) : QObject(window) {
    setObjectName(kMapName);
    window->installEventFilter(this);
}

MessageMap& MessageMap::Of(QObject* window) {
    if (MessageMap* map = Find(window)) return *map;
    return *new MessageMap(window);
}

MessageMap* MessageMap::Find(const QObject* window) {
    if (!window) return nullptr;
    return window->findChild<MessageMap*>(kMapName, Qt::FindDirectChildrenOnly);
}

void MessageMap::On(unsigned id, Handler handler) { m_handlers[id] = std::move(handler); }

void MessageMap::Remove(unsigned id) { m_handlers.erase(id); }

LRESULT MessageMap::Dispatch(Message& message) {
    auto it = m_handlers.find(message.id);
    if (it == m_handlers.end()) return 0;
    // A copy, so that a handler may replace or remove itself.
    Handler handler = it->second;
    return handler(message);
}

bool MessageMap::eventFilter(QObject* watched, QEvent* event) {
    TakeOver(event);
    if (watched != parent()) return QObject::eventFilter(watched, event);
    if (event->type() == WindowMessageEvent::EventType()) {
        Dispatch(static_cast<WindowMessageEvent*>(event)->message);
        return true;
    }
    if (event->type() == SentMessageEvent::EventType()) {
        static_cast<SentMessageEvent*>(event)->Deliver(*this);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool PostMessage(QObject* window, unsigned id, WPARAM wParam, LPARAM lParam,
                 std::unique_ptr<MessagePayload> payload) {
    if (!window) return false;
    auto* event = new WindowMessageEvent({id, wParam, lParam, std::move(payload)});
    HandOver(event);
    QCoreApplication::postEvent(window, event);
    return true;
}

LRESULT SendMessage(QObject* window, unsigned id, WPARAM wParam, LPARAM lParam,
                    std::unique_ptr<MessagePayload> payload) {
    if (!window) return 0;
    Message message{id, wParam, lParam, std::move(payload)};
    if (window->thread() == QThread::currentThread()) {
        MessageMap* map = MessageMap::Find(window);
        return map ? map->Dispatch(message) : 0;
    }
    auto call = std::make_shared<SentCall>();
    auto* event = new SentMessageEvent(message, call);
    HandOver(event);
    QCoreApplication::postEvent(window, event);
    std::unique_lock lock(call->lock);
    call->finished.wait(lock, [&] { return call->done; });
    return call->result;
}

TaskQueue::TaskQueue(QObject* parent) : QObject(parent) {}

TaskQueue::~TaskQueue() = default;

QEvent::Type TaskQueue::WakeType() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void TaskQueue::Post(std::function<void()> task) {
    {
        std::lock_guard lock(m_lock);
        m_tasks.push_back(std::move(task));
    }
    // One wake-up per task, each running the oldest: a task that runs an event
    // loop of its own (a prompt) lets the later ones run, as posted events would.
    auto* event = new QEvent(WakeType());
    HandOver(event);
    QCoreApplication::postEvent(this, event);
}

bool TaskQueue::event(QEvent* event) {
    TakeOver(event);
    if (event->type() != WakeType()) return QObject::event(event);
    RunOldest();
    return true;
}

void TaskQueue::RunOldest() {
    std::function<void()> task;
    {
        std::lock_guard lock(m_lock);
        if (m_tasks.empty()) return;
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
    }
    task();
}

}  // namespace ui
