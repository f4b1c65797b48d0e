// The document's construction, start-up, close and destruction, the
// operator-mode decision, the firewall start-up worker, the hand-over of
// received commands to the GUI thread and the small members.

#include "Strivel/Strivel/Document/CommDoc.h"

#include <QStandardPaths>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "Platform/Firewall.h"
#include "Platform/ProcessList.h"
#include "Platform/Trace.h"
#include "Shared/Dialogs/PasscodeBackoff.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Shared/Dialogs/DlgLangBase.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Settings/ConfigBase.h"
#include "Shared/Settings/ConfigFile.h"
#include "Shared/Settings/SettingsKeys.h"
#include "Strivel/Strivel/Document/DocLinks.h"
#include "Strivel/Strivel/Document/HPXLink.h"
#include "Strivel/Strivel/Document/RemoteUnits.h"
#include "Strivel/Strivel/Document/SerialRelay.h"
#include "Strivel/Strivel/Document/WSocket.h"

namespace fs = std::filesystem;

namespace {

// The document's own messages to itself, on its message target only.
constexpr unsigned kHomeReceive = ui::WM_USER + 0x7000;
// Posted by the handler that NewServerClient installs, with a ClientPayload saying which client
// lost its connection.
constexpr unsigned kHomeLinkLost = ui::WM_USER + 0x7001;
constexpr unsigned kHomeRun = ui::WM_USER + 0x7003;

// Carries a received command from a link thread to Dispatch on the GUI thread, together with the
// flag that tells log data from live data.
struct ReceivedPayload : ui::MessagePayload {
    ReceivedPayload(CmdPtr c, bool l) : cmd(std::move(c)), fromLog(l) {}
    CmdPtr cmd;
    bool fromLog;
};
struct WorkPayload : ui::MessagePayload {
    explicit WorkPayload(std::function<void()> w) : work(std::move(w)) {}
    std::function<void()> work;
};
// The bare pointer does not keep the client alive. It tells OnLinkLost which client the news is
// about.
struct ClientPayload : ui::MessagePayload {
    explicit ClientPayload(const CCommClientBase* c) : client(c) {}
    const CCommClientBase* client;
};

// Relative to the data folder. The file is three bytes: the version, a byte set to 1 after a
// successful set-up, and the number of successful runs so far.
constexpr const char* kFirewallRecord = "Data/startup.txt";
constexpr uint8_t kFirewallRecordVersion = 2;
// Once this many successful runs are recorded, FirewallStartupThread returns without running the
// set-up again.
constexpr uint8_t kFirewallRuns = 3;

// True when either name is in the list. Matching is exact, empty entries are skipped, and an empty
// second name is left out of the comparison.
bool Runs(const std::vector<std::string>& names, std::string_view a, std::string_view b = {}) {
    for (const std::string& n : names)
        if (!n.empty() && (n == a || (!b.empty() && n == b))) return true;
    return false;
}

int CountOf(const std::vector<std::string>& names, std::string_view name) {
    int n = 0;
    for (const std::string& p : names) n += p == name;
    return n;
}

}  // namespace

CCommDoc::CCommDoc() : CCommDoc(Options{}) {}

CCommDoc::CCommDoc(Options options) : m_opt(std::move(options)) { Construct(); }

