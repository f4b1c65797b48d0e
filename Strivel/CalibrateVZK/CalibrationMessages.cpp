/*
 * Packs calibration results into heap payloads and moves each one into a message to the active
 * view.
 */
#include "Strivel/CalibrateVZK/CalibrationMessages.h"

#include "Platform/Ui/ActiveView.h"
#include "Shared/Contracts/DlgBase.h"
#include "Shared/Contracts/ViewMessages.h"

namespace calibration {

// Press 2 is sent as 1. Press 0 is sent as 0, as press 1 is, instead of becoming -1.
void SendCalibration(double gain, double offset, uint8_t press) {
    auto payload = std::make_unique<CalibrationPayload>(gain, offset);
    ui::SendMessage(ui::ActiveView(), UM_CALIBRATION_DATA, 0, press > 0 ? press - 1 : 0, std::move(payload));
}

void SendStartLevel(int32_t tenths) {
    auto payload = std::make_unique<CalibrationInfoPayload>(tenths);
    ui::SendMessage(ui::ActiveView(), UM_CALIBRATION_INFO, 0, 0, std::move(payload));
}

}  // namespace calibration
