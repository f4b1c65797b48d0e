// Tolerance editing on the trend charts and region editing on panel 1: the
// "+" and "-" steps, the typed overall value, the overall tolerance bar's
// steps, the region editing bar's nudges, and their accept and cancel. Every
// change is made in the selected channel's post-analysis record in place;
// nothing reaches the unit before accept, and cancel puts back the copy that
// was taken when editing began.

#include "CommView.h"

#include <algorithm>
#include <cmath>

#include "Platform/Trace.h"
#include "Shared/Cmd/CmdBase.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/DlgLangBase.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/View/MainViewParts.h"

namespace {

// Limits under this method are stored as they are; under the others they are stored in tenths.
constexpr uint8_t kMethodUnscaled = 4;
// The base limits are in tenths, as item 20 is: 10 means 1.0, 6000 means 600.0 and 65000 means
// 6500.0. The percentage limit is a whole number.
constexpr uint16_t kBaseMin = 10;
constexpr uint16_t kBaseMax = 6000;
constexpr uint16_t kBaseMaxWide = 65000;
constexpr uint16_t kPercentMax = 200;

// Item of the record written by each kind: first value of region 0 (4),
// second (5), region 1 (2, 3), region 2 (0, 1).
constexpr uint8_t kKindItem[6] = {2, 12, 1, 11, 0, 10};

// Kinds run against the regions: region 0 has 4 and 5, region 2 has 0 and 1. Through kKindItem the
// first value of region r lands in item r and the second in item 10 + r.
int FirstKind(int region) { return 2 * (2 - region); }
int SecondKind(int region) { return 2 * (2 - region) + 1; }

// Gives null for a missing record and for one of another type, so callers need a single test.
std::shared_ptr<CObjConfigPostAnalysis> PostAnalysisOf(const ObjConfigPtr& p) {
    return std::dynamic_pointer_cast<CObjConfigPostAnalysis>(p);
}

// Items are kept as signed 16-bit numbers; read without this cast, a base of 65000 would come out
// as -536.
uint16_t Short(const CObjConfigPostAnalysis& r, uint8_t item) { return uint16_t(r.GetShort(item)); }

// The low byte goes first: 0x0123 is sent as 23, 01.
std::unique_ptr<ui::MessagePayload> ValueBlock(uint16_t v) {
    return std::make_unique<BytesPayload>(std::string{char(v & 0xFF), char(v >> 8)});
}

}  // namespace

// ---- the trend object's tolerance operations ----

void CTrendBase::SetToleranceValue(int kind, double value) {
    // Limits the value, writes it to the shared record and then mirrors it in m_dTolerance1 or
    // m_dTolerance2. A refused value leaves both the record and the mirror unchanged.
    const auto record = PostAnalysisOf(m_spPostAnalysis);  // held for the call
    if (!record) {
        platform::DebugTrace("NO CONFIG OBJECT, CANNOT CALL SetToleranceValue!1");
        return;
    }
    // Both numbers are used as array indexes below, so they are checked first.
    if (kind < 0 || kind > 5 || m_nRegion > 2) return;
    // NaN has to go before the conversion to int, which is undefined for it; it becomes 1.0, the
    // smallest value accepted.
    double v = std::isnan(value) ? 1.0 : std::max(value, 1.0);
    const uint8_t method = record->m_Block.method[m_nRegion];
    if (m_nUnitMode >= 10 && v > 200.0 && method != kMethodUnscaled) v = 200.0;
    // The items are 16 bits wide: a value beyond them is held at the top.
    const double scaled = method == kMethodUnscaled ? v : v * 10.0;
    // Example: 12.5 is stored as 125 in tenths, and 7000.0 would be 70000 and is held at 65535.
    const int n = int(std::min(scaled, 65535.0));
    const stPostAnalysisBlock& b = record->m_Block;
    // Under the unscaled method the two limits of region 0 must stay more than one apart. With a
    // lower limit of 50 an upper of 51 is refused and 52 taken; with an upper limit of 80 a lower
    // of 79 is refused and 78 taken.
    if (method == kMethodUnscaled && kind == 4 && !(n > int(b.lowerLimit[0]) + 1)) return;
    if (method == kMethodUnscaled && kind == 5 && !(n < int(b.upperLimit[0]) - 1)) return;
    // The cast by way of uint16_t keeps the bit pattern of values above 32767, which Short reads
    // back unsigned.
    record->SetShort(kKindItem[kind], int16_t(uint16_t(n)));
    if (kind % 2 == 0) m_dTolerance1 = v;
    else m_dTolerance2 = v;
}

