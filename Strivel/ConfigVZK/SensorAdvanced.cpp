/*
 * Edits the scaling of a sensor on one axis, Y or X by m_nAxis, straight in the settings behind
 * m_pSettings. A from and to pair, with its kind and unit, is turned into a scale by YScale or
 * XScale; on Y, ShowRange then derives the range, while OnRange goes the other way and makes a
 * pair from a typed range. Refresh redraws the page from the settings. The scale and unit helpers
 * do not test the pointer, so Refresh and the handlers return early without it.
 */
#include "Strivel/ConfigVZK/SensorAdvanced.h"

#include <QComboBox>

#include <cmath>

#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/Messages.h"

using namespace config;

namespace {
constexpr int kFont = 20;
constexpr double kMaxScaleValue = 5000;
constexpr double kMaxRange = 65535;  // the capture record keeps the range in 16 bits
}  // namespace

CDlgSensorConfigAdvanced::CDlgSensorConfigAdvanced(QWidget* parent, const CLanguageTable* texts)
    : CDlgConfig(IDD, parent, texts) {
    const QFont font = ui::MakeFont(kFont, 400, "MS Shell Dlg");
    AddLabel(IDC_GROUP, "Y AXIS", QRect(10, 0, 200, 22));
    AddCheckButton(IDC_FROM_CALIBRATION, QRect(10, 30, 40, 40));
    AddLabel(IDC_FROM_LABEL, "Enter from sensor calibration data", QRect(60, 40, 480, 22));
    AddButton(IDC_FROM, "", QRect(20, 80, 120, 42), kFont);
    m_pFromKind = new QComboBox;
    m_pFromKind->setFont(font);
    AddControl(IDC_FROM_KIND, m_pFromKind, QRect(150, 84, 80, 36));
    AddLabel(IDC_EQUALS, "=", QRect(245, 90, 20, 22), kFont);
    AddButton(IDC_TO, "", QRect(275, 80, 120, 42), kFont);
    m_pToUnit = new QComboBox;
    m_pToUnit->setFont(font);
    AddControl(IDC_TO_UNIT, m_pToUnit, QRect(405, 84, 100, 36));
    AddCheckButton(IDC_MANUAL, QRect(10, 140, 40, 40));
    AddLabel(IDC_MANUAL_LABEL, "Manual Sensor Scaling", QRect(60, 150, 300, 22));
    AddLabel(IDC_RANGE_LABEL, "Range:", QRect(20, 200, 80, 22));
    AddButton(IDC_RANGE, "", QRect(100, 190, 120, 42), kFont);
    AddLabel(IDC_UNITS_LABEL, "Units:", QRect(240, 200, 60, 22));
    m_pManualUnit = new QComboBox;
    m_pManualUnit->setFont(font);
    AddControl(IDC_MANUAL_UNIT, m_pManualUnit, QRect(305, 194, 100, 36));
    AddLabel(IDC_SENSITIVITY_LABEL, "Analog Input Sensitivity:", QRect(20, 260, 220, 22))->hide();
    AddLabel(IDC_SENSITIVITY, "", QRect(245, 260, 80, 22))->hide();
    AddCheckButton(IDC_AUTO_VOLTAGE, QRect(340, 250, 40, 40))->hide();
    AddButton(IDC_BASIC, "BASIC", QRect(450, 320, 100, 50));
    connect(m_pFromKind, &QComboBox::activated, this, [this](int index) {
        if (!m_pSettings || index < 0) return;
        const auto kind = uint8_t(m_pFromKind->itemData(index).toInt());
        // On Y the range depends on the scale and is worked out again; X shows no range.
        if (m_nAxis == 0) {
            m_pSettings->yScaleFromKind = kind;
            YScale();
            ShowRange();
        } else {
            m_pSettings->xScaleFromKind = kind;
            XScale();
        }
        Touched("Changed sensor scale from unit");
    });
    connect(m_pToUnit, &QComboBox::activated, this, [this](int index) { OnToUnit(index, false); });
    connect(m_pManualUnit, &QComboBox::activated, this, [this](int index) { OnToUnit(index, true); });
}

