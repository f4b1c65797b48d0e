/*
 * Builds and runs operator pages that keep the latest pushed values in fixed arrays and turn them
 * into label texts or painted lamps. Callers set the public fields, such as the channel count,
 * before a dialog opens, because the init steps choose the visible columns and rows from them.
 * Afterwards the setters store a value and refresh: the channel pages go through Redraw, which
 * maps three columns onto a sliding window of channels, while the lamp pages call update and draw
 * in OnPaint. Requests go the other way, as messages to the host when a button such as Clear or
 * Connect is pressed.
 */
#include "Strivel/ToolBox/DisplayPages.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "Platform/Module.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Contracts/SerialLinkBase.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/ToolBox/ToolBoxCommon.h"

namespace {

// Column c starts at 190 + 160 * c, so at 190, 350 and 510, and row r at 10 + 50 * r. The channel
// pages derive their width from these (190 + 480 + 10 = 680), but their heights and button tops
// are plain numbers that must be moved by hand if rows are added or made taller.
constexpr int kLabelX = 10, kColumnX = 190, kColumnWidth = 160, kRowHeight = 50;
const QColor kLampOn(7, 237, 24);
const QColor kLampOff(255, 255, 255);

QLabel* Text(const QString& text) {
    auto* l = new QLabel(text);
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}

// An image that fails to load still yields a label, just an empty one, so its control id exists
// for later show and hide calls.
QLabel* Picture(int image) {
    auto* l = new QLabel;
    const QImage picture = ui::ImageRes::LoadBitmap(image);
    if (!picture.isNull()) l->setPixmap(QPixmap::fromImage(picture));
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}

QFont LabelFont() { return ui::MakeFont(26, 700, "MS Shell Dlg"); }
QFont ValueFont() { return ui::MakeFont(26, 400, "MS Shell Dlg"); }

// The lamp is a circle 20 pixels across. Callers place its top 2 pixels above the top of the text
// beside it, such as 30 against 32.
void Lamp(ui::DeviceContext& dc, int left, int top, bool on) {
    dc.SelectBrush(ui::Brush(on ? kLampOn : kLampOff));
    dc.Ellipse(left, top, left + 20, top + 20);
}

}  // namespace

// ---- the shared base ----

CDlgToolBase::CDlgToolBase(QWidget* parent) : CDlgLangBase(parent) {}

bool CDlgToolBase::OnEraseBkgnd(ui::DeviceContext& dc) { return OnEraseBkgndLightBlue(this, dc); }

// Forces are stored in lbf and converted here, at display time: 100 lbf becomes "45.4 kgf" or
// "444.8 N". An unknown unit prints the unconverted number with no unit, and an unknown kind falls
// back to one decimal.
QString CDlgToolBase::ValueText(int kind, double value, uint8_t forceUnit) {
    switch (kind) {
    case kWhole: return QString::asprintf("%.0f", value);
    case kTwoDecimals: return QString::asprintf("%.2f", value);
    case kForce:
        if (forceUnit == 0) return QString::asprintf("%.1f lbf", value);
        if (forceUnit == 1) return QString::asprintf("%.1f kgf", value * 0.45359237);
        if (forceUnit == 2) return QString::asprintf("%.1f N", value * 4.448221617233439);
        return QString::asprintf("%.1f", value);
    case kPercent: return QString::asprintf("%.1f%%", value);
    default: return QString::asprintf("%.1f", value);
    }
}

// The force unit is read at the moment of the call, so a later change of m_nForceUnit reaches the
// labels only with the next redraw.
void CDlgToolBase::SetValueText(int id, int kind, double value) {
    SetDlgItemText(id, ValueText(kind, value, m_nForceUnit));
    update();
}

void CDlgToolBase::AddColumnLabels() {
    AddControl(IDC_CHANNEL_LABEL, Text("Channel:"), QRect(kLabelX, 10, 170, 40));
    for (int c = 0; c < 3; ++c)
        AddControl(IDC_COLUMN_1 + c, Text(QString::number(c + 1)), QRect(kColumnX + c * kColumnWidth, 10, kColumnWidth, 40));
}

