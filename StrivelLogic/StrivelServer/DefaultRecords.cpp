/*
 * Looks up a factory function in a loaded module, calls it for the given channel and hands the new
 * record to the caller as a shared pointer. The two capture kinds share one template that also
 * checks the record's type, while the other two do their own lookup. A missing module or function
 * is traced and gives null, so callers must test the result.
 */
#include "StrivelLogic/StrivelServer/DefaultRecords.h"

#include <string>

#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Shared/Contracts/AnalyzerBase.h"
#include "Shared/Contracts/ChannelBase.h"
#include "Shared/Contracts/ParserBase.h"
#include "StrivelLogic/StrivelServer/Unit.h"

namespace defaults {

namespace {

// One text for a missing default of any kind.
constexpr const char* kNoDefault = "\nDistance - GetDefaultConfig load failed ";

template <class T>
std::shared_ptr<T> CaptureFrom(const platform::Module* module, int channel) {
    auto* get = module ? module->Function<GetParserDefaultConfigFn>(kGetParserDefaultConfig) : nullptr;
    if (!get) {
        platform::DebugTrace(kNoDefault);
        return nullptr;
    }
    std::shared_ptr<CObjConfigSC> made(get(channel));
    // A record of another type gives null here and is let go by its base pointer on return; a null
    // record gives null without a trace.
    auto typed = std::dynamic_pointer_cast<T>(made);
    if (made && !typed) platform::DebugTrace("Default capture record of the wrong kind refused");
    return typed;
}

}  // namespace

std::shared_ptr<CObjConfigSCDistance> DistanceCapture(CUnit& unit, int channel) {
    return CaptureFrom<CObjConfigSCDistance>(unit.m_hStrokeParser.get(), channel);
}

std::shared_ptr<CObjConfigSCTime> TimeCapture(CUnit& unit, int channel) {
    return CaptureFrom<CObjConfigSCTime>(unit.m_hTimingParser.get(), channel);
}

std::shared_ptr<CObjConfigPostAnalysis> PostAnalysis(const platform::Module* analyzerModule, int channel,
                                                     uint8_t unitMode) {
    auto* get = analyzerModule ? analyzerModule->Function<GetAnalyzerDefaultConfigFn>(kGetAnalyzerDefaultConfig)
                               : nullptr;
    if (!get) {
        platform::DebugTrace(kNoDefault);
        return nullptr;
    }
    // Null from the function passes through untraced, as only a failed lookup is reported.
    return std::shared_ptr<CObjConfigPostAnalysis>(get(channel, unitMode));
}

std::shared_ptr<CObjConfigGUI> Display(CUnit& unit, int channel) {
    auto* get = unit.m_hChannelVZK ? unit.m_hChannelVZK->Function<GetConfigGUIFn>(kGetConfigGUI) : nullptr;
    if (!get) {
        platform::DebugTrace(kNoDefault);
        return nullptr;
    }
    return get(channel);
}

}  // namespace defaults
