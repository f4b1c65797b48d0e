// The operator program's side of a curve display object: construction, the
// record slots, the editing right, stepping of the selected region and the
// hit tests. Shared by the host and every display module (StrivelCurveBase).

#include "Shared/Contracts/CurveBase.h"

#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "Platform/Registry.h"
#include "Platform/Trace.h"
#include "Platform/Ui/ActiveView.h"
#include "Platform/Ui/Fonts.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"

namespace {

// Keeps the selection, step size and records that region editing works on, and turns key-like
// commands into changes of per mille bounds. AdjustRegion is the entry: a select stores the
// region, a step command stores the step size, and the later commands read both. LinkedRegions
// picks from the unit mode whether neighbours share their boundaries (StepLinked) or stand alone
// (StepIndependent). Accepted steps write straight into the shared post-analysis record, and
// SendConfig then tells the active view which record changed. SetEditable drops the selection, so
// a select has to come again after it.
constexpr const char* kRegistryKey = "Software\\Vexum Inc\\Strivel\\";
constexpr const char* kHideBarsValue = "HideBars";
constexpr size_t kRegistryTextMax = 2048;

// Upper limit for a region's end when it steps to the right; an end at 988 refuses a step of 5.
constexpr int kPerMilleMax = 990;
// Smallest distance between a region's start and end, used as well between its level and its
// limit.
constexpr int kRegionMinWidth = 10;

// Leading decimal digits (with an optional sign), 0 when there are none.
int32_t LeadingInteger(const std::string& text) { return int32_t(std::strtol(text.c_str(), nullptr, 10)); }

// Unit modes in which one region's end is the next one's start, so that a step has to move both.
bool LinkedRegions(uint8_t unitMode) { return unitMode <= 3 || unitMode == 21 || unitMode == 22; }

}  // namespace

// The escapement, in tenths of a degree (900 is a quarter turn), is stored beside the font and not
// applied to it; drawing code has to do the turning.
CurveFont MakeCurveFont(int height, int escapement) {
    CurveFont f;
    f.font = ui::MakeFont(height, ui::FW_NORMAL, "MS Shell Dlg");
    f.escapement = escapement;
    return f;
}

CCurveBase::CCurveBase() {
    std::fill(std::begin(m_anMarkers), std::end(m_anMarkers), -1);
    m_rgnPlot = QRect(0, 0, 50, 50);
    m_fontVertical = MakeCurveFont(16, 900);
    m_fontNormal = MakeCurveFont(16, 0);
    m_fontLarge = MakeCurveFont(80, 0);
    m_lfLarge.lfHeight = 80;

    // A missing registry value reads as "0", and so does text that doesn't begin with a number.
    std::string text = platform::RegistryReadString(kRegistryKey, kHideBarsValue).value_or("0");
    if (text.size() > kRegistryTextMax - 1) text.resize(kRegistryTextMax - 1);
    m_nHideBars = LeadingInteger(text);
}

CCurveBase::~CCurveBase() = default;

// Default answer for a display without mouse editing; CCurveVZK overrides press, move and release
// but keeps this double click.
int CCurveBase::OnLButtonDown(uint32_t, QPoint*) { return -1; }
int CCurveBase::OnLButtonDblClk(uint32_t, QPoint*) { return -1; }
int CCurveBase::OnMouseMove(uint32_t, int, QPoint*) { return -1; }
int CCurveBase::OnLButtonUp(uint32_t, QPoint*) { return -1; }

// Applies offset and gain first, then the display factor: offset 2, gain 0.5 and factor 10 turn
// raw 100 into 10 * (2 + 50) = 520. Offset and gain come from the scale record when there is one,
// the factor from the display record in either case. Without a display record the raw value comes
// back, even if a scale is set.
double CCurveBase::ToDisplayForce(double raw) const {
    if (!m_spDisplayUnits) return raw;
    const CObjConfigGUI& units = m_spScale ? *m_spScale : *m_spDisplayUnits;
    const double factor = m_spDisplayUnits->GetDouble(3);
    return factor * (units.GetDouble(11) + raw * units.GetDouble(10));
}

