/*
 * Supplies what the configuration pages share: number entry, range and save messages, record
 * lookup, channel stepping and control creation. An entry runs through EditValue, which opens the
 * number pad, hands the result to the virtual CheckRange and only then updates the control and the
 * modified and saved flags. Storing the number in a record is left to the calling page. Record
 * lookups go through the container and the current channel, and give null when either is unusable.
 */
#include "Strivel/ConfigVZK/DlgConfig.h"

#include <QLabel>
#include <QPushButton>

#include "Platform/Ui/ActiveView.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Dialogs/BigMessageBox.h"

namespace config {

ui::LRESULT SendToHost(unsigned id, ui::LPARAM lParam) { return ui::SendMessage(ui::ActiveView(), id, id, lParam); }

// The caller gives up the payload, which is moved on into the message.
ui::LRESULT SendToHost(unsigned id, ui::WPARAM wParam, ui::LPARAM lParam, std::unique_ptr<ui::MessagePayload> payload) {
    return ui::SendMessage(ui::ActiveView(), id, wParam, lParam, std::move(payload));
}

int ShowBigMessage(const QString& caption, const QString& text, int buttons) {
    CBigMessageBox box(0, nullptr);
    return box.ShowOnce(caption, text, buttons, false);
}

// With one digit 12.345 gives "12.3"; a digit count outside 1 to 3 gives "12".
QString FormatValue(double value, int digits) {
    if (digits >= 1 && digits <= 3) return QString::asprintf("%.*f", digits, value);
    return QString::asprintf("%.0f", value);
}

}  // namespace config

CDlgConfig::CDlgConfig(int templateId, QWidget* parent, const CLanguageTable* texts)
    : CDlgLangBase(parent), m_nTemplateId(templateId) {
    if (texts) m_Texts = *texts;
    // Points at the page's own copy, so the page does not depend on how long the caller's table
    // lives.
    m_pLanguage = &m_Texts;
    // A page lives inside the window; a dialog of its own only when it has no parent.
    if (parent) setWindowFlags(Qt::Widget);
    SetBackgroundColour(DialogBackgroundColour());
    setFont(ui::PointFont(90, "MS Shell Dlg"));
}

CDlgConfig::~CDlgConfig() = default;

bool CDlgConfig::OnEraseBkgnd(ui::DeviceContext& dc) { return OnEraseBkgndLightBlue(this, dc); }

void CDlgConfig::Log(const std::string& text) const {
    if (m_spChangeLog) m_spChangeLog->Write(text);
}

// Returns false when the control is missing, the pad is cancelled, nothing is typed or CheckRange
// refuses. After a refusal the value still holds the rejected number, so callers must use it only
// when the result is true. The bounds are merely passed to CheckRange, which may ignore them.
bool CDlgConfig::EditValue(int id, double* value, const QString& unit, uint8_t digits, uint8_t padOption,
                           double minimum, double maximum) {
    *value = 0;
    if (!GetDlgItem(id)) return false;
    const QString current = GetDlgItemText(id);
    const QString caption = LanguageText(config::kTextCurrentValue, "Current Value");
    QString typed;
    double number = 0;
    if (!InvokeShowNumberPad(caption, current, &typed, &number, digits, padOption) || typed.isEmpty()) return false;
    *value = number;
    // CheckRange gets the pointer, so an override can adjust the number; the text below is made
    // from the value it leaves.
    if (!CheckRange(id, value, digits, minimum, maximum)) return false;
    // The whole-number branch cuts decimals off instead of rounding, so 12.7 is shown as 12, the
    // same as a page's integer cast would store.
    if (digits >= 1 && digits <= 3)
        SetDlgItemText(id, config::FormatValue(*value, digits) + unit);
    else
        SetDlgItemText(id, QString::asprintf("%d", int(*value)) + unit);
    m_bModified = 1;
    m_bSaved = 0;
    return true;
}

bool CDlgConfig::CheckRange(int, double*, uint8_t, double, double) { return true; }

// Returns false so that a CheckRange override can show the message and refuse in one return
// statement.
bool CDlgConfig::RefuseRange(double minimum, double maximum, bool decimals) const {
    const QString text = LanguageText(config::kTextRange, "Parameter must be within range") +
                         QString::asprintf(decimals ? ": %.1f to %.1f" : ": %.0f to %.0f", minimum, maximum);
    config::ShowBigMessage(LanguageText(config::kTextDataError, "Data Error"), text, config::kButtonsOk);
    return false;
}

