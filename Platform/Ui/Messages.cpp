#include "Platform/Ui/Messages.h"

#include <QCoreApplication>
#include <QThread>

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
    if (event->type() != WindowMessageEvent::EventType() || watched != parent())
        return QObject::eventFilter(watched, event);
    Dispatch(static_cast<WindowMessageEvent*>(event)->message);
    return true;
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
    auto deliver = [window, &message]() -> LRESULT {
        MessageMap* map = MessageMap::Find(window);
        return map ? map->Dispatch(message) : 0;
    };
    if (window->thread() == QThread::currentThread()) return deliver();
    LRESULT result = 0;
    // A window deleted before its thread got to the call drops it and releases the wait.
    QMetaObject::invokeMethod(
        window, [&] { result = deliver(); }, Qt::BlockingQueuedConnection);
    return result;
}

}  // namespace ui
