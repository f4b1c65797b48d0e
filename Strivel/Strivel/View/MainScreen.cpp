// Painting of the main screen: the paint entry, the panels through their
// display objects, the trend charts, the top bar and the result strip.

#include <QPaintEvent>
#include <QPainter>

#include <cstdio>

#include "CommView.h"
#include "Platform/Ui/DeviceContext.h"
#include "Platform/Ui/Fonts.h"
#include "ProgramBitmaps.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigLearnRef.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/View/LogCurvesWindow.h"
#include "Strivel/Strivel/View/MainViewParts.h"

using namespace mainscreen;

namespace {

const QColor kStripBackground = ui::RGB(242, 242, 242);
const QColor kCountersText = ui::RGB(192, 80, 77);
const QColor kPassBrush = ui::RGB(20, 200, 20);
const QColor kFailStatus16 = ui::RGB(255, 145, 0);
const QColor kFailStatus4 = ui::RGB(255, 131, 131);
const QColor kFailBrush = ui::RGB(200, 20, 20);
const QColor kTopBar = ui::RGB(236, 236, 237);
const QColor kPartHover = ui::RGB(211, 228, 250);
const QColor kTrendBackground = ui::RGB(191, 219, 255);
const QColor kWhite = ui::RGB(255, 255, 255);
const QColor kBlack = ui::RGB(0, 0, 0);
constexpr const char* kFace = "MS Shell Dlg";
// Passed by address to each chart's Draw as its last argument.
constexpr int kTrendLabelEvery = 25;

// The pattern must take exactly one double. A longer result is cut at 63 bytes, because snprintf
// keeps room for the terminator.
QString Format(const char* format, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return QString::fromUtf8(buf);
}

QString Text(const CCommDoc* doc, int number, const char* fallback) {
    return QString::fromUtf8(LanguageText(doc ? &doc->m_Language : nullptr, number, fallback));
}

// Gives null both for an empty slot and for a record of another type, so callers need only one
// test.
template <class T>
std::shared_ptr<T> As(const ObjConfigPtr& p) {
    return std::dynamic_pointer_cast<T>(p);
}

}  // namespace

void CCommView::paintEvent(QPaintEvent*) {
    if (m_bInPaint) return;  // a paint never runs inside another
    // While the curve window is open it shows the curves, not the view.
    if (CurveWindow()) return;
    // Held across the whole draw: a RenderMainScreen call made meanwhile sees the flag and returns
    // its white image without starting a second draw or touching the layout.
    m_bInPaint = true;
    QPainter painter(this);
    ui::DeviceContext dc(painter);
    OnDraw(dc);
    // Counts finished screen paints only; skipped paints and off-screen renders leave it alone.
    ++m_nRepaints;
    m_bInPaint = false;
}

// Draws the screen off screen at another size. It borrows the client size members, lays out for
// them, draws, notes where panels and trends stood, then puts the old size back and lays out
// again. The returned image shares its pixels with the kept one until either is changed.
QImage CCommView::RenderMainScreen(QSize size) {
    QImage& image = RenderImage(size);
    image.fill(Qt::white);
    if (m_bInPaint) return image;
    const int w = m_nClientWidth, h = m_nClientHeight;
    m_nClientWidth = size.width();
    m_nClientHeight = size.height();
    if (m_pDoc && m_pPanel[0]) OnLayoutScreen(ui::WPARAM(m_nLayoutMode));
    m_bInPaint = true;
    {
        // The inner block ends the painter before the image is copied for the caller.
        QPainter painter(&image);
        ui::DeviceContext dc(painter);
        OnDraw(dc);
    }
    m_bInPaint = false;
    // Must come before the second layout below, which moves the panels and trends back to their
    // window places. A missing object leaves an empty rectangle.
    for (size_t k = 0; k < 3; ++k) {
        m_RenderedPanel[k] = m_pPanel[k] ? m_pPanel[k]->m_rcPanel : CurvePanelRect{};
        m_RenderedTrend[k] = m_pTrend[k] ? m_pTrend[k]->m_rcArea : std::array<int32_t, 4>{};
    }
    m_nClientWidth = w;
    m_nClientHeight = h;
    if (m_pDoc && m_pPanel[0]) OnLayoutScreen(ui::WPARAM(m_nLayoutMode));
    return image;
}