void CTrendBase::SetRecords(ObjConfigPtr postAnalysis, uint8_t region, ObjConfigPtr capture) {
    m_spPostAnalysis = std::move(postAnalysis);
    m_nRegion = region;
    m_spCapture = std::move(capture);
}

void CTrendBase::SetDisplayUnits(ObjConfigPtr units, bool useUnitFactor) {
    m_strForceUnit = "mV";
    const auto gui = std::dynamic_pointer_cast<CObjConfigGUI>(units);
    // Without a GUI record the unit text falls back to "mV", while the factor and the units record
    // held so far stay.
    if (!gui) return;
    m_strForceUnit = gui->m_strForceUnit;
    if (m_nUnitMode == 11 || m_nUnitMode == 12 || useUnitFactor) {
        // A code outside 0 to 3 leaves the factor as it was.
        switch (gui->GetInt(1)) {
        case 0: m_dForceFactor = 1.0; break;
        case 1: m_dForceFactor = 0.45359237; break;
        case 2: m_dForceFactor = 4.448221617233439; break;
        case 3: m_dForceFactor = 0.00444822162; break;
        default: break;
        }
    } else {
        m_dForceFactor = 1.0;
    }
    m_spDisplayUnits = std::move(units);
}

// ---- the view's steps ----

bool CCommView::PercentageMode(const CObjConfigPostAnalysis& record) const {
    // Item 20 is the base that the percentages are taken of. A zero base would turn every derived
    // limit into zero, so it counts as percentage mode being off.
    return record.GetShort(20) != 0 && m_nUnitType >= 1 && m_nUnitType <= 9;
}

namespace {

// The selected channel's post-analysis record, given to the trend objects
// again (the receive path may have replaced it since the last paint).
std::shared_ptr<CObjConfigPostAnalysis> BindTrends(CCommDoc& doc, const std::array<std::unique_ptr<CTrendBase>, 3>& trends) {
    // The clamp keeps the index inside the records even if the stored selection is out of range.
    const int c = std::clamp<int>(doc.m_ChannelData.m_nSelectedChannel, 0, CCommDoc::kChannels - 1);
    const ObjConfigPtr& pa = doc.m_Config.Record(c, CObjConfigContainer::kSlotPostAnalysis);
    for (size_t k = 0; k < trends.size(); ++k)
        if (trends[k] && pa) {
            // The trends share the document's record, so a change made through a trend is a change
            // in the configuration itself. The array position sets the region, which the kinds and
            // item numbers depend on.
            trends[k]->m_spPostAnalysis = pa;
            trends[k]->m_nRegion = uint8_t(k);
        }
    return PostAnalysisOf(pa);
}

}  // namespace

