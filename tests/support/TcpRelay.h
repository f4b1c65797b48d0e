#pragma once

// The TCP side of the command link for tests: listens on 127.0.0.1 and
// carries each client's bytes to and from the logic's local-link socket,
// announcing every new connection to the logic with CMD_CLIENT_CONNECTED, as
// the transport's TCP server does. A client whose logic side cannot be
// reached, or goes, is closed.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <thread>

#include "Platform/Socket.h"

namespace testsupport {

class TcpRelay {
public:
    explicit TcpRelay(std::filesystem::path logicSocket);
    ~TcpRelay();
    uint16_t Port() const { return m_nPort; }
    int Connections() const { return m_nConnections.load(); }

private:
    void Run();
    void Serve(platform::Socket client);

    std::filesystem::path m_logicSocket;
    platform::Socket m_listener;
    uint16_t m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nConnections{0};
    std::thread m_thread;
};

}  // namespace testsupport
