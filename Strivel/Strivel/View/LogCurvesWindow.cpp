/*
 * Shows up to three curve panels of logged runs in one window and tells its owner when one is
 * clicked or the window becomes active. SetSlotData stores the curves and figures of a channel;
 * painting adds the configuration and channel state from the document and lets the display objects
 * in m_pSlot draw. Painting also gives each display its rectangle, which PanelAt uses to turn a
 * click into a slot number, so hit testing depends on the last paint. SetSlotData does not request
 * a repaint itself.
 */
#include "Strivel/Strivel/View/LogCurvesWindow.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "Platform/Ui/DeviceContext.h"
#include "Platform/Ui/Messages.h"
#include "Shared/Contracts/CurveBase.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/LanguageTable.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Strivel/Strivel/Document/CommDoc.h"

namespace {
const QColor kPanelGrey(242, 242, 242);

// Gives null for a null record and for one of another type; otherwise the result shares ownership
// with p.
template <class T>
std::shared_ptr<T> As(const ObjConfigPtr& p) {
    return std::dynamic_pointer_cast<T>(p);
}
}  // namespace

CDlgCurves::CDlgCurves(CCommDoc* doc, QObject* owner, QWidget* parent) : ui::Dialog(parent), m_pDoc(doc), m_pOwner(owner) {
    // Integer arithmetic: 951 / 2 gives 475 and 2366 / 8 gives 295, so the client area is 475 by
    // 295.
    SetClientSize(317 * 3 / 2, 182 * 13 / 8);
    for (int c = 0; c < kChannels; ++c) m_nChannel[size_t(c)] = c;
}

bool CDlgCurves::OnInitDialog() {
    setWindowTitle(QStringLiteral("Strivel900 Log Player"));
    return true;
}

void CDlgCurves::SetSlotData(uint8_t singleChannel, uint32_t, uint32_t channelValue, int32_t learnFigure, int32_t channel,
                             uint8_t status, const QString& partText, CurvePtr reference, CurvePtr run) {
    // A channel outside the range is ignored before anything is stored, so the earlier contents
    // stay intact.
    if (channel < 0 || channel >= kChannels) return;
    const size_t c = size_t(channel);
    m_nChannelValue[c] = channelValue;
    m_nLearnFigure[c] = learnFigure;
    m_nStatus[c] = status;
    m_spReference[c] = std::move(reference);
    m_spRun[c] = std::move(run);
    m_bSingleChannel = singleChannel;
    // In single mode the channel's data still lies under its own index; m_nChosenSlot tells
    // painting where to find it.
    if (singleChannel) {
        m_nChosenSlot = channel;
        m_nChannel[0] = channel;
    } else {
        m_nChannel[c] = channel;
    }
    m_strPartText = partText;
}

void CDlgCurves::SetCaptionText(const QString& text) { SetDlgItemText(1124, text); }

