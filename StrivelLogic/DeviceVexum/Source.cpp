// Frames from the player program over the local link, in place of the box.

#include "Platform/Trace.h"
#include "StrivelLogic/DeviceVexum/Device.h"

namespace {

constexpr auto kServerThreadJoin = std::chrono::milliseconds(100);
// Host flag 0 with kind 3: the link serves the player's endpoint "IPC_LVPB_Server".
constexpr uint8_t kPlayerHostFlag = 0;
constexpr int kPlayerKind = 3;

}  // namespace

bool CDeviceVexum::StartIpcSource() {
    StopIpcSource();
    if (!m_ipcModule) m_ipcModule = platform::Module::Load("LinkIPC");
    if (!m_ipcModule) return false;
    auto* getServer = m_ipcModule->Function<GetCommServerFn>(kGetCommServer);
    if (!getServer) return false;
    std::shared_ptr<CCommServerBase> server = getServer();
    if (!server) return false;
    server->Start(kPlayerHostFlag, kPlayerKind);
    m_ipcServer = server;
    m_ipcRun.Start("LVPB-SocketConnections", [server] { server->Run(); });
    m_ipcPump.Start("LVPB-SocketProcess", [server] { server->PumpRequests(); });
    server->SetQueues(nullptr, &m_qIpc, nullptr);
    return true;
}

void CDeviceVexum::StopIpcSource() {
    if (!m_ipcServer) return;
    m_ipcServer->Stop();
    if (!m_ipcRun.JoinFor(kServerThreadJoin) || !m_ipcPump.JoinFor(kServerThreadJoin))
        platform::DebugTrace("Vexum DAQ: the player link is slow to stop");
    // A server thread still running holds the server; it is joined before the object goes.
    m_ipcRun.Join();
    m_ipcPump.Join();
    m_ipcServer->SetQueues(nullptr, nullptr, nullptr);
    m_ipcServer.reset();
}
