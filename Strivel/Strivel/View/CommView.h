#pragma once

// The main view: draws the main screen (curve panels through the curve
// display objects, trend charts through TrendVZK, the result strip), owns
// those objects and their modules, turns the document's "a curve is stored"
// flag into at most two repaints a second, and runs a worker for the prompts
// the frame queues. Every handler and every paint runs on the GUI thread.
//
// Teardown order: timers stopped, the worker stopped and joined, then the
// display and trend objects deleted, then their modules unloaded.

#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Module.h"
#include "Platform/Ui/Messages.h"
#include "Platform/Ui/Timers.h"
#include "Shared/Contracts/CurveBase.h"
#include "Shared/Contracts/TrendBase.h"
#include "Strivel/Strivel/View/MainLayout.h"

class CCommDoc;
class CDlgCurves;
class CDlgMenu;
class CObjConfig;
class CObjConfigPostAnalysis;
class CPasswordCheck;

namespace ui {
class DeviceContext;
class Dialog;
}

class CCommView : public QWidget {
public:
    // Timer ids of the view.
    enum : int { kTimerRefresh = 4007 };
    static constexpr int kRefreshPeriodMs = 500;
    static constexpr int kWorkerSteps = 10;   // while the document is busy, the worker looks every ten steps of 10 ms
    static constexpr int kWorkerStepMs = 10;
    static constexpr int kWorkerIdleLimitMs = 60'000;  // bounds an idle wait that no item or stop ends
    static constexpr unsigned kNoChannel = 254;

    explicit CCommView(QWidget* parent = nullptr);
    ~CCommView() override;

    // The main window that every message outside the view goes to.
    void SetMainWindow(QObject* window) { m_pMainWindow = window; }
    // Start-up with the document; false when the trend module is missing
    // (the view then runs without refresh timer and trend charts).
    virtual bool OnInitialUpdate(CCommDoc* doc);
    // Stops timers and the worker; called by the frame before the document
    // closes, and by the destructor.
    void StopActivity();

    // The trend module's base name; tests name a missing one.
    std::string m_strTrendModule = kTrendModule;
    // Shows a message box; tests replace it.
    std::function<void(const QString& caption, const QString& text)> m_fnMessageBox;

    // Paints the whole main screen as the view would at `size` (the screen
    // picture and the tests): the layout runs for that size and back.
    QImage RenderMainScreen(QSize size);
    // The panel and trend areas of the last RenderMainScreen.
    CurvePanelRect RenderedPanel(int k) const { return m_RenderedPanel[size_t(k)]; }
    std::array<int32_t, 4> RenderedTrend(int k) const { return m_RenderedTrend[size_t(k)]; }

    // Handlers (also called directly by the view's own code).
    ui::LRESULT OnLayoutScreen(ui::WPARAM mode, ui::LPARAM = 0);
    ui::LRESULT OnRefreshView(ui::WPARAM recomputeColumns, ui::LPARAM = 0);
    ui::LRESULT OnCurveAreaChanged(ui::WPARAM completeExit, ui::LPARAM = 0);
    ui::LRESULT OnLoadCurveDisplays(uint8_t kind, uint8_t slot, ui::LPARAM panels);
    void OnTimer(int id);

    // State for the frame, the dispatcher and the tests.
    CCommDoc* Document() const { return m_pDoc; }
    int LayoutMode() const { return m_nLayoutMode; }
    int ScreenState() const { return m_nScreenState; }
    bool RefreshPending() const { return m_bRefreshPending; }
    bool RefreshTimerRunning() const { return m_Timers.IsRunning(kTimerRefresh); }
    bool WorkerRunning() const { return m_Worker.joinable(); }
    int Repaints() const { return m_nRepaints; }
    CCurveBase* Panel(int k) const { return m_pPanel[size_t(k)].get(); }
    CTrendBase* Trend(int k) const { return m_pTrend[size_t(k)].get(); }
    QRect ResultStripRect() const { return m_rcResultStrip; }
    QRect ResultBoxRect() const { return m_rcResultBox; }
    QRect CapabilityRect() const { return m_rcCapability; }
    void SetCapabilityStudyOpen(bool open) { m_bCapStudyOpen = open; }

    // ---- log comments, curve export and the screen picture (LogComments.cpp) ----
    ui::LRESULT OnAddLogComment(ui::WPARAM edit);
    ui::LRESULT OnExportCurve(ui::WPARAM kind);
    // Paints the main screen afresh into memory and writes it as a bitmap file.
    bool SaveScreenBitmap(const std::string& path);
    // The modal runs of these handlers; tests give their own.
    std::function<int(ui::Dialog& dialog)> m_fnRunDialog;
    std::function<bool(const QString& blankError, const QString& prompt, QString* value)> m_fnKeyboard;
    std::function<int(const QString& text, int type)> m_fnAsk;
    std::function<QString()> m_fnSaveFileName;