// The order matters here: the message target exists before a client can post to it, and the port
// and link module are settled before NewServerClient reads them.
void CCommDoc::Construct() {
    // A new session starts with no wrong passcodes counted against it.
    PasscodeBackoff::Program().Accepted();
    // Members the caller filled in are kept, so a test can replace one probe and leave the others
    // to the machine.
    if (!m_opt.probes.serviceExists)
        m_opt.probes.serviceExists = [] { return platform::ServiceUnitLoaded("strivel-logic.service"); };
    if (!m_opt.probes.processNames) m_opt.probes.processNames = [] { return platform::RunningProcessNames(); };
    if (!m_opt.probes.firewallSetup) m_opt.probes.firewallSetup = [] { return platform::OpenFirewallPorts(); };

    // Made on the constructing thread, which thereby becomes the home thread that OnHomeThread
    // compares against.
    m_pHome = new QObject;
    ui::MessageMap& map = ui::MessageMap::Of(m_pHome);
    map.On(kHomeReceive, [this](ui::Message& m) -> ui::LRESULT {
        auto* p = static_cast<ReceivedPayload*>(m.payload.get());
        // Counted down before dispatching, so PendingCommands leaves out the command now being
        // handled.
        --m_nPending;
        Dispatch(p->cmd, p->fromLog);
        return 0;
    });
    map.On(kHomeLinkLost, [this](ui::Message& m) -> ui::LRESULT {
        OnLinkLost(static_cast<ClientPayload*>(m.payload.get())->client);
        return 0;
    });
    map.On(kHomeRun, [](ui::Message& m) -> ui::LRESULT {
        if (auto& work = static_cast<WorkPayload*>(m.payload.get())->work) work();
        return 0;
    });
    m_spPeriphery = std::make_shared<CDocLinks>();

    BindLogViewer();

    // The trailing slash is part of both stored folder strings, so code that appends a file name
    // needs no separator. A given programFolder serves as both folders.
    m_strProgramFolder = (m_opt.programFolder.empty() ? platform::ProgramFolder() : m_opt.programFolder).string() + "/";
    m_strDataFolder = (m_opt.programFolder.empty() ? platform::DataFolder() : m_opt.programFolder).string() + "/";
    m_nPort = m_opt.tcpPort;
    m_spBarcode.reset();

    // The link: the local-link module's client, else the document's own TCP client.
    m_pLinkModule = platform::Module::Load(m_opt.linkModule);
    // A module without the factory function is dropped here, which makes NewServerClient fall back
    // to the TCP client instead of returning null.
    if (m_pLinkModule && !m_pLinkModule->Function<GetCommClientFn>(kGetCommClient)) m_pLinkModule.reset();
    m_spServerClient = NewServerClient();

    FindLanguageFolder();
    LoadLanguageTable(&m_Language, 5);
}

// The log-set viewer, loaded by name for the document's life.
void CCommDoc::BindLogViewer() {
    // The viewer object goes before its module is replaced, because its code lives in that module.
    // When binding fails, both pointers end up null and the document carries on without a viewer.
    m_pLogView.reset();
    m_pViewerModule = platform::Module::Load(m_opt.viewerModule);
    auto* get = m_pViewerModule ? m_pViewerModule->Function<GetLogViewerFn>(kGetLogViewer) : nullptr;
    if (!get) {
        platform::DebugTrace("\n\nSVLogViwerLocal.dll load failed\n\n");
        m_pViewerModule.reset();
        return;
    }
    m_pLogView.reset(get());
    if (m_pLogView) m_pLogView->SetLogFolders(this);
}

// Runs its body once; later calls return at once, so a derived class's destructor and the
// document's own may both call it. Threads are joined before the clients are disconnected, so the
// connect thread is no longer working on a client by then.
void CCommDoc::StopLinks() {
    if (std::exchange(m_bLinksStopped, true)) return;
    // The plant link's worker and the relay's reader stop before anything they read goes.
    if (m_spPeriphery) m_spPeriphery->OnClose(*this);
    m_bClosing = true;
    m_bStopConnect = true;
    m_ConnectThread.Join();
    m_FirewallThread.Join();
    m_SupportArchiveThread.Join();
    // No receive thread runs once the clients are disconnected.
    std::shared_ptr<CCommClientBase> clients[3];
    {
        // The lock covers just the copying of the pointers. Disconnecting while holding it could
        // deadlock with a thread that needs the lock to finish.
        std::lock_guard lock(m_linkLock);
        clients[0] = m_spServerClient;
        clients[1] = m_spRemoteClient;
        clients[2] = m_spLogPlayerClient;
    }
    for (auto& c : clients)
        if (c) c->Disconnect();
}

// Tears down in dependency order: first the threads, then the message target they post to, then
// the objects, with each module-made object released before its module. Unloading a module earlier
// would leave its objects without the code their destructors run.
CCommDoc::~CCommDoc() {
    StopLinks();
    std::shared_ptr<CCommClientBase> clients[3];
    {
        std::lock_guard lock(m_linkLock);
        clients[0] = std::move(m_spServerClient);
        clients[1] = std::move(m_spRemoteClient);
        clients[2] = std::move(m_spLogPlayerClient);
    }
    delete m_pHome;  // drops the commands still posted to it
    m_pHome = nullptr;

    // The rows, like the channel data cleared below, let go of what they hold while the converter
    // module is still loaded.
    for (int c = 0; c < kChannels; ++c) {
        m_ShownRow[c] = {};
        m_LatestRow[c] = {};
    }
    m_spCapStudy.reset();
    m_pLogSetInUse.reset();
    m_pLogView.reset();
    m_pViewerModule.reset();
    m_spMapper.reset();
    m_pMapperModule.reset();
    for (auto& c : clients) c.reset();
    m_pLinkModule.reset();
    m_ChannelData.Clear();
    m_spConvert.reset();
    m_pConverterModule.reset();
    // Commands held back for a pending mode change are discarded, not sent.
    if (m_spHeldBack) {
        CmdPtr dropped;
        while (m_spHeldBack->try_dequeue(dropped)) dropped.reset();
        m_spHeldBack.reset();
    }
}

