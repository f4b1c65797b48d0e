/*
 * Shows and edits the basic sensor settings held in the working set that the sensor page hands
 * over through SetSettings, and reads the GUI and unit records for display units, lock state and
 * calibration. SetSettings has to come before OnInitDialog, which otherwise returns before it sets
 * up labels and lists. Refresh then derives the controls from the working set, while button and
 * list handlers write the user's choice back and set the modified flag. The two unit setters keep
 * the chosen unit, its text and the scale factors derived from it together. Nothing here writes to
 * a record.
 */
#include "Strivel/ConfigVZK/SensorBasic.h"

#include <QComboBox>

#include <cstring>
#include <ctime>

#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/Messages.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigSC.h"

using namespace config;

namespace {
constexpr int kFont = 20;
constexpr uint8_t kVoltageSensor = 11;
// The capture record's code of a force (strain) sensor; records written
// before it was used carry 0 for the same.
constexpr uint8_t kForceSensor = CObjConfigSC::kSensorInput;
bool IsForceSensor(uint8_t code) { return code == kForceSensor || code == 0; }
// Value of xAxisMode for curves against distance; OnXMode stores 1 for time.
constexpr uint8_t kDistanceMode = 12;
// Key in the units table of the unit OnSensorType selects when it goes back to the force kind.
constexpr int32_t kNewtonId = 2;
}  // namespace

// The lists are connected to activated, which Qt emits only for a choice by the user. The code can
// therefore refill lists and set their index without running these handlers.
CDlgSensorConfigBasic::CDlgSensorConfigBasic(QWidget* parent, const CLanguageTable* texts)
    : CDlgConfig(IDD, parent, texts) {
    const QFont font = ui::MakeFont(kFont, 400, "MS Shell Dlg");
    auto combo = [&](int id, QComboBox*& list, const QRect& r) {
        list = new QComboBox;
        list->setFont(font);
        AddControl(id, list, r);
    };
    AddLabel(IDC_Y_GROUP, "Y AXIS", QRect(10, 0, 200, 22));
    AddLabel(IDC_SENSOR_TYPE_LABEL, "Sensor Type:", QRect(20, 30, 120, 22));
    AddButton(IDC_SENSOR_TYPE, "", QRect(140, 22, 150, 40))->setFont(font);
    AddButton(IDC_INVERTED, "", QRect(300, 22, 150, 40))->setFont(font);
    AddLabel(IDC_RANGE_LABEL, "Range:", QRect(20, 80, 120, 22));
    AddButton(IDC_RANGE, "", QRect(140, 72, 120, 40))->setFont(font);
    EnableItem(IDC_RANGE, false);
    AddLabel(IDC_Y_UNITS_LABEL, "Units:", QRect(20, 130, 120, 22));
    combo(IDC_Y_UNIT_TYPE, m_pYUnitType, QRect(140, 124, 150, 36));
    m_pYUnitType->hide();
    combo(IDC_Y_UNIT, m_pYUnit, QRect(300, 124, 100, 36));
    AddButton(IDC_Y_ADVANCE, "ADVANCE", QRect(450, 120, 100, 44));
    AddLabel(IDC_MODE_LABEL, "Mode:", QRect(20, 180, 120, 22));
    AddButton(IDC_AC_DC, "", QRect(140, 172, 90, 40))->setFont(font);
    AddLabel(IDC_CALIBRATION_DATE, "", QRect(250, 180, 300, 22))->hide();
    AddLabel(IDC_X_GROUP, "X AXIS", QRect(10, 230, 200, 22));
    AddLabel(IDC_X_MODE_LABEL, "Mode:", QRect(20, 265, 120, 22));
    combo(IDC_X_MODE, m_pXMode, QRect(140, 259, 150, 36));
    AddLabel(IDC_X_UNITS_LABEL, "Units:", QRect(20, 330, 120, 22));
    combo(IDC_X_UNIT_TYPE, m_pXUnitType, QRect(140, 325, 150, 36));
    m_pXUnitType->hide();
    // Shares its place with the hidden unit type list; XLayout moves it to the right once that
    // list is shown.
    combo(IDC_X_UNIT, m_pXUnit, QRect(140, 325, 100, 36));
    AddButton(IDC_X_ADVANCE, "ADVANCE", QRect(450, 320, 100, 44))->hide();
    AddLabel(IDC_VOLTAGE_LABEL, "Sensor Voltage:", QRect(20, 380, 140, 22))->hide();
    AddButton(IDC_VOLTAGE, "", QRect(170, 372, 100, 40))->hide();
    connect(m_pYUnit, &QComboBox::activated, this, [this](int index) {
        if (!m_pSettings || index < 0) return;
        SetYDisplayUnit(m_pYUnit->itemData(index).toInt());
        ShowRange();
        Touched("Changed display unit y");
    });
    // Mode 1 makes FillUnitList take over the preferred unit of the chosen type as both display
    // and scale-to unit, so the unit changes along with the type.
    connect(m_pYUnitType, &QComboBox::activated, this, [this](int index) {
        if (!m_pSettings || index < 0) return;
        FillUnitList(m_pYUnit, m_pYUnitType->itemText(index).toStdString(), 1, nullptr);
        Touched("Changed x axis unit type");
    });
    connect(m_pXUnit, &QComboBox::activated, this, [this](int index) {
        if (!m_pSettings || index < 0) return;
        SetXDisplayUnit(m_pXUnit->itemData(index).toInt());
        Touched("Changed display unit x");
    });
    connect(m_pXUnitType, &QComboBox::activated, this, [this](int) { OnXUnitType(); });
    connect(m_pXMode, &QComboBox::activated, this, [this](int) { OnXMode(); });
}