// A kept image of the size that only the view holds, else a new one in the
// place of one that only the view holds, else a new one in the first place
// (its last caller keeps the old one).
QImage& CCommView::RenderImage(QSize size) {
    // A detached image shares its pixels with no other QImage, so drawing into it cannot change a
    // picture that a caller still holds.
    for (QImage& kept : m_RenderImages)
        if (!kept.isNull() && kept.size() == size && kept.format() == QImage::Format_RGB32 && kept.isDetached())
            return kept;
    QImage* place = &m_RenderImages[0];
    // A null image does not count as detached, so it has its own test here.
    for (QImage& kept : m_RenderImages)
        if (kept.isNull() || kept.isDetached()) {
            place = &kept;
            break;
        }
    *place = QImage(size, QImage::Format_RGB32);
    return *place;
}

void CCommView::OnDraw(ui::DeviceContext& dc) {
    const QRect client(0, 0, m_nClientWidth, m_nClientHeight);
    if (!m_pDoc) {
        dc.FillSolidRect(client, kWhite);
        return;
    }
    // An open log is drawn even while the document is still starting; only without one does the
    // start text replace the main screen.
    if (m_pDoc->IsStarting() && !m_pDoc->m_ChannelData.m_nLogView) {
        dc.FillSolidRect(client, kWhite);
        dc.SelectFont(ui::PointFont(180, kFace));
        dc.SetTextColor(kBlack);
        dc.SetBkMode(ui::TRANSPARENT);
        dc.SetTextAlign(ui::TA_LEFT | ui::TA_TOP);
        dc.TextOut(100, 100, m_pDoc->IsViewerMode()
                                 ? Text(m_pDoc, 588, "Press the OPEN LOGFILE button to view a log file.")
                                 : Text(m_pDoc, 589, "Initializing hardware, please wait a few moments..."));
        return;
    }
    DrawMainScreen(dc);
}

// Builds the status bits that a panel's Draw receives: 1 paused, 8 rearm, 16 log open, 32 no
// sensor. Panel 0 stands for the channel passed in, the others for the channel of their own
// number, so (0, 2) and (2, 0) both read channel 2.
uint8_t CCommView::PanelStatus(int panel, int channel) const {
    if (!m_pDoc) return 0;
    const CChannelDataBlock& d = m_pDoc->m_ChannelData;
    const int ch = panel == 0 ? channel : panel;
    const bool logOpen = d.m_nLogView != 0;
    // The common pause flag counts even if ch is no channel; IsChannel guards the array index. An
    // open log suppresses the bit.
    const bool paused = (d.m_bAllPaused || (CChannelDataBlock::IsChannel(ch) && d.m_bPaused[size_t(ch)])) && !logOpen;
    uint8_t s = 0;
    if (paused) s |= 1;
    if (CChannelDataBlock::IsChannel(ch) && d.m_bRearm[size_t(ch)]) s |= 8;
    if (logOpen) s |= 16;
    // Without the link to the logic no channel has a sensor; with it, the
    // logic reports each channel group's acquisition device.
    bool sensor = m_pDoc->IsConnected();
    // A channel beyond the group array keeps the plain link state.
    if (sensor && ch >= 0 && size_t(ch) < m_pDoc->m_bGroupConnected.size()) sensor = m_pDoc->m_bGroupConnected[size_t(ch)] != 0;
    // Logged curves come from no sensor: their panels carry no sensor notice.
    if (!logOpen && !m_pDoc->IsViewerMode() && !m_pDoc->m_bWindowed && !sensor) s |= 32;
    return s;
}

