#pragma once

// The remote log dialog's contract: what the operator document, the main
// view and the RemoteLogStore module share while the dialog is open. The view
// makes stRemoteLogData, the document fills it from the units' answers (on the
// GUI thread, after the discovery thread hands each answer over), and the
// dialog reads it after the message that tells it something changed.
//
// The module exports GetRemoteLogStoreDlg(view): a new dialog that the view
// owns. The view fills m_pLanguage and m_spData, calls ApplyLanguage, runs it
// with DoModal and deletes it. The dialog reaches the view only by messages:
// UM_DISCOVER_UNITS, UM_SELECT_UNIT (index), UM_CONNECT_UNIT,
// UM_CONNECT_UNIT_FOR_LOG and UM_CONNECT_UNIT_MIRROR (a RemoteLogRequest
// payload), UM_CONNECT_FAILED (an address payload), UM_SEND_REMOTE_COMMAND.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Ui/Messages.h"
#include "Shared/Dialogs/DlgLangBase.h"

inline constexpr uint16_t kRemoteDiscoveryPort = 65258;
inline constexpr uint16_t kRemoteCommandPort = 65259;
inline constexpr const char* kGetRemoteLogStoreDlg = "GetRemoteLogStoreDlg";
inline constexpr const char* kRemoteLogStoreModule = "RemoteLogStore";

// One unit that answered the discovery.
struct CObUnitInfo {
    std::string m_strName;
    std::string m_strAddress;  // dotted IPv4
    std::string m_strVersion;  // of the unit's logic
    int32_t m_nIndex = -1;     // its place in the unit list
};

// One opening of the remote log dialog.
struct stRemoteLogData {
    std::vector<std::shared_ptr<CObUnitInfo>> m_Units;  // in the order they answered
    std::vector<std::string> m_UserLogs;                // the last user-log list (StrivelLogs)
    std::vector<std::string> m_AutoLogs;                // the last automatic-log list (StrivelAutoLogs)
    std::FILE* m_pReceiving = nullptr;                  // the file being received, else null
    uint8_t m_nMode = 0;                                // a received file is 0 kept, 1 viewed, 2 exported
    std::string m_strFolder;                            // where received files go, with its trailing '/'
};

// One transfer; handed to the view with a connect message, then owned by the document.
struct RemoteLogRequest : ui::MessagePayload {
    std::string m_strAddress;
    std::string m_strFileName;
    uint8_t m_bUserLog = 1;       // 1 a set of StrivelLogs, 0 of StrivelAutoLogs
    uint16_t m_nFileCount = 1;    // files wanted over this connection
    uint16_t m_nFilesReceived = 0;
};

// An address handed to the view (the mirrored connection).
struct RemoteAddressPayload : ui::MessagePayload {
    explicit RemoteAddressPayload(std::string a) : address(std::move(a)) {}
    std::string address;
};

class CDlgRemoteLogStore : public CDlgLangBase {
public:
    explicit CDlgRemoteLogStore(QWidget* parent = nullptr) : CDlgLangBase(parent) {}
    ~CDlgRemoteLogStore() override = default;

    // The value of UM_REMOTE_LOG_COMMAND: the index of a unit that answered.
    virtual void RemoteLogCommand(int value) { (void)value; }
    // A log list arrived: value 1 the user logs, 0 the automatic logs.
    virtual void SetProgress(int value, bool flag) { (void)value, (void)flag; }
    // A file is being received; value is the number of pieces announced.
    virtual void SetFileProgress(int value) { (void)value; }
    // One piece was written.
    virtual void TransferEnded() {}
    // One file is complete.
    virtual void FileReceived() {}

    std::shared_ptr<stRemoteLogData> m_spData;
};

using GetRemoteLogStoreDlgFn = CDlgRemoteLogStore* (*)(QObject* view);
