/*
 * Collects the characters of a bar code scan from key presses and shows the code between the user
 * prefix and the terminator. The event filter feeds OnChar, which gathers characters until the
 * scan ends, and CutBarcode then strips both ends. Once a code is complete, further input is
 * ignored until the delete button resets the state. The options are shared with the caller and
 * read again for each character.
 */
#include "Strivel/Settings/DlgBarcode.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>

#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"

CDlgBarcode::CDlgBarcode(std::shared_ptr<stBarcode> options, QWidget* parent)
    : CDlgLangBase(parent), m_spOptions(std::move(options)) {
    setWindowTitle("Barcode");
    SetClientSize(460, 200);
    auto* prompt = new QLabel;
    prompt->setFont(ui::MakeFont(-26, 700, "MS Shell Dlg"));
    prompt->setAlignment(Qt::AlignCenter);
    AddControl(IDC_PROMPT, prompt, QRect(10, 10, 440, 50));
    AddControl(IDC_TEXT, new QLabel, QRect(10, 70, 440, 30));
    AddControl(IDC_DELETE, new ui::PictureButton, QRect(10, 130, 180, 55));
    AddControl(ui::IDOK, new ui::PictureButton, QRect(260, 130, 90, 55));
    AddControl(ui::IDCANCEL, new ui::PictureButton, QRect(360, 130, 90, 55));
}

bool CDlgBarcode::OnInitDialog() {
    SetBackgroundColour(DialogBackgroundColour());
    SetDlgItemText(IDC_PROMPT, LanguageText(706, "Scan user bar code"));
    SetDlgItemText(IDC_DELETE, LanguageText(707, "Delete bar code"));
    if (const auto images = ui::ImageRes::Load()) {
        if (auto* b = Item<ui::PictureButton>(ui::IDOK)) b->SetImage(images.get(), 143);
        if (auto* b = Item<ui::PictureButton>(ui::IDCANCEL)) b->SetImage(images.get(), 154);
    }
    // Every key typed into any control comes here.
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
    // The dialog needs the filter as well, since findChildren doesn't include the dialog itself.
    installEventFilter(this);
    return true;
}

bool CDlgBarcode::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Return is consumed here, so a scanner's closing Enter counts as input and doesn't press
        // a button.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            OnChar(QChar('\r'));
            return true;
        }
        if (!key->text().isEmpty()) {
            for (QChar ch : key->text()) OnChar(ch);
            return true;
        }
    }
    return CDlgLangBase::eventFilter(watched, event);
}

std::optional<QString> CDlgBarcode::CutBarcode(const QString& scanned, const QString& prefix, const QString& suffix) {
    // Without a suffix the terminator is the single carriage return: prefix "U" and scan "U123\r"
    // give "123".
    const int terminator = suffix.isEmpty() ? 1 : int(suffix.size());
    if (scanned.size() < prefix.size() + terminator) return std::nullopt;
    if (!scanned.startsWith(prefix, Qt::CaseInsensitive)) return std::nullopt;
    return scanned.mid(prefix.size(), scanned.size() - prefix.size() - terminator);
}

void CDlgBarcode::OnChar(QChar ch) {
    if (!m_spOptions || !m_spOptions->enabled || m_bComplete) return;
    const QString prefix = QString::fromStdString(m_spOptions->userPrefix);
    const QString suffix = QString::fromStdString(m_spOptions->suffix);
    if (m_strScanned.isEmpty()) {
        // A scan starts only with the user prefix's first character.
        if (prefix.isEmpty() || ch.toLower() != prefix.front().toLower()) return;
    }
    m_strScanned += ch;
    // The suffix is matched with case, unlike the prefix.
    const bool ended = suffix.isEmpty() ? ch == QChar('\r') : m_strScanned.endsWith(suffix);
    if (!ended) return;
    // Only the first character was checked on the way in, so a full prefix mismatch also fails
    // here: with prefix "AB", "AX1\r" is discarded.
    if (const auto cut = CutBarcode(m_strScanned, prefix, suffix)) {
        m_strBarcode = *cut;
        m_bComplete = true;
        SetDlgItemText(IDC_TEXT, m_strBarcode);
    } else {
        // Too short to hold prefix and terminator: start again.
        m_strScanned.clear();
    }
}

void CDlgBarcode::OnCommand(int id) {
    if (id == IDC_DELETE) {
        // The gathered text must go too; otherwise the next scan would be appended to the old one
        // and skip the first-character check.
        m_strScanned.clear();
        m_strBarcode.clear();
        m_bComplete = false;
        SetDlgItemText(IDC_TEXT, QString());
        return;
    }
    CDlgLangBase::OnCommand(id);
}
