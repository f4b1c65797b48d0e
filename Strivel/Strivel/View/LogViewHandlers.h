#pragma once

// The main view's handlers of the log set and log player requests: the
// open-log-file request of the log toolbar (choose a set, open it for
// viewing) and the log player's commands with the advance timer that steps
// to the next curve. A child of the view, made when the view gets its document.

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "Strivel/Strivel/Document/LogSetViewing.h"

class CCommDoc;

class CLogViewHandlers : public QObject {
public:
    CLogViewHandlers(QObject* view, CCommDoc* doc);

    // The choice of a log set; the default asks with a file dialog in the log folders.
    void SetChooser(CLogSetViewing::ChooseFn choose) { m_fnChoose = std::move(choose); }
    CLogSetViewing& Viewing() { return *m_pViewing; }
    const QTimer& AdvanceTimer() const { return m_Advance; }
    // The file-open dialog of viewer mode (start folder; empty: the dialog's
    // own default), answering the chosen path or empty. Tests give their own.
    std::function<QString(const QString& start)> m_fnOpenFileDialog;

private:
    bool ChooseWithDialog(std::string* fileName, std::string* folder);

    CCommDoc* m_pDoc;
    std::unique_ptr<CLogSetViewing> m_pViewing;
    CLogSetViewing::ChooseFn m_fnChoose;
    QTimer m_Advance;
    // The first choice in viewer mode starts in the document's log viewer folder.
    bool m_bFirstChoice = true;
};
