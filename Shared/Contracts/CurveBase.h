#pragma once

// The curve display contract (CurveVZK's GetCurve; LVDTTrace has the same
// one): a display object draws one channel's curves on a panel of the main
// view and offers dragging of the channel's analysis regions. The host fills
// the public fields, calls Draw from its paint code and reads back
// m_rcRegions, m_rgnBanner and m_nLearnState for its hit tests. The
// non-virtual members (records, editing rights, region stepping, hit tests)
// are the operator program's own; they live in the StrivelCurveBase library
// that both the host and every display module link.
//
// Every operation runs on the host's GUI thread. The objects are deleted by
// the host, through the virtual destructor, before it unloads the module.

#include <QFont>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <memory>

#include "Platform/Export.h"
#include "Platform/Ui/Messages.h"
#include "Shared/Dialogs/LanguageTable.h"

class CObjConfig;
class CObjConfigDevice;
class CObjConfigGUI;
class CObjConfigPostAnalysis;
class CObjCurveBase;

namespace ui {
class DeviceContext;
}

// A rectangle bounded by (left, top) inclusive and (right, bottom) exclusive.
struct CurveRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool Contains(QPoint p) const { return p.x() >= left && p.x() < right && p.y() >= top && p.y() < bottom; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const CurveRect&) const = default;
};

// The panel in view coordinates.
struct CurvePanelRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const CurvePanelRect&) const = default;
};

// How a display font was made: height (> 0 cell height in pixels), rotation
// in tenths of a degree, weight, pitch-and-family and face.
struct CurveFontDesc {
    int32_t lfHeight = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 400;
    uint8_t lfPitchAndFamily = 0x20;
    const char* lfFaceName = "MS Shell Dlg";
};

// A font of the display with its rotation (0 upright, 900 reading upwards).
struct CurveFont {
    QFont font;
    int32_t escapement = 0;
};

// A display font of `height` pixels (cell height) of "MS Shell Dlg", weight
// 400, rotated by `escapement` tenths of a degree.
STRIVEL_API CurveFont MakeCurveFont(int height, int escapement);

// Adjustment kinds of AdjustRegion.
enum : uint8_t {
    ADJ_REGION = 1,
    ADJ_START = 2,
    ADJ_LEVEL = 3,
    ADJ_END = 4,
    ADJ_SELECT = 5,
    ADJ_STEP = 6,
};

// Drag modes (m_nDragMode).
enum : uint8_t {
    DRAG_MOVE = 1,
    DRAG_START = 2,
    DRAG_LEVEL = 3,
    DRAG_END = 4,
};

// Status bits of Draw.
enum : uint8_t {
    CURVE_STATUS_PAUSED = 0x01,
    CURVE_STATUS_LOADING = 0x02,
    CURVE_STATUS_WAITING_HPX = 0x04,
    CURVE_STATUS_MARKER_MODE = 0x08,
    CURVE_STATUS_NO_HPX_WAIT = 0x10,
    CURVE_STATUS_NO_SENSOR = 0x20,
    CURVE_STATUS_DOWNTIME = 0x40,
};

constexpr uint8_t kNoRegion = 255;
constexpr int32_t kCurveVZKDisplayKind = 1;

class STRIVEL_API CCurveBase {
public:
    using RecordPtr = std::shared_ptr<CObjConfig>;
    using CurvePtr = std::shared_ptr<CObjCurveBase>;

    CCurveBase();
    CCurveBase(const CCurveBase&) = delete;
    CCurveBase& operator=(const CCurveBase&) = delete;

    // The virtual operations, in this order.
    virtual ~CCurveBase();
    // Paints the panel m_rcPanel onto `dc`. `learning`: learn curves are being
    // collected; `channelState` 10 = no usable reference yet, 90 = learning
    // failed; `noTopBar` removes the top margin; `reference` and `run` may be
    // empty; `channel` zero-based; `statusBits` CURVE_STATUS_*; `sideBar` the
    // host's layout mode (1 = CDA-L side bar); `percentBase` divisor of the
    // side bar's event percentage (-1 = no figure).
    virtual void Draw(ui::DeviceContext* dc, uint8_t learning, uint32_t channelState, uint8_t noTopBar,
                      CurvePtr reference, CurvePtr run, int learnCurvesRequired, uint8_t channel,
                      uint8_t statusBits, uint8_t sideBar, int percentBase) = 0;
    // Mouse operations for a host that forwards its mouse events; the base
    // answers -1 to each.
    virtual int OnLButtonDown(uint32_t flags, QPoint* point);
    virtual int OnLButtonDblClk(uint32_t flags, QPoint* point);
    virtual int OnMouseMove(uint32_t flags, int unused, QPoint* point);
    virtual int OnLButtonUp(uint32_t flags, QPoint* point);

    // Force in pounds-force to display units: F x (offset + raw x gain), with
    // gain and offset of m_spScale when set, else of m_spDisplayUnits;
    // unchanged without m_spDisplayUnits.
    double ToDisplayForce(double raw) const;

    // Sends UM_CONFIG_CHANGED (wParam 1224, this lParam) to the main frame's
    // active view and waits for it; nothing without an active view.
    void SendConfig(ui::LPARAM lParam);

