/*
 * Runs an on-screen keyboard around one text field, either a single line or a multi-line box. The
 * constructor lays out the keys, and OnInitDialog creates the field and fits the keys to it, so
 * the field helpers work only after that. A key press enters through OnCommand, which edits the
 * text by reading it whole, changing it at the caret and writing it back, or changes the shift,
 * caps or page flags and redraws the captions. m_nCaret follows the field's cursor so that a focus
 * change cannot lose the place. OnOK copies the text to m_strValue.
 */
#include "DlgKeyboard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include <algorithm>

#include "KeyPictures.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Shared/Dialogs/DlgLangBase.h"

namespace {

// The characters of keys 1100 to 1125 on each page.
const char kLetters[] = "qwertyuiopasdfghjklzxcvbnm";
// Both tables hold 26 characters in key order, split 10, 9 and 7 over the three rows. Index 10 is
// the first key after Caps: 'a' on one page, '4' on the other.
const char kSymbols[] = "789&'@:\\[]456()$#!-123%._~";

// The pitch is the key width plus a gap of 6. The eleventh column starts at 10 + 66 * 10 = 670 and
// ends at 730, inside the width of 750.
constexpr int kKeyWidth = 60, kKeyHeight = 56, kPitch = 66;
constexpr int kWidth = 750, kHeight = 362;
constexpr int kMultiLineWidth = 750, kMultiLineHeight = 450, kMultiLineShift = 60;
constexpr int kRowY[] = {100, 162, 224, 286};

// The active modal widget, normally the keyboard itself, is the parent, so the message stays in
// front of it.
void Refuse(const QString& text, const QString& caption) {
    CBigMessageBox box(0, QApplication::activeModalWidget());
    box.ShowOnce(caption, text, CBigMessageBox::MB_FLAG_OK, false);
}

}  // namespace

CDlgKeyboard::CDlgKeyboard(const QString& prompt, const QString& blankError, uint8_t password, uint8_t multiLine,
                           uint8_t maxLength)
    : ui::Dialog(QApplication::activeModalWidget()),
      m_strPrompt(prompt),
      m_strBlankError(blankError),
      m_bPassword(password),
      m_bMultiLine(multiLine),
      m_nMaxLength(maxLength) {
    setWindowTitle(" ");
    m_pPrompt = new QLabel;
    AddControl(IDC_PROMPT, m_pPrompt, QRect(10, 4, 730, 34));
    BuildKeys();
}

void CDlgKeyboard::BuildKeys() {
    auto key = [this](int id, int x, int row, int width = kKeyWidth) {
        auto* button = new ui::PictureButton;
        // Keys never take the focus, so tapping one leaves it in the text field.
        button->setFocusPolicy(Qt::NoFocus);
        AddControl(id, button, QRect(x, kRowY[row], width, kKeyHeight));
        return button;
    };
    for (int i = 0; i < 10; ++i) key(IDC_FIRST_CHAR + i, 10 + kPitch * i, 0);
    key(IDC_BACKSPACE, 10 + kPitch * 10, 0)->setText(QString::fromUtf8("\u2190"));
    key(IDC_CAPS, 10, 1)->setText("Caps");
    for (int i = 0; i < 9; ++i) key(IDC_FIRST_CHAR + 10 + i, 10 + kPitch * (i + 1), 1);
    key(IDC_ENTER, 10 + kPitch * 10, 1)->setText(QString::fromUtf8("\u21b5"));
    key(IDC_SHIFT, 10, 2)->setText("Shift");
    for (int i = 0; i < 7; ++i) key(IDC_FIRST_CHAR + 19 + i, 10 + kPitch * (i + 1), 2);
    key(IDC_SHIFT_ARROW, 10 + kPitch * 8, 2);
    key(IDC_UP, 10 + kPitch * 9, 2)->setText(QString::fromUtf8("\u2191"));
    key(IDC_PAGE, 10, 3, kKeyWidth + kPitch);
    // A key that spans extra columns adds one pitch for each: Space is 60 + 66 * 3 = 258 wide,
    // from 142 to 400, and the next key starts at 406.
    key(IDC_SPACE, 10 + kPitch * 2, 3, kKeyWidth + kPitch * 3);
    key(IDC_LEFT, 10 + kPitch * 6, 3)->setText(QString::fromUtf8("\u25c0"));
    key(IDC_DOWN, 10 + kPitch * 7, 3)->setText(QString::fromUtf8("\u2193"));
    key(IDC_RIGHT, 10 + kPitch * 8, 3)->setText(QString::fromUtf8("\u25b6"));
    key(ui::IDOK, 10 + kPitch * 9, 3);
    key(ui::IDCANCEL, 10 + kPitch * 10, 3)->setText("Cancel");
    // The template's font of the keys that carry a word or a sign.
    const QFont keyFont = ui::PointFont(120, "MS Shell Dlg", true);
    for (int id : {IDC_BACKSPACE, IDC_CAPS, IDC_SHIFT, IDC_UP, IDC_LEFT, IDC_DOWN, IDC_RIGHT, IDC_SPACE, int(ui::IDCANCEL)})
        GetDlgItem(id)->setFont(keyFont);
}

