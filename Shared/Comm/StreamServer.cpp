#include "Shared/Comm/StreamServer.h"

#include <algorithm>
#include <string>
#include <thread>

#include "Platform/SecretMemory.h"
#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"

using namespace std::chrono_literals;

namespace {
constexpr size_t kReceiveChunk = 50000;
// Every piece of the pump's work wakes it (a chunk, an outgoing command, the
// stop, new queues); the limit is a safety net only.
constexpr auto kPumpWaitLimit = 10s;
// The connection loop is woken by its sockets, the stop and a newly begun
// frame; it also wakes when a stall limit is due. This is the safety net.
constexpr auto kConnectionWaitLimit = 10s;

std::string Seconds(std::chrono::milliseconds span) {
    const auto ms = span.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}
}  // namespace

// What a client sends may hold a secret (a drive passphrase): no receive
// buffer keeps bytes it is done with.
CStreamServer::CStreamServer() { m_cutter.WipeWhatIsDone(true); }
CStreamServer::~CStreamServer() = default;

void CStreamServer::Start(uint8_t, int) {
    m_bStop = false;
    m_connectionWake.Clear();
}

void CStreamServer::Stop() {
    m_bStop = true;
    m_pPumpWake.load()->Notify();
    m_connectionWake.Notify();
}

void CStreamServer::SetQueues(CommandQueue* outgoing, CommandQueue* incoming, CommandQueue* copy) {
    std::lock_guard lock(m_queueLock);
    m_pOutgoing = outgoing;
    m_pIncoming = incoming;
    m_pCopy = copy;
    CWakeSignal* wake = outgoing ? &outgoing->Signal() : &m_ownWake;
    // Chunks wake the pump through the same signal as the outgoing commands.
    m_receiveQueue.WakeThrough(wake);
    // A pump waiting on the signal before is woken to take the new one.
    m_pPumpWake.exchange(wake)->Notify();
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

void CStreamServer::SetStallLimits(std::chrono::milliseconds unfinishedFrame,
                                   std::chrono::milliseconds idleWhileWaiting) {
    m_unfinishedLimitMs = unfinishedFrame.count();
    m_idleLimitMs = idleWhileWaiting.count();
}

size_t CStreamServer::ReceiveBufferBytes() const {
    std::lock_guard lock(m_pendingLock);
    return m_reservedBytes;
}

void CStreamServer::Run() {
    platform::Socket listener = Listen();
    if (!listener.Valid()) return;
    while (!m_bStop) {
        if (!m_bConnected) {
            if (m_waiting.Valid()) {
                Adopt(std::move(m_waiting), m_waitingAddress);
                m_bWaitingTakesOver = false;
                continue;
            }
            platform::Endpoint address;
            platform::Socket peer = platform::Accept(listener, &address);
            if (peer.Valid() && AcceptPeer(peer, address)) {
                Adopt(std::move(peer), address);
                continue;
            }
            // Sleeps until a peer knocks or the stop.
            platform::WaitReadable({&listener}, m_connectionWake, kConnectionWaitLimit);
            m_connectionWake.Clear();
            continue;
        }
        ServeClient(listener);
    }
    DropClient();
    m_waiting.Close();
    OnListenEnded();
}

void CStreamServer::Adopt(platform::Socket peer, const platform::Endpoint& address) {
    std::lock_guard lock(m_clientLock);
    m_client = std::move(peer);
    std::lock_guard peerLock(m_peerLock);
    m_strPeer = address.ipv4 != 0 ? address.ToString() : std::string();
    ++m_nConnections;
    m_bConnected = true;
}

void CStreamServer::ServeClient(const platform::Socket& listener) {
    std::string buffer(kReceiveChunk, '\0');
    const uint32_t connection = m_nConnections;
    const std::string peer = PeerName();
    Clock::time_point lastReceived = Clock::now();
    while (!m_bStop && m_bConnected) {
        if (const std::string why = Stall(listener, connection, lastReceived); !why.empty()) {
            platform::DebugTrace(why);
            break;
        }
        platform::IoResult r = platform::Recv(m_client, buffer.data(), buffer.size());
        if (r.bytes > 0) {
            m_receiveQueue.enqueue(Chunk{connection, buffer.substr(0, size_t(r.bytes)), peer});
            platform::WipeBytes(buffer.data(), size_t(r.bytes));
            lastReceived = Clock::now();
            continue;
        }
        if (r.WouldBlock()) {
            // Sleeps until the client sends, a peer knocks (once none waits), a
            // stall limit is due or the stop.
            const platform::Socket* knocking = m_waiting.Valid() ? nullptr : &listener;
            platform::WaitReadable({&m_client, knocking}, m_connectionWake, StallWait(connection, lastReceived));
            m_connectionWake.Clear();
            continue;
        }
        // Closed by the client, or an error (a peer that vanished ends with ETIMEDOUT).
        if (r.Failed()) platform::DebugTrace("Client dropped: " + platform::ErrorText(r.error));
        break;
    }
    DropClient();
    {
        std::lock_guard replies(m_replyLock);
        OnClientGone(connection);
    }
    // The pump gives the connection's buffer back when it reaches this mark.
    m_receiveQueue.enqueue(Chunk{connection, std::string(), std::string()});
}

std::string CStreamServer::Stall(const platform::Socket& listener, uint32_t connection,
                                 Clock::time_point lastReceived) {
    const Clock::time_point now = Clock::now();
    const std::chrono::milliseconds unfinishedLimit(m_unfinishedLimitMs.load());
    {
        std::lock_guard lock(m_pendingLock);
        if (m_pendingConnection == connection && m_pendingSince && now - *m_pendingSince >= unfinishedLimit)
            return "Client dropped: its frame stayed unfinished for " + Seconds(unfinishedLimit);
    }
    TakeWaitingPeer(listener);
    if (!m_waiting.Valid()) return {};
    if (m_bWaitingTakesOver) return "Client dropped: a new peer of the same user takes over";
    if (!DropsSilentClients()) return {};
    const std::chrono::milliseconds idleLimit(m_idleLimitMs.load());
    if (now - lastReceived >= idleLimit)
        return "Client dropped: silent for " + Seconds(idleLimit) + " while another waits";
    return {};
}

std::chrono::milliseconds CStreamServer::StallWait(uint32_t connection, Clock::time_point lastReceived) const {
    const Clock::time_point now = Clock::now();
    Clock::time_point due = now + kConnectionWaitLimit;
    {
        std::lock_guard lock(m_pendingLock);
        if (m_pendingConnection == connection && m_pendingSince)
            due = std::min(due, *m_pendingSince + std::chrono::milliseconds(m_unfinishedLimitMs.load()));
    }
    if (m_waiting.Valid() && DropsSilentClients())
        due = std::min(due, lastReceived + std::chrono::milliseconds(m_idleLimitMs.load()));
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(due - now), 0ms);
}

