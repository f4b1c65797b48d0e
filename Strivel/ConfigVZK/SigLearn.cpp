/*
 * Edits a channel's learn settings: sample counts, allowed variation, deviation, timeout and gain.
 * LoadFromConfig fills the members from the records, Refresh turns them into button texts and
 * check marks, and Edit and the toggles in OnCommand change the members only. Save writes them
 * back and notifies the host; stop-after-learn and the timeout go to channel 0's record for the
 * whole unit, whichever channel is shown. m_bModified and m_bSaved decide whether ConfirmSave asks
 * before the page moves to another channel.
 */
#include "Strivel/ConfigVZK/SigLearn.h"

#include <QListWidget>

#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigLearnRef.h"

using namespace config;

namespace {

constexpr int kValueFont = 20;
// The code is what byte 5 of the learn record holds; the text is only shown. The list keeps the
// code in each item's data and never relies on the row number, so rows may be reordered but codes
// may not be changed.
constexpr struct {
    const char* text;
    uint8_t code;
} kGains[] = {{"50%", 0}, {"100%", 1}, {"200%", 2}, {"250%", 3}, {"400%", 4}, {"500%", 5}, {"800%", 6}, {"1600%", 7}};

// The factor from the capture's force unit to the display unit.
double DisplayFactor(int32_t unitId) {
    // Case 3 is a thousandth of case 2, as kilonewtons are to newtons. An id outside 1 to 3 leaves
    // the value unscaled.
    switch (unitId) {
    case 1: return 0.45359237;
    case 2: return 4.448221617233439;
    case 3: return 0.00444822162;
    default: return 1.0;
    }
}

}  // namespace

CSigLearn::CSigLearn(QWidget* parent, const CLanguageTable* texts) : CDlgConfig(IDD, parent, texts) {
    AddLabel(IDC_HEADING, "SIGNATURE LEARN", QRect(10, 2, 260, 25), kValueFont);
    AddLabel(IDC_CHANNEL_LABEL, "", QRect(10, 27, 200, 20));
    AddButton(IDC_CHANNEL, "", QRect(290, 2, 60, 45));
    AddCheckButton(IDC_APPLY_ALL, QRect(360, 5, 40, 40));
    AddLabel(IDC_APPLY_ALL_LABEL, "APPLY TO ALL", QRect(405, 15, 120, 20));
    const struct {
        int label, button;
        const char* text;
    } rows[] = {{IDC_VARIATION_LABEL, IDC_VARIATION, "MAX. LEARN VARIATION"},
                {IDC_MIN_LABEL, IDC_MIN_SAMPLES, "MINIMUM SAMPLES"},
                {IDC_MAX_LABEL, IDC_MAX_SAMPLES, "MAXIMUM SAMPLES"},
                {IDC_DEVIATION_LABEL, IDC_PROCESS_DEVIATION, "PROCESS DEVIATION"},
                {IDC_TARGET_LABEL, IDC_TARGET_RECALC, "TARGET RECALCULATION"},
                {IDC_RECALC_LABEL, IDC_RECALC_LIMIT, "RECALCULATION LIMIT"},
                {IDC_TIMEOUT_LABEL, IDC_TIMEOUT, "LEARN TIMEOUT (seconds)"}};
    int y = 55;
    // Each row is 48 pixels high, starting at y = 55, so row k begins at 55 + k * 48.
    for (const auto& r : rows) {
        AddLabel(r.label, r.text, QRect(10, y + 10, 190, 22));
        AddButton(r.button, "", QRect(205, y, 110, 42), kValueFont);
        y += 48;
    }
    // The factors 3, 4 and 6 below are row positions in the table above: process deviation, target
    // recalculation and timeout. Reordering the table means changing them as well.
    AddLabel(IDC_PREVIEW, "", QRect(320, 55 + 3 * 48 + 10, 140, 22));
    AddLabel(IDC_SAMPLES_LABEL, "SAMPLES", QRect(320, 55 + 4 * 48 + 10, 100, 22));
    AddCheckButton(IDC_TIMEOUT_ON, QRect(320, 55 + 6 * 48, 42, 42));
    AddLabel(IDC_STOP_LABEL, "STOP AFTER LEARN", QRect(370, 60, 150, 22));
    AddCheckButton(IDC_STOP_AFTER_LEARN, QRect(370, 85, 42, 42));
    AddLabel(IDC_GAIN_LABEL, "LEARN GAIN", QRect(430, 140, 120, 22));
    m_pGain = new QListWidget;
    AddControl(IDC_GAIN, m_pGain, QRect(430, 165, 110, 200));
    AddButton(IDC_SAVE, "Save", QRect(480, 400, 80, 45));
    ShowItem(IDC_SAVE, false);
    connect(m_pGain, &QListWidget::currentRowChanged, this, [this](int row) {
        // The row is -1 when the list has no current item. Choosing the gain already held is
        // ignored too, so it doesn't mark the page as changed.
        if (row < 0 || !m_pGain->item(row)) return;
        const uint8_t code = uint8_t(m_pGain->item(row)->data(Qt::UserRole).toInt());
        if (code == m_nLearnGain) return;
        m_nLearnGain = code;
        m_bModified = 1;
        m_bSaved = 0;
        Log("Changed learn gain");
    });
}