    // The five record slots: post-analysis, display and units, capture of
    // container slot 2 (distance), capture of slot 1 (time), unit settings.
    void SetRecords(std::shared_ptr<CObjConfigPostAnalysis> postAnalysis, std::shared_ptr<CObjConfigGUI> display,
                    RecordPtr distanceCapture, RecordPtr timeCapture, std::shared_ptr<CObjConfigDevice> unitSettings);
    void SetConfigRecords(std::shared_ptr<CObjConfigPostAnalysis> postAnalysis, std::shared_ptr<CObjConfigGUI> display,
                          RecordPtr distanceCapture, RecordPtr timeCapture,
                          std::shared_ptr<CObjConfigDevice> unitSettings) {
        SetRecords(std::move(postAnalysis), std::move(display), std::move(distanceCapture), std::move(timeCapture),
                   std::move(unitSettings));
    }
    void SetPostAnalysis(std::shared_ptr<CObjConfigPostAnalysis> record);
    void SetDisplayRecord(std::shared_ptr<CObjConfigGUI> record);
    void SetDisplayUnits(std::shared_ptr<CObjConfigGUI> record) { SetDisplayRecord(std::move(record)); }
    void SetDistanceCapture(RecordPtr record);
    void SetCapture2(RecordPtr record) { SetDistanceCapture(std::move(record)); }

    // Region editing right: clears the selection and the drag mark; with 0
    // also the drag position and the hover mark.
    void SetEditable(uint8_t editable);
    void SetEditEnabled(uint8_t enabled) { SetEditable(enabled); }

    // Steps the selected region (ADJ_*) of the post-analysis record and
    // announces an accepted change with SendConfig. Answers the new value,
    // -1 for a refused or impossible step, -2 after ADJ_REGION.
    int AdjustRegion(uint8_t kind, uint8_t direction);

    // The region (0 to 2) whose rectangle in m_rcRegions holds the point and
    // whose method is 2 or 100; kNoRegion when none or without a post-analysis record.
    uint8_t HitTestLabel(const QPoint* point) const;
    // Left and right edges inside, top inside, bottom outside.
    bool HitTestPanel(const QPoint* point) const;

    // The public fields, in this order.
    std::shared_ptr<CObjConfigPostAnalysis> m_spPostAnalysis;
    std::shared_ptr<CObjConfigGUI> m_spDisplayUnits;
    RecordPtr m_spCapture2;   // distance capture (container slot 2): held, not drawn from
    RecordPtr m_spCapture;    // time capture (container slot 1): sample count, threshold
    std::shared_ptr<CObjConfigDevice> m_spUnitSettings;
    std::shared_ptr<CObjConfigGUI> m_spScale;  // channel 1's units for machine type 1
    int32_t m_anMarkers[10];
    int32_t m_nHideBars = 0;
    CurvePanelRect m_rcPanel;
    uint8_t m_bEditEnabled = 0;
    uint8_t m_nSelectedRegion = kNoRegion;
    CurveFont m_fontVertical;
    CurveFont m_fontNormal;
    CurveFont m_fontLarge;
    CurveFontDesc m_lfLarge;
    uint8_t m_bMeasuring = 0;        // the hover mark of the host's dragging
    QPoint m_ptGesture;
    int32_t m_nGestureState = 0;     // 1 pressed, 0 idle; the draw resets it
    int32_t m_nMeasureLast = 0;      // the drag position of the host's dragging
    uint8_t m_bMeasureEnabled = 0;   // the drag mark of the host's dragging
    int32_t m_nLearnProgress = 0;
    QRect m_rgnPlot;
    uint8_t m_bMarkerMode = 0;
    CurveRect m_rcRegions[3];
    CurveRect m_rcDragStart;
    int32_t m_nGridSub = 5;
    int32_t m_nGridMajor = 7;
    int32_t m_nGridLabelStep = 3;
    int32_t m_nDisplayKind = kCurveVZKDisplayKind;
    uint8_t m_bRunView = 0;
    uint8_t m_bPressToggle = 0;
    uint8_t m_nUnitMode = 1;
    uint8_t m_bDatabaseView = 0;
    uint8_t m_nDragMode = DRAG_MOVE;
    QPoint m_ptPress;
    QPoint m_ptHold;
    CLanguageTable* m_pLanguage = nullptr;  // lent by the host; null = English texts
    uint8_t m_nLearnState = 0;
    uint16_t m_nConfirmTimeMs = 30000;
    QRect m_rgnBanner;               // empty until a learn banner is drawn

    // State of the host's region stepping.
    uint8_t m_nEditState = 0xFF;     // 1 start, 4 end, 0xFF none
    int32_t m_nStep = 5;             // per mille: 5, 10 or 50
    uint8_t m_nLastAdjustKind = ADJ_REGION;
};

// The display module's factory: a new display object, or null when it cannot
// be made. The caller owns it and deletes it before unloading the module.
using GetCurveFn = CCurveBase*();
constexpr const char* kCurveVZKModule = "CurveVZK";
constexpr const char* kGetCurveExport = "GetCurve";

// The host's hit tests under their panel names.
namespace CCurvePanel {
inline uint8_t HitTest(const CCurveBase& display, QPoint point) { return display.HitTestLabel(&point); }
inline bool HitTestArea(const CCurveBase& display, QPoint point) { return display.HitTestPanel(&point); }
}  // namespace CCurvePanel
