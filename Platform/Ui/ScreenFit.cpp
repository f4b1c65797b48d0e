#include "Platform/Ui/ScreenFit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QWidget>

#include <cstdio>

#include "Platform/Ui/Dialog.h"

namespace ui {

namespace {

// A widget an operator touches or reads as one piece.
bool IsControlKind(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w);
}

// The parts of a composite control (a spin box's editor, a list's scroll
// bars) are checked as their control.
bool IsPartOfAControl(const QWidget* w, const QWidget& window) {
    for (const QWidget* p = w->parentWidget(); p && p != &window; p = p->parentWidget())
        if (IsControlKind(p)) return true;
    return false;
}

QString Name(const QWidget* w) {
    const int id = Dialog::ControlId(w);
    QString text;
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text().simplified();
    QString name = id >= 0 ? QString("control %1").arg(id) : QString(w->metaObject()->className());
    if (!w->objectName().isEmpty() && id < 0) name += " " + w->objectName();
    if (!text.isEmpty()) name += " \"" + text + "\"";
    return name;
}

QString Rect(const QRect& r) { return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

}  // namespace

QStringList OffPanel(const QWidget& window, QSize panel) {
    QStringList faults;
    // The unit's X server has no window manager, so a window has no frame.
    const QSize size = window.size();
    if (size.width() > panel.width() || size.height() > panel.height())
        faults << QString("the window is %1x%2, larger than the %3x%4 panel")
                      .arg(size.width()).arg(size.height()).arg(panel.width()).arg(panel.height());
    // A placed window lies on the screen it is shown on (the panel, on the unit).
    if (window.isWindow() && window.testAttribute(Qt::WA_Moved)) {
        // Where the window starts (its frame, when a window system draws
        // one) and the size of what it shows.
        const QRect frame(window.pos(), window.size());
        const QRect screen = window.screen() ? window.screen()->geometry() : QRect(QPoint(0, 0), panel);
        if (!screen.contains(frame))
            faults << QString("the window is placed at %1, off the screen (%2)").arg(Rect(frame), Rect(screen));
    }
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window) || w->isWindow()) continue;
        if (Dialog::ControlId(w) < 0 && !IsControlKind(w)) continue;
        if (qobject_cast<const QScrollBar*>(w) || IsPartOfAControl(w, window)) continue;
        // Walk up to the window, keeping the control's rectangle in each
        // holder's own coordinates; a scrolled area's content counts as its area.
        QRect r = w->rect();
        for (const QWidget* at = w; at != &window;) {
            const QWidget* p = at->parentWidget();
            if (!p) break;
            r.translate(at->pos());
            auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
            if (area && area->viewport() == p) {
                r = area->rect();
                p = area;
            }
            if (!p->rect().contains(r)) {
                faults << QString("%1 at %2 is cut by %3 (%4)")
                              .arg(Name(w), Rect(r), p == &window ? QString("the window") : Name(p),
                                   Rect(p->rect()));
                break;
            }
            at = p;
        }
    }
    return faults;
}

ScreenShot TakeScreenShot(const QString& name, QWidget& window) {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    ScreenShot s{name, window.grab().toImage(), {}, OffPanel(window)};
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        const int id = Dialog::ControlId(w);
        if (id >= 0 && w->isVisibleTo(&window)) s.shownControls.insert(id);
    }
    return s;
}

int WriteScreenShots(const std::vector<ScreenShot>& shots, const QString& folder, const QString& prefix) {
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", folder.toLocal8Bit().constData());
        return 1;
    }
    int failed = 0;
    for (const ScreenShot& s : shots) {
        const QString path = folder + "/" + prefix + s.name + ".png";
        if (s.image.isNull() || !s.image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
            ++failed;
        } else {
            std::printf("%s\n", path.toLocal8Bit().constData());
        }
        for (const QString& fault : s.offPanel)
            std::fprintf(stderr, "%s: %s\n", s.name.toLocal8Bit().constData(), fault.toLocal8Bit().constData());
    }
    return failed ? 1 : 0;
}

}  // namespace ui
