/*
 * Pairs the peaks a worker thread takes from the command queue with device values the operator
 * types, and turns those pairs into a gain and offset. The worker writes only the atomic last peak
 * and posts a message; fields, tables and buttons change on the dialog's thread. Forces are held
 * in pounds-force and converted by the selected unit's factor only for entry and display. The
 * dialog passes through two phases: pairs are collected until Calibrate succeeds, then the tables
 * are emptied and filled again with corrected peaks for the report.
 */
#include "Strivel/CalibrateVZK/DlgCalibrate.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <chrono>
#include <cmath>

#include "Platform/Module.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Shared/Dialogs/TouchKeys.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Strivel/CalibrateVZK/CalibrationMessages.h"
#include "Strivel/CalibrateVZK/CalibrationReport.h"
#include "Strivel/CalibrateVZK/DlgCalibrateInfo.h"

using namespace calibration;

namespace {

// Indexed by range number, so the order must match what RangeOf returns: the label, both fields
// and both table entries of a range share one index.
constexpr const char* kRangeLabels[] = {
    "1.3-2.2kN (300-500lb)",      "2.2-4.4kN (500-1000lb)",       "4.4-6.7kN (1000-1500lb)",
    "6.7-8.9kN (1500-2000lb)",    "8.9-11.1kN (2000-2500lb)",     "11.1-13.3kN  (2500-3000lb)**",
    "13.3-15.6kN (3000-3500lb)**", "15.6-17.8kN (3500-4000lb)**",
};

// The calibration module's own texts.
constexpr int kLanguageCaller = 13;

}  // namespace

// Builds the controls with fixed positions and English texts; OnInitDialog later replaces most
// texts from the language table and sets the starting states.
CDlgCalibrate::CDlgCalibrate() {
    setWindowTitle("Calibrate");
    SetClientSize(640, 480);
    auto* title = new QLabel;
    title->setAlignment(Qt::AlignCenter);
    title->setFont(ui::MakeFont(-20, 700, "MS Shell Dlg"));
    AddControl(IDC_TITLE, title, QRect(10, 8, 620, 30));
    AddControl(1063, new QLabel("KRM\nPeak Force:"), QRect(20, 45, 120, 45));
    auto* peak = new QLabel;
    peak->setFont(ui::MakeFont(-28, 700, "MS Shell Dlg"));
    AddControl(IDC_PEAK, peak, QRect(150, 45, 200, 45));
    AddControl(1051, new QLabel("Calibration Data:"), QRect(20, 92, 220, 22));
    AddControl(1053, new QLabel("Calibration Device"), QRect(420, 92, 200, 22));
    for (int r = 0; r < kRanges; ++r) {
        const int y = 118 + 32 * r;
        AddControl(IDC_RANGE_LABEL_0 + r, new QLabel(kRangeLabels[r]), QRect(20, y, 200, 28));
        // Measured ids run from 1000 to 1007 and applied ids from 1010 to 1017, so the comparison
        // with IDC_APPLIED_0 picks the column. The fields are read-only because a pair may only
        // arrive through EnterDeviceValue, which keeps text and tables in step.
        for (int id : {IDC_MEASURED_0 + r, IDC_APPLIED_0 + r}) {
            auto* edit = new QLineEdit;
            edit->setReadOnly(true);
            AddControl(id, edit, QRect(id < IDC_APPLIED_0 ? 230 : 420, y, 150, 28));
        }
    }
    AddControl(1064, new QLabel("Units:"), QRect(20, 378, 60, 30));
    AddControl(IDC_UNITS, new QComboBox, QRect(85, 378, 90, 30));
    AddControl(1068, new QLabel("Start level:"), QRect(190, 378, 90, 30));
    AddControl(IDC_START_LEVEL, new ui::PictureButton, QRect(285, 374, 90, 38));
    AddControl(IDC_START_FORCE, new QLabel, QRect(380, 378, 150, 30));
    AddControl(IDC_ENTER, new ui::PictureButton("Enter"), QRect(580, 118, 50, 50));
    AddControl(IDC_CALIBRATE, new ui::PictureButton("Calibrate KRM910"), QRect(20, 420, 180, 52));
    // Shares its rectangle with the Calibrate button; only one of the two is visible at a time,
    // OnInitDialog hiding this one and Calibrate swapping them.
    AddControl(IDC_REPORT, new ui::PictureButton("Create Calibrate Report"), QRect(20, 420, 180, 52));
    AddControl(IDC_CLEAR, new ui::PictureButton("Clear Calibration Data"), QRect(210, 420, 180, 52));
    AddControl(ui::IDOK, new ui::PictureButton, QRect(540, 420, 90, 55));
    Messages().On(WM_PEAK, [this](ui::Message&) -> ui::LRESULT {
        ShowPeak();
        // The exchange makes this a one-time release: Enter opens on the first peak after the flag
        // was set, and later peaks leave the button as it is.
        if (m_bEnterOnNextPeak.exchange(false)) EnableItem(IDC_ENTER, true);
        return 0;
    });
}

