/*
 * Turns presses on the region editing bar into posted messages whose first number tells the view
 * what was chosen: 1 to 4 for what is dragged, 5 for a region, 6 for the step size. Setup stores
 * the machine type and picks one of two modes, one with drag buttons and one where the region
 * buttons stand alone, so it has to run before the selections for their numbering to fit the
 * machine. OnCommand leads region and drag presses through SelectRegion and SelectDrag, which keep
 * the current choice, its marking and the enabled state of the other buttons in step.
 */
#include "NavBar.h"

#include <QLabel>

#include "Platform/Ui/ActiveView.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/DlgLangBase.h"

namespace {

constexpr int kRegionIds[4] = {CDlgNavBar::IDC_REGION_1, CDlgNavBar::IDC_REGION_2, CDlgNavBar::IDC_REGION_3,
                               CDlgNavBar::IDC_REGION_4};
// Indexed by drag choice, so the order is move, start, level, end, not the order on the screen;
// slot 0 is only filler, as choices begin at 1.
constexpr int kDragIds[5] = {0, CDlgNavBar::IDC_DRAG_MOVE, CDlgNavBar::IDC_DRAG_START, CDlgNavBar::IDC_DRAG_LEVEL,
                             CDlgNavBar::IDC_DRAG_END};
constexpr const char* kStepTexts[4] = {"", "0.5%", "1%", "5%"};
const QColor kMarkedFace(255, 255, 0);

// Dialog units of the bar to pixels (476 x 32 units across the 800-pixel screen).
QRect Units(int x, int y, int w, int h) {
    // Integer division drops the fraction: a width of 36 units gives 36 * 800 / 476 = 60 pixels,
    // and a height of 27 gives 27 * 50 / 32 = 42.
    auto sx = [](int v) { return v * 800 / 476; };
    auto sy = [](int v) { return v * 50 / 32; };
    return QRect(sx(x), sy(y), sx(w), sy(h));
}

}  // namespace

CDlgNavBar::CDlgNavBar(QWidget* parent) : ui::Dialog(parent), m_pImages(ui::ImageRes::Load()) {
    setWindowFlags(Qt::Widget);
    SetBackgroundColour(DialogBackgroundColour());
    auto button = [&](int id, const char* text, QRect r) {
        auto* b = new ui::PictureButton(QString::fromLatin1(text), this);
        b->SetCheckedFaceColour(kMarkedFace);
        AddControl(id, b, r);
    };
    button(IDC_REGION_1, "VR1", Units(2, 0, 36, 27));
    button(IDC_REGION_2, "VR2", Units(38, 0, 36, 27));
    button(IDC_REGION_3, "VR3", Units(74, 0, 36, 27));
    button(IDC_REGION_4, "VR4", Units(110, 0, 36, 27));
    button(IDC_DRAG_MOVE, "", Units(112, 0, 31, 27));
    button(IDC_DRAG_START, "", Units(144, 0, 31, 27));
    button(IDC_DRAG_END, "", Units(176, 0, 31, 27));
    button(IDC_DRAG_LEVEL, "", Units(208, 0, 31, 27));
    button(IDC_LEFT, "<", Units(241, 0, 31, 27));
    auto* value = new QLabel(this);
    value->setAlignment(Qt::AlignCenter);
    AddControl(IDC_VALUE, value, Units(275, 3, 48, 27));
    button(IDC_RIGHT, ">", Units(326, 0, 36, 27));
    button(IDC_STEP, "0.5%", Units(363, 0, 36, 27));
    button(IDC_ACCEPT, "OK", Units(399, 0, 36, 27));
    button(IDC_CANCEL, "X", Units(438, 0, 36, 27));
    // VR4 starts at pixel 184 and the move button at 188, so they would cover each other if both
    // were shown.
    ShowItem(IDC_REGION_4, false);
    setFixedHeight(kHeight);
}

