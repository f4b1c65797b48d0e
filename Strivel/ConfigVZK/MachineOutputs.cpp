/*
 * Edits the machine outputs one at a time: an outer dialog with one button per output hosts a
 * panel that shows the selected one. The panel's LoadFromConfig reads the outputs into m_Outputs
 * and selects the first; later selections only change which entry is current. The handlers change
 * that entry in memory and, on paired units, copy part of it to a partner output. The records are
 * written only by Save, which the outer dialog calls from ConfirmSave. The panel needs its
 * container and its controls before LoadFromConfig, an order that OnInitDialog keeps.
 */
#include "Strivel/ConfigVZK/MachineOutputs.h"

#include <QComboBox>

#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigMachineIO.h"

using namespace config;

namespace {

constexpr int kValueFont = 18;
constexpr int kBitmapNormallyOpen = 369, kBitmapNormallyClosed = 370;
const QColor kSelectedFace(255, 255, 0);
// Indexed by function code, so the order must not change. Each is the fallback for language text
// 1400 + code; "Fail", for instance, is code 2 and goes with text 1402.
constexpr const char* kFunctionTexts[] = {"Disable",   "Pass",      "Fail",       "Data Valid",    "Learn",
                                          "WireChop",  "Unit Mode", "Sigma Fail", "Critical Fail", "Ready"};
constexpr int kFunctions = 10;
constexpr int kTextAll = 1120;

// Functions whose duration and delay cannot be edited, even when the output is timed.
bool TimedOff(uint32_t f) { return f == MI_OUT_DISABLED || f == MI_OUT_LEARN || f == MI_OUT_UNIT_MODE || f == MI_OUT_READY; }

}  // namespace

CDlgMIOutput::CDlgMIOutput(QWidget* parent, const CLanguageTable* texts) : CDlgConfig(IDD, parent, texts) {
    m_pFunction = new QComboBox;
    m_pFunction->setFont(ui::MakeFont(kValueFont, 700, "MS Shell Dlg"));
    AddLabel(IDC_FUNCTION_LABEL, "FUNCTION", QRect(10, 5, 150, 20));
    AddControl(IDC_FUNCTION, m_pFunction, QRect(10, 27, 170, 36));
    AddLabel(IDC_CHANNEL_LABEL, "Channel(s)", QRect(195, 5, 90, 20));
    AddButton(IDC_CHANNEL, "1", QRect(195, 27, 70, 40), kValueFont);
    AddLabel(IDC_RELAY_LABEL, "NO/NC", QRect(280, 5, 70, 20));
    AddCheckButton(IDC_RELAY, QRect(280, 27, 60, 40));
    AddLabel(IDC_DELAY_LABEL, "Delay", QRect(10, 80, 100, 20));
    AddButton(IDC_DELAY, "0 ms", QRect(10, 102, 110, 40), kValueFont);
    AddLabel(IDC_DURATION_LABEL, "Duration", QRect(135, 80, 100, 20));
    AddButton(IDC_DURATION, "100 ms", QRect(135, 102, 110, 40), kValueFont);
    AddLabel(IDC_FAIL_RESET_LABEL, "Fail Reset", QRect(260, 80, 100, 20));
    AddButton(IDC_FAIL_RESET, "Time", QRect(260, 102, 110, 40), kValueFont);
    AddLabel(IDC_OPTIONS_LABEL, "Options", QRect(10, 155, 100, 20));
    AddLabel(IDC_CHOP_STATION_LABEL, "Chop Station", QRect(10, 180, 110, 20));
    AddButton(IDC_CHOP_STATION, "0", QRect(10, 202, 80, 40), kValueFont);
    const struct {
        int label, button;
        const char* text;
    } chops[] = {{IDC_CHOP_START_LABEL, IDC_CHOP_START, "Chop on Start"},
                 {IDC_CHOP_RUN_LABEL, IDC_CHOP_RUN, "Chop on Run"},
                 {IDC_CHOP_LEARN_LABEL, IDC_CHOP_LEARN, "Chop on Learn"}};
    int x = 110;
    for (const auto& c : chops) {
        AddLabel(c.label, c.text, QRect(x, 180, 100, 20));
        AddCheckButton(c.button, QRect(x, 202, 40, 40));
        x += 110;
    }
    AddLabel(IDC_SIGMA_LABEL, "Consecutive Sigma Fail", QRect(10, 255, 200, 20));
    AddCheckButton(IDC_SIGMA_GROSS, QRect(10, 277, 40, 40));
    AddLabel(IDC_SIGMA_CYCLES_LABEL, "Cycles", QRect(120, 255, 80, 20));
    AddButton(IDC_SIGMA_CYCLES, "1", QRect(120, 277, 60, 40), kValueFont);
    // Qt emits activated only when the user picks an item, so filling the list or setting the
    // index from code does not count as a change.
    connect(m_pFunction, &QComboBox::activated, this, [this](int) { OnFunctionChosen(); });
}

