/*
 * Shows a text either as a question or as a status window, with one type number deciding the
 * buttons, the place of OK, the topmost state and whether a close request is obeyed. SetMessage
 * only stores its arguments and OnInitDialog applies them, so it must be called before the dialog
 * opens. A later call leaves the shown text alone, though OnClose follows the new type at once.
 */
#include "Shared/Dialogs/DlgMsg.h"

#include <QLabel>

#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Dialogs/DlgLangBase.h"

namespace {
// Template 703.
constexpr int kWidth = 460, kHeight = 240;
constexpr int kButtonY = 160, kButtonWidth = 90, kButtonHeight = 66;
// No mirrors OK: 460 - 60 - 90 = 310 leaves the same 60 pixels at its side.
constexpr int kOkX = 60, kNoX = kWidth - 60 - kButtonWidth;
}  // namespace

CDlgMsg::CDlgMsg(int) : ui::Dialog(nullptr) {
    SetClientSize(kWidth, kHeight);
    m_pMessage = new QLabel;
    m_pMessage->setWordWrap(true);
    AddControl(IDC_MESSAGE, m_pMessage, QRect(16, 12, kWidth - 32, kButtonY - 20));
    AddControl(ui::IDOK, new ui::PictureButton, QRect(kOkX, kButtonY, kButtonWidth, kButtonHeight));
    AddControl(IDC_NO, new ui::PictureButton, QRect(kNoX, kButtonY, kButtonWidth, kButtonHeight));
}

void CDlgMsg::SetMessage(const QString& text, int type) {
    m_strMessage = text;
    m_nType = type;
}

bool CDlgMsg::OnInitDialog() {
    m_pMessage->setFont(ui::PointFont(160, "MS Shell Dlg"));
    const bool centred = !m_strMessage.startsWith('\n');
    m_pMessage->setAlignment((centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
    m_pMessage->setText(m_strMessage);

    if (auto library = ui::ImageRes::Load()) {
        Item<ui::PictureButton>(ui::IDOK)->SetImage(library.get(), 2105);
        Item<ui::PictureButton>(IDC_NO)->SetImage(library.get(), 2106);
    }
    ShowItem(ui::IDOK, m_nType != 0 && (m_nType & (1 | 4)) != 0);
    ShowItem(IDC_NO, m_nType != 0 && (m_nType & 8) != 0);
    if (m_nType == 0) SetTopmost(true);
    // Only the exact value 1 centres OK. Type 9 (1 + 8) shows both buttons in their usual columns,
    // and type 4 shows OK alone at the left.
    if (m_nType == 1) {
        QWidget* ok = GetDlgItem(ui::IDOK);
        ok->move((width() - ok->width()) / 2, ok->y());
    }
    return true;
}

void CDlgMsg::OnCommand(int id) {
    if (id == IDC_NO) EndDialog(IDC_NO);
    else ui::Dialog::OnCommand(id);
}

void CDlgMsg::OnClose() {
    // A status window stays until its owner closes it.
    if (m_nType == 0) return;
    ui::Dialog::OnClose();
}

bool CDlgMsg::OnEraseBkgnd(ui::DeviceContext& dc) { return OnEraseBkgndLightBlue(this, dc); }
