/*
 * Builds the main window, with the log pane on top, the view in the middle and the bottom bars
 * below, and ties them together through messages. The constructor fills one message map; its
 * handlers either change a child widget, call the document or post on to the view. The document
 * may be null, so the handlers test it before use. Status bar and log toolbar show the document's
 * channel data and change only when a refresh is asked for.
 */
#include "MainFrame.h"

#include <QVBoxLayout>

#include "Strivel/Strivel/Frame/LogPane.h"

#include "Platform/Trace.h"
#include "Platform/Ui/ActiveView.h"
#include "Shared/Cmd/CmdBase.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/Frame/SVStatusBar.h"
#include "Strivel/Strivel/View/LogToolbar.h"
#include "Strivel/Strivel/View/StrivelView.h"

#ifndef STRIVEL_VERSION
// Used when the build defines no version; the window title then shows this word.
#define STRIVEL_VERSION "Unknown"
#endif

namespace {

// A process warning's built-in text, used when the language table has none for the id.
struct Warning {
    int id;
    const char* text;
};
constexpr Warning kWarnings[] = {
    {595, "Received Extra Tool Capture Pulse"},
    {596, "Received Extra Firing Pulse"},
    {597, "Duplicate Curve Missing Tool Pulse"},
    {598, "Received Home Pulse But Missing Tool Pulse"},
    {599, "Missing Tool Pulse Before Curve"},
    {600, "Missing Home Pulse"},
    {601, "Received Firing Pulse But No Curve Data"},
    {605, "Logging stopped, low disk space"},
    {664, "User log reached maximum cycles. User logging stopped."},
    {665, "Duplicate Curve Missing Tool Capture"},
    {666, "Duplicate Curve Missing Firing Pulse"},
    {667, "Missing Tool Capture Before Curve"},
    {668, "Missing Firing Pulse Before Curve"},
    {2008, "Part Profile not compatible with this version"},
};
// The command for the log toolbar's start/stop button. It is sent from here only while logging
// runs, since the same command would otherwise start it.
constexpr int kStartStopLogging = 1079;

}  // namespace

