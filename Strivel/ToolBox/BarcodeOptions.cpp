/*
 * Edits a copy of the barcode record and writes it back only when the user confirms. The
 * constructor fills m_Working, OnCommand changes it and sets m_bModified, and OnOK asks about
 * saving if that flag is set. The caller keeps a share of the record and learns from Saved()
 * whether it was written.
 */
#include "Strivel/ToolBox/BarcodeOptions.h"

#include <QLabel>
#include <QPushButton>

#include "Platform/Ui/PictureButton.h"
#include "Strivel/ToolBox/ToolBoxCommon.h"

namespace {

const QColor kLabelColour(215, 230, 249);

QLabel* Text(const char* text) {
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    // Without auto fill a QLabel does not paint the background colour set in its palette.
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, kLabelColour);
    l->setPalette(p);
    return l;
}

}  // namespace

CDlgBarcodeOptions::CDlgBarcodeOptions(QWidget* parent, CLanguageTable* texts, std::shared_ptr<stBarcode> record)
    : CDlgLangBase(parent), m_spRecord(std::move(record)) {
    m_pLanguage = texts;
    // Without a record the page still works on a default copy, but OnOK then has nothing to write
    // to and Saved() stays false.
    if (m_spRecord) m_Working = *m_spRecord;
    SetClientSize(320, 360);
    AddControl(IDC_ENABLE, new ui::PictureButton, QRect(10, 10, 60, 40));
    AddControl(IDC_ENABLE_LABEL, Text("Enable barcode"), QRect(80, 10, 230, 40));
    AddControl(IDC_USER_LABEL, Text("User prefix"), QRect(10, 60, 180, 40));
    AddControl(IDC_USER, new QPushButton, QRect(200, 60, 110, 40));
    AddControl(IDC_PART_LABEL, Text("Part Profile prefix"), QRect(10, 110, 180, 40));
    AddControl(IDC_PART, new QPushButton, QRect(200, 110, 110, 40));
    AddControl(IDC_SUFFIX_LABEL, Text("Barcode suffix:"), QRect(10, 160, 180, 40));
    AddControl(IDC_SUFFIX, new QPushButton, QRect(200, 160, 110, 40));
    AddControl(IDC_NOTE,
               Text("Use Barcode suffix if barcoder reader doesn\u2019t add carriage return (0x0D) after barcode."),
               QRect(10, 210, 300, 70));
    AddControl(ui::IDOK, new ui::PictureButton("OK"), QRect(110, 290, 100, 60));
}

bool CDlgBarcodeOptions::OnEraseBkgnd(ui::DeviceContext& dc) { return OnEraseBkgndLightBlue(this, dc); }

bool CDlgBarcodeOptions::OnInitDialog() {
    toolbox::SetButtonImage(*this, ui::IDOK, toolbox::kImageOk);
    static constexpr std::pair<int, int> kTexts[] = {
        {IDC_ENABLE_LABEL, 2111}, {IDC_USER_LABEL, 2081}, {IDC_PART_LABEL, 2082}, {IDC_SUFFIX_LABEL, 2080}, {IDC_NOTE, 2083}};
    // The English text from the constructor is read back and passed along as the text to go with
    // the number.
    for (auto [id, number] : kTexts) SetControlText(id, number, GetDlgItemText(id));
    setWindowTitle(LanguageText(2087, "Barcode Options"));
    ShowWorking();
    return true;
}

void CDlgBarcodeOptions::ShowWorking() {
    toolbox::SetToggle(*this, IDC_ENABLE, m_Working.enabled == 1);
    // The three value buttons can be pressed only while barcodes are enabled; their texts are
    // shown either way.
    for (int id : {IDC_USER, IDC_PART, IDC_SUFFIX}) EnableItem(id, m_Working.enabled == 1);
    SetDlgItemText(IDC_USER, QString::fromStdString(m_Working.userPrefix));
    SetDlgItemText(IDC_PART, QString::fromStdString(m_Working.partProfilePrefix));
    SetDlgItemText(IDC_SUFFIX, QString::fromStdString(m_Working.suffix));
}

// Runs the keyboard on one field of the working copy. Cancelling leaves everything as it was, and
// confirming the same text does not count as a change.
void CDlgBarcodeOptions::EditText(int id, int number, const char* prompt, std::string& field) {
    const QString blank, shown = LanguageText(number, prompt);
    QString value = QString::fromStdString(field);
    if (!InvokeShowKeyboard(&blank, &shown, &value, 0, 0, kLongestText)) return;
    // The keyboard holds the length; a longer text from anywhere else is cut.
    value = value.left(kLongestText);
    SetDlgItemText(id, value);
    if (value.toStdString() != field) {
        field = value.toStdString();
        m_bModified = true;
    }
}

void CDlgBarcodeOptions::OnCommand(int id) {
    switch (id) {
    case IDC_ENABLE:
        m_Working.enabled = m_Working.enabled ? 0 : 1;
        // Set on every press, so switching on and off again still leads to the save question.
        m_bModified = true;
        ShowWorking();
        return;
    case IDC_USER: EditText(id, 2081, "User prefix", m_Working.userPrefix); return;
    case IDC_PART: EditText(id, 2082, "Part profile prefix", m_Working.partProfilePrefix); return;
    case IDC_SUFFIX: EditText(id, 2080, "Barcode suffix", m_Working.suffix); return;
    default: CDlgLangBase::OnCommand(id);
    }
}

void CDlgBarcodeOptions::OnOK() {
    if (!m_bModified) return CDlgLangBase::OnOK();
    const int answer = toolbox::ShowBigMessage(LanguageText(1510, "Save?"),
                                               LanguageText(1128, "Configuration modified. Save?"),
                                               toolbox::kButtonsYesNoCancel);
    // "No" closes the page with its own result, so the caller does not see IDOK. "Cancel" below
    // returns without closing, and the edits stay on the page.
    if (answer == toolbox::kAnswerNo) return EndDialog(toolbox::kAnswerNo);
    if (answer == toolbox::kAnswerCancel) return;
    if (m_spRecord) {
        *m_spRecord = m_Working;
        m_bSaved = true;
    }
    CDlgLangBase::OnOK();
}