bool CSigLearn::OnInitDialog() {
    const CObjConfig* unit = UnitSettings();
    // The list is filled once, under the same condition by which Refresh shows it: byte 2 of the
    // unit settings being 2 or more.
    if (unit && unit->GetByte(2) > 1)
        for (const auto& g : kGains) {
            auto* item = new QListWidgetItem(g.text, m_pGain);
            item->setData(Qt::UserRole, int(g.code));
        }
    Refresh();
    if (IsReadOnly()) SetReadOnly();
    if (SingleChannel())
        for (int id : {IDC_CHANNEL, IDC_APPLY_ALL, IDC_APPLY_ALL_LABEL, IDC_CHANNEL_LABEL}) ShowItem(id, false);
    if (MachineType() > 3)
        for (int id : {IDC_RECALC_LIMIT, IDC_RECALC_LABEL}) ShowItem(id, false);
    if (const auto images = ui::ImageRes::Load()) {
        Item<ui::PictureButton>(IDC_CHANNEL)->SetImage(images.get(), kBitmapChannel);
        Item<ui::PictureButton>(IDC_SAVE)->SetImage(images.get(), 368);
    }
    Label(IDC_HEADING, 1011, "SIGNATURE LEARN");
    Label(IDC_MIN_LABEL, 1084, "MINIMUM SAMPLES");
    Label(IDC_MAX_LABEL, 1085, "MAXIMUM SAMPLES");
    Label(IDC_STOP_LABEL, 1087, "STOP AFTER LEARN");
    Label(IDC_TARGET_LABEL, 1088, "TARGET RECALCULATION");
    Label(IDC_RECALC_LABEL, 1216, "RECALCULATION LIMIT");
    Label(IDC_DEVIATION_LABEL, 1089, "PROCESS DEVIATION");
    Label(IDC_APPLY_ALL_LABEL, kTextApplyToAll, "APPLY TO ALL");
    return true;
}

// Locks the page's own controls after the base class has done its part. Refresh and OnCommand test
// IsReadOnly before enabling the timeout button, so they don't undo this.
void CSigLearn::SetReadOnly() {
    CDlgConfig::SetReadOnly();
    for (int id : {IDC_VARIATION, IDC_MIN_SAMPLES, IDC_MAX_SAMPLES, IDC_TARGET_RECALC, IDC_PROCESS_DEVIATION,
                   IDC_TIMEOUT, IDC_RECALC_LIMIT, IDC_STOP_AFTER_LEARN, IDC_TIMEOUT_ON, IDC_GAIN, IDC_APPLY_ALL, IDC_SAVE})
        EnableItem(id, false);
}

// Tells whether the shown channel has a learn gain, and guards byte 5 in both LoadFromConfig and
// Save. On type 20, channels 0 and 1 have one and channel 2 does not.
bool CSigLearn::GainApplies() const {
    const uint8_t type = MachineType();
    if (type == 1 || type == 10) return m_nChannel == 0;
    if (type == 2 || type == 20) return m_nChannel == 0 || m_nChannel == 1;
    return false;
}

