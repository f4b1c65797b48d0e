/*
 * Builds the two bars at the foot of the real-time screen and turns their button presses into
 * messages for it. The constructors create and place the controls; OnInitDialog fills in the
 * translated texts, so the owner must set the language between construction and Create. The bars
 * change nothing in the screen themselves, and the only values they hold are the two numbers shown
 * on the information bar.
 */
#include "Strivel/TuneMode/DlgBars.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Strivel/TuneMode/DlgTuneMode.h"

namespace {

constexpr int kCloseImage = 154;

// The message is posted, not sent, because the screen answers UM_RT_SHOW_BAR by deleting the bar,
// whose OnCommand would otherwise still be running. A bar without a parent drops the command.
void PostToScreen(QWidget* bar, unsigned id, ui::WPARAM w) {
    if (QWidget* screen = bar->parentWidget()) ui::PostMessage(screen, id, w, 0);
}

// Close on one bar and Back on the other share picture 154; if the library does not load, the
// button is left without it.
void SetPicture(ui::Dialog& bar, int id) {
    // The picture library is loaded for the picture alone.
    if (auto library = ui::ImageRes::Load()) bar.Item<ui::PictureButton>(id)->SetImage(library.get(), kCloseImage);
}

// Read-only stops the user's typing, while SetDlgItemText can still change the number.
QLineEdit* ReadOnlyBox(QWidget* parent) {
    auto* box = new QLineEdit("0", parent);
    box->setReadOnly(true);
    return box;
}

}  // namespace

CDlgBarMainMenu::CDlgBarMainMenu(QWidget* screen) : CDlgLangBase(screen) {
    // Qt::Widget embeds the bar in the screen instead of giving it a window of its own.
    setWindowFlags(Qt::Widget);
    SetBackgroundColour(DialogBackgroundColour());
    AddControl(IDC_INFO, new QPushButton("&Info", this), QRect(0, 0, 100, 60));
    // Tools shares its left edge with Export, which is possible because OnInitDialog hides Tools.
    AddControl(IDC_TOOLS, new QPushButton("&Tools", this), QRect(110, 0, 100, 60));
    AddControl(IDC_EXPORT, new QPushButton("Export to csv...", this), QRect(110, 0, 140, 60));
    AddControl(IDC_PASS_OUTPUT, new QPushButton("Send pass output (CH 1)", this), QRect(260, 0, 200, 60));
    AddControl(IDC_CLOSE, new ui::PictureButton(this), QRect(540, 0, 80, 60));
    SetClientSize(620, 60);
}

bool CDlgBarMainMenu::OnInitDialog() {
    ShowItem(IDC_TOOLS, false);
    SetControlText(IDC_INFO, 1512, "&Info");
    SetControlText(IDC_EXPORT, 1533, "Export to csv...");
    SetControlText(IDC_PASS_OUTPUT, 1532, "Send pass output (CH 1)");
    SetPicture(*this, IDC_CLOSE);
    return true;
}

void CDlgBarMainMenu::OnCommand(int id) {
    switch (id) {
    // 211 asks for the information bar, and 210 on that bar's Back button leads here again.
    case IDC_INFO: PostToScreen(this, UM_RT_SHOW_BAR, 211); return;
    case IDC_EXPORT: PostToScreen(this, UM_RT_EXPORT_CSV, 0); return;
    case IDC_PASS_OUTPUT: PostToScreen(this, UM_RT_SEND_PASS_OUTPUT, 0); return;
    case IDC_CLOSE:
        if (QWidget* screen = parentWidget()) {
            // Queued, so the screen closes after this handler has returned; Qt drops the call if
            // the screen is destroyed first.
            QMetaObject::invokeMethod(screen, [screen] { screen->close(); }, Qt::QueuedConnection);
        }
        return;
    default: return;
    }
}

CDlgBarInfo::CDlgBarInfo(QWidget* screen) : CDlgLangBase(screen) {
    setWindowFlags(Qt::Widget);
    SetBackgroundColour(DialogBackgroundColour());
    AddControl(IDC_MARKER_LABEL, new QLabel("Time Marker (Information only)", this), QRect(0, 0, 230, 18));
    AddControl(IDC_A, new QPushButton("A", this), QRect(0, 20, 40, 40));
    AddControl(IDC_B, new QPushButton("B", this), QRect(45, 20, 40, 40));
    AddControl(IDC_DISTANCE_LABEL, new QLabel("Time distance:", this), QRect(90, 20, 90, 18));
    AddControl(IDC_DISTANCE, ReadOnlyBox(this), QRect(90, 38, 70, 22));
    AddControl(IDC_CLEAR_MARKERS, new QPushButton("Clear", this), QRect(165, 20, 60, 40));
    AddControl(IDC_TRIGGER_LABEL, new QLabel("Trigger level", this), QRect(240, 0, 150, 18));
    AddControl(IDC_TRIGGER, new QPushButton("Trigger", this), QRect(240, 20, 70, 40));
    AddControl(IDC_TRIGGER_VALUE, ReadOnlyBox(this), QRect(315, 30, 50, 22));
    AddControl(IDC_PERCENT, new QLabel("%", this), QRect(368, 30, 15, 22));
    AddControl(IDC_CLEAR_TRIGGER, new QPushButton("Clear", this), QRect(385, 20, 60, 40));
    AddControl(IDC_BACK, new ui::PictureButton(this), QRect(540, 0, 80, 60));
    SetClientSize(620, 60);
}

bool CDlgBarInfo::OnInitDialog() {
    SetControlText(IDC_MARKER_LABEL, 1518, "Time Marker (Information only)");
    SetControlText(IDC_DISTANCE_LABEL, 1519, "Time distance:");
    SetControlText(IDC_CLEAR_MARKERS, 1507, "Clear");
    SetControlText(IDC_TRIGGER_LABEL, 1520, "Trigger level");
    SetControlText(IDC_TRIGGER, 1517, "Trigger");
    SetControlText(IDC_CLEAR_TRIGGER, 1507, "Clear");
    SetPicture(*this, IDC_BACK);
    // Writes the stored numbers into the boxes, so values set before Create are shown too.
    SetTimeDistance(m_nTimeDistance);
    SetTriggerValue(m_nTriggerValue);
    return true;
}

// Change the number through this setter, since assigning the field alone leaves the box showing
// the old one.
void CDlgBarInfo::SetTimeDistance(int value) {
    m_nTimeDistance = value;
    SetDlgItemText(IDC_DISTANCE, QString::number(value));
}

void CDlgBarInfo::SetTriggerValue(int value) {
    m_nTriggerValue = value;
    SetDlgItemText(IDC_TRIGGER_VALUE, QString::number(value));
}

// 200 to 204 are the numbers CDlgTuneMode::OnMarkerCommand switches on, so both places must change
// together.
void CDlgBarInfo::OnCommand(int id) {
    switch (id) {
    case IDC_A: PostToScreen(this, UM_RT_MARKER_COMMAND, 200); return;
    case IDC_B: PostToScreen(this, UM_RT_MARKER_COMMAND, 201); return;
    case IDC_CLEAR_MARKERS: PostToScreen(this, UM_RT_MARKER_COMMAND, 202); return;
    case IDC_TRIGGER: PostToScreen(this, UM_RT_MARKER_COMMAND, 203); return;
    case IDC_CLEAR_TRIGGER: PostToScreen(this, UM_RT_MARKER_COMMAND, 204); return;
    case IDC_BACK: PostToScreen(this, UM_RT_SHOW_BAR, 210); return;
    default: return;
    }
}