// With three channels or fewer the window cannot move, so both buttons disappear. Otherwise the
// page starts at the first channel with only Next enabled, which is the state OnCommand expects
// when it switches the buttons at the ends.
void CDlgToolBase::InitPaging() {
    if (Channels() <= 3) {
        ShowItem(IDC_PREVIOUS, false);
        ShowItem(IDC_NEXT, false);
        return;
    }
    EnableItem(IDC_PREVIOUS, false);
    EnableItem(IDC_NEXT, true);
}

// Moves the window by one channel and keeps 0 <= m_nFirstChannel <= n - 3, so three columns always
// have a channel behind them. With n = 5 the first channel index runs 0, 1, 2: reaching 2 disables
// Next, and stepping back to 1 (n - 4) enables it again. Buttons are switched only on these
// transitions, not on each press.
void CDlgToolBase::OnCommand(int id) {
    const int n = Channels();
    if (id == IDC_NEXT && m_nFirstChannel + 3 < n) {
        ++m_nFirstChannel;
        if (m_nFirstChannel == n - 3) EnableItem(IDC_NEXT, false);
        if (m_nFirstChannel == 1) EnableItem(IDC_PREVIOUS, true);
        Redraw();
        return;
    }
    if (id == IDC_PREVIOUS && m_nFirstChannel > 0) {
        --m_nFirstChannel;
        if (m_nFirstChannel == 0) EnableItem(IDC_PREVIOUS, false);
        if (m_nFirstChannel == n - 4) EnableItem(IDC_NEXT, true);
        Redraw();
        return;
    }
    // A press at either end is swallowed here, so the base class does not see paging ids.
    if (id == IDC_NEXT || id == IDC_PREVIOUS) return;
    CDlgLangBase::OnCommand(id);
}

// ---- headroom ----

CDlgHeadroom::CDlgHeadroom(QWidget* parent) : CDlgToolBase(parent) {
    SetClientSize(kColumnX + 3 * kColumnWidth + 10, 290);
    AddColumnLabels();
    AddControl(IDC_HEADROOM_LABEL, Text("Headroom:"), QRect(kLabelX, 10 + kRowHeight, 170, 40));
    AddControl(IDC_LEARN_MARK, Picture(toolbox::kImageLearnPeak), QRect(kLabelX, 10 + 2 * kRowHeight, 170, 40));
    AddControl(IDC_RUN_MARK, Picture(toolbox::kImageRunPeak), QRect(kLabelX, 10 + 3 * kRowHeight, 170, 40));
    for (int c = 0; c < 3; ++c) {
        const int x = kColumnX + c * kColumnWidth;
        AddControl(IDC_HEADROOM_1 + c, Text("No data"), QRect(x, 10 + kRowHeight, kColumnWidth, 40));
        AddControl(IDC_LEARN_1 + c, Text("No data"), QRect(x, 10 + 2 * kRowHeight, kColumnWidth, 40));
        AddControl(IDC_RUN_1 + c, Text("No data"), QRect(x, 10 + 3 * kRowHeight, kColumnWidth, 40));
    }
    AddControl(IDC_PREVIOUS, new ui::PictureButton("<"), QRect(10, 220, 80, 60));
    AddControl(IDC_NEXT, new ui::PictureButton(">"), QRect(100, 220, 80, 60));
    AddControl(ui::IDOK, new ui::PictureButton("OK"), QRect(kColumnX + 3 * kColumnWidth - 100, 220, 100, 60));
}

