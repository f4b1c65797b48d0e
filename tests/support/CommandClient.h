#pragma once

// A client of the command link for tests and tools: sends commands as frames
// and reads the commands that come back.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "Platform/Socket.h"
#include "Shared/Cmd/CmdBase.h"
#include "Shared/Cmd/CommandFrame.h"
#include "Shared/Cmd/CommandQueue.h"
#include "tests/support/Waits.h"

namespace testsupport {

class CommandClient {
public:
    static CommandClient Tcp(const std::string& host, uint16_t port);
    // Like Tcp, for a server that may still be starting: tries again until it
    // listens, up to the event limit.
    static CommandClient TcpWhenListening(const std::string& host, uint16_t port);
    static CommandClient Local(const std::filesystem::path& socketPath);
    CommandClient() = default;

    bool Connected() const { return m_socket.Valid(); }
    bool Send(const CCmdBase& cmd);
    bool SendRaw(std::string_view bytes);
    // The next command, or null when none arrived within the limit or the link closed.
    CmdPtr Receive(std::chrono::milliseconds limit = kEventLimit);
    // Skips commands until one whose serialised form starts with the given bytes.
    CmdPtr ReceiveMatching(std::string_view prefix, std::chrono::milliseconds limit = kEventLimit);
    // True when the server closed the connection within the limit.
    bool WaitClosed(std::chrono::milliseconds limit);
    void Close() { m_socket.Close(); }

private:
    explicit CommandClient(platform::Socket s) : m_socket(std::move(s)) {}
    platform::Socket m_socket;
    frame::FrameCutter m_cutter;
};

// The next command on a queue, or null when none came within the limit.
CmdPtr WaitForCommand(CommandQueue& queue, std::chrono::milliseconds limit = kEventLimit);

std::string Hex(std::string_view bytes);
std::string Unhex(std::string_view hex);

}  // namespace testsupport