void CDlgCurves::paintEvent(QPaintEvent*) {
    // Everything is drawn into an off-screen buffer and copied in one step, which avoids flicker.
    QPixmap buffer(size());
    QPainter painter(&buffer);
    painter.fillRect(rect(), Qt::white);
    // An open log view is drawn even while the unit is still starting.
    const bool waiting = m_pDoc && m_pDoc->IsStarting() && !m_pDoc->m_ChannelData.m_nLogView;
    if (waiting || !m_pDoc) {
        painter.setPen(Qt::black);
        painter.drawText(100, 100, QString::fromStdString(LanguageText(m_pDoc ? &m_pDoc->m_Language : nullptr, 589,
                                                                       "Initializing hardware, please wait a few moments...")));
    } else {
        // The highest filled slot decides the count: with slots 0 and 2 filled, n is 3 and the
        // middle panel stays white. A width of 475 then gives panels of 158.
        const int n = m_pSlot[2] ? 3 : m_pSlot[1] ? 2 : 1;
        const int w = m_bStacked ? width() : width() / n;
        const int h = m_bStacked ? height() / n : height();
        m_nPanelWidth = w;
        const int first = m_bSingleChannel ? m_nChosenSlot : 0;
        // One base, taken from the first shown run, goes to every display; -1 stands for no run.
        const int percentBase = m_spRun[size_t(first)] ? m_spRun[size_t(first)]->GetMarkerSum() : -1;
        CObjConfigContainer& cfg = m_pDoc->m_Config;
        ui::DeviceContext dc(painter);
        for (int k = 0; k < 3; ++k) {
            CCurveBase* display = m_pSlot[size_t(k)];
            if (!display) continue;
            // In single mode slot 0 draws the chosen channel; other slots keep the channel of
            // their own number.
            const int ch = (k == 0 && m_bSingleChannel) ? m_nChosenSlot : k;
            const QRect panel = m_bStacked ? QRect(0, k * h, w, h) : QRect(k * w, 0, w, h);
            painter.fillRect(panel, kPanelGrey);
            // This rectangle, slightly smaller than the grey panel, is also the click area tested
            // in PanelAt.
            display->m_rcPanel = {panel.left() + 1, panel.top(), panel.width() - 1, panel.height() - 2};
            display->SetConfigRecords(As<CObjConfigPostAnalysis>(cfg.Record(ch, CObjConfigContainer::kSlotPostAnalysis)),
                                      As<CObjConfigGUI>(cfg.Record(ch, CObjConfigContainer::kSlotGUI)),
                                      cfg.Record(ch, CObjConfigContainer::kSlotDistance),
                                      cfg.Record(ch, CObjConfigContainer::kSlotTime),
                                      As<CObjConfigDevice>(cfg.m_spConfigDevice));
            const uint8_t mode = m_pDoc->m_nUnitMode;
            const bool sideBySide = m_pDoc->m_nAllChannels && mode != 1 && mode != 4 && mode != 5 && mode != 10 &&
                                    mode != 11 && mode != 21;
            display->Draw(&dc, m_pDoc->IsChannelActive(uint8_t(ch)) ? 1 : 0, m_pDoc->GetChannelValue(uint8_t(ch)),
                          sideBySide ? 1 : 0, m_spReference[size_t(ch)], m_spRun[size_t(ch)], m_nLearnFigure[size_t(ch)],
                          uint8_t(m_nChannel[size_t(ch)]), m_nStatus[size_t(ch)], 1, percentBase);
        }
    }
    // The buffer's painter must finish before the pixmap is drawn onto the widget.
    painter.end();
    QPainter(this).drawPixmap(0, 0, buffer);
}

// Single mode returns the chosen channel wherever the click falls. Otherwise slots 2 and 1 are
// tested, and a point in neither counts as slot 0.
int CDlgCurves::PanelAt(const QPoint& p) const {
    if (m_bSingleChannel) return m_nChosenSlot;
    auto inside = [&](int k) {
        const CCurveBase* d = m_pSlot[size_t(k)];
        if (!d) return false;
        const CurvePanelRect& r = d->m_rcPanel;
        return p.x() >= r.left && p.x() <= r.left + r.width && p.y() >= r.top && p.y() < r.top + r.height;
    };
    if (inside(2)) return 2;
    if (inside(1)) return 1;
    return 0;
}

void CDlgCurves::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_pOwner)
        ui::PostMessage(m_pOwner, UM_LOG_CURVE_SELECTED, ui::WPARAM(PanelAt(event->position().toPoint())), 0);
    ui::Dialog::mousePressEvent(event);
}

void CDlgCurves::changeEvent(QEvent* event) {
    ui::Dialog::changeEvent(event);
    // Qt sends ActivationChange on losing activation too, so isActiveWindow keeps the notice to
    // the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_pOwner)
        ui::PostMessage(m_pOwner, UM_LOG_CURVES_ACTIVATED, 0, 0);
}