// The channel count must be set by now, since columns beyond it are hidden here and are not shown
// again by Redraw. The values start as "No data" in the operator's language until SetValues brings
// a usable pair.
bool CDlgHeadroom::OnInitDialog() {
    toolbox::SetButtonImage(*this, ui::IDOK, toolbox::kImageOk);
    toolbox::SetButtonImage(*this, IDC_PREVIOUS, toolbox::kImagePrevious);
    toolbox::SetButtonImage(*this, IDC_NEXT, toolbox::kImageNext);
    InitPaging();
    const int n = Channels();
    for (int c = 0; c < 3; ++c) {
        const bool shown = c < n;
        // The ids of a row are consecutive, so adding the column index 0 to 2 to the first id
        // reaches each cell.
        for (int id : {IDC_COLUMN_1 + c, IDC_HEADROOM_1 + c, IDC_LEARN_1 + c, IDC_RUN_1 + c}) ShowItem(id, shown);
        GetDlgItem(IDC_COLUMN_1 + c)->setFont(LabelFont());
        for (int id : {IDC_HEADROOM_1 + c, IDC_LEARN_1 + c, IDC_RUN_1 + c}) GetDlgItem(id)->setFont(ValueFont());
    }
    for (int id : {int(IDC_HEADROOM_LABEL), int(IDC_CHANNEL_LABEL)}) GetDlgItem(id)->setFont(LabelFont());
    SetControlText(IDC_CHANNEL_LABEL, 2003, "Channel:");
    SetControlText(IDC_HEADROOM_LABEL, 618, "Headroom:");
    for (int c = 0; c < 3; ++c)
        for (int id : {IDC_HEADROOM_1 + c, IDC_LEARN_1 + c, IDC_RUN_1 + c}) SetControlText(id, 513, "No data");
    return true;
}

// A channel outside the arrays is ignored. The values are stored even when the channel is not in
// the window, so paging to it later shows them.
void CDlgHeadroom::SetValues(int channel, double a, double b) {
    if (channel < 0 || channel >= kMostChannels) return;
    m_LearnPeak[size_t(channel)] = a;
    m_RunPeak[size_t(channel)] = b;
    // Without a learn peak there is nothing to measure the headroom against.
    m_bReceived[size_t(channel)] = a > 0;
    // The headroom is the share of the learn peak left unused: a = 200 and b = 150 give 25.0
    // percent. A run peak above the learn peak gives a negative figure, such as -20.0 for 100 and
    // 120. Testing a first also avoids a division by zero.
    m_Headroom[size_t(channel)] = a > 0 ? (a - b) / a * 100.0 : 0.0;
    Redraw();
}

// Column c shows channel m_nFirstChannel + c, so the heading is rewritten along with the values.
// The second loop condition leaves the hidden columns alone when there are fewer than three
// channels.
void CDlgHeadroom::Redraw() {
    const int n = Channels();
    for (int c = 0; c < 3 && c < n; ++c) {
        const size_t i = size_t(m_nFirstChannel + c);
        SetDlgItemText(IDC_COLUMN_1 + c, QString::asprintf("%.0f", double(i + 1)));
        if (!m_bReceived[i]) {
            for (int id : {IDC_HEADROOM_1 + c, IDC_LEARN_1 + c, IDC_RUN_1 + c})
                SetDlgItemText(id, LanguageText(513, "No data"));
            continue;
        }
        SetValueText(IDC_HEADROOM_1 + c, kPercent, m_Headroom[i]);
        SetValueText(IDC_LEARN_1 + c, kForce, m_LearnPeak[i]);
        SetValueText(IDC_RUN_1 + c, kForce, m_RunPeak[i]);
    }
}

// ---- capability ----

