/*
 * Runs a number pad whose keys edit the string m_strText, which Show then copies into the entry
 * field. A physical keyboard or input method writes to the field directly, through the filter in
 * CEditNumber, and OnOK therefore reads the field back before it checks the range. One key table
 * drives both the layout in the constructor and the pictures loaded in OnInitDialog. The mode and
 * the decimals flag decide whether the point and sign keys are enabled.
 */
#include "NumberIME.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>

#include <charconv>

#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Shared/Dialogs/DlgLangBase.h"

namespace {

constexpr int kWidth = 390, kHeight = 420;
// The last column ends at 12 + 88 * 3 + 80 = 356 and the last row at 120 + 72 * 3 + 66 = 402,
// inside the 390 by 420 window.
constexpr int kKeyWidth = 80, kKeyHeight = 66, kPitchX = 88, kPitchY = 72, kGridX = 12, kGridY = 120;

struct KeySpec {
    int id;
    int picture;
    const char* caption;
    int column;
    int row;
};

// Each digit's id is 3000 plus the digit, except 0, which has 3010.
const KeySpec kKeys[] = {
    {3007, 162, "7", 0, 0}, {3008, 163, "8", 1, 0}, {3009, 164, "9", 2, 0},
    {3004, 159, "4", 0, 1}, {3005, 160, "5", 1, 1}, {3006, 161, "6", 2, 1},
    {3001, 156, "1", 0, 2}, {3002, 157, "2", 1, 2}, {3003, 158, "3", 2, 2},
    {CNumberIME::IDC_DIGIT_0, 155, "0", 0, 3}, {CNumberIME::IDC_POINT, 166, ".", 1, 3},
    {CNumberIME::IDC_SIGN, 167, "+/-", 2, 3},  {CNumberIME::IDC_CLEAR, 165, "C", 3, 0},
    {ui::IDOK, 143, "OK", 3, 2},                {ui::IDCANCEL, 154, "Cancel", 3, 3},
};

// Characters that a physical keyboard may put into the field.
bool Allowed(QChar c, const QString& field, bool decimals) {
    // isDigit also accepts digits of other scripts, so the code is held below 128 to leave only 0
    // to 9.
    if (c.isDigit() && c.unicode() < 128) return true;
    if (c == '-' || c == '\b') return true;
    return c == '.' && decimals && !field.contains('.');
}

}  // namespace

// Keys without text, such as the arrows, and unprintable control characters go on to QLineEdit. A
// refused character drops the whole event, which is accepted so that it does not pass on to the
// parent.
void CEditNumber::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    if (!text.isEmpty() && event->key() != Qt::Key_Backspace) {
        for (QChar c : text)
            if (c.isPrint() && !Allowed(c, this->text(), m_bDecimals)) {
                event->accept();
                return;
            }
    }
    QLineEdit::keyPressEvent(event);
}

// Text from an input method does not come through keyPressEvent, so it is filtered here; one
// refused character drops the whole commit.
void CEditNumber::inputMethodEvent(QInputMethodEvent* event) {
    for (QChar c : event->commitString())
        if (!Allowed(c, text(), m_bDecimals)) {
            event->accept();
            return;
        }
    QLineEdit::inputMethodEvent(event);
}

CNumberIME::CNumberIME(const QString& prompt, const QString& current, uint8_t decimals, uint8_t mode,
                       const QString& rangeMessage, double minimum, double maximum)
    : ui::Dialog(QApplication::activeModalWidget()),
      m_strPrompt(prompt),
      m_strCurrent(current),
      m_bDecimals(decimals),
      m_nMode(mode),
      m_strRangeMessage(rangeMessage),
      m_dMinimum(minimum),
      m_dMaximum(maximum) {
    setWindowTitle(" ");
    SetClientSize(kWidth, kHeight);
    m_pPromptLine = new QLabel;
    m_pPromptLine->setWordWrap(true);
    AddControl(IDC_PROMPT, m_pPromptLine, QRect(12, 6, kWidth - 24, 40));
    m_pEdit = new CEditNumber;
    m_pEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    AddControl(IDC_EDIT, m_pEdit, QRect(12, 50, kWidth - 24, 60));
    for (const KeySpec& k : kKeys) {
        auto* key = new ui::PictureButton(k.caption);
        key->setFocusPolicy(Qt::NoFocus);
        AddControl(k.id, key, QRect(kGridX + kPitchX * k.column, kGridY + kPitchY * k.row, kKeyWidth, kKeyHeight));
    }
}

