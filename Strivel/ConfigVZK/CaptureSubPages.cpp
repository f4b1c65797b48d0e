/*
 * Two settings pages for curve capture, one by time and one by distance. Each constructor lays out
 * the controls, Refresh writes the members into them and decides what is shown or enabled, and
 * OnCommand handles one button at a time, changing its member and logging the change. Typed
 * numbers are stored after the edit is accepted, so a refused entry leaves the member as it was.
 * Most settings are integers, some scaled to tenths or thousandths, and are divided back for
 * display.
 */
#include "Strivel/ConfigVZK/CaptureSubPages.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

using namespace config;

namespace {

constexpr int kValueFont = 20;

// The factors that turn a force in the channel's unit into the display unit.
double ScaleToFactor(uint8_t unitId) {
    // Ids 1, 2 and 3 have the factors of kgf, N and kN in the built-in axis unit table, so the
    // result is in lbf: 100 under id 1 becomes 220.46. Other ids leave the force unchanged.
    switch (unitId) {
    case 1: return 2.20462262;
    case 2: return 0.224808943;
    case 3: return 224.808943;
    default: return 1.0;
    }
}

}  // namespace

// ---- time ----

namespace {

// What the time values mean, drawn: a stroke's force rising through the
// trigger level, the pre-trigger part kept before the crossing and the
// duration captured from it.
QPixmap TimeCapturePicture(QSize size) {
    QPixmap picture(size);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = size.width(), h = size.height();
    // The 34 pixels kept below the time axis hold the 14-pixel ticks and the 18-pixel caption row
    // that starts 15 below it.
    const int left = 8, right = w - 8, top = 10, bottom = h - 34;
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(left, bottom, right, bottom);
    p.drawLine(left, top, left, bottom);
    QPainterPath force;
    // The curve rests 4 pixels above the axis so that the two lines stay apart.
    force.moveTo(left, bottom - 4);
    force.lineTo(left + 0.25 * (right - left), bottom - 4);
    force.cubicTo(left + 0.4 * (right - left), bottom - 4, left + 0.45 * (right - left), top + 4,
                  left + 0.55 * (right - left), top + 4);
    force.cubicTo(left + 0.65 * (right - left), top + 4, left + 0.7 * (right - left), bottom - 4,
                  left + 0.85 * (right - left), bottom - 4);
    force.lineTo(right, bottom - 4);
    p.setPen(QPen(QColor(0, 0, 200), 2));
    p.drawPath(force);
    const int trigger = bottom - (bottom - top) / 4;
    // The crossing is a fixed share of the width, close to where the curve meets the trigger line,
    // and is not computed from the path. If the curve's shape changes, this fraction has to
    // follow.
    const int crossing = left + int(0.39 * (right - left));
    p.setPen(QPen(QColor(200, 0, 0), 1, Qt::DashLine));
    p.drawLine(left, trigger, right, trigger);
    p.setPen(QPen(Qt::black, 1));
    const int pre = crossing - (right - left) / 6, end = left + int(0.9 * (right - left));
    // Three ticks bound the two spans: pre-trigger from `pre` to the crossing, duration from the
    // crossing to `end`. At the page's width of 150 they stand at 38, 60 and 128.
    for (int x : {pre, crossing, end}) p.drawLine(x, bottom, x, bottom + 14);
    p.drawLine(pre, bottom + 7, crossing, bottom + 7);
    p.drawLine(crossing, bottom + 7, end, bottom + 7);
    QFont small = p.font();
    small.setPixelSize(10);
    p.setFont(small);
    p.drawText(QRect(left, bottom + 15, w - 2 * left, 18), Qt::AlignLeft | Qt::AlignVCenter, "Pre-Trigger");
    p.drawText(QRect(left, bottom + 15, w - 2 * left, 18), Qt::AlignRight | Qt::AlignVCenter, "Duration");
    p.setPen(QColor(200, 0, 0));
    p.drawText(QRect(left + 4, trigger - 14, w, 12), Qt::AlignLeft, "Trigger");
    return picture;
}

}  // namespace

