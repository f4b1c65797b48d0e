#include "Shared/Comm/StreamServer.h"

#include <thread>

#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"

using namespace std::chrono_literals;

namespace {
constexpr size_t kReceiveChunk = 50000;
}

CStreamServer::CStreamServer() = default;
CStreamServer::~CStreamServer() = default;

void CStreamServer::Start(uint8_t, int) { m_bStop = false; }

void CStreamServer::Stop() { m_bStop = true; }

void CStreamServer::SetQueues(CommandQueue* outgoing, CommandQueue* incoming, CommandQueue* copy) {
    std::lock_guard lock(m_queueLock);
    m_pOutgoing = outgoing;
    m_pIncoming = incoming;
    m_pCopy = copy;
}

void CStreamServer::ReportSendError(int error) { platform::DebugTrace(platform::ErrorText(error)); }

int CStreamServer::Send(std::string frame) {
    std::lock_guard lock(m_clientLock);
    if (!m_bConnected || !m_client.Valid()) return 0;
    int error = 0;
    switch (platform::SendAll(m_client, frame.data(), frame.size(), m_sendLimit, &error)) {
    case platform::SendStatus::Ok:
        return 0;
    case platform::SendStatus::Timeout:
        // A client that stops reading must not hold up the pump and the stop.
        platform::DebugTrace("Client does not read: dropped");
        m_bConnected = false;
        platform::ShutdownBoth(m_client);  // the connection loop sees the end and closes
        return EAGAIN;
    case platform::SendStatus::Error:
        break;
    }
    ReportSendError(error);
    return error ? error : EIO;
}

std::string CStreamServer::PeerName() const {
    std::lock_guard lock(m_peerLock);
    return m_strPeer;
}

void CStreamServer::Run() {
    platform::Socket listener = Listen();
    if (!listener.Valid()) return;
    while (!m_bStop) {
        if (!m_bConnected) {
            platform::Endpoint address;
            platform::Socket peer = platform::Accept(listener, &address);
            if (peer.Valid() && AcceptPeer(peer)) {
                std::lock_guard lock(m_clientLock);
                m_client = std::move(peer);
                std::lock_guard peerLock(m_peerLock);
                m_strPeer = address.ipv4 != 0 ? address.ToString() : std::string();
                ++m_nConnections;
                m_bConnected = true;
                continue;
            }
            for (int i = 0; i < 25 && !m_bStop && !platform::WaitReadable(listener, 10ms); ++i) {
            }
            continue;
        }
        ServeClient();
    }
    DropClient();
    OnListenEnded();
}

void CStreamServer::ServeClient() {
    std::string buffer(kReceiveChunk, '\0');
    const uint32_t connection = m_nConnections;
    while (!m_bStop && m_bConnected) {
        platform::IoResult r = platform::Recv(m_client, buffer.data(), buffer.size());
        if (r.bytes > 0) {
            m_receiveQueue.enqueue(Chunk{connection, buffer.substr(0, size_t(r.bytes))});
            continue;
        }
        if (r.WouldBlock()) {
            platform::WaitReadable(m_client, 50ms);
            continue;
        }
        break;  // closed by the client, or an error
    }
    DropClient();
}

void CStreamServer::DropClient() {
    std::lock_guard lock(m_clientLock);
    m_bConnected = false;
    m_client.Close();
}

void CStreamServer::PumpRequests() {
    platform::DebugTrace("GetRequests Start");
    while (!m_bStop) {
        {
            std::lock_guard lock(m_queueLock);
            TakeChunks();
            SendReplies();
        }
        std::this_thread::sleep_for(1ms);
    }
}

void CStreamServer::TakeChunks() {
    Chunk chunk;
    while (!m_bStop) {
        if (m_pOutgoing && m_pOutgoing->size_approx() > 0) return;
        if (!m_receiveQueue.try_dequeue(chunk)) return;
        if (chunk.connection != m_cutterConnection) {
            // A new client never sees bytes left over from the previous one.
            m_cutter.Reset();
            m_cutterConnection = chunk.connection;
        }
        m_cutter.Append(chunk.bytes);
        while (CmdPtr cmd = m_cutter.Next()) {
            if (m_pIncoming) m_pIncoming->enqueue(cmd);
            if (m_pCopy) m_pCopy->enqueue(cmd);
        }
    }
}

void CStreamServer::SendReplies() {
    if (!m_pOutgoing || m_bStop) return;
    CmdPtr cmd;
    while (m_pOutgoing->try_dequeue(cmd)) {
        std::string framed = frame::Encode(*cmd);
        if (!framed.empty()) Send(std::move(framed));
        if (m_pCopy && cmd->Code() != CMD_SAMPLE_BLOCK) m_pCopy->enqueue(cmd);
        cmd.reset();
        if (m_receiveQueue.size_approx() > 0) return;  // read before sending more
    }
}
