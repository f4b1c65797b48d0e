// The panel pass: layout, background and banners, the screens of a channel
// without a usable reference (learning, learn failed, no learn signature),
// the learn banner with its countdown, the learn progress strip, the NO
// SENSOR and Downtime boxes, PAUSED and the channel number.

#include <QFontMetrics>

#include <algorithm>
#include <map>

#include "Platform/Ui/Fonts.h"
#include "Strivel/CurveVZK/PanelPass.h"

namespace curve {

namespace {

// Paints one panel. Draw fills a PanelPass with its arguments and calls Run, which computes the
// layout and then lays down a kept picture or goes through DrawPass. DrawPass chooses a
// background, may stop there, and otherwise goes on to the learn screen, the missing signature
// screen or the plot. The order of the tests decides what a channel with several states at once
// shows. Status boxes are kept as pictures in the display object, which outlives the pass. Pens,
// fonts and text settings changed on the way are put back, as later steps draw with whatever is
// selected.
const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kGreyOut(188, 188, 188);
const QColor kPausedBackground(255, 240, 240);
const QColor kLoadingBackground(240, 240, 255);
const QColor kLoadingText(220, 220, 255);
const QColor kFailedRunBackground(255, 200, 200);
const QColor kNoReferenceBackground(255, 255, 0);
const QColor kBannerBox(225, 225, 255);
const QColor kCountdownBar(206, 6, 7);
const QColor kDowntimeBox(255, 10, 10);
const QColor kLearnStripTodo(255, 255, 0);
const QColor kLearnStripDone(0, 255, 0);
const QColor kLearnStripMark(255, 0, 0);
const QColor kPausedText(255, 85, 255);
const QColor kChannelNumber(88, 88, 88);

// Height in pixels of the full countdown bar, matching the frame drawn from 215 to 65 above the
// panel's bottom.
constexpr int kCountdownHeight = 150;

}  // namespace

// Sizes are in tenths of a point, so 240 is 24 point. The returned reference stays valid while
// more sizes are added, because a std::map doesn't move its elements.
const QFont& PointFontCached(int tenths) {
    static std::map<int, QFont> fonts;
    auto it = fonts.find(tenths);
    if (it == fonts.end()) it = fonts.emplace(tenths, ui::PointFont(tenths, "MS Shell Dlg")).first;
    return it->second;
}

// LH is left for DrawPass, which needs the device context to measure it. A sideBar of 1 removes
// the 18 and 55 pixel margins, while the 40 pixels of BS go for any sideBar other than 0.
Layout ComputeLayout(const CCurveBase& d, uint8_t learning, uint8_t noTopBar, uint8_t sideBar, uint8_t channel) {
    Layout l;
    l.L = d.m_rcPanel.left;
    l.T = d.m_rcPanel.top;
    l.W = d.m_rcPanel.width;
    l.H = d.m_rcPanel.height;
    l.M = TopMargin(noTopBar, sideBar);
    l.PW = PlotWidth(l.W, sideBar, d.m_nUnitMode);
    l.AB = sideBar == 1 ? 0 : 18;
    l.AL = sideBar == 1 ? 0 : 55;
    l.PL = l.L + l.AL + 10;
    l.BS = sideBar ? 0 : 40;
    // The same 25 pixels as the height of the strip in DrawLearnStrip.
    l.LS = learning ? 25 : 0;
    // Counts from 1: the record's index 0 shows as channel 1, and the channel argument steps in
    // when there is no record.
    l.N = d.m_spPostAnalysis ? d.m_spPostAnalysis->m_nIndex + 1 : channel + 1;
    return l;
}

// The device is held by pointer so that KeepStatusBox can turn the drawing to another surface for
// a while.
PanelPass::PanelPass(CCurveVZK& display, ui::DeviceContext& dc) : m_d(display), m_dc(&dc) {}

QString PanelPass::Text(int number, std::string_view english) const {
    std::string text = LanguageText(m_d.m_pLanguage, number, english);
    // When a list is attached, notes which text was asked for and what came back, so its owner can
    // tell what the drawing depended on.
    if (m_textsRead) m_textsRead->push_back({number, std::string(english), text});
    return QString::fromStdString(text);
}

// Puts the four text settings back before returning, so callers can mix it with their own TextOut
// calls. The transparent mode leaves the background between the letters.
void PanelPass::TextAt(int x, int y, const QString& text, const QFont& font, unsigned align, QColor colour) {
    const QFont oldFont = m_dc->SelectFont(font);
    const unsigned oldAlign = m_dc->SetTextAlign(align);
    const QColor oldColour = m_dc->SetTextColor(colour);
    const int oldMode = m_dc->SetBkMode(ui::TRANSPARENT);
    m_dc->TextOut(x, y, text);
    m_dc->SetBkMode(oldMode);
    m_dc->SetTextColor(oldColour);
    m_dc->SetTextAlign(oldAlign);
    m_dc->SelectFont(oldFont);
}

// Text of a font rotated by 90 degrees: it reads upwards, its alignment
// taken along its own baseline.
void PanelPass::VerticalTextAt(int x, int y, const QString& text, const QFont& font, unsigned align) {
    QPainter& p = m_dc->Painter();
    p.save();
    // Moving the origin to the point comes before the turn; the other way round the text would
    // swing about the old origin and land elsewhere.
    p.translate(x, y);
    p.rotate(-90);
    TextAt(0, 0, text, font, align, m_dc->GetTextColor());
    p.restore();
}

void PanelPass::Run() {
    // The reference stands in for a missing run, and the flag keeps that apart from a run that
    // really came.
    if (!run && reference) {
        run = reference;
        m_referenceOnly = true;
    }
    const ui::Pen oldPen = m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 1, kBlack));
    // OnLButtonDown reads this copy and refuses presses while the channel is learning.
    m_d.m_bLearning = learning;
    // Emptied first, since DrawLearnBanner sets it just when it paints a banner; otherwise an old
    // rectangle would remain.
    m_d.m_rgnBanner = QRect();
    m_disabled = m_d.m_spDisplayUnits && m_d.m_spDisplayUnits->GetByte(1) == 1;
    // The layout has to be ready before either way of painting, as both the background choice and
    // the positions read it.
    m_l = ComputeLayout(m_d, learning, noTopBar, sideBar, channel);
    if (!DrawFromPicture()) DrawPass();
    m_dc->SelectPen(oldPen);
}