const CObjConfig* CDlgSensorConfigBasic::Display(int channel) const {
    return Record(CObjConfigContainer::kSlotGUI, channel);
}

bool CDlgSensorConfigBasic::OnInitDialog() {
    if (!m_pSettings) return true;
    stSensorSettings& s = *m_pSettings;
    const uint8_t t = s.machineType;
    if (t < 10 && t != 1) EnableItem(IDC_X_UNIT, false);
    // On type 2 the mode stays selectable only with xSensorKind 2, the same condition under which
    // Refresh offers Distance for that type.
    if (t < 10 && t != 1 && !(t == 2 && s.xSensorKind == 2)) EnableItem(IDC_X_MODE, false);
    if (IsReadOnly()) SetReadOnly();
    Label(IDC_Y_GROUP, 1074, "Y AXIS");
    Label(IDC_X_GROUP, 1081, "X AXIS");
    Label(IDC_SENSOR_TYPE_LABEL, 1139, "Sensor Type:");
    Label(IDC_RANGE_LABEL, 1141, "Range:");
    Label(IDC_Y_UNITS_LABEL, 1140, "Units:");
    Label(IDC_X_UNITS_LABEL, 1140, "Units:");
    Label(IDC_Y_ADVANCE, 1132, "ADVANCE");
    Label(IDC_X_ADVANCE, 1132, "ADVANCE");
    Label(IDC_MODE_LABEL, 1142, "Mode:");
    Label(IDC_X_MODE_LABEL, 1142, "Mode:");
    Label(IDC_VOLTAGE_LABEL, 1185, "Sensor Voltage:");
    // Byte 11 of the GUI record is the id of the y display unit. It comes from the page's own
    // channel if typeAboveNine is 0 or the type is 20, otherwise from channel 0. An id the table
    // doesn't hold leaves yDisplayUnit as it was.
    const CObjConfig* gui = Display((s.typeAboveNine == 0 || t == 20) ? m_nChannel : 0);
    if (const stUnits* u = s.table.Find(gui ? gui->GetByte(11) : 0)) s.yDisplayUnit = *u;
    FillUnitList(m_pYUnit, s.yDisplayUnit.typeName, 0, &s.yDisplayUnit);
    const CObjConfig* unit = UnitSettings();
    // Without a unit record, or with byte 2 below 2, the AC/DC row is hidden; Refresh shows it
    // again only when that byte is above 1.
    if (!unit || unit->GetByte(2) < 2) {
        ShowItem(IDC_MODE_LABEL, false);
        ShowItem(IDC_AC_DC, false);
    }
    return true;
}