CMainFrame::CMainFrame(CCommDoc* doc) : m_pDoc(doc) {
    setWindowFlag(Qt::FramelessWindowHint, true);
    setGeometry(0, 0, kWidth, kHeight);
    setMinimumSize(kWidth, kHeight);
    m_pLayout = new QVBoxLayout(this);
    m_pLayout->setContentsMargins(0, 0, 0, 0);
    m_pLayout->setSpacing(0);
    // The view comes before the two bars because both are given it as their target. It alone gets
    // a stretch factor, so it takes the height the bars leave.
    m_pView = new CStrivelView(this);
    m_pView->SetMainWindow(this);
    m_pStatusBar = new CSVStatusBar(this);
    m_pStatusBar->SetTarget(m_pView);
    m_pLogPane = new CLogPane(this, doc, m_pView);
    m_pLayout->addWidget(m_pLogPane, 0);
    m_pLayout->addWidget(m_pView, 1);
    m_pLayout->addWidget(m_pStatusBar, 0);

    m_fnShowOnce = [this](const QString& caption, const QString& text) {
        CBigMessageBox box(0, this);
        box.ShowOnce(caption, text, 1, false);
    };

    ui::MessageMap& map = ui::MessageMap::Of(this);
    // These messages are answered with 0 and change nothing in the frame.
    auto nothing = [](ui::Message&) -> ui::LRESULT { return 0; };
    for (unsigned id : {UM_FRAME_NOTICE_1131, UM_FRAME_NOTICE_1246, UM_SCREEN_NOTICE, UM_BATCH_BARCODES_DONE,
                        UM_FRAME_NOTICE_1282, UM_LANGUAGE_TABLE})
        map.On(id, nothing);
    // lParam selects the kind of request: 1004 stores the screen mode and posts it to the view,
    // 1002 shows or hides the log pane with wParam as its flag. Other values are ignored.
    map.On(UM_SHOW_SCREEN, [this](ui::Message& m) -> ui::LRESULT {
        if (m.lParam == 1004) {
            m_nScreenModeValue = int32_t(m.wParam);
            ui::PostMessage(m_pView, UM_LAYOUT_SCREEN, m.wParam, 0);
        } else if (m.lParam == 1002) {
            OnShowLogPane(m.wParam);
        }
        return 0;
    });
    map.On(UM_VIEW_INITIALIZED, [this](ui::Message&) -> ui::LRESULT {
        m_bViewReady = 1;
        return 0;
    });
    map.On(UM_REFRESH_STATUS_BAR, [this](ui::Message&) -> ui::LRESULT {
        RefreshStatusBar();
        return 0;
    });
    map.On(UM_REFRESH_LOG_TOOLBAR, [this](ui::Message&) -> ui::LRESULT {
        m_pLogPane->Refresh();
        // The title names the viewed log, so it is renewed along with the toolbar.
        UpdateWindowTitle();
        return 0;
    });
    map.On(UM_PROCESS_WARNING, [this](ui::Message& m) -> ui::LRESULT {
        OnProcessWarning(int(m.wParam));
        return 0;
    });
    map.On(UM_LOG_TOOLBAR_COMMAND, [this](ui::Message& m) -> ui::LRESULT {
        if (m_pDoc) m_pDoc->OnLogCommand(int(m.lParam), 0xFF);
        return 0;
    });
    map.On(UM_SET_LOG_MODE_FLAG, [this](ui::Message& m) -> ui::LRESULT {
        m_nLogModeValue = int32_t(m.lParam);
        // Before the pane has been shown for the first time, only the value is kept.
        if (m_bLogPaneMade) m_pLogPane->Refresh();
        return 0;
    });
    // Goes to the document's first view, which need not be m_pView, with both parameters cut to
    // their low byte. Without a document or a view it is dropped.
    map.On(UM_CHANNEL_RESULT_FRAME, [this](ui::Message& m) -> ui::LRESULT {
        if (QObject* v = m_pDoc ? m_pDoc->GetFirstView() : nullptr)
            ui::PostMessage(v, UM_CHANNEL_RESULT_LOGIN, m.wParam & 0xFF, m.lParam & 0xFF);
        return 0;
    });
    map.On(UM_INPUT_WAIT, [this](ui::Message& m) -> ui::LRESULT {
        if (QObject* v = m_pDoc ? m_pDoc->GetFirstView() : nullptr) ui::PostMessage(v, UM_SHOW_INPUT_WAIT, m.wParam & 0xFF, 0);
        return 0;
    });
    map.On(UM_QUEUE_RELEARN_PROMPT, [this](ui::Message& m) -> ui::LRESULT {
        // The request is only queued here and is not answered by this handler.
        if (m_pDoc) m_pDoc->m_UserInput.enqueue(stUserInput{2, uint8_t(m.wParam & 0xFF), 0});
        return 0;
    });
    // Both bars show the channel pair, so the two must be switched together.
    map.On(UM_SET_STATUS_BUTTONS, [this](ui::Message& m) -> ui::LRESULT {
        m_pStatusBar->m_bChannelPair = m.wParam == 1 ? 1 : 0;
        m_pLogPane->SetChannelPair(m.wParam == 1);
        RefreshStatusBar();
        return 0;
    });
    map.On(UM_UPDATE_DRIVE, [this](ui::Message& m) -> ui::LRESULT {
        m_pStatusBar->Control(CSVStatusBar::IDC_USB)->setVisible(m.wParam != 0);
        return 0;
    });
    map.On(UM_SET_WINDOW_MODE, [this](ui::Message& m) -> ui::LRESULT {
        OnSetWindowMode(unsigned(m.wParam));
        return 0;
    });
    map.On(UM_SET_FRAME_FLAG, [this](ui::Message& m) -> ui::LRESULT {
        m_nUnitMode = uint8_t(m.wParam & 0xFF);
        return 0;
    });
    map.On(UM_SET_STATUS_BAR_LANGUAGE, [this](ui::Message& m) -> ui::LRESULT {
        // wParam carries the address of a language table, so the table must still exist when a
        // posted message is handled.
        m_pStatusBar->SetLanguage(reinterpret_cast<const CLanguageTable*>(m.wParam));
        RefreshStatusBar();
        return 0;
    });
    map.On(UM_SET_LOG_TOOLBAR_LANGUAGE, [this](ui::Message& m) -> ui::LRESULT {
        m_pLogPane->SetLanguage(reinterpret_cast<void*>(m.wParam));
        return 0;
    });
    map.On(UM_SHOW_CONNECT_BUTTON, [this](ui::Message& m) -> ui::LRESULT {
        m_pStatusBar->Control(CSVStatusBar::IDC_LOGIN)->setVisible(m.wParam == 1);
        return 0;
    });
    map.On(UM_OPEN_REMOTE_LOG, [this](ui::Message&) -> ui::LRESULT {
        ui::PostMessage(m_pView, UM_OPEN_REMOTE_LOG, 1, 0);
        return 0;
    });
    map.On(UM_USER_CHANGED, [this](ui::Message& m) -> ui::LRESULT {
        m_pStatusBar->Control(CSVStatusBar::IDC_MENU)->setVisible(m.wParam == 0);
        return 0;
    });
    map.On(UM_MENU_CLOSED, [this](ui::Message&) -> ui::LRESULT {
        m_pStatusBar->Control(CSVStatusBar::IDC_MENU)->setEnabled(true);
        return 0;
    });
    // The learn and failure prompts: modal boxes whose answers go to the logic.
    map.On(UM_LEARN_RESULT, [this](ui::Message& m) -> ui::LRESULT {
        if (m_pDoc) m_pDoc->OnLearnResult(uint8_t(m.wParam), uint8_t(m.lParam));
        return 0;
    });
    map.On(UM_PROCESS_DEVIATION, [this](ui::Message& m) -> ui::LRESULT {
        if (m_pDoc) m_pDoc->OnProcessDeviation(uint8_t(m.wParam));
        return 0;
    });
    map.On(UM_REMOTE_MODE, [this](ui::Message& m) -> ui::LRESULT {
        // Only 0 and 1 are modes; other values leave the toolbar as it is.
        if (m.wParam == 0 || m.wParam == 1) m_pLogPane->Toolbar()->SetRemoteMode(m.wParam == 1);
        return 0;
    });
    map.On(UM_LOG_PLAYER_STATE, [this](ui::Message& m) -> ui::LRESULT {
        OnLogPlayerState(m.wParam, m.lParam);
        return 0;
    });
    map.On(UM_SHOW_COMMENT_BUTTON, [this](ui::Message& m) -> ui::LRESULT {
        m_pLogPane->Toolbar()->GetDlgItem(CLogToolbar::kComment)->setVisible(m.wParam == 1);
        return 0;
    });
    // Adds the handlers for the region and tolerance bars to the same map.
    RegisterPaneHandlers();
    ui::SetActiveView(m_pView);
    UpdateWindowTitle();
}

