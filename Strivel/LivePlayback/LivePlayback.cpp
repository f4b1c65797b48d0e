// LivePlayback.so: the live playback player as a screen plug-in.

#include <new>

#include "Platform/Export.h"
#include "Strivel/LivePlayback/DlgLivePlayback.h"

STRIVEL_EXPORT CDlgBase* GetDialog() { return new (std::nothrow) CDlgLivePlayback(); }
