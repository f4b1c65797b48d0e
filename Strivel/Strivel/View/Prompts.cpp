// The main view's prompts and information boxes: the channel prompt, the
// clear-counters handler, the input override, and the boxes for wrong
// acquisition hardware, wire and tool information and logging information.

#include "Prompts.h"

#include <QLabel>
#include <QMessageBox>

#include <algorithm>
#include <cstring>

#include "Platform/Ui/ActiveView.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Cmd/CmdBase.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Shared/Dialogs/DlgMsg.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/View/CommView.h"

namespace {

constexpr int kButtonW = 150;
constexpr int kButtonH = 60;
// Size of the local block a record is copied into; the highest offset read from it is 87.
constexpr size_t kWireToolRecord = 89;

}  // namespace

CDlgPrompt::CDlgPrompt(QWidget* parent) : CDlgLangBase(parent) {
    SetBackgroundColour(DialogBackgroundColour());
    AddControl(IDC_TEXT, new QLabel("s", this), QRect(10, 10, 320, 30));
    AddControl(IDC_CH1, new ui::PictureButton("CH1", this), QRect(10, 50, kButtonW, kButtonH));
    AddControl(IDC_CH2, new ui::PictureButton("CH2", this), QRect(175, 50, kButtonW, kButtonH));
    AddControl(IDC_ALL, new ui::PictureButton("Learn All", this), QRect(10, 165, kButtonW, kButtonH));
    AddControl(IDC_CANCEL, new ui::PictureButton(this), QRect(175, 165, kButtonW, kButtonH));
    SetClientSize(kWidth, 240);
}

// Fits the buttons built by the constructor to the fields set before DoModal: first which buttons
// show and where, then the texts. Channel counts other than 1 and 2 keep the constructor's layout.
bool CDlgPrompt::OnInitDialog() {
    auto library = ui::ImageRes::Load();
    // Without the image library the dialog still works, since Cancel gets a text further down and
    // CH1 gives up its caption only in exchange for a picture.
    if (library) Item<ui::PictureButton>(IDC_CANCEL)->SetImage(library.get(), 154);
    const QFont font = ui::MakeFont(14, ui::FW_NORMAL, "MS Shell Dlg");
    for (int id : {IDC_CH1, IDC_CH2, IDC_ALL, IDC_TEXT}) GetDlgItem(id)->setFont(font);
    auto moveTo = [&](int id, int x, int y) { GetDlgItem(id)->move(x, y); };
    if (m_nChannels == 1) {
        // With one channel a single choice is left. Unit mode 10 or a set learn channel keeps the
        // All button and hides CH1; otherwise CH1 stays and All is disabled as well as hidden.
        if (m_nUnitMode == 10 || m_nLearnChannel) {
            ShowItem(IDC_CH1, false);
            moveTo(IDC_ALL, 11, m_nUnitMode == 10 ? 50 : 165);
        } else {
            EnableItem(IDC_ALL, false);
            ShowItem(IDC_ALL, false);
        }
        ShowItem(IDC_CH2, false);
        // Default for one channel: Cancel in the lower row of a 240 high window. The branches
        // below move everything to row 50 and shrink the window. For example, unit mode 1 with
        // learn channel 0 puts CH1 at (10, 50) beside Cancel at (175, 50), in a height of 120.
        int cancelRow = 165, height = 240;
        if (m_nUnitMode == 1) {
            cancelRow = 50;
            height = 120;
            if (m_nLearnChannel == 0) {
                moveTo(IDC_CH1, 10, 50);
                if (library) Item<ui::PictureButton>(IDC_CH1)->SetImage(library.get(), 143);
                SetDlgItemText(IDC_CH1, QString());
            } else {
                moveTo(IDC_ALL, 10, 50);
            }
        } else if (m_nUnitMode == 10) {
            cancelRow = 50;
            height = 120;
        } else if (m_nLearnChannel == 0 && m_nKind == 2) {
            cancelRow = 50;
            moveTo(IDC_CH1, 10, 50);
            height = 123;
        }
        moveTo(IDC_CANCEL, 175, cancelRow);
        SetClientSize(kWidth, height);
    } else if (m_nChannels == 2) {
        if (m_nUnitMode == 20) {
            moveTo(IDC_CANCEL, 175, 120);
            moveTo(IDC_ALL, 15, 120);
            moveTo(IDC_CH1, 15, 50);
            moveTo(IDC_CH2, 175, 50);
        } else if (m_nKind == 2) {
            moveTo(IDC_CH1, 10, 50);
            moveTo(IDC_CH2, 175, 50);
            moveTo(IDC_CANCEL, 175, 120);
            moveTo(IDC_ALL, 10, 120);
        }
        // Applied after the placing, so it holds for each two-channel layout. All goes too once
        // one channel is hidden, because it would stand for both.
        if (m_bHideCh1) ShowItem(IDC_CH1, false);
        if (m_bHideCh2) ShowItem(IDC_CH2, false);
        if (m_bHideCh1 || m_bHideCh2) ShowItem(IDC_ALL, false);
    }
    // A caller's prompt wins. Without one, m_bPresetAll chooses between text 523 and the "Learn?"
    // text.
    if (m_strPrompt.isEmpty()) {
        if (!m_bPresetAll) SetDlgItemText(IDC_TEXT, LanguageText(1404, "Learn?"));
        else SetControlText(IDC_TEXT, 523, QString());
    } else {
        SetDlgItemText(IDC_TEXT, m_strPrompt);
    }
    // Kind 1 puts text 1404, also used for the default prompt, on the button; other kinds name it
    // "All".
    if (m_nKind == 1) SetControlText(IDC_ALL, 1404, QString());
    else SetDlgItemText(IDC_ALL, LanguageText(1120, "All"));
    SetControlText(IDC_CANCEL, 150, QString());
    return true;
}

