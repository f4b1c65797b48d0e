// The module's factory: a new tools window; creating it opens nothing.

#include <new>

#include "Platform/Export.h"
#include "Strivel/ToolBox/ToolBox.h"

STRIVEL_EXPORT CToolBoxBase* GetToolBox() { return new (std::nothrow) CToolBox(); }