// Run waits at most a second for the worker, so the unlimited join here is what guarantees that
// the thread no longer uses the members when they are destroyed.
CDlgCalibrate::~CDlgCalibrate() {
    m_Stop.Request();
    m_Worker.Join();
}

// The info dialog fills m_Report through the pointer, including the press that is used later for
// sending and for the start force. When it is cancelled, neither the worker nor the calibration
// dialog starts.
void CDlgCalibrate::Run() {
    m_Report.press = 1;
    CDlgCalibrateInfo info(&m_Report, m_nUnitMode, m_nUnitSetting2, InfoFilePath(platform::DataFolder()), this);
    info.m_pLanguage = m_pLanguage;
    if (info.DoModal() != ui::IDOK) return;
    // The flag is still set from the end of an earlier run; without the reset a new worker would
    // leave its loop at once.
    m_Stop.Reset();
    m_Worker.Start("Calibration", [this] { WorkerLoop(); });
    DoModal();
    m_Stop.Request();
    m_Worker.JoinFor(std::chrono::milliseconds(1000));
}

// Runs on the worker thread. The generic command starts after two leading payload bytes, hence the
// minimum of three, and the peak is the second of its doubles. Non-finite values are refused
// before they can reach the display or the tables.
bool CDlgCalibrate::TakeCommand(const CCmdBase& cmd) {
    if (cmd.Code() != CMD_GENERIC) return false;
    const auto payload = cmd.Payload();
    if (payload.size() < 3) return false;
    CObjCmdGeneric g;
    if (!g.Deserialize(payload.data() + 2, uint32_t(payload.size() - 2)) || g.m_nSubCommand != GEN_SETUP_PEAK) return false;
    double x = g.m_Doubles.value[1];
    if (!std::isfinite(x)) return false;
    // With a gain of 1.02 and an offset of 5, a reading of 1000 is stored as 1025, so display,
    // verification pairs and report all see the corrected force.
    if (m_bCorrecting.load()) x = x * m_fGain + m_fOffset;
    m_fLastPeak.store(x);
    return true;
}

void CDlgCalibrate::WorkerLoop() {
    while (!m_Stop.Requested()) {
        // The local shared pointer keeps the queue alive while it is being drained, and a null
        // queue just means another wait.
        if (std::shared_ptr<CommandQueue> queue = m_pCommandQueue) {
            CmdPtr cmd;
            while (!m_Stop.Requested() && queue->try_dequeue(cmd)) {
                // Every other command is dropped; a peak reaches the display on the dialog's thread.
                if (cmd && TakeCommand(*cmd)) ui::PostMessage(this, WM_PEAK);
                cmd.reset();
            }
        }
        // The wait sets the polling pace and also ends early on a stop request, which keeps the
        // join in Run short.
        if (m_Stop.WaitFor(std::chrono::milliseconds(10))) break;
    }
}