void CCommView::StepTolerance(int x, int y) {
    if (!m_pDoc) return;
    const int R = width(), T = 0, B = height();
    // QRect includes both corner points, so each button is 60 pixels square. In a view 800 wide
    // "+" covers x 727 to 786 and y 52 to 111; "-" has the same x range near the bottom edge.
    const QRect plus(QPoint(R - 73, T + 52), QPoint(R - 14, T + 111));
    const QRect minus(QPoint(R - 73, B - 73), QPoint(R - 14, B - 14));
    const bool up = plus.contains(x, y);
    if (!up && !minus.contains(x, y)) return;
    const auto record = BindTrends(*m_pDoc, m_pTrend);
    if (!record) return;
    const bool percent = PercentageMode(*record);
    const double base = record->GetShort(20);
    for (auto& t : m_pTrend) {
        // Every trend with an active tolerance takes the step, so one click can move several
        // regions.
        if (!t || (t->m_nActiveTolerance != 1 && t->m_nActiveTolerance != 2)) continue;
        const int r = t->m_nRegion;
        const bool mirrored = r == 0 && (m_nUnitType == 11 || m_nUnitType == 12);
        if (t->m_nActiveTolerance == 1) {
            double v;
            if (percent) {
                uint16_t p = Short(*record, uint8_t(30 + r));
                // The percentage stays between 1 and 200. With a base of 1500 in tenths, a step
                // from 50 to 51 gives 0.51 * 1500 / 10 = 76.5 as the new limit.
                if (up && p < kPercentMax) ++p;
                if (!up && p > 1) --p;
                // The percentage is stored beside the limit derived from it, so that the next step
                // starts from the percentage and not from a rounded limit.
                record->SetShort(uint8_t(30 + r), int16_t(p));
                v = p / 100.0 * base / 10.0;
            } else {
                v = t->m_dTolerance1 + (up ? 1.0 : -1.0);
            }
            t->SetToleranceValue(FirstKind(r), v);
        } else {
            double v;
            if (percent) {
                uint16_t p = Short(*record, uint8_t(33 + r));
                if (up && p < kPercentMax) ++p;
                if (!up && p > 1) --p;
                record->SetShort(uint8_t(33 + r), int16_t(p));
                v = p / 100.0 * base / 10.0;
            } else {
                // The second value is the lower limit: "+" widens it downwards.
                const double step = (up != mirrored) ? -1.0 : 1.0;
                // On unit types 11 and 12 region 0 is mirrored: there "+" raises the second value
                // by 1.0, elsewhere it lowers it by 1.0.
                v = t->m_dTolerance2 + step;
            }
            t->SetToleranceValue(SecondKind(r), v);
        }
    }
    update();
}

void CCommView::SetOverallTolerance(uint16_t tenths) {
    if (!m_pDoc) return;
    const auto record = BindTrends(*m_pDoc, m_pTrend);
    if (!record) return;
    const bool percent = PercentageMode(*record);
    uint32_t t = tenths;
    // For unit types 10 and 20 the entry is held at 200.0: a typed 250.0 arrives as 2500 and goes
    // on as 2000.
    if (m_nUnitType == 10 || m_nUnitType == 20) t = std::min<uint32_t>(t, 2000);
    const ObjConfigPtr& unit = m_pDoc->m_Config.m_spConfigDevice;
    const bool wide = unit && unit->TestBits(1, 2);
    // Item 20 is read at each call, not when the lambda is made. Region 0 is handled first for
    // that reason: a base entered there already counts for regions 1 and 2.
    auto basePart = [&](uint16_t p) { return p / 100.0 * record->GetShort(20) / 10.0; };
    if (CTrendBase* t0 = m_pTrend[0].get()) {
        if (t0->m_nActiveTolerance == 1) {
            if (percent) {
                // In percentage mode the first value of region 0 is the base itself, so it goes to
                // item 20 as well. Changing t here also makes the text posted at the end show the
                // limited base.
                t = std::clamp<uint32_t>(t, kBaseMin, wide ? kBaseMaxWide : kBaseMax);
                record->SetShort(20, int16_t(uint16_t(t)));
            }
            t0->SetToleranceValue(4, t / 10.0);
        } else if (t0->m_nActiveTolerance == 2) {
            if (percent) {
                const auto p = uint16_t(std::min<uint32_t>(t, kPercentMax));
                record->SetShort(33, int16_t(p));
                t0->SetToleranceValue(5, basePart(p));
            } else {
                t0->SetToleranceValue(5, t / 10.0);
            }
        }
    }
    for (int k = 1; k < 3; ++k) {
        CTrendBase* tr = m_pTrend[size_t(k)].get();
        // Regions 1 and 2 change if their tolerance is active, independently of region 0.
        if (!tr || (tr->m_nActiveTolerance != 1 && tr->m_nActiveTolerance != 2)) continue;
        const bool first = tr->m_nActiveTolerance == 1;
        if (percent) {
            const auto p = uint16_t(std::min<uint32_t>(t, kPercentMax));
            record->SetShort(uint8_t((first ? 30 : 33) + k), int16_t(p));
            tr->SetToleranceValue(first ? FirstKind(k) : SecondKind(k), basePart(p));
        } else {
            tr->SetToleranceValue(first ? FirstKind(k) : SecondKind(k), t / 10.0);
        }
    }
    update();
    // The main window is sent the value after limiting, which may differ from the one entered.
    // Unit types 11 and 12 get no such message.
    if (m_nUnitType != 11 && m_nUnitType != 12 && m_pMainWindow)
        ui::PostMessage(m_pMainWindow, UM_TOLERANCE_TEXT, 0, 0, ValueBlock(uint16_t(t)));
}

