/*
 * Shows the overall tolerance and turns its buttons into messages for the active view. The bar
 * keeps no value of its own: raising or lowering only posts, and the caption changes when SetValue
 * is called with a new number.
 */
#include "ToleranceBar.h"

#include <QLabel>

#include "Platform/Ui/ActiveView.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/RepeatButton.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/DlgLangBase.h"

namespace {

// This bar is laid out 48 units high, so heights hardly change: 30 units give 31 pixels, while a
// width of 36 gives 60.
QRect Units(int x, int y, int w, int h) {
    auto sx = [](int v) { return v * 800 / 476; };
    auto sy = [](int v) { return v * 50 / 48; };
    return QRect(sx(x), sy(y), sx(w), sy(h));
}

void PostToView(unsigned id, uintptr_t w) {
    if (QObject* v = ui::ActiveView()) ui::PostMessage(v, id, w, 0);
}

}  // namespace

CDlgOverallToleranceBar::CDlgOverallToleranceBar(QWidget* parent)
    : ui::Dialog(parent), m_pImages(ui::ImageRes::Load()) {
    setWindowFlags(Qt::Widget);
    SetBackgroundColour(DialogBackgroundColour());
    m_pRaise = new CRepeatButton(kConstructedPeriod, this);
    m_pLower = new CRepeatButton(kConstructedPeriod, this);
    m_pRaise->setText("+");
    m_pLower->setText("-");
    AddControl(IDC_RAISE, m_pRaise, Units(9, 8, 36, 30));
    AddControl(IDC_CAPTION, new QLabel("Overall Tolerance", this), Units(53, 13, 243, 20));
    AddControl(IDC_LOWER, m_pLower, Units(302, 8, 36, 30));
    AddControl(IDC_ENTRY, new ui::PictureButton("...", this), Units(345, 8, 36, 30));
    AddControl(IDC_ACCEPT, new ui::PictureButton("OK", this), Units(389, 8, 36, 30));
    AddControl(IDC_CANCEL, new ui::PictureButton("X", this), Units(434, 8, 36, 30));
    setFixedHeight(kHeight);
}

bool CDlgOverallToleranceBar::OnInitDialog() {
    // Replaces the period the two buttons were constructed with.
    m_pRaise->SetRepeatPeriod(kRepeatPeriod);
    m_pLower->SetRepeatPeriod(kRepeatPeriod);
    if (m_pImages) {
        const std::pair<int, int> images[] = {{IDC_RAISE, 5079}, {IDC_LOWER, 5080}, {IDC_ACCEPT, 143},
                                              {IDC_CANCEL, 154}, {IDC_ENTRY, 5106}};
        for (auto [id, image] : images) Item<ui::PictureButton>(id)->SetImage(m_pImages.get(), image);
    }
    GetDlgItem(IDC_CAPTION)->setFont(ui::MakeFont(18, ui::FW_NORMAL, "MS Shell Dlg"));
    return true;
}

// The value comes in tenths and is shown with one decimal: 25 in unit mode 10 reads "Tolerance:
// 2.5", and in a mode other than 10 or 20 "CDA-L: 2.5".
void CDlgOverallToleranceBar::SetValue(uint16_t tenths, uint8_t unitMode) {
    const char* format = (unitMode == 10 || unitMode == 20) ? "Tolerance: %1" : "CDA-L: %1";
    SetDlgItemText(IDC_CAPTION, QString(format).arg(tenths / 10.0, 0, 'f', 1));
}

// One message carries four actions by number: 1 raise, 2 lower, 3 cancel and 4 accept. The entry
// button has a message of its own.
void CDlgOverallToleranceBar::OnCommand(int id) {
    switch (id) {
    case IDC_RAISE: PostToView(UM_OVERALL_TOLERANCE, 1); break;
    case IDC_LOWER: PostToView(UM_OVERALL_TOLERANCE, 2); break;
    case IDC_ENTRY:
        if (QObject* v = ui::ActiveView()) ui::PostMessage(v, UM_OPEN_TOLERANCE_ENTRY, 0, 0);
        break;
    case IDC_ACCEPT: PostToView(UM_OVERALL_TOLERANCE, 4); break;
    case IDC_CANCEL: PostToView(UM_OVERALL_TOLERANCE, 3); break;
    default: break;
    }
}