// Without a learn record for the channel, the members keep their previous values.
void CSigLearn::LoadFromConfig() {
    const auto* learn = dynamic_cast<const CObjConfigLearnRef*>(Record(CObjConfigContainer::kSlotLearn));
    if (!learn) return;
    m_nMaxLearnVariation = learn->m_nMaxLearnVariation;
    m_nMinSamples = learn->m_nMinLearnSamples;
    m_nMaxSamples = learn->m_nMaxLearnSamples;
    m_nTargetRecalculation = learn->m_nRecalcSamples;
    m_nProcessDeviation = learn->m_nProcessDeviation;
    // Stop-after-learn and the timeout are read from channel 0 whatever channel is shown, matching
    // where Save puts them.
    if (const auto* first = dynamic_cast<const CObjConfigLearnRef*>(Record(CObjConfigContainer::kSlotLearn, 0))) {
        m_bStopAfterLearn = first->m_bStopAfterLearn;
        m_nLearnTimeout = int16_t(first->m_nLearnTimeout);
        m_nRecalculationLimit = first->m_nRecalcLimit;
        m_bNoLearnTimeout = first->m_bLearnTimeoutOff;
    }
    if (GainApplies()) m_nLearnGain = learn->GetByte(5);
}

// Turns the deviation, held in tenths of a percent, into a force in the display unit. With 25
// (2.5%), a full scale of 5000 and a factor of 1, it gives 25 / 1000 * 5000 = 125.0. The text is
// empty if there is no display record.
QString CSigLearn::DeviationPreview() const {
    const CObjConfig* gui = Record(CObjConfigContainer::kSlotGUI);
    if (!gui) return QString();
    const CObjConfig* capture = Record(CObjConfigContainer::kSlotTime);
    // The full scale comes from the time record, or from the distance record if there is none;
    // 5000 stands in when both are absent.
    if (!capture) capture = Record(CObjConfigContainer::kSlotDistance);
    const double full = capture ? capture->GetShort(0) : 5000.0;
    const double f = m_nProcessDeviation / 1000.0 * full * DisplayFactor(gui->GetInt(1));
    return QString::asprintf("(%.1f %s)", f, gui->GetWString(0).c_str());
}

void CSigLearn::Refresh() {
    SetTitle(IDC_CHANNEL_LABEL);
    SetDlgItemText(IDC_VARIATION, QString::asprintf("%.1f%s", m_nMaxLearnVariation / 10.0, "%"));
    SetDlgItemText(IDC_MIN_SAMPLES, QString::asprintf("%d", m_nMinSamples));
    SetDlgItemText(IDC_MAX_SAMPLES, QString::asprintf("%d", m_nMaxSamples));
    SetDlgItemText(IDC_TARGET_RECALC, QString::asprintf("%d", m_nTargetRecalculation));
    SetDlgItemText(IDC_PROCESS_DEVIATION, QString::asprintf("%.1f%s", m_nProcessDeviation / 10.0, "%"));
    SetDlgItemText(IDC_RECALC_LIMIT, QString::asprintf("%d%%", m_nRecalculationLimit));
    SetDlgItemText(IDC_TIMEOUT, QString::asprintf("%d", m_nLearnTimeout));
    SetDlgItemText(IDC_PREVIEW, DeviationPreview());
    SetCheckButton(IDC_STOP_AFTER_LEARN, m_bStopAfterLearn != 0);
    // The member says that the timeout is off, while the box says that it is on, hence the
    // inverted test here and in OnCommand.
    SetCheckButton(IDC_TIMEOUT_ON, m_bNoLearnTimeout == 0);
    if (!IsReadOnly()) EnableItem(IDC_TIMEOUT, m_bNoLearnTimeout == 0);
    const CObjConfig* unit = UnitSettings();
    const bool gainShown = unit && unit->GetByte(2) >= 2;
    ShowItem(IDC_GAIN_LABEL, gainShown);
    ShowItem(IDC_GAIN, gainShown);
    if (gainShown) {
        // Selecting the row that matches the loaded gain is not a user's edit, so the list's
        // signals are held back while it happens.
        const QSignalBlocker quiet(m_pGain);
        for (int row = 0; row < m_pGain->count(); ++row)
            if (m_pGain->item(row)->data(Qt::UserRole).toInt() == m_nLearnGain) m_pGain->setCurrentRow(row);
    }
}

