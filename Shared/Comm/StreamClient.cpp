#include "Shared/Comm/StreamClient.h"

#include <utility>

#include "Platform/Trace.h"
#include "Shared/Contracts/CommDocBase.h"

using namespace std::chrono_literals;

namespace {
constexpr size_t kReceiveChunk = 50000;
// The receive thread sleeps on the socket and the stop's wake-up; this limit
// only bounds a wait that neither ends, it paces nothing.
constexpr auto kIdleWaitLimit = 10s;
}  // namespace

CStreamClient::CStreamClient() = default;

CStreamClient::~CStreamClient() { Disconnect(); }

void CStreamClient::Attach(platform::Socket socket, uint8_t receiveMode, CmdPtr first) {
    Disconnect();
    {
        std::lock_guard lock(m_socketLock);
        m_socket = std::move(socket);
    }
    m_nReceiveMode = receiveMode;
    m_spFirst = std::move(first);
    m_cutter.Reset();
    m_nSkipped = 0;
    m_bStop = false;
    m_stopWake.Clear();
    m_bConnected = true;
    m_receiveThread.Start("SocketReceive", [this] { ReceiveLoop(); });
}

void CStreamClient::Disconnect() {
    m_bStop = true;
    m_stopWake.Notify();
    {
        std::lock_guard lock(m_socketLock);
        if (m_socket.Valid()) platform::ShutdownBoth(m_socket);
    }
    // The receive thread may be delivering; it ends at its next check.
    m_receiveThread.Join();
    std::lock_guard lock(m_socketLock);
    m_socket.Close();
    m_bConnected = false;
    m_spFirst.reset();
    m_pOwner.store(nullptr);
}

bool CStreamClient::Send(std::string frame) {
    std::lock_guard lock(m_socketLock);
    if (!m_bConnected || !m_socket.Valid()) return false;
    int error = 0;
    switch (platform::SendAll(m_socket, frame.data(), frame.size(), m_sendLimit, &error)) {
    case platform::SendStatus::Ok:
        return true;
    case platform::SendStatus::Timeout:
        platform::DebugTrace("Socket error: the logic does not read");
        break;
    case platform::SendStatus::Error:
        platform::DebugTrace("Socket error: " + platform::ErrorText(error));
        break;
    }
    // The stream is no longer in step: the receive thread sees the end and reports it.
    platform::ShutdownBoth(m_socket);
    return false;
}

bool CStreamClient::WaitForOwner() {
    while (!m_bStop) {
        if (Owner()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

void CStreamClient::Deliver(const CmdPtr& cmd) {
    CCommDocBase* owner = Owner();
    if (!owner) return;
    if (m_nReceiveMode == 1)
        owner->OnReceive(cmd, 0, 0);
    else
        owner->OnReceiveRemote(cmd);
}

void CStreamClient::ReceiveLoop() {
    // Nothing is read before the owner is there, so no command is lost to a missing receiver.
    if (!WaitForOwner()) return;
    if (m_spFirst) Deliver(std::exchange(m_spFirst, nullptr));
    std::string buffer(kReceiveChunk, '\0');
    bool lost = false;
    while (!m_bStop) {
        if (!platform::WaitReadable({&m_socket}, m_stopWake, kIdleWaitLimit)) continue;
        if (m_bStop) break;
        const platform::IoResult r = platform::Recv(m_socket, buffer.data(), buffer.size());
        if (r.WouldBlock()) continue;
        if (!r.Ok()) {
            if (!m_bStop) platform::DebugTrace(r.Closed() ? "Connection closed" : "recv failed: " + platform::ErrorText(r.error));
            lost = !m_bStop;
            break;
        }
        m_cutter.Append(std::string_view(buffer.data(), size_t(r.bytes)));
        while (!m_bStop) {
            CmdPtr cmd = m_cutter.Next();
            if (!cmd) break;
            Deliver(cmd);
        }
        m_nSkipped = m_cutter.SkippedGarbageBytes() + m_cutter.SkippedStartBytes();
    }
    m_bConnected = false;
    if (lost) ReportLost();
}