// With no active view the announcement is dropped, though the caller's change to the record stays.
void CCurveBase::SendConfig(ui::LPARAM lParam) {
    platform::DebugTrace("SendConfig(UINT iMessageID)");
    QObject* view = ui::ActiveView();
    if (!view) return;
    ui::SendMessage(view, UM_CONFIG_CHANGED, UM_CONFIG_CHANGED, lParam);
}

void CCurveBase::SetRecords(std::shared_ptr<CObjConfigPostAnalysis> postAnalysis,
                            std::shared_ptr<CObjConfigGUI> display, RecordPtr distanceCapture,
                            RecordPtr timeCapture, std::shared_ptr<CObjConfigDevice> unitSettings) {
    m_spPostAnalysis = std::move(postAnalysis);
    m_spDisplayUnits = std::move(display);
    // The distance record goes into m_spCapture2 and the time record into m_spCapture;
    // StepLinked's limits depend on which of the two is present.
    m_spCapture2 = std::move(distanceCapture);
    m_spCapture = std::move(timeCapture);
    m_spUnitSettings = std::move(unitSettings);
}

void CCurveBase::SetPostAnalysis(std::shared_ptr<CObjConfigPostAnalysis> record) {
    m_spPostAnalysis = std::move(record);
}

void CCurveBase::SetDisplayRecord(std::shared_ptr<CObjConfigGUI> record) { m_spDisplayUnits = std::move(record); }

void CCurveBase::SetDistanceCapture(RecordPtr record) { m_spCapture2 = std::move(record); }

// Selection and measuring permission are cleared when editing is switched on as well as off; a
// measurement in progress ends only when it is switched off.
void CCurveBase::SetEditable(uint8_t editable) {
    m_bEditEnabled = editable;
    m_nSelectedRegion = kNoRegion;
    m_bMeasureEnabled = 0;
    if (editable == 0) {
        m_nMeasureLast = 0;
        m_bMeasuring = 0;
    }
}

uint8_t CCurveBase::HitTestLabel(const QPoint* point) const {
    if (!point || !m_spPostAnalysis) return kNoRegion;
    // The lowest region wins where label rectangles overlap, and regions with another method can't
    // be hit.
    for (uint8_t i = 0; i < 3; ++i) {
        const uint8_t method = m_spPostAnalysis->m_Block.method[i];
        if ((method == 2 || method == 100) && m_rcRegions[i].Contains(*point)) return i;
    }
    return kNoRegion;
}

// The right edge counts as inside and the bottom edge does not: with left 10 and width 100, x =
// 110 hits; with top 0 and height 50, y = 50 misses.
bool CCurveBase::HitTestPanel(const QPoint* point) const {
    if (!point) return false;
    const auto& r = m_rcPanel;
    return point->x() >= r.left && point->x() <= r.left + r.width && point->y() >= r.top &&
           point->y() < r.top + r.height;
}

