// The module's two exports.


#include "Platform/Export.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "StrivelLogic/AnalyzerVZK/AnalyzerVZK.h"

STRIVEL_EXPORT CAnalyzerBase* GetAnalyzer() {
    try {
        return new CAnalyzerVZK();
    } catch (...) {
        return nullptr;  // no failure crosses the module boundary
    }
}

// Preset 10 for the TDM unit types 10 and 20, preset 1 for the others.
STRIVEL_EXPORT CObjConfigPostAnalysis* GetDefaultConfig(int configId, uint8_t unitType) {
    return NewDefaultPostAnalysis(configId, unitType);
}
