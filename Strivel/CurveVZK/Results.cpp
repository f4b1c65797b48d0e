// The result texts of a panel (PEAK and TARGET, the region deviation labels,
// the PASS or FAIL box, LEARNING, "Waiting for run curve") and the CDA-L
// side bar with its sigma line and result face.

#include <QFontMetrics>

#include "Platform/Ui/ImageRes.h"
#include "Strivel/CurveVZK/PanelPass.h"

namespace curve {

namespace {

// Draws the result texts laid over the plot and, separately, the strip to the right of it with the
// CDA-L bar. Both parts read the same panel layout, run, reference and post-analysis block, and
// take machine-type rules from m_nUnitMode. The label pass draws the peak line first and then one
// of three things below it: the learning text, the region labels with the verdict box, or the
// waiting text. The strip has a variant for a run and an empty one that reads no run. Pens and
// brushes are selected into the shared device context and the earlier ones put back before each
// routine ends.
const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kOutOfLimits(255, 100, 100);
const QColor kPassBox(100, 255, 100);
const QColor kFailBox(255, 100, 100);
const QColor kEventCount(192, 80, 77);
const QColor kBarOutline(40, 38, 145);
const QColor kLimitLine(200, 20, 20);
const QColor kLearnLimitLine(255, 111, 129);
const QColor kSigmaLine(255, 255, 0);

constexpr int kLabelColumn = 117;

// Types 4 to 9 get the peak line but no region labels unless the option bit is set; types 0 to 3,
// 21 and 22 need that bit for both.
bool PeakLineAlways(uint8_t t) { return !(t < 4 || t == 21 || t == 22); }
bool RegionLabelsAlways(uint8_t t) { return (t >= 10 && t <= 20) || t >= 23; }

// yb is the bar's bottom and g its full height, so a level on it is yb minus a height; xb is its
// left edge, c the width of the face box below it and yl the limit line.
struct SideBarGeometry {
    int yb, g, xb, c, yl, font;
};

SideBarGeometry SideBarOf(const Layout& l, uint8_t unitMode) {
    SideBarGeometry s;
    s.yb = l.T + l.H - 61;
    // Puts the bar's top, yb - g, at l.T + l.M.
    s.g = l.H - l.M - 61;
    s.xb = l.L + l.PW + 6;
    // The right edge xb + c comes to l.L + l.W - 8, whatever the plot's width.
    s.c = l.W - l.PW - 14;
    // The limit line stands at 70 % of the bar whatever the limit is: with g = 200 it lies 140
    // above yb.
    s.yl = s.yb - int(s.g * 0.7);
    s.font = l.W > 449 ? (unitMode == 1 ? 240 : 120) : 160;
    return s;
}

}  // namespace

// The value must already be in display units. The text starts with a space so that it can follow a
// label directly: 12.346 gives " 12.35" with decimals and " 12" without.
QString PanelPass::ForceText(double value, bool withUnit) const {
    QString text = QString::asprintf(m_decimals ? " %.2f" : " %.0f", value);
    if (withUnit) text += " " + m_forceUnit;
    return text;
}

void PanelPass::DrawResultLabels() {
    // Past this test one of run and reference may still be null, so each is checked before its
    // peak is read.
    if (sideBar == 1 || m_d.m_bRunView || (!run && !reference)) return;
    const Layout& l = m_l;
    const auto& pa = m_d.m_spPostAnalysis->m_Block;
    const ui::Pen oldPen = m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 1, kBlack));
    const int x = l.L + l.AL + 46;
    int y = l.T + 5;

    const uint8_t t = m_d.m_nUnitMode;
    const bool optionBit = m_d.m_spUnitSettings && (m_d.m_spUnitSettings->GetByte(30) & 0x08);
    if (PeakLineAlways(t) || optionBit) {
        const double peak = m_d.ToDisplayForce(run ? run->m_Block.peak : 0.0);
        const double target = m_d.ToDisplayForce(reference ? reference->m_Block.peak : 0.0);
        QString text = Text(146, "PEAK:") + ForceText(peak, false);
        const bool anyPeakRegion = pa.method[0] == 1 || pa.method[1] == 1 || pa.method[2] == 1;
        if (t != 11 && t != 12 && anyPeakRegion) text += " / " + Text(506, "TARGET") + ": " + ForceText(target, false);
        if (!learning && !m_referenceOnly && run) {
            for (int i = 0; i < 3; ++i) {
                // The box goes down before the text, which would otherwise be covered. Several
                // failing regions paint the same rectangle again. boxPen holds the pen that was
                // selected before, not the box's own.
                if (pa.method[i] != 1 || !OutOfLimits(run->m_Block.status[i])) continue;
                const ui::Pen boxPen = m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 1, kOutOfLimits));
                const ui::Brush oldBrush = m_dc->SelectBrush(ui::Brush(kOutOfLimits));
                m_dc->Rectangle(x - 62, y - 2, x + 290, y + l.LH - 2);
                m_dc->SelectBrush(oldBrush);
                m_dc->SelectPen(boxPen);
            }
        }
        // On the line of its box, inside this panel.
        m_dc->SetTextAlign(ui::TA_CENTER | ui::TA_TOP);
        m_dc->TextOut(x + 125, l.T + 3, text);
    }
    // Moves down even when no peak line was drawn, so the rows below keep their place.
    y += l.LH;
    m_dc->SetTextAlign(ui::TA_LEFT | ui::TA_TOP);

    if (learning) {
        TextAt(l.L + l.AL + 50, y + l.LH, Text(502, "LEARNING"), PointFontCached(240), ui::TA_LEFT | ui::TA_TOP,
               m_dc->GetTextColor());
    } else if (!m_referenceOnly) {
        if (RegionLabelsAlways(t) || optionBit) DrawRegionLabels(l.L + 50, y);
    } else {
        TextAt(l.L + l.AL + 20, y + l.LH, Text(508, "Waiting for run curve"), PointFontCached(200),
               ui::TA_LEFT | ui::TA_TOP, m_dc->GetTextColor());
    }
    m_dc->SelectPen(oldPen);
}