namespace {

// The region fields of the post-analysis block as whole numbers, written back
// only when a step is accepted.
struct Regions {
    // A reference, so a copy of Regions passed by value still writes into the record itself.
    stPostAnalysisBlock& b;
    int Start(int i) const { return b.regionFrom[i]; }
    int End(int i) const { return b.regionTo[i]; }
    int Level(int i) const { return b.peakLow[i]; }
    int Limit(int i) const { return b.peakHigh[i]; }
    // The narrowing checks nothing: -5 would be stored as 65531, so range tests belong before the
    // call.
    void SetStart(int i, int v) { b.regionFrom[i] = uint16_t(v); }
    void SetEnd(int i, int v) { b.regionTo[i] = uint16_t(v); }
    void SetLevel(int i, int v) { b.peakLow[i] = uint16_t(v); }
    // Equal shifts keep the widths and the shared boundaries, which is why the caller tests just
    // the first start and the last end.
    void ShiftAll(int delta) {
        for (int i = 0; i < 3; ++i) {
            SetStart(i, Start(i) + delta);
            SetEnd(i, End(i) + delta);
        }
    }
};

// What a step did: the answer, and whether the record changed.
struct StepResult {
    // The new value after an accepted step, -2 for a move of whole regions whether or not it was
    // accepted, -1 when there is nothing to report.
    int answer = -1;
    bool changed = false;
};

// Direction 1 lowers a bound and 4 raises it, 2 raises the level and 3 lowers it, and 0 chooses a
// bound for editing. A selection s of -1 means none, and has to be caught before s is used as an
// index.
StepResult StepLinked(Regions r, int s, uint8_t kind, uint8_t direction, int step, uint8_t unitMode,
                      bool hasDistance, bool hasTime, uint8_t& editState) {
    switch (kind) {
    case ADJ_REGION: {
        StepResult res{-2, false};
        // Moves the three regions together, so it needs no selection.
        if (direction == 1 && r.Start(0) - step >= 0) {
            r.ShiftAll(-step);
            res.changed = true;
        } else if (direction == 4 && r.End(2) + step <= kPerMilleMax) {
            r.ShiftAll(step);
            res.changed = true;
        }
        // Neither 1 nor 4, so a following select answers -1 instead of a bound. It is set even
        // when the move was refused.
        editState = 0xFF;
        return res;
    }
    case ADJ_START: {
        if (direction == 0) {
            // Remembers that starts are being edited: the next select answers with the chosen
            // region's start.
            editState = 1;
            return {s >= 0 ? r.Start(s) : -1, false};
        }
        if (s < 0) return {};
        int n = 0;
        bool ok = false;
        if (direction == 1) {
            n = r.Start(s) - step;
            ok = n >= 30;
        } else if (direction == 4) {
            n = r.Start(s) + step;
            const int last = hasDistance ? 900 : 980;
            // Either test is enough. Region 2 in unit modes below 10 is bound by position;
            // otherwise the region must stay 10 wide, and with a distance record that way is open
            // in unit mode 1 alone. For region 1 ending at 500 without that record, 490 is
            // accepted and 495 refused.
            ok = (s == 2 && unitMode < 10 && n <= last) ||
                 ((!hasDistance || unitMode == 1) && r.End(s) - n >= kRegionMinWidth);
        }
        if (!ok) return {};
        r.SetStart(s, n);
        // The previous region's end follows, so no gap or overlap opens at the shared boundary.
        if (s >= 1) r.SetEnd(s - 1, n);
        return {n, true};
    }
    case ADJ_LEVEL: {
        if (s < 0) return {};
        const int level = r.Level(s);
        // With the limit at 300, a level of 285 may step by 5 to 290, but not on to 295.
        if (direction == 2 && r.Limit(s) - (level + step) >= kRegionMinWidth) {
            r.SetLevel(s, level + step);
            return {level + step, true};
        }
        if (direction == 3 && level - step >= 0) {
            r.SetLevel(s, level - step);
            return {level - step, true};
        }
        return {};
    }
    case ADJ_END: {
        if (direction == 0) {
            editState = 4;
            return {s >= 0 ? r.End(s) : -1, false};
        }
        if (s < 0) return {};
        int n = 0;
        bool ok = false;
        if (direction == 1) {
            n = r.End(s) - step;
            // Regions 0 and 1 need their width. Region 2 depends on the records: 200 to 900 with a
            // time record, or the minimum width with a distance record; with neither it can't step
            // left.
            if (s < 2) ok = n - r.Start(s) >= kRegionMinWidth;
            else ok = (hasTime && n >= 200 && n <= 900) || (hasDistance && n - r.Start(s) >= kRegionMinWidth);
        } else if (direction == 4) {
            n = r.End(s) + step;
            // The order matters: the 990 cap holds in unit modes 21 and 22 too, which then skip
            // the time and neighbour tests.
            if (n > kPerMilleMax) ok = false;
            else if (unitMode == 21 || unitMode == 22) ok = true;
            else if (hasTime && n > 900) ok = false;
            // The boundary is shared with the next region's start: that region keeps its width.
            else ok = s == 2 || r.End(s + 1) - n >= kRegionMinWidth;
        }
        if (!ok) return {};
        r.SetEnd(s, n);
        if (s <= 1) r.SetStart(s + 1, n);
        return {n, true};
    }
    default:
        return {};
    }
}

// Touches the selected region alone, so regions may overlap or leave gaps. Several refused steps
// answer the value still in force instead of -1.
StepResult StepIndependent(Regions r, int s, uint8_t kind, uint8_t direction, int step, uint8_t& editState) {
    if (kind == ADJ_START && direction == 0) {
        editState = 1;
        return {s >= 0 ? r.Start(s) : -1, false};
    }
    if (s < 0) return {};
    switch (kind) {
    case ADJ_REGION:
        if (direction == 1 && r.Start(s) - step >= 0) {
            r.SetStart(s, r.Start(s) - step);
            r.SetEnd(s, r.End(s) - step);
            return {-2, true};
        }
        if (direction == 4 && r.End(s) + step <= kPerMilleMax) {
            r.SetStart(s, r.Start(s) + step);
            r.SetEnd(s, r.End(s) + step);
            return {-2, true};
        }
        return {-2, false};
    case ADJ_START:
        if (direction == 1) {
            // The start may go down to 0 here, where linked regions stop at 30.
            if (r.Start(s) - step < 0) return {};
            r.SetStart(s, r.Start(s) - step);
            return {r.Start(s), true};
        }
        if (direction == 4) {
            if (r.End(s) - (r.Start(s) + step) < kRegionMinWidth) return {r.Start(s), false};
            r.SetStart(s, r.Start(s) + step);
            return {r.Start(s), true};
        }
        return {};
    case ADJ_LEVEL:
        if (direction == 2 && r.Limit(s) - (r.Level(s) + step) >= kRegionMinWidth) {
            r.SetLevel(s, r.Level(s) + step);
            return {r.Level(s), true};
        }
        if (direction == 3 && r.Level(s) - step >= 0) {
            r.SetLevel(s, r.Level(s) - step);
            return {r.Level(s), true};
        }
        return {r.Level(s), false};
    case ADJ_END:
        if (direction == 1 && (r.End(s) - step) - r.Start(s) >= kRegionMinWidth) {
            r.SetEnd(s, r.End(s) - step);
            return {r.End(s), true};
        }
        if (direction == 4 && r.End(s) + step <= kPerMilleMax) {
            r.SetEnd(s, r.End(s) + step);
            return {r.End(s), true};
        }
        return {r.End(s), false};
    default:
        return {};
    }
}

}  // namespace