// A unit without settings counts as paired. Pairing makes CopyToPartner active and hides the
// buttons of outputs 5 and 6 in the outer dialog.
bool CDlgMIOutput::Paired() const {
    const CObjConfig* unit = UnitSettings();
    return !unit || unit->GetByte(2) == 0;
}

// Gives 0 when there is no inputs record. Refresh offers the fail reset only while this is 0.
uint8_t CDlgMIOutput::BcdValue() const {
    const CObjConfig* inputs = m_pContainer ? m_pContainer->m_spMachineInputs.get() : nullptr;
    return inputs ? inputs->GetByte(115) : 0;
}

void CDlgMIOutput::LoadFromConfig() {
    // The cast gives null both for a missing record and for one of another type; m_Outputs then
    // keeps its present contents.
    const auto* outputs =
        m_pContainer ? dynamic_cast<const CObjConfigMachineOutputs*>(m_pContainer->m_spMachineOutputs.get()) : nullptr;
    if (outputs)
        for (int k = 0; k < kOutputs; ++k) {
            Output& o = m_Outputs[size_t(k)];
            using F = CObjConfigMachineOutputs;
            o.channel = outputs->Get(k, F::kChannel);
            o.function = outputs->Get(k, F::kFunction);
            o.relayLogic = outputs->Get(k, F::kContact);
            o.sigmaCycles = outputs->Get(k, F::kConsecutive);
            o.resetValue = outputs->Get(k, F::kFailReset);
            o.resetChoice = outputs->Get(k, F::kResetChoice);
            o.duration = outputs->Duration(k);
            o.delay = outputs->Delay(k);
            o.chopStation = outputs->Get(k, F::kChopStation);
            o.options = outputs->Get(k, F::kOptions);
            // Not stored in the record but derived: reset value 0 means that the output resets by
            // time.
            o.timed = o.resetValue == 0 ? 1 : 0;
        }
    const auto* inputs =
        m_pContainer ? dynamic_cast<const CObjConfigMachineInputs*>(m_pContainer->m_spMachineInputs.get()) : nullptr;
    // OnFailReset passes over inputs that already have a function, so that it does not offer them
    // as a reset input.
    for (int r = 0; r < 4; ++r) m_bInputInUse[size_t(r)] = inputs && inputs->Function(r) != 0 ? 1 : 0;

    const uint8_t type = MachineType();
    // The list is rebuilt on each load, because the functions on offer depend on the machine type
    // and on the post-analysis records.
    m_pFunction->clear();
    for (int code = 0; code < kFunctions; ++code) {
        bool offered = true;
        if (code == MI_OUT_LEARN || code == MI_OUT_WIRECHOP) offered = type != 11 && type != 12;
        if (code == MI_OUT_SIGMA_FAIL) {
            offered = false;
            // For these two types the type number also serves as the number of channels to look
            // at. One channel with byte 6 set to 1 is enough to offer the function.
            if (type == 1 || type == 2)
                for (int c = 0; c < type; ++c)
                    if (const CObjConfig* post = Record(CObjConfigContainer::kSlotPostAnalysis, c); post && post->GetByte(6) == 1)
                        offered = true;
        }
        if (code == MI_OUT_CRITICAL_FAIL) offered = type <= 3;
        if (!offered) continue;
        // The code is kept as item data, because an item's index no longer equals its code once an
        // earlier function has been left out.
        m_pFunction->addItem(LanguageText(1400 + code, kFunctionTexts[code]), code);
    }
    Select(0);
}

// Choices from 3 up name an input: 3 gives text 140 or "Input 1", 6 gives text 143 or "Input 4".
QString CDlgMIOutput::FailResetText(uint32_t choice) const {
    switch (choice) {
    case 0: return LanguageText(1008, "Time");
    case 1: return LanguageText(1009, "Keypad");
    case 2: return LanguageText(1010, "Pword");
    default: return LanguageText(int(140 + choice - 3), QString("Input %1").arg(choice - 2));
    }
}

