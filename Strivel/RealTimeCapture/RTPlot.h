#pragma once

// The real-time plot: one channel of the capture store drawn as curves
// decimated to about 500 steps, the four machine inputs of the first capture,
// a time axis, a grid, the markers and a legend; clicks place markers, start a
// zoom drag and end a capture drag. A controller without widgets: it paints
// into a device context and its state is plain fields, as the screens set and
// read them. Geometry in device pixels, positions in value indexes, levels in
// mV.

#include <array>
#include <cstdint>
#include <memory>

#include "Platform/Ui/DeviceContext.h"
#include "Strivel/GraphSettings/DlgSettings.h"
#include "Strivel/RealTimeCapture/CaptureStore.h"

// Colours as 0x00BBGGRR.
struct stRTColours {
    uint32_t m_nTimeMarker = 0x000000;
    uint32_t m_nToolPulse = 0x00FFFF;
    uint32_t m_nStart = 0x00FFFF;
    uint32_t m_nEnd = 0x00FFFF;
    uint32_t m_nTrigger = 0x00FFFF;
    uint32_t m_nBackground = 0xC0C0C0;
    std::array<uint32_t, 20> m_GraphLine{};
    std::array<uint32_t, 20> m_GraphLine2{};
    uint32_t m_nToolSyncPulse = 0x00FFFF;
    uint32_t m_nHomePulse = 0x00FFFF;
    uint32_t m_nText = 0x000000;
    uint32_t m_nGridLines = 0x00FFFF;

    stRTColours();
    // Every entry from the profile section of the plot colours, defaults kept
    // for the keys it lacks.
    static stRTColours FromProfile();
};

QColor ColourOf(uint32_t bbggrr);

// Where the plot keeps its colours and options in the host program's profile.
inline constexpr const char* kRTColoursSection = "Software\\Vexum\\Strivel\\RealTimeMonitor\\Colours";
inline constexpr const char* kRTOptionsSection = "Software\\Vexum\\Strivel\\QD7315\\RealTimeMonitor";

inline constexpr int32_t kNoDragOffset = -30000;
inline constexpr size_t kCaptureShifts = 24;

class CRTPlot {
public:
    // Builds the colour table and reads the two options from the profile.
    CRTPlot();
    // Writes the two options back.
    ~CRTPlot();
    CRTPlot(const CRTPlot&) = delete;
    CRTPlot& operator=(const CRTPlot&) = delete;

    void Paint(ui::DeviceContext& dc);
    // Places what the mouse mode asks for; returns the mode handled, 0 when
    // the click started or ended a drag (or placed nothing), -1 for a trigger
    // position while the trigger mode is not kept.
    int32_t OnClick(int x, int y);
    void SnapToMarkers(int32_t& position) const;
    void SelectCapture(uint8_t position);
    // Inverts the dragged capture's outline at a pixel offset; twice removes it.
    void DrawDragPreview(ui::DeviceContext& dc, int32_t offset);
    int32_t GetTimeDistance() const;

    // The ten markers that clicks in modes 10 to 19 set: those of the selected
    // capture, which the plot holds so they never dangle; null when none.
    int32_t* SelectedMarkers() { return m_spSelectedCapture ? m_spSelectedCapture->m_Markers.data() : nullptr; }
    const std::shared_ptr<RTCurveData>& SelectedMarkersCapture() const { return m_spSelectedCapture; }
    void SetSelectedMarkersCapture(std::shared_ptr<RTCurveData> capture) { m_spSelectedCapture = std::move(capture); }
    // The span shown: the view's width when zoomed, else the plot span; at least 1.
    int32_t Span() const;

    // Values per decimation step for a span: span / 500, at least 1, rounded
    // up to even (and to a multiple of 3 with three values per sample).
    static int32_t DecimationStep(int32_t span, uint8_t valuesPerSample);
    // The time axis's tick step for the total it spans.
    static int32_t TickStep(int32_t total);

    int32_t m_nLeft = 0;
    int32_t m_nBottom = 0;
    int32_t m_nWidth = 0, m_nHeight = 0;
    int32_t m_nViewStart = 0, m_nViewEnd = 0;
    double m_dXScale = 1.0;
    double m_dYScale = 1.0;
    uint8_t m_bZoomDragActive = 0;
    int32_t m_nZoomDragX = 0;
    int32_t m_nLastZoomRectX = 0;
    int32_t m_nPrevViewStart = 0;
    int32_t m_nZeroY = 0;
    std::unique_ptr<stRTColours> m_pColours;
    int32_t m_nYRange = 5000;
    int32_t m_nLeftMargin = 0;
    int32_t m_nMouseMode = -1;
    uint8_t m_bTimeAxisMs = 1;
    uint32_t m_nSnapToTimeMarkers = 0;
    int32_t m_nDraggedCapture = -1;
    int32_t m_nDragOffset = kNoDragOffset;
    int32_t m_nCaptureDragStartX = 0;
    uint8_t m_bShowAllCurvePulses = 0;
    uint8_t m_bZoomed = 0;
    uint8_t m_nChannel = 0;
    std::shared_ptr<CRTCurves> m_spCurves;
    std::array<int32_t, kCaptureShifts> m_CaptureShift{};
    double m_dTimeFactor = 1.0;
    int32_t m_nSelStart = -1, m_nSelEnd = -1;
    int32_t m_nTriggerPos = -1;
    int32_t m_nCursor = -1;
    int32_t m_nTimeMarkerA = -1, m_nTimeMarkerB = -1;
    int32_t m_nTriggerLevel = -1;
    uint8_t m_bKeepTriggerMode = 0;
    uint8_t m_nViewMode = 0;  // 0 first trace, 1 second trace, 2 both
    stRTGraphSettings* m_pGraphSettings = nullptr;
    int32_t m_nPlotSpan = 1;
    uint8_t m_nValuesPerSample = 1;
    uint8_t m_nSelectedMarkerPair = 255;
    uint8_t m_nSelectedCapture = 0;

private:
    std::shared_ptr<RTCurveData> m_spSelectedCapture;
};
