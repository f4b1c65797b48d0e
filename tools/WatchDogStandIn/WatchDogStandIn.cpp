/*
 * Plays the watchdog's end of a local socket: it listens in the runtime folder, takes one agent at
 * a time, sends it commands and collects what it answers. Start opens the listener and runs Serve
 * on a thread, which accepts the agent, cuts its bytes into commands and stores them. Send and
 * Replies are called from other threads and share the agent socket and the reply list with Serve
 * under m_lock. When an agent leaves, Serve returns to accepting, and the replies so far are kept.
 */
#include "tools/WatchDogStandIn/WatchDogStandIn.h"

#include "Platform/RuntimeFolder.h"
#include "Shared/Cmd/CommandFrame.h"
#include "Shared/Cmd/Vocabulary.h"

using namespace std::chrono_literals;

CWatchDogStandIn::~CWatchDogStandIn() { Stop(); }

bool CWatchDogStandIn::Start(const std::string& endpoint, std::string* error) {
    const std::filesystem::path folder = platform::RuntimeFolder();
    if (folder.empty()) {
        if (error) *error = "the runtime folder is refused";
        return false;
    }
    m_listener = platform::UnixListen(folder / endpoint);
    if (!m_listener.Valid()) {
        if (error) *error = platform::ErrorText(platform::LastError());
        return false;
    }
    m_stop.Reset();
    m_thread.Start("WatchDogStandIn", [this] { Serve(); });
    return true;
}

// The thread must have ended before the sockets are replaced, as Serve uses them outside the lock.
// Replies stay readable afterwards.
void CWatchDogStandIn::Stop() {
    m_stop.Request();
    m_thread.Join();
    std::lock_guard lock(m_lock);
    m_agent = platform::Socket();
    m_listener = platform::Socket();
    m_bConnected = false;
}

bool CWatchDogStandIn::Send(uint8_t code, const std::string& payload) {
    CCmdBase cmd(code, payload);
    const std::string bytes = frame::Encode(cmd);
    // Held during the send, so Serve cannot replace the socket halfway through a frame.
    std::lock_guard lock(m_lock);
    if (!m_agent.Valid()) return false;
    return platform::SendAll(m_agent, bytes.data(), bytes.size(), 2000ms) == platform::SendStatus::Ok;
}

std::vector<CmdPtr> CWatchDogStandIn::Replies() const {
    std::lock_guard lock(m_lock);
    return m_replies;
}

void CWatchDogStandIn::Serve() {
    frame::FrameCutter cutter;
    char buffer[4096];
    while (!m_stop.Requested()) {
        // Read without the lock: while the thread runs only Serve changes the flag, and Stop
        // changes it after the join.
        if (!m_bConnected) {
            if (!platform::WaitReadable(m_listener, 50ms)) continue;
            platform::Socket peer = platform::Accept(m_listener);
            if (!peer.Valid()) continue;
            if (!platform::PeerIsOwnUser(peer)) continue;  // the agent obeys only its own user's watchdog, and so do we
            std::lock_guard lock(m_lock);
            m_agent = std::move(peer);
            // Drops any partial frame of the previous agent, which would otherwise garble the
            // first command of this one.
            cutter.Reset();
            m_bConnected = true;
            continue;
        }
        platform::Socket* agent;
        {
            std::lock_guard lock(m_lock);
            // The pointer is used after the lock is released, which works because only this thread
            // replaces m_agent while it runs. Waiting without the lock leaves Send free to go
            // ahead.
            agent = &m_agent;
        }
        if (!platform::WaitReadable(*agent, 50ms)) continue;
        const platform::IoResult r = platform::Recv(*agent, buffer, sizeof buffer);
        if (r.WouldBlock()) continue;
        if (!r.Ok()) {
            std::lock_guard lock(m_lock);
            m_agent = platform::Socket();
            m_bConnected = false;
            continue;
        }
        cutter.Append(std::string_view(buffer, size_t(r.bytes)));
        while (CmdPtr cmd = cutter.Next()) {
            if (cmd->Code() == CMD_CLIENT_CONNECTED) continue;  // the link's own greeting
            std::lock_guard lock(m_lock);
            m_replies.push_back(cmd);
        }
    }
}
