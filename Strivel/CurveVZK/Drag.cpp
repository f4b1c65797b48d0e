// Region editing by drag, for a host that forwards its mouse events: a press
// selects or deselects, moves preview the drag, the release writes the new
// bounds into the post-analysis record and announces them.

#include <QWidget>

#include <cmath>

#include "Platform/Ui/ActiveView.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Strivel/CurveVZK/CurveVZK.h"

namespace {

// Turns a mouse drag into new per mille bounds or a new level. The press just selects or deselects
// a region, and moves store the pointer and ask for a repaint. The release does the work from the
// press point, the drag mode and the drag's starting rectangle: it changes a working copy of the
// bounds, lets Holds judge it, and then writes the record and announces it. A press point of (0,
// 0) stands for no press.
constexpr int kPerMilleMax = 990;
constexpr int kRegionMinWidth = 10;
constexpr int kLevelMinSpan = 10;

// Per mille moved for `pixels`, at `perMille` over `span` pixels; 0 when the
// span gives no scale.
int PixelsToPerMille(int pixels, int span, int perMille) {
    if (span == 0 || perMille == 0) return 0;
    // 200 pixels showing 100 per mille make 2 pixels each, so 25 pixels give 12.5, cut to 12, and
    // -25 give -12.
    const double v = pixels / (double(span) / perMille);
    return std::isfinite(v) ? int(std::trunc(v)) : 0;
}

struct Bounds {
    int start[3];
    int end[3];
};

// A drag result the record can hold: every region window inside 0 to 990 and
// at least 10 wide (a region moved along by the full amount could leave it,
// and its 16-bit bounds would wrap).
bool Holds(const Bounds& b, const stPostAnalysisBlock& pa) {
    for (int i = 0; i < 3; ++i) {
        // Other methods are passed over, as the drag loop doesn't move those regions either.
        if (pa.method[i] != 2) continue;
        if (b.start[i] < 0 || b.end[i] > kPerMilleMax || b.end[i] - b.start[i] < kRegionMinWidth) return false;
    }
    return true;
}

}  // namespace

int CCurveVZK::OnLButtonDown(uint32_t, QPoint* point) {
    // -2 tells a refused press from -1, a press that leaves nothing selected.
    if (m_bLearning || m_bEditEnabled == 0) return -2;
    m_bPressToggle = !m_bPressToggle;
    // While a region is selected, a press anywhere deselects it; choosing another label takes a
    // second press.
    if (m_nSelectedRegion == kNoRegion) {
        m_nSelectedRegion = point ? HitTestLabel(point) : kNoRegion;
        return m_nSelectedRegion == kNoRegion ? -1 : int(m_nSelectedRegion);
    }
    m_nSelectedRegion = kNoRegion;
    return -1;
}

int CCurveVZK::OnMouseMove(uint32_t, int, QPoint* point) {
    if (m_nSelectedRegion == kNoRegion || m_ptPress.x() == 0 || m_ptPress.y() == 0 || !point) return 0;
    m_ptDrag = *point;
    m_bDragging = 1;
    if (auto* view = qobject_cast<QWidget*>(ui::ActiveView())) view->update();
    return 0;
}

