#pragma once

// A small stand-in for the watchdog, for tests and demos of its desktop
// agent: serves "IPC_WatchDog_Server" in the runtime folder to one agent of
// our own user at a time, sends it commands and collects its replies.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Socket.h"
#include "Platform/Thread.h"
#include "Shared/Cmd/CmdBase.h"

class CWatchDogStandIn {
public:
    ~CWatchDogStandIn();
    bool Start(const std::string& endpoint, std::string* error);
    void Stop();

    bool AgentConnected() const { return m_bConnected.load(); }
    // A command with the given code and payload, in a command frame.
    bool Send(uint8_t code, const std::string& payload = {});
    // The commands the agent sent so far.
    std::vector<CmdPtr> Replies() const;

private:
    void Serve();

    platform::Socket m_listener;
    mutable std::mutex m_lock;
    platform::Socket m_agent;
    std::vector<CmdPtr> m_replies;
    std::atomic<bool> m_bConnected{false};
    platform::StopFlag m_stop;
    platform::Thread m_thread;
};
