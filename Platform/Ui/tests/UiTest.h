#pragma once

// Test support for screens run headless: one application per test program,
// scripts that act on a modal window once it is up, and clicks on controls
// found by their numbers.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "Platform/Ui/Dialog.h"

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace uitest {

// A modal window that an event opens while a test pumps events runs a loop
// of its own, and the pump never looks at its limit again: the test would
// hang until it is killed. Pump through this guard: when its limit and a
// grace (for a box that ends itself, as a result box whose output resets by
// time does) have passed while a window opened during the pump is still up,
// the window is named in a failure and closed, so the test fails and goes on.
class NestedModalGuard {
public:
    static constexpr std::chrono::milliseconds kGrace{10000};

    explicit NestedModalGuard(std::chrono::milliseconds limit, std::chrono::milliseconds grace = kGrace)
        : m_before(QApplication::activeModalWidget()) {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { CloseUnanswered(); });
        m_timer.start(int(std::min<long long>(limit.count() + grace.count(), 0x7fffffff)));
    }
    NestedModalGuard(const NestedModalGuard&) = delete;
    NestedModalGuard& operator=(const NestedModalGuard&) = delete;

    void ProcessEvents(int maxMs = 5) {
        m_inside = true;
        QApplication::processEvents(QEventLoop::AllEvents, maxMs);
        m_inside = false;
    }

    static std::string Describe(QWidget* window) {
        std::string text = window->metaObject()->className();
        for (const QLabel* label : window->findChildren<QLabel*>())
            if (!label->text().isEmpty()) text += " \"" + label->text().toStdString() + "\"";
        return text;
    }

private:
    void CloseUnanswered() {
        QWidget* window = QApplication::activeModalWidget();
        if (!m_inside || !window || window == m_before) return;
        ADD_FAILURE() << "a window nobody answered was still open when the wait ended: " << Describe(window);
        if (auto* dialog = qobject_cast<ui::Dialog*>(window)) dialog->EndDialog(ui::IDCANCEL);
        else if (auto* plain = qobject_cast<QDialog*>(window)) plain->done(QDialog::Rejected);
        else window->close();
        m_timer.start(200);  // closing it may have opened the next
    }

    QWidget* m_before;
    QTimer m_timer;
    bool m_inside = false;
};

// The program's application object, made on first use and kept to the end.
inline QApplication& App() {
    static int argc = 1;
    static char name[] = "strivel-ui-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Hands every modal window that comes up to `handler`, once per window, for
// as long as it lives (a run that opens several prompts in turn).
class ModalDriver : public QObject {
public:
    explicit ModalDriver(std::function<void(QWidget*)> handler) : m_handler(std::move(handler)) {
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || w->property("driven").toBool()) return;
            w->setProperty("driven", true);
            m_handler(w);
        });
        m_timer.start(5);
    }

private:
    std::function<void(QWidget*)> m_handler;
    QTimer m_timer;
};

// Runs `script` with the top modal window once a modal run has shown it;
// call it before the call that opens the window.
inline void OnNextModal(std::function<void(QWidget* modal)> script, QWidget* notThis = nullptr) {
    QTimer::singleShot(0, [script = std::move(script), notThis]() mutable {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == notThis || !modal->isVisible()) {
            OnNextModal(std::move(script), notThis);
            return;
        }
        script(modal);
    });
}

// Like OnNextModal, for a dialog of our own layer.
inline void OnNextDialog(std::function<void(ui::Dialog& dialog)> script, QWidget* notThis = nullptr) {
    OnNextModal([script = std::move(script)](QWidget* modal) {
        auto* dialog = qobject_cast<ui::Dialog*>(modal);
        ASSERT_NE(dialog, nullptr) << "the modal window is not a dialog of the layer";
        script(*dialog);
    }, notThis);
}

namespace detail {
inline void OnModalWith(int marker, std::function<void(ui::Dialog&)> script, bool oncePerWindow) {
    QTimer::singleShot(0, [marker, script = std::move(script), oncePerWindow]() mutable {
        auto* dialog = qobject_cast<ui::Dialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || !dialog->GetDlgItem(marker) ||
            (oncePerWindow && dialog->property("scripted").toBool())) {
            OnModalWith(marker, std::move(script), oncePerWindow);
            return;
        }
        if (oncePerWindow) dialog->setProperty("scripted", true);
        script(*dialog);
    });
}
}  // namespace detail

// Runs `script` on the next modal dialog of our layer that has control
// `marker` (the control only that window has), waiting for it to appear.
inline void OnModalWith(int marker, std::function<void(ui::Dialog&)> script) {
    detail::OnModalWith(marker, std::move(script), false);
}

// Like OnModalWith, but a window that a script of this kind took already is
// passed over: each script waits for a window of its own.
inline void OnModalWithOnce(int marker, std::function<void(ui::Dialog&)> script) {
    detail::OnModalWith(marker, std::move(script), true);
}

inline QAbstractButton* Button(const ui::Dialog& dialog, int id) {
    return qobject_cast<QAbstractButton*>(dialog.GetDlgItem(id));
}

// Clicks control `id` as a finger would: only an enabled, shown button reacts.
inline bool Click(const ui::Dialog& dialog, int id) {
    QAbstractButton* button = Button(dialog, id);
    if (!button || !button->isEnabled() || !button->isVisible()) return false;
    button->click();
    return true;
}

}  // namespace uitest