CSigCapTime::CSigCapTime(QWidget* parent, const CLanguageTable* texts) : CDlgConfig(IDD, parent, texts) {
    AddLabel(IDC_HEADING, "TIME", QRect(10, 0, 200, 25), kValueFont);
    const struct {
        int label, button;
        const char* text;
    } rows[] = {{IDC_TRIGGER_LABEL, IDC_TRIGGER, "Trigger Start Level"}, {IDC_FILTER_LABEL, IDC_FILTER, "Filter"},
                {IDC_PRE_TRIGGER_LABEL, IDC_PRE_TRIGGER, "Pre-Trigger"},     {IDC_DURATION_LABEL, IDC_DURATION, "Duration"},
                {IDC_ALIGN_LABEL, IDC_ALIGN_TYPE, "Alignment"}};
    int y = 30;
    for (const auto& r : rows) {
        AddLabel(r.label, r.text, QRect(10, y + 10, 160, 25));
        AddButton(r.button, "", QRect(175, y, 140, 45), kValueFont);
        y += 55;
    }
    AddLabel(IDC_PREVIEW, "0 Lbs", QRect(325, 40, 150, 25));
    // The loop leaves y one row below the last, so y - 55 puts the level button beside the
    // alignment type, while the vertical alignment controls below use the new row.
    AddButton(IDC_ALIGN_LEVEL, "", QRect(325, y - 55, 140, 45), kValueFont);
    AddLabel(IDC_VERTICAL_LABEL, "Vertical Alignment", QRect(10, y + 10, 160, 25));
    AddCheckButton(IDC_VERTICAL, QRect(175, y, 45, 45));
    // The notice lies over the trigger label's place, so it starts hidden, and Refresh shows
    // either it or the timing controls.
    AddLabel(IDC_TOOL_NOTICE, "Using tool capture", QRect(10, 40, 300, 25));
    ShowItem(IDC_TOOL_NOTICE, false);
    // Fits between the preview text, which ends at 65, and the alignment level button, which
    // starts at 250.
    const QRect pictureRect(325, 72, 150, 170);
    auto* picture = new QLabel;
    picture->setPixmap(TimeCapturePicture(pictureRect.size()));
    AddControl(IDC_PICTURE, picture, pictureRect);
}

void CSigCapTime::SetReadOnly() {
    CDlgConfig::SetReadOnly();
    for (int id : {IDC_TRIGGER, IDC_FILTER, IDC_PRE_TRIGGER, IDC_DURATION, IDC_ALIGN_LEVEL, IDC_ALIGN_TYPE}) EnableItem(id, false);
}

// Without an inputs record there is no tool pulse.
bool CSigCapTime::ToolPulse() const { return Inputs() && Inputs()->TestCondition(1, uint8_t(m_nChannel)) != 0; }

// The range follows from the control id alone; the remaining arguments are ignored. Both ends are
// allowed, and a control not listed accepts any value.
bool CSigCapTime::CheckRange(int id, double* value, uint8_t, double, double) {
    const bool wide = MachineType() >= 10;
    const CObjConfig* time = Record(CObjConfigContainer::kSlotTime);
    double lo = 0, hi = 0;
    switch (id) {
    case IDC_TRIGGER: lo = 1, hi = 80; break;
    case IDC_FILTER: lo = 1, hi = 10; break;
    case IDC_PRE_TRIGGER: lo = 1, hi = wide ? 5000 : 300; break;
    // Machine types from 10 up, or a time record with 11 in byte 5, allow 30000 ms instead of
    // 2000. The pre-trigger limit depends on the machine type alone.
    case IDC_DURATION: lo = 1, hi = (wide || (time && time->GetByte(5) == 11)) ? 30000 : 2000; break;
    case IDC_ALIGN_LEVEL: lo = 10, hi = 90; break;
    default: return true;
    }
    if (*value < lo || *value > hi) return RefuseRange(lo, hi);
    return true;
}

