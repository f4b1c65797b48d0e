#pragma once

// The client side of a command link over one connected stream socket (the
// local link's Unix socket or TCP): a receive thread cuts frames into
// commands and hands them to the owner; a closed or failed connection is
// noticed and reported once. Subclasses only open the socket.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "Platform/Export.h"
#include "Platform/PollWake.h"
#include "Platform/Socket.h"
#include "Platform/Thread.h"
#include "Shared/Cmd/CommandFrame.h"
#include "Shared/Contracts/CommClientBase.h"

class STRIVEL_API CStreamClient : public CCommClientBase {
public:
    CStreamClient();
    ~CStreamClient() override;

    void Disconnect() override;
    bool Send(std::string frame) override;
    bool IsConnected() const override { return m_bConnected.load(); }

    // A send that cannot go out within this time drops the connection.
    void SetSendLimit(std::chrono::milliseconds limit) { m_sendLimit = limit; }
    // Commands and bytes dropped by the cutter since the connect.
    uint64_t SkippedBytes() const { return m_nSkipped.load(); }

protected:
    // Takes a connected socket and starts the receive thread. receiveMode 1
    // hands commands to OnReceive, any other value to OnReceiveRemote. The
    // `first` command, when given, is delivered before anything received.
    void Attach(platform::Socket socket, uint8_t receiveMode, CmdPtr first = nullptr);

private:
    void ReceiveLoop();
    bool WaitForOwner();
    void Deliver(const CmdPtr& cmd);

    std::mutex m_socketLock;  // guards the socket against close during a send
    platform::Socket m_socket;
    std::atomic<bool> m_bConnected{false};
    std::atomic<bool> m_bStop{false};
    platform::PollWake m_stopWake;  // wakes the receive thread's wait at the stop
    uint8_t m_nReceiveMode = 1;
    CmdPtr m_spFirst;
    frame::FrameCutter m_cutter;
    std::atomic<uint64_t> m_nSkipped{0};
    std::chrono::milliseconds m_sendLimit{2000};
    platform::Thread m_receiveThread;
};