// m_nResult is written only together with IDOK. After a cancel it still holds 0, which also means
// all, so callers have to test DoModal's result first.
void CDlgPrompt::OnCommand(int id) {
    switch (id) {
    case IDC_CH1: m_nResult = 1; EndDialog(ui::IDOK); break;
    case IDC_CH2: m_nResult = 2; EndDialog(ui::IDOK); break;
    case IDC_ALL: m_nResult = 0; EndDialog(ui::IDOK); break;
    case IDC_CANCEL: EndDialog(ui::IDCANCEL); break;
    default: CDlgLangBase::OnCommand(id);
    }
}

// ---- the view's handlers ----

ui::LRESULT CCommView::OnClearCountersPrompt() {
    if (!m_pDoc) return -1;
    const ObjConfigPtr gui = m_pDoc->m_Config.Record(0, CObjConfigContainer::kSlotGUI);
    // Byte 0 of the GUI record switches this prompt. With a zero or no record, nothing is asked
    // and nothing is cleared.
    if (!gui || gui->GetByte(0) == 0) return 0;
    CDlgPrompt dlg(this);
    dlg.m_pLanguage = &m_pDoc->m_Language;
    dlg.m_strPrompt = QString::fromUtf8(LanguageText(&m_pDoc->m_Language, 1020, "CLEAR COUNTERS?"));
    dlg.m_nKind = 2;
    dlg.m_nChannels = ChannelsForUnitType();
    dlg.m_nUnitMode = m_pDoc->GetUnitMode();
    dlg.m_nLearnChannel = m_pDoc->m_nLearnChannel;
    if (dlg.DoModal() != ui::IDOK) return 0;
    // From button numbers to the messages' channel index: CH1 (1) becomes 0, CH2 (2) becomes 1,
    // and all (0) becomes 254.
    const ui::LPARAM c = dlg.m_nResult == 0 ? 254 : dlg.m_nResult - 1;
    QObject* v = ui::ActiveView();
    // Both messages go to the same target, channel data first and counters second; this view
    // stands in when none is active.
    if (!v) v = this;
    ui::SendMessage(v, UM_CLEAR_CHANNEL_DATA, UM_CLEAR_CHANNEL_DATA, c);
    ui::SendMessage(v, UM_CLEAR_COUNTERS, UM_CLEAR_COUNTERS, c);
    return 0;
}