void CDlgSensorConfigBasic::SetReadOnly() {
    CDlgConfig::SetReadOnly();
    const CObjConfig* unit = UnitSettings();
    // The display units depend on byte 4 of the unit record: if it is 0, or there is no record,
    // the two unit lists are disabled as well. The controls in the loop below are disabled in
    // either case.
    if (!unit || unit->GetByte(4) == 0) {
        EnableItem(IDC_Y_UNIT, false);
        EnableItem(IDC_X_UNIT, false);
    }
    for (int id : {IDC_Y_UNIT_TYPE, IDC_X_UNIT_TYPE, IDC_INVERTED, IDC_SENSOR_TYPE, IDC_AC_DC, IDC_X_MODE}) EnableItem(id, false);
}

// The result is a mask into acDcBits and voltageRangeBits, where both channels share one byte.
// Type 2 or 20 on channel 1 gives 2; everything else gives 1, also when no settings are set.
uint8_t CDlgSensorConfigBasic::ChannelBit() const {
    const uint8_t t = m_pSettings ? m_pSettings->machineType : 1;
    return ((t == 2 || t == 20) && m_nChannel == 1) ? 2 : 1;
}

// Byte 4 of the unit record locks channel 0 and byte 5 locks channel 1. Other channels, units
// whose byte 0 is 10 or more, and a missing record count as unlocked.
bool CDlgSensorConfigBasic::Locked() const {
    const CObjConfig* unit = UnitSettings();
    if (!unit || unit->GetByte(0) >= 10) return false;
    return (m_nChannel == 0 && unit->GetByte(4) != 0) || (m_nChannel == 1 && unit->GetByte(5) != 0);
}

void CDlgSensorConfigBasic::Touched(const char* log) {
    m_bModified = 1;
    m_bSaved = 0;
    Log(log);
}

// The unit list must already show the new unit, since yUnitText is read from its current text. An
// id that isn't in the table is still stored, but the previous unit stays in use for the factors.
void CDlgSensorConfigBasic::SetYDisplayUnit(int32_t id) {
    stSensorSettings& s = *m_pSettings;
    s.yDisplayUnitId = uint8_t(id);
    s.yUnitCode = uint8_t(id);
    if (const stUnits* u = s.table.Find(id)) s.yDisplayUnit = *u;
    // Guards the divisions. With a scale-to factor of 1000 and a display factor of 10,
    // yToFactorInverse becomes 100 and yDisplayFactorInverse 0.1.
    if (s.yDisplayUnit.factor > 0) {
        s.yToFactorInverse = s.yScaleToUnit.factor / s.yDisplayUnit.factor;
        s.yDisplayFactorInverse = 1 / s.yDisplayUnit.factor;
    }
    s.yUnitText = m_pYUnit->currentText().toStdString();
}

void CDlgSensorConfigBasic::SetXDisplayUnit(int32_t id) {
    stSensorSettings& s = *m_pSettings;
    s.xDisplayUnitId = uint8_t(id);
    if (const stUnits* u = s.table.Find(id)) s.xDisplayUnit = *u;
    s.xUnitText = m_pXUnit->currentText().toStdString();
    // A factor or "from" value that isn't positive leaves xScale at its old value, though id, unit
    // and text have been updated by now.
    if (!(s.xDisplayUnit.factor > 0) || !(s.xScaleToUnit.factor > 0) || !(s.xScaleFrom > 0)) return;
    // Converts the "to" value into the display unit, then relates it to "from". With to = 50, a
    // scale-to factor of 0.001 and a display factor of 0.01, x is 5; from = 500 then gives 10 for
    // kinds 0 and 2, which scale by 1000, and 0.01 for the others.
    double x = s.xScaleTo / (s.xDisplayUnit.factor / s.xScaleToUnit.factor);
    s.xScale = (s.xScaleFromKind == 0 || s.xScaleFromKind == 2) ? (1000 / s.xScaleFrom) * x : x / s.xScaleFrom;
}

