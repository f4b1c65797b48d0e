/*
 * Lays out all four picture buttons in the constructor and decides which of them to show only when
 * the dialog opens. ShowOnce stores caption, text and flags in members and then runs the modal
 * loop; OnInitDialog reads those members, so they must be set before DoModal. OnCommand turns the
 * pressed control into the result.
 */
#include "Shared/Dialogs/BigMessageBox.h"

#include <QLabel>

#include "Platform/NamedMutex.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Dialogs/DlgLangBase.h"

namespace {

struct ButtonSpec {
    int control;
    uint8_t flag;
    int picture;
    int x;
};

// Template 705: the text above, the four picture buttons in a row.
constexpr int kWidth = 540, kHeight = 300;
constexpr int kButtonY = 196, kButtonWidth = 110, kButtonHeight = 90;
// Each button keeps its own column, 130 pixels apart, so a hidden one leaves a gap. The last ends
// at 410 + 110 = 520, 20 pixels short of the right edge.
const ButtonSpec kButtons[] = {
    {CBigMessageBox::IDC_BUTTON_YES, CBigMessageBox::MB_FLAG_YES, 368, 20},
    {CBigMessageBox::IDC_BUTTON_NO, CBigMessageBox::MB_FLAG_NO, 375, 150},
    {CBigMessageBox::IDC_BUTTON_CANCEL, CBigMessageBox::MB_FLAG_CANCEL, 5059, 280},
    {CBigMessageBox::IDC_BUTTON_OK, CBigMessageBox::MB_FLAG_OK, 368, 410},
};

}  // namespace

CBigMessageBox::CBigMessageBox(int, QWidget* parent) : ui::Dialog(parent) {
    SetClientSize(kWidth, kHeight);
    m_pText = new QLabel;
    m_pText->setWordWrap(true);
    AddControl(IDC_TEXT, m_pText, QRect(20, 16, kWidth - 40, kButtonY - 28));
    for (const ButtonSpec& b : kButtons)
        AddControl(b.control, new ui::PictureButton, QRect(b.x, kButtonY, kButtonWidth, kButtonHeight));
}

int CBigMessageBox::ShowOnce(const QString& caption, const QString& text, int flags, bool onlyOne) {
    platform::NamedMutex::Result created = platform::NamedMutex::Result::Failed;
    // Held while this box is open; a box that cannot take it is shown anyway.
    auto mutex = platform::NamedMutex::Create(kMutexName, &created);
    // The mutex is requested even without `onlyOne`, so an ordinary open box also holds back a
    // later one that asks to be alone. No button gives 0, which marks the refusal.
    if (created == platform::NamedMutex::Result::AlreadyExists && onlyOne) return 0;
    m_strCaption = caption;
    m_strText = text;
    m_nFlags = uint8_t(flags);
    return DoModal();
}

bool CBigMessageBox::OnInitDialog() {
    // Without the picture library the buttons still appear and work, only without images.
    if (auto library = ui::ImageRes::Load())
        for (const ButtonSpec& b : kButtons) Item<ui::PictureButton>(b.control)->SetImage(library.get(), b.picture);
    for (const ButtonSpec& b : kButtons) ShowItem(b.control, (m_nFlags & b.flag) != 0);
    setWindowTitle(m_strCaption);

    m_pText->setFont(ui::MakeFont(20, ui::FW_BOLD, "MS Shell Dlg"));
    // A leading line break switches to left alignment and stays in the text as an empty first
    // line.
    const bool centred = !m_strText.startsWith('\n');
    m_pText->setAlignment((centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
    m_pText->setText(m_strText);

    if (m_bTopmost) SetTopmost(true);
    return true;
}

void CBigMessageBox::OnCommand(int id) {
    switch (id) {
    case IDC_BUTTON_YES:
    case IDC_BUTTON_OK: EndDialog(1); break;
    case IDC_BUTTON_NO: EndDialog(7); break;
    case IDC_BUTTON_CANCEL: EndDialog(2); break;
    }
}

bool CBigMessageBox::OnEraseBkgnd(ui::DeviceContext& dc) { return OnEraseBkgndLightBlue(this, dc); }
