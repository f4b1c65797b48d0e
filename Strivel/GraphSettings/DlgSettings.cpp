/*
 * Builds a fixed-size dialog in code, fills it from the settings record when it opens and writes
 * accepted changes straight back into that record. Clicks arrive as control ids in OnCommand,
 * which passes the matching range field by reference to EditRange and flips the auto-zoom flag
 * itself. The opener must set m_pSettings before the run; while it is null, those clicks go on to
 * the base class. Changes are stored at once, with no separate apply step here.
 */
#include "Strivel/GraphSettings/DlgSettings.h"

#include <QLabel>

#include <cmath>

#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Dialogs/BigMessageBox.h"

namespace {

constexpr int kOkPicture = 154;
constexpr int kAutoZoomPicture = 366;

QLabel* TransparentLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAutoFillBackground(false);
    return label;
}

}  // namespace

CDlgSettings::CDlgSettings(Host host, QWidget* parent) : CDlgLangBase(parent), m_host(host) {
    setWindowTitle("Settings");
    SetClientSize(300, 170);
    AddControl(IDC_RANGE_LABEL, TransparentLabel("Graph range (mv)"), QRect(15, 15, 270, 20));
    auto* low = new QPushButton;
    auto* high = new QPushButton;
    AddControl(IDC_RANGE_LOW, low, QRect(15, 40, 120, 40));
    AddControl(IDC_RANGE_DASH, TransparentLabel("-"), QRect(143, 50, 14, 20));
    AddControl(IDC_RANGE_HIGH, high, QRect(165, 40, 120, 40));
    // The label's id depends on the host, so a dialog holds just one of the two ids.
    const int zoomLabel = host == Host::TuneMode ? IDC_AUTO_ZOOM_LABEL_TUNE : IDC_AUTO_ZOOM_LABEL_PLAYBACK;
    AddControl(zoomLabel, TransparentLabel("Auto zoom"), QRect(15, 105, 100, 20));
    m_pAutoZoom = new ui::PictureButton;
    m_pAutoZoom->setCheckable(true);
    AddControl(IDC_AUTO_ZOOM, m_pAutoZoom, QRect(120, 95, 60, 40));
    AddControl(ui::IDOK, new ui::PictureButton("OK"), QRect(205, 95, 80, 60));
}

bool CDlgSettings::OnInitDialog() {
    if (m_pSettings) {
        SetDlgItemText(IDC_RANGE_LOW, QString::number(m_pSettings->nGraphMin));
        SetDlgItemText(IDC_RANGE_HIGH, QString::number(m_pSettings->nGraphMax));
        ShowAutoZoom();
    }
    if (auto images = ui::ImageRes::Load()) {
        if (auto* ok = Item<ui::PictureButton>(ui::IDOK)) ok->SetImage(images.get(), kOkPicture);
    }
    // The empty default marks a missing translation, in which case the text set in the constructor
    // stays.
    const QString label = LanguageText(1516, QString());
    if (!label.isEmpty()) SetDlgItemText(IDC_RANGE_LABEL, label);
    if (m_host == Host::TuneMode) setWindowTitle(LanguageText(1511, "Settings"));
    return true;
}

void CDlgSettings::OnCommand(int id) {
    if (id == IDC_RANGE_LOW && m_pSettings) return EditRange(id, m_pSettings->nGraphMin);
    if (id == IDC_RANGE_HIGH && m_pSettings) return EditRange(id, m_pSettings->nGraphMax);
    if (id == IDC_AUTO_ZOOM && m_pSettings) {
        m_pSettings->bAutoZoom = !m_pSettings->bAutoZoom;
        ShowAutoZoom();
        return;
    }
    CDlgLangBase::OnCommand(id);
}

// Typing -20000.9 is refused although it would cut to -20000, while -19999.9 is stored as -19999
// and the button goes on showing the typed text. The two ends are not compared with each other, so
// the low one may end up above the high one.
void CDlgSettings::EditRange(int control, int32_t& field) {
    QString text;
    double value = 0;
    if (!InvokeShowNumberPad(LanguageText(155, "Current Value"), GetDlgItemText(control), &text, &value, 1, 0))
        return;
    // The check is on the entry as typed, before it is cut to whole millivolts.
    if (value >= kRangeMin && value <= kRangeMax) {
        field = int32_t(std::trunc(value));
        SetDlgItemText(control, text);
        return;
    }
    const QString message = LanguageText(1093, "Parameter must be within range") +
                            QString::asprintf(": %d to %d", int(kRangeMin), int(kRangeMax));
    CBigMessageBox box;
    box.ShowOnce(LanguageText(1094, "Data Error"), message, CBigMessageBox::MB_FLAG_OK, false);
}

void CDlgSettings::ShowAutoZoom() {
    auto images = ui::ImageRes::Load();
    if (!images) return;
    const bool on = m_pSettings && m_pSettings->bAutoZoom;
    if (on) m_pAutoZoom->SetImage(images.get(), kAutoZoomPicture);
    else m_pAutoZoom->SetImage(QImage());
    // A checkable button flips its own state when clicked, so the state is set again from the
    // record to keep the two in step.
    m_pAutoZoom->setChecked(on);
    m_pAutoZoom->update();
}
