#pragma once

// What the calibration screens tell the host's main view, both sent.

#include <cstdint>

#include "Shared/Contracts/CalibrationReport.h"

namespace calibration {

// UM_CALIBRATION_DATA for `press` (lParam press - 1) to the active view.
void SendCalibration(double gain, double offset, uint8_t press);
// UM_CALIBRATION_INFO with the start level in tenths of a percent.
void SendStartLevel(int32_t tenths);

}  // namespace calibration