// Needs a run, which is read without a test. y is a copy, so moving it down here does not affect
// the caller.
void PanelPass::DrawRegionLabels(int x0, int y) {
    const int lh = m_l.LH;
    const auto& pa = m_d.m_spPostAnalysis->m_Block;
    const QString e = Text(149, "E");
    const unsigned oldAlign = m_dc->SetTextAlign(ui::TA_CENTER | ui::TA_TOP);
    for (int i = 0; i < 3; ++i) {
        const int x = x0 + kLabelColumn * i;
        const uint8_t method = pa.method[i];
        const double pos = run->GetPositiveDeviation(uint8_t(i));
        const double neg = run->GetNegativeDeviation(uint8_t(i));
        const QString head = QString("%1 %2:").arg(e).arg(i + 1);
        // Window methods have a box in the region's colour in every case, method 3 only when out
        // of limits. Other methods leave their column empty.
        if (IsRegionWindowMethod(method)) {
            const ui::Pen oldPen = m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 1, RegionColour(i)));
            const ui::Brush oldBrush = m_dc->SelectBrush(ui::Brush(RegionColour(i)));
            m_dc->Rectangle(x, y, x + kLabelColumn, y + lh);
            m_dc->SelectBrush(oldBrush);
            m_dc->SelectPen(oldPen);
            // The minus sign is part of the format, so neg is expected as a magnitude: 3.2 and 1.5
            // give " 3.2/-1.5". Method 100 shows the positive side alone.
            const QString value =
                method == 100 ? QString::asprintf(" %.1f", pos) : QString::asprintf(" %.1f/-%.1f", pos, neg);
            m_dc->TextOut(x + 59, y, head + value);
        } else if (method == 3) {
            if (OutOfLimits(run->m_Block.status[i])) {
                const ui::Pen oldPen = m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 1, kOutOfLimits));
                const ui::Brush oldBrush = m_dc->SelectBrush(ui::Brush(kOutOfLimits));
                m_dc->Rectangle(x, y, x + kLabelColumn, y + lh);
                m_dc->SelectBrush(oldBrush);
                m_dc->SelectPen(oldPen);
            }
            // In its own column, as the other labels.
            m_dc->TextOut(x + 59, y, head + QString::asprintf(" %.1f/-%.1f", pos, neg));
            // Each method 3 region pushes the labels of later regions and the verdict box down one
            // line.
            y += lh;
        }
    }
    // Without method 3 regions the verdict box starts 18 above the label row; with two of them and
    // a line height of 20 it starts 22 below it.
    y -= 18;
    const ui::Brush oldBrush = m_dc->SelectBrush(ui::Brush(run->IsPass() ? kPassBox : kFailBox));
    // Fills the third column, outlined with the pen the caller selected; the text's 293 is that
    // column's middle, 234 + 59.
    m_dc->Rectangle(x0 + 2 * kLabelColumn, y, x0 + 3 * kLabelColumn, y + lh);
    m_dc->SelectBrush(oldBrush);
    m_dc->TextOut(x0 + 293, y, run->IsPass() ? Text(1401, "PASS") : Text(1402, "FAIL"));
    m_dc->SetTextAlign(oldAlign);
}