CDlgCPK::CDlgCPK(QWidget* parent) : CDlgToolBase(parent) {
    SetClientSize(kColumnX + 3 * kColumnWidth + 10, 390);
    AddColumnLabels();
    // This table and the list of value ids below run in parallel: row r takes its label from one
    // and its cells from the other, so they must keep the same order.
    const std::pair<int, const char*> rows[] = {
        {IDC_Z1_LABEL, "CPK Z1:"}, {IDC_Z2_LABEL, "CPK Z2:"}, {IDC_Z3_LABEL, "CPK Z3:"}, {IDC_AVG_LABEL, "CPK AVG:"}};
    const int values[] = {IDC_Z1_1, IDC_Z2_1, IDC_Z3_1, IDC_AVG_1};
    for (int r = 0; r < 4; ++r) {
        const int y = 10 + (r + 1) * kRowHeight;
        AddControl(rows[r].first, Text(rows[r].second), QRect(kLabelX, y, 170, 40));
        for (int c = 0; c < 3; ++c) {
            const int x = kColumnX + c * kColumnWidth;
            AddControl(values[r] + c, Text("-"), QRect(x, y, kColumnWidth, 40));
            QLabel* mark = Picture(toolbox::kImageCalculator);
            // The marks are numbered column by column, four to a column: the Z3 mark of the second
            // column is 1023 + 1 * 4 + 2 = 1029. ShowColumn uses the same formula. Each mark sits
            // on top of its value cell and starts hidden, as only one of the two is to be visible.
            AddControl(IDC_MARK_1 + c * 4 + r, mark, QRect(x, y, 40, 40));
            mark->hide();
        }
    }
    AddControl(IDC_PREVIOUS, new ui::PictureButton("<"), QRect(10, 320, 80, 60));
    AddControl(IDC_NEXT, new ui::PictureButton(">"), QRect(100, 320, 80, 60));
    AddControl(IDC_CLEAR, new ui::PictureButton("Clear"), QRect(260, 320, 120, 60));
    AddControl(ui::IDOK, new ui::PictureButton("OK"), QRect(kColumnX + 3 * kColumnWidth - 100, 320, 100, 60));
}

// Selects the layout: these machine types get three zone rows and an average, and the others a
// single row. The answer is used both at init and at each redraw, so m_nMachineType must not
// change while the page is open.
bool CDlgCPK::Zoned() const {
    return m_nMachineType == 10 || m_nMachineType == 20 || m_nMachineType == 21 || m_nMachineType == 22;
}

bool CDlgCPK::OnInitDialog() {
    toolbox::SetButtonImage(*this, ui::IDOK, toolbox::kImageOk);
    toolbox::SetButtonImage(*this, IDC_PREVIOUS, toolbox::kImagePrevious);
    toolbox::SetButtonImage(*this, IDC_NEXT, toolbox::kImageNext);
    if (m_bViewerMode) ShowItem(IDC_CLEAR, false);
    for (int id : {int(IDC_CHANNEL_LABEL), int(IDC_COLUMN_1), IDC_COLUMN_1 + 1, IDC_COLUMN_1 + 2, int(IDC_Z1_LABEL)})
        GetDlgItem(id)->setFont(LabelFont());
    for (int c = 0; c < 3; ++c) GetDlgItem(IDC_Z1_1 + c)->setFont(ValueFont());
    const int n = Channels();
    // The single-row layout reuses the Z1 row under the label "CPK:" and hides the rest. The value
    // passed as z1 is then the only one shown.
    if (!Zoned()) {
        SetDlgItemText(IDC_Z1_LABEL, "CPK:");
        for (int id : {IDC_Z2_LABEL, IDC_Z3_LABEL, IDC_AVG_LABEL}) ShowItem(id, false);
        for (int c = 0; c < 3; ++c)
            for (int id : {IDC_Z2_1 + c, IDC_Z3_1 + c, IDC_AVG_1 + c}) ShowItem(id, false);
        for (int c = n; c < 3; ++c) {
            ShowItem(IDC_COLUMN_1 + c, false);
            ShowItem(IDC_Z1_1 + c, false);
        }
        InitPaging();
    } else {
        for (int id : {IDC_Z2_LABEL, IDC_Z3_LABEL, IDC_AVG_LABEL}) GetDlgItem(id)->setFont(LabelFont());
        for (int id : {IDC_Z2_1, IDC_Z3_1, IDC_AVG_1}) GetDlgItem(id)->setFont(ValueFont());
        InitPaging();
        // The first column stays visible whatever the count, so the loop starts at the second.
        // Cells that remain hidden are not given a font.
        for (int c = 1; c < 3; ++c) {
            const bool shown = c < n;
            for (int id : {IDC_COLUMN_1 + c, IDC_Z1_1 + c, IDC_Z2_1 + c, IDC_Z3_1 + c, IDC_AVG_1 + c}) {
                ShowItem(id, shown);
                if (shown) GetDlgItem(id)->setFont(id == IDC_COLUMN_1 + c ? LabelFont() : ValueFont());
            }
        }
    }
    SetControlText(IDC_CHANNEL_LABEL, 2003, "Channel:");
    return true;
}

