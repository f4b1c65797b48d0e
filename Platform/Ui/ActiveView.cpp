/*
 * One guarded pointer, shared by setter and getter, follows the view without owning it.
 */
#include "Platform/Ui/ActiveView.h"

#include <QPointer>

namespace ui {

namespace {
QPointer<QObject>& Slot() {
    static QPointer<QObject> view;
    return view;
}
}  // namespace

void SetActiveView(QObject* view) { Slot() = view; }

QObject* ActiveView() { return Slot().data(); }

}  // namespace ui
