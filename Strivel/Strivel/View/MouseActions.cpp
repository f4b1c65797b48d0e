// The touch screen's presses on the main screen: the corner areas of the top
// bar, the curve panels (a one-second hold arms region editing), the trend
// layout's button column (tolerance steps, accept, cancel, typed entry), the
// double-click that picks the tolerance value on a trend chart, the
// automatic logout and the view's permission refresh.
//
// The "+" and "-" buttons step once when pressed and then every 200 ms on a
// timer while the button is held; no nested message loop runs.

#include "CommView.h"

#include <QMouseEvent>

#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Platform/Ui/ActiveView.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/View/MainMenu.h"

namespace {

// Reach in pixels on either side of a region edge; the comparison in Within is strict, so an edge
// at 300 is hit from 281 to 319.
constexpr int kDragBand = 20;

// The message goes to the view that is active at the time of the press, and to the fallback only
// when there is none.
void PostToActive(QObject* fallback, unsigned id, ui::WPARAM w, ui::LPARAM l) {
    QObject* v = ui::ActiveView();
    ui::PostMessage(v ? v : fallback, id, w, l);
}

bool Within(int a, int b) { return a > b - kDragBand && a < b + kDragBand; }

}  // namespace

void CCommView::mousePressEvent(QMouseEvent* e) {
    // A touch is a press with no move before it: the press point counts as
    // where the finger moved to, as a mouse pointer would have.
    if (e->button() == Qt::LeftButton) {
        // Has to run before OnLButtonDown, because it sets m_bPartListHover, which the press
        // handler reads to decide whether the part list was meant.
        OnMouseMove(e->position().toPoint());
        OnLButtonDown(e->position().toPoint());
    }
    QWidget::mousePressEvent(e);
}

void CCommView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) OnLButtonUp();
    QWidget::mouseReleaseEvent(e);
}

void CCommView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) OnLButtonDblClk(e->position().toPoint());
    // The default handler of QWidget calls mousePressEvent, so a double-click also passes through
    // OnLButtonDown after OnLButtonDblClk has run.
    QWidget::mouseDoubleClickEvent(e);
}

void CCommView::mouseMoveEvent(QMouseEvent* e) {
    OnMouseMove(e->position().toPoint());
    QWidget::mouseMoveEvent(e);
}

// The minutes come from byte 20 of the GUI record of channel 0, so a value of 5 gives 300000 ms.
// Without a document or record it is 2 minutes, and a stored 0 gives 0, which RestartLogoutTimer
// takes as no timer to set.
int CCommView::LogoutPeriodMs() const {
    const ObjConfigPtr gui = m_pDoc ? m_pDoc->m_Config.Record(0, CObjConfigContainer::kSlotGUI) : nullptr;
    const int minutes = gui ? gui->GetByte(20) : 2;
    return minutes * 60000;
}

// Called at the start of every handled press, so the period counts from the last touch. Nothing is
// set while nobody is logged in.
void CCommView::RestartLogoutTimer() {
    if (!m_pDoc || !m_pDoc->IsLoggedIn()) return;
    const int period = LogoutPeriodMs();
    if (period > 0) m_Timers.Set(kTimerLogout, period);
}

// Copies the current user's rights into the panels and trends, which work from their own flags. It
// has to run again whenever the user changes, as the automatic logout does.
void CCommView::RefreshPermissions() {
    if (!m_pDoc) return;
    if (CCurveBase* p = m_pPanel[0].get()) {
        const bool allowed = m_pDoc->HasPermission(0x400, 0);
        p->m_bEditEnabled = allowed ? 1 : 0;
        // The selection is dropped even when editing stays allowed, while a measurement in
        // progress is ended only for a user without the right.
        p->m_nSelectedRegion = kNoRegion;
        if (!allowed) {
            p->m_nMeasureLast = 0;
            p->m_bMeasuring = 0;
        }
        p->m_bMeasureEnabled = 0;
    }
    const uint8_t tolerance = m_pDoc->HasPermission(0x800, 0) ? 1 : 0;
    for (auto& t : m_pTrend)
        if (t) {
            t->m_bEditEnabled = tolerance;
            t->Refresh(0);
        }
    PostToMain(UM_NAV_BAR_COMMAND, 10, m_pDoc->IsSupervisor() ? 1 : 0);
    RefreshTrends();
    update();
}

