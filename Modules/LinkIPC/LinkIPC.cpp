#include "Modules/LinkIPC/LinkIPC.h"

#include <system_error>

#include "Platform/RuntimeFolder.h"
#include "Platform/Trace.h"

std::string EndpointName(uint8_t hostFlag, int kind) {
    if (kind == 3) return kEndpointDataSource;
    return hostFlag ? kEndpointLogPlayer : kEndpointServer;
}

void CIpcServer::Start(uint8_t hostFlag, int kind) {
    m_strEndpoint = EndpointName(hostFlag, kind);
    CStreamServer::Start(hostFlag, kind);
}

std::filesystem::path CIpcServer::SocketPath() const { return platform::RuntimeFolder() / m_strEndpoint; }

platform::Socket CIpcServer::Listen() {
    platform::Socket listener = platform::UnixListen(SocketPath());
    if (!listener.Valid())
        platform::DebugTrace("Local link cannot listen on " + SocketPath().string() + ": " +
                             platform::ErrorText(platform::LastError()));
    return listener;
}

bool CIpcServer::AcceptPeer(const platform::Socket& peer) {
    if (platform::PeerIsTrusted(peer)) return true;
    platform::DebugTrace("Local link: peer of another user refused");
    return false;
}

void CIpcServer::OnListenEnded() {
    std::error_code ec;
    std::filesystem::remove(SocketPath(), ec);
}

STRIVEL_EXPORT std::shared_ptr<CCommServerBase> GetCommServer() { return std::make_shared<CIpcServer>(); }