QString CSigCapTime::TriggerPreview() const {
    // With a tool pulse the level is a share of the duration, not of a force: 250 (25.0%) of 200
    // ms shows "(50 ms)".
    if (ToolPulse()) return QString::asprintf("(%.0f ms)", m_nTriggerLevel / 1000.0 * m_nDuration);
    const CObjConfig* time = Record(CObjConfigContainer::kSlotTime);
    const CObjConfig* gui = Record(CObjConfigContainer::kSlotGUI);
    if (!time || !gui) return QString();
    // The fraction is dropped before the unit is applied, so the order of these steps affects the
    // figure: level 125 with a stored 1500 gives 187.5, cut to 187, and unit 1 then makes it
    // 412.26, before the record's own factor.
    double f = std::trunc(m_nTriggerLevel / 1000.0 * time->GetShort(0));
    f *= ScaleToFactor(gui->GetByte(10));
    f *= gui->GetDouble(3);
    const QString unit = QString::fromStdString(gui->GetWString(0));
    // asprintf reads %s as UTF-8, hence the conversion; the temporary bytes last until the call is
    // done.
    return gui->GetByte(11) == 3 ? QString::asprintf("(%.2f %s)", f, unit.toUtf8().constData())
                                 : QString::asprintf("(%.0f %s)", f, unit.toUtf8().constData());
}

void CSigCapTime::ShowAlignmentType() {
    static const struct {
        int text;
        const char* fallback;
    } kTypes[] = {{148, "Disabled"}, {1071, "Rising"}, {1070, "Falling"}, {146, "Peak"}};
    // A type outside 0 to 3 is displayed as "Disabled", while the member keeps its value.
    const int t = (m_nAlignmentType >= 0 && m_nAlignmentType <= 3) ? m_nAlignmentType : 0;
    SetDlgItemText(IDC_ALIGN_TYPE, LanguageText(kTypes[t].text, kTypes[t].fallback));
    // Rising and Falling are the types that show a level.
    ShowItem(IDC_ALIGN_LEVEL, m_nAlignmentType == 1 || m_nAlignmentType == 2);
}

void CSigCapTime::Refresh() {
    const uint8_t c = uint8_t(m_nChannel);
    ShowAlignmentType();
    SetDlgItemText(IDC_ALIGN_LEVEL, QString::asprintf("%.1f%s", m_nAlignmentLevel / 10.0, "%"));
    SetDlgItemText(IDC_TRIGGER, QString::asprintf("%.1f%s", m_nTriggerLevel / 10.0, "%"));
    SetDlgItemText(IDC_FILTER, QString::asprintf("%.1f%s", double(m_nFilter), "ms"));
    SetDlgItemText(IDC_PRE_TRIGGER, QString::asprintf("%d %s", m_nPreTrigger, "ms"));
    SetDlgItemText(IDC_DURATION, QString::asprintf("%d %s", m_nDuration, "ms"));
    const bool toolCapture = Inputs() && Inputs()->TestCondition(6, c) == 1;
    // The preview is left alone under tool capture, where it is normally hidden along with the
    // other timing controls.
    if (!toolCapture) SetDlgItemText(IDC_PREVIEW, TriggerPreview());

    const CObjConfig* time0 = Record(CObjConfigContainer::kSlotTime, 0);
    // The record tests stand before the reads that use them. The check box needs machine type 10,
    // a time record with 11 in byte 1 and input condition 0 to hold for this channel.
    const bool vertical = UnitSettings() && time0 && Record(CObjConfigContainer::kSlotTime) && MachineType() == 10 &&
                          time0->GetByte(1) == 11 && Inputs() && Inputs()->TestCondition(0, c) == 1;
    ShowItem(IDC_VERTICAL, vertical);
    ShowItem(IDC_VERTICAL_LABEL, vertical);
    SetCheckButton(IDC_VERTICAL, m_nVertical != 0);

    const int timing[] = {IDC_TRIGGER, IDC_TRIGGER_LABEL, IDC_FILTER, IDC_FILTER_LABEL, IDC_PRE_TRIGGER,
                          IDC_PRE_TRIGGER_LABEL, IDC_DURATION, IDC_DURATION_LABEL, IDC_PREVIEW};
    // A tool pulse takes precedence over tool capture: filter and pre-trigger disappear, and so
    // does the notice, even if tool capture is set too.
    if (ToolPulse()) {
        for (int id : {IDC_FILTER, IDC_FILTER_LABEL, IDC_PRE_TRIGGER, IDC_PRE_TRIGGER_LABEL}) ShowItem(id, false);
        Label(IDC_TRIGGER_LABEL, 1102, QString());
        ShowItem(IDC_TOOL_NOTICE, false);
    } else {
        // The label is set in both branches because the controls outlive a refresh and would
        // otherwise keep the wording of the previous mode.
        Label(IDC_TRIGGER_LABEL, 1221, QString());
        ShowItem(IDC_TOOL_NOTICE, toolCapture);
        if (toolCapture) SetDlgItemText(IDC_TOOL_NOTICE, LanguageText(1218, "Using input tool capture"));
        // Sets visibility both ways, so the controls return once tool capture is switched off.
        for (int id : timing) ShowItem(id, !toolCapture);
    }
    // Has to follow ShowAlignmentType, which may just have shown the level button.
    if (MachineType() == 11 || MachineType() == 12)
        for (int id : {IDC_ALIGN_LABEL, IDC_ALIGN_LEVEL, IDC_ALIGN_TYPE}) ShowItem(id, false);
}

