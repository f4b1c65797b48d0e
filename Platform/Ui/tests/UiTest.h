#pragma once

// Test support for screens run headless: one application per test program,
// scripts that act on a modal window once it is up, and clicks on controls
// found by their numbers.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <ostream>

#include "Platform/Ui/Dialog.h"

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace uitest {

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
