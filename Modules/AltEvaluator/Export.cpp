// The module's two exports.

#include "Modules/AltEvaluator/AltEvaluator.h"
#include "Platform/Export.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/RecordVocabulary.h"

STRIVEL_EXPORT CAnalyzerBase* GetAnalyzer() {
    try {
        return new CAltEvaluator();
    } catch (...) {
        return nullptr;  // no failure crosses the module boundary
    }
}

// The threshold preset of these unit types on a zeroed block.
STRIVEL_EXPORT CObjConfigPostAnalysis* GetDefaultConfig(int configId, uint8_t unitType) {
    try {
        auto* record = new CObjConfigPostAnalysis(configId, unitType);
        record->m_bMadeReady = 1;
        record->m_Block = stPostAnalysisBlock{};
        record->m_Block.version = RECORD_VERSION_POST_ANALYSIS;
        record->SetByte(100, 112);
        return record;
    } catch (...) {
        return nullptr;
    }
}