bool CDlgNavBar::OnInitDialog() {
    // Without the picture resource the buttons keep the texts from the constructor.
    if (m_pImages) {
        const std::pair<int, int> images[] = {{IDC_DRAG_MOVE, 5088}, {IDC_DRAG_LEVEL, 5090}, {IDC_DRAG_START, 5091},
                                              {IDC_DRAG_END, 5089},  {IDC_LEFT, 5078},       {IDC_RIGHT, 5077},
                                              {IDC_CANCEL, 154},     {IDC_ACCEPT, 143}};
        for (auto [id, image] : images) Item<ui::PictureButton>(id)->SetImage(m_pImages.get(), image);
    }
    // Nothing can be dragged or nudged before a choice is made: SelectRegion enables the drag
    // buttons, and SelectDrag or a region press enables the arrows.
    for (int id : {IDC_DRAG_MOVE, IDC_DRAG_START, IDC_DRAG_END, IDC_DRAG_LEVEL, IDC_LEFT, IDC_RIGHT}) EnableItem(id, false);
    GetDlgItem(IDC_VALUE)->setFont(ui::MakeFont(18, ui::FW_NORMAL, "MS Shell Dlg"));
    return true;
}

void CDlgNavBar::PostToView(unsigned id, uintptr_t w, intptr_t l) {
    // With no active view the message is dropped, while the bar's own state has still changed.
    if (QObject* v = ui::ActiveView()) ui::PostMessage(v, id, w, l);
}

void CDlgNavBar::SetArrowImages(bool level) {
    if (!m_pImages) return;
    Item<ui::PictureButton>(IDC_LEFT)->SetImage(m_pImages.get(), level ? 5079 : 5078);
    Item<ui::PictureButton>(IDC_RIGHT)->SetImage(m_pImages.get(), level ? 5080 : 5077);
}

// Moves the mark to another region and posts it; an index above 3 or the region already chosen
// does nothing, not even a post.
void CDlgNavBar::SelectRegion(uint8_t index) {
    if (index > 3 || index == m_nRegion) return;
    // The start value 255 means no region yet and must not index the table.
    if (m_nRegion <= 3) Item<ui::PictureButton>(kRegionIds[m_nRegion])->SetImage(QImage());
    if (!m_bDragEnabled) {
        for (int id : {IDC_DRAG_MOVE, IDC_DRAG_START, IDC_DRAG_END, IDC_DRAG_LEVEL}) EnableItem(id, true);
        m_bDragEnabled = true;
    }
    if (m_pImages) Item<ui::PictureButton>(kRegionIds[index])->SetImage(m_pImages.get(), 366);
    m_nRegion = index;
    uint8_t region = index;
    // Machine types below 10 post a narrower number: indexes 0 and 1 both give 0, 2 gives 1 and 3
    // gives 2.
    if (m_nMachineType < 10) region = index <= 1 ? 0 : uint8_t(index - 1);
    PostToView(UM_NAV_BAR_VALUE, 5, region);
}

void CDlgNavBar::SelectDrag(uint8_t choice) {
    if (choice < 1 || choice > 4) return;
    // The drag buttons are hidden in this mode, so there is no check mark to move; the choice is
    // stored and posted even when it repeats.
    if (m_bCrimpMonitor) {
        m_nDrag = choice;
        PostToView(UM_NAV_BAR_VALUE, choice, 0);
        return;
    }
    if (choice == m_nDrag) return;
    if (m_nDrag >= 1 && m_nDrag <= 4) Item<ui::PictureButton>(kDragIds[m_nDrag])->SetCheck(false);
    if (!m_bArrowsEnabled) {
        EnableItem(IDC_LEFT, true);
        EnableItem(IDC_RIGHT, true);
        m_bArrowsEnabled = true;
    }
    Item<ui::PictureButton>(kDragIds[choice])->SetCheck(true);
    // The arrows change pictures only on entering or leaving choice 3; going from 1 to 2 leaves
    // them alone.
    if (choice == 3) SetArrowImages(true);
    else if (m_nDrag == 3) SetArrowImages(false);
    m_nDrag = choice;
    PostToView(UM_NAV_BAR_VALUE, choice, 0);
}