// Checks a typed value against limits that depend on the field and, for two fields, on the machine
// type. Both ends are allowed. The limits are in the units the user types, so 0.5 to 20 percent,
// not tenths. The two range arguments are ignored, which is why Edit passes zeros; an id not
// listed passes unchecked.
bool CSigLearn::CheckRange(int id, double* value, uint8_t digits, double, double) {
    const uint8_t type = MachineType();
    double lo = 0, hi = 0;
    switch (id) {
    case IDC_VARIATION: lo = 0.5, hi = 20; break;
    case IDC_MIN_SAMPLES: lo = type >= 10 ? 2 : 1, hi = 10; break;
    case IDC_MAX_SAMPLES: lo = 5, hi = 16; break;
    case IDC_TARGET_RECALC: lo = 0, hi = 64; break;
    case IDC_PROCESS_DEVIATION: lo = 0.5, hi = 10; break;
    // Type 2 takes 120 to 900 seconds, the others 30 to 300.
    case IDC_TIMEOUT: lo = type == 2 ? 120 : 30, hi = type == 2 ? 900 : 300; break;
    case IDC_RECALC_LIMIT: lo = 20, hi = 100; break;
    default: return true;
    }
    if (*value < lo || *value > hi) return RefuseRange(lo, hi, digits > 0);
    return true;
}

// Asks for a new value and stores it in the matching member; if EditValue returns false, nothing
// changes and nothing is logged. The records are untouched until Save.
void CSigLearn::Edit(int id, const QString& unit, uint8_t digits, uint8_t padOption, const char* log) {
    double v = 0;
    if (!EditValue(id, &v, unit, digits, padOption, 0, 0)) return;
    switch (id) {
    case IDC_VARIATION: m_nMaxLearnVariation = Tenths(v); break;
    case IDC_PROCESS_DEVIATION:
        m_nProcessDeviation = Tenths(v);
        SetDlgItemText(IDC_PREVIEW, DeviationPreview());
        break;
    case IDC_MIN_SAMPLES:
        m_nMinSamples = int32_t(v);
        // Minimum may not exceed maximum, so the field just edited wins and pulls the other along:
        // with a maximum of 6, entering a minimum of 8 makes both 8. Entering a maximum of 5 below
        // a minimum of 8 makes both 5.
        if (m_nMinSamples > m_nMaxSamples) m_nMaxSamples = m_nMinSamples;
        break;
    case IDC_MAX_SAMPLES:
        m_nMaxSamples = int32_t(v);
        if (m_nMaxSamples < m_nMinSamples) m_nMinSamples = m_nMaxSamples;
        break;
    // The upper limits in CheckRange, 64 here, 900 for the timeout and 100 for the recalculation
    // limit, fit the narrow types these are cast to.
    case IDC_TARGET_RECALC: m_nTargetRecalculation = uint8_t(v); break;
    case IDC_TIMEOUT: m_nLearnTimeout = int16_t(v); break;
    case IDC_RECALC_LIMIT: m_nRecalculationLimit = uint8_t(v); break;
    default: break;
    }
    // Either edit may have moved the other value, so both buttons are rewritten.
    if (id == IDC_MIN_SAMPLES || id == IDC_MAX_SAMPLES) {
        SetDlgItemText(IDC_MIN_SAMPLES, QString::asprintf("%d", m_nMinSamples));
        SetDlgItemText(IDC_MAX_SAMPLES, QString::asprintf("%d", m_nMaxSamples));
    }
    Log(log);
}

