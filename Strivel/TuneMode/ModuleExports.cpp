// TuneMode.so: the real-time mode screen.

#include <new>

#include "Strivel/TuneMode/DlgTuneMode.h"

extern "C" __attribute__((visibility("default"))) CDlgBase* GetDialog() {
    return new (std::nothrow) CDlgTuneMode();
}