// yRange is kept in the scale-to unit and converted for display only: 2 with factors 1000 and 1
// shows as 2000. The text is rounded to whole numbers, and a display factor that isn't positive
// leaves it unchanged.
void CDlgSensorConfigBasic::ShowRange() {
    const stSensorSettings& s = *m_pSettings;
    if (!(s.yDisplayUnit.factor > 0)) return;
    SetDlgItemText(IDC_RANGE, QString::asprintf("%.0f", s.yRange * s.yScaleToUnit.factor / s.yDisplayUnit.factor));
}

// Lists the units of one type, with the unit id as item data. Mode 0 only fills the list; mode 1
// also adopts the preferred unit for y, and mode 2 does so for x. A given current unit decides the
// selection by its name, otherwise the adopted unit does, and failing both the first entry.
void CDlgSensorConfigBasic::FillUnitList(QComboBox* list, const std::string& typeName, int mode, const stUnits* current) {
    stSensorSettings& s = *m_pSettings;
    const QSignalBlocker quiet(list);
    list->clear();
    int adopted = -1;
    for (const auto& [id, unit] : s.table.units) {
        if (unit.typeName != typeName) continue;
        s.unitIntList.push_back(id);
        list->addItem(QString::fromStdString(unit.unitName), id);
        if (!unit.preferred || mode == 0) continue;
        adopted = list->count() - 1;
        // Selected before the setter runs, because SetYDisplayUnit and SetXDisplayUnit take the
        // unit text from the list. If several units of the type are preferred, the last one wins.
        list->setCurrentIndex(adopted);
        if (mode == 1) {
            SetYDisplayUnit(id);
            s.yScaleToUnitId = uint8_t(id);
            s.yScaleToUnit = unit;
        } else {
            SetXDisplayUnit(id);
            s.xScaleToUnitId = uint8_t(id);
            s.xScaleToUnit = unit;
        }
    }
    if (current) {
        const int match = list->findText(QString::fromStdString(current->unitName));
        list->setCurrentIndex(match >= 0 ? match : (list->count() ? 0 : -1));
    } else {
        list->setCurrentIndex(adopted >= 0 ? adopted : (list->count() ? 0 : -1));
    }
}

// The type field is a bit mask: 1 for y with a force sensor, 2 for y with a voltage sensor, 4 for
// x. A name can occur in several entries, so repeats are skipped.
void CDlgSensorConfigBasic::FillTypeLists(bool y, bool x) {
    const stSensorSettings& s = *m_pSettings;
    auto fill = [&](QComboBox* list, uint8_t bits) {
        const QSignalBlocker quiet(list);
        list->clear();
        for (const stTypes& t : s.table.types) {
            if (!(t.type & bits)) continue;
            const QString name = QString::fromStdString(t.name);
            if (list->findText(name, Qt::MatchExactly) < 0) list->addItem(name);
        }
    };
    if (y) fill(m_pYUnitType, s.sensorType == kVoltageSensor ? 2 : 1);
    if (x) {
        fill(m_pXUnitType, 4);
        if (!y) m_pXUnitType->setCurrentIndex(m_pXUnitType->count() ? 0 : -1);
    }
}

void CDlgSensorConfigBasic::XLayout(bool distance) {
    ShowItem(IDC_X_ADVANCE, distance);
    ShowItem(IDC_X_UNIT_TYPE, distance);
    // The type list spans 140 to 290, so 314 puts the unit list clear of it; at 140 it fills the
    // gap the hidden type list leaves.
    if (QWidget* unit = GetDlgItem(IDC_X_UNIT)) unit->move(distance ? 314 : 140, 325);
}

