#include "StrivelLogic/StrivelServer/LogicServer.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "Platform/SecretMemory.h"
#include "Platform/Trace.h"
#include "Shared/Contracts/AnalyzerBase.h"
#include "Shared/Contracts/DeviceBase.h"
#include "Shared/Settings/ConfigFile.h"
#include "Shared/Settings/SettingsKeys.h"
#include "StrivelLogic/StrivelServer/StartFlags.h"

using namespace std::chrono_literals;

namespace settings = strivel::settings;

namespace {
constexpr auto kJoinLimit = 2000ms;
// A healthy start applies its stored records in milliseconds; a loaded
// machine may take seconds, and the endpoints must not open before.
constexpr auto kRecalcWaitLimit = 30s;
constexpr auto kRecalcWaitStep = 2ms;
}

CLogicServer::CLogicServer() {
    if (auto module = platform::Module::Load("LinkIPC")) {
        if (auto* factory = module->Function<GetCommServerFn>(kGetCommServer)) m_spEndpointA = factory();
        m_pLinkModule = std::move(module);
    }
    m_spEndpointB = std::make_shared<CFASocket>();
}

CLogicServer::~CLogicServer() {
    Stop();
    if (m_ResetThread.Joinable()) m_ResetThread.Join();
    Stop();
    // The local-link object must go before its module.
    m_spEndpointA.reset();
    m_spEndpointB.reset();
    m_pLinkModule.reset();
}

