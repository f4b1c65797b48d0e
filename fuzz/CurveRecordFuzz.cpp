// Curve records from outside bytes (commands 1 and 2, curve files, log sets):
// what the reader accepts serialises to the same bytes and reads again.

#include <span>
#include <string>

#include "Shared/Records/ObjCurveVZK.h"
#include "fuzz/FuzzCheck.h"

namespace {
constexpr const char* kTarget = "CurveRecordFuzz";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CObjCurveVZK curve;
    if (!curve.ReadFrom(std::span<const uint8_t>(data, size))) return 0;
    const std::string bytes = curve.Serialized();
    (void)curve.Count();
    (void)curve.PartName();
    CObjCurveVZK again;
    fuzzcheck::Require(again.ReadFrom({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}), kTarget,
                       "a serialised curve does not read again");
    fuzzcheck::Require(again.Serialized() == bytes, kTarget, "a curve changes on a second trip");
    fuzzcheck::Require(again.m_Points.size() == curve.m_Points.size(), kTarget, "points lost on the trip");
    return 0;
}
