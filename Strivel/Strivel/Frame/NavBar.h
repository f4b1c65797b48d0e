#pragma once

// The region editing bar: picks the region, what is moved (the whole region,
// its start, its level or its end), nudges it in steps of 0.5 %, 1 % or 5 %,
// shows the value and ends the editing with accept or cancel. It edits
// nothing itself: every button posts to the main frame's active view.

#include <cstdint>
#include <memory>

#include "Platform/Ui/Dialog.h"
#include "Platform/Ui/ImageRes.h"

class CDlgNavBar : public ui::Dialog {
public:
    enum : int {
        IDC_REGION_1 = 1140, IDC_REGION_2 = 1141, IDC_REGION_3 = 1142, IDC_REGION_4 = 1416,
        IDC_DRAG_MOVE = 1150, IDC_DRAG_START = 1143, IDC_DRAG_END = 1145, IDC_DRAG_LEVEL = 1144,
        IDC_LEFT = 1146, IDC_VALUE = 1173, IDC_RIGHT = 1149, IDC_STEP = 1152, IDC_ACCEPT = 1542, IDC_CANCEL = 1151,
    };
    static constexpr int kHeight = 50;

    explicit CDlgNavBar(QWidget* parent = nullptr);

    void SelectRegion(uint8_t index);
    void SelectDrag(uint8_t choice);
    void SetRegionButtons(uint32_t value);
    void Setup(const uint8_t* machineType);
    void OnCommand(int id) override;

    uint8_t RegionChoice() const { return m_nRegion; }
    uint8_t DragChoice() const { return m_nDrag; }
    int StepIndex() const { return m_nStep; }
    uint8_t Changed() const { return m_bChanged; }

protected:
    bool OnInitDialog() override;

private:
    void PostToView(unsigned id, uintptr_t w, intptr_t l);
    void SetArrowImages(bool level);

    std::unique_ptr<ui::ImageRes> m_pImages;
    uint8_t m_nRegion = 255;
    uint8_t m_nDrag = 0;
    bool m_bDragEnabled = false;
    bool m_bArrowsEnabled = false;
    int m_nStep = 1;
    uint8_t m_nMachineType = 1;
    uint8_t m_bChanged = 0;
    uint8_t m_bCrimpMonitor = 1;
};