// Null, either for want of a compact window or of a curve window in it, tells paintEvent to draw
// the view itself.
CDlgCurves* CCommView::CurveWindow() const {
    const CCompactWindow* compact = CompactWindowOf(const_cast<CCommView*>(this));
    return compact ? compact->CurveWindow() : nullptr;
}

// Differs from PanelStatus in two bits: 4 reports the slot's wait mark, and 16 for an open log is
// not set. Pause and rearm go by channel, wait mark and sensor by slot. It needs a document and a
// valid channel, since the channel indexes the flag arrays directly.
uint8_t CCommView::CurveWindowStatus(int slot, int channel) const {
    const CChannelDataBlock& d = m_pDoc->m_ChannelData;
    const bool logOpen = d.m_nLogView != 0;
    uint8_t s = 0;
    if ((d.m_bAllPaused || d.m_bPaused[size_t(channel)]) && !logOpen) s |= 1;
    if (slot < int(m_pDoc->m_bWaitMark.size()) && m_pDoc->m_bWaitMark[size_t(slot)]) s |= 4;
    if (d.m_bRearm[size_t(channel)]) s |= 8;
    bool sensor = m_pDoc->IsConnected();
    if (sensor && size_t(slot) < m_pDoc->m_bGroupConnected.size()) sensor = m_pDoc->m_bGroupConnected[size_t(slot)] != 0;
    if (!logOpen && !m_pDoc->IsViewerMode() && !m_pDoc->m_bWindowed && !sensor) s |= 32;
    return s;
}

void CCommView::FeedCurveWindow(CDlgCurves& window) {
    CChannelDataBlock& d = m_pDoc->m_ChannelData;
    const uint8_t t = m_pDoc->GetUnitMode();
    const int selected = CChannelDataBlock::IsChannel(d.m_nSelectedChannel) ? d.m_nSelectedChannel : 0;
    const QString part = QString::fromStdString(m_pDoc->GetPartText());
    for (int k = 0; k < 3; ++k) {
        if (!m_pPanel[size_t(k)]) continue;
        // Only machine type 1 lets slot 0 follow the selection; for other types it stays on
        // channel 0. Slots 1 and 2 have fixed channels.
        const int ch = k == 0 ? (t == 1 ? selected : 0) : k;
        // Five samples apply unless the channel's learn record sets a positive minimum; DrawPanels
        // uses the same rule.
        int learn = 5;
        if (auto r = As<CObjConfigLearnRef>(m_pDoc->m_Config.Record(ch, CObjConfigContainer::kSlotLearn));
            r && r->m_nMinLearnSamples > 0)
            learn = r->m_nMinLearnSamples;
        window.SetSlotData(m_pDoc->m_bCountEnabledChannels, 0, m_pDoc->GetChannelValue(uint8_t(ch)), learn, ch,
                           CurveWindowStatus(k, ch), part, d.m_spDisplayedReference[size_t(ch)],
                           d.m_spDisplayedRun[size_t(ch)]);
    }
    window.update();
}