// Order counts: the view added first is the one GetFirstView returns and PostToFirstView reaches.
// A null view is ignored.
void CCommDoc::AddView(QObject* view) {
    if (view) m_Views.push_back(view);
}

void CCommDoc::RemoveView(QObject* view) { std::erase(m_Views, view); }

// Returns a client with its port and lost-connection handler set but not yet connected, or null
// when the link module's factory yields none.
std::shared_ptr<CCommClientBase> CCommDoc::NewServerClient() {
    std::shared_ptr<CCommClientBase> client;
    if (m_pLinkModule) {
        if (auto* get = m_pLinkModule->Function<GetCommClientFn>(kGetCommClient)) client = get();
    } else {
        client = std::make_shared<CWSocket>();
    }
    if (!client) return nullptr;
    client->SetPort(m_nPort);
    // The handler is stored in the client itself, so capturing the shared pointer would make the
    // client own itself and never be freed.
    const CCommClientBase* raw = client.get();
    // Runs on the receive thread: only hand the news over.
    client->SetLostHandler([this, raw] { PostHome(kHomeLinkLost, std::make_unique<ClientPayload>(raw)); });
    return client;
}

// Settles the mode first, because the data folder, the settings and the links depend on it. False
// means the start failed: a required module is missing or the periphery refused to start.
bool CCommDoc::OnNewDocument() {
    std::error_code ec;
    fs::create_directories(fs::path(m_strProgramFolder) / "Lang", ec);
    if (ec) platform::DebugTrace("\nError creating folder.");

    m_bViewerMode = DecideOperatorMode() ? 0 : 1;
    m_bLogPlayerRunning = Runs(m_opt.probes.processNames(), "svlogplayer") ? 1 : 0;

    // The firewall worker reads m_strDataFolder, and this branch leaves that string alone; the
    // other branch, which replaces it, starts no worker.
    if (!m_bViewerMode && !m_bLogPlayerRunning) {
        m_FirewallThread.Start("Firewall", [this] { FirewallStartupThread(); });
    } else {
        const char* data = std::getenv("STRIVEL_DATA_DIR");
        // A non-empty STRIVEL_DATA_DIR wins; otherwise the viewer's files go to their own folder
        // under the user's documents.
        fs::path folder = data && *data ? fs::path(data) : fs::path(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString()) / "Strivel Log Viewer";
        fs::create_directories(folder, ec);
        if (ec) platform::DebugTrace("\nError creating folder.");
        m_strDataFolder = folder.string() + "/";
    }

    if (!m_bViewerMode) {
        // The unit mode and the quality-system variant of the server settings.
        CConfigBase store;
        CConfigFile file;
        file.SetPath(platform::DataFolder() / strivel::settings::kServerSettingsFile);
        if (file.Load(&store)) {
            int32_t unitMode = m_nUnitMode, variant = 0;
            store.GetInt(strivel::settings::kUnitMode, unitMode);
            store.GetInt(strivel::settings::kHPXEnabled.key, variant);
            m_nUnitMode = uint8_t(unitMode);
            m_nVariant = uint8_t(variant);
        }
        // Zero counts as not set, whether the file could not be loaded or holds 0, and becomes
        // variant 4.
        if (m_nVariant == 0) m_nVariant = 4;
    }
    // Comes after the data folder has its final value, since UsersFolder is built from it.
    StartUsersAndFiles();

    // Must follow the settings above, because the mapper is created for the unit mode read there.
    if (!BindModules()) return false;

    if (!m_bViewerMode) {
        // The connect thread starts last, once the modules are bound and the periphery has agreed
        // to start.
        if (m_spPeriphery && !m_spPeriphery->OnOperatorStart(*this)) return false;
        StartConnectThread();
    }
    return true;
}

