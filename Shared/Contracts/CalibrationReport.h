#pragma once

// The second export of the calibration module (CalibrateVZK): the one-page
// PDF calibration report made from another program's data. Values are in
// pounds-force; texts are UTF-8. The report lands in <program folder>/Reports/.

#include <cstdint>

inline constexpr const char* kCalibrateModule = "CalibrateVZK";
inline constexpr const char* kCreateReportPDF = "CreateReportPDF";

using CreateReportPDFFn = void(const double* measured, const double* applied, double unitFactor, uint32_t unitIndex,
                               uint32_t unitMode, uint32_t press, const char* company, const char* spare,
                               const char* address, const char* monitorSerial, const char* deviceMake,
                               const char* deviceModel, const char* deviceSerial, const char* deviceDateCode,
                               const char* sensorPartNumber, const char* sensorSerialNumber, double limitPercent);

#include "Platform/Export.h"
#include "Platform/Ui/Messages.h"

// What the calibration screens hand the host's main view with their sent
// messages: UM_CALIBRATION_DATA (2026, lParam press - 1) carries the gain and
// the offset, UM_CALIBRATION_INFO (2027) the start level in tenths of a percent.
struct STRIVEL_API CalibrationDataPayload : ui::MessagePayload {
    double values[2] = {1.0, 0.0};  // gain, offset
};
struct STRIVEL_API CalibrationLevelPayload : ui::MessagePayload {
    int32_t tenths = 0;
};