bool CDlgSensorConfigAdvanced::OnInitDialog() {
    const CObjConfig* unit = UnitSettings();
    const uint8_t type = unit ? unit->GetByte(0) : 1;
    if (type < 10) {
        ShowItem(IDC_SENSITIVITY_LABEL, true);
        ShowItem(IDC_SENSITIVITY, true);
    }
    if (IsReadOnly()) SetReadOnly();
    // This second test overrides the first: with a sensor kind of 2 or more the sensitivity is
    // hidden again, even on a unit type below 10.
    if (!m_pSettings || m_pSettings->xSensorKind < 2) {
        Label(IDC_SENSITIVITY_LABEL, 1144, "Analog Input Sensitivity:");
    } else {
        for (int id : {IDC_SENSITIVITY, IDC_SENSITIVITY_LABEL, IDC_AUTO_VOLTAGE}) ShowItem(id, false);
    }
    Label(IDC_BASIC, 1145, "BASIC");
    Label(IDC_GROUP, m_nAxis ? 1081 : 1074, m_nAxis ? "X AXIS" : "Y AXIS");
    return true;
}

void CDlgSensorConfigAdvanced::SetReadOnly() {
    CDlgConfig::SetReadOnly();
    // IDC_BASIC is not in the list, since it changes the sub-page and no setting.
    for (int id : {IDC_FROM_KIND, IDC_TO_UNIT, IDC_FROM, IDC_TO, IDC_FROM_CALIBRATION, IDC_MANUAL, IDC_RANGE, IDC_MANUAL_UNIT})
        EnableItem(id, false);
}

// The lock comes from value 4 for channel 0 and value 5 for channel 1. Other channels, unit types
// from 10 up and a missing record do not count as locked.
bool CDlgSensorConfigAdvanced::Locked() const {
    const CObjConfig* unit = UnitSettings();
    if (!unit || unit->GetByte(0) >= 10) return false;
    return (m_nChannel == 0 && unit->GetByte(4) != 0) || (m_nChannel == 1 && unit->GetByte(5) != 0);
}

void CDlgSensorConfigAdvanced::Touched(const char* log) {
    m_bModified = 1;
    m_bSaved = 0;
    Log(log);
}

void CDlgSensorConfigAdvanced::YScale() {
    stSensorSettings& s = *m_pSettings;
    // Without a positive factor the former inverse is kept, which avoids a division by zero.
    if (s.yDisplayUnit.factor > 0) s.yDisplayFactorInverse = 1 / s.yDisplayUnit.factor;
    s.yScale = sensor::YScale(s.yScaleTo, s.yScaleToUnitId, s.yScaleFrom, s.yScaleFromKind);
}

void CDlgSensorConfigAdvanced::XScale() {
    stSensorSettings& s = *m_pSettings;
    // Each of these is a divisor below, so with a zero or negative one the former scale is kept.
    if (!(s.xDisplayUnit.factor > 0) || !(s.xScaleToUnit.factor > 0) || !(s.xScaleFrom > 0)) return;
    // The to value is first converted to the display unit, then related to one volt. With equal
    // unit factors, 50 mv to 10 gives 1000 / 50 * 10 = 200, and 0.05 V to 10 gives 10 / 0.05 = 200
    // as well. Kind 2 is reckoned like mv.
    double x = s.xScaleTo / (s.xDisplayUnit.factor / s.xScaleToUnit.factor);
    x = (s.xScaleFromKind == 0 || s.xScaleFromKind == 2) ? (1000 / s.xScaleFrom) * x : x / s.xScaleFrom;
    s.xScale = x;
}

// Works from yScale, so YScale must have run after the last change to the pair or its unit.
void CDlgSensorConfigAdvanced::ShowRange() {
    stSensorSettings& s = *m_pSettings;
    const double r = sensor::RangeOf(s.yScale, s.yScaleToUnitId);
    s.yRange = int32_t(r);
    SetDlgItemText(IDC_RANGE, QString::asprintf("%.0f", r));
}

void CDlgSensorConfigAdvanced::SetYToUnit(int32_t id) {
    stSensorSettings& s = *m_pSettings;
    s.yScaleToUnitId = uint8_t(id);
    if (const stUnits* u = s.table.Find(id)) s.yScaleToUnit = *u;
    if (s.yDisplayUnit.factor > 0) s.yToFactorInverse = 1 / s.yDisplayUnit.factor;
    YScale();
}

void CDlgSensorConfigAdvanced::SetXToUnit(int32_t id) {
    stSensorSettings& s = *m_pSettings;
    s.xScaleToUnitId = uint8_t(id);
    if (const stUnits* u = s.table.Find(id)) s.xScaleToUnit = *u;
    XScale();
}