// The factor is pounds-force per unit, so dividing converts for display: at about 224.8 for kN,
// 1000 becomes "4.448". Other units are shown as whole numbers.
QString CDlgCalibrate::Format(double poundsForce) const {
    const double v = poundsForce / kUnits[size_t(m_nUnitIndex)].factor;
    return QString::asprintf(m_nUnitIndex == kUnitKN ? "%.3f" : "%.0f", v);
}

void CDlgCalibrate::ShowPeak() { SetDlgItemText(IDC_PEAK, Format(m_fLastPeak.load())); }

bool CDlgCalibrate::OnInitDialog() {
    SetBackgroundColour(DialogBackgroundColour());
    if (m_pLanguage == nullptr) {
        // Static, because m_pLanguage keeps pointing at it after this function returns.
        static CLanguageTable ownTexts;
        LoadLanguageTable(&ownTexts, kLanguageCaller);
        m_pLanguage = &ownTexts;
    }
    if (const auto images = ui::ImageRes::Load()) {
        if (auto* b = Item<ui::PictureButton>(ui::IDOK)) b->SetImage(images.get(), 154);
        if (auto* b = Item<ui::PictureButton>(IDC_ENTER)) b->SetImage(images.get(), 5078);
    }
    auto* units = Item<QComboBox>(IDC_UNITS);
    for (int i = 0; i < int(kUnits.size()); ++i) units->addItem(kUnits[size_t(i)].name, i);
    // Filling the list and choosing the entry come before the connect, so neither of them runs
    // SelectUnit.
    units->setCurrentIndex(kUnitKN);
    connect(units, &QComboBox::currentIndexChanged, this, [this](int i) { SelectUnit(i); });
    if (auto* level = GetDlgItem(IDC_START_LEVEL)) level->setFont(ui::MakeFont(-20, 400, "MS Shell Dlg"));
    SetDlgItemText(IDC_START_LEVEL, QString::asprintf("%.0f%%", m_fTriggerLevel));
    ShowStartForce();
    SetControlText(IDC_TITLE, 2047, "Calibrating VZK");
    SetControlText(1051, 2048, "Calibration Data:");
    SetControlText(1053, 2049, "Calibration Device");
    SetControlText(1063, 2050, "KRM\nPeak Force:");
    SetControlText(1068, 2051, "Start level:");
    SetControlText(1064, 1140, "Units:");
    SetControlText(IDC_CALIBRATE, 2052, "Calibrate KRM910");
    SetControlText(IDC_CLEAR, 2053, "Clear Calibration Data");
    if (GetDlgItemText(IDC_TITLE).isEmpty()) SetDlgItemText(IDC_TITLE, "Calibrating VZK");
    ShowItem(IDC_REPORT, false);
    EnableItem(IDC_ENTER, false);
    UpdateButtons();
    return true;
}

// Refuses the -1 a combo box reports for no selection, and any change once the first entry has
// locked the unit.
void CDlgCalibrate::SelectUnit(int index) {
    if (index < 0 || index >= int(kUnits.size()) || m_bUnitsLocked) return;
    m_nUnitIndex = index;
    // Setting the combo box calls this method again through the signal; the comparison ends that
    // recursion at the second call.
    if (auto* units = Item<QComboBox>(IDC_UNITS); units && units->currentIndex() != index) units->setCurrentIndex(index);
    ShowPeak();
    ShowStartForce();
}

// The device's span is 1.3 to 17.8 kN whatever unit the operator reads in.
double CDlgCalibrate::PadLow() const { return kLowestKN * kUnits[kUnitKN].factor / kUnits[size_t(m_nUnitIndex)].factor; }
// At about 224.8 pounds-force per kN, the 17.8 kN limit becomes roughly 4001 when the unit is Lbs.
double CDlgCalibrate::PadHigh() const { return kHighestKN * kUnits[kUnitKN].factor / kUnits[size_t(m_nUnitIndex)].factor; }

// Zero marks an empty entry. The filled ranges need not be adjacent.
int CDlgCalibrate::CompleteRanges() const {
    int n = 0;
    for (int r = 0; r < kRanges; ++r) n += m_Measured[size_t(r)] != 0.0 && m_Applied[size_t(r)] != 0.0;
    return n;
}