// Shows 0 ms where a time does not apply, but leaves the stored duration and delay untouched, so
// they reappear once the output is timed again.
void CDlgMIOutput::ShowTexts() {
    const Output& o = m_Outputs[m_nCurrent];
    const bool untimed = !o.timed;
    const bool noDuration = untimed || o.function == MI_OUT_LEARN || o.function == MI_OUT_UNIT_MODE || o.function == MI_OUT_READY;
    const bool noDelay = untimed || o.function == MI_OUT_LEARN || o.function == MI_OUT_UNIT_MODE;
    SetDlgItemText(IDC_DURATION, QString::asprintf("%d ms", noDuration ? 0 : int(o.duration)));
    SetDlgItemText(IDC_DELAY, QString::asprintf("%d ms", noDelay ? 0 : int(o.delay)));
    SetDlgItemText(IDC_FAIL_RESET, FailResetText(o.resetChoice));
}

// Makes output k current and fills the controls from its entry. An index outside the range is
// ignored.
void CDlgMIOutput::Select(int k) {
    if (k < 0 || k >= kOutputs) return;
    m_nCurrent = uint8_t(k);
    Output& o = Cur();
    o.timed = o.resetValue == 0 ? 1 : 0;
    if (!IsReadOnly()) EnableItem(IDC_DURATION, o.timed && o.function != 0);
    const CObjConfig* unit = UnitSettings();
    // The flag matters as much as the disabling: Refresh would otherwise enable the channel button
    // again for other functions.
    if (MachineType() == 1 && unit && unit->GetByte(100) == 0) {
        m_bChannelFixed = 1;
        EnableItem(IDC_CHANNEL, false);
    }
    // Unit Mode is not tied to one channel, so the entry is put on all channels whatever was
    // loaded.
    if (o.function == MI_OUT_UNIT_MODE) o.channel = kAllChannels;
    ShowTexts();
    auto* relay = Item<ui::PictureButton>(IDC_RELAY);
    if (const auto images = ui::ImageRes::Load())
        relay->SetImage(images.get(), o.relayLogic ? kBitmapNormallyClosed : kBitmapNormallyOpen);
    relay->setChecked(o.relayLogic != 0);
    SetDlgItemText(IDC_CHANNEL, o.channel == kAllChannels ? LanguageText(kTextAll, "All")
                                                          : QString::asprintf("%d", int(o.channel) + 1));
    SetDlgItemText(IDC_CHOP_STATION, QString::asprintf("%d", o.chopStation));
    const QSignalBlocker quiet(m_pFunction);
    // For a function that is not on offer findData gives -1, which leaves the box without a
    // selection; OnFunctionChosen ignores that index.
    m_pFunction->setCurrentIndex(m_pFunction->findData(int(o.function)));
    // The meaning of bit 1 depends on the function: chop on start for WireChop, the sigma box for
    // Fail and Sigma Fail. A value of 5 ticks start and learn.
    SetCheckButton(IDC_CHOP_START, o.options & 1);
    SetCheckButton(IDC_CHOP_RUN, o.options & 2);
    SetCheckButton(IDC_CHOP_LEARN, o.options & 4);
    Refresh();
    if (o.function == MI_OUT_FAIL) {
        // The button steps through 1 to 3, so a loaded 0 is raised to 1 before it is shown.
        if (o.sigmaCycles == 0) o.sigmaCycles = 1;
        SetCheckButton(IDC_SIGMA_GROSS, o.options & 1);
    }
    if (o.function == MI_OUT_FAIL || o.function == MI_OUT_SIGMA_FAIL) RefreshSigma();
}

void CDlgMIOutput::RefreshSigma() {
    const Output& o = m_Outputs[m_nCurrent];
    SetDlgItemText(IDC_SIGMA_CYCLES, QString::asprintf("%d", o.sigmaCycles));
    SetCheckButton(IDC_SIGMA_GROSS, o.options & 1);
    // For Fail the number of cycles can be changed only while the sigma box is ticked; for Sigma
    // Fail it does not depend on the box.
    if (!IsReadOnly()) EnableItem(IDC_SIGMA_CYCLES, o.function != MI_OUT_FAIL || (o.options & 1));
}

