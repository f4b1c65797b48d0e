#pragma once

// The stacking of the program's top-level windows, kept by the program itself:
// on the unit's kiosk screen no window manager stacks or focuses windows, so a
// raise of the main window would bury an open box and leave the touches with a
// window that the box blocks. The rules, on any X server, with or without a
// window manager:
//   - a modal window stays above every window that was open before it (and
//     above everything it blocks), whatever is raised or shown after it; a
//     window shown while it runs is opened over it;
//   - a window stays above the window it was opened over (its parent), and a
//     raise of that window takes it along;
//   - among equals, stay-on-top windows are above the others, then the later
//     shown or raised above the earlier;
//   - the top window that takes focus is the active one.
// The rules apply to every top-level widget from the moment the first dialog
// is made (or Install is called); nothing has to be done per window.
//
// With STRIVEL_WINDOW_TRACE=<file> in the environment, the stack is written to
// that file (replaced whole) after every change, for tests that drive the
// program from outside: one line per visible window, the top first:
//   <class> <x> <y> <width> <height> <flags> <title>
// where flags holds "a" for the active window, "m" for a modal one, or "-".

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

#include "Platform/Export.h"

namespace ui {

class STRIVEL_API WindowStack : public QObject {
    Q_OBJECT
public:
    // Installs the stack on the application (once; later calls do nothing).
    static void Install();
    // The installed stack, or null.
    static WindowStack* Instance();

    // The visible top-level windows as they should stand, the bottom first.
    std::vector<QWidget*> Order() const;
    // The window that should take the touches and keys: the top one that takes focus.
    QWidget* TopWindow() const;

    // Restacks now: raises, in order, each window that stands below where it
    // should, and activates the top window.
    void Restack();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowStack();
    void Raised(QWidget* window);
    void Shown(QWidget* window);
    void Gone(QWidget* window);
    void Later();
    void WriteTrace();
    void Prune();

    // Every known top-level window as it stands on the screen, the bottom first.
    std::vector<QPointer<QWidget>> m_shown;
    // The order in which modal windows were shown, the oldest first.
    std::vector<QPointer<QWidget>> m_modal;
    // Modeless windows shown while a modal window ran, and that window.
    std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> m_over;
    bool m_restacking = false;
    bool m_pending = false;
    QString m_tracePath;
    QString m_traceWritten;
};

}  // namespace ui
