// The remote log dialog: the units that answered the discovery, the log sets
// of the one chosen, and the buttons that search again, fetch a set to view
// it, or fetch it to keep it. It reads the shared record only after the view
// told it that something changed, and asks for everything by message.

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "Platform/Export.h"
#include "Shared/Contracts/RemoteLogStore.h"
#include "Shared/Contracts/ViewMessages.h"

namespace {

// Posts each request to the view and fills its lists when the view calls back. Rows of m_pUnits
// serve as indexes into m_spData->m_Units, so the view has to report units in the record's order,
// starting at 0 after a search.
class CDlgRemoteLogStoreImpl : public CDlgRemoteLogStore {
public:
    explicit CDlgRemoteLogStoreImpl(QObject* view) : m_pView(view) {
        setWindowTitle("Remote Logs");
        auto* lists = new QHBoxLayout;
        m_pUnits = new QListWidget(this);
        m_pUnits->setObjectName("units");
        m_pLogs = new QListWidget(this);
        m_pLogs->setObjectName("logs");
        lists->addWidget(m_pUnits);
        lists->addWidget(m_pLogs);
        auto* buttons = new QHBoxLayout;
        m_pSearch = Button("search", "Search");
        m_pFetchView = Button("view", "View");
        m_pFetchKeep = Button("keep", "Copy");
        m_pCancel = Button("cancel", "Cancel transfer");
        m_pClose = Button("close", "Close");
        for (QPushButton* b : {m_pSearch, m_pFetchView, m_pFetchKeep, m_pCancel, m_pClose}) buttons->addWidget(b);
        auto* all = new QVBoxLayout(this);
        all->addLayout(lists);
        all->addLayout(buttons);
        resize(700, 400);

        connect(m_pSearch, &QPushButton::clicked, this, [this] {
            m_pUnits->clear();
            m_pLogs->clear();
            Post(UM_DISCOVER_UNITS, 0);
        });
        connect(m_pUnits, &QListWidget::currentRowChanged, this, [this](int row) {
            m_pLogs->clear();
            // Qt gives row -1 when no unit is current; then the log list is only emptied and
            // nothing is asked.
            if (row >= 0) Post(UM_SELECT_UNIT, ui::WPARAM(row));
        });
        // View and Copy send the same request and differ only in the message, which decides what
        // becomes of the set.
        connect(m_pFetchView, &QPushButton::clicked, this, [this] { Fetch(UM_CONNECT_UNIT_FOR_LOG); });
        connect(m_pFetchKeep, &QPushButton::clicked, this, [this] { Fetch(UM_CONNECT_UNIT); });
        connect(m_pCancel, &QPushButton::clicked, this, [this] { Post(UM_SEND_REMOTE_COMMAND, 0); });
        connect(m_pClose, &QPushButton::clicked, this, [this] { EndDialog(ui::IDCANCEL); });
    }

    void RemoteLogCommand(int index) override {
        if (!m_spData || index < 0 || size_t(index) >= m_spData->m_Units.size()) return;
        const CObUnitInfo& u = *m_spData->m_Units[size_t(index)];
        m_pUnits->addItem(QString::fromStdString(u.m_strName + "  " + u.m_strAddress + "  " + u.m_strVersion));
    }

    // Rebuilds one part of the log list, the user's or the automatic sets, from the shared record.
    // The number passed isn't used.
    void SetProgress(int value, bool user) override {
        (void)value;
        if (!m_spData) return;
        // User sets first, then the automatic ones; each reply replaces its own part.
        const std::vector<std::string>& names = user ? m_spData->m_UserLogs : m_spData->m_AutoLogs;
        // Runs from the end so that taking a row out doesn't move those still to be looked at.
        // takeItem hands the item to the caller, hence the delete.
        for (int i = m_pLogs->count() - 1; i >= 0; --i)
            if (m_pLogs->item(i)->data(Qt::UserRole).toBool() == user) delete m_pLogs->takeItem(i);
        for (const std::string& n : names) {
            auto* item = new QListWidgetItem(QString::fromStdString(n));
            // The mark tells the two kinds apart later, both when a part is replaced and when
            // Fetch fills m_bUserLog.
            item->setData(Qt::UserRole, user);
            if (user) m_pLogs->insertItem(m_nUserRows++, item);
            else m_pLogs->addItem(item);
        }
        if (user) m_nUserRows = int(names.size());
    }

    // Starts the count for a new transfer. With 5 pieces the title reads 0 / 5, and each
    // TransferEnded moves it on by one until FileReceived restores the plain title.
    void SetFileProgress(int pieces) override {
        m_nPieces = pieces;
        m_nWritten = 0;
        setWindowTitle(QString("Remote Logs - 0 / %1").arg(pieces));
    }
    void TransferEnded() override { setWindowTitle(QString("Remote Logs - %1 / %2").arg(++m_nWritten).arg(m_nPieces)); }
    void FileReceived() override { setWindowTitle("Remote Logs"); }

private:
    QPushButton* Button(const char* name, const char* text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        return b;
    }
    void Post(unsigned id, ui::WPARAM w, std::unique_ptr<ui::MessagePayload> p = {}) {
        ui::PostMessage(m_pView, id, w, 0, std::move(p));
    }
    // Checks the row against the record again, since that may have changed after the list was
    // filled. The address comes from the record because the row's text joins name, address and
    // version.
    void Fetch(unsigned id) {
        const int unit = m_pUnits->currentRow();
        QListWidgetItem* log = m_pLogs->currentItem();
        if (!m_spData || unit < 0 || size_t(unit) >= m_spData->m_Units.size() || !log) return;
        auto request = std::make_unique<RemoteLogRequest>();
        request->m_strAddress = m_spData->m_Units[size_t(unit)]->m_strAddress;
        request->m_strFileName = log->text().toStdString();
        request->m_bUserLog = log->data(Qt::UserRole).toBool() ? 1 : 0;
        Post(id, 0, std::move(request));
    }

    // Receives the messages; the dialog doesn't own it.
    QObject* m_pView;
    QListWidget* m_pUnits;
    QListWidget* m_pLogs;
    QPushButton *m_pSearch, *m_pFetchView, *m_pFetchKeep, *m_pCancel, *m_pClose;
    int m_nUserRows = 0;
    int m_nPieces = 0;
    int m_nWritten = 0;
};

}  // namespace

// Nothing here deletes the dialog, so its lifetime is up to the caller.
STRIVEL_EXPORT CDlgRemoteLogStore* GetRemoteLogStoreDlg(QObject* view) { return new CDlgRemoteLogStoreImpl(view); }