// The areas are tested in a fixed order and most hits return, so an earlier area wins where two
// overlap. A new area must be placed with regard to those above it.
void CCommView::OnLButtonDown(QPoint pt) {
    RestartLogoutTimer();
    if (!m_pDoc) return;
    // While the menu is open it takes the press, and nothing beneath it reacts.
    if (m_pMenu) {
        m_pMenu->OnPressOutside();
        return;
    }
    const int x = pt.x(), y = pt.y();
    const uint8_t u = m_nUnitType;
    const CChannelDataBlock& d = m_pDoc->m_ChannelData;
    const bool hpx1 = m_pDoc->IsHPXLinkOn() && m_pDoc->IsHPXVariant(1);
    const bool single = !m_pDoc->m_nAllChannels || u == 1 || u == 4 || u == 5 || u == 10 || u == 11 || u == 21;
    const int mode = m_nLayoutMode;
    if (single && (mode == 0 || mode == 1 || (mode == 2 && !m_pDoc->IsSingleChannel()))) {
        // In the top 80 pixels, x below 100 is the left corner, 350 to 449 is the centre, and the
        // rest left of 350 is swallowed. From 450 on the press goes on to the tests below. With
        // the exception the left corner posts nothing and ends at the x < 350 test.
        if (y < 80) {
            const bool exception = mode == 2 && u == 10;
            if (x < 100 && !exception) {
                if (hpx1) PostToActive(this, UM_CLOSE_ALL_POPUPS, 0, 0);
                else PostToActive(this, UM_SHOW_SCREEN, 0, 1004);
                return;
            }
            if (x >= 350 && x <= 449) {
                PostToActive(this, UM_SHOW_SCREEN, 0, 1000);
                return;
            }
            if (x < 350) return;
        }
    } else if (mode == 2 && y < 40 && x < 100) {
        if (!hpx1) return;
        PostToActive(this, UM_CLOSE_ALL_POPUPS, 0, 0);
    }

    // The part list under the part name of the top bar.
    const bool paused = d.m_bAllPaused ||
                        (CChannelDataBlock::IsChannel(d.m_nSelectedChannel) && d.m_bPaused[size_t(d.m_nSelectedChannel)]);
    // The hover flag comes from the OnMouseMove call made just before. Once it is set the press
    // ends here, but only one in the top 40 pixels requests the list. Viewer mode, a paused
    // channel or an open log view skip this block.
    if (!m_pDoc->IsViewerMode() && m_bPartListHover && !paused && !d.m_nLogView) {
        m_bPartListHover = m_rcPartList.contains(pt) ? 1 : 0;
        if (y < 40) {
            Post(UM_REQUEST_PART_LIST, 0, 0);
            m_bPartListHover = 0;
        }
        return;
    }
    // This lies inside the centre area of the first branch, which has already returned for such a
    // point, so the picture opens only in layouts where that branch was not taken.
    if (!m_strPartPicture.empty() && x >= 356 && x <= 405 && y >= 1 && y <= 67) {
        ui::SendMessage(this, UM_SHOW_IMAGE, 0, 0);
        return;
    }
    if (u >= 1 && u <= 9 && !d.m_nLogView && m_rcProcessUnstable.contains(pt)) {
        Post(UM_SHOW_PROCESS_UNSTABLE, 0, 0);
        return;
    }

    CCurveBase* panel = m_pPanel[0].get();
    // Applies to unit type 10 only. The split layout ends the press on a hit; the panel and trend
    // layouts ignore the result and carry on with the same press.
    auto cornerToggle = [&] {
        if (u != 10 || !HitCornerButton(pt)) return false;
        update();
        return true;
    };
    if (mode == mainscreen::kPanels) {
        if (!panel) return;
        // With a channel pair the panels only serve as a choice: the first one under the point
        // selects its channel and leads to the split layout. A press beside them does nothing, and
        // region editing is never armed from here.
        if (m_pDoc->UsesChannelPair()) {
            for (int k = 0; k < 3; ++k) {
                CCurveBase* p = m_pPanel[size_t(k)].get();
                if (!p || !CCurvePanel::HitTestArea(*p, pt)) continue;
                m_pDoc->m_ChannelData.m_nSelectedChannel = k;
                m_pDoc->m_nAllChannels = 0;
                OnLayoutScreen(mainscreen::kSplit);
                update();
                return;
            }
            return;
        }
        cornerToggle();
        if (!panel->m_bPressToggle) {
            if (u == 11 || u == 12) return;
            // The hold timer runs from the press. If the finger is lifted first, OnLButtonUp kills
            // it; otherwise ArmRegionEditing runs.
            m_Timers.Set(kTimerRegionHold, kRegionHoldMs);
            // Kept because the timer brings no position; ArmRegionEditing tests this point to find
            // the region that was held.
            panel->m_ptHold = pt;
            return;
        }
        // Armed: the press picks the region and what a drag moves.
        panel->m_ptGesture = pt;
        if (panel->m_nGestureState != 3) panel->m_nGestureState = 1;
        // A press that misses every region keeps the earlier selection, so an edge can still be
        // caught from just outside its region.
        const uint8_t hit = CCurvePanel::HitTest(*panel, pt);
        if (hit != kNoRegion) panel->m_nSelectedRegion = hit;
        const uint8_t r = panel->m_nSelectedRegion;
        // Keeps the index into m_rcRegions within 0 to 2 when no region is selected.
        if (r > 2) return;
        panel->m_ptPress = pt;
        const CurveRect& rc = panel->m_rcRegions[r];
        const auto& unit = panel->m_spUnitSettings;
        const uint8_t kind = unit ? unit->GetByte(0) : 0;
        uint8_t drag = 0;
        // The first match wins: level, then start, then end, then moving the whole region. With
        // left 100 and right 130, a press at x 115 is near both edges and drags the start. The
        // edge tests look at one coordinate only, so an edge is caught at any height.
        if (kind >= 10 && kind <= 19 && Within(y, rc.bottom)) drag = DRAG_LEVEL;
        else if (Within(x, rc.left)) drag = DRAG_START;
        else if (Within(x, rc.right)) drag = DRAG_END;
        else if (hit != kNoRegion) drag = DRAG_MOVE;
        // Command 0 carries the region and command 1 what is dragged. A press just outside a
        // region sends only the second, for the region already selected.
        if (hit != kNoRegion) PostToMain(UM_NAV_BAR_COMMAND, 0, hit);
        if (drag > 0) PostToMain(UM_NAV_BAR_COMMAND, 1, drag);
        return;
    }
    if (mode == mainscreen::kTrends) {
        cornerToggle();
        if (!m_bTrendShown) return;
        const int R = width(), T = 0, B = height();
        // The button column is 60 pixels wide, from 73 to 14 pixels before the right edge; presses
        // elsewhere on the trends do nothing.
        if (x < R - 73 || x >= R - 13) return;
        // The cancel button moves with the height, while accept and typed entry are fixed from the
        // top. At a height of 600 it starts at 356 and ends at 415.
        const int cancelTop = T + 56 + (B - T) / 2;
        if (y >= T + 126 && y < T + 186) {
            AcceptTolerance();
        } else if (y >= cancelTop && y < cancelTop + 60) {
            CancelTolerance();
        } else if (y >= T + 193 && y < T + 253) {
            OnOpenToleranceEntry();
        } else {
            // "+" or "-": one step now, then one every 200 ms while held.
            m_bHoldReleased = 0;
            // Tells OnLButtonUp that there is a hold timer to kill. The point is kept because each
            // tick steps again with the same position, even if the finger slides.
            m_bHoldPending = 1;
            m_ptToleranceHold = pt;
            StepTolerance(x, y);
            m_Timers.Set(kTimerToleranceHold, kToleranceRepeatMs);
        }
        return;
    }
    if (mode == mainscreen::kSplit) {
        if (cornerToggle()) return;
        // A press on the first panel opens the panel layout, and one anywhere else opens the
        // trends.
        const bool onPanel = panel && CCurvePanel::HitTestArea(*panel, pt);
        m_pDoc->m_nAllChannels = 0;
        OnLayoutScreen(onPanel ? mainscreen::kPanels : mainscreen::kTrends);
        update();
    }
}

