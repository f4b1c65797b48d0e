// The compact presentation of the quality-system link: a borderless curve
// window with the channel panels at bounds the quality system chooses and the
// production status strip across the top, in place of the full main window.
// Also the handlers that bring the full main screen back, close pop-ups and
// forward production notices to the strip.

#include <QApplication>

#include <algorithm>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "Platform/Module.h"
#include "Shared/Contracts/LineStatusBar.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/Document/HPXLink.h"
#include "Strivel/Strivel/View/CommView.h"
#include "Strivel/Strivel/View/LogCurvesWindow.h"
#include "Strivel/Strivel/View/MainViewParts.h"

namespace {

// Kinds found in byte 0 of a window record. Byte 2 is read as an on/off flag, and a bounds record
// carries x, y, width and height as four 32-bit values from byte 4 on.
constexpr uint8_t kKindBounds = 10, kKindFull = 11, kKindShow = 12, kKindLinkText = 30;

// Builds the value from the highest byte down, low byte first in the record: 90 01 00 00 (hex)
// gives 0x190 = 400. The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended
// into the others. The caller guarantees that bytes at to at + 3 exist.
int32_t Le32(const std::string& r, size_t at) {
    uint32_t v = 0;
    for (int b = 3; b >= 0; --b) v = (v << 8) | uint8_t(r[at + size_t(b)]);
    return int32_t(v);
}

}  // namespace

// Bounds asked for by the quality system, kept on the screen with a size above 0.
QRect mainparts::ClampWindowBounds(int32_t x, int32_t y, int32_t w, int32_t h, const QRect& screen) {
    // The size is settled first because the position limits depend on it. On a screen of 800 x 480
    // at 0,0, a request for 700,80 with 400 x 300 keeps its size; left is limited to 0..400 and
    // becomes 400, top is limited to 0..180 and stays 80. The screen must be at least 1 x 1, or
    // std::clamp gets a lower limit above its upper one.
    const int width = std::clamp<int64_t>(w, 1, screen.width());
    const int height = std::clamp<int64_t>(h, 1, screen.height());
    const int left = std::clamp<int64_t>(x, screen.left(), int64_t(screen.left()) + screen.width() - width);
    const int top = std::clamp<int64_t>(y, screen.top(), int64_t(screen.top()) + screen.height() - height);
    return QRect(left, top, width, height);
}

