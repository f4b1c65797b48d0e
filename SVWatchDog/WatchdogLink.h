#pragma once

// The agent's link to the watchdog: a client of the local link's endpoint
// "IPC_WatchDog_Server" in the runtime folder. The watchdog may order
// programs to start, so only a watchdog of the agent's own user (or root)
// is accepted. Received frames become commands on the incoming queue.

#include <atomic>
#include <mutex>
#include <string>

#include "Platform/Socket.h"
#include "Platform/Thread.h"
#include "Shared/Cmd/CommandFrame.h"
#include "Shared/Cmd/CommandQueue.h"

inline constexpr const char kWatchdogEndpoint[] = "IPC_WatchDog_Server";

class CWatchdogLink {
public:
    explicit CWatchdogLink(CommandQueue& incoming) : m_incoming(incoming) {}
    ~CWatchdogLink();

    // Connects to the endpoint; false when nobody listens or the listener is
    // not of our user.
    bool Connect(const std::string& endpoint);
    void Disconnect();
    bool Send(const std::string& frame);
    bool IsConnected() const { return m_bConnected.load(); }

private:
    void ReceiveLoop();

    CommandQueue& m_incoming;
    std::mutex m_sendLock;
    platform::Socket m_socket;
    std::atomic<bool> m_bConnected{false};
    platform::StopFlag m_stop;
    platform::Thread m_receiver;
};