void PanelPass::DrawPass() {
    const Background bg = DrawBackground();
    // Measured before the later steps select their own fonts, so it describes the font the host
    // had selected.
    m_l.LH = m_dc->GetTextMetrics().height;

    if (bg == Background::Stop) return;
    if (ShowsLearnState()) {
        DrawLearnStateScreen();
        return;
    }
    if (sideBar != 1 && Bit(CURVE_STATUS_DOWNTIME)) DrawStatusBox(m_l.L, m_l.T + m_l.H, true);
    // ShowsLearnState has already taken the other unit modes without a reference, so a missing one
    // here belongs to a force window type, where the run serves as its own reference.
    if (!reference) reference = run;
    if (!reference && !run) {
        // No return follows this message: DrawPlot still runs, unlike after the other screens.
        TextAt(m_l.L + (m_l.W + m_l.AL) / 2, m_l.T + m_l.H / 2, Text(625, "Waiting for Curve"), PointFontCached(240),
               ui::TA_CENTER | ui::TA_TOP, m_dc->GetTextColor());
    } else if (reference->Count() < 2) {
        // Fewer than two points make no line to draw.
        DrawNoLearnSignature();
        return;
    }
    DrawPlot();
}

// State 90 is the failed learn and 10 also belongs to this screen. Force window types do without a
// reference, so its absence alone doesn't bring them here.
bool PanelPass::ShowsLearnState() const {
    return channelState == 10 || channelState == 90 || (!reference && !IsForceWindowType(m_d.m_nUnitMode));
}

