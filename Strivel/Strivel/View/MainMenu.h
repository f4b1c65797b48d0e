#pragma once

// The main menu: a column of up to five picture buttons at the left edge of
// the main screen. Each button asks the view for one screen; a press
// anywhere else closes the menu.

#include <QPointer>

#include <array>
#include <cstdint>

#include "Platform/Ui/Dialog.h"
#include "Shared/Users/UserFile.h"

class CDlgMenu : public ui::Dialog {
public:
    static constexpr int kButtons = 5;
    static constexpr std::array<int, kButtons> kIds = {1162, 1163, 1164, 1165, 1203};
    static constexpr std::array<int, kButtons> kPictures = {136, 130, 135, 5108, 5097};
    static constexpr std::array<uint8_t, kButtons> kHideBits = {2, 4, 8, 16, 32};
    static constexpr std::array<int, kButtons> kScreens = {1162, 1006, 1002, 1005, 1009};
    static constexpr int kWidth = 107;

    explicit CDlgMenu(QWidget* view);

    // Set before Create.
    const stUserRecord* m_pUser = nullptr;
    uint8_t m_bStatusBar = 0;
    uint8_t m_bLogPlayer = 0;
    uint8_t m_bScreen = 0;
    QPointer<QObject> m_pView;

    uint8_t Chosen() const { return m_bChosen; }
    void OnCommand(int id) override;
    // A press anywhere else on the main screen closes the menu.
    void OnPressOutside();

protected:
    bool OnInitDialog() override;

private:
    QWidget* m_pViewWindow;
    uint8_t m_bChosen = 0;
};
