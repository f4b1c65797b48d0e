/*
 * Sends commands as frames over a socket, turns the bytes that come back into commands, and polls
 * queues up to a deadline. Received bytes collect in m_cutter, and Receive takes one command from
 * there before it reads more, so commands that arrive together are handed out one per call.
 * WaitClosed reads the same socket but drops what it gets, so replies still wanted must be
 * received before it.
 */
#include "tests/support/CommandClient.h"

#include <thread>

#include "tests/support/Waits.h"

namespace testsupport {

using namespace std::chrono;

CommandClient CommandClient::Tcp(const std::string& host, uint16_t port) {
    return CommandClient(platform::TcpConnect(host, port, milliseconds(2000)));
}

CommandClient CommandClient::TcpWhenListening(const std::string& host, uint16_t port) {
    platform::Socket s;
    WaitUntil([&] {
        s = platform::TcpConnect(host, port, milliseconds(2000));
        // A refused connection can fail at once; the pause keeps the retries from spinning.
        if (!s.Valid()) std::this_thread::sleep_for(milliseconds(10));
        return s.Valid();
    });
    return CommandClient(std::move(s));
}

CommandClient CommandClient::Local(const std::filesystem::path& socketPath) {
    // The server may still be starting: retry until it listens.
    platform::Socket s;
    WaitUntil([&] { return (s = platform::UnixConnect(socketPath)).Valid(); });
    return CommandClient(std::move(s));
}

bool CommandClient::Send(const CCmdBase& cmd) { return SendRaw(frame::Encode(cmd)); }

bool CommandClient::SendRaw(std::string_view bytes) {
    return platform::SendAll(m_socket, bytes.data(), bytes.size(), milliseconds(2000)) == platform::SendStatus::Ok;
}

CmdPtr CommandClient::Receive(milliseconds limit) {
    // The end is fixed once, so a frame arriving in pieces uses up the limit instead of restarting
    // it.
    const auto end = steady_clock::now() + limit;
    char buffer[65536];
    while (true) {
        // Comes before the time and socket checks, so a command already buffered is returned even
        // with a zero limit or after the link closed.
        if (CmdPtr cmd = m_cutter.Next()) return cmd;
        const auto left = duration_cast<milliseconds>(end - steady_clock::now());
        if (left.count() <= 0 || !m_socket.Valid()) return nullptr;
        if (!platform::WaitReadable(m_socket, left)) return nullptr;
        platform::IoResult r = platform::Recv(m_socket, buffer, sizeof buffer);
        if (r.bytes > 0)
            m_cutter.Append(std::string_view(buffer, size_t(r.bytes)));
        else if (!r.WouldBlock())
            return nullptr;
    }
}

// Commands that don't match are consumed, and a later Receive won't see them.
CmdPtr CommandClient::ReceiveMatching(std::string_view prefix, milliseconds limit) {
    const auto end = steady_clock::now() + limit;
    while (steady_clock::now() < end) {
        CmdPtr cmd = Receive(duration_cast<milliseconds>(end - steady_clock::now()));
        if (!cmd) return nullptr;
        if (cmd->Serialize().starts_with(prefix)) return cmd;
    }
    return nullptr;
}

bool CommandClient::WaitClosed(milliseconds limit) {
    const auto end = steady_clock::now() + limit;
    char buffer[4096];
    while (steady_clock::now() < end) {
        if (!platform::WaitReadable(m_socket, milliseconds(20))) continue;
        platform::IoResult r = platform::Recv(m_socket, buffer, sizeof buffer);
        if (r.Closed() || (r.bytes < 0 && !r.WouldBlock())) return true;
    }
    return false;
}

// With a zero limit the queue is not looked at and the result is null.
CmdPtr WaitForCommand(CommandQueue& queue, milliseconds limit) {
    const auto end = steady_clock::now() + limit;
    CmdPtr cmd;
    while (steady_clock::now() < end) {
        if (queue.try_dequeue(cmd)) return cmd;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return nullptr;
}

std::string Hex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so bytes from 0x80 up can't give a negative index: 0xC3 gives 12 and 3, "C3".
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Unhex(std::string_view hex) {
    std::string out;
    int nibble = -1;
    for (char c : hex) {
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        // Skips separators, so Hex output reads back; "41 4" gives "A", as a last digit without a
        // partner is dropped.
        if (v < 0) continue;
        if (nibble < 0) {
            nibble = v;
        } else {
            out.push_back(char(nibble << 4 | v));
            nibble = -1;
        }
    }
    return out;
}

}  // namespace testsupport