// Registers the handlers in the view's message map, each capturing this object. As a child of the
// view it is deleted with the view, and CompactWindowOf finds it among the view's children.
CCompactWindow::CCompactWindow(CCommView* view, CCommDoc* doc) : QObject(view), m_pView(view), m_pDoc(doc) {
    ui::MessageMap& map = ui::MessageMap::Of(view);
    map.On(UM_HPX_WINDOW_COMMAND, [this](ui::Message& m) -> ui::LRESULT {
        // OnWindowRecord reads up to byte 19 without checking the length, so a shorter record or
        // another payload is dropped here.
        if (const auto* r = dynamic_cast<const BytesPayload*>(m.payload.get()); r && r->bytes.size() >= 20)
            OnWindowRecord(r->bytes);
        return 0;
    });
    map.On(UM_LOG_CURVE_SELECTED, [this](ui::Message& m) -> ui::LRESULT {
        OnCurveWindowSelect(int(m.wParam));
        return 0;
    });
    map.On(UM_HPX_STATUS_100, [this](ui::Message&) -> ui::LRESULT {
        std::string r(20, '\0');
        r[0] = 100;
        r[2] = 1;
        if (m_pDoc->IsHPXLinkOn()) m_pDoc->QueueHPXRecord(r);
        return 0;
    });
    map.On(UM_CLOSE_ALL_POPUPS, [this](ui::Message&) -> ui::LRESULT {
        OnCloseAllPopups();
        return 0;
    });
    map.On(UM_RESTORE_MAIN_SCREEN, [this](ui::Message& m) -> ui::LRESULT {
        OnRestoreMainScreen(int(m.wParam));
        return 0;
    });
    map.On(UM_BRING_TO_FRONT, [this](ui::Message&) -> ui::LRESULT {
        QWidget* top = m_pView->window();
        top->raise();
        top->activateWindow();
        m_pView->setFocus();
        return 0;
    });
    map.On(UM_LOG_CURVES_ACTIVATED, [this](ui::Message&) -> ui::LRESULT {
        if (m_pStrip && m_pStrip->isVisible()) m_pStrip->raise();
        return 0;
    });
    // Forwarded to the strip; without it a text is dropped with its message.
    map.On(UM_LINEBAR_TEXT, [this](ui::Message& m) -> ui::LRESULT {
        if (m_pStrip) ui::PostMessage(m_pStrip.get(), UM_LINEBAR_TEXT, m.wParam, m.lParam, std::move(m.payload));
        return 0;
    });
    // The id changes on the way: the strip gets this one as UM_CHANNEL_STATE, while the view's
    // UM_CHANNEL_STATE goes to it as UM_LINEBAR_1345, and that only in unit modes up to 9.
    map.On(UM_LINEBAR_1345, [this](ui::Message& m) -> ui::LRESULT {
        if (m_pStrip) ui::PostMessage(m_pStrip.get(), UM_CHANNEL_STATE, m.wParam, m.lParam);
        return 0;
    });
    map.On(UM_CHANNEL_STATE, [this](ui::Message& m) -> ui::LRESULT {
        if (m_pStrip && m_pDoc->GetUnitMode() <= 9) ui::PostMessage(m_pStrip.get(), UM_LINEBAR_1345, m.wParam, m.lParam);
        return 0;
    });
    map.On(UM_LINEBAR_FLAG, [this](ui::Message& m) -> ui::LRESULT {
        if (m_pStrip) ui::PostMessage(m_pStrip.get(), UM_LINEBAR_FLAG, m.wParam, 0);
        return 0;
    });
    map.On(UM_LINEBAR_VALUE, [this](ui::Message&) -> ui::LRESULT {
        if (m_pStrip) ui::PostMessage(m_pStrip.get(), UM_LINEBAR_VALUE, OptionValue(), 0);
        return 0;
    });
    // Sends the default bounds down the same road as a record from the link, so they are clamped
    // too. They are posted ahead of UM_CLOSE_ALL_POPUPS because under variant 1 that handler opens
    // the curve window, which takes the bounds stored by then.
    map.On(UM_DEFAULT_WINDOW_BOUNDS, [this](ui::Message&) -> ui::LRESULT {
        const bool variant1 = m_pDoc->IsHPXVariant(1);
        const int32_t v[4] = {variant1 ? 400 : 0, 80, variant1 ? 400 : 800, variant1 ? 400 : 480};
        std::string r(20, '\0');
        r[0] = char(kKindBounds);
        // The inverse of Le32: value k starts at byte 4 + 4k, low byte first, so a width of 400
        // puts 0x90 and 0x01 into bytes 12 and 13.
        for (int k = 0; k < 4; ++k)
            for (int b = 0; b < 4; ++b) r[size_t(4 + 4 * k + b)] = char((v[k] >> (8 * b)) & 0xFF);
        ui::PostMessage(m_pView, UM_HPX_WINDOW_COMMAND, 0, 0, std::make_unique<BytesPayload>(r));
        ui::PostMessage(m_pView, UM_CLOSE_ALL_POPUPS, 0, 0);
        return 0;
    });
}

// The strip was made by a function of its module, so it must be gone before the module is
// unloaded; otherwise its destructor code would no longer be there.
CCompactWindow::~CCompactWindow() {
    m_pCurves.reset();
    m_pStrip.reset();
    m_pStripModule.reset();
}

CCompactWindow* CompactWindowOf(QObject* view) {
    return ChildOf<CCompactWindow>(view);
}

uintptr_t CCompactWindow::OptionValue() const {
    const ObjConfigPtr& unit = m_pDoc->m_Config.m_spConfigDevice;
    return unit ? unit->GetByte(100) : 0;
}

// Null when the document has no main window or it is not a widget, hence the test at the callers.
QWidget* CCompactWindow::MainFrame() const { return qobject_cast<QWidget*>(m_pDoc->GetMainWindow()); }

