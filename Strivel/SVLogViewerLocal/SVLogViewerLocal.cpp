// SVLogViewerLocal: the operator program's log viewer, made through its one export.

#include <new>

#include "Platform/Export.h"
#include "Strivel/SVLogViewerLocal/LogViewLocal.h"

STRIVEL_EXPORT CLogViewBase* GetLogViewer() { return new (std::nothrow) CLogViewLocal(); }
