// The module's factories: the window in signature mode, and the same window
// that the host then switches to machine mode.

#include <new>

#include "Platform/Export.h"
#include "Strivel/ConfigVZK/ConfigVZK.h"

STRIVEL_EXPORT CMyConfigBase* GetConfig() { return new (std::nothrow) CConfigVZK(); }
STRIVEL_EXPORT CMyConfigBase* GetConfigMachine() { return new (std::nothrow) CConfigVZK(); }
