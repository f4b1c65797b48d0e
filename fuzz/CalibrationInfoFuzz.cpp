// The calibration report's information file: what decodes encodes back to a
// file that decodes to the same record.

#include "Strivel/CalibrateVZK/CalibrationInfo.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto info = calibration::DecodeInfo(fuzzcheck::AsText(data, size));
    if (!info) return 0;
    const auto again = calibration::DecodeInfo(calibration::EncodeInfo(*info));
    fuzzcheck::Require(again.has_value(), "CalibrationInfoFuzz", "an encoded record does not decode");
    fuzzcheck::Require(*again == *info || info->limitPercent != info->limitPercent, "CalibrationInfoFuzz",
                       "a record does not survive its own file");
    return 0;
}
