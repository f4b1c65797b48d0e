// TuneMode.so: the real-time mode screen.

#include <new>

#include "Platform/Export.h"

#include "Strivel/TuneMode/DlgTuneMode.h"

STRIVEL_EXPORT CDlgBase* GetDialog() {
    return new (std::nothrow) CDlgTuneMode();
}
