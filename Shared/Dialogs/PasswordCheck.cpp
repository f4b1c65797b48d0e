/*
 * Runs a modal login prompt whose results stay in public fields for the caller to read.
 * OnInitDialog fills the user list from the fields set beforehand, and OnUserSelection then
 * enables OK and the passcode button to match the choice. A passcode entry ends the dialog with 1,
 * just as OK does. While PasscodeBackoff still has time to run, m_bWaiting holds both buttons back
 * until the timer finds the wait over. Separately, typed characters pass through OnBarcodeChar,
 * which collects them into a scanned code.
 */
#include "Shared/Dialogs/PasswordCheck.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <charconv>

#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Cipher/InstallationSecret.h"
#include "Shared/Dialogs/PasscodeBackoff.h"

namespace {
// Template 3200.
constexpr int kWidth = 520, kHeight = 360;
const char kPasscodeTemplateText[] = "PRESS TO ENTER PASSCODE";
const char kMessageTemplateText[] = "This feature is passcode protected.";
const char kMask[] = "* * * *";

// The passcode as a number, when it is one.
std::optional<int> AsNumber(const QString& text) {
    const std::string s = text.toStdString();
    int value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The number must fill the whole text: "12a", " 12", an empty text and a value too large for
    // an int give none, while "007" gives 7 and "-5" gives -5.
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return value;
}
}  // namespace

