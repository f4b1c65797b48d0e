#pragma once

// The main view's small windows: the "Waiting for" machine-input dialog, the
// acquisition box information, the HPX command log, the process-unstable
// help pictures and the picture window.

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Ui/Dialog.h"

class CObjConfigContainer;

// The size a picture is shown at: as it is when it fits `fit` (width and
// height at most), else scaled by min(box.w / w, box.h / h), truncated.
QSize FitPicture(QSize picture, QSize fit, QSize box);

class CDlgInputReset : public ui::Dialog {
public:
    enum : int { IDC_WAITING = 1123, IDC_INPUT1 = 1119, IDC_OVERRIDE = 1183 };
    enum : int { kTimerBeep = 1000, kTimerFirstBeep = 1001, kTimerInputs = 1002, kTimerOverride = 1003,
                 kTimerForeground = 1004 };

    explicit CDlgInputReset(QWidget* parent = nullptr);

    uint8_t m_bSound = 0;
    std::function<void()> m_fnBeep;          // the view's sounder
    uint8_t m_bOverrideAllowed = 0;
    const uint8_t* m_pWaiting = nullptr;     // the document's four input-waiting bytes
    QObject* m_pView = nullptr;              // gets UM_INPUT_OVERRIDE
    std::function<bool()> m_fnUpdaterOpen;   // the updater's dialog is up: stay behind it

    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
    void OnTimer(int id) override;
    void ShowOverride();
};

class CDlgVexumDAQ : public ui::Dialog {
public:
    enum : int { IDC_DEBUG_LOGGING = 1249, IDC_SHOW_EXCEPT_DATA = 1250, IDC_SHOW_ERRORS = 1251, IDC_LIST = 1252 };
    static constexpr uint8_t kItemDebugLogging = 45;

    explicit CDlgVexumDAQ(QWidget* parent = nullptr);

    CObjConfigContainer* m_pConfigContainer = nullptr;
    uint8_t m_nDebugLogging = 0;  // 0 or 2

    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
};

class CDlgHPXInfo : public ui::Dialog {
public:
    enum : int { IDC_LIST = 1248 };

    explicit CDlgHPXInfo(QWidget* parent = nullptr);

    // Newest first.
    std::vector<QString> Lines() const;
    void OnCommand(int id) override;
};

class CDlgProcessUnstable : public ui::Dialog {
public:
    enum : int { IDC_PREVIOUS = 1199, IDC_NEXT = 1200, IDC_PICTURE = 1184 };
    static constexpr QSize kBox{500, 375};

    explicit CDlgProcessUnstable(QWidget* parent = nullptr);

    std::filesystem::path m_strFolder;  // set before Create
    std::vector<std::string> m_Pictures;
    uint8_t m_nIndex = 0;

    // The pictures of the folder: the lines of ProcessUnstable.txt that name
    // an existing file, in file order, else ProcessUnstable*.jpg sorted
    // without regard to case.
    static std::vector<std::string> ListPictures(const std::filesystem::path& folder);
    QSize ShownSize() const { return m_Shown; }
    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
    void OnClose() override;
    void ShowPicture();
    void UpdateButtons();
    void Closed();

    QSize m_Shown;
};

class CDlgImage : public ui::Dialog {
public:
    enum : int { IDC_PICTURE = 1184 };

    explicit CDlgImage(QWidget* parent = nullptr);

    std::filesystem::path m_strPath;  // set before DoModal
    QSize ShownSize() const { return m_Shown; }

protected:
    bool OnInitDialog() override;

    QSize m_Shown;
};