void CCompactWindow::OnWindowRecord(const std::string& r) {
    const auto kind = uint8_t(r[0]);
    const bool flag = r[2] != 0;
    switch (kind) {
    case kKindBounds: {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->geometry() : QRect(0, 0, 800, 480);
        // Kept even while no curve window is open; ShowCurveWindow applies it later.
        m_rcBounds = mainparts::ClampWindowBounds(Le32(r, 4), Le32(r, 8), Le32(r, 12), Le32(r, 16), area);
        if (m_pCurves) {
            m_pCurves->setGeometry(m_rcBounds);
            m_pCurves->update();
        }
        break;
    }
    case kKindFull:
        // Flag set brings back the full screen with all channels, unset the compact window. The
        // main window is shown before the curve window is deleted, so there is no moment with
        // neither.
        if (flag) {
            m_pDoc->m_nAllChannels = 1;
            m_pDoc->m_ChannelData.m_nSelectedChannel = 0;
            m_pView->OnLayoutScreen(0);
            if (QWidget* main = MainFrame()) main->showMaximized();
            HideCurveWindow();
        } else {
            ShowCurveWindow();
        }
        m_pView->OnRefreshView(0);
        break;
    case kKindShow:
        // Remembered as well as applied, because a curve window opened later looks at it and stays
        // hidden when it is 0.
        m_nShow = flag ? 5 : 0;
        if (m_pCurves) {
            m_pCurves->setVisible(m_nShow != 0);
            if (m_pStrip) m_pStrip->setVisible(m_nShow != 0);
        } else if (QWidget* main = MainFrame()) {
            main->setVisible(m_nShow != 0);
        }
        break;
    case kKindLinkText:
        if (m_pCurves) m_pCurves->SetCaptionText(flag ? "VZK Enabled" : "VZK Disabled");
        break;
    default: break;
    }
}

void CCompactWindow::ShowCurveWindow() {
    // A second call while the window is open changes nothing, so callers need not check. While the
    // document is busy the request is dropped, not kept for later.
    if (m_pCurves || m_pDoc->m_nBusy.load() != 0) return;
    m_pCurves = std::make_unique<CDlgCurves>(m_pDoc, m_pView, nullptr);
    m_pCurves->setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    for (int k = 0; k < 3; ++k) {
        CCurveBase* panel = m_pView->Panel(k);
        // The slot gets the view's own display object, which the view goes on owning, or null for
        // a panel that is not loaded.
        m_pCurves->SetSlot(k, panel);
        if (panel) panel->m_bRunView = 1;
    }
    // Lets through bounds as small as the 1 x 1 that ClampWindowBounds can return.
    m_pCurves->setMinimumSize(1, 1);
    m_pCurves->setGeometry(m_rcBounds);
    m_pCurves->Create();
    m_pCurves->setGeometry(m_rcBounds);
    m_pCurves->raise();
    m_pCurves->show();

    // The strip is made once and then only hidden and shown. If the module or its function is
    // missing it stays null, the curve window works without it, and the next opening tries again.
    if (!m_pStrip) {
        if (!m_pStripModule) m_pStripModule = platform::Module::Load(kLineStatusBarModule);
        auto* make = m_pStripModule ? m_pStripModule->Function<ui::Dialog*()>(kGetLineStatusBar) : nullptr;
        if (make) m_pStrip.reset(make());
        if (m_pStrip) {
            m_pStrip->Create();
            // This message and the part text below carry addresses, so the document's language and
            // the view's text must still exist when the strip handles them.
            ui::PostMessage(m_pStrip.get(), UM_LINEBAR_LANGUAGE, ui::WPARAM(&m_pDoc->m_Language), 0);
            m_pStrip->setGeometry(0, 0, 800, 80);
            m_pStrip->raise();
            m_pStrip->show();
            ui::PostMessage(m_pStrip.get(), UM_LINEBAR_PART_TEXT, ui::WPARAM(&m_pView->PartText()), 0);
            ui::PostMessage(m_pStrip.get(), UM_LINEBAR_FLAG, WaitFlag(), 0);
            ui::PostMessage(m_pStrip.get(), UM_LINEBAR_VALUE, OptionValue(), 0);
        }
    } else {
        ui::PostMessage(m_pStrip.get(), UM_LINEBAR_VALUE, OptionValue(), 0);
        m_pStrip->show();
    }
    if (QWidget* main = MainFrame()) main->hide();
    m_bShown = true;
    // The last show record asked for hidden: both windows exist but stay off the screen until a
    // show record with the flag set.
    if (m_nShow == 0) {
        m_pCurves->hide();
        if (m_pStrip) m_pStrip->hide();
    }
}