// Shows and enables the controls that fit the current function. It must run after each change of
// function or channel, since both decide what is visible.
void CDlgMIOutput::Refresh() {
    const Output& o = m_Outputs[m_nCurrent];
    const bool editable = !IsReadOnly();
    EnableItem(IDC_RELAY, editable && o.function != 0);
    // Of the functions, only the four failure and chop ones have a fail reset, and only while
    // BcdValue is 0.
    const bool reset = (o.function == MI_OUT_FAIL || o.function == MI_OUT_WIRECHOP || o.function == MI_OUT_SIGMA_FAIL ||
                        o.function == MI_OUT_CRITICAL_FAIL) &&
                       BcdValue() == 0;
    ShowItem(IDC_FAIL_RESET, reset);
    ShowItem(IDC_FAIL_RESET_LABEL, reset);
    EnableItem(IDC_FAIL_RESET, editable && reset);
    bool sigma = o.function == MI_OUT_SIGMA_FAIL;
    // Fail shows the sigma controls only if byte 6 of the channel's post-analysis record is 1. An
    // output on all channels is judged by the record of channel 1.
    if (o.function == MI_OUT_FAIL) {
        const int c = o.channel == kAllChannels ? 0 : int(o.channel);
        const CObjConfig* post = Record(CObjConfigContainer::kSlotPostAnalysis, c);
        sigma = post && post->GetByte(6) == 1;
    }
    for (int id : {IDC_SIGMA_GROSS, IDC_SIGMA_LABEL, IDC_SIGMA_CYCLES_LABEL, IDC_SIGMA_CYCLES}) ShowItem(id, sigma);
    const bool chop = o.function == MI_OUT_WIRECHOP;
    for (int id : {IDC_CHOP_STATION, IDC_CHOP_STATION_LABEL, IDC_CHOP_START, IDC_CHOP_RUN, IDC_CHOP_LEARN,
                   IDC_CHOP_START_LABEL, IDC_CHOP_RUN_LABEL, IDC_CHOP_LEARN_LABEL})
        ShowItem(id, chop);
    // Three conditions must hold: the dialog is editable, the output resets by time, and its
    // function uses times.
    const bool timing = editable && o.timed && !TimedOff(o.function);
    EnableItem(IDC_DURATION, timing);
    EnableItem(IDC_DELAY, timing);
    if (!m_bChannelFixed) EnableItem(IDC_CHANNEL, editable && o.function != MI_OUT_UNIT_MODE);
}

// Keeps paired outputs alike. By index the pairs are 0 with 5 and 2 with 4, so outputs 1 and 6,
// and 3 and 5; outputs 2 and 4 have no partner. Relay logic, sigma cycles, chop station and
// options are not copied and stay separate for each output.
void CDlgMIOutput::CopyToPartner(bool channelToo) {
    if (!Paired()) return;
    int partner = -1;
    switch (m_nCurrent) {
    case 2: partner = 4; break;
    case 4: partner = 2; break;
    case 0: partner = 5; break;
    case 5: partner = 0; break;
    default: return;
    }
    const Output& o = Cur();
    Output& p = m_Outputs[size_t(partner)];
    p.function = o.function;
    p.resetValue = o.resetValue;
    p.resetChoice = o.resetChoice;
    p.duration = o.duration;
    p.timed = o.timed;
    p.delay = o.delay;
    // Only OnChannel asks for this; after other edits the partner keeps its own channel.
    if (channelToo) p.channel = o.channel;
}

// Stores the chosen function, then brings the dependent fields into line before the partner is
// updated and the controls are redrawn.
void CDlgMIOutput::OnFunctionChosen() {
    if (m_pFunction->currentIndex() < 0) return;
    Output& o = Cur();
    o.function = uint32_t(m_pFunction->currentData().toInt());
    // Only Fail keeps its earlier reset choice and times. The other functions go back to reset by
    // time, and all of those but Disable also start with a delay of 0.
    if (o.function != MI_OUT_FAIL) {
        o.resetValue = 0;
        o.resetChoice = 0;
        if (o.function != 0) {
            o.timed = 1;
            o.delay = 0;
        }
        // Gives a pulse length to an entry that had none; a duration already set is kept.
        if (o.duration == 0) o.duration = 100;
    }
    if (o.function == MI_OUT_UNIT_MODE) o.channel = kAllChannels;
    if (o.function == MI_OUT_SIGMA_FAIL || o.function == MI_OUT_FAIL) {
        o.sigmaCycles = 1;
        RefreshSigma();
    }
    CopyToPartner(false);
    SetDlgItemText(IDC_CHANNEL, o.channel == kAllChannels ? LanguageText(kTextAll, "All")
                                                          : QString::asprintf("%d", int(o.channel) + 1));
    ShowTexts();
    Refresh();
    m_bModified = 1;
    m_bSaved = 0;
    Log("Changed function");
}

