#include "Platform/Ui/WindowStack.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QSaveFile>

#include <cxxabi.h>

#include <algorithm>
#include <typeinfo>
#include <cstdlib>
#include <utility>

namespace ui {

namespace {

const char kShownBefore[] = "stackShownBefore";

WindowStack*& Slot() {
    static WindowStack* stack = nullptr;
    return stack;
}

// Pop-ups (menus, lists, tips) stack and grab by themselves; only windows count.
bool Counts(const QObject* object) {
    if (!object || !object->isWidgetType()) return false;
    const auto* w = static_cast<const QWidget*>(object);
    if (!w->isWindow()) return false;
    const Qt::WindowType type = w->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop && type != Qt::SplashScreen &&
           !w->testAttribute(Qt::WA_DontShowOnScreen);
}

// The window a top-level window was opened over.
QWidget* Owner(const QWidget* w) {
    QWidget* parent = w->parentWidget();
    return parent ? parent->window() : nullptr;
}

void Erase(std::vector<QPointer<QWidget>>& list, const QWidget* w) {
    list.erase(std::remove_if(list.begin(), list.end(), [w](const QPointer<QWidget>& p) { return !p || p == w; }),
               list.end());
}

// The window's own class (also one without its meta-object), e.g. "CBigMessageBox".
QString ClassName(const QWidget& w) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(w).name(), nullptr, nullptr, &status);
    const QString text = QString::fromLatin1(status == 0 && name ? name : w.metaObject()->className());
    std::free(name);
    return text.mid(text.lastIndexOf(':') + 1);
}

}  // namespace

WindowStack::WindowStack() : QObject(qApp) {
    if (const char* path = std::getenv("STRIVEL_WINDOW_TRACE"); path && *path) m_tracePath = QString::fromLocal8Bit(path);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (Counts(w) && w->isVisible()) m_shown.emplace_back(w);
}

void WindowStack::Install() {
    if (Slot() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    Slot() = new WindowStack;
    qApp->installEventFilter(Slot());
    QObject::connect(Slot(), &QObject::destroyed, [] { Slot() = nullptr; });
}

WindowStack* WindowStack::Instance() { return Slot(); }

bool WindowStack::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
    case QEvent::WindowActivate:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowTitleChange:
        break;
    default:
        return false;
    }
    if (!Counts(watched)) return false;
    auto* w = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::Show: Shown(w); break;
    case QEvent::Hide: Gone(w); break;
    case QEvent::ZOrderChange:
        if (!m_restacking && w->isVisible()) Raised(w);
        break;
    case QEvent::WindowActivate:
        if (m_restacking) break;
        if (w != TopWindow()) {
            // A window manager raises what it activates; without one the
            // window may have been raised by a call that sent no event.
            Erase(m_shown, w);
            m_shown.emplace_back(w);
            Later();
        } else if (!m_tracePath.isEmpty()) {
            Later();
        }
        break;
    default:
        // Geometry and titles only change what the trace says.
        if (!m_tracePath.isEmpty() && w->isVisible()) Later();
        break;
    }
    return false;
}

void WindowStack::Shown(QWidget* w) {
    Erase(m_shown, w);
    m_shown.emplace_back(w);  // a window is mapped above the others
    if (w->isModal()) {
        Erase(m_modal, w);
        m_modal.emplace_back(w);
    } else if (!m_modal.empty() && !w->property(kShownBefore).toBool()) {
        // A window opened while a modal window runs is opened over it (a
        // progress window of the work that the modal screen started); one
        // that was open before and is shown again is not.
        m_over.emplace_back(w, m_modal.back());
    }
    w->setProperty(kShownBefore, true);
    // The window is mapped only after its show event: restack once it is.
    Later();
}

void WindowStack::Raised(QWidget* w) {
    Erase(m_shown, w);
    m_shown.emplace_back(w);
    // At once, so that nothing is drawn on top of a box that the raise buried.
    Restack();
}

void WindowStack::Gone(QWidget* w) {
    Erase(m_shown, w);
    Erase(m_modal, w);
    Later();
}

void WindowStack::Later() {
    if (m_pending) return;
    m_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_pending = false;
            Restack();
        },
        Qt::QueuedConnection);
}