ui::LRESULT CCommView::OnInputOverride() {
    if (m_pDoc) m_pDoc->SendCommand(std::make_shared<CCmdMode>(MODE_INPUT_OVERRIDE, 0));
    return 0;
}

ui::LRESULT CCommView::OnWrongDaq() {
    // Queued ahead of the box, because the lines after the box run only once that call has
    // returned.
    Post(UM_START_ANIMATION, 1, 0);
    m_fnMessageBox("", "Wrong NI DAQ installed - Please check and change");
    return 0;
}

ui::LRESULT CCommView::OnShowWireToolInfo(ui::WPARAM kind, const std::string& record) {
    if (kind != 1) return 0;
    // A longer record than the block holds is cut; text fields end at their
    // first zero byte or at their width.
    uint8_t b[kWireToolRecord] = {};
    // A shorter record is fine as well: the block was zeroed first, so missing fields read as 0 or
    // as empty text.
    std::memcpy(b, record.data(), std::min(record.size(), kWireToolRecord));
    // Low byte first: bytes 0x34, 0x12 give 0x1234, which is 4660.
    auto u16 = [&](size_t o) { return unsigned(b[o] | (b[o + 1] << 8)); };
    auto text = [&](size_t o, size_t n) { return QString::fromLatin1(reinterpret_cast<const char*>(b + o), int(strnlen(reinterpret_cast<const char*>(b + o), n))); };
    auto f32 = [&](size_t o) {
        float f;
        // Copied byte by byte instead of read through a cast pointer, which would break the
        // aliasing rules and might be misaligned.
        std::memcpy(&f, b + o, 4);
        return double(f);
    };
    // The UW and LW groups share one layout, the second 42 bytes after the first: the article
    // number is at 4 and 46, the float at 36 and 78. The two tool numbers follow at 84 and 86. An
    // offset changed in one group has to change in the other.
    const QString s = QString("UWWireLocation: %1\nUWArticleNumberCapacity: %2\nUWArticleNumberSize: %3\n"
                              "UWArticleNumber: %4\nUWStringCapacity: %5\nUWStringSize: %6\nUWResistanceInfo: %7\n"
                              "UWCrossSection: %8\nUWColor: %9\n")
                          .arg(u16(0)).arg(b[2]).arg(b[3]).arg(text(4, 10)).arg(b[14]).arg(b[15]).arg(text(16, 20))
                          .arg(f32(36), 0, 'f', 6).arg(u16(40)) +
                      QString("LWWireLocation: %1\nLWArticleNumberCapacity: %2\nLWArticleNumberSize: %3\n"
                              "LWArticleNumber: %4\nLWStringCapacity: %5\nLWStringSize: %6\nLWResistanceInfo: %7\n"
                              "LWCrossSection: %8\nLWColor: %9\n")
                          .arg(u16(42)).arg(b[44]).arg(b[45]).arg(text(46, 10)).arg(b[56]).arg(b[57]).arg(text(58, 20))
                          .arg(f32(78), 0, 'f', 6).arg(u16(82)) +
                      QString("UTToolNumber: %1\nUTToolNumber2: %2").arg(u16(84)).arg(u16(86));
    // A set m_fnPlainBox takes the text in place of the Qt box, so the two are never shown
    // together.
    if (m_fnPlainBox) m_fnPlainBox(s);
    else QMessageBox::information(this, QString(), s);
    return 0;
}

ui::LRESULT CCommView::OnShowLoggingInfo() {
    if (!m_pDoc) return 0;
    const QString caption = QString::fromUtf8(LanguageText(&m_pDoc->m_Language, 642, "Logging Information"));
    const QString text = QString::fromUtf8(LanguageText(&m_pDoc->m_Language, 1500, "Log file name")) + ": " +
                         QString::fromStdString(m_pDoc->m_strLogFileName);
    BigBox(caption, text);
    return 0;
}
