#include "SVWatchDog/WatchdogLink.h"

#include "Platform/RuntimeFolder.h"
#include "Platform/Trace.h"

using namespace std::chrono_literals;

CWatchdogLink::~CWatchdogLink() { Disconnect(); }

bool CWatchdogLink::Connect(const std::string& endpoint) {
    Disconnect();
    platform::Socket socket = platform::UnixConnect(platform::RuntimeFolder() / endpoint);
    if (!socket.Valid()) return false;
    if (!platform::PeerIsOwnUser(socket)) {
        platform::DebugTrace("WatchDogGUI: refused a watchdog link of another user");
        return false;
    }
    m_socket = std::move(socket);
    m_bConnected = true;
    m_stop.Reset();
    m_receiver.Start("WatchDogLink", [this] { ReceiveLoop(); });
    return true;
}

void CWatchdogLink::Disconnect() {
    m_stop.Request();
    m_receiver.Join();
    std::lock_guard lock(m_sendLock);
    m_socket = platform::Socket();
    m_bConnected = false;
}

bool CWatchdogLink::Send(const std::string& frame) {
    std::lock_guard lock(m_sendLock);
    if (!m_socket.Valid()) return false;
    return platform::SendAll(m_socket, frame.data(), frame.size(), 2000ms) == platform::SendStatus::Ok;
}

void CWatchdogLink::ReceiveLoop() {
    frame::FrameCutter cutter;
    char buffer[4096];
    while (!m_stop.Requested()) {
        if (!platform::WaitReadable(m_socket, 100ms)) continue;
        const platform::IoResult r = platform::Recv(m_socket, buffer, sizeof buffer);
        if (r.WouldBlock()) continue;
        if (!r.Ok()) {
            m_bConnected = false;
            return;
        }
        cutter.Append(std::string_view(buffer, size_t(r.bytes)));
        while (CmdPtr cmd = cutter.Next()) m_incoming.enqueue(cmd);
    }
}
