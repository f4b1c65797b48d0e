/*
 * Ties the view's remote-unit messages to the document's RemoteUnits object and to the log store
 * dialog. The constructor registers one handler per message on the view's message map.
 * OnOpenRemoteLog runs a whole period: it sets up the shared data, starts discovery, runs the
 * dialog from its module, then takes all of this down again. Messages handled while the dialog
 * runs reach it through m_pDialog, which is null at other times, so handlers that use it test it
 * first.
 */
#include "Strivel/Strivel/View/RemoteUnits.h"

#include <QWidget>

#include <filesystem>

#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/Document/LogSetViewing.h"
#include "Strivel/Strivel/Document/RemoteUnits.h"
#include "Strivel/Strivel/View/MainViewParts.h"

namespace {
constexpr int kTextError = 149;
constexpr int kTextFailedToConnect = 676;

template <class T>
const T* PayloadOf(const ui::Message& m) {
    // Null for a missing payload as well as for one of another type, so callers drop such a
    // message with a single test.
    return dynamic_cast<const T*>(m.payload.get());
}
}  // namespace

CRemoteUnitHandlers* RemoteUnitHandlersOf(QObject* view) {
    return ChildOf<CRemoteUnitHandlers>(view);
}

CRemoteUnitHandlers::CRemoteUnitHandlers(QWidget* view, CCommDoc* doc) : QObject(view), m_pView(view), m_pDoc(doc) {
    // Both functions are members set here, so they can be replaced after construction, before a
    // message uses them.
    m_fnRunDialog = [](CDlgRemoteLogStore& dialog) { dialog.DoModal(); };
    m_fnShowBox = [this](const std::string& caption, const std::string& text) {
        CBigMessageBox box(0, m_pView);
        box.ShowOnce(QString::fromStdString(caption), QString::fromStdString(text), CBigMessageBox::MB_FLAG_OK, false);
    };
    ui::MessageMap& map = ui::MessageMap::Of(view);
    map.On(UM_OPEN_REMOTE_LOG, [this](ui::Message&) -> ui::LRESULT {
        OnOpenRemoteLog();
        return 0;
    });
    map.On(UM_REMOTE_LOG_COMMAND, [this](ui::Message& m) -> ui::LRESULT {
        if (m_pDialog) m_pDialog->RemoteLogCommand(int(m.wParam));
        return 0;
    });
    map.On(UM_DISCOVER_UNITS, [this](ui::Message&) -> ui::LRESULT {
        // The old list goes before the request, so units from an earlier search do not mix with
        // the new answers.
        m_pDoc->RemoteUnits().ClearUnits();
        m_pDoc->RemoteUnits().SendDiscoveryRequest();
        return 0;
    });
    map.On(UM_SELECT_UNIT, [this](ui::Message& m) -> ui::LRESULT {
        m_pDoc->RemoteUnits().SelectRemoteUnit(int(m.wParam));
        return 0;
    });
    map.On(UM_REMOTE_LOG_PROGRESS, [this](ui::Message& m) -> ui::LRESULT {
        if (m_pDialog) m_pDialog->SetProgress(int(m.wParam), m.lParam == 1);
        return 0;
    });
    // The three connects differ in what becomes of the file that arrives: kept, viewed, exported.
    const std::pair<unsigned, uint8_t> connects[] = {
        {UM_CONNECT_UNIT, 0}, {UM_CONNECT_UNIT_FOR_LOG, 1}, {UM_CONNECT_UNIT_MIRROR, 2}};
    for (auto [id, mode] : connects) {
        map.On(id, [this, mode](ui::Message& m) -> ui::LRESULT {
            // Ownership passes from the message to this pointer and on to ConnectRemoteUnit, so
            // the request must not be touched after that call.
            std::unique_ptr<RemoteLogRequest> request(dynamic_cast<RemoteLogRequest*>(m.payload.release()));
            if (!request) return 0;
            m_pDoc->RemoteUnits().ConnectRemoteUnit(std::move(request));
            // Data is there only while OnOpenRemoteLog has set it; outside a period the mode is
            // not recorded.
            if (auto data = m_pDoc->RemoteUnits().Data()) data->m_nMode = mode;
            return 0;
        });
    }
    map.On(UM_CONNECT_FAILED, [this](ui::Message& m) -> ui::LRESULT {
        // A failed connect is followed by a mirrored attempt to the same address; the error box
        // comes only if that fails too.
        if (const auto* a = PayloadOf<RemoteAddressPayload>(m)) OnConnectMirrored(a->address);
        return 0;
    });
    map.On(UM_REMOTE_LOG_FILE, [this](ui::Message& m) -> ui::LRESULT {
        if (const auto* t = PayloadOf<TextPayload>(m)) OnRemoteLogArrived(t->text);
        return 0;
    });
    map.On(UM_REMOTE_FILE_RECEIVED, [this](ui::Message& m) -> ui::LRESULT {
        OnRemoteFileReceived(int(m.wParam));
        return 0;
    });
    map.On(UM_REMOTE_LOG_DONE, [this](ui::Message&) -> ui::LRESULT {
        if (m_pDialog) m_pDialog->TransferEnded();
        return 0;
    });
    map.On(UM_SEND_REMOTE_COMMAND, [this](ui::Message&) -> ui::LRESULT {
        CCmdRemote cancel(REMOTE_CANCEL, 0);
        m_pDoc->SendFrame(cancel.Serialize(), 1);
        return 0;
    });
    map.On(UM_REMOTE_CONNECTED, [this](ui::Message&) -> ui::LRESULT {
        CloseDialog();
        return 0;
    });
    map.On(UM_REMOTE_DISCONNECT_2, [this](ui::Message&) -> ui::LRESULT {
        m_pDoc->RemoteUnits().DisconnectRemoteUnit();
        return 0;
    });
    map.On(UM_REMOTE_UNIT_FOUND, [this](ui::Message& m) -> ui::LRESULT {
        if (const auto* a = PayloadOf<RemoteAddressPayload>(m)) m_pDoc->RemoteUnits().SendLogListRequest(a->address, 0);
        return 0;
    });
}

