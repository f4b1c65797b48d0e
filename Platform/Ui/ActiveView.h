#pragma once

// The main frame's active view: the window that screen plug-ins report to
// (configuration changes, redraw requests). The host sets it when its view
// is made and clears it when the view goes; a view that is destroyed reads
// back as null.

#include <QObject>

#include "Platform/Export.h"

namespace ui {

STRIVEL_API void SetActiveView(QObject* view);
// The active view, or null when the main frame has none.
STRIVEL_API QObject* ActiveView();

}  // namespace ui