ui::LRESULT CCommView::OnOpenToleranceEntry() {
    if (!m_pDoc) return 0;
    const uint8_t decimals = (m_nUnitType == 11 || m_nUnitType == 12) ? 0 : 1;
    const QString title = QString::fromUtf8(LanguageText(&m_pDoc->m_Language, 1055, "Tolerance"));
    const std::optional<double> entry = m_fnNumberPad ? m_fnNumberPad(title, decimals) : std::nullopt;
    // No number pad, a cancelled entry and NaN all leave the tolerance as it is.
    if (!entry || std::isnan(*entry)) return 0;
    const double v = std::clamp(*entry, 0.0, kToleranceEntryMax);
    // The entry becomes whole tenths by truncation: 25.5 gives 255, and 25.58 gives 255 too.
    SetOverallTolerance(uint16_t(uint32_t(v * 10.0) & 0xFFFF));
    return 0;
}

void CCommView::RefreshTrends() {
    for (auto& t : m_pTrend)
        if (t) t->Refresh(0);
    OnCurveAreaChanged(1);
}

void CCommView::AcceptTolerance() {
    if (!m_pDoc) return;
    // The edits are already in the record, so accepting means announcing the change for the
    // selected channel.
    OnConfigChanged(UM_CONFIG_CHANGED, m_pDoc->m_ChannelData.m_nSelectedChannel);
    RefreshTrends();
}

void CCommView::CancelTolerance() {
    if (!m_pDoc) return;
    // The copy goes back before the refresh, so that the redraw follows the restored values.
    m_pDoc->RestorePostAnalysisCopy();
    RefreshTrends();
}

void CCommView::StepTrendLimits(bool up) {
    if (!m_pDoc) return;
    // The returned record is not needed: SetToleranceValue checks for one itself and does nothing
    // without it.
    BindTrends(*m_pDoc, m_pTrend);
    for (size_t k = 0; k < m_pTrend.size(); ++k) {
        CTrendBase* t = m_pTrend[k].get();
        if (!t) continue;
        const int r = t->m_nRegion;
        if (t->m_nActiveTolerance == 1) {
            t->SetToleranceValue(FirstKind(r), t->m_dTolerance1 + (up ? 1.0 : -1.0));
        } else if (t->m_nActiveTolerance == 2) {
            const bool same = k == 0 && (m_nUnitType == 11 || m_nUnitType == 12);
            // The direction matches StepTolerance: "up" lowers the second value, except in the
            // first trend on unit types 11 and 12, where it raises it. Percentages play no part in
            // these steps.
            t->SetToleranceValue(SecondKind(r), t->m_dTolerance2 + ((up == same) ? 1.0 : -1.0));
        }
    }
    update();
}