// Users, message and flags are not known yet, so only the template's texts are set here and
// OnInitDialog does the rest. The event filter goes on after the last AddControl, because it
// reaches only the children that exist by then.
CPasswordCheck::CPasswordCheck(QWidget* parent, std::shared_ptr<stBarcode> barcode)
    : CDlgLangBase(parent), m_spBarcode(std::move(barcode)) {
    SetClientSize(kWidth, kHeight);
    m_pMessage = new QLabel(kMessageTemplateText);
    m_pMessage->setAlignment(Qt::AlignCenter);
    m_pMessage->setAutoFillBackground(true);
    QPalette yellow = m_pMessage->palette();
    yellow.setColor(QPalette::Window, QColor(255, 255, 0));
    m_pMessage->setPalette(yellow);
    AddControl(IDC_MESSAGE, m_pMessage, QRect(20, 14, kWidth - 40, 40));
    m_pUsersBox = new QComboBox;
    AddControl(IDC_USER, m_pUsersBox, QRect(20, 70, kWidth - 40, 52));
    m_pPasscode = new QPushButton(kPasscodeTemplateText);
    m_pPasscode->setAutoDefault(false);
    AddControl(IDC_PASSCODE, m_pPasscode, QRect(20, 138, kWidth - 40, 90));
    AddControl(IDC_OK, new ui::PictureButton, QRect(70, 250, 130, 90));
    AddControl(IDC_CANCEL, new ui::PictureButton, QRect(kWidth - 200, 250, 130, 90));
    connect(m_pUsersBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { OnUserSelection(); });
    // Every character typed into a control reaches the barcode reader too.
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

std::optional<int> CPasswordCheck::ServiceCode() {
    const auto text = ReadInstallationSecret("ServiceCode", 3);
    if (!text) return std::nullopt;
    const auto value = AsNumber(QString::fromStdString(*text));
    // A text that is no number, or one outside 0 to 255, counts as no service code at all.
    if (!value || *value < 0 || *value > 255) return std::nullopt;
    return value;
}

bool CPasswordCheck::OnInitDialog() {
    m_pPasscode->setFont(ui::MakeFont(22, ui::FW_NORMAL, "MS Shell Dlg"));
    m_pMessage->setFont(ui::MakeFont(20, ui::FW_NORMAL, "MS Shell Dlg"));
    m_pUsersBox->setFont(ui::MakeFont(30, ui::FW_NORMAL, "MS Shell Dlg"));
    // Without the picture library the two buttons stay without pictures, but their commands still
    // work.
    if (auto library = ui::ImageRes::Load()) {
        Item<ui::PictureButton>(IDC_CANCEL)->SetImage(library.get(), 375);
        Item<ui::PictureButton>(IDC_OK)->SetImage(library.get(), 368);
    }

    ShowItem(IDC_MESSAGE, m_bShowMessage != 0);
    EnableItem(IDC_CANCEL, m_bAllowCancel != 0);
    if (!m_strMessage.isEmpty()) SetDlgItemText(IDC_MESSAGE, m_strMessage);

    {
        // Clearing and filling move the current line, which would run OnUserSelection on a
        // half-filled list.
        const QSignalBlocker quiet(m_pUsersBox);
        m_pUsersBox->clear();
        if (m_pUsers) m_pUsersBox->addItems(*m_pUsers);
    }
    if (m_pUsers && m_pUsers->size() == 1) {
        const QSignalBlocker quiet(m_pUsersBox);
        m_pUsersBox->setCurrentIndex(0);
        m_strSelectedUser = m_pUsersBox->itemText(0);
        EnableItem(IDC_PASSCODE, true);
        EnableItem(IDC_OK, true);
    } else {
        const QSignalBlocker quiet(m_pUsersBox);
        m_pUsersBox->insertItem(0, LanguageText(524, "Please select user"), -1);
        m_pUsersBox->setCurrentIndex(0);
        EnableItem(IDC_OK, false);
        EnableItem(IDC_PASSCODE, false);
    }

    // A message the caller gave is kept; only the template's text is translated.
    if (m_strMessage.isEmpty()) SetControlText(IDC_MESSAGE, 1504, kMessageTemplateText);
    SetControlText(IDC_PASSCODE, 130, kPasscodeTemplateText);
    // The timer runs in every case; OnTimer reads m_bAutoConfirm at each tick and does nothing
    // while it is 0.
    SetTimer(kConfirmTimer, 500);
    // This has to come last, because ShowWait overrides the message and the button states set
    // above. The message is saved before the first ShowWait, so that EndWait can put back the
    // final, translated text.
    if (PasscodeBackoff::Program().Remaining().count() > 0) {
        // After wrong passcodes the prompt takes none until the wait is over.
        m_strHeldMessage = GetDlgItemText(IDC_MESSAGE);
        m_bHeldMessageShown = m_bShowMessage != 0;
        m_bWaiting = true;
        ShowWait();
        SetTimer(kBackoffTimer, 200);
    }
    return true;
}

void CPasswordCheck::ShowWait() {
    // Rounds up, so that the display does not reach 0 while time is left: 2000 ms shows 2 s, 2001
    // ms shows 3 s and 1 ms shows 1 s.
    const long long seconds = (PasscodeBackoff::Program().Remaining().count() + 999) / 1000;
    EnableItem(IDC_OK, false);
    EnableItem(IDC_PASSCODE, false);
    ShowItem(IDC_MESSAGE, true);
    SetDlgItemText(IDC_MESSAGE, QString("Wrong passcodes: wait %1 s").arg(seconds));
}

void CPasswordCheck::EndWait() {
    KillTimer(kBackoffTimer);
    m_bWaiting = false;
    SetDlgItemText(IDC_MESSAGE, m_strHeldMessage);
    ShowItem(IDC_MESSAGE, m_bHeldMessageShown);
    // The user may have been changed during the wait, so the buttons follow the name recorded by
    // OnUserSelection and not their state before the wait.
    const bool chosen = !m_strSelectedUser.isEmpty();
    EnableItem(IDC_OK, chosen);
    EnableItem(IDC_PASSCODE, chosen);
}

void CPasswordCheck::OnUserSelection() {
    if (m_bWaiting) {
        const int chosen = m_pUsersBox->currentIndex();
        m_strSelectedUser = chosen > 0 || (chosen == 0 && m_pUsersBox->count() < 2) ? m_pUsersBox->itemText(chosen) : QString();
        return;
    }
    const int line = m_pUsersBox->currentIndex();
    const int lines = m_pUsersBox->count();
    if (line < 0) {
        m_strSelectedUser.clear();
        return;
    }
    if (line != 0) {
        m_strSelectedUser = m_pUsersBox->itemText(line);
        EnableItem(IDC_OK, true);
        if (lines > 1) EnableItem(IDC_PASSCODE, true);
        return;
    }
    if (lines < 2) {
        m_strSelectedUser = m_pUsersBox->itemText(0);
    } else {
        EnableItem(IDC_OK, false);
        EnableItem(IDC_PASSCODE, false);
    }
}

void CPasswordCheck::OnCommand(int id) {
    // The commands themselves are dropped during the wait, whatever state the buttons are in.
    // Cancel still goes through.
    if (m_bWaiting && (id == IDC_OK || id == IDC_PASSCODE)) return;
    switch (id) {
    case IDC_OK: EndDialog(1); break;
    case IDC_CANCEL: EndDialog(2); break;
    case IDC_PASSCODE: OnPasscodeClick(); break;
    default: CDlgLangBase::OnCommand(id);
    }
}

void CPasswordCheck::OnPasscodeClick() {
    const QString prompt = LanguageText(130, "Enter Passcode");
    const QString blank;
    QString value;
    // An entry that is not accepted leaves the prompt open with its fields unchanged.
    if (!InvokeShowKeyboard(&blank, &prompt, &value, 1, 0, 0)) return;
    const auto code = ServiceCode();
    const auto number = AsNumber(value);
    // The comparison is between numbers, so with service code 7 an entry of "007" sets the flag
    // too. The entry is handed to the caller in m_strPasscode either way.
    if (code && number && *number == *code) m_bServiceCode = 1;
    m_pPasscode->setText(kMask);
    m_strPasscode = value;
    m_bPasscodeEntered = 1;
    m_pPasscode->setFont(ui::MakeFont(60, ui::FW_BOLD, "MS Shell Dlg"));
    EndDialog(1);
}

void CPasswordCheck::OnTimer(int id) {
    if (id == kBackoffTimer) {
        if (PasscodeBackoff::Program().Remaining().count() > 0) ShowWait();
        else EndWait();
        return;
    }
    if (id != kConfirmTimer || !m_bAutoConfirm) return;
    // Stopped before the dialog ends, so that no further tick can end it a second time.
    KillTimer(kConfirmTimer);
    EndDialog(1);
}

void CPasswordCheck::OnBarcodeChar(QChar c) {
    if (!m_spBarcode || !m_spBarcode->enabled) return;
    const QString prefix = QString::fromStdString(m_spBarcode->userPrefix);
    const QString suffix = QString::fromStdString(m_spBarcode->suffix);
    // A finished code stays readable until the next scan begins.
    if (m_bBarcodeComplete) {
        m_strBarcode.clear();
        m_bBarcodeComplete = false;
    }
    // A scan starts at a character that equals the first one of the user prefix, in either case;
    // whatever comes before is dropped. With an empty prefix no scan ever starts.
    if (m_strBarcode.isEmpty()) {
        if (prefix.isEmpty() || c.toLower() != prefix[0].toLower()) return;
    }
    m_strBarcode.append(c);
    // A run of 256 characters is kept and the next one discards it all; after that a new prefix
    // character is needed to start again.
    if (m_strBarcode.size() > kLongestBarcode) {
        m_strBarcode.clear();
        return;
    }
    const bool enter = c == '\r' || c == '\n';
    // Without a suffix Enter ends the scan. With one, Enter is an ordinary character and only the
    // suffix ends it.
    const bool complete = suffix.isEmpty() ? enter : m_strBarcode.endsWith(suffix);
    if (!complete) return;
    // The code is what lies between the user prefix and the suffix (or Enter).
    const int end = m_strBarcode.size() - (suffix.isEmpty() ? 1 : int(suffix.size()));
    // With prefix "U" and no suffix, "U42" and Enter make 4 characters, so end is 3 and the two
    // characters from position 1 remain: "42". "U" and Enter alone give end 1, which leaves an
    // empty code.
    m_strBarcode = end > prefix.size() ? m_strBarcode.mid(prefix.size(), end - prefix.size()) : QString();
    m_bBarcodeComplete = true;
}

// A scanner's characters are the dialog's, whichever control has the focus.
bool CPasswordCheck::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && m_spBarcode && m_spBarcode->enabled) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter needs its own branch because its text is not printable and the loop below would
        // pass it over. Returning true keeps the key from the focused control, so a scan that ends
        // with Enter cannot press a button.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            OnBarcodeChar('\r');
            return true;
        }
        bool taken = false;
        for (QChar c : key->text())
            if (c.isPrint()) {
                OnBarcodeChar(c);
                taken = true;
            }
        if (taken) return true;
    }
    return CDlgLangBase::eventFilter(watched, event);
}

// Takes the keys that arrive while the dialog itself has the focus. Characters taken by
// eventFilter do not get this far, so none is counted twice. Enter is not handed to the base
// class, which keeps its default handling of that key out of a scan.
void CPasswordCheck::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter) {
        OnBarcodeChar('\r');
        return;
    }
    for (QChar c : event->text())
        if (c.isPrint()) OnBarcodeChar(c);
    CDlgLangBase::keyPressEvent(event);
}

bool CPasswordCheck::OnEraseBkgnd(ui::DeviceContext& dc) { return OnEraseBkgndLightBlue(this, dc); }