// The released flag is set whether or not a hold is pending, so a tick that still arrives after
// the release kills the timer instead of stepping.
void CCommView::OnLButtonUp() {
    m_bHoldReleased = 1;
    if (m_bHoldPending) {
        m_bHoldPending = 0;
        m_Timers.Kill(kTimerToleranceHold);
    }
    // Lifting the finger before the hold time is over cancels the arming, so a short tap never
    // starts region editing.
    if (m_pPanel[0] && (m_nLayoutMode == mainscreen::kPanels || m_nLayoutMode == mainscreen::kSplit))
        m_Timers.Kill(kTimerRegionHold);
}

void CCommView::OnMouseMove(QPoint pt) {
    if (!m_pDoc || m_pDoc->IsViewerMode()) return;
    const CChannelDataBlock& d = m_pDoc->m_ChannelData;
    const bool paused = d.m_bAllPaused ||
                        (CChannelDataBlock::IsChannel(d.m_nSelectedChannel) && d.m_bPaused[size_t(d.m_nSelectedChannel)]);
    // The hover flag keeps its last value here; OnLButtonDown makes the same checks before it uses
    // the flag.
    if (paused || d.m_nLogView) return;
    const int32_t before = m_bPartListHover;
    m_bPartListHover = m_rcPartList.contains(pt) ? 1 : 0;
    // For unit type 10 the hover counts only down to y 40, even if the part list rectangle reaches
    // lower.
    if (m_nUnitType == 10 && pt.y() > 40) {
        m_bPartListHover = 0;
        update();
    }
    if (before != m_bPartListHover) update();
}