// How many channels the channel button steps through before it comes to "All". Some types have a
// fixed number, others take it from byte 1 of the unit settings, and by default the type number
// itself is the count, so type 3 gives 3.
uint32_t CDlgMIOutput::ChannelCount() const {
    const CObjConfig* unit = UnitSettings();
    const uint8_t type = MachineType();
    const uint32_t value1 = unit ? unit->GetByte(1) : 1;
    const bool multi = m_pContainer && m_pContainer->m_bMultiReference;
    switch (type) {
    case 11: case 21: return 1;
    case 12: case 20: case 22: return 2;
    case 10: return value1;
    case 1: return (unit && unit->GetByte(100) != 0 && !multi) ? 1 : value1;
    default: return multi ? value1 : type;
    }
}

void CDlgMIOutput::OnChannel() {
    Output& o = Cur();
    // With two channels the button goes from 1 to 2, to All and back to 1: index 0 becomes 1, then
    // next is 2 and equals n, which gives All. With one channel it switches between 1 and All.
    const uint32_t n = ChannelCount();
    const uint32_t next = o.channel + 1;  // 254 gives 255: past every count, back to channel 1
    if (next > n) o.channel = 0;
    else if (next == n) o.channel = kAllChannels;
    else o.channel = next;
    SetDlgItemText(IDC_CHANNEL, o.channel == kAllChannels ? LanguageText(kTextAll, "All")
                                                          : QString::asprintf("%d", int(o.channel) + 1));
    CopyToPartner(true);
    // The new channel can have another post-analysis record, which decides whether the sigma
    // controls are shown.
    Refresh();
    m_bModified = 1;
    m_bSaved = 0;
    Log("Changed channel");
}

// Steps to the next way of resetting a failure: time, keypad, password, then inputs 1 to 4.
void CDlgMIOutput::OnFailReset() {
    Output& o = Cur();
    uint32_t choice = o.resetChoice + 1;
    if (choice > 6) choice = 0;
    // WireChop stops after the password choice and never offers the inputs. For the other
    // functions the loop passes over inputs in use: with inputs 1 and 2 taken, choice 2 is
    // followed by 5, which is input 3. After 6 it falls back to 0, so it ends even when all four
    // are taken.
    if (o.function == MI_OUT_WIRECHOP && choice >= 3) choice = 0;
    while (choice >= 3 && choice <= 6 && m_bInputInUse[choice - 3]) choice = choice == 6 ? 0 : choice + 1;
    o.resetChoice = choice;
    // Choices 0 to 2 are stored as they are, inputs 1 to 4 as 101 to 104.
    o.resetValue = choice <= 2 ? choice : 98 + choice;
    o.timed = o.resetValue == 0 ? 1 : 0;
    if (!IsReadOnly()) {
        // Times can be edited only while the output resets by time, so both buttons follow the new
        // choice at once.
        EnableItem(IDC_DURATION, o.timed != 0);
        EnableItem(IDC_DELAY, o.timed != 0);
    }
    if (o.duration == 0) o.duration = 100;
    CopyToPartner(false);
    ShowTexts();
    m_bModified = 1;
    m_bSaved = 0;
    Log(QString::asprintf("Change fail reset for output %u", m_nCurrent + 1u).toStdString());
}

// The limits match the size of the stored fields: 30000 and 5000 ms fit the 16-bit times that Save
// writes, and 16 fits the chop station's byte. Other controls have no limit here.
bool CDlgMIOutput::CheckRange(int id, double* value, uint8_t, double, double) {
    double hi = 0;
    switch (id) {
    case IDC_DURATION: hi = 30000; break;
    case IDC_DELAY: hi = 5000; break;
    case IDC_CHOP_STATION: hi = 16; break;
    default: return true;
    }
    if (*value < 0 || *value > hi) return RefuseRange(0, hi);
    return true;
}