void CDlgSensorConfigBasic::VoltageText() {
    SetDlgItemText(IDC_VOLTAGE, (m_pSettings->voltageRangeBits & ChannelBit()) ? "0-24V" : "0-10V");
}

// Doubles 10 and 11 at exactly 1.0 and 0.0 mean no calibration and give an empty text, on which
// Refresh hides the date. Otherwise the first eight bytes of shortText are read as seconds since
// 1970, with 0 shown as unknown. UTC is used, so the date doesn't shift with the local time zone:
// 86400 gives January 02, 1970.
QString CDlgSensorConfigBasic::CalibrationText() const {
    const uint8_t t = m_pSettings ? m_pSettings->machineType : 1;
    const auto* gui = dynamic_cast<const CObjConfigGUI*>(Display((t == 2 || t == 20) ? m_nChannel : 0));
    if (!gui || (gui->GetDouble(10) == 1.0 && gui->GetDouble(11) == 0.0)) return QString();
    int64_t when = 0;
    std::memcpy(&when, gui->m_Block.shortText, sizeof when);
    if (when == 0) return "Calibration date: Unknown";
    const std::time_t seconds = std::time_t(when);
    std::tm tm{};
    if (!gmtime_r(&seconds, &tm)) return "Calibration date: Unknown";
    char text[26] = {};
    std::strftime(text, sizeof text, "%B %d, %Y", &tm);
    return QString("Calibration date: ") + text;
}