bool CNumberIME::OnInitDialog() {
    m_pEdit->m_bDecimals = m_bDecimals != 0;
    m_pEdit->setFont(ui::MakeFont(40, ui::FW_NORMAL, "Lucida Console"));
    m_pPromptLine->setFont(ui::MakeFont(20, ui::FW_BOLD, "MS Shell Dlg"));
    // The point key works with decimals or in mode 2, even if decimals are off. The sign key is
    // off in mode 2 and whenever the bit of value 4 is set in the mode.
    EnableItem(IDC_POINT, !(m_bDecimals == 0 && m_nMode != 2));
    EnableItem(IDC_SIGN, !(m_nMode == 2 || (m_nMode & 4)));
    m_strPromptLine = m_strPrompt + " " + m_strCurrent;
    m_pPromptLine->setText(m_strPromptLine);
    if (auto library = ui::ImageRes::Load()) {
        for (const KeySpec& k : kKeys) {
            auto* key = Item<ui::PictureButton>(k.id);
            key->SetImage(library.get(), k.picture);
            // The picture names the key; its caption stands in only without one.
            if (key->HasImage()) key->setText(QString());
        }
    }
    // The entry starts empty; the current value appears only in the prompt line.
    m_strText.clear();
    Show();
    m_pEdit->setFocus();
    return true;
}

// Setting the text from code does not pass the key filter, so a mode 2 entry with several points
// can be shown.
void CNumberIME::Show() { m_pEdit->setText(m_strText); }

void CNumberIME::OnCommand(int id) {
    if (id >= IDC_DIGIT_1 && id <= IDC_DIGIT_0) {
        m_strText += QString::number(id == IDC_DIGIT_0 ? 0 : id - IDC_DIGIT_1 + 1);
        Show();
        return;
    }
    switch (id) {
    case IDC_POINT: OnPoint(); break;
    case IDC_SIGN:
        // The key toggles a leading minus: "12" becomes "-12" and then "12" again. On an empty
        // entry it leaves a lone "-".
        if (m_strText.startsWith('-'))
            m_strText.remove(0, 1);
        else
            m_strText.prepend('-');
        Show();
        break;
    case IDC_CLEAR:
        m_strText.clear();
        Show();
        break;
    default: ui::Dialog::OnCommand(id);
    }
}

void CNumberIME::OnPoint() {
    // Mode 2 is a dotted entry of up to three points; any other entry holds one.
    const int points = int(m_strText.count('.'));
    // In mode 2, "1.2.3" may still take a third point, but "1.2.3." takes no fourth.
    if (m_strText.isEmpty() || (m_nMode == 2 ? points < 3 : points == 0)) m_strText += '.';
    Show();
}

double CNumberIME::NumericValue(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    const char* begin = s.data();
    // std::from_chars does not accept a leading plus, so it is skipped. Parsing ignores the locale
    // and stops at the first character that does not fit: "1.2.3" gives 1.2. A lone "-" or a
    // number out of range for double gives 0.
    if (!s.empty() && s[0] == '+') ++begin;
    double value = 0;
    auto [ptr, ec] = std::from_chars(begin, s.data() + s.size(), value);
    (void)ptr;
    return ec == std::errc() ? value : 0.0;
}

void CNumberIME::OnOK() {
    m_strText = m_pEdit->text();
    // Two zero bounds mean no range. Otherwise both bounds are allowed values, and an empty entry
    // counts as 0: it passes a range of 0 to 100 but fails one of 5 to 10. A refusal clears the
    // entry and leaves the pad open.
    if (m_dMinimum != 0 || m_dMaximum != 0) {
        const double v = NumericValue(m_strText);
        if (v < m_dMinimum || v > m_dMaximum) {
            CBigMessageBox box(0, this);
            box.ShowOnce(QString(), m_strRangeMessage, CBigMessageBox::MB_FLAG_OK, false);
            m_strText.clear();
            Show();
            return;
        }
    }
    EndDialog(ui::IDOK);
}

bool CNumberIME::OnEraseBkgnd(ui::DeviceContext& dc) { return OnEraseBkgndLightBlue(this, dc); }