// The pass goes on to the plot's curves: DrawPass's early ends, in its order.
bool PanelPass::ReachesFullPlot() const {
    const Backdrop kind = ChooseBackground().kind;
    if (kind == Backdrop::Greyed || kind == Backdrop::NotUsed || ShowsLearnState()) return false;
    // Repeats DrawPass's substitution on a local name, so that asking the question doesn't change
    // the pass.
    const CCurveBase::CurvePtr& shown = reference ? reference : run;
    if (shown && shown->Count() < 2) return false;
    return m_d.m_spPostAnalysis && m_d.m_spCapture;
}

// The first match wins: a paused channel shows as paused even if its settings mark it as not used,
// and greying out comes before both.
PanelPass::BackgroundChoice PanelPass::ChooseBackground() const {
    const bool waiting = Bit(CURVE_STATUS_WAITING_HPX) && !Bit(CURVE_STATUS_NO_HPX_WAIT);
    if (waiting || m_disabled) return {Backdrop::Greyed, kGreyOut};
    if (Bit(CURVE_STATUS_PAUSED)) return {Backdrop::Filled, kPausedBackground};
    const auto& units = m_d.m_spUnitSettings;
    const int n = m_l.N;
    // A settings byte of 9 marks a channel as not used: channel 1 has byte 10, channel 3 byte 12.
    // In unit modes 1 and 10 byte 10 counts for whichever channel is shown. The test against 255
    // keeps channel 247 and above from wrapping round to byte 0 and beyond.
    if (units && (((m_d.m_nUnitMode == 1 || m_d.m_nUnitMode == 10) && units->GetByte(10) == 9) ||
                  (n + 9 <= 255 && units->GetByte(uint8_t(n + 9)) == 9)))
        return {Backdrop::NotUsed, kGreyOut};
    // Two learn curves mean there is no ordinary run to compare yet, so the panel gets the same
    // colour as one without a reference.
    const bool bothReferenceKind = reference && run && reference->m_bLearn && run->m_bLearn;
    const bool showing = (learning == 0 && channelState != 90) || Bit(CURVE_STATUS_WAITING_HPX) || m_disabled;
    if (!showing || (!reference && !IsForceWindowType(m_d.m_nUnitMode)) || bothReferenceKind)
        return {Backdrop::Filled, kNoReferenceBackground};
    if (Bit(CURVE_STATUS_LOADING)) return {Backdrop::Loading, kLoadingBackground};
    // A failed run colours the panel only in the run view, and not with a sideBar of 1.
    if (run && !run->IsPass() && m_d.m_bRunView && sideBar != 1) return {Backdrop::Filled, kFailedRunBackground};
    return {Backdrop::Filled, kWhite};
}

PanelPass::Background PanelPass::DrawBackground() {
    const Layout& l = m_l;
    const QRect area(l.L, l.T + l.M, l.PW, l.H - l.M);
    const int bannerY = l.T + (l.H - l.AB - 10) / 2 - 40;
    const BackgroundChoice choice = ChooseBackground();
    // The fill comes before the texts, which are drawn transparently on top of it.
    m_dc->FillSolidRect(area, choice.colour);
    switch (choice.kind) {
    case Backdrop::Greyed: {
        const QString text =
            Bit(CURVE_STATUS_WAITING_HPX) ? Text(622, "WAITING FOR HPX") : Text(501, "CHANNEL DISABLED");
        TextAt(l.L + l.PW / 2, bannerY, text, PointFontCached(150), ui::TA_CENTER | ui::TA_TOP, kBlack);
        TextAt(l.L + l.W / 2, int(l.T + l.H / 1.8), QString::number(l.N), PointFontCached(150),
               ui::TA_CENTER | ui::TA_TOP, kBlack);
        // Ends the pass, so neither curves nor status boxes appear on a greyed panel.
        return Background::Stop;
    }
    case Backdrop::NotUsed:
        TextAt(l.L + l.PW / 2, bannerY, Text(623, "Channel not used"), PointFontCached(220),
               ui::TA_CENTER | ui::TA_TOP, kBlack);
        return Background::Stop;
    case Backdrop::Loading:
        TextAt(l.L + l.AL + 10 + (l.PW - l.AL - 10) / 2, bannerY, Text(624, "LOADING"), m_d.m_fontLarge.font,
               ui::TA_CENTER | ui::TA_TOP, kLoadingText);
        // Loading doesn't end the pass; what follows is painted over the pale word.
        return Background::Drawn;
    case Backdrop::Filled:
        break;
    }
    return Background::Drawn;
}