bool CDlgKeyboard::OnInitDialog() {
    const QFont font = ui::PointFont(240, "MS Shell Dlg");
    if (m_bMultiLine) {
        m_pMulti = new QPlainTextEdit;
        m_pMulti->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        AddControl(IDC_EDIT, m_pMulti, QRect(0, 40, 600, 100));
    } else {
        m_pLine = new QLineEdit;
        // A maximum of 0 means no limit from the caller. A password is capped at 30 as well, so a
        // maximum of 50 gives 30 and a maximum of 8 stays 8.
        int limit = m_nMaxLength ? m_nMaxLength : 32767;
        if (m_bPassword) limit = std::min(limit, kPasswordLength);
        m_pLine->setMaxLength(limit);
        if (m_bPassword) {
            m_pLine->setEchoMode(QLineEdit::Password);
            // Character 42 is the asterisk.
            m_pLine->setStyleSheet("lineedit-password-character: 42;");
        }
        AddControl(IDC_EDIT, m_pLine, QRect(0, 40, 700, 50));
    }
    Field()->setFont(font);
    Field()->show();
    Field()->installEventFilter(this);
    // Records each caret move, including those from a mouse or a physical keyboard, for
    // eventFilter to restore.
    if (m_pLine)
        connect(m_pLine, &QLineEdit::cursorPositionChanged, this, [this](int, int now) { m_nCaret = now; });
    else
        connect(m_pMulti, &QPlainTextEdit::cursorPositionChanged, this, [this] { m_nCaret = m_pMulti->textCursor().position(); });
    m_pPrompt->setFont(font);
    for (int id = IDC_FIRST_CHAR; id <= IDC_LAST_CHAR; ++id) GetDlgItem(id)->setFont(font);
    for (int id : {IDC_PAGE, IDC_ENTER, IDC_SHIFT_ARROW}) GetDlgItem(id)->setFont(font);

    if (m_bMultiLine) {
        SetClientSize(kMultiLineWidth, kMultiLineHeight);
        // The taller field ends at y 140, so the keys move down by 60 and the first row starts at
        // 160. The null test covers ids in the range that have no control, such as 1136. OK and
        // Cancel lie outside the range and are moved separately.
        for (int id = IDC_FIRST_CHAR; id <= IDC_RIGHT; ++id)
            if (QWidget* control = GetDlgItem(id)) control->move(control->x(), control->y() + kMultiLineShift);
        for (int id : {ui::IDCANCEL, ui::IDOK}) GetDlgItem(id)->move(GetDlgItem(id)->x(), GetDlgItem(id)->y() + kMultiLineShift);
    } else {
        SetClientSize(kWidth, kHeight);
    }
    EnableItem(IDC_ENTER, m_bMultiLine != 0);
    EnableItem(IDC_UP, m_bMultiLine != 0);
    EnableItem(IDC_DOWN, m_bMultiLine != 0);

    m_pPrompt->setText(m_strPrompt);
    Item<ui::PictureButton>(ui::IDOK)->SetImage(touchkeys::KeyboardPicture(900));
    ShowCaptions();
    // The caret goes to the end of the text as the field holds it, which can be shorter than
    // m_strValue: line breaks shrink to one character and a single line cuts at its maximum
    // length.
    if (!m_strValue.isEmpty()) {
        SetFieldText(m_strValue);
        m_nCaret = int(FieldText().size());
        SetCaret(m_nCaret);
    }
    Field()->setFocus();
    return true;
}

// Whichever pointer is set tells the kind of field. Before OnInitDialog both are null, and so is
// the result.
QWidget* CDlgKeyboard::Field() const { return m_pMulti ? static_cast<QWidget*>(m_pMulti) : m_pLine; }

QString CDlgKeyboard::FieldText() const { return m_pMulti ? m_pMulti->toPlainText() : m_pLine->text(); }

