/*
 * Moves bytes over raw terminal lines, either a serial device or the controller side of a
 * pseudo-terminal, with time limits on the waits. A serial port sleeps in epoll on its line and an
 * interrupt, and flags kept between reads tell it when to skip that sleep. Both kinds of write,
 * and the pseudo-terminal's reads, wait through one poll helper instead. Open must succeed first,
 * since reads and writes on a closed object report failure. Free functions wait on a descriptor
 * beside a wake, or turn port numbers and names into device paths.
 */
#include "Platform/SerialPort.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

// B0 marks a rate that is not in the table. MakeRaw must not set it, because B0 asks a terminal to
// hang up.
speed_t SpeedOf(uint32_t baud) {
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    case 3000000: return B3000000;
    default: return B0;
    }
}

// Reads errno, so call it before any cleanup such as close can change that value.
std::string ErrorText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool MakeRaw(int fd, uint32_t baud, std::string* error) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        if (error) *error = ErrorText("tcgetattr");
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSTOPB | CRTSCTS);
    // With both values 0, a read with nothing waiting returns 0 at once. SerialPort::Read
    // therefore cannot take 0 alone as the end of the line.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    // An unknown rate keeps the line's own speed (a pseudo-terminal has none).
    if (speed_t s = SpeedOf(baud); s != B0) {
        cfsetispeed(&tio, s);
        cfsetospeed(&tio, s);
    }
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        if (error) *error = ErrorText("tcsetattr");
        return false;
    }
    return true;
}

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Waits for `events` on fd; 1 ready, 0 timed out, -1 failed or hung up.
int WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) return 0;
        // Ready wins over a hang-up: POLLIN together with POLLHUP gives 1, so the last bytes can
        // still be read.
        if (p.revents & events) return 1;
        return -1;  // POLLHUP, POLLERR or POLLNVAL without data
    }
}

// One deadline covers the whole buffer: with 100 ms, a first wait of 60 leaves 40 for the next.
// The clock is looked at only when the line takes nothing, so bytes that fit go out even with a
// limit of 0. After false, part of the bytes may already be sent.
bool WriteAll(int fd, const uint8_t* bytes, size_t count, int timeoutMs) {
    const int64_t end = NowMs() + timeoutMs;
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, bytes + done, count - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        int left = int(end - NowMs());
        if (left <= 0 || WaitFor(fd, POLLOUT, left) != 1) return false;
    }
    return true;
}

}  // namespace

SerialPort::~SerialPort() { Close(); }

bool SerialPort::Open(const std::string& path, uint32_t baud, std::string* error) {
    Close();
    m_interrupt.Clear();
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = ErrorText(path.c_str());
        return false;
    }
    if (!MakeRaw(fd, baud, error)) {
        ::close(fd);
        return false;
    }
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event line{};
    // Bytes already waiting when the line is added still raise a first event. Hang-ups and errors
    // are reported without being asked for.
    line.events = EPOLLIN | EPOLLET;
    line.data.fd = fd;
    epoll_event wake{};
    wake.events = EPOLLIN;  // level: once notified, every later wait ends at once
    wake.data.fd = m_interrupt.Fd();
    if (ep < 0 || ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &line) != 0 ||
        (m_interrupt.Fd() >= 0 && ::epoll_ctl(ep, EPOLL_CTL_ADD, m_interrupt.Fd(), &wake) != 0)) {
        if (error) *error = ErrorText("epoll");
        if (ep >= 0) ::close(ep);
        ::close(fd);
        return false;
    }
    // The members are set only once every step has succeeded, so a failed Open leaves the port
    // closed.
    m_fd = fd;
    m_epoll = ep;
    m_bMayHoldMore = false;
    m_bHungUp = false;
    m_bFailed = false;
    return true;
}

void SerialPort::Close() {
    if (m_epoll >= 0) ::close(m_epoll);
    if (m_fd >= 0) ::close(m_fd);
    m_fd = m_epoll = -1;
}

int SerialPort::WaitReadable(int timeoutMs) {
    epoll_event events[2];
    for (;;) {
        const int r = ::epoll_wait(m_epoll, events, 2, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        uint32_t line = 0;
        for (int i = 0; i < r; ++i)
            if (events[i].data.fd == m_fd) line = events[i].events;
        // EPOLLIN with EPOLLHUP returns 1 and remembers the hang-up, so Read can drain the rest;
        // EPOLLHUP alone returns -1.
        if (line & (EPOLLHUP | EPOLLERR)) m_bHungUp = true;
        if (line & EPOLLIN) return 1;
        return m_bHungUp ? -1 : 0;  // else timed out or only the interrupt
    }
}

int SerialPort::Read(uint8_t* buffer, size_t capacity, int timeoutMs) {
    if (m_fd < 0 || m_bFailed) return -1;
    // After a hang-up no edge comes again: what is left is read without a wait.
    if (!m_bMayHoldMore && !m_bHungUp) {
        const int w = WaitReadable(timeoutMs);
        m_bFailed = w < 0;
        if (w <= 0) return w;
    }
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, capacity);
        if (n > 0) {
            // With a capacity of 64 and 100 bytes waiting, the first read takes 64 and sets the
            // flag. The next skips the wait, takes 36 and clears it. Waiting there could stall, as
            // the edge for those 36 is already spent.
            m_bMayHoldMore = size_t(n) == capacity;
            return int(n);
        }
        if (n < 0 && errno == EINTR) continue;
        m_bMayHoldMore = false;
        // An edge may stand for bytes that an earlier read already took; a
        // line that went away says so with its hang-up (or with an error).
        if (!m_bHungUp && (n == 0 || errno == EAGAIN)) return 0;
        // After a hang-up, an empty read means the remaining bytes are drained, so the failure
        // becomes final here.
        m_bFailed = true;
        return -1;
    }
}

