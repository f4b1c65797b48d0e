/*
 * Relays bytes between a loopback TCP port and the logic's local socket on one background thread.
 * Run accepts a client and hands it to Serve, which returns only when a side ends, a send fails or
 * the relay stops, so clients are served one after another.
 */
#include "tests/support/TcpRelay.h"

#include <chrono>
#include <string>

#include "Shared/Cmd/CommandFrame.h"
#include "Shared/Cmd/Vocabulary.h"

using namespace std::chrono_literals;

namespace testsupport {

TcpRelay::TcpRelay(std::filesystem::path logicSocket) : m_logicSocket(std::move(logicSocket)) {
    // Port 0 lets the system pick a free port, which is read back before the thread starts.
    m_listener = platform::TcpListen(0, 4, "127.0.0.1");
    m_nPort = platform::LocalPort(m_listener);
    m_thread = std::thread([this] { Run(); });
}

TcpRelay::~TcpRelay() {
    m_bStop = true;
    if (m_thread.joinable()) m_thread.join();
}

void TcpRelay::Run() {
    while (!m_bStop) {
        if (!platform::WaitReadable(m_listener, 20ms)) continue;
        platform::Socket client = platform::Accept(m_listener);
        if (client.Valid()) Serve(std::move(client));
    }
}

// Moves what one side has to the other; false when either side ended.
static bool Carry(const platform::Socket& from, const platform::Socket& to, std::string& buffer) {
    const platform::IoResult r = platform::Recv(from, buffer.data(), buffer.size());
    if (r.WouldBlock()) return true;
    if (!r.Ok()) return false;
    return platform::SendAll(to, buffer.data(), size_t(r.bytes), 2000ms) == platform::SendStatus::Ok;
}

void TcpRelay::Serve(platform::Socket client) {
    // Counted before the logic is reached, so refused attempts count too.
    ++m_nConnections;
    platform::Socket logic = platform::UnixConnect(m_logicSocket);
    if (!logic.Valid()) return;  // the client is closed: it will try again
    const std::string hello = frame::Encode(CCmdBase(CMD_CLIENT_CONNECTED));
    // The announcement goes out before any client byte is carried.
    if (platform::SendAll(logic, hello.data(), hello.size(), 2000ms) != platform::SendStatus::Ok) return;
    std::string buffer(65536, '\0');
    while (!m_bStop) {
        bool moved = false;
        // Zero waits keep a silent side from delaying the other; the loop sleeps only when neither
        // had data.
        if (platform::WaitReadable(client, 0ms)) {
            if (!Carry(client, logic, buffer)) return;
            moved = true;
        }
        if (platform::WaitReadable(logic, 0ms)) {
            if (!Carry(logic, client, buffer)) return;
            moved = true;
        }
        if (!moved) std::this_thread::sleep_for(1ms);
    }
}

}  // namespace testsupport
