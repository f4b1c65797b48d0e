// The module's one export.

#include <new>

#include "Modules/DeviceReplay/ReplayDevice.h"
#include "Platform/Export.h"

STRIVEL_EXPORT CDeviceBase* GetDevice(std::string /*programFolder*/) {
    try {
        return new CDeviceReplay();
    } catch (...) {
        return nullptr;  // no failure crosses the module boundary
    }
}