// Both the converter and the mapper are required. A module that fails to load, lacks its factory
// or returns no object gives the same message and false; without a box function from
// SetJumpPrompts it fails without a message.
bool CCommDoc::BindModules() {
    const std::string caption = LanguageText(149, "Error");
    const std::string missing = LanguageText(629, "Missing files, please contact Vexum Inc.");
    m_pConverterModule = platform::Module::Load(m_opt.converterModule);
    auto* getConvert = m_pConverterModule ? m_pConverterModule->Function<GetConvertCmdFn>(kGetConvertCmd) : nullptr;
    if (getConvert) m_spConvert = getConvert();
    if (!m_spConvert) {
        if (m_fnShowBox) m_fnShowBox(caption, missing);
        return false;
    }
    m_pMapperModule = platform::Module::Load(m_opt.mapperModule);
    auto* getMapper = m_pMapperModule ? m_pMapperModule->Function<GetCommandMapperFn>(kGetCommandMapper) : nullptr;
    if (getMapper) m_spMapper = getMapper(m_nUnitMode, 0);
    if (!m_spMapper) {
        if (m_fnShowBox) m_fnShowBox(caption, missing);
        return false;
    }
    return true;
}

// Closes the links while the document object still exists. StopLinks runs later from the
// destructor and calls the periphery's OnClose again, so that call has to tolerate repetition.
void CCommDoc::OnCloseDocument() {
    m_bSerialOpen = 0;
    m_bClosing = true;
    // The wait is limited to ten seconds so that a slow set-up does not hold up closing for longer
    // here; StopLinks still joins the thread without a limit.
    if (!m_FirewallThread.JoinFor(std::chrono::milliseconds(10000)))
        platform::DebugTrace("Firewall start-up still running at close");
    DisconnectServer();
    std::shared_ptr<CCommClientBase> player;
    {
        std::lock_guard lock(m_linkLock);
        // Moving the pointer out under the lock means other threads find no log player from here
        // on, while the disconnect itself runs unlocked.
        player = std::move(m_spLogPlayerClient);
    }
    if (player) player->Disconnect();
    if (m_spPeriphery) m_spPeriphery->OnClose(*this);
}

// True for operator mode, false for the viewer. The machine counts as a unit when the logic's
// service is loaded or one of the listed programs runs.
bool CCommDoc::DecideOperatorMode() {
    const std::vector<std::string> names = m_opt.probes.processNames();
    const bool unit = m_opt.probes.serviceExists() || Runs(names, "svwatchdog", "strivelrd") ||
                      Runs(names, "svlogplayer") || Runs(names, "strivellvpb") ||
                      Runs(names, "strivelservice");
    if (!unit) {
        // Without a unit there is no live status, so every status entry is set to 0xFF.
        m_ChannelData.m_nStatus.fill(0xFF);
        return false;
    }
    // The count includes this program. One instance operates the unit; a second may do so too if
    // the log player runs. With two instances and no log player, or with three, the answer is
    // false and the program becomes a viewer.
    const int instances = CountOf(names, "strivel");
    if (instances == 1) return true;
    return instances == 2 && Runs(names, "svlogplayer");
}

// Runs the port set-up at start-up until it has succeeded three times. From no record, successful
// starts store counts 1, 2 and 3, and the fourth start returns early.
void CCommDoc::FirewallStartupThread() {
    const fs::path path = fs::path(m_strDataFolder) / kFirewallRecord;
    uint8_t record[3] = {0, 0, 0};
    {
        std::ifstream in(path, std::ios::binary);
        in.read(reinterpret_cast<char*>(record), 3);
        // A missing, short or differently versioned record counts as no runs, so the set-up begins
        // its count again.
        if (in.gcount() != 3 || record[0] != kFirewallRecordVersion) record[1] = record[2] = 0;
    }
    if (record[2] >= kFirewallRuns) return;
    if (!m_opt.probes.firewallSetup()) return;  // tried again at the next start
    record[0] = kFirewallRecordVersion;
    record[1] = 1;
    ++record[2];
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(record), 3);
    if (!out) platform::DebugTrace("Firewall start-up record not written");
}

// ---- hand-over to the GUI thread ----

