/*
 * Edits the sigma settings directly inside the caller's analysis body, so each accepted entry
 * takes effect there at once. OnInitDialog first keeps a copy of the body, which OnCancel uses to
 * put the sigma bytes back; OK simply closes. Entries pass through the base's EditValue, which
 * calls CheckRange here before OnCommand stores the number. The body is borrowed and must outlive
 * the dialog.
 */
#include "Strivel/ConfigVZK/DlgSigma.h"

#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"

using namespace config;

namespace {

// Bounds are in the units the user types, not the stored form.
struct SigmaRange {
    int id;
    double minimum, maximum;
};
// The bounds keep each value inside its storage: 65535 fills two bytes, 255 one, and a limit of 25
// is stored in tenths as 250, which still fits a byte.
constexpr SigmaRange kRanges[] = {
    {CDlgSigma::IDC_MIN, 0, 65535},
    {CDlgSigma::IDC_LIMIT, 0, 25},
    {CDlgSigma::IDC_SAMPLES, 0, 65535},
    {CDlgSigma::IDC_CYCLES, 0, 255},
};

}  // namespace

CDlgSigma::CDlgSigma(QWidget* parent, const CLanguageTable* texts, AnalysisBody* body)
    : CDlgConfig(IDD, parent, texts), m_pBody(body) {
    // Given a parent, the base constructor marks the widget as an embedded page; this makes it a
    // window of its own again.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    SetClientSize(420, 330);
    const int big = 20;
    AddLabel(IDC_SIGMA_LABEL, "Sigma:", QRect(20, 20, 200, 40));
    AddButton(IDC_ENABLE, "Disabled", QRect(230, 20, 170, 40), big);
    AddLabel(IDC_SAMPLES_LABEL, "Sigma Sample Size:", QRect(20, 70, 200, 40));
    AddButton(IDC_SAMPLES, "", QRect(230, 70, 170, 40), big);
    AddLabel(IDC_MIN_LABEL, "Sigma min:", QRect(20, 120, 200, 40));
    AddButton(IDC_MIN, "", QRect(230, 120, 170, 40), big);
    AddLabel(IDC_LIMIT_LABEL, "Sigma limit:", QRect(20, 170, 200, 40));
    AddButton(IDC_LIMIT, "", QRect(230, 170, 170, 40), big);
    AddLabel(IDC_CYCLES_LABEL, "Sigma Learn Cycles:", QRect(20, 220, 200, 40));
    AddButton(IDC_CYCLES, "", QRect(230, 220, 170, 40), big);
    AddButton(ui::IDOK, "OK", QRect(100, 270, 100, 50));
    AddButton(ui::IDCANCEL, "Cancel", QRect(220, 270, 100, 50));
}

bool CDlgSigma::OnInitDialog() {
    // Must happen before any edit, since OnCancel restores from this copy.
    if (m_pBody) m_Before = *m_pBody;
    if (const auto images = ui::ImageRes::Load()) {
        Item<ui::PictureButton>(ui::IDOK)->SetImage(images.get(), kBitmapOk);
        Item<ui::PictureButton>(ui::IDCANCEL)->SetImage(images.get(), kBitmapCancel);
    }
    Label(IDC_SIGMA_LABEL, 1157, "Sigma:");
    Label(IDC_SAMPLES_LABEL, 1158, "Sigma Sample Size:");
    Label(IDC_MIN_LABEL, 1159, "Sigma min:");
    Label(IDC_LIMIT_LABEL, 1160, "Sigma limit:");
    Label(IDC_CYCLES_LABEL, 1161, "Sigma Learn Cycles:");
    ShowValues();
    return true;
}

// Only bit 0 of the switch byte means enabled. The limit byte holds tenths, so 125 is shown as
// 12.5. Values can be edited only while sigma is on and the page is not read-only.
void CDlgSigma::ShowValues() {
    if (!m_pBody) return;
    const AnalysisBody& b = *m_pBody;
    const bool on = (b[body::kSigmaOn] & 1) != 0;
    SetDlgItemText(IDC_ENABLE, on ? LanguageText(kTextEnabled, "Enabled") : LanguageText(kTextDisabled, "Disabled"));
    SetDlgItemText(IDC_MIN, QString::asprintf("%.0f", double(U16(b, body::kSigmaMin))));
    SetDlgItemText(IDC_LIMIT, QString::asprintf("%.1f", b[body::kSigmaLimit] / 10.0));
    SetDlgItemText(IDC_SAMPLES, QString::asprintf("%.0f", double(U16(b, body::kSigmaSamples))));
    SetDlgItemText(IDC_CYCLES, QString::asprintf("%.0f", double(b[body::kSigmaCycles])));
    for (int id : {IDC_MIN, IDC_LIMIT, IDC_SAMPLES, IDC_CYCLES}) EnableItem(id, on && !IsReadOnly());
    EnableItem(IDC_ENABLE, !IsReadOnly());
}

bool CDlgSigma::CheckRange(int id, double* value, uint8_t, double, double) {
    for (const SigmaRange& r : kRanges)
        if (r.id == id && (*value < r.minimum || *value > r.maximum)) return RefuseRange(r.minimum, r.maximum);
    return true;
}

void CDlgSigma::OnCommand(int id) {
    if (!m_pBody) return CDlgConfig::OnCommand(id);
    AnalysisBody& b = *m_pBody;
    double v = 0;
    switch (id) {
    case IDC_ENABLE:
        // Flips bit 0 and keeps the other seven bits of the byte.
        b[body::kSigmaOn] ^= 1;
        // The toggle does not go through EditValue, which sets this flag for the numeric entries.
        m_bModified = 1;
        ShowValues();
        Log("Changed sigma enabled/disabled");
        return;
    case IDC_MIN:
        if (!EditValue(id, &v, "", 0, 5, 0, 0)) return;
        SetU16(b, body::kSigmaMin, uint32_t(v));
        Log("Changed sigma min");
        return;
    case IDC_LIMIT:
        if (!EditValue(id, &v, "", 1, 4, 0, 0)) return;
        b[body::kSigmaLimit] = uint8_t(TenthsTruncated(v));
        // Shows the stored value again because storing truncates: for 2.37 EditValue displays 2.4,
        // but the byte becomes 23, so the text is corrected to 2.3.
        SetDlgItemText(IDC_LIMIT, QString::asprintf("%.1f", b[body::kSigmaLimit] / 10.0));
        Log("Changed sigma limit");
        return;
    case IDC_CYCLES:
        if (!EditValue(id, &v, "", 0, 5, 0, 0)) return;
        b[body::kSigmaCycles] = uint8_t(v);
        Log("Changed sigma cycles");
        return;
    case IDC_SAMPLES:
        if (!EditValue(id, &v, "", 0, 5, 0, 0)) return;
        SetU16(b, body::kSigmaSamples, uint32_t(v));
        Log("Changed sample size");
        return;
    case ui::IDOK: EndDialog(ui::IDOK); return;
    case ui::IDCANCEL: OnCancel(); return;
    default: CDlgConfig::OnCommand(id);
    }
}

// Restores only the bytes from kSigmaOn to kSigmaCycles inclusive, leaving the rest of the body
// alone. A sigma setting placed outside that span would not be undone.
void CDlgSigma::OnCancel() {
    if (m_pBody)
        for (int at = body::kSigmaOn; at <= body::kSigmaCycles; ++at) (*m_pBody)[size_t(at)] = m_Before[size_t(at)];
    m_bModified = 0;
    EndDialog(ui::IDCANCEL);
}
