#pragma once

// A command endpoint over one stream socket at a time: the connection loop
// (Run) reads the client into a queue of chunks; the pump (PumpRequests) cuts
// frames into commands for the incoming queue and frames the outgoing queue's
// commands. TCP and the local link differ only in how they listen and which
// peers they accept.
//
// A stuck client never holds the endpoint: one whose frame stays unfinished
// for the frame limit is dropped, and so is one that does not read what is
// sent to it (the send limit). An endpoint may also drop a client that has
// sent nothing for the idle limit while another waits to be served. A peer
// the endpoint lets take over (the local link: one of its own user) replaces
// the client at once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Export.h"
#include "Platform/Socket.h"
#include "Shared/Cmd/CommandFrame.h"
#include "Shared/Contracts/CommServerBase.h"

class STRIVEL_API CStreamServer : public CCommServerBase {
public:
    CStreamServer();
    ~CStreamServer() override;

    int Send(std::string frame) override;
    void SetQueues(CommandQueue* outgoing, CommandQueue* incoming, CommandQueue* copy) override;
    void Run() override;
    void PumpRequests() override;
    void Start(uint8_t hostFlag, int kind) override;
    void Stop() override;

    bool IsConnected() const { return m_bConnected.load(); }
    // The address of the client last accepted ("192.168.0.7:50412"); empty
    // before the first one and for a peer without an IPv4 address.
    std::string PeerName() const;
    // Counts connections accepted so far; a listener may wait for a change.
    uint32_t ConnectionCount() const { return m_nConnections.load(); }
    // A send that cannot go out within this time drops the client.
    void SetSendLimit(std::chrono::milliseconds limit) { m_sendLimit = limit; }
    // How long a begun frame may stay unfinished (5 s), and how long a client
    // may stay silent while another waits (10 s, where the endpoint drops
    // silent clients at all), before it is dropped.
    void SetStallLimits(std::chrono::milliseconds unfinishedFrame, std::chrono::milliseconds idleWhileWaiting);
    // Memory the receive buffer holds for unfinished frames, as of the pump's
    // last pass (for the tests of what a client leaves behind).
    size_t ReceiveBufferBytes() const;

protected:
    // Opens the listening socket; invalid when it cannot listen.
    virtual platform::Socket Listen() = 0;
    // Whether an accepted peer may talk to this endpoint.
    virtual bool AcceptPeer(const platform::Socket&, const platform::Endpoint&) { return true; }
    // Whether an accepted peer replaces the client being served at once
    // (else it waits for its turn).
    virtual bool TakesOver(const platform::Socket&) { return false; }
    virtual void OnListenEnded() {}
    // Whether a client that stays silent while another waits is dropped after the idle limit.
    virtual bool DropsSilentClients() const { return true; }
    // Each command cut from a connection's bytes, before it goes to the
    // incoming queue; `peer` is that connection's address.
    virtual CmdPtr Received(CmdPtr cmd, uint32_t /*connection*/, const std::string& /*peer*/) { return cmd; }
    // On the connection loop, once a client has gone and before the next one is
    // served: what was meant for the one that went can be withdrawn here.
    virtual void OnClientGone(uint32_t /*connection*/) {}
    // Hook of the TCP endpoint for its error texts.
    virtual void ReportSendError(int error);

    std::atomic<bool> m_bStop{false};

private:
    struct Chunk {
        uint32_t connection;
        std::string bytes;  // empty: the connection has ended
        std::string peer;   // the connection's address
    };
    using Clock = std::chrono::steady_clock;

    void Adopt(platform::Socket peer, const platform::Endpoint& address);
    void ServeClient(const platform::Socket& listener);
    // Why the client being served should go now, or empty; may take a waiting peer.
    std::string Stall(const platform::Socket& listener, uint32_t connection, Clock::time_point lastReceived);
    // How long the connection loop may sleep before a stall limit is due.
    std::chrono::milliseconds StallWait(uint32_t connection, Clock::time_point lastReceived) const;
    void TakeWaitingPeer(const platform::Socket& listener);
    void DropClient();
    void TakeChunks();
    void NoteUnfinishedFrame(uint32_t connection, bool delivered);
    void SendReplies();
    bool PumpHasWork();

    std::mutex m_clientLock;  // guards the client socket against close during a send
    // Held by the pump from taking a reply off the outgoing queue to its send,
    // and by the connection loop while a gone client's replies are withdrawn:
    // a reply taken for one client is never sent to the next.
    std::mutex m_replyLock;
    platform::Socket m_client;
    mutable std::mutex m_peerLock;  // guards m_strPeer, which the accept writes and any thread reads
    std::string m_strPeer;
    std::atomic<bool> m_bConnected{false};
    std::atomic<uint32_t> m_nConnections{0};
    CWakingQueue<Chunk> m_receiveQueue;
    // What wakes the pump: a received chunk, an outgoing command or the stop.
    // With an outgoing queue that queue's own signal (its pushes already post
    // it), else the endpoint's own.
    CWakeSignal m_ownWake;
    std::atomic<CWakeSignal*> m_pPumpWake{&m_ownWake};
    // What wakes the connection loop beside its sockets: the stop, or the
    // pump's note of a frame begun.
    platform::PollWake m_connectionWake;

    std::mutex m_queueLock;  // held by the pump while it uses the bound queues
    CommandQueue* m_pOutgoing = nullptr;
    CommandQueue* m_pIncoming = nullptr;
    CommandQueue* m_pCopy = nullptr;

    // A peer accepted while another was served, waiting for its turn (connection loop only).
    platform::Socket m_waiting;
    platform::Endpoint m_waitingAddress;
    bool m_bWaitingTakesOver = false;

    frame::FrameCutter m_cutter{frame::kLargestCommandFrame};
    uint32_t m_cutterConnection = 0;
    uint64_t m_refusedSeen = 0;

    // Since when the pump holds an unfinished frame of which connection; the
    // pump writes, the connection loop reads.
    mutable std::mutex m_pendingLock;
    uint32_t m_pendingConnection = 0;
    std::optional<Clock::time_point> m_pendingSince;
    size_t m_reservedBytes = 0;

    std::chrono::milliseconds m_sendLimit{2000};
    std::atomic<int64_t> m_unfinishedLimitMs{5000};
    std::atomic<int64_t> m_idleLimitMs{10000};
};