void CDlgMIOutput::EditNumber(int id) {
    double v = 0;
    // When no value is accepted the entry, its partner and the log stay unchanged.
    if (!EditValue(id, &v, id == IDC_CHOP_STATION ? QString() : QString(" ms"), 0, 4, 0, 0)) return;
    Output& o = Cur();
    const unsigned n = m_nCurrent + 1u;
    switch (id) {
    case IDC_DURATION:
        o.duration = uint32_t(v);
        Log(QString::asprintf("Change duration for output %u", n).toStdString());
        break;
    case IDC_DELAY:
        o.delay = uint32_t(v);
        Log(QString::asprintf("Change delay for output %u", n).toStdString());
        break;
    default:
        o.chopStation = uint8_t(v);
        Log(QString::asprintf("Change chop station for output %u", n).toStdString());
        break;
    }
    // This carries a new duration or delay over to the partner; the chop station is not among the
    // copied fields.
    CopyToPartner(false);
}

void CDlgMIOutput::OnCommand(int id) {
    Output& o = Cur();
    const unsigned n = m_nCurrent + 1u;
    const char* log = nullptr;
    switch (id) {
    // These handlers write their own log entry and return early, while the cases below share the
    // flags and the log at the end.
    case IDC_DURATION: case IDC_DELAY: case IDC_CHOP_STATION: return EditNumber(id);
    case IDC_CHANNEL: return OnChannel();
    case IDC_FAIL_RESET: return OnFailReset();
    case IDC_RELAY: {
        o.relayLogic = 1 - o.relayLogic;
        auto* relay = Item<ui::PictureButton>(IDC_RELAY);
        if (const auto images = ui::ImageRes::Load())
            relay->SetImage(images.get(), o.relayLogic ? kBitmapNormallyClosed : kBitmapNormallyOpen);
        relay->setChecked(o.relayLogic != 0);
        log = "Change relay status for output %u";
        break;
    }
    case IDC_CHOP_START: o.options ^= 1; SetCheckButton(id, o.options & 1); log = "Change chop start for output %u"; break;
    case IDC_CHOP_RUN: o.options ^= 2; SetCheckButton(id, o.options & 2); log = "Change chop run for output %u"; break;
    case IDC_CHOP_LEARN: o.options ^= 4; SetCheckButton(id, o.options & 4); log = "Change chop learn for output %u"; break;
    case IDC_SIGMA_GROSS: o.options ^= 1; RefreshSigma(); log = "Change sigma gross fail for output %u"; break;
    case IDC_SIGMA_CYCLES:
        // Goes round 1, 2, 3 and back to 1; a larger value also returns to 1.
        o.sigmaCycles = o.sigmaCycles >= 3 ? 1 : o.sigmaCycles + 1;
        RefreshSigma();
        log = "Change consecutive sigma fail for output %u";
        break;
    default: return;
    }
    m_bModified = 1;
    m_bSaved = 0;
    // The text chosen above is used as the format, so each one must contain exactly one %u for the
    // output number.
    Log(QString::asprintf(log, n).toStdString());
}

// Writes all outputs, not just the one on show, because earlier selections and the copy to a
// partner may have changed others. The timed flag is not written, as loading derives it from the
// reset value.
void CDlgMIOutput::Save() {
    if (auto* outputs =
            m_pContainer ? dynamic_cast<CObjConfigMachineOutputs*>(m_pContainer->m_spMachineOutputs.get()) : nullptr) {
        using F = CObjConfigMachineOutputs;
        for (int k = 0; k < kOutputs; ++k) {
            const Output& o = m_Outputs[size_t(k)];
            outputs->Set(k, F::kChannel, uint8_t(o.channel));
            outputs->Set(k, F::kFunction, uint8_t(o.function));
            outputs->Set(k, F::kContact, uint8_t(o.relayLogic));
            outputs->Set(k, F::kConsecutive, o.sigmaCycles);
            outputs->Set(k, F::kFailReset, uint8_t(o.resetValue));
            outputs->Set(k, F::kResetChoice, uint8_t(o.resetChoice));
            outputs->SetDuration(k, uint16_t(o.duration));
            outputs->SetDelay(k, uint16_t(o.delay));
            outputs->Set(k, F::kChopStation, o.chopStation);
            outputs->Set(k, F::kOptions, o.options);
        }
    }
    // One message covers the whole set of outputs, so it stands after the loop.
    SendToHost(UM_CONFIG_CHANGED_MACHINE_IO, 0);
    m_bSaved = 1;
}