void PanelPass::DrawSideBar() {
    if (!run) return;
    const Layout& l = m_l;
    const SideBarGeometry sb = SideBarOf(l, m_d.m_nUnitMode);
    const auto& pa = m_d.m_spPostAnalysis;
    // The limit is stored in tenths, so 125 means 12.5. Without post-analysis it is 0 and no sigma
    // is shown.
    const double limit = pa ? pa->m_Block.cdaLimit / 10.0 : 0.0;
    const bool sigmaShown = pa && (pa->GetByte(6) & 0x01);
    const double sigma = run->m_Block.dynLimit;
    const double value = run->GetCdaL();
    const bool pass = run->IsPass();
    const uint8_t status = run->m_Block.status[0];

    TextAt(l.L + l.PW, l.T + 5, ForceText(m_d.ToDisplayForce(run->m_Block.peak), true), PointFontCached(140),
           ui::TA_RIGHT | ui::TA_TOP, m_dc->GetTextColor());
    // A base of 0 or less has no percentage to show.
    if (percentBase > 0) {
        // With counts of 1 and 2 and a base of 200 this reads "3 (1.50%)".
        const int c = run->GetMarker2() + run->GetMarker3();
        TextAt(l.L + 5, l.T + 5, QString::asprintf("%d (%.2f%%)", c, double(c) / percentBase * 100.0),
               m_dc->CurrentFont(), ui::TA_LEFT | ui::TA_TOP, kEventCount);
    }

    const uint8_t t = m_d.m_nUnitMode;
    // The peak and the event count above are drawn for every type, the bar only for types 0 to 9,
    // 21 and 22. No pen or brush has been changed yet, so nothing needs putting back.
    if (!(t < 10 || t == 21 || t == 22)) return;
    const int right = sb.xb + sb.c;
    const QFont& font = PointFontCached(sb.font);
    const int th = QFontMetrics(font).height();
    const unsigned align = ui::TA_RIGHT | ui::TA_TOP;
    // The caption ends at the limit line and the limit's value starts there, so the line runs
    // between them.
    TextAt(right, sb.yl - th, "CDA-L", font, align, m_dc->GetTextColor());
    if (sigmaShown) {
        const QFont& small = PointFontCached(std::max(10, sb.font - 40));
        TextAt(right, sb.yb - sb.g / 2, "SIGMA", small, align, m_dc->GetTextColor());
        TextAt(right, sb.yb - sb.g / 2 + QFontMetrics(small).height(),
               run->m_bLearn ? QString("-") : QString::asprintf("%.1f", sigma), small, align, m_dc->GetTextColor());
    }
    TextAt(right, sb.yl, QString::asprintf("%.1f", limit), font, align, m_dc->GetTextColor());
    TextAt(right, sb.yb - th, QString::asprintf("%.1f A", value), font, align, m_dc->GetTextColor());

    const QColor fill = CdaLBarColour(pass, value, limit, status);
    const int h = CdaLBarHeight(value, limit, sb.g);
    // Filled before the outline and the limit line, which must stay visible on top of it.
    if (h > 0) m_dc->FillSolidRect(sb.xb, sb.yb - h, 40, h, fill);
    // Only this first call's result is kept: it is the caller's pen, put back after the several
    // pen changes below.
    const ui::Pen oldPen = m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 3, kBarOutline));
    const QPoint outline[] = {{sb.xb, sb.yb}, {sb.xb, sb.yb - sb.g}, {sb.xb + 40, sb.yb - sb.g},
                              {sb.xb + 40, sb.yb}, {sb.xb, sb.yb}};
    m_dc->Polyline(outline, 5);
    m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 3, kLimitLine));
    m_dc->MoveTo(sb.xb + 2, sb.yl);
    m_dc->LineTo(sb.xb + 70, sb.yl);
    // The sigma line uses the bar's own scale, so the two heights can be compared. A sigma at or
    // above the limit gets no line, though its number is still shown.
    if (sigmaShown && limit > sigma) {
        const int ys = sb.yb - CdaLBarHeight(sigma, limit, sb.g);
        m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 2, kSigmaLine));
        m_dc->MoveTo(sb.xb + 2, ys);
        m_dc->LineTo(sb.xb + 70, ys);
    }

    m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 3, kBarOutline));
    const ui::Brush oldBrush = m_dc->SelectBrush(ui::Brush(FaceBoxColour(pass, status)));
    m_dc->Rectangle(sb.xb, l.T + l.H - 53, sb.xb + sb.c, l.T + l.H - 6);
    m_dc->SelectBrush(oldBrush);
    m_dc->SelectPen(oldPen);
    const QImage face = m_d.FaceBitmap(FaceIcon(pass, status));
    // White is the transparent colour, so the box's fill shows through around the face.
    m_dc->DrawTransparentBitmap(sb.xb + sb.c / 2 - 23, l.T + l.H - 48, face, kWhite);
}

