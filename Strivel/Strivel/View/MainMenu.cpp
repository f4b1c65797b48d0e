// The main menu and the view's toggle of it.

#include "MainMenu.h"


#include "Platform/Ui/ActiveView.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/View/CommView.h"

namespace {

constexpr int kButtonSize = 70;
constexpr int kButtonX = 18;
constexpr int kFirstY = 16;
constexpr int kRowStep = 76;

}  // namespace

CDlgMenu::CDlgMenu(QWidget* view) : ui::Dialog(view), m_pViewWindow(view) {
    // A child of the view: it pops up over the main screen's left edge.
    setWindowFlags(Qt::Widget);
    for (int k = 0; k < kButtons; ++k)
        AddControl(kIds[size_t(k)], new ui::PictureButton(this), QRect(kButtonX, kFirstY, kButtonSize, kButtonSize));
}

bool CDlgMenu::OnInitDialog() {
    static const stUserRecord kNobody{};
    const auto& b = (m_pUser ? *m_pUser : kNobody).bytes;
    const bool rightsLevel = b[stUserRecord::kMostRights] || b[stUserRecord::kAllRights];
    int y = kFirstY;
    for (int k = 0; k < kButtons; ++k) {
        const int id = kIds[size_t(k)];
        bool shown;
        if (m_bStatusBar) {
            shown = id == 1203 || ((id == 1163 || id == 1165) && m_bLogPlayer);
        } else {
            shown = rightsLevel || !(b[stUserRecord::kHiddenButtons] & kHideBits[size_t(k)]);
        }
        ShowItem(id, shown);
        if (!shown) continue;
        GetDlgItem(id)->move(kButtonX, y);
        y += kRowStep;
    }
    const int height = y + 16;
    resize(kWidth, height);
    setFixedSize(kWidth, height);
    if (m_bStatusBar || m_bScreen) {
        const QPoint bottomLeft = m_pViewWindow ? m_pViewWindow->rect().bottomLeft() + QPoint(0, 1) : QPoint(0, 480);
        move(0, bottomLeft.y() - y - 20);
    } else if (y < 396) {
        move(0, 390 - y);
    } else {
        move(0, 0);  // the template's place: the main screen's left edge, not the centre
    }
    if (auto library = ui::ImageRes::Load())
        for (int k = 0; k < kButtons; ++k)
            Item<ui::PictureButton>(kIds[size_t(k)])->SetImage(library.get(), kPictures[size_t(k)]);
    return true;
}

void CDlgMenu::OnCommand(int id) {
    for (int k = 0; k < kButtons; ++k)
        if (kIds[size_t(k)] == id) {
            m_bChosen = 1;
            QObject* v = ui::ActiveView();
            ui::PostMessage(v ? v : m_pView.data(), UM_MENU_COMMAND, UM_SHOW_SCREEN, kScreens[size_t(k)]);
            return;
        }
}

void CDlgMenu::OnPressOutside() {
    if (m_bChosen) return;
    m_bChosen = 1;  // one close request
    QObject* v = ui::ActiveView();
    ui::PostMessage(v ? v : m_pView.data(), UM_MENU_COMMAND, 0, 0);
}

void CCommView::ToggleMainMenu(uint8_t fromStatusBar) {
    if (m_pMenu) {
        m_pMenu->hide();
        m_pMenu.reset();
        // The status bar's menu button waits disabled for the menu to close,
        // also when a box or the main screen's return closes it.
        PostToMain(UM_MENU_CLOSED, 0, 0);
        return;
    }
    if (!m_pDoc) return;
    auto menu = std::make_unique<CDlgMenu>(this);
    menu->m_pUser = m_pDoc->IsLoggedIn() ? &m_pDoc->LoggedUser().m_Record : &m_pDoc->DefaultUser().m_Record;
    menu->m_pView = this;
    if (fromStatusBar) {
        menu->m_bStatusBar = 1;
        menu->m_bLogPlayer = m_pDoc->m_ChannelData.m_nLogView ? 1 : 0;
    }
    if (m_nScreenState) menu->m_bScreen = 1;
    m_pMenu = std::move(menu);
    m_pMenu->Create();
    m_pMenu->show();
}

ui::LRESULT CCommView::OnMenuCommand(ui::WPARAM command, ui::LPARAM screen) {
    // Closing the menu tells the status bar by itself.
    const bool open = m_pMenu != nullptr;
    if (open) ToggleMainMenu(0);
    if (command == UM_SHOW_SCREEN) {
        QObject* v = ui::ActiveView();
        ui::PostMessage(v ? v : this, UM_SHOW_SCREEN, 0, screen);
    }
    if (!open) PostToMain(UM_MENU_CLOSED, 0, 0);
    return 0;
}