// A gain or offset other than the neutral 1 and 0 marks the verification phase, so three complete
// pairs enable Calibrate before it and the report after it.
void CDlgCalibrate::UpdateButtons() {
    const bool ready = CompleteRanges() > 2;
    const bool calibrated = m_fGain != 1.0 || m_fOffset != 0.0;
    EnableItem(calibrated ? IDC_REPORT : IDC_CALIBRATE, ready);
}

// The typed value is converted to pounds-force before the range is chosen: 5 kN is about 1124
// pounds-force, which belongs to the row labelled 1000-1500lb. A second value in the same range
// replaces the earlier pair, and a negative range number leaves the tables untouched.
void CDlgCalibrate::EnterDeviceValue(double value) {
    const double f = value * kUnits[size_t(m_nUnitIndex)].factor;
    const int r = RangeOf(f);
    if (r >= 0) {
        // Read once, so the text and the table entry agree even if the worker stores a new peak
        // meanwhile.
        const double peak = m_fLastPeak.load();
        SetDlgItemText(IDC_MEASURED_0 + r, Format(peak));
        SetDlgItemText(IDC_APPLIED_0 + r, QString::asprintf(m_nUnitIndex == kUnitKN ? "%.3f" : "%.0f", value));
        m_Measured[size_t(r)] = peak;
        m_Applied[size_t(r)] = f;
        UpdateButtons();
    }
    // Texts already in the fields are not reformatted on a unit change, so the unit stays fixed
    // from the first entry until ClearData releases it.
    if (!m_bUnitsLocked) {
        m_bUnitsLocked = true;
        EnableItem(IDC_UNITS, false);
    }
}

void CDlgCalibrate::EmptyValues() {
    m_Measured.fill(0.0);
    m_Applied.fill(0.0);
    for (int r = 0; r < kRanges; ++r) {
        SetDlgItemText(IDC_MEASURED_0 + r, QString());
        SetDlgItemText(IDC_APPLIED_0 + r, QString());
    }
}

void CDlgCalibrate::Calibrate() {
    std::vector<double> m, a;
    for (int r = 0; r < kRanges; ++r)
        if (m_Measured[size_t(r)] != 0.0 && m_Applied[size_t(r)] != 0.0) {
            m.push_back(m_Measured[size_t(r)]);
            a.push_back(m_Applied[size_t(r)]);
        }
    const auto result = Compute(m, a);
    if (!result) {
        // Equal or backward monitor readings give no usable gain: nothing is sent.
        CBigMessageBox box(0, this);
        box.ShowOnce("Calibration", "The measured peaks give no valid gain. Repeat the strokes.",
                     CBigMessageBox::MB_FLAG_OK, false);
        return;
    }
    // Gain and offset must be stored before m_bCorrecting is set below: the worker reads them only
    // after seeing that flag, and the atomic store publishes them to it.
    m_fGain = result->gain;
    m_fOffset = result->offset;
    SendCalibration(m_fGain, m_fOffset, m_Report.press);
    m_bCorrecting.store(true);
    // The pairs so far hold uncorrected peaks and must not be mixed with the verification pairs.
    // Emptying them also makes the final UpdateButtons disable the report until three new ones
    // exist.
    EmptyValues();
    ShowItem(IDC_CALIBRATE, false);
    ShowItem(IDC_CLEAR, false);
    ShowItem(IDC_REPORT, true);
    SetDlgItemText(IDC_TITLE, LanguageText(2054, "Calibration report"));
    EnableItem(IDC_ENTER, false);
    // Enter was just disabled; the next peak message opens it again.
    m_bEnterOnNextPeak.store(true);
    SetDlgItemText(IDC_PEAK, QString());
    UpdateButtons();
}

// Sends the neutral gain 1 and offset 0, then empties the pairs. With no texts left in the old
// unit, the unit can be chosen again.
void CDlgCalibrate::ClearData() {
    SendCalibration(1.0, 0.0, m_Report.press);
    EmptyValues();
    UpdateButtons();
    m_bCorrecting.store(false);
    m_bUnitsLocked = false;
    EnableItem(IDC_UNITS, true);
}