void CCommView::OnLButtonDblClk(QPoint pt) {
    if (!m_pDoc || m_pDoc->m_ChannelData.m_nLogView || m_nLayoutMode != mainscreen::kTrends || pt.y() < 50) return;
    // The user is asked for the right only when the current login does not already have it.
    if (!m_pDoc->HasPermission(0x800, 0) && !EnsurePermission(0x800, QString())) return;
    if (m_bTrendShown && pt.x() > width() - 82) {
        OnLButtonDown(pt);
        return;
    }
    const int c = std::clamp<int>(m_pDoc->m_ChannelData.m_nSelectedChannel, 0, CCommDoc::kChannels - 1);
    const auto record = std::dynamic_pointer_cast<CObjConfigPostAnalysis>(
        m_pDoc->m_Config.Record(c, CObjConfigContainer::kSlotPostAnalysis));
    for (size_t k = 0; k < m_pTrend.size(); ++k) {
        CTrendBase* t = m_pTrend[k].get();
        if (!t || !record || record->m_Block.method[k] == 0) continue;
        bool othersActive = false;
        for (size_t j = 0; j < m_pTrend.size(); ++j)
            if (j != k && m_pTrend[j] && m_pTrend[j]->IsActive()) othersActive = true;
        // Checked anew for each chart, so that at most one is picked: once a chart becomes active,
        // those after it are skipped, and one that was active before keeps the others out.
        if (othersActive) continue;
        t->m_spPostAnalysis = record;
        // Each chart gets its own copies, so whatever SelectValueAt writes through the pointers
        // does not shift the point for the next chart.
        int x = pt.x(), y = pt.y();
        t->SelectValueAt(&x, &y);
    }
    bool adjustable = false;
    if (record)
        for (uint8_t m : record->m_Block.method) adjustable |= m == 100 || m == 2 || m == 5;
    if (adjustable && m_pDoc->HasPermission(0x800, 0)) {
        uint16_t value = 0;
        const uint8_t u = m_nUnitType;
        if (u < 10 || u == 21 || u == 22) {
            value = m_nBaseValueCopy = uint16_t(record->GetShort(20));
            if (m_rcResultStrip.contains(pt) && m_pTrend[0]) m_pTrend[0]->OnResultStripClick();
        } else {
            for (size_t k = 0; k < m_pTrend.size(); ++k) {
                CTrendBase* t = m_pTrend[k].get();
                if (!t || !t->IsActive()) continue;
                // The first values are held from item 0 and the second ones from item 10, so chart
                // 3 reads item 3 or 13. With no active chart the value stays 0.
                value = uint16_t(record->GetShort(uint8_t(t->IsFirstValueSelected() ? k : 10 + k)));
                break;
            }
        }
        if (m_pMainWindow)
            ui::PostMessage(m_pMainWindow, UM_SHOW_TOLERANCE_PANE, 1, 0,
                            std::make_unique<BytesPayload>(std::string{char(value & 0xFF), char(value >> 8)}));
        m_bTrendExit = 1;
    }
    m_pDoc->SavePostAnalysisCopy(c);
    PostToMain(UM_SCREEN_NOTICE, 1004, 0);
    if (ChannelsForUnitType() > 1) PostToMain(UM_SCREEN_NOTICE, 1000, 0);
}