    // The status byte handed to a panel's Draw (0-based panel, selected channel).
    uint8_t PanelStatus(int panel, int channel) const;
    // The log player's curve window while it is open, else null.
    CDlgCurves* CurveWindow() const;
    // The status byte of a curve window slot (0 to 2) showing `channel`.
    uint8_t CurveWindowStatus(int slot, int channel) const;

    // ---- operator interactions (RequestRoad, Permissions, Tolerance, MouseActions,
    // MainMenu, Prompts, ResultBoxes) ----
    enum : int {
        kTimerLogout = 4000,
        kTimerToleranceHold = 1103,
        kTimerRegionHold = 4002,
        kTimerLogPlayer = 4003,
        kTimerAnimation = 4005,
        kTimerAnimationOnce = 4006,
        kTimerUpdaterWait = 4010,
    };
    static constexpr int kRegionHoldMs = 1000;
    static constexpr int kToleranceRepeatMs = 200;
    static constexpr int kUpdaterPollMs = 500;
    static constexpr double kToleranceEntryMax = 6500.0;

    // Configuration changes sent to the unit (the family of UM_CONFIG_CHANGED).
    ui::LRESULT OnConfigChanged(ui::WPARAM which, ui::LPARAM channel);
    ui::LRESULT OnSuspendChannelMode(ui::WPARAM bits, ui::LPARAM cycles);
    // Rights: the login prompt until somebody with the right is logged in.
    bool EnsurePermission(uint32_t mask, const QString& prompt);
    void PromptLogin(uint8_t kind, uint32_t mask, const QString& prompt);
    bool RunLoginDialog(uint8_t kind, uint32_t mask, const QString& prompt);
    bool CheckPasscode(uint32_t mask, const QString& prompt);
    void RestartLogoutTimer();
    void RefreshPermissions();
    int LogoutPeriodMs() const;
    // Tolerances on the trend charts and the regions on panel 1.
    void StepTolerance(int x, int y);
    void SetOverallTolerance(uint16_t tenths);
    void AcceptTolerance();
    void CancelTolerance();
    void RefreshTrends();
    void StepTrendLimits(bool up);
    void ApplyToleranceRecord(CObjConfigPostAnalysis& record);
    ui::LRESULT OnOpenToleranceEntry();
    ui::LRESULT OnOverallTolerance(ui::WPARAM action);
    ui::LRESULT OnNavBarValue(ui::WPARAM code, ui::LPARAM value);
    ui::LRESULT OnNavStep(ui::WPARAM step);
    ui::LRESULT OnSaveRestoreScreen(ui::WPARAM action, ui::LPARAM channel);
    ui::LRESULT OnStartAnimation(ui::WPARAM on);
    ui::LRESULT OnCheckUserLevel();
    // The machine type became `type`: displays and trends take it, machine
    // types 10 and 20 get their second and third trends, and a new type lays
    // the screen out afresh.
    ui::LRESULT OnUnitTypeChanged(uint8_t type);
    // The logic dropped the overlay: the kept display curve goes.
    ui::LRESULT OnReleaseOverlay();
    bool HitCornerButton(QPoint point) const;
    uint8_t ChannelsForUnitType() const;
    bool PercentageMode(const CObjConfigPostAnalysis& record) const;
    // The main menu and the prompts.
    void ToggleMainMenu(uint8_t fromStatusBar);
    ui::LRESULT OnMenuCommand(ui::WPARAM command, ui::LPARAM screen);
    CDlgMenu* MainMenu() const { return m_pMenu.get(); }
    ui::LRESULT OnClearCountersPrompt();
    ui::LRESULT OnShowWireToolInfo(ui::WPARAM kind, const std::string& record);
    ui::LRESULT OnShowLoggingInfo();
    ui::LRESULT OnWrongDaq();
    ui::LRESULT OnInputOverride();
    // Channel result boxes: shown one at a time, in the order they came.
    ui::LRESULT OnChannelResultLogin(ui::WPARAM channel, ui::LPARAM mode);
    ui::LRESULT OnChannelResult(ui::WPARAM channel, ui::LPARAM outputIndex);
    ui::LRESULT OnUsbUserLogin();
    bool ResultBoxOpen() const { return m_bResultBoxOpen; }
    // The top bar's part name, picture and parts mark (MainViewParts).
    std::string& PartText() { return m_strPartText; }
    std::string& PartPicture() { return m_strPartPicture; }
    int32_t& PartListMark() { return m_bPartListHover; }
    int LearnCount() const { return m_nLearnCount; }
    void PostToMainWindow(unsigned id, ui::WPARAM w = 0, ui::LPARAM l = 0) { PostToMain(id, w, l); }

