/*
 * Lets the operator attach a comment to a run curve and change or delete it later. A comment
 * leaves these dialogs as a code in m_nResult and a text in m_strText; free text goes under the
 * code from OtherCode. Both dialogs take their fixed comments from one table, chosen by unit mode.
 * The caller must set the mode, list and result fields before the dialog opens, since OnInitDialog
 * reads them, and read the result after it closes with IDOK.
 */
#include "Strivel/Strivel/Dialogs/LogCommentDialogs.h"

#include <QMouseEvent>

#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Dialogs/ListDialogs.h"

namespace logcomments {

namespace {
// A row holds the code that is recorded, the built-in English name and the number of its text in
// the language table; number and name go to LanguageText together.
constexpr CommentName kPlantComments[] = {
    {1, "Good Part with variation", 608}, {2, "Bad Part", 609}, {3, "Bad Part with variation", 610},
    {4, "Suspect Part", 611}};
constexpr CommentName kCrimpComments[] = {
    {6, "-1 Strand", 613},           {7, "-2 Strands", 614},          {14, "-3 Strands", 654},
    {8, "25% High Insulation", 615}, {9, "50% High Insulation", 616}, {10, "No Strip", 617},
    {11, "Headroom", 618},           {12, "Good Called Bad", 619},    {13, "Other", 612}};
}  // namespace

std::vector<CommentName> PredefinedComments(uint8_t unitMode) {
    if (unitMode == 10) return {std::begin(kPlantComments), std::end(kPlantComments)};
    return {std::begin(kCrimpComments), std::end(kCrimpComments)};
}

// Mode 10 answers 5, a code with no row in its table; the other modes answer 13, the last row of
// theirs.
int OtherCode(uint8_t unitMode) { return unitMode == 10 ? 5 : 13; }

QString StorableComment(QString text) { return text.replace(QChar(','), QChar(';')); }

KeyboardFn TouchKeyboard() {
    return [](const QString& blankError, const QString& prompt, QString* value, uint8_t o1, uint8_t o2, uint8_t o3) {
        return InvokeShowKeyboard(&blankError, &prompt, value, o1, o2, o3);
    };
}

}  // namespace logcomments

using namespace logcomments;

// ---- the touch edit box ----

CTouchEdit::CTouchEdit(QWidget* parent) : QPlainTextEdit(parent), m_fnKeyboard(TouchKeyboard()) {}

// A left press opens the keyboard instead of placing the cursor. With m_bKeyboardOff set, or for
// another button, the box acts as a plain text edit; commas typed that way are replaced only when
// the edit dialog is closed with OK.
void CTouchEdit::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_bKeyboardOff) {
        QPlainTextEdit::mousePressEvent(event);
        return;
    }
    QString value = toPlainText();
    const QString prompt = QString::fromStdString(::LanguageText(m_pLanguage, 620, "Edit comment"));
    if (m_fnKeyboard && m_fnKeyboard(QString(), prompt, &value, 0, 1, 254)) setPlainText(StorableComment(value));
    event->accept();
}

// ---- adding a comment ----

namespace {
// Template 308: eight buttons in two columns, the keyboard button below them.
constexpr int kAddWidth = 520, kAddHeight = 470;
constexpr int kColumnX[2] = {20, 270}, kRowY = 20, kRowStep = 80, kButtonWidth = 230, kButtonHeight = 66;
const QRect kKeyboardRect(145, 345, 230, 66);
const QRect kPreviousRect(20, 345, 100, 66), kNextRect(400, 345, 100, 66), kCancelRect(400, 420, 100, 44);
// The fixed comments on buttons 1190 to 1197 in other unit modes.
constexpr int kCrimpButtonCodes[CDlgAddLogComment::kButtons] = {6, 8, 7, 9, 14, 11, 10, 12};
}  // namespace

CDlgAddLogComment::CDlgAddLogComment(QWidget* parent) : CDlgLangBase(parent), m_fnKeyboard(TouchKeyboard()) {
    setWindowTitle(QStringLiteral("Add Log Comment"));
    SetClientSize(kAddWidth, kAddHeight);
    // Buttons run row by row: k = 5 gives column 1 and row 2, thus x = 270 and y = 20 + 2 * 80 =
    // 180.
    for (int k = 0; k < kButtons; ++k)
        AddControl(IDC_COMMENT_FIRST + k, new ui::PictureButton,
                   QRect(kColumnX[k % 2], kRowY + (k / 2) * kRowStep, kButtonWidth, kButtonHeight));
    AddControl(IDC_KEYBOARD, new ui::PictureButton(QStringLiteral("Other")), kKeyboardRect);
    AddControl(IDC_PREVIOUS, new ui::PictureButton, kPreviousRect);
    AddControl(IDC_NEXT, new ui::PictureButton, kNextRect);
    AddControl(ui::IDCANCEL, new ui::PictureButton(QStringLiteral("Cancel")), kCancelRect);
}

// Gives 0 without a list and at most 250 with one, so later entries cannot be reached. The cap
// also keeps paging inside m_nFirstShown, a uint8_t: from 0 in steps of 8 the last page starts at
// 248.
size_t CDlgAddLogComment::EntryCount() const {
    return m_pEntries ? std::min(m_pEntries->size(), kMostEntries) : 0;
}