int CCurveVZK::OnLButtonUp(uint32_t, QPoint* point) {
    // Cleared ahead of the early returns, so the preview ends whatever becomes of the release.
    m_bDragging = 0;
    if (m_ptPress.isNull() || !point) return 0;
    // The local pointer keeps the record alive through SendConfig, even if the slot is given
    // another record meanwhile.
    const std::shared_ptr<CObjConfigPostAnalysis> record = m_spPostAnalysis;
    if (!record) return 0;
    auto& pa = record->m_Block;
    const int s = m_nSelectedRegion;
    const bool linked = m_nUnitMode < 3;

    if (s <= 2 && (m_nDragMode == DRAG_MOVE || m_nDragMode == DRAG_START || m_nDragMode == DRAG_END)) {
        const int dx = point->x() - m_ptPress.x();
        // The starting rectangle's width stands for the region's width: 200 pixels for a region
        // from 300 to 400 make a drag of 20 pixels worth 10.
        int delta = PixelsToPerMille(dx, m_rcDragStart.Width(), pa.regionTo[s] - pa.regionFrom[s]);
        if (dx != 0 && delta != 0) {
            Bounds b;
            for (int i = 0; i < 3; ++i) {
                b.start[i] = pa.regionFrom[i];
                b.end[i] = pa.regionTo[i];
            }
            int order[3] = {0, 1, 2};
            int visits = 3;
            if (!linked) {
                order[0] = s;
                visits = 1;
            } else if (m_nDragMode == DRAG_MOVE && dx > 0) {
                // A linked move to the right begins with the last region, which meets 990 first.
                // Its end at 970 cuts a delta of 30 to 20, and the regions visited after it then
                // move by 20 too.
                order[0] = 2;
                order[2] = 0;
            }
            for (int k = 0; k < visits; ++k) {
                const int i = order[k];
                if (pa.method[i] != 2) continue;
                if (m_nDragMode == DRAG_START) {
                    int ns = b.start[i] + delta;
                    if (ns < 0) {
                        // Takes the overshoot off delta for the later steps: start 20 with delta
                        // -50 gives -30, so delta becomes -20 and the start 0.
                        delta += -ns;
                        ns = 0;
                    } else {
                        ns = std::min(ns, b.end[i] - kRegionMinWidth);
                    }
                    if (i == s) b.start[i] = ns;
                    else if (i < s) b.start[i] += delta, b.end[i] += delta;
                } else if (m_nDragMode == DRAG_MOVE) {
                    int ns = b.start[i] + delta, ne = b.end[i] + delta;
                    if (ne < kPerMilleMax + 1) {
                        if (ns < 0) {
                            // Stopping at 0 shortens the move instead of the region, so the end
                            // drops by the old start and the width is kept.
                            delta = -b.start[i];
                            ne = b.end[i] - b.start[i];
                            ns = 0;
                        }
                    } else {
                        delta = kPerMilleMax - b.end[i];
                        ns = b.start[i] + delta;
                        ne = kPerMilleMax;
                    }
                    b.start[i] = ns;
                    b.end[i] = ne;
                } else {
                    int ne = b.end[i] + delta;
                    // The dragged end stays between its start plus 10 and 990.
                    if (ne < kPerMilleMax + 1) ne = std::max(ne, b.start[i] + kRegionMinWidth);
                    else ne = kPerMilleMax;
                    if (i == s) b.end[i] = ne;
                    else if (i > s) b.start[i] += delta, b.end[i] += delta;
                }
            }
            // A drag whose result the record cannot hold changes nothing.
            if (Holds(b, pa)) {
                for (int i = 0; i < 3; ++i) {
                    pa.regionFrom[i] = uint16_t(b.start[i]);
                    pa.regionTo[i] = uint16_t(b.end[i]);
                }
                SendConfig(record->m_nIndex);
            }
        }
    } else if (s <= 2 && m_nDragMode == DRAG_LEVEL) {
        const int dy = point->y() - m_ptPress.y();
        const int lo = pa.peakLow[s], hi = pa.peakHigh[s];
        const int step = PixelsToPerMille(dy, m_rcDragStart.Height(), hi - lo);
        if (dy != 0 && step != 0) {
            // Screen y grows downwards, so a drag down lowers the level. With level 200, limit 600
            // and a height of 200 pixels, 50 pixels down are 100 per mille and give 100; a long
            // drag up stops at 590.
            const int nv = std::max(0, std::min(lo - step, hi - kLevelMinSpan));
            // Linked regions share one level, taken from the selected region.
            for (int i = 0; i < 3; ++i)
                if (linked || i == s) pa.peakLow[i] = uint16_t(nv);
            SendConfig(record->m_nIndex);
        }
    }
    m_ptPress = QPoint(0, 0);
    return 0;
}
