#pragma once

// The working set of a channel's sensor settings that the sensor page and
// its two sub-pages edit in place, with its load from and write back into
// the channel's display record, capture record and the unit settings.
//
// Where the values live in the display record (CObjConfigGUI):
//   yUnitCode        force-unit selection (block 0)
//   yScaleTo/From    display factors 2 and 3 (block 64, 72)
//   xScaleTo         block 86;   xScaleFrom  display factor (block 2)
//   yScale           curve scale factor (block 113), what the analyzer
//                    multiplies every curve point by
//   yToFactorInverse force conversion factor (block 94)
//   yDisplayFactorInverse  second force conversion factor (block 121), the
//                    factor from pounds-force to the unit shown
//   xScale           block 105
//   unit ids         y display 11, y to-unit 10, x display 13, x to-unit 12
//   yScaleFromKind 20, xScaleFromKind 21, scalingMode 1 (byte ids)
//   displayByteA/B/C option bytes F, H and I; displayDoubleA the force factor
//   yUnitText / xUnitText the force and time unit texts (5 characters)
// The capture record: inverted, full scale (yRange), sensor type, AC/DC
// bits, capture type (1 time, 2 distance) and mode byte.

#include <cstdint>
#include <string>
#include <vector>

#include "Shared/Records/ObjConfigContainer.h"
#include "Strivel/ConfigVZK/AxisUnits.h"

class CObjConfigGUI;
class CObjConfigSC;

struct stSensorSettings {
    double yScaleTo = 1.0;
    uint8_t yUnitCode = 0;
    double yScaleFrom = 1.0;
    uint8_t yInverted = 0;
    uint8_t xAxisMode = 0;  // 12: the x axis is distance
    uint8_t displayByteA = 0;
    int32_t yRange = 0;
    double xScaleTo = 1.0, xScaleFrom = 1.0;
    uint8_t displayByteB = 0, displayByteC = 0;
    uint8_t channelCount = 0;
    uint8_t yDisplayUnitId = 0, yScaleToUnitId = 0, xDisplayUnitId = 0, xScaleToUnitId = 0;
    double yDisplayFactorInverse = 1.0;
    double xScale = 1.0;
    std::string yUnitText = "lbf", yFromUnitText, xUnitText = "mV", xFromUnitText;
    uint8_t yScaleFromKind = 0, xScaleFromKind = 0;  // 0 "mv", 1 "V", 2 "eu"
    double displayDoubleA = 0;
    double yScale = 1.0;
    double yToFactorInverse = 1.0;
    uint8_t scalingMode = 0;  // 0 calibration data, 1 manual
    uint8_t acDcBits = 0;
    uint8_t voltageRangeBits = 0;
    uint8_t sensorType = 0;  // 11: a voltage sensor
    stUnits yDisplayUnit, yScaleToUnit;
    config::AxisUnits table;
    std::vector<int32_t> unitIntList;
    uint8_t typeChannelCount = 1;
    uint8_t typeAboveNine = 0;
    uint8_t machineType = 1;
    uint8_t xSensorKind = 0;
    stUnits xScaleToUnit, xDisplayUnit;
    uint8_t multiReference = 0;
    uint8_t autoVoltageBits = 0;

    // Reads the unit-wide values (machine type, hardware, multiple references).
    void LoadUnit(const CObjConfigContainer& container);
    // The display record's values.
    void LoadDisplay(const CObjConfigGUI& gui);
    void LoadCapture(const CObjConfigSC& capture);
    void WriteDisplay(CObjConfigGUI& gui) const;
    // The y-axis part that every channel of a unit shares.
    void WriteDisplayY(CObjConfigGUI& gui) const;
    void WriteCapture(CObjConfigSC& capture, bool withType) const;
};

namespace sensor {

// The factor from a to-unit to pounds-force, and from pounds-force back into it, by unit id.
double ToPounds(int32_t unitId);
double FromPounds(int32_t unitId);
// Pounds-force per volt of a scaling pair: to (in the to-unit) = from (mV, V or eu).
double YScale(double to, int32_t toUnitId, double from, uint8_t fromKind);
// The force at 5 V in the to-unit.
double RangeOf(double yScale, int32_t toUnitId);

}  // namespace sensor
