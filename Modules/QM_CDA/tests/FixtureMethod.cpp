// A method module of the scan tests: its id, name and flags come from the build.

#include <string>

#include "Platform/Export.h"
#include "Shared/Contracts/AnalyzerMethod.h"

namespace {
class CFixtureMethod : public CAnalyzerMethodBase {
public:
    int Evaluate(uint8_t*, std::shared_ptr<CObjConfigPostAnalysis>, const double*, int*, int, const double*, int*,
                 double, int, int, uint32_t* positive, uint32_t* negative, int, int) override {
        *positive = FIXTURE_ID;
        *negative = 0;
        return 0;
    }
};
}  // namespace

STRIVEL_EXPORT void GetAnalyzerMethodName(uint8_t* id, std::string* name, uint8_t* flags) {
    *id = FIXTURE_ID;
    *name = FIXTURE_NAME;
    *flags = FIXTURE_FLAGS;
}

STRIVEL_EXPORT CAnalyzerMethodBase* GetAnalyzerMethod() { return new CFixtureMethod(); }