// Reached from the hold timer, once the finger has stayed down for the hold time.
void CCommView::ArmRegionEditing() {
    // Killed before anything else, so one hold arms only once, also when the method returns early.
    m_Timers.Kill(kTimerRegionHold);
    CCurveBase* panel = m_pPanel[0].get();
    if (!m_pDoc || !panel) return;
    if (!m_pDoc->HasPermission(0x4400, 0) && !EnsurePermission(0x4000, QString())) return;
    const int c = std::clamp<int>(m_pDoc->m_ChannelData.m_nSelectedChannel, 0, CCommDoc::kChannels - 1);
    const ObjConfigPtr& pa = m_pDoc->m_Config.Record(c, CObjConfigContainer::kSlotPostAnalysis);
    const uint8_t mask = pa ? pa->GetByte(3) : 0;
    PostToMain(UM_SHOW_NAV_PANE, 1, 0);
    PostToMain(UM_NAV_BAR_COMMAND, 2, mask);
    // From now on a press in the panel layout picks and drags regions instead of starting the hold
    // timer.
    panel->m_bPressToggle = 1;
    uint8_t region = CCurvePanel::HitTest(*panel, panel->m_ptHold);
    if (region != kNoRegion) {
        panel->m_nSelectedRegion = region;
    } else {
        // With no region under the finger the lowest one set in the mask is announced: a mask of 6
        // gives region 1. A mask of 0 announces none.
        for (uint8_t r = 0; r < 3 && region == kNoRegion; ++r)
            if (mask & (1 << r)) region = r;
    }
    if (region != kNoRegion) {
        PostToMain(UM_NAV_BAR_COMMAND, 0, region);
        PostToMain(UM_NAV_BAR_COMMAND, 1, DRAG_START);
    }
    PostToMain(UM_SCREEN_NOTICE, 1004, 0);
    m_pDoc->m_bRegionEdit = 1;
    if (ChannelsForUnitType() > 1) PostToMain(UM_SCREEN_NOTICE, 1000, 0);
    m_pDoc->SavePostAnalysisCopy(c);
}

void CCommView::OnInteractionTimer(int id) {
    switch (id) {
    case kTimerLogout:
        // The timer is left running here, so the logout is tried again a period later. Dialogs
        // raise m_nBusy while they are open, which keeps the user logged in under them.
        if (!m_pDoc || m_pDoc->m_bDriveLogin || m_pDoc->m_nBusy.load() != 0) break;
        m_Timers.Kill(kTimerLogout);
        m_pDoc->Logout();
        // Must follow Logout, since it reads the rights of whoever is current then.
        RefreshPermissions();
        if (!m_pDoc->IsViewerMode())
            PostToMain(UM_USER_CHANGED,
                       (m_pDoc->DefaultUser().m_Record.HiddenButtons() & HIDE_ALL_BUTTONS) == HIDE_ALL_BUTTONS ? 1 : 0, 0);
        break;
    case kTimerToleranceHold:
        // A second stop beside OnLButtonUp, for a tick that comes after the release.
        if (m_bHoldReleased) m_Timers.Kill(kTimerToleranceHold);
        else StepTolerance(m_ptToleranceHold.x(), m_ptToleranceHold.y());
        break;
    case kTimerRegionHold: ArmRegionEditing(); break;
    case kTimerLogPlayer:
        if (m_pDoc) m_pDoc->OnLogCommand(1086, uint8_t(m_pDoc->m_ChannelData.m_nSelectedChannel));
        break;
    case kTimerAnimationOnce: m_Timers.Kill(kTimerAnimationOnce); break;
    case kTimerUpdaterWait: ShowNextResultBox(); break;
    default: break;
    }
}