void PanelPass::DrawLearnStateScreen() {
    const Layout& l = m_l;
    QString text;
    // The failed learn goes first. Learn states 130 and 131 leave the text empty, because the
    // banner has its own words for them.
    if (channelState == 90) {
        text = Text(507, "LEARN FAILED");
    } else if (m_d.m_nLearnState != 130 && m_d.m_nLearnState != 131) {
        text = m_d.m_bRunView ? Text(502, "Learning...")
                              : QString("%1 %2...").arg(Text(1531, "Cycle press to learn channel")).arg(l.N);
    }
    const QFont oldFont = m_dc->SelectFont(PointFontCached(130));
    const unsigned oldAlign = m_dc->SetTextAlign(ui::TA_LEFT | ui::TA_TOP);
    const int oldMode = m_dc->SetBkMode(ui::TRANSPARENT);
    if (!text.isEmpty()) m_dc->TextOut(l.L + 10, l.T + (l.H >= 320 ? 80 : 50), text);
    // The banner belongs to unit modes 0 to 2 and needs a learn state other than 0; a failed learn
    // shows its text alone.
    if (channelState != 90 && m_d.m_nUnitMode < 3 && m_d.m_nLearnState != 0) DrawLearnBanner();
    m_dc->SetBkMode(oldMode);
    m_dc->SetTextAlign(oldAlign);
    m_dc->SelectFont(oldFont);

    // Both boxes take the same place, so when both states hold, Downtime is drawn later and covers
    // NO SENSOR.
    if (Bit(CURVE_STATUS_NO_SENSOR)) DrawStatusBox(l.L, l.T + l.H, false);
    if (sideBar == 1) DrawSideBarLearnFrame();
    else if (Bit(CURVE_STATUS_DOWNTIME)) DrawStatusBox(l.L, l.T + l.H, true);
}

void PanelPass::DrawLearnBanner() {
    const Layout& l = m_l;
    const int state = m_d.m_nLearnState;
    // The learn state doubles as a counter here: 100 is the start of the countdown, and state
    // minus 100 the steps gone by.
    const bool countdown = state >= 100 && state <= 129;
    bool suppressed = false;
    int shift = 0;
    // The NO SENSOR box takes the lowest 40 pixels. A plain banner moves up by that much; during a
    // countdown the banner and its text are left out and the bar remains.
    if (Bit(CURVE_STATUS_NO_SENSOR)) {
        if (countdown) suppressed = true;
        else shift = 40;
    }
    const int bottom = l.T + l.H;
    if (!suppressed) {
        const ui::Brush oldBrush = m_dc->SelectBrush(ui::Brush(kBannerBox));
        m_dc->Rectangle(l.L, bottom - shift - 55, l.L + l.PW, bottom - shift - 10);
        m_dc->SelectBrush(oldBrush);
        // A QRect made from two points includes its last column and row, while Rectangle stops
        // short of them, hence the 1 taken off: with L at 0 and PW at 300 the columns are 0 to
        // 299.
        m_d.m_rgnBanner = QRect(QPoint(l.L, bottom - shift - 55), QPoint(l.L + l.PW - 1, bottom - shift - 11));
    }

    QString text;
    if (state == 10) text = Text(185, "Curve detected");
    else if (state == 99) text = Text(186, "Waiting for Firing Pulse");
    else if (countdown) text = Text(183, "CONFIRM PRESS CYCLED");
    else if (state == 130) text = Text(184, "No Signal Detected");
    else if (state == 131) text = Text(1104, "Learn Timeout");

    if (countdown) {
        const int c = l.L + l.PW / 2;
        const int base = bottom - 65;
        m_dc->FrameRect(QRect(QPoint(c - 20, bottom - 215), QPoint(c + 19, base - 1)), ui::Brush(kBlack));
        // With a step of 5 pixels, state 120 fills 100 of the 150 pixels; with 6, state 129 would
        // give 174 and is held at 150, so the bar can't leave its frame.
        const int rise = std::min(kCountdownHeight, CountdownStep(m_d.m_nConfirmTimeMs) * (state - 100));
        if (rise > 0) m_dc->FillSolidRect(c - 20, base - rise, 40, rise, kCountdownBar);
        for (int y : {90, 115, 140, 165, 190}) {
            m_dc->MoveTo(c - 20, bottom - y);
            m_dc->LineTo(c + 20, bottom - y);
        }
        const CountdownScale scale = CountdownLabels(m_d.m_nConfirmTimeMs);
        const QString unit = scale.milliseconds ? Text(157, "ms") : Text(1521, "seconds");
        const unsigned oldAlign = m_dc->SetTextAlign(ui::TA_LEFT | ui::TA_BOTTOM);
        // The labels stand 75 pixels apart, half the bar, so they mark its foot, middle and top.
        m_dc->TextOut(c + 30, bottom - 55, "0");
        m_dc->TextOut(c + 30, bottom - 130, QString("%1 %2").arg(scale.value / 2).arg(unit));
        m_dc->TextOut(c + 30, bottom - 205, QString("%1 %2").arg(scale.value).arg(unit));
        m_dc->SetTextAlign(oldAlign);
    }
    if (!suppressed && !text.isEmpty())
        TextAt(l.L + l.PW / 2, bottom - shift - 47, text, PointFontCached(sideBar ? 140 : 180),
               ui::TA_CENTER | ui::TA_TOP, m_dc->GetTextColor());
}

