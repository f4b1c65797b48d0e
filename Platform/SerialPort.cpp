#include "Platform/SerialPort.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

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

// Waits for `events` on fd; 1 ready, 0 timed out or woken through `wakeFd`
// (when not -1), -1 failed or hung up.
int WaitFor(int fd, short events, int timeoutMs, int wakeFd = -1) {
    pollfd p[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        int r = ::poll(p, wakeFd >= 0 ? 2 : 1, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) return 0;
        if (p[0].revents & events) return 1;
        if (p[0].revents == 0) return 0;  // only the wake
        return -1;  // POLLHUP, POLLERR or POLLNVAL without data
    }
}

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
    m_fd = fd;
    return true;
}

void SerialPort::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

int SerialPort::Read(uint8_t* buffer, size_t capacity, int timeoutMs) {
    if (m_fd < 0) return -1;
    int w = WaitFor(m_fd, POLLIN, timeoutMs, m_interrupt.Fd());
    if (w <= 0) return w;
    for (;;) {
        ssize_t n = ::read(m_fd, buffer, capacity);
        if (n > 0) return int(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return 0;
        return -1;  // end of file: the line went away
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
        if (n < 0 && (errno == EAGAIN || errno == EIO)) return 0;
        return -1;
    }
}

bool PseudoTerminal::Write(const uint8_t* bytes, size_t count, int timeoutMs) {
    return m_master >= 0 && WriteAll(m_master, bytes, count, timeoutMs);
}

}  // namespace platform

namespace platform {

std::string SerialPortPath(int number) { return "/dev/ttyS" + std::to_string(number - 1); }

std::optional<std::string> ComPortDevice(const std::string& port) {
    if (port.size() < 4 || port.compare(0, 3, "COM") != 0) return std::nullopt;
    unsigned number = 0;
    auto [end, ec] = std::from_chars(port.data() + 3, port.data() + port.size(), number);
    if (ec != std::errc() || end != port.data() + port.size() || number < 1 || number > 256) return std::nullopt;
    const std::string variable = "STRIVEL_" + port;
    if (const char* configured = std::getenv(variable.c_str()); configured && *configured) return std::string(configured);
    return SerialPortPath(int(number));
}

std::vector<int> FindSerialPorts(size_t limit) {
    std::vector<int> found;
    for (int n = 1; n <= 255 && found.size() < limit; ++n) {
        const int fd = ::open(SerialPortPath(n).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        ::close(fd);
        found.push_back(n);
    }
    return found;
}

}  // namespace platform
