#pragma once

// The agent's link to the watchdog: a client of the local-link module
// (LinkIPC, loaded by name) on the endpoint "IPC_WatchDog_Server" in the
// runtime folder. The watchdog may order programs to start, so the module's
// client serves only a listener of the agent's own user or group. Received
// commands land whole on the agent's incoming queue.

#include <memory>
#include <mutex>
#include <string>

#include "Platform/Module.h"
#include "Shared/Cmd/CommandFrame.h"
#include "Shared/Cmd/CommandQueue.h"
#include "Shared/Contracts/CommClientBase.h"
#include "Shared/Contracts/CommDocBase.h"

inline constexpr const char kWatchdogEndpoint[] = "IPC_WatchDog_Server";
inline constexpr const char kLinkModule[] = "LinkIPC";

class CWatchdogLink : private CCommDocBase {
public:
    explicit CWatchdogLink(CommandQueue& incoming, std::string linkModule = kLinkModule)
        : m_incoming(incoming), m_strModule(std::move(linkModule)) {}
    ~CWatchdogLink() override;

    // Connects to the endpoint; false when the module is missing, nobody
    // listens, or the listener is not of our user or group.
    bool Connect(const std::string& endpoint);
    void Disconnect();
    bool Send(const std::string& frame);
    bool IsConnected() const;

private:
    // The module's receive thread: every command goes onto the incoming queue.
    void OnReceive(CmdPtr cmd, uint8_t keep, uint8_t fromLog) override;

    CommandQueue& m_incoming;
    std::string m_strModule;
    std::unique_ptr<platform::Module> m_pModule;  // outlives every client it made
    mutable std::mutex m_lock;
    std::shared_ptr<CCommClientBase> m_spClient;
};