bool SerialPort::Write(const uint8_t* bytes, size_t count, int timeoutMs) {
    return m_fd >= 0 && WriteAll(m_fd, bytes, count, timeoutMs);
}

PseudoTerminal::~PseudoTerminal() { Close(); }

bool PseudoTerminal::Open(std::string* error) {
    Close();
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        if (error) *error = ErrorText("posix_openpt");
        return false;
    }
    char name[128] = {};
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        if (error) *error = ErrorText("pseudo-terminal");
        ::close(master);
        return false;
    }
    int hold = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Without raw mode the line would echo the box's bytes back and turn 0D into 0A.
    if (hold < 0 || !MakeRaw(hold, 0, error)) {
        // MakeRaw has already filled in its own error, so only a failed open is described here.
        if (hold < 0 && error) *error = ErrorText(name);
        if (hold >= 0) ::close(hold);
        ::close(master);
        return false;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    m_master = master;
    m_hold = hold;
    m_path = name;
    return true;
}

void PseudoTerminal::Close() {
    if (m_master >= 0) ::close(m_master);
    if (m_hold >= 0) ::close(m_hold);
    m_master = m_hold = -1;
}

int PseudoTerminal::Read(uint8_t* buffer, size_t capacity, int timeoutMs) {
    if (m_master < 0) return -1;
    int w = WaitFor(m_master, POLLIN, timeoutMs);
    if (w <= 0) return w;
    for (;;) {
        ssize_t n = ::read(m_master, buffer, capacity);
        if (n > 0) return int(n);
        if (n < 0 && errno == EINTR) continue;
        // The controller side reads EIO while no terminal side is open, which counts as no data.
        if (n < 0 && (errno == EAGAIN || errno == EIO)) return 0;
        return -1;
    }
}

bool PseudoTerminal::Write(const uint8_t* bytes, size_t count, int timeoutMs) {
    return m_master >= 0 && WriteAll(m_master, bytes, count, timeoutMs);
}

int PseudoTerminal::WriteSome(const uint8_t* bytes, size_t count, int timeoutMs) {
    if (m_master < 0) return -1;
    // A write of 0 bytes returns 0, which the loop below would take for a full line and retry
    // until the time ran out.
    if (count == 0) return 0;
    const int64_t end = NowMs() + timeoutMs;
    for (;;) {
        const ssize_t n = ::write(m_master, bytes, count);
        // A partial write ends the call: if 40 of 100 bytes fit, it returns 40 and the other 60
        // stay with the caller.
        if (n > 0) return int(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return -1;
        const int left = int(end - NowMs());
        if (left <= 0) return 0;
        const int w = WaitFor(m_master, POLLOUT, left);
        if (w < 0) return -1;
        if (w == 0) return 0;
    }
}

WaitResult WaitReadable(int fd, const PollWake& wake, std::chrono::nanoseconds limit) {
    using namespace std::chrono;
    // ppoll skips a negative descriptor and leaves its revents 0, so with fd -1 only the wake or
    // the limit ends the wait.
    pollfd p[2] = {{fd, POLLIN, 0}, {wake.Fd(), POLLIN, 0}};
    const auto end = steady_clock::now() + limit;
    for (;;) {
        // Recomputed on each pass, so signals do not stretch the limit. It is held at 0 because
        // ppoll rejects a negative time.
        const nanoseconds left = std::max(nanoseconds(0), end - steady_clock::now());
        const timespec ts{time_t(duration_cast<seconds>(left).count()), long((left % seconds(1)).count())};
        const int r = ::ppoll(p, 2, &ts, nullptr);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return WaitResult::Failed;
        if (r == 0) return WaitResult::TimedOut;
        if (p[0].revents & POLLIN) return WaitResult::Readable;
        if (p[0].revents) return WaitResult::Failed;
        return WaitResult::Woken;
    }
}

}  // namespace platform

namespace platform {

std::string SerialPortPath(int number) { return "/dev/ttyS" + std::to_string(number - 1); }

std::optional<std::string> ComPortDevice(const std::string& port) {
    if (port.size() < 4 || port.compare(0, 3, "COM") != 0) return std::nullopt;
    unsigned number = 0;
    auto [end, ec] = std::from_chars(port.data() + 3, port.data() + port.size(), number);
    // The digits must reach the end of the name, so "COM3x" is refused, as are "COM0" and
    // "COM257". "COM3" passes, looks up STRIVEL_COM3 and falls back to /dev/ttyS2.
    if (ec != std::errc() || end != port.data() + port.size() || number < 1 || number > 256) return std::nullopt;
    const std::string variable = "STRIVEL_" + port;
    if (const char* configured = std::getenv(variable.c_str()); configured && *configured) return std::string(configured);
    return SerialPortPath(int(number));
}

std::vector<int> FindSerialPorts(size_t limit) {
    std::vector<int> found;
    for (int n = 1; n <= 255 && found.size() < limit; ++n) {
        // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
        // becoming the controlling terminal. If ports 1, 3 and 4 open and the limit is 2, the
        // result is 1 and 3, and port 4 is not tried.
        const int fd = ::open(SerialPortPath(n).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        ::close(fd);
        found.push_back(n);
    }
    return found;
}

}  // namespace platform