bool CCommDoc::OnHomeThread() const { return m_pHome && m_pHome->thread() == QThread::currentThread(); }

// May be called from any thread while m_pHome exists. The payload belongs to the message from here
// on.
void CCommDoc::PostHome(unsigned id, std::unique_ptr<ui::MessagePayload> payload) {
    ui::PostMessage(m_pHome, id, 0, 0, std::move(payload));
}

// On the home thread the command is dispatched before this returns, ahead of anything still
// queued; from another thread it is posted and handled later. A null command is ignored.
void CCommDoc::OnReceive(CmdPtr cmd, uint8_t keep, uint8_t fromLog) {
    if (!cmd) return;
    if (OnHomeThread()) {
        Dispatch(keep ? MakeCommand(cmd->Serialize()) : cmd, fromLog != 0);
        return;
    }
    // A kept command goes on being used by its caller: the document takes a copy.
    CmdPtr own = keep ? MakeCommand(cmd->Serialize()) : std::move(cmd);
    // Raised before posting, because the GUI thread could otherwise handle the message first and
    // take the count below zero.
    ++m_nPending;
    PostHome(kHomeReceive, std::make_unique<ReceivedPayload>(std::move(own), fromLog != 0));
}

// Without a main window the message is dropped and its payload freed with it.
void CCommDoc::PostToMain(unsigned id, ui::WPARAM w, ui::LPARAM l, std::unique_ptr<ui::MessagePayload> p) {
    if (m_pMainWindow) ui::PostMessage(m_pMainWindow, id, w, l, std::move(p));
}

void CCommDoc::PostToFirstView(unsigned id, ui::WPARAM w, ui::LPARAM l, std::unique_ptr<ui::MessagePayload> p) {
    if (QObject* v = GetFirstView()) ui::PostMessage(v, id, w, l, std::move(p));
}

void CCommDoc::SendToAllViews(unsigned id, ui::WPARAM w, ui::LPARAM l) {
    // Iterates over a copy, since a view's handler may add or remove views and so invalidate
    // iterators into m_Views.
    for (QObject* v : std::vector<QObject*>(m_Views)) ui::SendMessage(v, id, w, l);
}

void CCommDoc::RefreshAllViews() { SendToAllViews(UM_REFRESH_VIEW, 0, 0); }

void CCommDoc::PostToHomeThread(std::function<void()> work) {
    PostHome(kHomeRun, std::make_unique<WorkPayload>(std::move(work)));
}

// ---- the quality-system link and the serial relay ----

bool CCommDoc::IsHPXLinkOn() const {
    // A missing periphery and a periphery without a link both count as off.
    CHPXLink* link = m_spPeriphery ? m_spPeriphery->HPXLink() : nullptr;
    return link && link->IsHPXLinkOn();
}

// The link has to be running as well, so the default variant 4 alone does not make this true.
bool CCommDoc::IsHPXVariant(uint8_t variant) const { return IsHPXLinkOn() && m_nVariant == variant; }

void CCommDoc::QueueHPXRecord(std::string record) {
    if (CHPXLink* link = m_spPeriphery ? m_spPeriphery->HPXLink() : nullptr) link->QueueHPXRecord(std::move(record));
}

void CCommDoc::OpenSerialLink(bool open) {
    if (m_spPeriphery) m_spPeriphery->OpenSerialLink(*this, open);
}

void CCommDoc::SendRecordToSerial(const CObjConfig& record) {
    // Without a relay the record is dropped without notice.
    if (CSerialRelay* relay = m_spPeriphery ? m_spPeriphery->SerialRelay() : nullptr) relay->SendRecordToSerial(record);
}

void CCommDoc::SendRawToSerial(const std::string& bytes) {
    if (CSerialRelay* relay = m_spPeriphery ? m_spPeriphery->SerialRelay() : nullptr) relay->SendRawToSerial(bytes);
}

// ---- small members ----

std::string CCommDoc::LanguageText(int number, const char* fallback) const {
    // The leading :: is needed because this member hides the free function of the same name.
    return ::LanguageText(&m_Language, number, fallback);
}

void CCommDoc::SendCapStudySetup(uint8_t value1, const uint8_t* value2) {
    // A null value2 is sent as 0, so the receiver cannot tell the two apart.
    CObjCmdGeneric g(GEN_CAPSTUDY_SETUP, value1, value2 ? *value2 : 0, 0, 0);
    SendRecord(g);
}