// Bits 0 to 2 stand for VR1 to VR3: value 5 enables and checks VR1 and VR3 and turns VR2 off. In
// crimp monitor mode the value is ignored and only the captions are written.
void CDlgNavBar::SetRegionButtons(uint32_t value) {
    if (!m_bCrimpMonitor) {
        const QColor faces[3] = {QColor(222, 250, 182), QColor(247, 195, 234), QColor(190, 241, 250)};
        for (int k = 0; k < 3; ++k) {
            const bool on = (value & (1u << k)) != 0;
            auto* b = Item<ui::PictureButton>(kRegionIds[k]);
            EnableItem(kRegionIds[k], on);
            b->SetCheckedFaceColour(faces[k]);
            b->SetCheck(on);
        }
    } else {
        for (int k = 0; k < 3; ++k) SetDlgItemText(kRegionIds[k], QString("VR%1").arg(k + 1));
    }
}

void CDlgNavBar::Setup(const uint8_t* machineType) {
    SetDlgItemText(IDC_VALUE, QString());
    // A null pointer counts as type 1, which leads to the mode without drag buttons.
    m_nMachineType = machineType ? *machineType : 1;
    const uint8_t t = m_nMachineType;
    if (t < 10 || t == 21 || t == 22) {
        ShowItem(IDC_DRAG_LEVEL, false);
        m_bCrimpMonitor = 1;
        // Choice 2 is set and posted here because the operator has no drag button to press in this
        // mode.
        m_nDrag = 2;
        PostToView(UM_NAV_BAR_VALUE, 2, 0);
        for (int id : {IDC_DRAG_START, IDC_DRAG_END, IDC_DRAG_MOVE}) ShowItem(id, false);
    } else {
        m_bCrimpMonitor = 0;
        ShowItem(IDC_REGION_4, false);
    }
    if (m_nRegion <= 3) Item<ui::PictureButton>(kRegionIds[m_nRegion])->SetImage(QImage());
    // Back to no region, so that the next SelectRegion posts even for the index that was chosen
    // before.
    m_nRegion = 255;
}

void CDlgNavBar::OnCommand(int id) {
    switch (id) {
    case IDC_REGION_1: case IDC_REGION_2: case IDC_REGION_3: case IDC_REGION_4: {
        const uint8_t index = id == IDC_REGION_1 ? 0 : id == IDC_REGION_2 ? 1 : id == IDC_REGION_3 ? 2 : 3;
        // On these types a region press also chooses the drag, and that message goes first: VR3 on
        // type 1 posts (4, 0) and then (5, 1).
        if (m_nMachineType < 10) SelectDrag(index == 0 ? 2 : 4);
        SelectRegion(index);
        EnableItem(IDC_LEFT, true);
        EnableItem(IDC_RIGHT, true);
        m_bArrowsEnabled = true;
        break;
    }
    case IDC_DRAG_MOVE: SelectDrag(1); break;
    case IDC_DRAG_START: SelectDrag(2); break;
    case IDC_DRAG_LEVEL: SelectDrag(3); break;
    case IDC_DRAG_END: SelectDrag(4); break;
    case IDC_LEFT:
        // The second number carries the direction: left and right send 2 and 3 for the level, but
        // 1 and 4 for the other choices.
        PostToView(UM_NAV_BAR_VALUE, m_nDrag, m_nDrag == 3 ? 2 : 1);
        m_bChanged = 1;
        break;
    case IDC_RIGHT:
        PostToView(UM_NAV_BAR_VALUE, m_nDrag, m_nDrag == 3 ? 3 : 4);
        m_bChanged = 1;
        break;
    case IDC_STEP:
        // Runs 1, 2, 3 and back to 1, so the empty text at 0 is not shown; the view gets this
        // index, not the percentage.
        m_nStep = m_nStep >= 3 ? 1 : m_nStep + 1;
        SetDlgItemText(IDC_STEP, kStepTexts[m_nStep]);
        PostToView(UM_NAV_BAR_VALUE, 6, m_nStep);
        break;
    // OK without an earlier arrow press posts 2, the same as cancel; only m_bChanged makes it 3.
    case IDC_ACCEPT: PostToView(UM_NAV_STEP, m_bChanged ? 3 : 2, 0); break;
    case IDC_CANCEL: PostToView(UM_NAV_STEP, 2, 0); break;
    default: break;
    }
}
