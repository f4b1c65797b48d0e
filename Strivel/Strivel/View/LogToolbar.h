#pragma once

// The log toolbar of the top docking pane: opening and closing log files,
// starting and stopping manual logging, pausing the curve display, stepping
// through the curves of the live list or of an open log file, jumping to a
// curve, commenting the displayed curve and, in log-player mode, driving the
// log player. It decides nothing itself: every button posts its message to
// the main window or the main view, and Refresh reads the document's state.

#include <cstdint>
#include <functional>

#include "Shared/Contracts/ChannelDataBlock.h"
#include "Shared/Dialogs/DlgLangBase.h"

class QLabel;

class CLogToolbar : public CDlgLangBase {
public:
    // Control numbers of the bar.
    enum : int {
        kFirst = 1082, kPrevious = 1083, kNext = 1086, kLast = 1088,
        kPause = 1081, kLogging = 1079, kOpen = 1078, kJump = 1300, kComment = 1301,
        kPlayer = 1176, kCounter = 1091, kSendRun = 1177, kSendLearn = 1183,
        kAutoAdvance = 1178, kPeriod = 1179, kSeconds = 1181, kAutoLoop = 1180, kAutoSendRun = 1182,
    };
    // Pictures of the step buttons (ImageRes).
    static constexpr int kPictureFirst = 5035, kPicturePrevious = 5046, kPictureNext = 5045, kPictureLast = 5044;
    // The player menu's unit kinds and the player kinds they give.
    enum : int { kMenuKRM = 32773, kMenuTDM = 32774 };
    enum : int { kPlayerOwnKind = 10, kPlayerKRM = 11, kPlayerTDM = 12 };

    // `mainWindow` gets the toolbar commands, `view` the others.
    CLogToolbar(QWidget* parent, QObject* mainWindow, QObject* view);

    // The document's curve lists and marks; null: the default captions.
    void SetDataSource(CChannelDataBlock* data) { m_pData = data; }
    void SetChannelPair(bool on) { m_bChannelPair = on ? 1 : 0; }
    void SetLogPlayerMode(bool on) { m_bLogPlayerMode = on ? 1 : 0; }
    void SetPlayerOpen(bool open) { m_bPlayerOpen = open ? 1 : 0; }
    bool LogPlayerMode() const { return m_bLogPlayerMode != 0; }
    bool PlayerOpen() const { return m_bPlayerOpen != 0; }
    bool RemoteMode() const { return m_bRemoteMode != 0; }
    // The log-player form: the player button and its unit kind menu in
    // place of the pause button, the logging button opening remote logs.
    void SetLogPlayerForm();
    // The player was closed: its button offers to open it again, the player
    // controls are usable and auto advance is off.
    void OnPlayerClosed();
    void OnPlayerOpened();
    // Auto advance switched as by its check box.
    void ToggleAutoAdvance();
    void UncheckPlayerBoxes();
    void UncheckAutoAdvance() { SetCheck(kAutoAdvance, false); }
    void SetRemoteMode(bool on);
    void EnablePlayerControls(bool disable);
    void Refresh();
    void ApplyLanguage() override;

    uint8_t AutoAdvance() const { return m_bAutoAdvance; }

    // The player menu: the chosen command (kMenuKRM, kMenuTDM) or 0 when
    // none was chosen. Tests replace it.
    std::function<int(QWidget* button)> m_fnChoosePlayerKind;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Press(int id);
    void SetButtonText(int id, int number, const char* text);
    void SetCheck(int id, bool on);
    QWidget* Item(int id) const { return GetDlgItem(id); }

    QObject* m_pMainWindow;
    QObject* m_pView;
    CChannelDataBlock* m_pData = nullptr;
    uint8_t m_bChannelPair = 0;
    uint8_t m_bPlayerOpen = 0;
    uint8_t m_bAutoAdvance = 0;
    uint8_t m_bLogPlayerMode = 0;
    uint8_t m_bAutoSendRun = 0;
    uint8_t m_bRemoteMode = 0;
};