// A new result also ends the cleared state, which would otherwise make Redraw show marks in place
// of numbers.
void CDlgCPK::SetValues(int channel, double z1, double z2, double z3, uint8_t flags) {
    if (channel < 0 || channel >= kMostChannels) return;
    m_Zones[size_t(channel)] = {z1, z2, z3};
    m_Flags[size_t(channel)] = flags;
    m_bCleared = false;
    Redraw();
}

void CDlgCPK::ShowColumn(int c, bool values, bool marks) {
    // In the single-row layout only the first row may be touched, because ShowItem would otherwise
    // bring back the zone rows hidden at init.
    const int rows = Zoned() ? 4 : 1;
    const int ids[] = {IDC_Z1_1, IDC_Z2_1, IDC_Z3_1, IDC_AVG_1};
    for (int r = 0; r < rows; ++r) {
        ShowItem(ids[r] + c, values);
        ShowItem(IDC_MARK_1 + c * 4 + r, marks);
    }
}

void CDlgCPK::Redraw() {
    const int n = Channels();
    for (int c = 0; c < 3 && c < n; ++c) {
        const size_t i = size_t(m_nFirstChannel + c);
        SetDlgItemText(IDC_COLUMN_1 + c, QString::number(i + 1));
        const uint8_t f = m_Flags[i];
        // The no-result flag outranks the flags of the single zones: the whole column switches to
        // the calculator marks and its texts are left as they were.
        if (m_bCleared || (f & kNoResult)) {
            ShowColumn(c, false, true);
            continue;
        }
        ShowColumn(c, true, false);
        const auto& z = m_Zones[i];
        SetDlgItemText(IDC_Z1_1 + c, (f & kZone1Absent) ? "-" : QString::asprintf("%.2f", z[0]));
        if (!Zoned()) continue;
        SetDlgItemText(IDC_Z2_1 + c, (f & kZone2Absent) ? "-" : ValueText(kTwoDecimals, z[1], m_nForceUnit));
        SetDlgItemText(IDC_Z3_1 + c, (f & kZone3Absent) ? "-" : ValueText(kTwoDecimals, z[2], m_nForceUnit));
        double sum = 0;
        int shown = 0;
        // Bit k of the flags belongs to zone k + 1, which relies on the absent flags being 1, 2
        // and 4. Absent zones are left out of both sum and count: with flags 0x02 and zones 1.20
        // and 1.60 present, the average is 2.80 / 2 = 1.40. With no zone present a dash replaces
        // the division.
        for (int k = 0; k < 3; ++k)
            if (!(f & (1 << k))) sum += z[size_t(k)], ++shown;
        SetDlgItemText(IDC_AVG_1 + c, shown ? QString::asprintf("%.2f", sum / shown) : QString("-"));
    }
    update();
}

// The marks appear at once, without waiting for the host to act on the posted message. They stay
// until SetValues delivers a result.
void CDlgCPK::OnCommand(int id) {
    if (id == IDC_CLEAR) {
        toolbox::PostToHost(UM_CLEAR_HISTORIES);
        m_bCleared = true;
        Redraw();
        return;
    }
    CDlgToolBase::OnCommand(id);
}

// ---- I/O status ----

CDlgIOStatus::CDlgIOStatus(QWidget* parent) : CDlgLangBase(parent) {
    SetClientSize(400, 250);
    AddControl(ui::IDOK, new ui::PictureButton("OK"), QRect(290, 185, 100, 60));
}