void CDlgSensorConfigBasic::Refresh() {
    if (!m_pSettings) return;
    stSensorSettings& s = *m_pSettings;
    const uint8_t t = s.machineType;
    ShowRange();
    if (IsForceSensor(s.sensorType)) {
        SetDlgItemText(IDC_SENSOR_TYPE, LanguageText(0, "Force") + "/" + LanguageText(1146, "Strain"));
        ShowItem(IDC_INVERTED, true);
        SetDlgItemText(IDC_INVERTED, s.yInverted ? LanguageText(1147, "Inverted") : LanguageText(1148, "Non-Inverted"));
    } else if (s.sensorType == kVoltageSensor && (t == 1 || t == 2 || t == 10 || t == 20 || t == 21 || t == 22)) {
        SetDlgItemText(IDC_SENSOR_TYPE, LanguageText(101, "Voltage"));
        ShowItem(IDC_INVERTED, false);
    }
    const bool distance = s.xAxisMode == kDistanceMode;
    if (t == 1 || t == 2 || t == 10 || t == 21 || t == 22) {
        if (distance) {
            FillTypeLists(false, true);
            const CObjConfig* gui = Display(((s.typeAboveNine == 0 || t == 20) && t != 1) ? m_nChannel : 0);
            if (const stUnits* u = s.table.Find(gui ? gui->GetByte(13) : 0)) s.xDisplayUnit = *u;
            FillUnitList(m_pXUnit, s.xDisplayUnit.typeName, 0, &s.xDisplayUnit);
        } else {
            // Hidden for time curves at first; the block for distance or voltage sensors below
            // shows it again if there is more than one type to choose from.
            ShowItem(IDC_Y_UNIT_TYPE, false);
            const QSignalBlocker quiet(m_pXUnit);
            m_pXUnit->clear();
            m_pXUnit->addItem(LanguageText(157, "ms"), 0);
            m_pXUnit->setCurrentIndex(0);
        }
        XLayout(distance);
    } else {
        const QSignalBlocker quiet(m_pXUnit);
        m_pXUnit->clear();
        m_pXUnit->addItem(LanguageText(157, "ms"), 0);
        m_pXUnit->setCurrentIndex(0);
    }
    if (distance || s.sensorType == kVoltageSensor) {
        FillTypeLists(true, false);
        // A single type leaves nothing to choose, so the list is hidden but still selects that
        // type.
        if (m_pYUnitType->count() == 1) {
            m_pYUnitType->hide();
            m_pYUnitType->setCurrentIndex(0);
        } else {
            if (const stUnits* u = s.table.Find(s.yDisplayUnitId)) s.yDisplayUnit = *u;
            if (m_pYUnitType->currentIndex() < 0)
                m_pYUnitType->setCurrentIndex(m_pYUnitType->findText(QString::fromStdString(s.yDisplayUnit.typeName)));
            ShowItem(IDC_Y_UNIT_TYPE, true);
        }
        if (const stUnits* u = s.table.Find(s.xScaleToUnitId)) s.xScaleToUnit = *u;
        if (const stUnits* u = s.table.Find(s.xDisplayUnitId)) s.xDisplayUnit = *u;
    }
    {
        const QSignalBlocker quiet(m_pXMode);
        m_pXMode->clear();
        m_pXMode->addItem(LanguageText(100, "Time"), 0);
        if (const stUnits* u = s.table.Find(s.yScaleToUnitId)) s.yScaleToUnit = *u;
        const bool offered = (t == 2 && s.xSensorKind == 2) || t == 1 || t == 10 || t == 20 || t == 21 || t == 22;
        if (offered && s.xSensorKind == 0 && s.sensorType == kVoltageSensor) {
            m_pXMode->setCurrentIndex(0);
            // Distance isn't offered here, so OnXMode is run to put the working set into time
            // mode. It marks the page as modified on its way through OnXUnitType; restoring both
            // flags keeps a mere redraw from counting as an edit.
            const uint8_t modified = m_bModified, saved = m_bSaved;
            OnXMode();
            m_bModified = modified;
            m_bSaved = saved;
        } else if (offered) {
            m_pXMode->addItem(LanguageText(1061, "Distance"), 1);
            m_pXMode->setCurrentIndex(distance ? 1 : 0);
            if (s.xSensorKind == 2) VoltageText();
        } else {
            m_pXMode->setCurrentIndex(0);
        }
    }
    // Skipped when read-only, so that a redraw doesn't enable again what SetReadOnly disabled.
    if (!IsReadOnly())
        for (int id : {IDC_Y_UNIT, IDC_Y_UNIT_TYPE, IDC_X_UNIT, IDC_X_UNIT_TYPE, IDC_INVERTED, IDC_SENSOR_TYPE})
            EnableItem(id, !Locked());
    const QString calibration = CalibrationText();
    if (calibration.isEmpty()) {
        EnableItem(IDC_Y_ADVANCE, true);
        ShowItem(IDC_CALIBRATION_DATE, false);
    } else {
        SetDlgItemText(IDC_CALIBRATION_DATE, calibration);
        ShowItem(IDC_CALIBRATION_DATE, true);
    }
    const CObjConfig* unit = UnitSettings();
    const bool twoVolt = unit && unit->GetByte(2) > 1;
    if (twoVolt) {
        ShowItem(IDC_MODE_LABEL, true);
        ShowItem(IDC_AC_DC, true);
    }
    // Reads xAxisMode again instead of using distance, as the OnXMode call above may have changed
    // it.
    const bool voltage = s.xAxisMode == kDistanceMode && s.xSensorKind == 2;
    ShowItem(IDC_VOLTAGE_LABEL, voltage);
    ShowItem(IDC_VOLTAGE, voltage);
    if (s.sensorType != kVoltageSensor || twoVolt) SetDlgItemText(IDC_AC_DC, (s.acDcBits & ChannelBit()) ? "DC" : "AC");
}

void CDlgSensorConfigBasic::OnXUnitType() {
    stSensorSettings& s = *m_pSettings;
    const QSignalBlocker quiet(m_pXUnit);
    m_pXUnit->clear();
    // Entry 0 of the mode list is time, whose only unit is ms. For distance, mode 2 adopts the
    // preferred unit of the selected type, so the type list must be filled before this runs.
    if (m_pXMode->currentIndex() <= 0) {
        m_pXUnit->addItem("ms", 0);
        m_pXUnit->setCurrentIndex(0);
        s.xUnitText = "ms";
    } else {
        FillUnitList(m_pXUnit, m_pXUnitType->currentText().toStdString(), 2, nullptr);
    }
    Touched("Changed x axis unit type");
}