void CLogicServer::Start(int hostFlag, int sourceMode, int unitMode, int optionChar, int flags) {
    std::unique_lock lock(m_lifecycle);
    m_nHostFlag = uint8_t(hostFlag);

    platform::NamedMutex::Result result;
    auto mutex = platform::NamedMutex::Create(kInstanceMutex, &result);
    if (!mutex) {
        platform::DebugTrace(result == platform::NamedMutex::Result::AlreadyExists ? "Strivel Logic already running."
                                                                                  : "Failed to create mutex.");
        return;
    }
    m_pInstanceMutex = std::move(mutex);
    // Drive passphrases pass through the logic: a crash must not leave them in a core file.
    platform::KeepOutOfCoreDumps();
    m_bRunning = true;
    m_unit.m_bStop = 0;

    if (!m_unit.Start(uint8_t(sourceMode), uint8_t(unitMode), uint8_t(optionChar), uint8_t(flags))) {
        lock.unlock();
        Stop();
        return;
    }

    m_bStoredReferencesDone = false;
    m_CommandLoopThread.Start("CommandLoop", [this] { CommandLoopThread(); });
    // Set before the bridge runs, which asks them; endpoint B opens later.
    CFASocket* b = m_spEndpointB.get();
    m_unit.m_fnRemoteConnection = [b] { return b->IsConnected() ? b->ConnectionCount() : 0u; };
    m_unit.m_fnRemoteStation = [b] { return b->PeerName(); };
    m_RemoteBridgeThread.Start("RemoteBridge", [this] { m_unit.ProcessRemoteQueue(); });
    m_HousekeepingStop.Reset();
    m_HousekeepingThread.Start("Housekeeping", [this] { HousekeepingThread(); });

    // The command loop applies the stored records and recalculates the
    // references from them; the device starts once that is done (or after
    // the bound, as a stuck record must not hold the start for good).
    for (const auto end = std::chrono::steady_clock::now() + kRecalcWaitLimit;
         !m_bStoredReferencesDone.load(std::memory_order_acquire) && !m_unit.m_bStop &&
         std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(kRecalcWaitStep);
    // The endpoints open once the command loop has applied the stored records:
    // a record a client sends must come after them, not be overwritten by them.
    // Queuing them first is not enough: the input queue keeps the order of each
    // sending thread, not the order between the start and an endpoint.
    StartEndpoints();

    const int groups = CUnit::GroupCount(m_unit.m_nUnitMode);
    m_DeviceThread.Start("DeviceThread", [this] { m_unit.DeviceThread(); });

    if (m_unit.m_nHardware >= settings::kHardwareVexum) {
        // The wait for the box has no limit; a stop ends it, so it runs unlocked.
        m_bAwaitingDevice = true;
        lock.unlock();
        const bool answered = m_unit.WaitForDevice();
        m_bAwaitingDevice = false;
        m_bAwaitingDevice.notify_all();
        if (!answered) return;
        lock.lock();
    }
    if (m_unit.m_bStop || !m_pInstanceMutex) return;
    for (int g = 0; g < groups; ++g) m_CycleThreads[g].Start("CycleThread" + std::to_string(g), [this, g] { m_unit.ChannelCycleThread(g); });
    m_DiscoveryThread.Start("Discovery", [this] { m_unit.DiscoveryResponder(); });
}

// Each endpoint has its queues before its threads run: a client may connect
// and announce itself at once, and what a pump cuts with no queue is lost.
void CLogicServer::StartEndpoints() {
    if (m_spEndpointA) {
        CCommServerBase* a = m_spEndpointA.get();
        a->Start(m_nHostFlag, 0);
        a->SetQueues(&m_unit.m_qOutA, &m_unit.m_qIn, &m_unit.m_qCopy);
        m_EndpointThreads[0].Start("EndpointA", [a] { a->Run(); });
        m_EndpointThreads[1].Start("PumpA", [a] { a->PumpRequests(); });
    }
    CFASocket* b = m_spEndpointB.get();
    b->Start(m_nHostFlag, 0);
    b->SetPort(kRemotePort);
    {
        // Where the plant lets endpoint B listen, and whom it serves; read again at every start.
        CConfigBase server;
        CConfigFile file;
        file.SetPath(ServerSettingsPath());
        file.Load(&server);
        b->SetBindAddress(settings::Read(server, settings::kRemoteBindAddress));
        b->SetAllowedStations(ParseStationList(settings::Read(server, settings::kRemoteStations)));
    }
    b->SetClientGoneHandler([this](uint32_t connection) { m_unit.EndRemoteStation(connection); });
    b->SetQueues(&m_unit.m_qOutB, &m_unit.m_qInB, nullptr);
    m_EndpointThreads[2].Start("EndpointB", [b] { b->Run(); });
    m_EndpointThreads[3].Start("PumpB", [b] { b->PumpRequests(); });
}

void CLogicServer::StopEndpoints() {
    for (CCommServerBase* e : {m_spEndpointA.get(), static_cast<CCommServerBase*>(m_spEndpointB.get())}) {
        if (!e) continue;
        e->Stop();
        e->SetQueues(nullptr, nullptr, nullptr);
    }
}

void CLogicServer::JoinThread(platform::Thread& thread, const char* what) {
    if (thread.JoinFor(kJoinLimit)) return;
    // No thread may run library code once the stop has returned: wait it out.
    platform::DebugTrace(std::string("Waiting for the ") + what + " thread");
    thread.Join();
}

int CLogicServer::Stop() {
    if (!m_bRunning) return -1;
    m_unit.m_bStop = 1;  // ends a start that still waits for the box
    std::lock_guard lock(m_lifecycle);
    if (!m_pInstanceMutex) return -1;
    // Again under the lock: a start that was still settling may have cleared it.
    m_unit.m_bStop = 1;
    // The wait asks the device, which the shutdown below deletes.
    m_bAwaitingDevice.wait(true);

    StopEndpoints();
    m_unit.m_bStop = 1;
    m_unit.WakeLoops();
    m_unit.CloseDiscoverySocket();  // ends a receive that waits
    m_HousekeepingStop.Request();
    JoinThread(m_CommandLoopThread, "command loop");
    JoinThread(m_DeviceThread, "device");
    for (auto& t : m_CycleThreads) JoinThread(t, "cycle");
    JoinThread(m_RemoteBridgeThread, "remote bridge");
    JoinThread(m_DiscoveryThread, "discovery");
    for (auto& t : m_EndpointThreads) JoinThread(t, "endpoint");
    // Housekeeping packs and trims logs: it must be done before the unit closes them.
    JoinThread(m_HousekeepingThread, "housekeeping");
    m_unit.Shutdown();
    m_pInstanceMutex.reset();
    m_bRunning = false;
    return 0;
}

void CLogicServer::SetData(int id, int value) {
    std::lock_guard lock(m_lifecycle);
    if (CDeviceBase* device = m_unit.m_pDevice.get()) device->SetParameter(uint8_t(id), uint8_t(value));
}

void CLogicServer::RecalcStoredReferences() {
    CUnit& u = m_unit;
    if (!u.m_bReferenceLoaded || !u.m_pChannel) return;
    const CChannelBase& block = *u.m_pChannel;
    const bool oneAnalyzer = u.m_nUnitMode == 10 || (u.m_nUnitMode == 1 && block.m_bMultiReference);
    const int references = std::clamp<int32_t>(block.m_nRefCount[0], 0, CUnit::kChannels);
    for (int i = 0; i < references; ++i) {
        CAnalyzerBase* analyzer = nullptr;
        if (oneAnalyzer)
            analyzer = u.m_pAnalyzer[0].get();
        else if (i < u.m_nUnitMode && i < CUnit::kGroups)
            analyzer = u.m_pAnalyzer[i].get();
        if (analyzer) analyzer->RecalcRegions(i, false, true);
    }
    if (u.m_nUnitMode == 20 && u.m_pAnalyzer[1]) u.m_pAnalyzer[1]->RecalcRegions(1, true, true);
}

int CLogicServer::RunningCycleThreads() const {
    int n = 0;
    for (const auto& t : m_CycleThreads) n += t.Running() ? 1 : 0;
    return n;
}

void CLogicServer::CommandLoopThread() {
    // The records the start has queued reach the analyzers first, then the
    // stored references are recalculated from them: here, on the thread that
    // applies every record, so no other thread touches them meanwhile.
    int result = 0;
    for (size_t queued = m_unit.m_qIn.size_approx(); queued > 0 && result == 0 && !m_unit.m_bStop; --queued) {
        CmdPtr cmd;
        if (!m_unit.m_qIn.try_dequeue(cmd)) break;
        result = m_unit.DispatchCommand(cmd);
    }
    if (result == 0 && !m_unit.m_bStop) RecalcStoredReferences();
    m_bStoredReferencesDone.store(true, std::memory_order_release);
    if (result == 1 || m_unit.CommandLoop(this) == 1) {
        // A factory reset: restart with the settings folders emptied.
        if (m_ResetThread.Joinable() && !m_ResetThread.Running()) m_ResetThread.Join();
        if (!m_ResetThread.Joinable()) m_ResetThread.Start("", [this] { ResetThread(); });
    }
}

void CLogicServer::ResetThread() {
    Stop();
    const std::filesystem::path data = platform::DataFolder();
    DeleteSettingsFolders(data / "CurSettings", "*.*");
    DeleteSettingsFolders(data / "PartManager", "*.*");
    DeleteSettingsFolders(data / "DefaultSettings", "*.*");
    Start(m_nHostFlag, 0, 1, 0, 0);
}

void CLogicServer::DeleteSettingsFolders(const std::filesystem::path& folder, std::string_view pattern) {
    for (const auto& file : platform::FindFiles(folder, pattern)) {
        std::error_code ec;
        // A failed delete is logged and the reset goes on: no one sits at a service's screen.
        if (!std::filesystem::remove(file, ec) && ec)
            platform::DebugTrace("Error deleting current settings. Error is " + ec.message());
    }
}

void CLogicServer::HousekeepingThread() {
    while (!m_HousekeepingStop.Requested()) {
        m_unit.Housekeeping();
        if (m_HousekeepingStop.WaitFor(60s)) break;
    }
}
