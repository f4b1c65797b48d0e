// The distance-sensor units' curve display: CurveVZK's panel drawing, made
// through CurveVZK's own factory and marked as display kind 2, so that the
// host tells it from a force display. CurveVZK stays loaded for as long as
// this module is: the objects it makes are deleted before the host unloads us.
#include <memory>

#include "Platform/Module.h"
#include "Shared/Contracts/CurveBase.h"

namespace {
constexpr int32_t kLVDTTraceDisplayKind = 2;

GetCurveFn* CurveFactory() {
    static std::unique_ptr<platform::Module> drawing = platform::Module::Load(kCurveVZKModule);
    return drawing ? drawing->Function<GetCurveFn>(kGetCurveExport) : nullptr;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) CCurveBase* GetCurve() {
    GetCurveFn* make = CurveFactory();
    CCurveBase* display = make ? make() : nullptr;
    if (display) display->m_nDisplayKind = kLVDTTraceDisplayKind;
    return display;
}