// Reads no run, so it can be drawn before there is one: the bar stays empty and only the limit is
// shown. It covers fewer types than DrawSideBar, leaving out 4 to 9.
void PanelPass::DrawSideBarLearnFrame() {
    const uint8_t t = m_d.m_nUnitMode;
    if (!(t < 4 || t == 21 || t == 22)) return;
    const Layout& l = m_l;
    const SideBarGeometry sb = SideBarOf(l, t);
    const double limit = m_d.m_spPostAnalysis ? m_d.m_spPostAnalysis->m_Block.cdaLimit / 10.0 : 0.0;
    const QFont& font = PointFontCached(sb.font);
    const int th = QFontMetrics(font).height();
    const int right = sb.xb + sb.c;
    TextAt(right, sb.yl - th, "CDA-L", font, ui::TA_RIGHT | ui::TA_TOP, m_dc->GetTextColor());
    TextAt(right, sb.yl, QString::asprintf("%.1f", limit), font, ui::TA_RIGHT | ui::TA_TOP, m_dc->GetTextColor());

    const ui::Pen oldPen = m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 3, kBarOutline));
    const QPoint outline[] = {{sb.xb, sb.yb}, {sb.xb, sb.yb - sb.g}, {sb.xb + 40, sb.yb - sb.g},
                              {sb.xb + 40, sb.yb}, {sb.xb, sb.yb}};
    m_dc->Polyline(outline, 5);
    m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 3, kLearnLimitLine));
    m_dc->MoveTo(sb.xb + 2, sb.yl);
    m_dc->LineTo(sb.xb + 70, sb.yl);
    m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 3, kBarOutline));
    // The null brush leaves the box unfilled, as there is no result to colour it by.
    const ui::Brush oldBrush = m_dc->SelectBrush(ui::Brush::Null());
    m_dc->Rectangle(sb.xb, l.T + l.H - 53, sb.xb + sb.c, l.T + l.H - 6);
    m_dc->SelectBrush(oldBrush);
    m_dc->SelectPen(oldPen);
}

}  // namespace curve