// In mode 10 only the left column is used: buttons 0, 2, 4 and 6 give codes 1 to 4, and the odd
// ones give 0, which hides them. In other modes the table decides, so button 4 records code 14.
int CDlgAddLogComment::FixedCode(int button) const {
    if (button < 0 || button >= kButtons) return 0;
    if (m_nUnitMode == 10) return button % 2 == 0 ? button / 2 + 1 : 0;
    return kCrimpButtonCodes[button];
}

bool CDlgAddLogComment::OnInitDialog() {
    if (auto library = ui::ImageRes::Load()) {
        Item<ui::PictureButton>(ui::IDCANCEL)->SetImage(library.get(), 375);
        Item<ui::PictureButton>(IDC_PREVIOUS)->SetImage(library.get(), 5078);
        Item<ui::PictureButton>(IDC_NEXT)->SetImage(library.get(), 5077);
    }
    ShowItem(IDC_PREVIOUS, false);
    ShowItem(IDC_NEXT, false);
    // List mode without entries falls through to the fixed buttons. OnCommand makes the same test,
    // and the two must stay alike, or a button would record something other than what it shows.
    if (m_bListMode && EntryCount() > 0) {
        ShowPage();
        return true;
    }
    const auto comments = PredefinedComments(m_nUnitMode);
    for (int k = 0; k < kButtons; ++k) {
        const int code = FixedCode(k);
        ShowItem(IDC_COMMENT_FIRST + k, code != 0);
        for (const CommentName& c : comments)
            if (c.code == code) SetDlgItemText(IDC_COMMENT_FIRST + k, LanguageText(c.text, c.name));
    }
    SetDlgItemText(IDC_KEYBOARD, LanguageText(612, "Other"));
    return true;
}

// Buttons past the end of the list are hidden. With 17 entries the pages start at 0, 8 and 16; on
// the last one only the first button stays, and Next goes because 16 + 8 is not below 17.
void CDlgAddLogComment::ShowPage() {
    const size_t count = EntryCount();
    for (int k = 0; k < kButtons; ++k) {
        const size_t entry = size_t(m_nFirstShown) + size_t(k);
        ShowItem(IDC_COMMENT_FIRST + k, entry < count);
        if (entry < count) SetDlgItemText(IDC_COMMENT_FIRST + k, QString::fromStdString((*m_pEntries)[entry]));
    }
    ShowItem(IDC_PREVIOUS, m_nFirstShown > 0);
    ShowItem(IDC_NEXT, size_t(m_nFirstShown) + kButtons < count);
}

void CDlgAddLogComment::OnCommand(int id) {
    if (id >= IDC_COMMENT_FIRST && id < IDC_COMMENT_FIRST + kButtons) {
        const int k = id - IDC_COMMENT_FIRST;
        if (m_bListMode && EntryCount() > 0) {
            const size_t entry = size_t(m_nFirstShown) + size_t(k);
            if (entry >= EntryCount()) return;
            // A list entry has no code of its own, so its text goes under the free text code. A
            // fixed comment, below, is recorded by code alone and leaves m_strText as it was.
            m_strText = StorableComment(QString::fromStdString((*m_pEntries)[entry]));
            m_nResult = OtherCode(m_nUnitMode);
        } else {
            m_nResult = FixedCode(k);
            if (m_nResult == 0) return;
        }
        EndDialog(ui::IDOK);
        return;
    }
    switch (id) {
    case IDC_KEYBOARD: {
        QString value;
        const QString prompt = LanguageText(579, "Enter log comment");
        const QString blank = LanguageText(154, "Error: Blank value not supported.");
        if (m_fnKeyboard && m_fnKeyboard(blank, prompt, &value, 0, 1, 240)) m_strText = StorableComment(value);
        m_nResult = OtherCode(m_nUnitMode);
        EndDialog(ui::IDOK);
        return;
    }
    case IDC_PREVIOUS:
        // Steps back a full page but stops at 0, where the unsigned value would wrap: from 5 it
        // goes to 0, not to 253.
        m_nFirstShown = uint8_t(m_nFirstShown >= kButtons ? m_nFirstShown - kButtons : 0);
        ShowPage();
        return;
    case IDC_NEXT:
        if (size_t(m_nFirstShown) + kButtons < EntryCount()) m_nFirstShown = uint8_t(m_nFirstShown + kButtons);
        ShowPage();
        return;
    default: CDlgLangBase::OnCommand(id);
    }
}

bool CDlgAddLogComment::OnEraseBkgnd(ui::DeviceContext& dc) { return OnEraseBkgndLightBlue(this, dc); }

// ---- editing a comment ----

namespace {
// Template 330: the select button (187 dialog units) above the edit box.
constexpr int kEditWidth = 520, kEditHeight = 360;
const QRect kSelectRect(70, 20, 374, 56), kEditRect(20, 90, 480, 150);
const QRect kOkRect(20, 270, 120, 66), kDeleteRect(200, 270, 120, 66), kEditCancelRect(380, 270, 120, 66);
}  // namespace