int CDlgConfig::AskSave() const {
    const int answer = config::ShowBigMessage(LanguageText(config::kTextSaveCaption, "Save?"),
                                              LanguageText(config::kTextSaveQuestion, "Configuration modified. Save?"),
                                              config::kButtonsYesNoCancel);
    if (answer == config::kAnswerYes || answer == config::kAnswerNo) return answer;
    // Any other answer counts as Cancel, so an unexpected result neither saves nor drops changes.
    return config::kAnswerCancel;
}

int CDlgConfig::AskSaveDroppingOnNo() {
    const int answer = AskSave();
    // Only the modified flag is cleared here; no record or control is put back to an earlier
    // value.
    if (answer == config::kAnswerNo) {
        m_bModified = 0;
        Log("Changes not saved");
    }
    return answer;
}

// A negative channel means the page's own. The pointer is borrowed from the container's handle, so
// do not delete it.
CObjConfig* CDlgConfig::Record(CObjConfigContainer::Slot slot, int channel) const {
    if (channel < 0) channel = m_nChannel;
    if (!m_pContainer || channel < 0 || channel >= CObjConfigContainer::kChannels) return nullptr;
    return m_pContainer->Record(channel, slot).get();
}

uint8_t CDlgConfig::MachineType() const {
    const CObjConfig* unit = UnitSettings();
    return unit ? unit->GetByte(0) : 0;
}

// Also true when no container is set, because Record then returns null.
bool CDlgConfig::SingleChannel() const { return !Record(CObjConfigContainer::kSlotPostAnalysis, 1); }

// The last step arrives back at the starting channel, so a sole used channel stays selected, and
// with no used channel the number is unchanged. Only the number moves; the caller has to load and
// show the new channel.
void CDlgConfig::NextUsedChannel() {
    if (!m_pContainer) return;
    for (int step = 1; step <= CObjConfigContainer::kChannels; ++step) {
        const int c = (m_nChannel + step) % CObjConfigContainer::kChannels;
        if (m_pContainer->Record(c, CObjConfigContainer::kSlotPostAnalysis)) {
            m_nChannel = c;
            return;
        }
    }
}

void CDlgConfig::SetTitle(int id) {
    const QString text = LanguageText(config::kTextSignature, "SIGNATURE");
    SetDlgItemText(id, QString(" %1 - %2").arg(text).arg(m_nChannel + 1));
    update();
}

void CDlgConfig::SetValueText(int id, double value, int digits) {
    if (GetDlgItem(id)) SetDlgItemText(id, config::FormatValue(value, digits));
}

void CDlgConfig::SetCheckButton(int id, bool on) {
    auto* button = Item<ui::PictureButton>(id);
    if (!button) return;
    const auto images = ui::ImageRes::Load();
    if (!images) return;
    button->SetImage(on ? images->Bitmap(config::kBitmapTick) : QImage());
    // Set explicitly because a checkable button also toggles itself when clicked; the caller's
    // value decides.
    button->setChecked(on);
    button->update();
}

QWidget* CDlgConfig::AddButton(int id, const QString& text, const QRect& rect, int fontPixels) {
    auto* button = new ui::PictureButton(text);
    if (fontPixels) button->setFont(ui::MakeFont(fontPixels, 400, "MS Shell Dlg"));
    return AddControl(id, button, rect);
}

QWidget* CDlgConfig::AddLabel(int id, const QString& text, const QRect& rect, int fontPixels) {
    auto* label = new QLabel(text);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAutoFillBackground(false);
    if (fontPixels) label->setFont(ui::MakeFont(fontPixels, 400, "MS Shell Dlg"));
    // Such a label bypasses AddControl and has no id to address it by later.
    if (id < 0) {  // an unnumbered static text
        label->setParent(this);
        label->setGeometry(rect);
        return label;
    }
    return AddControl(id, label, rect);
}

QWidget* CDlgConfig::AddCheckButton(int id, const QRect& rect) {
    auto* button = new ui::PictureButton;
    button->setCheckable(true);
    return AddControl(id, button, rect);
}