// A paused channel counts as active while it has no displayed run; an unpaused one follows its
// active mark. A channel number out of range is never active.
bool CCommDoc::IsChannelActive(uint8_t channel) {
    if (!CChannelDataBlock::IsChannel(channel)) return false;
    if (m_ChannelData.IsPaused(channel)) return !m_ChannelData.m_spDisplayedRun[channel];
    return m_ChannelData.m_bActive[channel] != 0;
}

uint32_t CCommDoc::GetChannelValue(uint8_t channel) {
    return CChannelDataBlock::IsChannel(channel) ? m_nChannelMode[channel] : 0;
}

void CCommDoc::SetBarcode(std::shared_ptr<stBarcode> b) {
    // Null leaves the stored barcode as it is, so this cannot clear it. GetBarcode returns null
    // until the first real barcode arrives.
    if (!b) return;
    if (!m_spBarcode) m_spBarcode = std::make_shared<stBarcode>();
    *m_spBarcode = *b;  // the one object stays, so earlier copies see the new values
}

uint8_t CCommDoc::GetDeviceOptionFlags() const {
    // Zero also stands for no unit settings record received yet.
    return m_Config.m_spConfigDevice ? m_Config.m_spConfigDevice->GetByte(33) : 0;
}

void CCommDoc::SetPartText(const std::string& text, uint8_t flag) {
    // Stored before posting, so GetPartText has the new text even when no view exists to be told.
    m_ChannelData.m_strPartText = text;
    PostToFirstView(UM_SET_PART_TEXT, 0, flag, std::make_unique<TextPayload>(text));
}

void CCommDoc::SetIoSetName(const std::string& name) {
    std::lock_guard lock(m_ioSetLock);
    m_strIoSetName = name;
}

std::string CCommDoc::IoSetName() const {
    // Returns a copy made under the lock, so the caller's string cannot change while the link's
    // thread sets a new name.
    std::lock_guard lock(m_ioSetLock);
    return m_strIoSetName;
}

// The box function also serves BindModules, so it has to be set before OnNewDocument if a missing
// module is to be reported.
void CCommDoc::SetJumpPrompts(std::function<std::optional<double>(const std::string&)> askNumber,
                              std::function<void(const std::string&, const std::string&)> showBox) {
    m_fnAskNumber = std::move(askNumber);
    m_fnShowBox = std::move(showBox);
}

// Switching on saves and clears byte 1 of the channels' learn records; switching off puts the
// saved values back. With 3 in that byte, 3 is saved and 0 is sent, and later 3 is written back
// and sent again.
void CCommDoc::SetCapStudyLogging(bool on) {
    // Limited to kChannels, so a larger configured count cannot index past the recorder's
    // per-channel data.
    const int channels = std::min<int>(m_ChannelData.m_nChannelCount, kChannels);
    if (on) {
        auto rec = std::make_shared<stCapStudyRecorder>();
        for (int c = 0; c < 2; ++c) {
            rec->m_spRun[c] = m_ChannelData.m_spDisplayedRun[c];
            rec->m_spReference[c] = m_ChannelData.m_spDisplayedReference[c];
        }
        for (int c = 0; c < channels; ++c) {
            const ObjConfigPtr learn = m_Config.Record(c, CObjConfigContainer::kSlotLearn);
            // A value already 0 needs no change and no message. Its saved value is not set, and
            // the switch-off loop takes 0 to mean nothing to restore.
            if (!learn || learn->GetByte(1) == 0) continue;
            rec->m_nSavedLearnValue[c] = learn->GetByte(1);
            // The value must be saved first, as this changes the document's configuration record
            // in place.
            learn->SetByte(1, 0);
            SendRecord(*learn);
        }
        m_spCapStudy = rec;
        return;
    }
    // Switching off without a recorder does nothing, so repeating it is harmless.
    if (!m_spCapStudy) return;
    for (int c = 0; c < channels; ++c) {
        const ObjConfigPtr learn = m_Config.Record(c, CObjConfigContainer::kSlotLearn);
        if (!learn || m_spCapStudy->m_nSavedLearnValue[c] == 0) continue;
        learn->SetByte(1, m_spCapStudy->m_nSavedLearnValue[c]);
        SendRecord(*learn);
    }
    // Dropped after the loop, which still reads the saved values from it.
    m_spCapStudy.reset();
}