void CStreamServer::TakeWaitingPeer(const platform::Socket& listener) {
    if (m_waiting.Valid() || !platform::WaitReadable(listener, 0ms)) return;
    platform::Endpoint address;
    platform::Socket peer = platform::Accept(listener, &address);
    if (!peer.Valid() || !AcceptPeer(peer, address)) return;
    m_bWaitingTakesOver = TakesOver(peer);
    m_waiting = std::move(peer);
    m_waitingAddress = address;
}

void CStreamServer::DropClient() {
    std::lock_guard lock(m_clientLock);
    m_bConnected = false;
    m_client.Close();
}

void CStreamServer::PumpRequests() {
    platform::DebugTrace("GetRequests Start");
    while (!m_bStop) {
        bool more = false;
        {
            std::lock_guard lock(m_queueLock);
            TakeChunks();
            SendReplies();
            more = PumpHasWork();
        }
        // Wakes on a received chunk, an outgoing command or the stop.
        if (!more) m_pPumpWake.load()->WaitFor(kPumpWaitLimit);
    }
}

// Something left behind by a pass that gave the other side its turn.
bool CStreamServer::PumpHasWork() {
    return m_receiveQueue.size_approx() > 0 || (m_pOutgoing && m_pOutgoing->size_approx() > 0);
}

void CStreamServer::TakeChunks() {
    Chunk chunk;
    // At least one chunk per pass: a steady stream of replies never starves the reading.
    for (bool first = true; !m_bStop; first = false) {
        if (!first && m_pOutgoing && m_pOutgoing->size_approx() > 0) return;
        if (!m_receiveQueue.try_dequeue(chunk)) return;
        if (chunk.bytes.empty()) {
            // That connection has ended: its unfinished frame goes, and the memory with it.
            if (chunk.connection == m_cutterConnection) {
                m_cutter.Reset();
                NoteUnfinishedFrame(chunk.connection, false);
            }
            // Whoever waits on the incoming commands learns at once that the client has gone.
            if (m_pIncoming) m_pIncoming->Signal().Notify();
            continue;
        }
        if (chunk.connection != m_cutterConnection) {
            // A new client never sees bytes left over from the previous one.
            m_cutter.Reset();
            m_cutterConnection = chunk.connection;
        }
        m_cutter.Append(chunk.bytes);
        platform::WipeString(chunk.bytes);
        bool delivered = false;
        while (CmdPtr cmd = m_cutter.Next()) {
            cmd = Received(std::move(cmd), chunk.connection, chunk.peer);
            if (m_pIncoming) m_pIncoming->enqueue(cmd);
            if (m_pCopy) m_pCopy->enqueue(cmd);
            delivered = true;
        }
        if (m_cutter.RefusedLongFrames() != m_refusedSeen) {
            m_refusedSeen = m_cutter.RefusedLongFrames();
            platform::DebugTrace("Frame of " + std::to_string(m_cutter.LastRefusedLength()) +
                                 " bytes refused: the largest command frame is " +
                                 std::to_string(frame::kLargestCommandFrame) + " bytes");
        }
        NoteUnfinishedFrame(chunk.connection, delivered);
    }
}

void CStreamServer::NoteUnfinishedFrame(uint32_t connection, bool delivered) {
    std::lock_guard lock(m_pendingLock);
    m_reservedBytes = m_cutter.Reserved();
    if (m_cutter.Buffered() == 0) {
        m_pendingSince.reset();
        return;
    }
    // The connection loop learns of a frame begun now, so it wakes when its limit is due.
    if (!m_pendingSince) m_connectionWake.Notify();
    // A frame completed in this chunk: what is left began after it.
    if (!m_pendingSince || delivered || m_pendingConnection != connection) m_pendingSince = Clock::now();
    m_pendingConnection = connection;
}

void CStreamServer::SendReplies() {
    if (!m_pOutgoing || m_bStop) return;
    CmdPtr cmd;
    while (true) {
        {
            std::lock_guard replies(m_replyLock);
            if (!m_pOutgoing->try_dequeue(cmd)) return;
            std::string framed = frame::Encode(*cmd);
            if (!framed.empty()) Send(std::move(framed));
        }
        if (m_pCopy && cmd->Code() != CMD_SAMPLE_BLOCK) m_pCopy->enqueue(cmd);
        cmd.reset();
        if (m_receiveQueue.size_approx() > 0) return;  // read before sending more
    }
}
