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

// The gain and offset (UM_CALIBRATION_DATA) and the start level (UM_CALIBRATION_INFO) travel in
// CalibrationPayload and CalibrationInfoPayload of Shared/Contracts/DlgBase.h.