void CSigCapTime::OnCommand(int id) {
    double v = 0;
    switch (id) {
    case IDC_TRIGGER:
        if (!EditValue(id, &v, "%", 1, 4, 0, 0)) return;
        m_nTriggerLevel = Tenths(v);
        // The preview is derived from the level, and with a tool pulse from the duration too, so
        // both edits redraw it.
        SetDlgItemText(IDC_PREVIEW, TriggerPreview());
        Log("Changed trigger start level");
        return;
    case IDC_FILTER:
        if (!EditValue(id, &v, "ms", 1, 4, 0, 0)) return;
        // One decimal can be typed but whole milliseconds are kept, rounded: 2.5 is stored as 3.
        m_nFilter = int32_t(v + 0.5);
        Log("Changed filter");
        return;
    case IDC_PRE_TRIGGER:
        if (!EditValue(id, &v, "ms", 0, 4, 0, 0)) return;
        m_nPreTrigger = int32_t(v);
        Log("Changed pre-trigger");
        return;
    case IDC_DURATION:
        if (!EditValue(id, &v, "ms", 0, 4, 0, 0)) return;
        m_nDuration = int32_t(v);
        SetDlgItemText(IDC_PREVIEW, TriggerPreview());
        Log("Changed duration");
        return;
    case IDC_ALIGN_LEVEL:
        if (!EditValue(id, &v, "%", 1, 4, 0, 0)) return;
        m_nAlignmentLevel = Tenths(v);
        Log("Changed alignment percent");
        return;
    case IDC_ALIGN_TYPE: {
        // Each press moves one type on, and 3 or more wraps to 0. When byte 1 of the inputs record
        // is not 1, the step to 0 goes on to 1, so the cycle is 1, 2, 3; without an inputs record
        // 0 stays in it.
        int next = m_nAlignmentType >= 3 ? 0 : m_nAlignmentType + 1;
        // "Disabled" is only offered with a tool pulse input.
        if (next == 0 && Inputs() && Inputs()->GetByte(1) != 1) next = 1;
        m_nAlignmentType = next;
        ShowAlignmentType();
        m_bModified = 1;
        m_bSaved = 0;
        Log("Changed alignment type");
        return;
    }
    case IDC_VERTICAL:
        m_nVertical = m_nVertical ? 0 : 1;
        SetCheckButton(IDC_VERTICAL, m_nVertical != 0);
        m_bModified = 1;
        Log("Changed vertical alignment");
        return;
    default: return;
    }
}

// ---- distance ----