bool CDlgIOStatus::OnInitDialog() {
    toolbox::SetButtonImage(*this, ui::IDOK, toolbox::kImageOk);
    return true;
}

bool CDlgIOStatus::OnEraseBkgnd(ui::DeviceContext& dc) { return OnEraseBkgndLightBlue(this, dc); }

// The gain is an index into the table, not a percentage: 2 gives "200%". An index outside 0 to 7
// gives an empty text.
QString CDlgIOStatus::GainText(int32_t gain) {
    static const char* const kGains[] = {"50%", "100%", "200%", "250%", "400%", "500%", "800%", "1600%"};
    return gain >= 0 && gain < 8 ? kGains[gain] : "";
}

void CDlgIOStatus::SetInputs(uint8_t inputs) {
    m_nInputs = inputs;
    update();
}

// Outputs are numbered from 0 here, while the page labels them from 1. A number outside the array
// is ignored.
void CDlgIOStatus::SetOutput(int n, bool on) {
    if (n < 0 || n >= int(m_Outputs.size())) return;
    m_Outputs[size_t(n)] = on ? 1 : 0;
    update();
}

void CDlgIOStatus::OnPaint(ui::DeviceContext& dc) {
    dc.SelectFont(ui::MakeFont(10, 400, "MS Shell Dlg"));
    dc.SetBkMode(ui::TRANSPARENT);
    dc.TextOut(30, 12, LanguageText(2006, "Input Status"));
    // With inputs of 0x05, bits 0 and 2 are set, so lamps 1 and 3 are white and lamps 2 and 4
    // green. While the value is kNoInputs the labels are drawn without lamps, so no state is
    // suggested.
    for (int i = 0; i < 4; ++i) {
        dc.TextOut(55, 32 + 25 * i, LanguageText(140 + i, QString("Input %1").arg(i + 1)));
        // An input is active (green) while its bit is clear.
        if (m_nInputs != kNoInputs) Lamp(dc, 30, 30 + 25 * i, !(m_nInputs & (1 << i)));
    }
    if (m_nHardware > 1) {
        if (m_nGain1 > 0) dc.TextOut(30, 140, LanguageText(2043, "Current Gain 1: ") + GainText(m_nGain1));
        if (m_nGain2 > 0) dc.TextOut(30, 160, LanguageText(2044, "Current Gain 2: ") + GainText(m_nGain2));
    }
    dc.TextOut(185, 12, LanguageText(2118, "Output Status"));
    // Units with hardware 0 show four outputs and others six. The array has six entries in both
    // cases, so the index stays in range.
    const int outputs = m_nHardware != 0 ? 6 : 4;
    for (int i = 0; i < outputs; ++i) {
        dc.TextOut(210, 32 + 25 * i, LanguageText(2119 + i, QString("Output %1").arg(i + 1)));
        Lamp(dc, 185, 30 + 25 * i, m_Outputs[size_t(i)] != 0);
    }
}

// ---- Advanced I/O ----

CDlgAdvanceIO::CDlgAdvanceIO(QWidget* parent) : CDlgLangBase(parent) {
    setWindowTitle("Advanced I/O");
    SetClientSize(300, 330);
    AddControl(IDC_REQUEST, new QPushButton("Request output status"), QRect(25, 205, 250, 40));
    AddControl(IDC_STATUS, Text("Status:"), QRect(25, 250, 270, 25));
    AddControl(ui::IDOK, new ui::PictureButton("OK"), QRect(100, 280, 100, 45));
}

bool CDlgAdvanceIO::OnEraseBkgnd(ui::DeviceContext& dc) { return OnEraseBkgndLightBlue(this, dc); }

bool CDlgAdvanceIO::OnInitDialog() {
    toolbox::SetButtonImage(*this, ui::IDOK, toolbox::kImageOk);
    SetDlgItemText(IDC_STATUS, LanguageText(2026, "Status: Waiting on hardware"));
    SetControlText(IDC_REQUEST, 2022, "Request output status");
    return true;
}