void CCommView::ApplyToleranceRecord(CObjConfigPostAnalysis& record) {
    const bool percent = PercentageMode(record);
    if (CTrendBase* t0 = m_pTrend[0].get()) {
        if (percent) {
            // In percentage mode region 0 takes its first value from the base, and its second
            // value is left alone.
            t0->SetToleranceValue(4, record.GetShort(20) / 10.0);
        } else {
            // Items are in tenths and SetToleranceValue expects full units, hence the division:
            // 125 is passed as 12.5. Going through it also renews the trends' mirrored values.
            t0->SetToleranceValue(4, Short(record, 0) / 10.0);
            t0->SetToleranceValue(5, Short(record, 10) / 10.0);
        }
    }
    if (CTrendBase* t1 = m_pTrend[1].get()) {
        t1->SetToleranceValue(2, Short(record, 1) / 10.0);
        t1->SetToleranceValue(3, Short(record, 11) / 10.0);
    }
    if (CTrendBase* t2 = m_pTrend[2].get()) {
        t2->SetToleranceValue(0, Short(record, 2) / 10.0);
        t2->SetToleranceValue(1, Short(record, 12) / 10.0);
    }
    uint16_t shown = 0;
    const uint8_t u = m_nUnitType;
    if ((u >= 1 && u <= 9) || u == 21 || u == 22) {
        shown = Short(record, 20);
        m_nOverallTolerance = shown;
    } else {
        for (size_t k = 0; k < m_pTrend.size(); ++k) {
            // The first active trend supplies the number shown, from item k or 10 + k depending on
            // which of its values is selected. With none active, 0 is shown.
            CTrendBase* t = m_pTrend[k].get();
            if (!t || !t->IsActive()) continue;
            shown = t->IsFirstValueSelected() ? Short(record, uint8_t(k)) : Short(record, uint8_t(10 + k));
            break;
        }
    }
    if (m_pMainWindow) ui::PostMessage(m_pMainWindow, UM_SHOW_TOLERANCE_PANE, 1, 0, ValueBlock(shown));
    update();
}

ui::LRESULT CCommView::OnOverallTolerance(ui::WPARAM action) {
    if (!m_pDoc) return 0;
    const int c = m_pDoc->m_ChannelData.m_nSelectedChannel;
    // Actions 1 and 2 step up and down, 3 cancels and 4 accepts.
    switch (action) {
    case 3: CancelTolerance(); break;
    case 4: AcceptTolerance(); break;
    case 1:
    case 2: {
        const uint8_t u = m_nUnitType;
        // Unit types from 10 on, apart from 21 and 22, have their active limits stepped; the
        // others have the base in item 20 stepped.
        if (u >= 10 && u != 21 && u != 22) {
            StepTrendLimits(action == 1);
            break;
        }
        if (!CChannelDataBlock::IsChannel(c)) break;
        const auto record = PostAnalysisOf(m_pDoc->m_Config.Record(c, CObjConfigContainer::kSlotPostAnalysis));
        if (!record) break;
        const ObjConfigPtr& unit = m_pDoc->m_Config.m_spConfigDevice;
        const int top = unit && unit->TestBits(1, 2) ? kBaseMaxWide : kBaseMax;
        // The step is made in int so that it cannot wrap before the limits apply: 10 - 1 gives 9
        // and returns to 10, 6000 + 1 returns to 6000 unless the wide range is set.
        int base = Short(*record, 20) + (action == 1 ? 1 : -1);
        base = base < kBaseMin ? kBaseMin : std::min(base, top);
        record->SetShort(20, int16_t(uint16_t(base)));
        // Binding comes first because ApplyToleranceRecord reads the record passed in but writes
        // through the trends' own pointers; both must be the same record.
        BindTrends(*m_pDoc, m_pTrend);
        ApplyToleranceRecord(*record);
        break;
    }
    default: break;
    }
    return 0;
}

ui::LRESULT CCommView::OnNavBarValue(ui::WPARAM code, ui::LPARAM value) {
    CCurveBase* p = m_pPanel[0].get();
    if (!p || !m_pDoc) return 0;
    const int c = std::clamp<int>(m_pDoc->m_ChannelData.m_nSelectedChannel, 0, CCommDoc::kChannels - 1);
    // With region 2 selected and a time record present, values 1 and 4 of code 4 change places
    // before the panel sees them.
    if (code == 4 && (value == 1 || value == 4) && p->m_nSelectedRegion == 2 &&
        m_pDoc->m_Config.Record(c, CObjConfigContainer::kSlotTime))
        value = value == 1 ? 4 : 1;
    // The receive path replaces the record after every nudge: the panel works
    // on the one in force, or a second nudge before the next paint would be lost.
    p->SetPostAnalysis(PostAnalysisOf(m_pDoc->m_Config.Record(c, CObjConfigContainer::kSlotPostAnalysis)));
    const int r = p->AdjustRegion(uint8_t(code), uint8_t(value));
    // A result of 0 or more is the number to show, and -2 sends the text message without a number
    // and with 1 as its last argument. Other negative results send nothing.
    if (r >= 0) {
        if (m_pMainWindow) ui::PostMessage(m_pMainWindow, UM_NAV_BAR_TEXT, 0, 0, ValueBlock(uint16_t(r)));
    } else if (r == -2) {
        PostToMain(UM_NAV_BAR_TEXT, 0, 1);
    }
    update();
    // The document takes the changed record as if the logic had sent it.
    if (const ObjConfigPtr& pa = m_pDoc->m_Config.Record(c, CObjConfigContainer::kSlotPostAnalysis))
        if (CmdPtr cmd = MakeCommand(pa->Serialized())) m_pDoc->OnReceive(std::move(cmd), 0, 0);
    return 0;
}

