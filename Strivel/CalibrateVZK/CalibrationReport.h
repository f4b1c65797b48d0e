#pragma once

// The one-page PDF calibration report: the customer, the monitor and
// channel, the calibration device, the force sensor, the verification pairs
// as a table and as a chart with the calibration limit, and lines for date
// and signature. The texts are gathered first into the fixed report page
// record, cut to their fields; the page is then drawn from that record.

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Strivel/CalibrateVZK/CalibrationInfo.h"

namespace calibration {

// The report page record: 2,548 bytes of UTF-16LE texts in fixed fields,
// each cut to its width less one character for the terminating zero.
struct ReportPage {
    static constexpr size_t kSize = 2548;
    enum : size_t {
        kDate = 4, kModel = 106, kPress = 158, kMonitorSerial = 210, kSensorBlock = 262, kSensorPart = 314,
        kSensorSerial = 366, kLabels = 418, kZeros = 1004, kCompany = 1694, kAddress = 1814, kAddressLine = 57,
        kAddressLines = 5, kDeviceMake = 2384, kDeviceModel = 2420, kDeviceSerial = 2456, kDeviceDateCode = 2508,
    };
    std::array<uint8_t, kSize> bytes{};

    void SetText(size_t offset, size_t chars, const std::string& utf8);
    std::string Text(size_t offset, size_t chars) const;
};

struct ReportInputs {
    std::array<double, 8> measured{};  // pounds-force, 0 = empty
    std::array<double, 8> applied{};
    double unitFactor = 1.0;
    uint8_t unitIndex = 0;   // 0 "Lbs", 1 "Kg", 2 "N", 3 "kN"
    uint8_t unitMode = 0;
    stReportInfo info;
};

// The model name of a machine type code; empty for codes without one.
std::string ModelName(uint8_t unitMode);
// "(Lbs)", "(Kg)", "(N)", "(kN)"; empty for another index.
std::string UnitText(uint8_t unitIndex);
// The leading ranges in which both values are non-zero.
int CountRows(const std::array<double, 8>& measured, const std::array<double, 8>& applied);
// "%B %d, %Y" and "%B %d %Y-%H-%M-%S" with English month names.
std::string ReportDate(std::time_t when);
std::string ReportFileStem(std::time_t when);
// Reports/<stem>.pdf, or <stem> (2).pdf ... when a report of that second exists.
std::filesystem::path UniqueReportPath(const std::filesystem::path& reports, std::time_t when);

ReportPage MakeReportPage(const ReportInputs& in, std::time_t when);

// Draws the chart of the rows into a PNG file; false when it was not written.
bool DrawChart(const std::filesystem::path& png, const ReportInputs& in, int rows);

// Writes the report under `dataFolder` (its Reports/ and Temp/ folders);
// the path of the PDF, or nothing when it could not be written.
std::optional<std::filesystem::path> WriteReport(const ReportInputs& in, const std::filesystem::path& dataFolder,
                                                 std::time_t when);

// Opens the finished report with the desktop's viewer ($STRIVEL_PDF_VIEWER
// when set, else xdg-open); false when there is no viewer to start.
bool ShowReport(const std::filesystem::path& pdf);

// The whole sequence: the report written, then shown; without a viewer the
// operator is told so.
void BuildReport(const ReportInputs& in, bool waitCursor);

}  // namespace calibration