CSigCapDist::CSigCapDist(QWidget* parent, const CLanguageTable* texts) : CDlgConfig(IDD, parent, texts) {
    AddLabel(IDC_HEADING, "DISTANCE", QRect(10, 0, 200, 25), kValueFont);
    AddLabel(IDC_RESOLUTION_LABEL, "Resolution", QRect(10, 40, 150, 25));
    AddButton(IDC_RESOLUTION, "", QRect(165, 30, 140, 45), kValueFont);
    AddLabel(IDC_CAPTURE_LABEL, "Curve Capture", QRect(10, 85, 150, 25));
    AddLabel(IDC_START_LABEL, "Start", QRect(165, 85, 60, 25));
    AddButton(IDC_START, "", QRect(165, 110, 140, 45), kValueFont);
    AddLabel(IDC_STOP_LABEL, "Stop", QRect(315, 85, 60, 25));
    AddButton(IDC_STOP, "", QRect(315, 110, 140, 45), kValueFont);
    AddLabel(IDC_OFFSET_LABEL, "Distance Offset", QRect(10, 175, 150, 25));
    // The minus sign is a fixed label: the offset itself is typed without a sign, from 0 to 1000.
    AddLabel(IDC_SIGN_LABEL, "-", QRect(150, 172, 12, 30), kValueFont);
    AddButton(IDC_OFFSET, "", QRect(165, 165, 140, 45), kValueFont);
    AddLabel(IDC_ROTARY_LABEL, "Rotary Position", QRect(10, 230, 150, 25));
    AddCheckButton(IDC_ROTARY, QRect(165, 220, 45, 45));
    AddLabel(IDC_AUTO_CAPTURE_LABEL, "Auto Curve Capture", QRect(10, 285, 150, 25));
    AddCheckButton(IDC_AUTO_CAPTURE, QRect(165, 275, 45, 45));
    AddLabel(IDC_TIMER_LABEL, "In-Process decision timer:", QRect(10, 340, 150, 25));
    AddCheckButton(IDC_TIMER_ON, QRect(165, 330, 45, 45));
    AddButton(IDC_TIMER, "", QRect(220, 330, 140, 45), kValueFont);
}

void CSigCapDist::SetReadOnly() {
    CDlgConfig::SetReadOnly();
    for (int id : {IDC_START, IDC_STOP, IDC_RESOLUTION, IDC_OFFSET, IDC_ROTARY, IDC_AUTO_CAPTURE, IDC_TIMER_ON, IDC_TIMER})
        EnableItem(id, false);
}

// Bounds the resolution and the offset. Start, stop and the timer pass unchecked here; the timer
// is capped when it is stored.
bool CSigCapDist::CheckRange(int id, double* value, uint8_t, double, double) {
    double lo = 0, hi = 0;
    switch (id) {
    case IDC_RESOLUTION: lo = 0.001, hi = 0.5; break;
    case IDC_OFFSET: lo = 0, hi = 1000; break;
    default: return true;
    }
    if (*value < lo || *value > hi) return RefuseRange(lo, hi);
    return true;
}

// Returns true only for an accepted number. The control's text and the modified flags are written
// after the range check, so a cancelled, empty or refused entry changes neither; the caller then
// stores the number in its own scale.
bool CSigCapDist::Edit(int id, double* value, const QString& unit, int digits) {
    *value = 0;
    if (!GetDlgItem(id)) return false;
    QString typed;
    double number = 0;
    if (!InvokeShowNumberPad(LanguageText(kTextCurrentValue, "Current Value"), GetDlgItemText(id), &typed, &number,
                             uint8_t(digits), 4) ||
        typed.isEmpty())
        return false;
    *value = number;
    if (!CheckRange(id, value, uint8_t(digits), 0, 0)) return false;
    // The text gets as many decimals as the pad was asked for; a count other than 0, 1 or 2 gives
    // three.
    const char* format = digits == 1 ? "%.1f%s" : digits == 2 ? "%.2f%s" : digits == 0 ? "%.0f%s" : "%.3f%s";
    SetDlgItemText(id, QString::asprintf(format, *value, unit.toUtf8().constData()));
    m_bModified = 1;
    m_bSaved = 0;
    return true;
}

void CSigCapDist::EnableCaptureButtons() {
    // Without this return, Refresh would enable again the buttons that SetReadOnly has disabled.
    if (IsReadOnly()) return;
    for (int id : {IDC_START, IDC_STOP, IDC_OFFSET}) EnableItem(id, m_nCurveCaptureByHand == 1);
}

