#pragma once

// The updater's window: a warning, the progress bar and, at the end, Close.
// The sequence runs on a worker thread that reports through window messages.

#include <QString>

#include "Platform/Thread.h"
#include "Platform/Ui/Dialog.h"
#include "StrivelUpdate/SystemUpdater.h"

class CStrivelUpdateDlg : public ui::Dialog {
    Q_OBJECT
public:
    enum : int { IDC_TEXT = 1000, IDC_PROGRESS = 1002 };
    static constexpr unsigned UM_START = ui::WM_USER + 1;
    static constexpr unsigned UM_STEP = ui::WM_USER + 2;
    static constexpr unsigned UM_MESSAGE = ui::WM_USER + 3;
    static constexpr unsigned UM_DONE = ui::WM_USER + 4;

    using ShowMessage = std::function<void(const QString& title, const QString& text)>;
    CStrivelUpdateDlg(UpdaterPaths paths, maintenance::Host host, ShowMessage show);
    ~CStrivelUpdateDlg() override;

    bool Finished() const { return m_bFinished; }
    bool Succeeded() const { return m_bSucceeded; }

protected:
    bool OnInitDialog() override;

private:
    UpdaterPaths m_paths;
    maintenance::Host m_host;
    ShowMessage m_show;
    platform::Thread m_worker;
    bool m_bFinished = false;
    bool m_bSucceeded = false;
};