CDlgEditLogComment::CDlgEditLogComment(QWidget* parent) : CDlgLangBase(parent), m_fnKeyboard(TouchKeyboard()) {
    setWindowTitle(QStringLiteral("Edit Log Comment"));
    SetClientSize(kEditWidth, kEditHeight);
    m_pSelect = new ui::PictureButton;
    AddControl(IDC_SELECT, m_pSelect, kSelectRect);
    m_pEdit = new CTouchEdit;
    AddControl(IDC_EDIT, m_pEdit, kEditRect);
    AddControl(ui::IDOK, new ui::PictureButton(QStringLiteral("OK")), kOkRect);
    AddControl(IDC_DELETE, new ui::PictureButton(QStringLiteral("Delete")), kDeleteRect);
    AddControl(ui::IDCANCEL, new ui::PictureButton(QStringLiteral("Cancel")), kEditCancelRect);
    // Runs the real list dialog unless a caller replaces this function. That dialog hands back a
    // string, so its index is looked up again; equal entries give the index of the first. Cancel
    // or an unknown string gives no value.
    m_fnSelect = [this](const QString& caption, const QStringList& entries) -> std::optional<int> {
        CDlgListbox list;
        list.SetContent(caption, QString(), &entries);
        if (list.DoModal() != ui::IDOK) return std::nullopt;
        const int index = int(entries.indexOf(list.m_strSelected));
        return index < 0 ? std::nullopt : std::optional<int>(index);
    };
}

QString CDlgEditLogComment::SelectCaption() const { return m_pSelect->text(); }

bool CDlgEditLogComment::OnInitDialog() {
    if (auto library = ui::ImageRes::Load()) {
        Item<ui::PictureButton>(ui::IDOK)->SetImage(library.get(), 5054);
        Item<ui::PictureButton>(ui::IDCANCEL)->SetImage(library.get(), 375);
        Item<ui::PictureButton>(IDC_DELETE)->SetImage(library.get(), 5105);
    }
    const QString other = LanguageText(612, "Other");
    // In this case "Other" is added after whatever the caller put in m_Entries, and the maps are
    // not filled, so OnSelect finds no code for a pick. Otherwise the predefined names are added
    // and mapped both ways, by their translated names.
    if (m_bListMode && m_nResult == 13) {
        m_Entries.push_back(other.toStdString());
        m_pSelect->setText(other);
    } else {
        for (const CommentName& c : PredefinedComments(m_nUnitMode)) {
            const QString name = LanguageText(c.text, c.name);
            m_CodeToName[c.code] = name;
            m_NameToCode[name] = c.code;
            m_Entries.push_back(name.toStdString());
        }
        const auto it = m_CodeToName.find(m_nResult);
        m_pSelect->setText(it == m_CodeToName.end() ? QString() : it->second);
    }
    m_pEdit->setPlainText(m_strText);
    m_pEdit->m_pLanguage = m_pLanguage;
    m_pEdit->m_bKeyboardOff = m_bKeyboardOff;
    m_pEdit->m_fnKeyboard = m_fnKeyboard;
    return true;
}

void CDlgEditLogComment::OnSelect() {
    QStringList entries;
    for (const std::string& e : m_Entries) entries << QString::fromStdString(e);
    const auto picked = m_fnSelect ? m_fnSelect(LanguageText(657, "Select comment"), entries) : std::nullopt;
    if (!picked || *picked < 0 || *picked >= entries.size()) return;
    const QString entry = entries[*picked];
    // A predefined name changes only the code and the caption; the edit box keeps its text. An
    // entry without a code becomes the text itself, under the free text code.
    if (const auto it = m_NameToCode.find(entry); it != m_NameToCode.end()) {
        m_nResult = it->second;
        m_pSelect->setText(entry);
        return;
    }
    m_strText = StorableComment(entry);
    m_pEdit->setPlainText(m_strText);
    m_nResult = OtherCode(m_nUnitMode);
    m_pSelect->setText(LanguageText(612, "Other"));
}

void CDlgEditLogComment::OnCommand(int id) {
    switch (id) {
    case IDC_SELECT: OnSelect(); return;
    case ui::IDOK: {
        m_strText = StorableComment(m_pEdit->toPlainText());
        const QString caption = m_pSelect->text();
        // In list mode the caption wins over the edit box: with "Headroom" on the select button,
        // "Headroom" is handed back whatever was typed.
        if (m_bListMode && caption != LanguageText(612, "Other")) m_strText = StorableComment(caption);
        EndDialog(ui::IDOK);
        return;
    }
    case IDC_DELETE:
        // Deleting also closes with IDOK, so the caller tells it from an edit by the code -1,
        // which no predefined comment has.
        m_nResult = -1;
        m_strText.clear();
        m_pEdit->setPlainText(QString());
        m_pSelect->setText(QString());
        EndDialog(ui::IDOK);
        return;
    default: CDlgLangBase::OnCommand(id);
    }
}

bool CDlgEditLogComment::OnEraseBkgnd(ui::DeviceContext& dc) { return OnEraseBkgndLightBlue(this, dc); }