void CSigCapDist::Refresh() {
    SetDlgItemText(IDC_START, QString::asprintf("%.1fv", m_nCaptureStart / 10.0));
    SetDlgItemText(IDC_STOP, QString::asprintf("%.1fv", m_nCaptureStop / 10.0));
    SetDlgItemText(IDC_RESOLUTION, QString::asprintf("%.3f%s", m_nResolution / 1000.0, "v"));
    SetDlgItemText(IDC_OFFSET, QString::asprintf("%dms", m_nOffset));
    SetCheckButton(IDC_TIMER_ON, m_nDecisionTimer != 0);
    // Repeats the read-only test for the same reason, since this button is not covered by
    // EnableCaptureButtons.
    EnableItem(IDC_TIMER, m_nDecisionTimer != 0 && !IsReadOnly());
    SetDlgItemText(IDC_TIMER, QString::asprintf("%ums", unsigned(m_nDecisionTimer)));
    SetCheckButton(IDC_ROTARY, m_nRotary != 0);
    SetCheckButton(IDC_AUTO_CAPTURE, m_nCurveCaptureByHand == 0);
    EnableCaptureButtons();
}

void CSigCapDist::OnCommand(int id) {
    double v = 0;
    switch (id) {
    case IDC_RESOLUTION:
        if (!Edit(id, &v, "v", 3)) return;
        // Stored in thousandths. The cast cuts off decimals, so the small addition keeps a product
        // just under a whole number from losing a step: 0.250 becomes 250.1 and is cut to 250.
        m_nResolution = int32_t((v + 0.0001) * 1000);
        Log("Changed capture distance resolution");
        return;
    case IDC_START:
        if (!Edit(id, &v, "v", 1)) return;
        m_nCaptureStart = Tenths(v);
        Log("Changed capture start");
        return;
    case IDC_STOP:
        if (!Edit(id, &v, "v", 1)) return;
        m_nCaptureStop = Tenths(v);
        Log("Changed capture stop");
        return;
    case IDC_OFFSET:
        if (!Edit(id, &v, "ms", 0)) return;
        m_nOffset = int32_t(v);
        Log("Changed distance offset");
        return;
    case IDC_TIMER:
        if (!Edit(id, &v, "ms", 0)) return;
        // Capped before the conversion to 16 bits, where a larger number would wrap round.
        m_nDecisionTimer = uint16_t(v > kTimerMaximum ? kTimerMaximum : int32_t(v));
        // Edit has already shown the number as typed, so the text is written again to show the
        // capped one.
        SetDlgItemText(IDC_TIMER, QString::asprintf("%ums", unsigned(m_nDecisionTimer)));
        Log("Changed process distance stable");
        return;
    case IDC_ROTARY:
        m_nRotary = m_nRotary ? 0 : 1;
        SetCheckButton(IDC_ROTARY, m_nRotary != 0);
        m_bModified = 1;
        m_bSaved = 0;
        Log("Changed rotary setting");
        return;
    case IDC_AUTO_CAPTURE:
        // Flips between 0 and 1. The check box shows the opposite, because it stands for automatic
        // capture while the member stands for capture by hand.
        m_nCurveCaptureByHand ^= 1;
        SetCheckButton(IDC_AUTO_CAPTURE, m_nCurveCaptureByHand == 0);
        EnableCaptureButtons();
        m_bModified = 1;
        m_bSaved = 0;
        Log("Changed auto curve capture");
        return;
    case IDC_TIMER_ON:
        // The time doubles as the switch, with 0 meaning off. Switching off therefore discards a
        // typed time, and switching on again starts from kTimerOn.
        m_nDecisionTimer = m_nDecisionTimer ? 0 : kTimerOn;
        SetCheckButton(IDC_TIMER_ON, m_nDecisionTimer != 0);
        EnableItem(IDC_TIMER, m_nDecisionTimer != 0 && !IsReadOnly());
        SetDlgItemText(IDC_TIMER, QString::asprintf("%ums", unsigned(m_nDecisionTimer)));
        m_bModified = 1;
        m_bSaved = 0;
        Log("Changed process decision timer");
        return;
    default: return;
    }
}