// Bit i is the state of output i + 1: a value of 9 (binary 1001) lights outputs 1 and 4. Bits
// above the sixth are dropped.
void CDlgAdvanceIO::SetOutputStatus(uint32_t bits) {
    for (size_t i = 0; i < m_Outputs.size(); ++i) m_Outputs[i] = (bits >> i) & 1;
    m_bReceived = true;
    SetDlgItemText(IDC_STATUS, LanguageText(2025, "Status: Received Output status from hardware"));
    update();
}

void CDlgAdvanceIO::OnCommand(int id) {
    if (id == IDC_REQUEST) {
        // The waiting state is set before the request goes out, so an answer that arrives during
        // the call is not overwritten by it afterwards.
        m_bReceived = false;
        SetDlgItemText(IDC_STATUS, LanguageText(2026, "Status: Waiting on hardware"));
        update();
        toolbox::SendToHost(UM_REQUEST_OUTPUT_STATES);
        return;
    }
    CDlgLangBase::OnCommand(id);
}

void CDlgAdvanceIO::OnPaint(ui::DeviceContext& dc) {
    dc.SetBkMode(ui::TRANSPARENT);
    const bool box = m_nHardware != 0;
    dc.TextOut(25, 30, LanguageText(2118, "Output Status"));
    dc.TextOut(50, 50, LanguageText(2119, "Output 1"));
    dc.TextOut(50, 75, LanguageText(2120, "Output 2"));
    // Outputs marked as not supported keep their line but get no lamp below, whatever their bits
    // say.
    dc.TextOut(50, 100, box ? LanguageText(2023, "Output 3 - Not Supported") : LanguageText(2121, "Output 3"));
    dc.TextOut(50, 125, LanguageText(2122, "Output 4"));
    if (box) {
        dc.TextOut(50, 150, LanguageText(2123, "Output 5"));
        dc.TextOut(50, 175, LanguageText(2024, "Output 6 - Not Supported"));
    }
    // Until an answer has come the lamps are left out, so states from before the latest request
    // are not shown as current.
    if (!m_bReceived) return;
    Lamp(dc, 25, 48, m_Outputs[0]);
    Lamp(dc, 25, 73, m_Outputs[1]);
    if (!box) Lamp(dc, 25, 98, m_Outputs[2]);
    Lamp(dc, 25, 123, m_Outputs[3]);
    if (box) Lamp(dc, 25, 148, m_Outputs[4]);
}

// ---- real-time data via the serial port ----

CDlgRealTimeDataSettings::CDlgRealTimeDataSettings(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("Real Time Data via serial port");
    SetBackgroundColour(DialogBackgroundColour());
    SetClientSize(380, 140);
    AddControl(IDC_METHOD, Text("Communication method:"), QRect(10, 10, 200, 30));
    m_pPorts = new QComboBox;
    AddControl(IDC_PORTS, m_pPorts, QRect(10, 45, 200, 36));
    AddControl(IDC_CONNECT, new QPushButton("Connect"), QRect(220, 45, 150, 36));
    EnableItem(IDC_CONNECT, false);
    AddControl(ui::IDOK, new ui::PictureButton("OK"), QRect(140, 90, 100, 45));
    // Qt emits activated only when the user picks an entry, not when the code fills the list or
    // sets the index. Connect therefore stays disabled until a real choice is made.
    connect(m_pPorts, &QComboBox::activated, this, [this] { EnableItem(IDC_CONNECT, true); });
    // The list is not read until the dialog initialises, so a caller can replace this function
    // after construction. A missing module, function or client each ends in an empty list.
    m_fnListPorts = [] {
        std::vector<uint8_t> out;
        std::unique_ptr<platform::Module> module = platform::Module::Load(kSerialLinkModule);
        auto* get = module ? module->Function<GetLocalCommFn>(kGetLocalComm) : nullptr;
        if (!get) return out;
        // The client is declared after the module and so destroyed before it. Its code lives in
        // the module, which must still be loaded when its destructor runs.
        std::unique_ptr<CLocalCommBase> client(get());
        if (!client) return out;
        uint8_t numbers[kMostPorts] = {};
        const size_t n = client->ListPorts(numbers, kMostPorts);
        // The count is capped at the buffer size, so a larger reported number cannot read past the
        // array.
        out.assign(numbers, numbers + std::min<size_t>(n, kMostPorts));
        return out;
    };
}