void CDlgSensorConfigBasic::OnXMode() {
    stSensorSettings& s = *m_pSettings;
    const int index = m_pXMode->currentIndex();
    if (index >= 0 && m_pXMode->itemData(index).toInt() == 0) {
        s.xAxisMode = 1;
    } else {
        s.xAxisMode = kDistanceMode;
        // SetXDisplayUnit, reached through OnXUnitType below, divides by this unit's factor, so
        // the unit is first brought in line with its stored id.
        if (const stUnits* u = s.table.Find(s.xScaleToUnitId)) s.xScaleToUnit = *u;
        VoltageText();
    }
    const bool distance = s.xAxisMode == kDistanceMode;
    ShowItem(IDC_VOLTAGE_LABEL, distance && s.xSensorKind == 2);
    ShowItem(IDC_VOLTAGE, distance && s.xSensorKind == 2);
    XLayout(distance);
    FillTypeLists(false, true);
    OnXUnitType();
    // Only logs, because OnXUnitType has already set the modified flags through Touched.
    Log("Changed x axis mode");
}

// Switches between the two kinds: a force sensor on one of the listed types becomes a voltage
// sensor, and every other case ends up as force in newtons. Both ways reset the inversion.
void CDlgSensorConfigBasic::OnSensorType() {
    stSensorSettings& s = *m_pSettings;
    const uint8_t t = s.machineType;
    if ((t == 1 || t == 2 || t == 10 || t == 20 || t == 21) && IsForceSensor(s.sensorType)) {
        s.sensorType = kVoltageSensor;
        s.yInverted = 0;
        OnXUnitType();
    } else {
        const stUnits* newton = s.table.Find(kNewtonId);
        if (newton) s.yDisplayUnit = *newton;
        const std::string type = newton ? s.yDisplayUnit.typeName : std::string("Force");
        const int match = m_pYUnitType->findText(QString::fromStdString(type));
        if (match >= 0) m_pYUnitType->setCurrentIndex(match);
        // Filled before SetYDisplayUnit, which reads the unit text from this list.
        FillUnitList(m_pYUnit, type, 0, &s.yDisplayUnit);
        s.sensorType = kForceSensor;
        s.yInverted = 0;
        SetYDisplayUnit(kNewtonId);
        ShowRange();
    }
    // Set ahead of Refresh, which may save and restore these flags around its OnXMode call and so
    // keeps the edit marked.
    m_bModified = 1;
    m_bSaved = 0;
    Refresh();
    Log("Changed sensor type");
}

void CDlgSensorConfigBasic::OnCommand(int id) {
    if (!m_pSettings) return;
    stSensorSettings& s = *m_pSettings;
    switch (id) {
    case IDC_INVERTED:
        s.yInverted = s.yInverted ? 0 : 1;
        SetDlgItemText(IDC_INVERTED, s.yInverted ? LanguageText(1147, "Inverted") : LanguageText(1148, "Non-Inverted"));
        return Touched("Changed inverted setting");
    case IDC_SENSOR_TYPE: return OnSensorType();
    case IDC_AC_DC:
        // Flips this channel's bit only: on channel 1 of a type 2 unit, 1 becomes 3 and the bit of
        // channel 0 stays.
        s.acDcBits ^= ChannelBit();
        SetDlgItemText(IDC_AC_DC, (s.acDcBits & ChannelBit()) ? "DC" : "AC");
        return Touched("Changed AC/DC mode");
    case IDC_VOLTAGE:
        s.voltageRangeBits ^= ChannelBit();
        VoltageText();
        return Touched("Changed voltage range");
    case IDC_Y_ADVANCE:
    case IDC_X_ADVANCE:
        // The parent does the switch; the argument is the axis in the coding of the advanced
        // page's m_nAxis, 0 for y and 1 for x.
        if (QObject* host = parent()) ui::PostMessage(host, kSwitchSubPage, id == IDC_X_ADVANCE ? 1 : 0, 0);
        return;
    default: return;
    }
}
