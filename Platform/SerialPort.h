#pragma once

// Serial devices in raw mode (termios) and pseudo-terminals: the box's link
// when it is bound to the kernel's serial driver, and the emulated box's line.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Export.h"
#include "Platform/PollWake.h"

namespace platform {

// One open serial device. Reads wait with a time limit; a hang-up or an I/O
// error is a failure, so the caller can close and reopen.
class STRIVEL_API SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens `path` in raw mode, 8 data bits, no parity, no flow control, at
    // `baud` when the terminal knows that rate (a pseudo-terminal ignores it).
    bool Open(const std::string& path, uint32_t baud, std::string* error);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Bytes read (> 0), 0 when none came within `timeoutMs` or the read was
    // interrupted, -1 when the line failed.
    int Read(uint8_t* buffer, size_t capacity, int timeoutMs);
    // Writes every byte, waiting at most `timeoutMs` for room; false on failure.
    bool Write(const uint8_t* bytes, size_t count, int timeoutMs);
    // Ends a Read that waits, and every later one, at once (until the next
    // Open): the reader's stop. Any thread may call it.
    void Interrupt() { m_interrupt.Notify(); }

private:
    // 1 the line has bytes, 0 timed out or interrupted, -1 the line failed or hung up.
    int WaitReadable(int timeoutMs);

    int m_fd = -1;
    // Waits on the line and the interrupt. The line is registered once per
    // open and edge-triggered: a reader that waits after each read goes to
    // sleep at once, without asking the line again, and wakes once per burst
    // of bytes that reach it.
    int m_epoll = -1;
    // The last read filled the caller's buffer: more may wait without a new edge.
    bool m_bMayHoldMore = false;
    bool m_bHungUp = false;  // a wait saw a hang-up or an error (beside bytes still to be read)
    bool m_bFailed = false;  // the line failed: every read fails until the next open
    PollWake m_interrupt;
};

// A pseudo-terminal whose controller side this process keeps. The line is set
// to raw mode and one terminal-side descriptor is held open, so the line stays
// up while a client closes and reopens the terminal path.
class STRIVEL_API PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool Open(std::string* error);
    // Closing the controller side hangs the line up for every client.
    void Close();
    bool IsOpen() const { return m_master >= 0; }
    // The terminal path a client opens (/dev/pts/N).
    const std::string& Path() const { return m_path; }
    // The controller side, for a wait beside other descriptors (WaitReadable); -1 while closed.
    int Fd() const { return m_master; }

    // As SerialPort::Read; a line without a client is no failure (0).
    int Read(uint8_t* buffer, size_t capacity, int timeoutMs);
    // Writes what fits without waiting longer than `timeoutMs`; false when the
    // line failed or the bytes did not fit in time (nobody reads them).
    bool Write(const uint8_t* bytes, size_t count, int timeoutMs);
    // Waits at most `timeoutMs` for room, then writes what fits in one go, as
    // a device hands its buffer to the line: the bytes written, 0 when no
    // room came in time, -1 when the line failed.
    int WriteSome(const uint8_t* bytes, size_t count, int timeoutMs);

private:
    int m_master = -1;
    int m_hold = -1;
    std::string m_path;
};

// What ended a WaitReadable.
enum class WaitResult { TimedOut, Readable, Woken, Failed };

// Waits until `fd` (-1: none) is readable, `wake` is notified or `limit` has
// passed, to the microsecond; a readable line wins over the wake.
STRIVEL_API WaitResult WaitReadable(int fd, const PollWake& wake, std::chrono::nanoseconds limit);

// Serial ports by number, as operators know them: port n is /dev/ttyS<n-1>.
STRIVEL_API std::string SerialPortPath(int number);
// The device of a port name: "COMn" (n 1-256) is the device named by
// $STRIVEL_COMn when that is set and not empty, else SerialPortPath(n).
// Nothing else is a port name.
STRIVEL_API std::optional<std::string> ComPortDevice(const std::string& port);
// The numbers 1 to 255 whose port opens for reading and writing, in order,
// at most `limit` of them; each is closed again at once.
STRIVEL_API std::vector<int> FindSerialPorts(size_t limit = 10);

}  // namespace platform
