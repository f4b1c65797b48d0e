#pragma once

// The operator program's main window: fills the 800 x 480 touch screen
// without caption, holds the main view over the production status bar, and
// answers the private messages by which the document, the view and the
// bars change what it shows. Window modes 0 and 10 give it a caption and
// 810 x 520.

#include <QWidget>

#include <functional>
#include <string>

#include "Platform/Ui/Messages.h"

class CCommDoc;
class CStrivelView;
class CDlgNavBar;
class CDlgOverallToleranceBar;
class CSVStatusBar;
class QVBoxLayout;

class CMainFrame : public QWidget {
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 480;

    explicit CMainFrame(CCommDoc* doc);
    ~CMainFrame() override;

    CStrivelView* View() const { return m_pView; }
    CSVStatusBar* StatusBar() const { return m_pStatusBar; }
    class CLogPane* LogPane() const { return m_pLogPane; }
    // The log pane is made on its first request and then shown and hidden.
    bool LogPaneMade() const { return m_bLogPaneMade != 0; }
    bool ViewReady() const { return m_bViewReady != 0; }
    bool CaptionMode() const { return m_nCaptionMode != 0; }
    uint8_t UnitMode() const { return m_nUnitMode; }
    std::string WindowTitle() const;

    // The touch message box of process warnings; tests replace it.
    std::function<void(const QString& caption, const QString& text)> m_fnShowOnce;

    // The bottom place: the status bar, or the region editing bar or the
    // overall tolerance bar while the operator edits.
    CDlgNavBar* NavBar() const { return m_pNavBar; }
    CDlgOverallToleranceBar* ToleranceBar() const { return m_pToleranceBar; }
    bool StatusPaneShown() const { return m_bStatusPaneShown != 0; }

    static std::string GetProgramVersion();
    void UpdateWindowTitle();

private:
    void OnSetWindowMode(unsigned mode);
    void OnShowLogPane(ui::WPARAM flag);
    void OnLogPlayerState(ui::WPARAM w, ui::LPARAM l);
    void OnProcessWarning(int textId);
    void SetCaption(bool on);
    void RefreshStatusBar();
    void RegisterPaneHandlers();
    void ShowBottomPane();
    CDlgNavBar* EnsureNavBar();

    CCommDoc* m_pDoc;
    CStrivelView* m_pView = nullptr;
    CSVStatusBar* m_pStatusBar = nullptr;
    CDlgNavBar* m_pNavBar = nullptr;
    CDlgOverallToleranceBar* m_pToleranceBar = nullptr;
    class CLogPane* m_pLogPane = nullptr;
    QVBoxLayout* m_pLayout = nullptr;
    int32_t m_nLogModeValue = 0;
    int32_t m_nScreenModeValue = 0;
    uint8_t m_bViewReady = 0;
    int32_t m_bStatusPaneShown = 1;
    uint8_t m_nUnitMode = 1;
    uint8_t m_nCaptionMode = 0;
    uint8_t m_bLogPaneMade = 0;
};
