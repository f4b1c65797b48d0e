#pragma once

// The production status bar at the bottom of the main screen: the main menu
// button, the current channel's counts, the clear-counts, log-in and logging
// pictures, the log comment of the shown curve and the USB button. Its
// controls only post messages to the main view, which acts on them.

#include <QWidget>

#include <map>
#include <string>

#include "Shared/Contracts/ChannelDataBlock.h"
#include "Shared/Dialogs/LanguageTable.h"

class QLabel;
class QPushButton;

class CSVStatusBar : public QWidget {
public:
    // Control numbers of the bar.
    enum : int {
        IDC_MENU = 1241,
        IDC_PICTURE_GOOD = 1165,
        IDC_COUNT_GOOD = 1058,
        IDC_PICTURE_BAD = 1166,
        IDC_COUNT_BAD = 1054,
        IDC_CLEAR_COUNTS = 1133,
        IDC_COUNT_TOTAL = 1050,
        IDC_LOGIN = 1129,
        IDC_LOGGING = 1168,
        IDC_COMMENT = 1118,
        IDC_EXTRA_ICON = 1114,
        IDC_USB = 1131,
        IDC_NAV_STEP = 1171,
    };
    static constexpr int kHeight = 50;

    explicit CSVStatusBar(QWidget* parent = nullptr);

    // Where the bar's clicks are posted (the main view).
    void SetTarget(QObject* view) { m_pTarget = view; }
    void SetDataSource(CChannelDataBlock* data) { m_pData = data; }
    void SetLanguage(const CLanguageTable* table) { m_pLanguage = table; }
    void Refresh();

    // The comment code's name, the comment text and the part summary, one to a line.
    static std::string CurveCommentText(const CLanguageTable* table, int code, const std::string& text,
                                        const std::string& partSummary);
    // The part's components, one line each ("Wire: W1"), from the part-profile
    // records of the log set shown for channel group `group` (0 or 1); empty
    // without those records or without a component text.
    std::string BuildPartSummary(int group) const;

    QWidget* Control(int id) const;
    QString ControlText(int id) const;

    uint8_t m_bChannelPair = 0;
    uint8_t m_nWindowMode = 0;
    uint8_t m_bExtraIconShown = 0;

private:
    QLabel* AddLabel(int id, int x, int width);
    void SetPicture(int id, int bitmap);

    QObject* m_pTarget = nullptr;
    CChannelDataBlock* m_pData = nullptr;
    const CLanguageTable* m_pLanguage = nullptr;
    std::map<int, QWidget*> m_controls;
    std::map<int, int> m_shownPicture;  // control -> the picture it was last given by SetPicture
};
