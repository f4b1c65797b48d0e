#pragma once

// The overall tolerance bar: one tolerance for all regions, raised and
// lowered by two repeating buttons, typed on the number pad, accepted or
// cancelled. It only posts to the main frame's active view; the frame
// writes its caption.

#include <cstdint>
#include <memory>

#include "Platform/Ui/Dialog.h"
#include "Platform/Ui/ImageRes.h"

class CRepeatButton;

class CDlgOverallToleranceBar : public ui::Dialog {
public:
    enum : int { IDC_RAISE = 1155, IDC_CAPTION = 1157, IDC_LOWER = 1156, IDC_ENTRY = 1160, IDC_ACCEPT = 1542, IDC_CANCEL = 1159 };
    static constexpr int kHeight = 50;
    static constexpr uint16_t kConstructedPeriod = 50;
    static constexpr uint16_t kRepeatPeriod = 10;

    explicit CDlgOverallToleranceBar(QWidget* parent = nullptr);

    // The frame's caption: the value in tenths, by the machine type.
    void SetValue(uint16_t tenths, uint8_t unitMode);
    void OnCommand(int id) override;
    CRepeatButton* RaiseButton() const { return m_pRaise; }
    CRepeatButton* LowerButton() const { return m_pLower; }

protected:
    bool OnInitDialog() override;

private:
    std::unique_ptr<ui::ImageRes> m_pImages;
    CRepeatButton* m_pRaise;
    CRepeatButton* m_pLower;
};