CDlgMachineInterface::CDlgMachineInterface(QWidget* parent, const CLanguageTable* texts)
    : CDlgConfig(IDD, parent, texts) {
    AddLabel(IDC_HEADING, "MONITOR OUTPUTS", QRect(10, 5, 300, 25), 20);
    AddLabel(IDC_OUTPUTS_LABEL, "Outputs", QRect(40, 60, 200, 20));
    const char* texts6[] = {"1 & 1H", "2", "3 & 3H", "4", "5", "6"};
    int x = 40;
    for (int k = 0; k < CDlgMIOutput::kOutputs; ++k) {
        // The buttons are checkable and take a yellow face when checked, which marks the output
        // being edited.
        auto* b = AddButton(kButtons[k], texts6[k], QRect(x, 85, 80, 50), 18);
        qobject_cast<ui::PictureButton*>(b)->SetCheckedFaceColour(kSelectedFace);
        qobject_cast<ui::PictureButton*>(b)->setCheckable(true);
        x += 90;
    }
    // The dialog is the panel's Qt parent and therefore deletes it, so the destructor has nothing
    // to do.
    m_pPanel = new CDlgMIOutput(this, texts);
}

CDlgMachineInterface::~CDlgMachineInterface() = default;

// Empty because the values live in the panel, which OnInitDialog loads.
void CDlgMachineInterface::LoadFromConfig() {}

void CDlgMachineInterface::SetReadOnly() {
    CDlgConfig::SetReadOnly();
    // The panel tests its own read-only state when it enables controls, so the setting has to be
    // passed on.
    m_pPanel->SetReadOnly();
}

// The old button is released before the new one is set, so pressing the button already selected
// leaves it checked.
void CDlgMachineInterface::Highlight(int id) {
    if (auto* old = Item<ui::PictureButton>(m_nSelectedButton)) old->SetCheck(false);
    if (auto* now = Item<ui::PictureButton>(id)) now->SetCheck(true);
    m_nSelectedButton = id;
}

bool CDlgMachineInterface::OnInitDialog() {
    // The log and container come first and the controls are created before loading, because
    // LoadFromConfig fills the function list and selects an output.
    m_pPanel->SetSecurityLog(m_spChangeLog);
    m_pPanel->SetContainer(m_pContainer);
    m_pPanel->Create();
    m_pPanel->LoadFromConfig();
    m_pPanel->setGeometry(40, 150, 560, 300);
    m_pPanel->show();
    Highlight(IDC_OUTPUT1);
    Label(IDC_OUTPUTS_LABEL, 1016, "Outputs");
    Label(IDC_HEADING, 1234, "MONITOR OUTPUTS");
    Log("Selected output 1");
    // Asked only once the panel has its container, since the answer comes from the unit settings.
    // On paired units outputs 5 and 6 have no button, as they follow outputs 3 and 1.
    const bool paired = m_pPanel->Paired();
    ShowItem(IDC_OUTPUT5, !paired);
    ShowItem(IDC_OUTPUT6, !paired);
    SetDlgItemText(IDC_OUTPUT1, paired ? "1 & 1H" : "1");
    SetDlgItemText(IDC_OUTPUT3, paired ? "3 & 3H" : "3");
    return true;
}

void CDlgMachineInterface::OnCommand(int id) {
    for (int k = 0; k < CDlgMIOutput::kOutputs; ++k)
        if (kButtons[k] == id) {
            m_pPanel->Select(k);
            Highlight(id);
            Log("Selected output " + std::to_string(k + 1));
            return;
        }
}

// Returns true when the caller may go on: nothing is pending, the changes were saved, or the user
// answered No. Cancel gives false. The pending state is read from the panel, because the edits are
// made there and not in this dialog.
bool CDlgMachineInterface::ConfirmSave() {
    if (!m_pPanel->IsModified() || m_pPanel->IsSaved()) return true;
    if (const int answer = AskSaveDroppingOnNo(); answer != kAnswerYes) return answer == kAnswerNo;
    m_pPanel->Save();
    m_bModified = m_pPanel->IsModified() ? 1 : 0;
    Log("Changes saved");
    return true;
}