// The point is the box's lower left corner, and the box rises 40 pixels from it. The outline takes
// the current pen and the text the current colour, which is why both are part of a kept box's
// description.
void PanelPass::DrawStatusBoxItself(int x, int y, bool downtime, const QString& text) {
    const ui::Brush oldBrush = m_dc->SelectBrush(ui::Brush(downtime ? kDowntimeBox : kWhite));
    m_dc->Rectangle(x, y - 40, x + 240, y);
    m_dc->SelectBrush(oldBrush);
    TextAt(x, y, text, PointFontCached(280), ui::TA_LEFT | ui::TA_BOTTOM, m_dc->GetTextColor());
}

// Its large text is the dearest part of a paint after the curves: a box drawn
// as before is laid down from its picture.
void PanelPass::DrawStatusBox(int x, int y, bool downtime) {
    const QString text = downtime ? Text(663, "Downtime") : Text(621, "NO SENSOR");
    if (!PicturesAllowed()) {
        DrawStatusBoxItself(x, y, downtime, text);
        return;
    }
    // Collects what the box's pixels depend on, to be compared with the kept ones; a difference in
    // any compared part leads to a new picture.
    StatusBoxPicture box;
    box.at = QPoint(x, y);
    box.downtime = downtime;
    box.text = text;
    box.pen = m_dc->CurrentPen();
    box.textColour = m_dc->GetTextColor();
    QPainter& p = m_dc->Painter();
    box.renderHints = int(p.renderHints());
    box.device = QSize(p.device()->width(), p.device()->height());
    box.dpiX = p.device()->logicalDpiX();
    box.dpiY = p.device()->logicalDpiY();
    box.format = int(Surface(p)->format());  // a picture is allowed only on an image
    auto& kept = m_d.m_statusBoxes;
    auto found = std::find_if(kept.begin(), kept.end(), [&](const StatusBoxPicture& k) { return k.SameDrawingAs(box); });
    if (found == kept.end()) {
        // A box that can't be a picture is kept too, without pixels, so the costly trial isn't
        // repeated at the next paint.
        if (!KeepStatusBox(box)) box.pixels = QImage();
        // A panel shows at most two boxes at a time, in at most a few places.
        if (kept.size() >= 4) kept.erase(kept.begin());
        kept.push_back(std::move(box));
        // Taken anew, because erase and push_back invalidate the iterator found before.
        found = kept.end() - 1;
    }
    if (found->pixels.isNull()) {
        DrawStatusBoxItself(x, y, downtime, text);
        return;
    }
    const QPainter::CompositionMode mode = p.compositionMode();
    // Replaces the pixels instead of blending them, so the result matches the stored picture
    // exactly; the old mode is put back for what follows.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(found->origin, found->pixels);
    p.setCompositionMode(mode);
}