    // The number pad of the tolerance entry; tests give their own.
    std::function<std::optional<double>(const QString& title, uint8_t decimals)> m_fnNumberPad;
    // The plain message box of the wire and tool information; tests give their own.
    std::function<void(const QString& text)> m_fnPlainBox;
    // Whether the updater's dialog is up (its named mutex exists); tests give their own.
    std::function<bool()> m_fnUpdaterOpen;
    uint16_t OverallToleranceCopy() const { return m_nOverallTolerance; }
    bool AnimationRunning() const { return m_Timers.IsRunning(kTimerAnimation); }
    const ui::TimerSet& Timers() const { return m_Timers; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void OnLButtonDown(QPoint point);
    void OnLButtonDblClk(QPoint point);
    void OnLButtonUp();
    void OnMouseMove(QPoint point);
    void OnInteractionTimer(int id);
    void ArmRegionEditing();
    void RegisterInteractionHandlers();
    void ShowNextResultBox();
    void RunChannelResult(uint8_t channel, uint8_t mode, uint8_t index, bool live);
    bool ResultLogin(uint32_t mask, bool live);
    int BigBox(const QString& caption, const QString& text);
    void resizeEvent(QResizeEvent* event) override;
    void Post(unsigned id, ui::WPARAM w = 0, ui::LPARAM l = 0);
    void PostToMain(unsigned id, ui::WPARAM w = 0, ui::LPARAM l = 0);

    // Paint entry and the painters.
    void OnDraw(ui::DeviceContext& dc);
    void DrawMainScreen(ui::DeviceContext& dc);
    // The refresh while the curve window is open: its slots get the curves.
    void FeedCurveWindow(CDlgCurves& window);
    void DrawPanels(ui::DeviceContext& dc, int channel, bool paused);
    void DrawTrends(ui::DeviceContext& dc, int channel, bool paused);
    void DrawResultStrip(ui::DeviceContext& dc, int channel);
    void DrawTopBar(ui::DeviceContext& dc);
    QImage& RenderImage(QSize size);
    void WorkerThread(std::stop_token stop);
    // Runs a prompt that the frame queued (kind 2: relearn prompt).
    virtual void OnUserInput(uint8_t kind, uint8_t value);

    void ApplyLayout(const mainscreen::LayoutResult& r);
    mainscreen::LayoutInput MakeLayoutInput(int mode) const;
    std::unique_ptr<CCurveBase> MakeDisplay(uint8_t kind);

    CCommDoc* m_pDoc = nullptr;
    QObject* m_pMainWindow = nullptr;
    std::unique_ptr<platform::Module> m_pTrendModule;
    std::array<std::unique_ptr<platform::Module>, 2> m_pCurveModule;  // kind 1 CurveVZK, kind 2 LVDTTrace
    // Objects before the modules that made them: members go in reverse order.
    std::array<std::unique_ptr<CCurveBase>, 3> m_pPanel;
    std::array<std::unique_ptr<CTrendBase>, 3> m_pTrend;
    std::array<int, 2> m_nLoadedKind{};
    int m_nLayoutMode = 0;
    int m_nScreenState = 0;
    int m_nClientWidth = 0;
    int m_nClientHeight = 0;
    uint8_t m_nUnitType = 0;
    uint8_t m_bTrendShown = 0;
    uint8_t m_bTrendExit = 0;
    bool m_bRefreshPending = false;
    bool m_bCapStudyOpen = false;
    bool m_bInPaint = false;
    int m_nLearnCount = 5;
    int m_nRepaints = 0;
    int32_t m_nCaptureType = 0;
    QRect m_rcResultStrip, m_rcResultBox, m_rcCapability, m_rcPartList;
    std::string m_strPartText;
    std::array<CurvePanelRect, 3> m_RenderedPanel{};
    std::array<std::array<int32_t, 4>, 3> m_RenderedTrend{};
    // The images RenderMainScreen paints into, in turn: one that no caller
    // holds any more is painted again instead of a new one being made, as a
    // window's backing store is.
    std::array<QImage, 2> m_RenderImages;
    // Interaction state.
    uint8_t m_bHoldReleased = 1;
    uint8_t m_bHoldPending = 0;
    uint8_t m_bToleranceHeld = 0;
    QPoint m_ptToleranceHold;
    int32_t m_bPartListHover = 0;
    QRect m_rcProcessUnstable;
    std::string m_strPartPicture;
    uint16_t m_nBaseValueCopy = 0;
    uint16_t m_nOverallTolerance = 0;
    int m_nSavedLayout = 0;
    int m_nSavedChannel = 254;
    uint8_t m_bScreenSaved = 0;
    uint8_t m_bDriveLogin = 0;
    bool m_bResultBoxOpen = false;
    struct PendingResult {
        uint8_t channel, mode, index;
        bool live;  // through the frame (login by name, bar code or drive), or the older road
    };
    std::vector<PendingResult> m_PendingResults;
    CPasswordCheck* m_pResultLogin = nullptr;
    std::unique_ptr<CDlgMenu> m_pMenu;
    ui::TimerSet m_Timers;
    ui::TaskQueue* m_pWorkerTasks;  // what the worker hands to the GUI thread
    std::jthread m_Worker;
};
