// The frame's bottom place: the status bar, the region editing bar while
// regions are edited and the overall tolerance bar while one tolerance is
// set for all regions, and the messages that drive the two bars.

#include <QVBoxLayout>

#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/Frame/MainFrame.h"
#include "Strivel/Strivel/Frame/NavBar.h"
#include "Strivel/Strivel/Frame/SVStatusBar.h"
#include "Strivel/Strivel/Frame/ToleranceBar.h"

namespace {

// Reads a 16-bit value, low byte first, from a message's bytes: F4 01 gives 500. The casts to
// uint8_t keep a byte such as F4 from being sign-extended where char is signed. No payload, one of
// another type or one shorter than two bytes gives nullopt, and the callers then leave their bar's
// value as it was.
std::optional<uint16_t> Value16(const ui::Message& m) {
    const auto* b = dynamic_cast<const BytesPayload*>(m.payload.get());
    if (!b || b->bytes.size() < 2) return std::nullopt;
    return uint16_t(uint8_t(b->bytes[0]) | (uint8_t(b->bytes[1]) << 8));
}

}  // namespace

CDlgNavBar* CMainFrame::EnsureNavBar() {
    // Made when first needed: its pictures are not loaded at start-up.
    if (!m_pNavBar) {
        m_pNavBar = new CDlgNavBar(this);
        m_pNavBar->Create();
        m_pLayout->addWidget(m_pNavBar, 0);
        m_pNavBar->hide();
    }
    return m_pNavBar;
}

// Shows exactly one of the three bars: the status bar if it is wanted, otherwise the tolerance bar
// if it exists, otherwise the region bar. While a tolerance bar exists it therefore wins over the
// region bar, even when UM_SHOW_NAV_PANE asks for that one.
void CMainFrame::ShowBottomPane() {
    const bool status = m_bStatusPaneShown == 1;
    m_pStatusBar->setVisible(status);
    EnsureNavBar()->setVisible(!status && !m_pToleranceBar);
    if (m_pToleranceBar) m_pToleranceBar->setVisible(!status);
    m_pLayout->activate();
}

void CMainFrame::RegisterPaneHandlers() {
    ui::MessageMap& map = ui::MessageMap::Of(this);
    map.On(UM_SHOW_NAV_PANE, [this](ui::Message& m) -> ui::LRESULT {
        // Values other than 1 and 2 keep the current choice and only lay the bars out again.
        if (m.wParam == 2) m_bStatusPaneShown = 1;
        else if (m.wParam == 1) m_bStatusPaneShown = 0;
        if (!m_bStatusPaneShown) {
            // The region bar is set up for the current unit mode before it becomes visible;
            // without a document, mode 1 is used.
            const uint8_t t = m_pDoc ? m_pDoc->GetUnitMode() : 1;
            EnsureNavBar()->Setup(&t);
        }
        ShowBottomPane();
        update();
        return 0;
    });
    map.On(UM_NAV_BAR_COMMAND, [this](ui::Message& m) -> ui::LRESULT {
        // A command may arrive before the bar was ever shown. It is then made here, stays hidden
        // and keeps the state it is given.
        EnsureNavBar();
        switch (m.wParam) {
        case 0: m_pNavBar->SelectRegion(uint8_t(m.lParam)); break;
        case 1: m_pNavBar->SelectDrag(uint8_t(m.lParam)); break;
        case 2: m_pNavBar->SetRegionButtons(uint32_t(m.lParam)); break;
        case 10: m_pNavBar->ShowItem(CDlgNavBar::IDC_REGION_4, m.lParam == 1); break;
        default: break;
        }
        return 0;
    });
    map.On(UM_NAV_BAR_TEXT, [this](ui::Message& m) -> ui::LRESULT {
        EnsureNavBar();
        if (m.lParam == 0) {
            // The value counts tenths of a percent: 125 is shown as "12.5%".
            if (const auto v = Value16(m)) m_pNavBar->SetDlgItemText(CDlgNavBar::IDC_VALUE, QString::asprintf("%.1f%%", *v / 10.0));
        } else if (m.lParam == 1) {
            m_pNavBar->SetDlgItemText(CDlgNavBar::IDC_VALUE, "-");
        }
        return 0;
    });
    map.On(UM_SHOW_TOLERANCE_PANE, [this](ui::Message& m) -> ui::LRESULT {
        if (m.wParam == 1) {
            if (!m_pToleranceBar) {
                m_pToleranceBar = new CDlgOverallToleranceBar(this);
                m_pToleranceBar->Create();
                m_pLayout->addWidget(m_pToleranceBar, 0);
            }
            // The bar takes the bottom place while the tolerance is set.
            m_bStatusPaneShown = 0;
            if (const auto v = Value16(m)) m_pToleranceBar->SetValue(*v, m_pDoc ? m_pDoc->GetUnitMode() : m_nUnitMode);
        } else {
            // The pointer doubles as the sign that a tolerance is being set, so the bar is deleted
            // and cleared, not just hidden. This has to come before ShowBottomPane(), which tests
            // it. Deleting the widget also takes it out of the layout.
            delete m_pToleranceBar;
            m_pToleranceBar = nullptr;
            m_bStatusPaneShown = 1;
        }
        ShowBottomPane();
        return 0;
    });
    map.On(UM_TOLERANCE_TEXT, [this](ui::Message& m) -> ui::LRESULT {
        // A late value for a bar that is already gone is dropped.
        if (m.wParam != 0 || !m_pToleranceBar) return 0;
        if (const auto v = Value16(m)) m_pToleranceBar->SetValue(*v, m_pDoc ? m_pDoc->GetUnitMode() : m_nUnitMode);
        return 0;
    });
}
