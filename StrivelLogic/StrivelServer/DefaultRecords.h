#pragma once

// Default configuration records made by the modules that own their kinds: the
// capture records by the parsers, the post-analysis record by the analyzer
// module, the display settings by ChannelVZK. Each is null when its module or
// export is missing or the module made nothing of the right kind.

#include <cstdint>
#include <memory>

#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjConfigSC.h"

class CUnit;
namespace platform {
class Module;
}

namespace defaults {

std::shared_ptr<CObjConfigSCDistance> DistanceCapture(CUnit& unit, int channel);
std::shared_ptr<CObjConfigSCTime> TimeCapture(CUnit& unit, int channel);
std::shared_ptr<CObjConfigPostAnalysis> PostAnalysis(const platform::Module* analyzerModule, int channel,
                                                     uint8_t unitMode);
std::shared_ptr<CObjConfigGUI> Display(CUnit& unit, int channel);

}  // namespace defaults
