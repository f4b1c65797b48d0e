/*
 * Adds the operator program's screen handling to the main view. The constructor registers message
 * handlers, among them those of the configuration, tools and settings launchers, and OnShowScreen
 * turns a screen number into a channel step, a prompt, a layout change or a launch. Channel steps
 * and channel resets both write the selected channel into the document's channel data, which the
 * view and its layouts share. That selection is stored before the refresh or layout call that
 * follows it.
 */
#include "StrivelView.h"

#include "Platform/Trace.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/View/ConfigHosting.h"
#include "Strivel/Strivel/View/ToolsHosting.h"
#include "Strivel/Strivel/View/SettingsLaunch.h"

CStrivelView::CStrivelView(QWidget* parent) : CCommView(parent) {
    ui::MessageMap& map = ui::MessageMap::Of(this);
    map.On(UM_SHOW_SCREEN, [this](ui::Message& m) { return OnShowScreen(m.wParam, m.lParam); });
    map.On(UM_TOGGLE_MAIN_MENU, [this](ui::Message& m) -> ui::LRESULT {
        if (!m_pDoc) return 0;
        // m_nBusy is a count, so the raise and the lowering must stay paired around the toggle.
        ++m_pDoc->m_nBusy;
        ToggleMainMenu(m.wParam != 0 ? 1 : 0);
        --m_pDoc->m_nBusy;
        return 0;
    });
    map.On(UM_CHANNEL_RESET_DONE, [this](ui::Message& m) -> ui::LRESULT {
        OnChannelReset(int(m.wParam));
        return 0;
    });
    confighosting::Install(*this);
    toolshosting::Install(*this);
    settingslaunch::Install(*this);
}

bool CStrivelView::OnInitialUpdate(CCommDoc* doc) {
    const bool ok = CCommView::OnInitialUpdate(doc);
    PostToMain(UM_VIEW_INITIALIZED, 0, 0);
    return ok;
}

ui::LRESULT CStrivelView::OnShowScreen(ui::WPARAM flag, ui::LPARAM screen) {
    if (!m_pDoc) return -1;
    switch (screen) {
    case 1000: NextChannel(); break;
    case 1162:
        // The passcode is asked for when the permission is missing; with the permission the prompt
        // opens directly.
        if (m_pDoc->HasPermission(4096, 0) || CheckPasscode(4096, QString())) RunLearnPrompt(false);
        break;
    case 1277: LogInOrOut(); break;
    case 1002:
        if (!m_pDoc->m_ChannelData.m_nLogView) PostToMain(UM_SHOW_SCREEN, flag, 1002);
        break;
    case 1004:
        // Leaving the split layout switches to all channels; coming back from panels or trends
        // leaves the channel selection alone. Any other layout ignores the button.
        if (m_nLayoutMode == mainscreen::kSplit) {
            m_pDoc->m_nAllChannels = 1;
            m_pDoc->m_ChannelData.m_nSelectedChannel = 0;
            OnLayoutScreen(mainscreen::kPanels);
        } else if (m_nLayoutMode == mainscreen::kPanels || m_nLayoutMode == mainscreen::kTrends) {
            OnLayoutScreen(mainscreen::kSplit);
        }
        break;
    case 1005: confighosting::OpenConfigScreen(*this, true); break;
    case 1006: confighosting::OpenConfigScreen(*this, false); break;
    case 1009:
        toolshosting::OpenToolsScreen(*this);
        break;
    default: break;
    }
    return 0;
}

void CStrivelView::NextChannel() {
    CChannelDataBlock& d = m_pDoc->m_ChannelData;
    int c = d.m_nSelectedChannel + 1;
    bool checks = true;
    if (m_pDoc->m_nAllChannels) {
        // Stepping on from the all-channels state returns to single channels and starts the search
        // at channel 0.
        m_pDoc->m_nAllChannels = 0;
        c = 0;
    } else if (c >= CCommDoc::kChannels) {
        c = 0;
        checks = false;
    }
    if (checks) {
        // Disabled channels are skipped; passing the last wraps to the first.
        int steps = 0;
        while (!d.m_bEnabled[size_t(c)] && ++steps < CCommDoc::kChannels) c = (c + 1) % CCommDoc::kChannels;
        // The step count ends the search even when no channel is enabled, and channel 0 is then
        // taken.
        if (!d.m_bEnabled[size_t(c)]) c = 0;
    }
    d.m_nSelectedChannel = c;
    ui::SendMessage(this, UM_REFRESH_VIEW, 1, 0);
    PostToMain(UM_SET_STATUS_BUTTONS, m_pDoc->UsesChannelPair() ? 1 : 0, 0);
    m_pDoc->NotifyCurveListChanged();
}

void CStrivelView::OnChannelReset(int c) {
    if (!m_pDoc) return;
    CChannelDataBlock& d = m_pDoc->m_ChannelData;
    // Here c counts from 1 and 0 stands for no single channel, while the arrays count from 0: c =
    // 2 tests m_bPaused[1]. A paused channel is not reset, but the layout below still follows.
    if (c > 0 && c <= CCommDoc::kChannels && !d.m_bAllPaused && !d.m_bPaused[size_t(c - 1)]) m_pDoc->ResetChannels(uint8_t(c));
    const uint8_t u = m_pDoc->GetUnitMode();
    if (u == 1 || u == 10 || u == 11) {
        OnLayoutScreen(mainscreen::kSplit);
    } else if (u == 20) {
        if (c == 0) {
            m_pDoc->m_nAllChannels = 1;
            d.m_nSelectedChannel = 0;
            OnLayoutScreen(mainscreen::kPanels);
        } else {
            d.m_nSelectedChannel = c - 1;
            OnLayoutScreen(mainscreen::kSplit);
        }
    } else {
        // With a channel pair the selection stays as it is. Unit modes up to 4 that reach this
        // branch also keep their layout.
        if (c > 0 && !m_pDoc->UsesChannelPair()) d.m_nSelectedChannel = c - 1;
        if (u > 4) OnLayoutScreen(c == 0 ? mainscreen::kPanels : mainscreen::kSplit);
    }
}