// The multi-line box gets bare "\n" breaks, so caret positions match the indexes of the string
// that FieldText returns. OnOK turns them back into "\r\n".
void CDlgKeyboard::SetFieldText(const QString& text) {
    if (m_pMulti) {
        QString shown = text;
        shown.replace("\r\n", "\n");
        m_pMulti->setPlainText(shown);
    } else {
        m_pLine->setText(text);
    }
}

// With a selection, the caret counts as the selection's start, wherever the cursor itself stands.
int CDlgKeyboard::Caret() const {
    if (m_pMulti) return m_pMulti->textCursor().selectionStart();
    return m_pLine->hasSelectedText() ? m_pLine->selectionStart() : m_pLine->cursorPosition();
}

void CDlgKeyboard::SetCaret(int position) {
    if (m_pMulti) {
        QTextCursor cursor = m_pMulti->textCursor();
        // QTextCursor rejects a position beyond the text, so it is clamped here; QLineEdit limits
        // the position by itself.
        cursor.setPosition(std::clamp(position, 0, int(m_pMulti->toPlainText().size())));
        m_pMulti->setTextCursor(cursor);
        m_pMulti->ensureCursorVisible();
    } else {
        m_pLine->setCursorPosition(position);
    }
}

// "a\nb" has three characters in the box but counts as four, the length it has once OnOK has
// written "\r\n".
int CDlgKeyboard::ValueLength() const {
    const QString text = FieldText();
    return int(text.size()) + (m_pMulti ? int(text.count('\n')) : 0);
}

// Tells whether the entry would exceed a limit after `adding` more characters. With a maximum of
// 10, a ninth to tenth character passes (9 + 1 = 10) and an eleventh is refused.
bool CDlgKeyboard::AtLimit(int adding) const {
    const int length = ValueLength() + adding;
    if (m_bPassword && length > kPasswordLength) return true;
    return m_nMaxLength && length > m_nMaxLength;
}

QChar CDlgKeyboard::CharOf(int id) const {
    // This id must be handled before the table lookup, since 1131 - 1100 = 31 lies past the end of
    // both tables.
    if (id == IDC_SHIFT_ARROW) return '0';
    const char c = (m_bLettersPage ? kLetters : kSymbols)[id - IDC_FIRST_CHAR];
    // Shift reverses caps lock, so a letter is upper case when exactly one of the two is on.
    // ShowCaptions uses the same rule, and the two must agree for a key to type what it shows.
    if (m_bLettersPage && (m_bCapsLock != m_bShift)) return QChar(c).toUpper();
    return QChar(c);
}

void CDlgKeyboard::OnCommand(int id) {
    // The shift arrow types "0" on the symbols page; on the letters page it falls through to the
    // switch and acts as Shift.
    if ((id >= IDC_FIRST_CHAR && id <= IDC_LAST_CHAR) || (id == IDC_SHIFT_ARROW && !m_bLettersPage)) {
        OnCharKey(id);
        return;
    }
    switch (id) {
    case IDC_SHIFT_ARROW:
    case IDC_SHIFT: ToggleShift(); break;
    case IDC_CAPS: ToggleCaps(); break;
    case IDC_PAGE: SwitchPage(); break;
    case IDC_SPACE: Insert(" ", true); break;
    // A line break counts two characters, as the caller stores it; a full entry refuses it too.
    case IDC_ENTER: Insert("\n", true); break;
    case IDC_BACKSPACE: OnBackspace(); break;
    case IDC_LEFT: SendArrow(Qt::Key_Left); break;
    case IDC_RIGHT: SendArrow(Qt::Key_Right); break;
    case IDC_UP: SendArrow(Qt::Key_Up); break;
    case IDC_DOWN: SendArrow(Qt::Key_Down); break;
    default: ui::Dialog::OnCommand(id);
    }
}

void CDlgKeyboard::OnCharKey(int id) {
    const QChar c = CharOf(id);
    Insert(QString(c), true);
    // Shift holds for one character key only, and is released even when the limit refused the
    // character. The character is worked out first, because CharOf reads the flag.
    if (m_bShift) {
        m_bShift = 0;
        ShowCaptions();
    }
}

void CDlgKeyboard::Insert(const QString& text, bool checkLength) {
    // The break is one character in the field but two towards the limit, so the caret below still
    // advances by text.size(), which is 1.
    const int adding = text == "\n" ? 2 : int(text.size());
    if (checkLength && AtLimit(adding)) {
        Refuse("Value at maximum length", "Error");
        Field()->setFocus();
        return;
    }
    QString value = FieldText();
    const int caret = std::clamp(Caret(), 0, int(value.size()));
    value.insert(caret, text);
    SetFieldText(value);
    // Writing the whole text moves the field's cursor and with it m_nCaret, so both are set again
    // from the position saved before.
    m_nCaret = caret + int(text.size());
    SetCaret(m_nCaret);
    Field()->setFocus();
}

