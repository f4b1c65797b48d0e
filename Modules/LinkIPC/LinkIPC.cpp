#include "Modules/LinkIPC/LinkIPC.h"

#include <system_error>

#include "Platform/RuntimeFolder.h"
#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"

std::string EndpointName(uint8_t hostFlag, int kind) {
    if (kind == 3) return kEndpointDataSource;
    return hostFlag ? kEndpointLogPlayer : kEndpointServer;
}

void CIpcServer::Start(uint8_t hostFlag, int kind) {
    m_strEndpoint = EndpointName(hostFlag, kind);
    CStreamServer::Start(hostFlag, kind);
}

std::filesystem::path CIpcServer::SocketPath() const {
    const std::filesystem::path folder = platform::RuntimeFolder();
    return folder.empty() ? folder : folder / m_strEndpoint;
}

platform::Socket CIpcServer::Listen() {
    const std::filesystem::path path = SocketPath();
    if (path.empty()) {
        platform::DebugTrace("Local link cannot listen on " + m_strEndpoint + ": no runtime folder");
        return {};
    }
    platform::Socket listener = platform::UnixListen(path);
    if (!listener.Valid()) {
        platform::DebugTrace("Local link cannot listen on " + path.string() + ": " +
                             platform::ErrorText(platform::LastError()));
        return listener;
    }
    m_listenPath = path;
    return listener;
}

bool CIpcServer::AcceptPeer(const platform::Socket& peer, const platform::Endpoint&) {
    if (platform::PeerIsTrusted(peer)) return true;
    platform::DebugTrace("Local link: peer of another user refused");
    return false;
}

bool CIpcServer::TakesOver(const platform::Socket& peer) { return platform::PeerIsOwnUser(peer); }

void CIpcServer::OnListenEnded() {
    // The file this server made, whatever the runtime folder says now.
    if (m_listenPath.empty()) return;
    std::error_code ec;
    std::filesystem::remove(m_listenPath, ec);
    m_listenPath.clear();
}

namespace {
bool IsSinglePathComponent(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}
}  // namespace

bool CIpcClient::Connect(std::string address, uint8_t, uint8_t kind) {
    Disconnect();
    if (!IsSinglePathComponent(address)) {
        platform::DebugTrace("Local link: refused endpoint name");
        return false;
    }
    const std::filesystem::path folder = platform::RuntimeFolder();
    if (folder.empty()) return false;
    platform::Socket s = platform::UnixConnect(folder / address);
    if (!s.Valid()) return false;
    // The watchdog's orders start programs: only a listener of our own user gives them.
    // Every other link talks to a logic whose user is ours or whose group we are in.
    const bool trusted = kind == kWatchdogClient ? platform::PeerIsOwnUser(s) : platform::ListenerIsTrusted(s);
    if (!trusted) {
        platform::DebugTrace("Local link: listener of another user refused");
        return false;
    }
    const std::string hello = frame::Encode(CCmdBase(CMD_CLIENT_CONNECTED));
    if (platform::SendAll(s, hello.data(), hello.size(), std::chrono::milliseconds(2000)) != platform::SendStatus::Ok)
        return false;
    // Only the operator program's own client tells its owner of the connection:
    // a second link (the log player's) must not end itself on its own news.
    Attach(std::move(s), 1, kind == 0 ? std::make_shared<CCmdBase>(CMD_CLIENT_CONNECTED) : nullptr);
    return true;
}

STRIVEL_EXPORT std::shared_ptr<CCommClientBase> GetCommClient() { return std::make_shared<CIpcClient>(); }

STRIVEL_EXPORT std::shared_ptr<CCommServerBase> GetCommServer() { return std::make_shared<CIpcServer>(); }
