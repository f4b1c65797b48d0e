#pragma once

// The trend chart of the main screen, made by TrendVZK's GetTrend: one object
// charts one trended value (region 0 to 2) of the selected channel over its
// last curves, with the region's two tolerance values as lines. The host owns
// the object, writes the public fields below and deletes it through the
// virtual destructor before it unloads the module.

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "Shared/Contracts/TrendData.h"
#include "Shared/Dialogs/LanguageTable.h"
#include "Shared/Records/ObjConfig.h"

namespace ui {
class DeviceContext;
}

class CTrendBase {
public:
    virtual ~CTrendBase() = default;

    // Draws the chart into its area. `index` is the trend's place (0 to 2),
    // `referencePeak` the learnt curve's peak (0: none), `curvePending` the
    // document's flag, `labelEvery` the number of points between time labels.
    virtual void Draw(ui::DeviceContext& dc, int index, double referencePeak, uint8_t paused,
                      uint8_t curvePending, const int* labelEvery) = 0;
    virtual void Reserved3() {}
    // Selects the tolerance value nearest the point (first, second or none).
    virtual void SelectValueAt(int* x, int* y) = 0;
    virtual void Reserved5() {}
    virtual void Reserved6() {}
    virtual bool IsActive() = 0;
    virtual bool IsFirstValueSelected() = 0;
    virtual bool IsSecondValueSelected() = 0;
    // Takes the records again: tolerance values and units.
    virtual void Refresh(int unused) = 0;
    virtual void OnResultStripClick() = 0;

    // Tolerance editing on the records in place; compiled into the host,
    // never called by the module.
    // kind 4/5: first/second value of region 0, 2/3 region 1, 0/1 region 2.
    void SetToleranceValue(int kind, double value);
    void SetRecords(ObjConfigPtr postAnalysis, uint8_t region, ObjConfigPtr capture);
    void SetDisplayUnits(ObjConfigPtr units, bool useUnitFactor);

    // Area in view coordinates: left, top, width, height.
    std::array<int32_t, 4> m_rcArea{};
    uint8_t m_bActive = 0;
    int32_t m_nActiveTolerance = 0;  // 0 none, 1 first value, 2 second value
    ObjConfigPtr m_spPostAnalysis;
    ObjConfigPtr m_spDisplayUnits;
    ObjConfigPtr m_spCapture;
    double m_dTolerance1 = 0;  // upper limit, display form (percent)
    double m_dTolerance2 = 0;  // lower limit
    std::string m_strForceUnit = "mV";
    double m_dForceFactor = 1.0;
    uint8_t m_nRegion = 0;
    uint8_t m_nUnitMode = 1;
    int32_t m_nChannel = 0;
    int32_t m_nCurveKind = 0;  // 0 time capture, 1 or 2 distance capture
    const int32_t* m_pCaptureType = nullptr;
    const CLanguageTable* m_pLanguage = nullptr;
    uint8_t m_bEditEnabled = 0;
    // The channel's trend points, oldest first (the document's last 50);
    // the host hands over its list before each paint.
    std::shared_ptr<const std::list<TrendData>> m_spPoints;
};

extern "C" {
using GetTrendFn = CTrendBase*();
}
constexpr const char* kTrendModule = "TrendVZK";
constexpr const char* kGetTrendExport = "GetTrend";
