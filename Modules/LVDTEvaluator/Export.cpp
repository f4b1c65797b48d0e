// The module's two exports.

#include "Modules/LVDTEvaluator/LVDTEvaluator.h"
#include "Platform/Export.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"

STRIVEL_EXPORT CAnalyzerBase* GetAnalyzer() {
    try {
        return new CLVDTEvaluator();
    } catch (...) {
        return nullptr;  // no failure crosses the module boundary
    }
}

// The same defaults as the time analyzer's: the logic applies the distance
// preset on top when it switches a group to distance.
STRIVEL_EXPORT CObjConfigPostAnalysis* GetDefaultConfig(int configId, uint8_t unitType) {
    return NewDefaultPostAnalysis(configId, unitType);
}
