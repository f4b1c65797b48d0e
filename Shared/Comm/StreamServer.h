#pragma once

// A command endpoint over one stream socket at a time: the connection loop
// (Run) reads the client into a queue of chunks; the pump (PumpRequests) cuts
// frames into commands for the incoming queue and frames the outgoing queue's
// commands. TCP and the local link differ only in how they listen and which
// peers they accept.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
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

protected:
    // Opens the listening socket; invalid when it cannot listen.
    virtual platform::Socket Listen() = 0;
    // Whether an accepted peer may talk to this endpoint.
    virtual bool AcceptPeer(const platform::Socket&) { return true; }
    virtual void OnListenEnded() {}
    // Hook of the TCP endpoint for its error texts.
    virtual void ReportSendError(int error);

    std::atomic<bool> m_bStop{false};

private:
    struct Chunk {
        uint32_t connection;
        std::string bytes;
    };

    void ServeClient();
    void DropClient();
    void TakeChunks();
    void SendReplies();

    std::mutex m_clientLock;  // guards the client socket against close during a send
    platform::Socket m_client;
    mutable std::mutex m_peerLock;  // guards m_strPeer, which the accept writes and any thread reads
    std::string m_strPeer;
    std::atomic<bool> m_bConnected{false};
    std::atomic<uint32_t> m_nConnections{0};
    moodycamel::ConcurrentQueue<Chunk> m_receiveQueue;

    std::mutex m_queueLock;  // held by the pump while it uses the bound queues
    CommandQueue* m_pOutgoing = nullptr;
    CommandQueue* m_pIncoming = nullptr;
    CommandQueue* m_pCopy = nullptr;

    frame::FrameCutter m_cutter;
    uint32_t m_cutterConnection = 0;
    std::chrono::milliseconds m_sendLimit{2000};
};
