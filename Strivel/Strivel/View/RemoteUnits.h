#pragma once

// The main view's handlers of the remote log dialog: it opens the dialog of
// the RemoteLogStore module for one remote log period (discovery running,
// the units that answer listed), relays the dialog's requests to the
// document and the document's reports to the dialog, and opens a log set
// that arrived for viewing. A child of the view, made when the view gets its
// document.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

#include "Platform/Module.h"
#include "Shared/Contracts/RemoteLogStore.h"

class CCommDoc;

class CRemoteUnitHandlers : public QObject {
public:
    CRemoteUnitHandlers(QWidget* view, CCommDoc* doc);
    ~CRemoteUnitHandlers() override;

    // Runs the dialog modally; tests drive it themselves.
    std::function<void(CDlgRemoteLogStore& dialog)> m_fnRunDialog;
    // The big message box (caption, text); tests give their own.
    std::function<void(const std::string& caption, const std::string& text)> m_fnShowBox;
    // Where received log sets go; empty: "RemoteLogs/" of the data folder.
    std::string m_strReceiveFolder;

    CDlgRemoteLogStore* Dialog() const { return m_pDialog; }
    bool PeriodOpen() const { return m_bPeriod; }

    // The remote log period: the dialog from the document's report to its close.
    void OnOpenRemoteLog();

private:
    void OnRemoteFileReceived(int value);
    void OnRemoteLogArrived(const std::string& name);
    void OnConnectMirrored(const std::string& address);
    void CloseDialog();

    QWidget* m_pView;
    CCommDoc* m_pDoc;
    CDlgRemoteLogStore* m_pDialog = nullptr;
    bool m_bPeriod = false;
};

// The handlers of `view`, or null.
CRemoteUnitHandlers* RemoteUnitHandlersOf(QObject* view);