// Offers only units with the type name of the current one. On Y both lists are filled from the
// same table in the same order, so an index means the same unit in each; OnToUnit relies on this.
void CDlgSensorConfigAdvanced::FillUnits(QComboBox* list, const stUnits& current) {
    const QSignalBlocker quiet(list);
    list->clear();
    int selected = -1;
    for (const auto& [id, unit] : m_pSettings->table.units) {
        if (unit.typeName != current.typeName) continue;
        m_pSettings->unitIntList.push_back(id);
        list->addItem(QString::fromStdString(unit.unitName), id);
        if (unit.unitName == current.unitName) selected = list->count() - 1;
    }
    // If the current unit is not found, the first entry is shown but the setting is not changed;
    // an empty list gets no selection.
    list->setCurrentIndex(selected >= 0 ? selected : (list->count() ? 0 : -1));
}

void CDlgSensorConfigAdvanced::ShowModeMarks() {
    const stSensorSettings& s = *m_pSettings;
    SetCheckButton(IDC_FROM_CALIBRATION, s.scalingMode == 0);
    SetCheckButton(IDC_MANUAL, s.scalingMode == 1);
    const CObjConfig* unit = UnitSettings();
    if (!IsReadOnly() && (!unit || unit->GetByte(4) == 0)) {
        // X has no manual range, so its pair can be used in either mode. On Y, mode 0 goes with
        // the pair and mode 1 with the range and its unit.
        const bool pair = s.scalingMode == 0 || m_nAxis == 1;
        for (int id : {IDC_FROM_KIND, IDC_TO_UNIT, IDC_FROM, IDC_TO}) EnableItem(id, pair);
        for (int id : {IDC_RANGE, IDC_MANUAL_UNIT}) EnableItem(id, s.scalingMode == 1);
    }
}

void CDlgSensorConfigAdvanced::Refresh() {
    if (!m_pSettings) return;
    stSensorSettings& s = *m_pSettings;
    const bool y = m_nAxis == 0;
    Label(IDC_FROM_LABEL, y ? 1219 : 1143,
          y ? "Enter from sensor calibration data" : "Manual Sensor Scaling (Enter from sensor calibration data)");
    Label(IDC_MANUAL_LABEL, 1220, "Manual Sensor Scaling");
    Label(IDC_RANGE_LABEL, 1141, "Range:");
    Label(IDC_UNITS_LABEL, 1140, "Units:");
    {
        const QSignalBlocker quiet(m_pFromKind);
        m_pFromKind->clear();
        m_pFromKind->addItem("mv", 0);
        m_pFromKind->addItem("V", 1);
        m_pFromKind->addItem("eu", 2);
        // The entries stand in the order of their kinds 0, 1 and 2, so the kind serves as the
        // index.
        m_pFromKind->setCurrentIndex(y ? s.yScaleFromKind : s.xScaleFromKind);
    }
    const CObjConfig* unit = UnitSettings();
    // Values 20 to 22 hold the sensitivity in tenths of a volt, one per channel: 50 is shown as
    // 5.0V.
    if (unit && unit->GetByte(0) < 10 && m_nChannel < 3)
        SetDlgItemText(IDC_SENSITIVITY, QString::asprintf("%.1fV", unit->GetByte(uint8_t(20 + m_nChannel)) / 10.0));
    SetDlgItemText(IDC_TO, QString::asprintf("%.3f", y ? s.yScaleTo : s.xScaleTo));
    SetDlgItemText(IDC_FROM, QString::asprintf("%.3f", y ? s.yScaleFrom : s.xScaleFrom));
    // FillUnits appends to this list, so it is emptied first.
    s.unitIntList.clear();
    if (y) {
        FillUnits(m_pToUnit, s.yScaleToUnit);
        FillUnits(m_pManualUnit, s.yScaleToUnit);
    } else {
        FillUnits(m_pToUnit, s.xScaleToUnit);
    }
    Label(IDC_GROUP, y ? 1074 : 1081, y ? "Y AXIS" : "X AXIS");
    // Shows the kept range, not one recalculated from the scale, so a range typed in OnRange
    // appears as entered.
    if (y) SetDlgItemText(IDC_RANGE, QString::asprintf("%.0f", double(s.yRange)));
    for (int id : {IDC_FROM_CALIBRATION, IDC_MANUAL, IDC_MANUAL_LABEL, IDC_RANGE_LABEL, IDC_RANGE, IDC_UNITS_LABEL,
                   IDC_MANUAL_UNIT})
        ShowItem(id, y);
    if (!IsReadOnly())
        for (int id : {IDC_FROM_KIND, IDC_TO_UNIT, IDC_FROM, IDC_TO, IDC_FROM_CALIBRATION, IDC_MANUAL, IDC_RANGE,
                       IDC_MANUAL_UNIT})
            EnableItem(id, !Locked());
    // Has to follow the enabling above, which treats pair and range alike; the mode then decides
    // between them.
    ShowModeMarks();
    SetCheckButton(IDC_AUTO_VOLTAGE, s.autoVoltageBits & 2);
}

