// The module's one export.

#include <new>

#include "Platform/Export.h"
#include "StrivelLogic/DeviceVexum/Device.h"

STRIVEL_EXPORT CDeviceBase* GetDevice(std::string /*text*/) {
    try {
        return new CDeviceVexum();
    } catch (...) {
        return nullptr;  // no failure crosses the module boundary
    }
}