// Draws the box alone on two surfaces of the host's kind, one black and one
// white: it is kept when it covers every pixel of the rectangle it touches
// the same way on both, and no other.
bool PanelPass::KeepStatusBox(StatusBoxPicture& box) {
    const QColor backgrounds[] = {Qt::black, Qt::white};
    QImage drawn[2];
    ui::DeviceContext* host = m_dc;
    for (int k = 0; k < 2; ++k) {
        QImage& image = drawn[k];
        image = QImage(box.device, QImage::Format(box.format));
        if (image.isNull()) return false;
        // Fonts in points depend on the resolution: 96 dpi become 3780 dots per metre, and the
        // test below makes sure that they read back as 96.
        image.setDotsPerMeterX(qRound(box.dpiX / 0.0254));
        image.setDotsPerMeterY(qRound(box.dpiY / 0.0254));
        if (image.logicalDpiX() != box.dpiX || image.logicalDpiY() != box.dpiY) return false;
        image.fill(backgrounds[k]);
        ui::DeviceContext dc(&image);
        dc.SelectPen(box.pen);
        dc.SetTextColor(box.textColour);
        // Clears the hints a new painter starts with, so that just the host's remain and the edges
        // come out as on the host.
        dc.Painter().setRenderHints(QPainter::RenderHints(0xFFFF), false);
        dc.Painter().setRenderHints(QPainter::RenderHints(box.renderHints), true);
        // DrawStatusBoxItself draws through m_dc, so it is pointed at the trial surface and set
        // back right after the call, before that context goes out of scope.
        m_dc = &dc;
        DrawStatusBoxItself(box.at.x(), box.at.y(), box.downtime, box.text);
        m_dc = host;
    }
    QRect touched;
    for (int k = 0; k < 2; ++k) {
        const QRgb background = backgrounds[k].rgba();
        for (int y = 0; y < drawn[k].height(); ++y) {
            // Pixels are read as 32-bit values, so the surface has to have a format of that size.
            const QRgb* line = reinterpret_cast<const QRgb*>(drawn[k].constScanLine(y));
            for (int x = 0; x < drawn[k].width(); ++x)
                if (line[x] != background) touched |= QRect(x, y, 1, 1);
        }
    }
    // The rectangle gathers changes from both trials, since a black pixel can't be seen on black
    // nor a white one on white. If it is empty, nothing was drawn.
    if (touched.isEmpty()) return false;
    const QImage a = drawn[0].copy(touched), b = drawn[1].copy(touched);
    // A pixel left untouched or half covered inside the rectangle takes on the background, so it
    // differs between the two trials and the box is refused as a picture.
    if (a != b) return false;
    box.origin = touched.topLeft();
    box.pixels = a;
    return true;
}

void PanelPass::DrawNoLearnSignature() {
    const Layout& l = m_l;
    m_dc->Rectangle(l.L, l.T, l.L + l.W, l.T + l.H);
    const QString text =
        QString("%1 %2 %3...").arg(Text(503, "No Learn"), Text(1092, "Signature").toLower()).arg(l.N);
    const QFont oldFont = m_dc->SelectFont(PointFontCached(240));
    m_dc->TextOut(l.L + l.W / 2, l.T + l.H / 2, text);
    m_dc->SelectFont(oldFont);
    // Drawn after the panel's rectangle so that they lie on top of it. The boxes share one place,
    // and Downtime, drawn second, wins.
    if (Bit(CURVE_STATUS_NO_SENSOR)) DrawStatusBox(l.L, l.T + l.H, false);
    if (Bit(CURVE_STATUS_DOWNTIME)) DrawStatusBox(l.L, l.T + l.H, true);
}