// Hands the configuration records to panels and trends first, then draws by layout mode, then the
// result strip. The arrow bitmaps come last because the top bar and the panels would otherwise
// paint over them.
void CCommView::DrawMainScreen(ui::DeviceContext& dc) {
    CChannelDataBlock& d = m_pDoc->m_ChannelData;
    const int c = d.m_nSelectedChannel;
    const int sel = CChannelDataBlock::IsChannel(c) ? c : 0;
    CObjConfigContainer& cfg = m_pDoc->m_Config;
    const bool pairing = m_pDoc->UsesChannelPair();
    m_nUnitType = m_pDoc->GetUnitMode();

    // Panel inputs: panel 1 the selected channel, panels 2 and 3 channels 2 and 3.
    for (int k = 0; k < 3; ++k) {
        CCurveBase* p = m_pPanel[size_t(k)].get();
        if (!p) continue;
        const int ch = k == 0 ? sel : k;
        p->SetConfigRecords(As<CObjConfigPostAnalysis>(cfg.Record(ch, CObjConfigContainer::kSlotPostAnalysis)),
                            As<CObjConfigGUI>(cfg.Record(ch, CObjConfigContainer::kSlotGUI)),
                            cfg.Record(ch, CObjConfigContainer::kSlotDistance),
                            cfg.Record(ch, CObjConfigContainer::kSlotTime),
                            As<CObjConfigDevice>(cfg.m_spConfigDevice));
        p->m_bRunView = pairing ? 1 : 0;
    }
    // Trend inputs.
    if (const ObjConfigPtr& pa = cfg.Record(sel, CObjConfigContainer::kSlotPostAnalysis)) {
        // The time record wins over the distance record if both exist, the same order in which
        // DrawTrends picks the curve kind. Without a post-analysis record the trends keep their
        // earlier inputs, but DrawTrends then returns before it draws a chart.
        const ObjConfigPtr& time = cfg.Record(sel, CObjConfigContainer::kSlotTime);
        const ObjConfigPtr capture = time ? time : cfg.Record(sel, CObjConfigContainer::kSlotDistance);
        for (int k = 0; k < 3; ++k)
            if (CTrendBase* t = m_pTrend[size_t(k)].get()) {
                t->m_spPostAnalysis = pa;
                t->m_nRegion = uint8_t(k);
                t->m_spCapture = capture;
            }
    }
    // With the selection at 255 only the common flag counts; otherwise the common flag or the
    // channel's own is enough. An open log is not treated as paused.
    const bool paused = (c == 255 ? d.m_bAllPaused != 0 : (d.m_bAllPaused || d.m_bPaused[size_t(sel)])) && !d.m_nLogView;

    switch (m_nLayoutMode) {
    case kPanels: DrawPanels(dc, sel, paused); break;
    case kTrends: DrawTrends(dc, sel, paused); break;
    case kSplit:
        DrawPanels(dc, sel, paused);
        DrawTrends(dc, sel, paused);
        break;
    default: break;
    }
    // The strip hangs below trend 1 and so needs that object. Without a strip its three rectangles
    // are emptied, so that no earlier place stays behind.
    if (HasResultStrip(m_nUnitType, pairing) && m_pTrend[0]) DrawResultStrip(dc, sel);
    else m_rcResultStrip = m_rcResultBox = m_rcCapability = QRect();

    if (!pairing) {
        // A single channel loses the switch arrows, and in split mode the back arrow too. Machine
        // type 10 loses only the back arrow, and only in split mode.
        const bool single = m_pDoc->IsSingleChannel();
        if (m_nLayoutMode == kPanels || m_nLayoutMode == kTrends || (m_nLayoutMode == kSplit && m_nUnitType != 10 && !single))
            dc.DrawTransparentBitmap(2, 2, ProgramBitmap(IDB_BACK_ARROW), kBlack);
        if (!single) dc.DrawTransparentBitmap(410, 2, ProgramBitmap(IDB_SWITCH_ARROWS), kBlack);
    }
}