int CCurveBase::AdjustRegion(uint8_t kind, uint8_t direction) {
    if (kind == ADJ_SELECT) {
        // For a select, the direction carries the region number; values above 2 deselect.
        m_nSelectedRegion = direction <= 2 ? direction : kNoRegion;
        int answer = -1;
        if (m_spPostAnalysis && m_nSelectedRegion != kNoRegion) {
            const auto& b = m_spPostAnalysis->m_Block;
            if (m_nEditState == 1) answer = b.regionFrom[m_nSelectedRegion];
            else if (m_nEditState == 4) answer = b.regionTo[m_nSelectedRegion];
        }
        if (auto* view = qobject_cast<QWidget*>(ui::ActiveView())) view->update();
        return answer;
    }
    if (kind == ADJ_STEP) {
        // Directions 2 and 3 choose steps of 10 and 50, and other values choose 5.
        m_nStep = direction == 2 ? 10 : direction == 3 ? 50 : 5;
        return -1;
    }
    if (kind < ADJ_REGION || kind > ADJ_STEP) return -1;
    m_nLastAdjustKind = kind;
    if (!m_spPostAnalysis) return -1;

    // Folds the no-region value into -1, which the step functions test before indexing.
    const int s = m_nSelectedRegion <= 2 ? m_nSelectedRegion : -1;
    Regions regions{m_spPostAnalysis->m_Block};
    const StepResult res =
        LinkedRegions(m_nUnitMode)
            ? StepLinked(regions, s, kind, direction, m_nStep, m_nUnitMode, m_spCapture2 != nullptr,
                         m_spCapture != nullptr, m_nEditState)
            : StepIndependent(regions, s, kind, direction, m_nStep, m_nEditState);
    // Refused steps and mere choices of a bound send nothing, so the view isn't told of changes
    // that didn't happen.
    if (res.changed) SendConfig(m_spPostAnalysis->m_nIndex);
    return res.answer;
}