// A channel group the quality system has not released yet waits for it.
uintptr_t CCompactWindow::WaitFlag() const { return (m_pDoc->m_nHPXReleased[0] == 0 || m_pDoc->m_nHPXReleased[1] == 0) ? 1 : 0; }

// The curve window is deleted, since a null m_pCurves is what lets ShowCurveWindow build a new
// one; the strip is kept for reuse.
void CCompactWindow::HideCurveWindow() {
    m_pCurves.reset();
    if (m_pStrip) m_pStrip->hide();
    m_bShown = false;
}

// Leaves the compact window for the full screen of one channel. The channel is set before the
// layout and the refresh, which run directly from here.
void CCompactWindow::OnCurveWindowSelect(int channel) {
    m_pView->PostToMainWindow(UM_SET_STATUS_BUTTONS, 0, 0);
    m_pDoc->m_nAllChannels = 0;
    m_pView->PostToMainWindow(UM_REFRESH_STATUS_BAR, 0, 0);
    m_pDoc->m_ChannelData.m_nSelectedChannel = channel;
    m_pView->OnLayoutScreen(2);
    if (QWidget* main = MainFrame()) main->showNormal();
    m_pView->OnRefreshView(1);
    HideCurveWindow();
    m_pView->update();
}

void CCompactWindow::OnCloseAllPopups() {
    QWidget* main = MainFrame();
    // Every window above the main window, the most recent first, is asked to close.
    for (QWidget* w = QApplication::activeModalWidget(); w && w != main; w = QApplication::activeModalWidget()) {
        // The compact windows themselves are not pop-ups, so the loop ends on reaching one.
        if (w == m_pCurves.get() || w == m_pStrip.get()) break;
        if (auto* dialog = qobject_cast<ui::Dialog*>(w)) dialog->EndDialog(ui::IDCANCEL);
        else w->close();
        if (QApplication::activeModalWidget() == w) break;  // it refused
    }
    // Variant 1 returns to the compact window; the refresh runs even if it was already open.
    if (m_pDoc->IsHPXVariant(1)) {
        ShowCurveWindow();
        m_pView->OnRefreshView(0);
    }
}

void CCompactWindow::OnRestoreMainScreen(int channel) {
    // The call toggles, so without the test it would open a menu that was closed.
    if (m_pView->MainMenu()) m_pView->ToggleMainMenu(0);
    if (m_pDoc->IsHPXLinkOn() && m_pDoc->m_nVariant != 4)
        if (CHPXLink* link = m_pDoc->Periphery() ? m_pDoc->Periphery()->HPXLink() : nullptr) link->QueueHPXStatus(131);
    m_pView->PostToMainWindow(UM_SET_STATUS_BUTTONS, 0, 0);
    m_pDoc->m_nAllChannels = 0;
    m_pView->PostToMainWindow(UM_REFRESH_STATUS_BAR, 0, 0);
    if (QWidget* main = MainFrame()) {
        // Only a hidden or minimised window is changed, so a maximised one keeps its size.
        if (main->isHidden() || main->isMinimized()) main->showNormal();
        main->raise();
        main->activateWindow();
    }
    HideCurveWindow();
    // 255 selects channel 0; another number is taken as it is, so 1 selects channel 1.
    m_pDoc->m_ChannelData.m_nSelectedChannel = channel == 255 ? 0 : channel;
    m_pView->OnLayoutScreen(2);
}