// The view is a child widget and is deleted only after this body has run. Its activity is stopped
// here while the frame it refers to is still whole. The active view is cleared only if it is this
// one, so another window's view stays active.
CMainFrame::~CMainFrame() {
    if (ui::ActiveView() == m_pView) ui::SetActiveView(nullptr);
    if (m_pView) m_pView->StopActivity();
}

void CMainFrame::RefreshStatusBar() {
    m_pStatusBar->SetDataSource(m_pDoc ? &m_pDoc->m_ChannelData : nullptr);
    m_pStatusBar->Refresh();
}

// Changing a window flag hides a Qt window, so show() has to follow. The position is read
// beforehand and kept, while the size goes back to the panel's.
void CMainFrame::SetCaption(bool on) {
    const QRect g = geometry();
    setWindowFlag(Qt::FramelessWindowHint, !on);
    // With a caption the window keeps the panel's size inside its frame, so
    // that on the panel itself (no window manager, no frame) the log toolbar
    // and the status bar stay on the screen.
    setMinimumSize(kWidth, kHeight);
    if (on) setGeometry(g.x(), g.y(), kWidth, kHeight);
    show();
}

void CMainFrame::OnShowLogPane(ui::WPARAM flag) {
    // Flag 1 always shows the pane; other flags toggle it, hiding it when it is shown and showing
    // it when it is not. isHidden() looks at the pane's own state, so the answer does not depend
    // on the frame being visible.
    if (m_bLogPaneMade && !m_pLogPane->isHidden() && flag != 1) {
        m_pLogPane->hide();
        ui::PostMessage(m_pView, UM_SET_SCREEN_STATE, 0, 0);
        return;
    }
    if (!m_bLogPaneMade) m_pLogPane->Toolbar()->SetDataSource(m_pDoc ? &m_pDoc->m_ChannelData : nullptr);
    m_bLogPaneMade = 1;
    ui::PostMessage(m_pView, UM_SET_SCREEN_STATE, 1, 0);
    m_pLogPane->show();
    m_pLayout->activate();
    update();
}