void CCommView::DrawTopBar(ui::DeviceContext& dc) {
    const int W = m_nClientWidth;
    dc.SelectPen(ui::Pen(ui::PS_SOLID, 1, kTopBar));
    dc.SelectBrush(ui::Brush(kTopBar));
    dc.Rectangle(0, 0, W, 40);
    // Measured with the font that is selected on entry, before the part font below; moving this
    // line would change the height of the box.
    const int textHeight = dc.GetTextMetrics().height;
    // The kept rectangle reaches down four text heights, the drawn box only two: for a height of
    // 13 they end at y 56 and y 30.
    m_rcPartList = QRect(QPoint(453, 4), QPoint(W - 2, 4 * textHeight + 4));
    dc.SelectPen(ui::Pen(ui::PS_SOLID, 1, kBlack));
    dc.SelectBrush(ui::Brush(kWhite));
    dc.RoundRect(453, 4, W - 2, 2 * textHeight + 4, 17, 17);
    dc.SelectFont(ui::PointFont(120, kFace));
    dc.SetTextAlign(ui::TA_CENTER | ui::TA_TOP);
    dc.SetTextColor(kBlack);
    dc.SetBkMode(ui::TRANSPARENT);
    const std::string part = m_pDoc->GetPartText();
    if (part.empty()) {
        dc.DrawTransparentBitmap(480, 7, ProgramBitmap(IDB_OPEN_FOLDER), kBlack);
        // The text is centred on the middle of the box: at W = 800 that is 345 / 2 + 453 = 625.
        dc.TextOut((W - 455) / 2 + 453, textHeight + 5, Text(m_pDoc, 694, "No Current Part Profile"));
    } else {
        dc.TextOut((W - 455) / 2 + 453, textHeight + 5, QString::fromUtf8(part));
    }
}

// Places the panels, draws the top bar and then the panels for channel c. With pairing all
// existing panels are drawn side by side; without it, only the one whose number matches the
// selection, except that machine type 10 uses panel 1 for every selection.
void CCommView::DrawPanels(ui::DeviceContext& dc, int c, bool paused) {
    if (m_nUnitType == 0) return;
    for (auto& t : m_pTrend)
        if (t) t->Refresh(0);
    OnCurveAreaChanged(1);
    CChannelDataBlock& d = m_pDoc->m_ChannelData;
    const bool pairing = m_pDoc->UsesChannelPair();
    const int W = m_nClientWidth, H = m_nClientHeight;
    const int P = PanelHeight(H, m_nUnitType);
    if (!pairing) {
        if (m_nLayoutMode == kSplit) {
            // In split mode only the selected channel's panel is moved to the left half; the right
            // half is left for the trends.
            if (c == 0 && m_pPanel[0]) m_pPanel[0]->m_rcPanel = {0, 0, W / 2, P};
            if (c == 1 && m_pPanel[1]) m_pPanel[1]->m_rcPanel = {0, 0, W / 2, P};
        } else if (m_nLayoutMode == kPanels && m_pPanel[0]) {
            m_pPanel[0]->m_rcPanel = {0, 0, W, P};
        }
    } else {
        // PanelCount gives at least 1, so the division holds. At W = 800 and n = 3 the columns
        // start at 0, 266 and 532 and leave 2 pixels over; with n = 2 the third panel starts at
        // 800, past the right edge.
        const int n = PanelCount(m_nUnitType);
        for (int k = 0; k < 3; ++k)
            if (m_pPanel[size_t(k)]) m_pPanel[size_t(k)]->m_rcPanel = {k * (W / n), 0, W / n, H};
    }
    m_nLearnCount = 5;
    if (auto learn = As<CObjConfigLearnRef>(m_pDoc->m_Config.Record(c, CObjConfigContainer::kSlotLearn));
        learn && learn->m_nMinLearnSamples > 0)
        m_nLearnCount = learn->m_nMinLearnSamples;

    if (!m_pPanel[0] && !m_pPanel[1]) {
        dc.Rectangle(0, 0, W, H);
        return;
    }
    if (!pairing) DrawTopBar(dc);

    // k picks the panel object, ch the channel whose value and curves it shows. The status takes
    // the selection c, which PanelStatus uses for panel 0 only. The pointer is not tested here, so
    // each call below checks its panel first.
    auto draw = [&](int k, int ch) {
        CCurveBase* p = m_pPanel[size_t(k)].get();
        p->Draw(&dc, m_pDoc->IsChannelActive(uint8_t(ch)) ? 1 : 0, m_pDoc->GetChannelValue(uint8_t(ch)),
                pairing ? 1 : 0, d.m_spDisplayedReference[size_t(ch)], d.m_spDisplayedRun[size_t(ch)], m_nLearnCount,
                uint8_t(ch), PanelStatus(k, c), k == 2 ? 0 : uint8_t(m_nLayoutMode), 0);
    };
    if (m_pPanel[0] && (c == 0 || pairing || m_nUnitType == 10)) draw(0, c);
    else if (!m_pPanel[0] && c == 0) {
        dc.FillSolidRect(0, 0, W, H, kTopBar);
        dc.SelectFont(ui::PointFont(280, kFace));
        dc.SetTextAlign(ui::TA_LEFT | ui::TA_TOP);
        dc.TextOut(20, H / 2, "No Data");
    }
    if (m_pPanel[1] && (c == 1 || pairing)) draw(1, 1);
    if (m_pPanel[2] && (c == 2 || pairing)) draw(2, 2);

    // Machine type 10 with channel 1 enabled shows here whether channel 0 is active. The bitmap
    // starts 60 pixels before the panel's right edge, at x = 740 for a width of 800.
    if (m_nUnitType == 10 && !paused && !d.m_nLogView && d.m_bEnabled[1] && m_pPanel[0]) {
        const int x = m_pPanel[0]->m_rcPanel.width - 60;
        if (m_pDoc->m_ChannelData.m_bActive[0]) dc.DrawTransparentBitmap(x, 45, ProgramBitmap(IDB_RUNNING), kWhite);
        else dc.DrawTransparentBitmap(x, 45, ProgramBitmap(IDB_STOP), kBlack);
    }
}