// Closes the gaps between filled ranges, because CountRows counts only leading pairs: ranges 1, 3
// and 4 become rows 0, 1 and 2. The forces stay in pounds-force and the unit's factor travels with
// them.
void CDlgCalibrate::CreateReport() {
    ReportInputs in;
    int at = 0;
    for (int r = 0; r < kRanges; ++r)
        if (m_Measured[size_t(r)] != 0.0 && m_Applied[size_t(r)] != 0.0) {
            in.measured[size_t(at)] = m_Measured[size_t(r)];
            in.applied[size_t(at)] = m_Applied[size_t(r)];
            ++at;
        }
    in.unitFactor = kUnits[size_t(m_nUnitIndex)].factor;
    in.unitIndex = uint8_t(m_nUnitIndex);
    in.unitMode = m_nUnitMode;
    in.info = m_Report;
    BuildReport(in, true);
}

void CDlgCalibrate::AskStartLevel() {
    QString text;
    double value = 0;
    if (!InvokeShowNumberPad(LanguageText(1517, "Trigger:"), QString(), &text, &value, 0, 0)) return;
    m_fTriggerLevel = value;
    // The level is sent in tenths of a percent, so 4.5 goes out as 45; further decimals are cut
    // off.
    SendStartLevel(int32_t(m_fTriggerLevel * 10));
    SetDlgItemText(IDC_START_LEVEL, text + "%");
    ShowStartForce();
}

void CDlgCalibrate::ShowStartForce() {
    const int group = m_Report.press == 2 ? 1 : 0;
    QString shown;
    if (m_pConfigContainer)
        if (const ObjConfigPtr& capture = m_pConfigContainer->Record(group, CObjConfigContainer::kSlotTime)) {
            // The cast to unsigned keeps stored values above 32767 from turning negative.
            const double v = double(uint16_t(capture->GetShort(0)));
            // The percentage is cut to whole pounds-force before conversion: 4% of 3500 is 140,
            // shown as "(0.62 kN)".
            const double force = std::trunc(m_fTriggerLevel / 100.0 * v) / kUnits[size_t(m_nUnitIndex)].factor;
            shown = QString::asprintf(m_nUnitIndex == kUnitKN ? "(%.2f %s)" : "(%.0f %s)", force,
                                      kUnits[size_t(m_nUnitIndex)].name);
        }
    SetDlgItemText(IDC_START_FORCE, shown);
}

void CDlgCalibrate::OnCommand(int id) {
    switch (id) {
    case IDC_ENTER: {
        const QString unit = kUnits[size_t(m_nUnitIndex)].name;
        const QString range = LanguageText(1093, "Parameter must be within range") +
                              QString::asprintf(" (%.1f%s - %.1f%s)", PadLow(), unit.toUtf8().constData(), PadHigh(),
                                                unit.toUtf8().constData());
        auto pad = platform::Module::Load(kTouchKeysModule);
        auto* show = pad ? pad->Function<ShowNumberPadRangeFn>(kShowNumberPadRange) : nullptr;
        // Without the keypad module or its function the command ends with nothing changed.
        if (!show) return;
        const uint8_t decimals = m_nUnitIndex == kUnitKN ? 1 : 0, mode = 0;
        QString text;
        double value = 0;
        const bool accepted = show(LanguageText(2055, "Calibration device peak value:"), QString(), &text, &value,
                                   &decimals, &mode, range, PadLow(), PadHigh()) == 1;
        // The function pointer belongs to the module, so the module is released only after the
        // call has returned.
        pad.reset();
        if (accepted) EnterDeviceValue(value);
        return;
    }
    case IDC_CALIBRATE: return Calibrate();
    case IDC_REPORT: return CreateReport();
    case IDC_CLEAR: return ClearData();
    case IDC_START_LEVEL: return AskStartLevel();
    default: CDlgBase::OnCommand(id);
    }
}