bool CDlgSensorConfigAdvanced::CheckRange(int id, double* value, uint8_t, double, double) {
    if (id == IDC_TO || id == IDC_FROM) {
        // Written as a negated test, which also refuses a value that is not a number.
        if (!(*value > 0)) return false;  // no scaling pair has a zero or negative side
        if (*value > kMaxScaleValue) return RefuseRange(0, kMaxScaleValue);
        return true;
    }
    // A range of 0 or below gives no scaling pair; above 16 bits it has no field.
    if (id == IDC_RANGE && (*value < 1 || *value > kMaxRange)) return RefuseRange(1, kMaxRange);
    return true;
}

void CDlgSensorConfigAdvanced::OnToUnit(int index, bool fromManualList) {
    if (!m_pSettings || index < 0) return;
    if (fromManualList) {
        // The other list follows the choice, as the unit id is read from m_pToUnit whichever list
        // was used. On X the manual list is hidden and not refilled, so it is left alone.
        const QSignalBlocker quiet(m_pToUnit);
        m_pToUnit->setCurrentIndex(index);
    } else if (m_nAxis == 0) {
        const QSignalBlocker quiet(m_pManualUnit);
        m_pManualUnit->setCurrentIndex(index);
    }
    const int32_t id = m_pToUnit->itemData(index).toInt();
    if (m_nAxis == 0) {
        SetYToUnit(id);
        ShowRange();
    } else {
        SetXToUnit(id);
    }
    Touched(fromManualList ? "Changed to auto sensor scaling" : "Changed sensor scale to unit");
}

void CDlgSensorConfigAdvanced::OnRange() {
    double v = 0;
    if (!EditValue(IDC_RANGE, &v, QString(), 0, 0, 0, 0)) return;
    stSensorSettings& s = *m_pSettings;
    s.yRange = int32_t(v);
    // Splits the range into a pair with neither side below 1: 2000 gives from 2.5 to 1, and 20000
    // gives from 1 to 4. The smallest range, 1, gives from 5000, still within kMaxScaleValue. A
    // range of 0 would divide by zero, which is why CheckRange starts at 1.
    if (s.yRange <= 5000) {
        s.yScaleTo = 1;
        s.yScaleFrom = 5000.0 / s.yRange;
    } else {
        s.yScaleFrom = 1;
        s.yScaleTo = s.yRange / 5000.0;
    }
    YScale();
    Refresh();
    Touched("Changed sensor range");
}

void CDlgSensorConfigAdvanced::OnCommand(int id) {
    if (!m_pSettings) return;
    stSensorSettings& s = *m_pSettings;
    switch (id) {
    case IDC_FROM:
    case IDC_TO: {
        double v = 0;
        if (!EditValue(id, &v, QString(), 3, 0, 0, 0)) return;
        double& target = m_nAxis == 0 ? (id == IDC_FROM ? s.yScaleFrom : s.yScaleTo) : (id == IDC_FROM ? s.xScaleFrom : s.xScaleTo);
        target = v;
        if (m_nAxis == 0) {
            YScale();
            ShowRange();
        } else {
            XScale();
        }
        Touched(id == IDC_FROM ? "Changed sensor scale from value" : "Changed sensor scale to value");
        return;
    }
    case IDC_RANGE: return OnRange();
    case IDC_FROM_CALIBRATION:
        // Changing the mode changes only which controls can be used; pair, range and scale keep
        // their values.
        s.scalingMode = 0;
        ShowModeMarks();
        return Touched("Changed to calibration data sensor scaling");
    case IDC_MANUAL:
        s.scalingMode = 1;
        ShowModeMarks();
        return Touched("Changed to manual sensor scaling");
    case IDC_BASIC:
        // Posted, so this handler has returned before the host changes the sub-page.
        if (QObject* host = parent()) ui::PostMessage(host, kSwitchSubPage, 0, 0);
        return;
    default: return;
    }
}