// With w at 1, l is a new pane height, and zero or less gives the normal 49. With w at 0, l names
// an event of the log player. Other values of w do nothing.
void CMainFrame::OnLogPlayerState(ui::WPARAM w, ui::LPARAM l) {
    CLogToolbar* bar = m_pLogPane->Toolbar();
    if (w == 1) {
        m_pLogPane->SetHeight(int(l));
        m_pLayout->activate();
        return;
    }
    if (w != 0) return;
    switch (l) {
    case 0:
        bar->OnPlayerClosed();
        // Takes the pane back to the bar's first row, which puts the player's row out of sight.
        m_pLogPane->SetHeight(CLogPane::kHeight);
        m_pLayout->activate();
        m_pView->update();
        break;
    case 1: bar->OnPlayerOpened(); break;
    case 2:
        // The end of the log: auto advance stops. A step past the end by
        // hand, with auto advance off, must not switch it on.
        if (bar->AutoAdvance()) bar->ToggleAutoAdvance();
        bar->UncheckAutoAdvance();
        break;
    case 10: bar->UncheckPlayerBoxes(); break;
    case 11: bar->Refresh(); break;
    default: break;
    }
}

// Mode 0 is the log player's window with a caption, 10 only adds the caption, and 1 to 4 mark the
// status bar without touching the frame. The rest, such as 5 or 11, goes back to the frameless
// panel.
void CMainFrame::OnSetWindowMode(unsigned mode) {
    if (mode == 0) {
        SetCaption(true);
        UpdateWindowTitle();
        m_pLogPane->Toolbar()->SetLogPlayerForm();
        m_nCaptionMode = 1;
        m_pStatusBar->m_nWindowMode = 1;
    } else if (mode <= 4) {
        m_pStatusBar->m_nWindowMode = 1;
    } else if (mode == 10) {
        SetCaption(true);
        m_nCaptionMode = 1;
    } else {
        SetCaption(false);
        m_nCaptionMode = 0;
        m_pStatusBar->m_nWindowMode = 0;
    }
}

// Takes the steps in a fixed order: stop logging if the warning calls for it, ask for the main
// screen, show the text, then cancel a wait. An id of 0 means no warning.
void CMainFrame::OnProcessWarning(int id) {
    if (id == 0) return;
    const CLanguageTable* table = m_pDoc ? &m_pDoc->m_Language : nullptr;
    const std::string caption = LanguageText(table, 594, "Process Warning");
    std::string fixed;
    // An id missing from the list, such as 144, leaves this text empty, so its wording can only
    // come from the language table.
    for (const Warning& w : kWarnings)
        if (w.id == id) fixed = w.text;
    const std::string text = LanguageText(table, id, fixed);
    if ((id == 605 || id == 664) && m_pDoc && m_pDoc->m_ChannelData.m_bLogging) m_pDoc->OnLogCommand(kStartStopLogging, 0xFF);
    // The main screen is restored only in these unit modes; in mode 15, for example, the current
    // screen stays.
    if (m_nUnitMode < 10 || m_nUnitMode == 21 || m_nUnitMode == 22) ui::PostMessage(m_pView, UM_RESTORE_MAIN_SCREEN, 0, 0);
    m_fnShowOnce(QString::fromUtf8(caption), QString::fromUtf8(text));
    if (id == 2008 || id == 605 || !m_pDoc) return;
    // Only this warning has a follow-up: once the message function has returned, the wait on the
    // selected channel is cancelled.
    if (id == 144) {
        const int c = m_pDoc->m_ChannelData.m_nSelectedChannel;
        m_pDoc->SendCommand(std::make_shared<CCmdMode>(MODE_WAIT_CANCEL, uint8_t(c)));
    }
}

std::string CMainFrame::GetProgramVersion() { return STRIVEL_VERSION; }

std::string CMainFrame::WindowTitle() const { return windowTitle().toStdString(); }

// Two versions can appear: the running program's comes first, and the one stored for the viewed
// log follows its name in brackets. Without a viewed log the title ends after the first.
void CMainFrame::UpdateWindowTitle() {
    const bool player = m_pDoc && m_pDoc->m_bLogPlayerRunning;
    std::string title = player ? "Strivel900 Log Player - Version " : "Strivel900 Log Viewer - Version ";
    title += GetProgramVersion();
    if (m_pDoc && !m_pDoc->m_strViewedLogSet.empty()) {
        title += " - Log file name: " + m_pDoc->m_strViewedLogSet;
        title += " (Version " + m_pDoc->m_strLogProgramVersion + ")";
    }
    setWindowTitle(QString::fromStdString(title));
}
