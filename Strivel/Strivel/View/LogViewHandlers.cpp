/*
 * Connects the view's messages to the document: one opens a log set for viewing, the other drives
 * the log player and its timer. The choice of a set goes through a replaceable function, by
 * default a dialog that depends on viewer mode. The document's answer to a player command decides
 * whether the timer runs, and each tick asks the document for the next curve.
 */
#include "Strivel/Strivel/View/LogViewHandlers.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>

#include "Platform/Module.h"
#include "Platform/Ui/Messages.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/LanguageTable.h"
#include "Strivel/Strivel/Dialogs/LogFileDialogs.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/Document/LogCommands.h"

// The view is the QObject parent and so destroys this object; the document is only borrowed and
// must outlive it.
CLogViewHandlers::CLogViewHandlers(QObject* view, CCommDoc* doc)
    : QObject(view), m_pDoc(doc), m_pViewing(std::make_unique<CLogSetViewing>(*doc)), m_Advance(this) {
    m_fnChoose = [this](std::string* fileName, std::string* folder) { return ChooseWithDialog(fileName, folder); };
    m_fnOpenFileDialog = [this](const QString& start) {
        return QFileDialog::getOpenFileName(qobject_cast<QWidget*>(parent()), QString(), start,
                                            QStringLiteral("Log File (*.set *.sez)"));
    };
    ui::MessageMap& map = ui::MessageMap::Of(view);
    // m_fnChoose is read when the message arrives, so a chooser set later through SetChooser is
    // used.
    map.On(UM_OPEN_LOG_FILE, [this](ui::Message&) -> ui::LRESULT {
        return ui::LRESULT(m_pViewing->OnOpenLogFile(m_fnChoose));
    });
    map.On(UM_LOG_PLAYER_COMMAND, [this](ui::Message& m) -> ui::LRESULT {
        // Values from 200 up only stop the timer and never reach the document.
        if (m.wParam >= 200) {
            m_Advance.stop();
            return 0;
        }
        // Gives null when the message has no payload or one of another type; the document then
        // gets no period.
        const auto* period = dynamic_cast<const DoublePayload*>(m.payload.get());
        const uint8_t r = m_pDoc->StartLogPlayer(int(m.wParam), m.lParam, period ? &period->value : nullptr);
        // Answer 2 stops the timer, 1 and 3 start it or restart it with the current period, and
        // others leave it as it is. The period is in seconds, so 1.5 becomes 1500 ms.
        if (r == 2) m_Advance.stop();
        if (r == 1 || r == 3) m_Advance.start(int(m_pDoc->m_dAdvancePeriod * 1000));
        return 0;
    });
    connect(&m_Advance, &QTimer::timeout, this, [this] { m_pDoc->OnLogCommand(LOG_CMD_NEXT, 0xFF); });
}

// False means nothing was chosen. In viewer mode the two strings are then left untouched.
bool CLogViewHandlers::ChooseWithDialog(std::string* fileName, std::string* folder) {
    const std::string root = platform::DataFolder().string() + "/";
    if (!m_pDoc->IsViewerMode()) {
        // On the unit: its own two log folders, on the touch screen's list.
        CDlgLogFiles dialog(root + "StrivelLogs/", root + "StrivelAutoLogs/");
        dialog.m_pLanguage = &m_pDoc->m_Language;
        dialog.SetPrompt(QString::fromStdString(LanguageText(&m_pDoc->m_Language, 1501, "Select Log file to open")));
        if (dialog.DoModal() != ui::IDOK) return false;
        *fileName = dialog.GetSelection().toStdString();
        *folder = dialog.ShownFolder();
        // The list can be confirmed with nothing selected, which counts as no choice.
        return !fileName->empty();
    }
    const QString start = m_bFirstChoice ? QString::fromStdString(m_pDoc->DataFolder()) : QString();
    // Cleared before the dialog opens, so a cancelled first choice uses up the start folder too.
    m_bFirstChoice = false;
    const QString path = m_fnOpenFileDialog(start);
    if (path.isEmpty()) return false;
    // Splits the path for the caller: "/logs/a.set" gives "a.set" and "/logs/", with the slash
    // added because absolutePath leaves it off.
    const QFileInfo info(path);
    *fileName = info.fileName().toStdString();
    *folder = info.absolutePath().toStdString() + "/";
    return true;
}
