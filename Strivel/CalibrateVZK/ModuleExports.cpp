// CalibrateVZK.so: the calibration dialog (GetDialog) and the PDF report
// made from another program's data (CreateReportPDF).

#include "Platform/Export.h"
#include "Shared/Contracts/CalibrationReport.h"
#include "Strivel/CalibrateVZK/CalibrationReport.h"
#include "Strivel/CalibrateVZK/DlgCalibrate.h"


// Each call makes a new window and nothing here keeps the pointer, so it is the caller's to
// delete.
extern "C" STRIVEL_API CDlgBase* GetDialog() { return new CDlgCalibrate(); }

// Gathers the plain C arguments into ReportInputs and has the report built from them. Both arrays
// must hold eight values, one for each force range, since the loop reads all eight.
extern "C" STRIVEL_API void CreateReportPDF(const double* measured, const double* applied, double unitFactor,
                                            uint32_t unitIndex, uint32_t unitMode, uint32_t press, const char* company,
                                            const char* spare, const char* address, const char* monitorSerial,
                                            const char* deviceMake, const char* deviceModel, const char* deviceSerial,
                                            const char* deviceDateCode, const char* sensorPartNumber,
                                            const char* sensorSerialNumber, double limitPercent) {
    // Written as a negated comparison so that a factor that is not a number is turned away along
    // with zero and negative ones.
    if (!measured || !applied || !(unitFactor > 0)) return;
    calibration::ReportInputs in;
    for (size_t i = 0; i < 8; ++i) {
        in.measured[i] = measured[i];
        in.applied[i] = applied[i];
    }
    // A null text counts as an empty one, since std::string cannot be made from a null pointer.
    auto text = [](const char* s) { return s ? std::string(s) : std::string(); };
    in.unitFactor = unitFactor;
    in.unitIndex = uint8_t(unitIndex);
    in.unitMode = uint8_t(unitMode);
    stReportInfo& info = in.info;
    // Any press other than 2 counts as 1, so the index below is 0 or 1 and stays inside the two
    // sensor entries.
    info.press = uint8_t(press == 2 ? 2 : 1);
    const size_t p = info.press - 1;
    info.company = text(company);
    info.spare = text(spare);
    info.address = text(address);
    info.monitorSerial = text(monitorSerial);
    info.deviceMake = text(deviceMake);
    info.deviceModel = text(deviceModel);
    info.deviceSerial = text(deviceSerial);
    info.deviceDateCode = text(deviceDateCode);
    info.sensorPartNumber[p] = text(sensorPartNumber);
    info.sensorSerialNumber[p] = text(sensorSerialNumber);
    info.limitPercent = limitPercent;
    calibration::BuildReport(in, false);
}