void WindowStack::Prune() {
    Erase(m_shown, nullptr);
    Erase(m_modal, nullptr);
    m_over.erase(std::remove_if(m_over.begin(), m_over.end(), [](const auto& p) { return !p.first; }), m_over.end());
}

std::vector<QWidget*> WindowStack::Order() const {
    std::vector<QWidget*> visible;
    for (const QPointer<QWidget>& p : m_shown)
        if (p && p->isVisible()) visible.push_back(p);
    // A window's layer: the latest modal window among itself and the windows it
    // was opened over (0 for none), then whether it stays on top.
    auto layer = [this](const QWidget* w) {
        int modal = 0;
        bool onTop = false;
        auto rank = [this](const QWidget* m) {
            for (size_t k = 0; k < m_modal.size(); ++k)
                if (m_modal[k] == m) return int(k) + 1;
            return 0;
        };
        for (const QWidget* c = w; c; c = Owner(c)) {
            modal = std::max(modal, rank(c));
            for (const auto& [window, over] : m_over)
                if (window == c) modal = std::max(modal, rank(over));
            onTop = onTop || c->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        }
        return std::make_pair(modal, onTop);
    };
    std::stable_sort(visible.begin(), visible.end(),
                     [&](const QWidget* a, const QWidget* b) { return layer(a) < layer(b); });
    // Inside a layer a window stands above the window it was opened over: one
    // found below it moves up to stand right above it; the rest keep their order.
    std::vector<QWidget*> order = visible;
    for (bool moved = true; moved;) {
        moved = false;
        for (size_t k = 0; k < order.size() && !moved; ++k) {
            QWidget* w = order[k];
            const QWidget* owner = Owner(w);
            if (!owner || owner == w) continue;
            const auto at = std::find(order.begin() + long(k) + 1, order.end(), owner);
            if (at == order.end() || layer(owner) != layer(w)) continue;
            const long ownerAt = long(at - order.begin());
            order.erase(order.begin() + long(k));
            order.insert(order.begin() + ownerAt, w);  // right above the owner, which moved down by one
            moved = true;
        }
    }
    return order;
}

QWidget* WindowStack::TopWindow() const {
    const std::vector<QWidget*> order = Order();
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (!(*it)->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus) &&
            !(*it)->testAttribute(Qt::WA_ShowWithoutActivating))
            return *it;
    return nullptr;
}

void WindowStack::Restack() {
    Prune();
    const std::vector<QWidget*> order = Order();
    std::vector<QWidget*> standing;
    for (const QPointer<QWidget>& p : m_shown)
        if (p && p->isVisible()) standing.push_back(p);
    size_t first = 0;
    while (first < order.size() && first < standing.size() && order[first] == standing[first]) ++first;
    m_restacking = true;
    // Screens drawn off any display (tests) have no stacking to change.
    static const bool stacks = QGuiApplication::platformName() != "offscreen" && QGuiApplication::platformName() != "minimal";
    if (stacks)
        for (size_t k = first; k < order.size(); ++k) order[k]->raise();
    // The windows stand as ordered now; hidden ones are forgotten until shown again.
    m_shown.assign(order.begin(), order.end());
    QWidget* top = TopWindow();
    // An open pop-up (a list, a menu) holds the input until it closes.
    if (top && QApplication::activeWindow() != top && !QApplication::activePopupWidget()) top->activateWindow();
    m_restacking = false;
    WriteTrace();
}

void WindowStack::WriteTrace() {
    if (m_tracePath.isEmpty()) return;
    QString text;
    const std::vector<QWidget*> order = Order();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const QWidget* w = *it;
        const QRect g = w->geometry();
        QString flags;
        if (w == QApplication::activeWindow()) flags += 'a';
        if (w->isModal()) flags += 'm';
        if (flags.isEmpty()) flags = "-";
        text += QString("%1 %2 %3 %4 %5 %6 %7\n")
                    .arg(ClassName(*w))
                    .arg(g.x())
                    .arg(g.y())
                    .arg(g.width())
                    .arg(g.height())
                    .arg(flags, w->windowTitle().simplified());
    }
    if (text == m_traceWritten) return;
    QSaveFile file(m_tracePath);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(text.toUtf8());
    if (file.commit()) m_traceWritten = text;
}

}  // namespace ui
