// The removable drive probe: every 3 s a look at the mounted removable
// drives. A ready drive's user file logs its holder in (and pulling the drive
// logs them out, once), its update folder is offered through the frame, and a
// locked drive on a unit with encrypted drives asks the logic for the list of
// drives so that the unlock prompt can follow.

#include <QThread>

#include "Platform/RemovableDrives.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/View/CommView.h"
#include "Strivel/Strivel/View/MainViewParts.h"

namespace {
constexpr uint8_t kEncryptedDrivesItem = 31;

bool EncryptedDriveSupport(CCommDoc* doc) {
    const ObjConfigPtr& unit = doc->m_Config.m_spConfigDevice;
    return unit && (unit->GetByte(kEncryptedDrivesItem) & 1);
}
}  // namespace

CDriveProbe* DriveProbeOf(QObject* view) {
    return ChildOf<CDriveProbe>(view);
}

CDriveProbe::CDriveProbe(CCommView* view, CCommDoc* doc)
    : QObject(view), m_pView(view), m_pDoc(doc), m_pResults(new ui::TaskQueue(this)) {
    m_fnDrives = [] {
        std::vector<mainparts::DriveEntry> drives;
        for (const std::string& root : platform::RemovableMountPoints()) drives.push_back({root, true});
        return drives;
    };
}

CDriveProbe::~CDriveProbe() { Stop(); }

void CDriveProbe::Start(int periodMs) {
    Stop();
    m_bEncrypted = EncryptedDriveSupport(m_pDoc);
    m_Stop.Reset();
    m_Thread.Start("DriveProbe", [this, periodMs] {
        while (!m_Stop.WaitFor(std::chrono::milliseconds(periodMs))) ProbeOnce();
    });
}

void CDriveProbe::Stop() {
    m_Stop.Request();
    if (m_Thread.Joinable()) m_Thread.Join();
}

void CDriveProbe::ProbeOnce() {
    if (m_bBusy.exchange(true)) return;  // a look is still running
    // The encrypted-drive option is read on the GUI thread; the probe sees its last value.
    const mainparts::ProbeResult r = mainparts::ProbeDrives(m_fnDrives(), m_bEncrypted.load(), m_State);
    ++m_nProbes;
    if (thread() == QThread::currentThread()) Apply(r);
    else m_pResults->Post([this, r] { Apply(r); });
    m_bBusy = false;
}

void CDriveProbe::Apply(const mainparts::ProbeResult& r) {
    using Login = mainparts::ProbeResult::Login;
    QObject* main = m_pDoc->GetMainWindow();
    m_bEncrypted = EncryptedDriveSupport(m_pDoc);
    if (r.askDriveList) m_pDoc->SendRecord(CObjCmdGeneric(GEN_DRIVE_LIST));
    if (r.login == Login::In) {
        m_pDoc->LoginFromDrive(r.drivePath + "Users/");
        m_pDoc->m_bDriveLogin = m_pDoc->IsLoggedIn() ? 1 : 0;
    } else if (r.login == Login::Out) {
        m_pDoc->LoginFromDrive(std::string());
        m_pDoc->m_bDriveLogin = 0;
    }
    if (r.login != Login::None && main) ui::PostMessage(main, UM_REFRESH_STATUS_BAR, 0, 0);

    const bool viewer = m_pDoc->IsViewerMode();
    if (r.found) {
        m_pDoc->SetDrivePath(r.drivePath);
        if (!(m_bUpdateShown && !viewer) && main) ui::PostMessage(main, UM_UPDATE_DRIVE, 1, 0);
        m_bUpdateShown = true;
    } else if (r.login == Login::Out) {
        m_pDoc->SetDrivePath(std::string());
        if (m_bUpdateShown && !viewer && main) {
            ui::PostMessage(main, UM_UPDATE_DRIVE, 0, 0);
            m_bUpdateShown = false;
        } else if (!m_bUpdateShown && viewer && main) {
            ui::PostMessage(main, UM_UPDATE_DRIVE, 2, 0);
            m_bUpdateShown = true;
        }
    }
    if (r.login != Login::None) m_pView->RefreshPermissions();
}