ui::LRESULT CCommView::OnNavStep(ui::WPARAM step) {
    // Step 2 cancels and step 3 accepts; both then leave region editing by the same path.
    if (!m_pDoc || (step != 2 && step != 3)) return 0;
    PostToMain(UM_SHOW_NAV_PANE, 2, 0);
    if (CCurveBase* p = m_pPanel[0].get()) {
        p->m_bPressToggle = 0;
        p->m_nSelectedRegion = kNoRegion;
    }
    PostToMain(UM_SCREEN_NOTICE, 1004, 1);
    m_pDoc->m_bRegionEdit = 0;
    const uint8_t u = m_nUnitType;
    if (u == 2 || u == 3 || u == 5 || u == 12 || u == 20 || u == 22) PostToMain(UM_SCREEN_NOTICE, 1000, 1);
    // The copy must be back before the change is announced, or a cancelled edit would be announced
    // as the configuration in force.
    if (step == 2) m_pDoc->RestorePostAnalysisCopy();
    OnConfigChanged(UM_CONFIG_CHANGED, m_pDoc->m_ChannelData.m_nSelectedChannel);
    update();
    return 0;
}

ui::LRESULT CCommView::OnSaveRestoreScreen(ui::WPARAM action, ui::LPARAM channel) {
    if (action == 0) {
        // A second save before a restore is ignored, so the first layout and channel are the ones
        // that come back.
        if (!m_bScreenSaved) {
            m_nSavedLayout = m_nLayoutMode;
            m_nSavedChannel = int(channel);
            m_bScreenSaved = 1;
        }
    } else if (action == 1) {
        // A saved channel of 254 means that nothing is put back. The flag is cleared all the same,
        // which lets the next save through.
        if (m_bScreenSaved && m_nSavedChannel != 254 && m_pDoc) {
            m_pDoc->m_ChannelData.m_nSelectedChannel = m_nSavedChannel;
            OnLayoutScreen(ui::WPARAM(m_nSavedLayout));
        }
        m_bScreenSaved = 0;
    }
    return 0;
}

ui::LRESULT CCommView::OnStartAnimation(ui::WPARAM on) {
    // A repeated start is ignored while the animation timer runs, so its period is not begun
    // again. Values other than 0 and 1 do nothing.
    if (on == 1 && !m_Timers.IsRunning(kTimerAnimation)) {
        m_Timers.Set(kTimerAnimation, 1000);
        m_Timers.Set(kTimerAnimationOnce, 100);
    } else if (on == 0) {
        m_Timers.Kill(kTimerAnimation);
        m_Timers.Kill(kTimerAnimationOnce);
    }
    return 0;
}

ui::LRESULT CCommView::OnCheckUserLevel() {
    for (auto& p : m_pPanel)
        if (p) p->m_bDatabaseView = 0;
    if (!m_pDoc || m_pDoc->IsViewerMode()) return 0;
    // When nobody is logged in, the rights of the default user apply.
    const CObjSecurity& user = m_pDoc->IsLoggedIn() ? m_pDoc->LoggedUser() : m_pDoc->DefaultUser();
    // The comparison with the whole mask matters: a user with just some of these buttons hidden is
    // reported as 0.
    PostToMain(UM_USER_CHANGED, (user.m_Record.HiddenButtons() & HIDE_ALL_BUTTONS) == HIDE_ALL_BUTTONS ? 1 : 0, 0);
    return 0;
}