void CDlgKeyboard::OnBackspace() {
    QString value = FieldText();
    const int caret = std::clamp(Caret(), 0, int(value.size()));
    // Removes the character before the caret: "abc" with the caret at 2 becomes "ac" with the
    // caret at 1. At position 0 the text stays as it is.
    if (caret > 0) {
        value.remove(caret - 1, 1);
        SetFieldText(value);
        m_nCaret = caret - 1;
        SetCaret(m_nCaret);
    }
    Field()->setFocus();
}

void CDlgKeyboard::ToggleShift() {
    m_bShift = !m_bShift;
    ShowCaptions();
}

void CDlgKeyboard::ToggleCaps() {
    m_bCapsLock = !m_bCapsLock;
    ShowCaptions();
}

void CDlgKeyboard::SwitchPage() {
    // Shift does not carry over to the other page, while caps lock is kept and applies again on
    // return to the letters.
    m_bShift = 0;
    m_bLettersPage = !m_bLettersPage;
    ShowCaptions();
}

void CDlgKeyboard::ShowCaptions() {
    const bool upper = m_bCapsLock != m_bShift;
    for (int id = IDC_FIRST_CHAR; id <= IDC_LAST_CHAR; ++id) {
        QString caption;
        if (m_bLettersPage) {
            const QChar c(kLetters[id - IDC_FIRST_CHAR]);
            caption = upper ? c.toUpper() : c;
        } else {
            caption = QChar(kSymbols[id - IDC_FIRST_CHAR]);
            // A lone ampersand would mark a mnemonic.
            if (caption == "&") caption = "&&";
        }
        SetDlgItemText(id, caption);
    }
    auto* arrow = Item<ui::PictureButton>(IDC_SHIFT_ARROW);
    if (m_bLettersPage) {
        arrow->setText(QString());
        arrow->SetImage(touchkeys::KeyboardPicture(902));
    } else {
        // The picture is cleared as the key turns into a digit, and the text is cleared in the
        // opposite case, so the key carries one or the other.
        arrow->SetImage(QImage());
        arrow->setText("0");
    }
    SetDlgItemText(IDC_PAGE, m_bLettersPage ? "123.." : "ABC..");
    EnableItem(IDC_SHIFT, m_bLettersPage != 0);
    EnableItem(IDC_CAPS, m_bLettersPage != 0);
    // The held keys show that they are held.
    Item<QPushButton>(IDC_SHIFT)->setCheckable(true);
    // A checkable button flips its own state when clicked, so the state is set from the flags each
    // time. setChecked has an effect only on a checkable button, hence the order.
    Item<QPushButton>(IDC_SHIFT)->setChecked(m_bShift && m_bLettersPage);
    Item<QPushButton>(IDC_CAPS)->setCheckable(true);
    Item<QPushButton>(IDC_CAPS)->setChecked(m_bCapsLock && m_bLettersPage);
}

// The field moves its own caret, as if a physical arrow key had been pressed. Posted events belong
// to Qt, which deletes them after delivery, so they must come from new. They arrive once control
// is back in the event loop, after the focus is set.
void CDlgKeyboard::SendArrow(int key) {
    QCoreApplication::postEvent(Field(), new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    QCoreApplication::postEvent(Field(), new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
    Field()->setFocus();
}

void CDlgKeyboard::OnOK() {
    QString value = FieldText();
    if (m_pMulti) value.replace("\n", "\r\n");
    // An empty entry is refused only if the caller gave a message for it, and a password may be
    // empty in any case. After a refusal the dialog stays open and m_strValue is unchanged.
    if (!m_bPassword && value.isEmpty() && !m_strBlankError.isEmpty()) {
        Refuse(m_strBlankError, QString());
        return;
    }
    m_strValue = value;
    EndDialog(ui::IDOK);
}

bool CDlgKeyboard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Field() && event->type() == QEvent::FocusIn) {
        // Back in the field, the caret is where it was, with nothing selected.
        const int caret = m_nCaret;
        // The field handles the event first, since that may select text or move the cursor and so
        // overwrite m_nCaret; hence the local copy. Returning true stops a second delivery. The
        // cast is needed because event() is public in QObject but protected in QWidget.
        static_cast<QObject*>(Field())->event(event);
        SetCaret(caret);
        return true;
    }
    return ui::Dialog::eventFilter(watched, event);
}

bool CDlgKeyboard::OnEraseBkgnd(ui::DeviceContext& dc) { return OnEraseBkgndLightBlue(this, dc); }