CRemoteUnitHandlers::~CRemoteUnitHandlers() = default;

void CRemoteUnitHandlers::OnOpenRemoteLog() {
    // The dialog runs inside this call, so a second open message can arrive before the first has
    // finished; the flag turns it away.
    if (m_bPeriod || !m_pDoc) return;  // one period at a time
    m_bPeriod = true;
    CRemoteUnits& remote = m_pDoc->RemoteUnits();
    auto data = std::make_shared<stRemoteLogData>();
    std::filesystem::path folder =
        m_strReceiveFolder.empty() ? platform::DataFolder() / "RemoteLogs" : std::filesystem::path(m_strReceiveFolder);
    std::error_code ec;
    // The error_code form does not throw. The result is not looked at, and the period goes on even
    // if the folder could not be made.
    std::filesystem::create_directories(folder, ec);
    data->m_strFolder = folder.string() + "/";
    // Set before discovery starts, so the data is in place for whatever the first answers trigger.
    remote.SetData(data);
    remote.StartDiscovery();

    auto module = platform::Module::Load(kRemoteLogStoreModule);
    auto* make = module ? module->Function<CDlgRemoteLogStore*(QObject*)>(kGetRemoteLogStoreDlg) : nullptr;
    if (make) {
        // Lives in this inner scope so that it is destroyed before module.reset() unloads the code
        // its destructor runs in.
        std::unique_ptr<CDlgRemoteLogStore> dialog(make(m_pView));
        if (dialog) {
            dialog->m_spData = data;
            // The dialog's own texts (group 14), for the time it is open; the program's table without them.
            CLanguageTable texts;
            const bool own = LoadLanguageTable(&texts, 14);
            dialog->m_pLanguage = own ? &texts : &m_pDoc->m_Language;
            dialog->ApplyLanguage();
            // Set just for the run: handlers see the dialog while it is open and null again before
            // it is deleted.
            m_pDialog = dialog.get();
            m_fnRunDialog(*dialog);
            m_pDialog = nullptr;
        }
    } else {
        platform::DebugTrace("Remote units: RemoteLogStore or its export missing");
    }
    module.reset();

    // In remote mode the connection has to outlive the dialog, so only discovery, the unit list
    // and the data are given up.
    if (!m_pDoc->m_bRemoteMode) remote.DisconnectRemoteUnit();
    remote.StopDiscovery();
    remote.ClearUnits();
    remote.SetData(nullptr);
    m_bPeriod = false;
}

void CRemoteUnitHandlers::OnRemoteFileReceived(int value) {
    // A value other than 0 is progress within a file; 0 says that a file is complete.
    if (value != 0) {
        if (m_pDialog) m_pDialog->SetFileProgress(value);
        return;
    }
    if (m_pDialog) m_pDialog->FileReceived();
    CRemoteUnits& remote = m_pDoc->RemoteUnits();
    // The received count is not raised here, so it must already include this file. With a file
    // count of 3, the third completion finds 3 >= 3 and disconnects.
    if (const RemoteLogRequest* r = remote.PendingRequest(); r && r->m_nFilesReceived >= r->m_nFileCount) {
        remote.DisconnectRemoteUnit();  // frees the request
    }
}

void CRemoteUnitHandlers::OnRemoteLogArrived(const std::string& name) {
    auto data = m_pDoc->RemoteUnits().Data();
    // Without data the folder is empty, and OpenLogSet gets the name alone.
    const std::string folder = data ? data->m_strFolder : std::string();
    CLogSetViewing viewing(*m_pDoc);
    // Only a result of 0 closes the dialog; after another result it stays open for a further
    // choice.
    if (viewing.OpenLogSet(name, folder) == 0) CloseDialog();
}

void CRemoteUnitHandlers::OnConnectMirrored(const std::string& address) {
    if (m_pDoc->RemoteUnits().ConnectRemoteUnitMirrored(address)) return;
    m_fnShowBox(LanguageText(&m_pDoc->m_Language, kTextError, "Error"),
                LanguageText(&m_pDoc->m_Language, kTextFailedToConnect, "Failed to connect"));
}

void CRemoteUnitHandlers::CloseDialog() {
    if (!m_pDialog) return;
    // The close is queued, so EndDialog runs from the event loop and not inside the handler that
    // asked for it. By then the dialog may be gone; QPointer turns null in that case and the call
    // is skipped.
    QPointer<CDlgRemoteLogStore> dialog(m_pDialog);
    QMetaObject::invokeMethod(
        m_pDialog, [dialog] { if (dialog) dialog->EndDialog(ui::IDCANCEL); }, Qt::QueuedConnection);
}