ui::LRESULT CCommView::OnUnitTypeChanged(uint8_t t) {
    for (auto& p : m_pPanel)
        if (p) p->m_nUnitMode = t;
    if (!m_pDoc) return 0;
    const uint8_t mode = m_pDoc->GetUnitMode();
    // The second and third trends are made on demand, when unit mode 10 or 20 first needs them.
    // This comes before the loop over m_pTrend below so that new trends also receive the unit
    // type.
    if ((mode == 10 || mode == 20) && !m_pTrend[1] && !m_pTrend[2] && m_pTrendModule)
        if (auto* getTrend = m_pTrendModule->Function<GetTrendFn>(kGetTrendExport))
            for (int k = 1; k < 3; ++k) {
                m_pTrend[size_t(k)].reset(getTrend());
                if (m_pTrend[size_t(k)]) m_pTrend[size_t(k)]->m_pLanguage = &m_pDoc->m_Language;
            }
    for (auto& trend : m_pTrend)
        if (trend) trend->m_nUnitMode = t;
    // An unchanged type still reached the panels and trends above, but the layout and channel
    // selection are left alone.
    if (t == m_nUnitType) {
        update();
        return 0;
    }
    // The type is stored before the layout call, so that code reading m_nUnitType during the
    // switch finds the new one.
    m_nUnitType = t;
    const bool split = t == 1 || t == 10 || t == 11 || t == 20 || t == 21;
    OnLayoutScreen(split ? mainscreen::kSplit : mainscreen::kPanels);
    const bool crimp = (t >= 1 && t <= 9) || t == 21 || t == 22;
    if (crimp && !m_pDoc->IsViewerMode()) {
        CCompactWindow* compact = CompactWindowOf(this);
        // The compact window takes over when the document is not busy and IsHPXVariant(1) holds;
        // the channel and layout steps below are then skipped.
        if (m_pDoc->m_nBusy.load() == 0 && m_pDoc->IsHPXVariant(1) && compact) {
            compact->ShowCurveWindow();
            return 0;
        }
        PostToMain(UM_SET_STATUS_BUTTONS, 0, 0);
        // These unit types end on channel 0 in the split layout, whatever was chosen above: type 2
        // first gets the panels and is then switched to split.
        m_pDoc->m_nAllChannels = 0;
        PostToMain(UM_REFRESH_STATUS_BAR, 0, 0);
        m_pDoc->m_ChannelData.m_nSelectedChannel = 0;
        OnLayoutScreen(mainscreen::kSplit);
        OnRefreshView(1);
    }
    update();
    return 0;
}

ui::LRESULT CCommView::OnReleaseOverlay() {
    if (m_pDoc) m_pDoc->m_spKeptDisplayCurve.reset();
    update();
    return 0;
}

bool CCommView::HitCornerButton(QPoint pt) const {
    const int x = pt.x(), y = pt.y();
    if (m_nLayoutMode == mainscreen::kSplit) {
        if (!m_pPanel[0]) return false;
        const int w = m_pPanel[0]->m_rcPanel.width;
        // The button is measured from the right edge of the first panel here, and from that of the
        // view in the other layouts. For a panel 400 wide it spans x 341 to 379.
        return x > w - 60 && x < w - 20 && y >= 46 && y <= 94;
    }
    const int w = width();
    if (!(x > w - 70 && x < w - 20)) return false;
    // In the trends layout the button sits 45 pixels higher than in the others.
    return m_nLayoutMode == mainscreen::kTrends ? (y >= 1 && y <= 49) : (y >= 46 && y <= 94);
}

uint8_t CCommView::ChannelsForUnitType() const {
    const uint8_t u = m_nUnitType;
    if (u == 5 || u == 12 || u == 20 || u == 22) return 2;
    // Types 1 to 3 equal their channel count and type 0 gives 0; types not named here count as one
    // channel.
    if (u <= 3) return u;
    return 1;
}
