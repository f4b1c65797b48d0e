/*
 * Moves a channel's sensor settings between the edited working set and the stored records. The
 * Load methods copy the unit, display and capture records into one stSensorSettings, the sensor
 * pages change it there, and the Write methods copy it back. Loading and writing change no scaling
 * values on the way, whereas the axis mode is folded from two capture fields into one and split
 * again on writing. The free functions do the force arithmetic through pounds-force, so any two
 * units convert by way of one factor each.
 */
#include "Strivel/ConfigVZK/SensorSettings.h"

#include <algorithm>

#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigSC.h"

namespace sensor {

// Each factor is the reciprocal of the one in FromPounds for the same id, so an id added here
// needs its partner there. Ids outside 1 to 3 count as pounds-force already.
double ToPounds(int32_t unitId) {
    switch (unitId) {
    case 1: return 2.20462262;
    case 2: return 0.224808943;
    case 3: return 224.808943;
    default: return 1.0;
    }
}

double FromPounds(int32_t unitId) {
    switch (unitId) {
    case 1: return 0.45359237;
    case 2: return 4.44822162;
    case 3: return 0.00444822162;
    default: return 1.0;
    }
}

// A kind other than 1 is taken as thousandths of a volt, hence the 1000. For example, 100 in unit
// 1 at 10 of kind 0 gives 100 * 2.20462262 / 10 * 1000, about 22046.2.
double YScale(double to, int32_t toUnitId, double from, uint8_t fromKind) {
    if (!(from > 0)) return 0;  // no usable pair: the callers refuse it before
    double s = to * ToPounds(toUnitId) / from;
    if (fromKind != 1) s *= 1000;
    return s;
}

double RangeOf(double yScale, int32_t toUnitId) { return yScale / 1000 * 5000 * FromPounds(toUnitId); }

}  // namespace sensor

void stSensorSettings::LoadUnit(const CObjConfigContainer& container) {
    const CObjConfig* unit = container.m_spConfigDevice.get();
    machineType = unit ? unit->GetByte(0) : 1;
    // Type 5 gives 5 and 0 here, type 12 gives 1 and 1.
    typeChannelCount = machineType < 10 ? machineType : 1;
    typeAboveNine = machineType >= 10 ? 1 : 0;
    xSensorKind = unit ? unit->GetByte(2) : 0;
    // Without unit settings the count already held stays.
    channelCount = unit ? unit->GetByte(1) : channelCount;
    multiReference = container.m_bMultiReference;
}

void stSensorSettings::LoadDisplay(const CObjConfigGUI& gui) {
    const stGUIBlock& b = gui.m_Block;
    yScaleTo = gui.m_dDisplayFactor2;
    yScaleFrom = gui.m_dDisplayFactor3;
    yUnitCode = gui.m_nOptionA;
    displayByteA = gui.m_nOptionF;
    xScaleTo = b.double86;
    xScaleFrom = gui.m_dDisplayFactor;
    displayByteB = gui.m_nOptionH;
    displayByteC = gui.m_nOptionI;
    yDisplayUnitId = b.byteId11;
    yScaleToUnitId = b.byteId10;
    xDisplayUnitId = b.byteId13;
    xScaleToUnitId = b.byteId12;
    yDisplayFactorInverse = b.forceConversion2;
    xScale = b.double105;
    yUnitText = gui.m_strForceUnit;
    yFromUnitText = gui.m_strRawUnitA;
    xUnitText = gui.m_strTimeUnit;
    xFromUnitText = gui.m_strRawUnitB;
    yScaleFromKind = b.byteId20;
    xScaleFromKind = b.byteId21;
    displayDoubleA = gui.m_dForceFactor;
    yScale = b.curveScale;
    yToFactorInverse = b.forceConversion;
    scalingMode = b.byteId1;
}

void stSensorSettings::WriteDisplayY(CObjConfigGUI& gui) const {
    stGUIBlock& b = gui.m_Block;
    gui.m_nOptionA = yUnitCode;
    gui.m_strForceUnit = yUnitText.substr(0, CObjConfigGUI::kUnitChars);
    b.byteId11 = yDisplayUnitId;
    b.forceConversion2 = yDisplayFactorInverse;
    b.curveScale = yScale;
    b.forceConversion = yToFactorInverse;
    gui.m_dDisplayFactor2 = yScaleTo;
    gui.m_dDisplayFactor3 = yScaleFrom;
    gui.m_nOptionF = displayByteA;
    gui.m_dForceFactor = displayDoubleA;
}

void stSensorSettings::WriteDisplay(CObjConfigGUI& gui) const {
    WriteDisplayY(gui);
    stGUIBlock& b = gui.m_Block;
    b.double105 = xScale;
    b.double86 = xScaleTo;
    gui.m_dDisplayFactor = xScaleFrom;
    gui.m_nOptionH = displayByteB;
    gui.m_nOptionI = displayByteC;
    b.byteId20 = yScaleFromKind;
    b.byteId21 = xScaleFromKind;
    b.byteId1 = scalingMode;
    b.byteId10 = yScaleToUnitId;
    b.byteId12 = xScaleToUnitId;
    b.byteId13 = xDisplayUnitId;
    gui.m_strTimeUnit = xUnitText.substr(0, CObjConfigGUI::kUnitChars);
}

void stSensorSettings::LoadCapture(const CObjConfigSC& capture) {
    const stCaptureCommon& c = capture.Common();
    yInverted = c.inverted == 1 ? 1 : 0;
    // Measure mode 2 wins over the mode byte, so 12 stands for distance whatever that byte holds.
    xAxisMode = c.measureMode == 2 ? 12 : c.modeByte;
    yRange = c.fullScale;
    acDcBits = c.acDcBits;
    sensorType = c.sensorType;
}

// Without withType the record keeps its own capture type and mode byte.
void stSensorSettings::WriteCapture(CObjConfigSC& capture, bool withType) const {
    stCaptureCommon& c = capture.Common();
    if (withType) {
        // Splits what LoadCapture folded: 12 becomes measure mode 2 with mode byte 1, and another
        // mode is stored as it is with measure mode 1.
        c.modeByte = xAxisMode == 12 ? 1 : xAxisMode;
        c.measureMode = xAxisMode == 12 ? 2 : 1;
    }
    c.inverted = yInverted ? 1 : 0;
    // Clamped before the narrowing cast, which would otherwise wrap: 70000 is stored as 65535, not
    // 4464.
    c.fullScale = uint16_t(std::clamp<int32_t>(yRange, 0, 65535));
    c.sensorType = sensorType;
    c.acDcBits = acDcBits;
}