// Needs a run, and a required count other than 0, because the strip's width is divided by it.
void PanelPass::DrawLearnStrip() {
    const Layout& l = m_l;
    // Held at the required count, so extra learn curves can't push the mark past the end of the
    // strip.
    m_d.m_nLearnProgress = std::min<int>(run->m_Block.learnCount, learnCurvesRequired);
    const int y0 = l.T + l.H - l.BS - l.LS;
    const QColor oldBk = m_dc->GetBkColor();
    m_dc->FillSolidRect(l.L, y0, l.PW, 25, kLearnStripTodo);
    // Keeps 25 pixels free for the mark. With PW at 325 and three curves required, a curve is
    // worth 100 pixels, so two put the mark at 200.
    const int p = (l.PW - 25) / learnCurvesRequired * m_d.m_nLearnProgress;
    // The 12 extra pixels carry the green to the middle of the mark, which hides the join.
    m_dc->FillSolidRect(l.L, y0, p + 12, 25, kLearnStripDone);
    // Put back after the fills, so the strip's colours don't stay behind as the background colour.
    m_dc->SetBkColor(oldBk);

    const ui::Pen oldPen = m_dc->SelectPen(ui::Pen(ui::PS_SOLID, 1, kBlack));
    const ui::Brush oldBrush = m_dc->SelectBrush(ui::Brush(kLearnStripMark));
    m_dc->Ellipse(l.L + p, y0, l.L + p + 25, y0 + 25);
    m_dc->SelectBrush(oldBrush);
    m_dc->SelectPen(oldPen);

    const int oldMode = m_dc->SetBkMode(ui::TRANSPARENT);
    const unsigned oldAlign = m_dc->SetTextAlign(ui::TA_LEFT | ui::TA_TOP);
    m_dc->TextOut(l.L + p + 5, y0 + 5, ">>");
    // The dots shrink as the sequence grows: 1 leaves two dots, and from 3 on there are none.
    const int dots = std::max(0, 3 - int(run->m_Block.sequence));
    m_dc->TextOut(l.L + 20, y0 + 5, Text(502, "LEARNING") + QString(dots, '.'));
    m_dc->SetTextAlign(oldAlign);
    m_dc->SetBkMode(oldMode);
}

void PanelPass::DrawPausedOverlay() {
    const Layout& l = m_l;
    // Centred over the panel's full width W, while the LOADING text is centred over PW; the height
    // is the same.
    TextAt(l.L + l.AL + 10 + (l.W - l.AL - 10) / 2, l.T + (l.H - l.AB - 10) / 2 - 40, Text(176, "PAUSED"),
           m_d.m_fontLarge.font, ui::TA_CENTER | ui::TA_TOP, kPausedText);
}

void PanelPass::DrawChannelNumber() {
    TextAt(m_l.L + m_l.AL + 25, m_l.T + m_l.M + 50, QString::number(m_l.N), PointFontCached(360),
           ui::TA_CENTER | ui::TA_BASELINE, kChannelNumber);
}

}  // namespace curve

void CCurveVZK::Draw(ui::DeviceContext* dc, uint8_t learning, uint32_t channelState, uint8_t noTopBar,
                     CurvePtr reference, CurvePtr run, int learnCurvesRequired, uint8_t channel, uint8_t statusBits,
                     uint8_t sideBar, int percentBase) {
    // Without a device nothing is painted, and the display's state stays as it was.
    if (!dc) return;
    // The pass lives for one paint, and its fields have to be filled before Run, which reads them
    // at once.
    curve::PanelPass pass(*this, *dc);
    pass.learning = learning;
    pass.channelState = channelState;
    pass.noTopBar = noTopBar;
    // The pass takes over these shared pointers, so the curves stay alive until the paint is done.
    pass.reference = std::move(reference);
    pass.run = std::move(run);
    pass.learnCurvesRequired = learnCurvesRequired;
    pass.channel = channel;
    pass.statusBits = statusBits;
    pass.sideBar = sideBar;
    pass.percentBase = percentBase;
    pass.Run();
}