void CSigLearn::Save() {
    m_bSaved = 1;
    const int first = m_nApplyToAll ? 0 : m_nChannel;
    const int last = m_nApplyToAll ? CObjConfigContainer::kChannels - 1 : m_nChannel;
    for (int k = first; k <= last; ++k) {
        auto* learn = dynamic_cast<CObjConfigLearnRef*>(Record(CObjConfigContainer::kSlotLearn, k));
        // A channel without a learn record is passed over; the others are still written.
        if (!learn) continue;
        learn->m_nMaxLearnSamples = m_nMaxSamples;
        learn->m_nMinLearnSamples = m_nMinSamples;
        learn->m_nMaxLearnVariation = m_nMaxLearnVariation;
        learn->m_nRecalcSamples = m_nTargetRecalculation;
        learn->m_nProcessDeviation = m_nProcessDeviation;
        learn->m_nRecalcLimit = m_nRecalculationLimit;
    }
    if (auto* zero = dynamic_cast<CObjConfigLearnRef*>(Record(CObjConfigContainer::kSlotLearn, 0))) {
        zero->m_bStopAfterLearn = m_bStopAfterLearn;
        zero->m_nLearnTimeout = uint16_t(m_nLearnTimeout);
        zero->m_bLearnTimeoutOff = m_bNoLearnTimeout;
    }
    // Byte 5 is written only where GainApplies holds, so the records of channels without a gain
    // keep what they have there.
    if (CObjConfig* learn = Record(CObjConfigContainer::kSlotLearn); learn && GainApplies()) learn->SetByte(5, m_nLearnGain);
    // Apply-to-all sends one message with kAllChannels instead of one for each channel. Saving
    // channel 2 alone sends two, for 2 and then for 0.
    const ui::LPARAM channel = m_nApplyToAll ? kAllChannels : ui::LPARAM(m_nChannel);
    SendToHost(UM_CONFIG_CHANGED_LEARN, channel);
    // Channel 0's record holds the unit-wide values.
    if (channel != 0 && channel != kAllChannels) SendToHost(UM_CONFIG_CHANGED_LEARN, 0);
}

bool CSigLearn::ConfirmSave() {
    if (!m_bModified || m_bSaved) return true;
    // Yes goes on to Save. No returns true, so the caller proceeds without saving; any other
    // answer returns false and keeps the page where it is.
    if (const int answer = AskSaveDroppingOnNo(); answer != kAnswerYes) return answer == kAnswerNo;
    Save();
    Log("Changes saved");
    return true;
}

// The value buttons return through Edit, which writes its own log line. Only the three toggles
// break out of the switch and reach the shared code at the end that marks the page as changed.
void CSigLearn::OnCommand(int id) {
    switch (id) {
    case IDC_VARIATION: return Edit(id, "%", 1, 4, "Changed max learn variation");
    case IDC_MIN_SAMPLES: return Edit(id, "", 0, 4, "Changed min learn samples");
    case IDC_MAX_SAMPLES: return Edit(id, "", 0, 4, "Changed max learn samples");
    case IDC_TARGET_RECALC: return Edit(id, "", 0, 4, "Changed ATR target recalculation samples");
    case IDC_PROCESS_DEVIATION: return Edit(id, "%", 1, 0, "Changed process deviation");
    case IDC_TIMEOUT: return Edit(id, "", 0, 4, "Changed learn timeout");
    case IDC_RECALC_LIMIT: return Edit(id, "%", 0, 4, "Changed recalculation limit");
    case IDC_STOP_AFTER_LEARN:
        m_bStopAfterLearn ^= 1;
        SetCheckButton(id, m_bStopAfterLearn != 0);
        break;
    case IDC_TIMEOUT_ON:
        m_bNoLearnTimeout ^= 1;
        SetCheckButton(id, m_bNoLearnTimeout == 0);
        if (!IsReadOnly()) EnableItem(IDC_TIMEOUT, m_bNoLearnTimeout == 0);
        break;
    case IDC_APPLY_ALL:
        m_nApplyToAll = m_nApplyToAll ? 0 : 1;
        SetCheckButton(id, m_nApplyToAll != 0);
        break;
    case IDC_SAVE: Save(); return;
    case IDC_CHANNEL:
        // The question has to come before the channel moves, since Save writes to m_nChannel and
        // the load replaces the members.
        if (!ConfirmSave()) return;
        NextUsedChannel();
        LoadFromConfig();
        // The members now match the new channel's records, so there is nothing left to ask about.
        m_bModified = 0;
        Refresh();
        return;
    default: return;
    }
    m_bModified = 1;
    // Clearing m_bSaved matters after an earlier save: ConfirmSave would otherwise take the new
    // change as already written.
    m_bSaved = 0;
    Log(id == IDC_STOP_AFTER_LEARN ? "Changed stop after learn"
        : id == IDC_TIMEOUT_ON     ? "Changed enable/disable learn timeout"
                                   : "Changed apply all");
}