// Draws up to three charts for channel c. The first needs only its object; the second and third
// also need their bit in byte 4 of the post-analysis record, so a value of 5 gives charts 1 and 3.
void CCommView::DrawTrends(ui::DeviceContext& dc, int c, bool paused) {
    CTrendBase* first = m_pTrend[0].get();
    if (m_pPanel[0]) m_pPanel[0]->m_nSelectedRegion = kNoRegion;
    QRect area(0, 0, m_nClientWidth, m_nClientHeight);
    if (m_nLayoutMode == kSplit && first) {
        const auto& a = first->m_rcArea;
        // Covers the column of three stacked charts, with its bottom reckoned from the chart
        // height. An area of {400, 46, 380, 140} gives a background from (400, 40) to (790, 450),
        // both corners included.
        area = QRect(QPoint(a[0], a[1] - 6), QPoint(a[0] + a[2] + 11 - 1, 3 * a[3] + 31 - 1));
    }
    dc.FillSolidRect(area, kTrendBackground);
    CObjConfigContainer& cfg = m_pDoc->m_Config;
    const ObjConfigPtr& pa = cfg.Record(c, CObjConfigContainer::kSlotPostAnalysis);
    if (!pa) return;
    // In split mode the top bar is left to DrawPanels, which runs first.
    if (m_nLayoutMode == kTrends) DrawTopBar(dc);
    const uint8_t bits = pa->GetByte(4);
    CChannelDataBlock& d = m_pDoc->m_ChannelData;
    const CurvePtr& learnt = d.m_spDisplayedReference[size_t(c)];
    const ObjConfigPtr& time = cfg.Record(c, CObjConfigContainer::kSlotTime);
    const ObjConfigPtr& distance = cfg.Record(c, CObjConfigContainer::kSlotDistance);
    for (int k = 0; k < 3; ++k) {
        CTrendBase* t = m_pTrend[size_t(k)].get();
        if (!t || (k > 0 && !(bits & (1 << k)))) continue;
        t->m_spDisplayUnits = cfg.Record(c, CObjConfigContainer::kSlotGUI);
        // Chart 1 is drawn even with its bit clear, but then with a reference of 0, as is any
        // chart without a reference curve.
        const double reference = (bits & (1 << k)) && learnt ? double(learnt->m_Block.peak) : 0.0;
        // The chart is given a pointer, so the value is copied into a member of the view, which
        // outlives this call.
        m_nCaptureType = m_pDoc->m_nCaptureKind;
        t->m_pCaptureType = &m_nCaptureType;
        t->m_nChannel = c;
        // 0 for a time record, 2 for a distance record whose byte 5 is set, 1 for everything else,
        // including no capture record at all.
        t->m_nCurveKind = time ? 0 : (distance && distance->GetByte(5) != 0 ? 2 : 1);
        t->m_nUnitMode = m_nUnitType;
        t->m_spPoints = d.m_spDisplayedTrend[size_t(c)];
        t->Refresh(0);
        const int every = kTrendLabelEvery;
        t->Draw(dc, k, reference, paused ? 1 : 0, 0, &every);
    }
}