bool CDlgRealTimeDataSettings::OnEraseBkgnd(ui::DeviceContext& dc) { return OnEraseBkgndLightBlue(this, dc); }

QStringList CDlgRealTimeDataSettings::Items() const {
    QStringList items;
    for (int i = 0; i < m_pPorts->count(); ++i) items << m_pPorts->itemText(i);
    return items;
}

bool CDlgRealTimeDataSettings::OnInitDialog() {
    toolbox::SetButtonImage(*this, ui::IDOK, toolbox::kImageOk);
    // Without a container or a unit record the page opens as disconnected. Otherwise a nonzero
    // byte 6, the port number, means connected.
    const CObjConfig* u = m_pConfigContainer ? m_pConfigContainer->m_spConfigDevice.get() : nullptr;
    m_bConnected = u && u->GetByte(6) != 0;
    FillList();
    return true;
}

void CDlgRealTimeDataSettings::FillList() {
    m_pPorts->clear();
    const CObjConfig* u = m_pConfigContainer ? m_pConfigContainer->m_spConfigDevice.get() : nullptr;
    const uint8_t p = u ? u->GetByte(6) : 0;
    // The flag is checked as well as the stored port, because after a disconnect the record may
    // still hold the old number while the posted message waits.
    if (p == 0 || !m_bConnected) {
        QStringList names;
        std::vector<std::pair<QString, int>> items;
        for (uint8_t port : m_fnListPorts()) items.emplace_back(QString::asprintf("COM%u", unsigned(port)), port);
        // The list is sorted by name, as the operator reads it.
        std::sort(items.begin(), items.end());
        // The port number travels as item data, so OnCommand does not have to parse it back from
        // the name. Sorting by text puts COM10 before COM2.
        for (const auto& [name, port] : items) m_pPorts->addItem(name, port);
        // Qt selects the first entry when a list is filled from empty. Clearing the selection
        // makes the operator choose a port.
        m_pPorts->setCurrentIndex(-1);
        m_pPorts->setEnabled(true);
        return;
    }
    // While connected the list holds just the port in use and is locked, so the port can be
    // changed only after disconnecting.
    m_pPorts->addItem(p < 100 ? QString::asprintf("COM%u", unsigned(p)) : QString(), p);
    m_pPorts->setCurrentIndex(0);
    SetDlgItemText(IDC_CONNECT, "Disconnect");
    m_pPorts->setEnabled(false);
    EnableItem(IDC_CONNECT, true);
}

void CDlgRealTimeDataSettings::OnCommand(int id) {
    if (id != IDC_CONNECT) return ui::Dialog::OnCommand(id);
    if (m_bConnected) {
        toolbox::PostToHost(UM_SERIAL_SETTINGS, 0);
        // The flag must be cleared before FillList, which otherwise would show the connected state
        // again from the stored port.
        m_bConnected = false;
        SetDlgItemText(IDC_CONNECT, "Connect");
        EnableItem(IDC_CONNECT, false);
        FillList();
        return;
    }
    if (m_pPorts->currentIndex() < 0) return;
    // The message carries the chosen port number, and 0 in the same place means disconnect.
    toolbox::PostToHost(UM_SERIAL_SETTINGS, ui::WPARAM(m_pPorts->currentData().toInt()));
    m_bConnected = true;
    SetDlgItemText(IDC_CONNECT, "Disconnect");
    m_pPorts->setEnabled(false);
}