// Shows the displayed run of channel c or, for want of one, its reference curve. Without a GUI
// record only the background and outline appear. The caller must have checked that trend 1 exists,
// since its bottom edge is the top of the strip.
void CCommView::DrawResultStrip(ui::DeviceContext& dc, int c) {
    const auto& a = m_pTrend[0]->m_rcArea;
    const int top = a[1] + a[3];
    // QRect corners are inclusive, hence the - 1 here and the + 1 wherever an edge goes to
    // Rectangle, whose right and bottom are exclusive.
    const QRect strip(QPoint(0, top), QPoint(m_nClientWidth - 1, m_nClientHeight - 1));
    m_rcResultStrip = strip;
    dc.FillSolidRect(strip, kStripBackground);
    // The outline only: the strip keeps its background.
    const ui::Brush oldBrush = dc.SelectBrush(ui::Brush::Null());
    dc.Rectangle(strip.left(), strip.top(), strip.right() + 1, strip.bottom() + 1);
    dc.SelectBrush(oldBrush);
    CObjConfigContainer& cfg = m_pDoc->m_Config;
    auto gui = As<CObjConfigGUI>(cfg.Record(c, CObjConfigContainer::kSlotGUI));
    if (!gui) return;
    CChannelDataBlock& d = m_pDoc->m_ChannelData;
    CurvePtr curve = d.m_spDisplayedRun[size_t(c)];
    bool reference = false;
    if (!curve) {
        curve = d.m_spDisplayedReference[size_t(c)];
        reference = bool(curve);
    }
    const int L = strip.left(), T = strip.top(), R = strip.right() + 1, B = strip.bottom() + 1;
    const int middle = (T + B) / 2;
    const int width = R - L;
    const unsigned oldAlign = dc.SetTextAlign(ui::TA_RIGHT | ui::TA_BASELINE);
    dc.SetTextColor(kBlack);
    if (curve && m_pPanel[0]) {
        double value = curve->m_Block.peak;
        const CCurveBase* p = m_pPanel[0].get();
        if (p->m_spDisplayUnits) {
            // The scale record, if there is one, supplies factor and offset; the last factor comes
            // from the display units in either case. A peak of 200 with factor 0.5, offset 10 and
            // display factor 2 gives (200 * 0.5 + 10) * 2 = 220.
            const CObjConfig* units = p->m_spScale ? static_cast<const CObjConfig*>(p->m_spScale.get())
                                                   : static_cast<const CObjConfig*>(p->m_spDisplayUnits.get());
            value = (value * units->GetDouble(10) + units->GetDouble(11)) * p->m_spDisplayUnits->GetDouble(3);
        }
        dc.SelectFont(ui::PointFont(180, kFace));
        dc.SelectPen(ui::Pen(ui::PS_SOLID, 1, kBlack));
        const QString unit = QString::fromUtf8(gui->GetWString(0));
        dc.TextOut(95, middle + 8, Format(gui->GetByte(11) == 3 ? " %.2f" : " %.0f", value) + " " + unit);
    }
    dc.SelectFont(ui::PointFont(240, kFace));
    const int y2 = middle + 11;
    const int oldMode = dc.SetBkMode(ui::TRANSPARENT);
    if (const ObjConfigPtr& pa = cfg.Record(c, CObjConfigContainer::kSlotPostAnalysis))
        dc.TextOut(width / 4 + 95, y2, Format("CDA-L %.1f", pa->GetShort(20) / 10.0));
    // These texts are right-aligned, so x is where they end: for a width of 800 the record's
    // figure ends at 295 and the curve's at 422. The record holds tenths, so 125 reads 12.5.
    if (curve) dc.TextOut(int(width / 2.3 + 75), y2, Format("%.1f A", curve->GetCdaL()));
    dc.SetBkMode(oldMode);
    dc.SetTextAlign(oldAlign);

    if (curve) {
        const int m2 = curve->GetMarker2(), m3 = curve->GetMarker3();
        const int sum = curve->GetMarker1() + m2 + m3;
        // Keeps the percentage from dividing by zero. Markers of 95, 3 and 2 give "5 (5.00%)".
        if (sum > 0) {
            dc.SelectFont(ui::PointFont(110, kFace));
            const QColor old = dc.SetTextColor(kCountersText);
            dc.SetTextAlign(ui::TA_LEFT | ui::TA_TOP);
            char buf[64];
            std::snprintf(buf, sizeof buf, "%d (%.2f%%)", m2 + m3, 100.0 * (m2 + m3) / sum);
            dc.TextOut(int(width / 2.25 + 75), y2 - 13, QString::fromUtf8(buf));
            dc.SetTextColor(old);
        }
    }

    // Capability box, then the result box.
    m_rcCapability = QRect(QPoint(R - 285, T + 5), QPoint(R - 128 - 1, B - 5 - 1));
    dc.SelectFont(ui::PointFont(240, kFace));
    // The box on white: the brush a panel left selected is not the box's.
    dc.SelectPen(ui::Pen(ui::PS_SOLID, 1, kBlack));
    dc.SelectBrush(ui::Brush(kWhite));
    dc.Rectangle(R - 285, T + 5, R - 128, B - 5);
    QString cpk = "CPK:";
    // Only a run has a CPK to show, not the reference standing in for it, and flag 8 must be
    // clear. Otherwise the label stands alone beside the calculator bitmap.
    const bool hasValue = curve && !reference && !(curve->m_Block.flags & 8);
    if (hasValue) cpk = Format("CPK: %.2f", curve->m_Block.sigma[0]);
    else dc.DrawTransparentBitmap(m_rcCapability.left() + 120, m_rcCapability.top(), ProgramBitmap(IDB_CALCULATOR), kWhite);
    dc.SetTextAlign(ui::TA_CENTER | ui::TA_TOP);
    dc.SetBkMode(ui::TRANSPARENT);
    dc.TextOut(m_rcCapability.center().x(), m_rcCapability.top() + 8, cpk);

    m_rcResultBox = QRect(QPoint(R - 120, T + 5), QPoint(R - 5 - 1, B - 5 - 1));
    int face = 0;
    // The order decides: a pass wins, then status 16, then status 4, and red is what remains.
    // Without a curve the box keeps the white brush of the capability box and gets no face.
    if (curve) {
        QColor fill = kFailBrush;
        face = IDB_FACE_RED;
        if (curve->IsPass()) fill = kPassBrush, face = IDB_FACE_GREEN;
        else if (curve->HasStatus(16)) fill = kFailStatus16, face = IDB_FACE_ORANGE;
        else if (curve->HasStatus(4)) fill = kFailStatus4, face = IDB_FACE_PINK;
        dc.SelectBrush(ui::Brush(fill));
    }
    dc.Rectangle(R - 120, T + 5, R - 5, B - 5);
    // Centres a height of 40 between T and B: for 420 and 480 the bitmap starts at 480 - 10 - 40 =
    // 430.
    if (face) dc.DrawTransparentBitmap(R - 84, B - ((B - T - 40) / 2) - 40, ProgramBitmap(face), kWhite);
}
