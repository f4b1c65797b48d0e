/*
 * Wraps Linux sockets for IPv4, TCP and Unix-domain links behind the move-only Socket, whose
 * destructor closes the descriptor on early returns. Descriptors are created non-blocking and
 * close-on-exec; the two connect functions switch theirs back to blocking once connected. Waits
 * turn their limit into one steady-clock deadline and poll against it, so retries and signals do
 * not extend it. Failures pass through Fail or FailFalse, or set t_lastError directly, while Recv
 * and RecvFrom return the cause in their IoResult. For local links, the kernel's record of the
 * peer is compared with this process's own ids and groups by one shared rule.
 */
#include "Platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "Platform/Trace.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// One value per thread, so a failure in one thread cannot overwrite the cause another is about to
// read. Success does not reset it, so it means something only after a failure.
thread_local int t_lastError = 0;

// Records the cause and yields the invalid Socket that callers return. The argument is a copy of
// errno taken before the caller's local Socket is destroyed, so a close on the way out cannot
// change what LastError() gives.
Socket Fail(int error) {
    t_lastError = error;
    errno = error;
    return Socket();
}

bool FailFalse(int error) {
    Fail(error);
    return false;
}

// Whole milliseconds left until `deadline`, rounded up, so that a wait never
// ends early; 0 once it has passed.
int MillisecondsLeft(Clock::time_point deadline) {
    // With 1.2 ms left this gives 2. Rounding down would turn the last 0.2 ms into a zero timeout
    // and make callers give up early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The lower bound matters because poll takes a negative timeout as "wait forever"; the upper
    // one keeps the value within poll's int.
    return int(std::clamp<long long>(left, 0, INT_MAX));
}

// The returned events of `fd` within the limit; 0 when none came, -1 (errno
// set) for an error of poll itself.
int PollUntil(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        // The time left is computed again on each round, so a signal that interrupts poll does not
        // restart the full wait.
        const int rc = ::poll(&p, 1, MillisecondsLeft(deadline));
        // May hold POLLERR, POLLHUP or POLLNVAL although nobody asked for them; callers must not
        // read a nonzero result as plain readiness.
        if (rc > 0) return p.revents;
        if (rc == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

// A negative limit counts as 0: the deadline is now, and PollUntil then only looks once without
// waiting.
Clock::time_point DeadlineAfter(std::chrono::milliseconds limit) {
    return Clock::now() + std::max(limit, std::chrono::milliseconds(0));
}

bool SetBlocking(int fd, bool blocking) {
    // The present flags are read first because F_SETFL replaces the whole set; writing O_NONBLOCK
    // alone would drop the others.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, wanted) == 0;
}

bool SetFlag(int fd, int level, int option) {
    const int on = 1;
    return ::setsockopt(fd, level, option, &on, sizeof on) == 0;
}

sockaddr_in IPv4Address(uint32_t ipv4, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(ipv4);
    return a;
}

Endpoint EndpointOf(const sockaddr_in& a) { return Endpoint{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)}; }

// Empty text stands for all interfaces. Any other text must be a dotted address, since host names
// are not resolved here.
bool ParseBindAddress(const std::string& text, uint32_t* ipv4) {
    if (text.empty()) {
        *ipv4 = INADDR_ANY;
        return true;
    }
    return ParseIPv4(text, ipv4);
}

// A new IPv4 socket of `type` bound to address:port, with the socket option
// `flag` (SO_REUSEADDR for listeners) set when it is not 0.
Socket BoundIPv4(int type, const std::string& address, uint16_t port, int flag) {
    uint32_t ipv4 = 0;
    if (!ParseBindAddress(address, &ipv4)) return Fail(EINVAL);
    Socket s(::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!s) return Fail(errno);
    // Must come before bind, which is the call that checks SO_REUSEADDR; set later, it would not
    // help a restarted server take its port again.
    if (flag && !SetFlag(s.Fd(), SOL_SOCKET, flag)) return Fail(errno);
    const sockaddr_in a = IPv4Address(ipv4, port);
    if (::bind(s.Fd(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return Fail(errno);
    return s;
}

// A connect that has started (EINPROGRESS) finishes within the deadline; 0 or the error.
int FinishConnect(int fd, Clock::time_point deadline) {
    // A pending connect becomes writable when it ends, whether it succeeded or failed, so POLLOUT
    // alone does not mean connected.
    const int events = PollUntil(fd, POLLOUT, deadline);
    if (events == 0) return ETIMEDOUT;
    if (events < 0) return errno;
    int error = 0;
    socklen_t len = sizeof error;
    // SO_ERROR holds the outcome of the connect: 0 for success, otherwise an errno value such as
    // ECONNREFUSED.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
    return error;
}

// One address of TcpConnect; 0 and a blocking socket, or the error.
int ConnectTo(const addrinfo& ai, Clock::time_point deadline, Socket* out) {
    // Non-blocking from the start, because a blocking connect would follow the kernel's own
    // timeout and ignore the deadline.
    Socket s(::socket(ai.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!s) return errno;
    if (::connect(s.Fd(), ai.ai_addr, ai.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return errno;
        if (const int error = FinishConnect(s.Fd(), deadline)) return error;
    }
    // Comes before the move into out, so out is written only for a finished connection; the loop
    // in TcpConnect relies on it staying invalid after an error.
    if (!SetBlocking(s.Fd(), true)) return errno;
    *out = std::move(s);
    return 0;
}

bool UnixAddress(const std::filesystem::path& path, sockaddr_un* a) {
    const std::string& text = path.native();
    // The path must leave room for a terminating zero, which the zeroed structure supplies. With
    // Linux's 108-byte sun_path, 107 bytes fit and 108 are refused rather than cut short.
    if (text.empty() || text.size() >= sizeof a->sun_path) return false;
    *a = sockaddr_un{};
    a->sun_family = AF_UNIX;
    std::memcpy(a->sun_path, text.data(), text.size());
    return true;
}

// 0 and a connected non-blocking socket, or the error. EAGAIN: the listener's
// backlog is full.
int UnixConnectNonBlocking(const sockaddr_un& a, Socket* out) {
    Socket s(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!s) return errno;
    if (::connect(s.Fd(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return errno;
    *out = std::move(s);
    return 0;
}

// A socket file with nobody behind it (the connect is refused) is removed. 0,
// or EADDRINUSE when the path is in use: a live listener (which sees a peer
// come and go at once), or a file that is no socket.
int ClearStaleSocketFile(const std::filesystem::path& path, const sockaddr_un& a) {
    struct stat st {};
    // Usually nothing is there yet. Whatever else stands in the way is reported by the bind that
    // follows in UnixListen. lstat does not follow links, so a symbolic link counts as a file that
    // is no socket, even if it points to one.
    if (::lstat(path.c_str(), &st) != 0) return 0;
    if (!S_ISSOCK(st.st_mode)) {
        DebugTrace("Platform: " + path.string() + " exists and is no socket");
        return EADDRINUSE;
    }
    Socket probe;
    const int error = UnixConnectNonBlocking(a, &probe);
    // EAGAIN comes from a full backlog, which only a living listener can have, so it counts as in
    // use just like a successful connect.
    if (error == 0 || error == EAGAIN) {
        DebugTrace("Platform: a live server listens on " + path.string());
        return EADDRINUSE;
    }
    if (error != ECONNREFUSED) return error;  // not provably stale: leave it
    // ENOENT means the file vanished after the probe, which is the wanted state anyway.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
    return 0;
}

// GNU strerror_r gives a pointer, XSI strerror_r a status: take either.
[[maybe_unused]] std::string StrerrorResult(const char* text, const char*, int) { return text; }
// The two overloads differ in their first parameter, so the return type of the C library's
// strerror_r picks one at compile time and the other stays unused.
[[maybe_unused]] std::string StrerrorResult(int rc, const char* buf, int error) {
    return rc == 0 ? std::string(buf) : "error " + std::to_string(error);
}

}  // namespace

// Closes the descriptor held so far before taking the other one. Without the self check, assigning
// a socket to itself would close its own descriptor.
Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = other.Release();
    }
    return *this;
}

// Resetting to -1 makes a second call, or the destructor after an explicit Close, do nothing;
// otherwise it could close an unrelated descriptor that has since been given the same number.
void Socket::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

int Socket::Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

int LastError() { return t_lastError; }

std::string ErrorText(int error) {
    char buf[256] = {};
    // The GNU form may return a text outside buf, so the returned pointer has to be used and not
    // the buffer.
    return StrerrorResult(::strerror_r(error, buf, sizeof buf), buf, error);
}

std::string IPv4ToString(uint32_t ipv4) {
    const in_addr a{htonl(ipv4)};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

bool ParseIPv4(const std::string& text, uint32_t* ipv4) {
    in_addr a{};
    // inet_pton takes exactly four decimal parts, so short forms such as "127.1" fail, and the
    // output is left as it was.
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    *ipv4 = ntohl(a.s_addr);
    return true;
}

std::string Endpoint::ToString() const { return IPv4ToString(ipv4) + ":" + std::to_string(port); }

Socket TcpListen(uint16_t port, int backlog, const std::string& bindAddress) {
    Socket s = BoundIPv4(SOCK_STREAM, bindAddress, port, SO_REUSEADDR);
    // BoundIPv4 has already recorded the cause, so the invalid socket is passed on as it is.
    if (!s) return s;
    if (::listen(s.Fd(), backlog) != 0) return Fail(errno);
    return s;
}

uint16_t LocalPort(const Socket& socket) {
    // Large enough for any address family, since the socket may be IPv4, IPv6 or Unix-domain. The
    // last has no port and gives 0 without touching LastError().
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(socket.Fd(), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        Fail(errno);
        return 0;
    }
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return 0;
}

Socket Accept(const Socket& listener, Endpoint* peer) {
    sockaddr_storage a{};
    int fd;
    do {
        // accept4 overwrites the length with the size of the address it stored, so it is set
        // afresh for each retry.
        socklen_t len = sizeof a;
        // On Linux an accepted socket does not inherit O_NONBLOCK from its listener, so both flags
        // are asked for here.
        fd = ::accept4(listener.Fd(), reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Fail(errno);
    if (peer) {
        *peer = a.ss_family == AF_INET ? EndpointOf(reinterpret_cast<const sockaddr_in&>(a)) : Endpoint{};
    }
    return Socket(fd);
}

// The silent time is split into probes: a limit of 10 s with an interval of 3 s gives 10000 / 3000
// = 3 probes. A limit shorter than the interval gives 0, which the clamp raises to 1. The interval
// is raised to at least a second before dividing, so zero cannot be a divisor. If an option is
// refused, those set before it stay in force.
bool WatchPeer(const Socket& socket, std::chrono::seconds idle, std::chrono::seconds interval,
               std::chrono::milliseconds limit) {
    // The kernel's own bounds: 1 to 32767 s, 1 to 127 probes.
    auto set = [&](int level, int option, long long value, long long most = INT_MAX) {
        const int v = int(std::clamp<long long>(value, 1, most));
        return ::setsockopt(socket.Fd(), level, option, &v, sizeof v) == 0;
    };
    // The user timeout also ends a connection whose probes go unanswered, so a
    // peer gone while data is in flight is dropped as soon as a silent one.
    if (!set(SOL_SOCKET, SO_KEEPALIVE, 1) || !set(IPPROTO_TCP, TCP_KEEPIDLE, idle.count(), 32767) ||
        !set(IPPROTO_TCP, TCP_KEEPINTVL, interval.count(), 32767) ||
        !set(IPPROTO_TCP, TCP_KEEPCNT, limit / std::max(interval, std::chrono::seconds(1)), 127) ||
        !set(IPPROTO_TCP, TCP_USER_TIMEOUT, std::max<long long>(1000, limit.count())))
        return FailFalse(errno);
    return true;
}

// The addresses share one deadline: with a timeout of 5 s, an address that fails after 3 s leaves
// 2 s for the next. The first success ends the loop; if none succeeds, LastError() has the error
// of the last attempt, or ETIMEDOUT once the time is up.
Socket TcpConnect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = DeadlineAfter(timeout);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // Name resolution itself is not bounded by the limit; the units of a line
    // are given by address.
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
        // Only EAI_SYSTEM leaves its cause in errno. The other resolver codes are not errno
        // values, so they are reported as EHOSTUNREACH. The value is saved before tracing, which
        // might change errno.
        const int error = rc == EAI_SYSTEM ? errno : EHOSTUNREACH;
        DebugTrace("Platform: cannot resolve '" + host + "': " + ::gai_strerror(rc));
        return Fail(error);
    }
    // Stands if the loop makes no attempt, as with a timeout of 0.
    int error = ETIMEDOUT;
    Socket s;
    for (const addrinfo* ai = found; ai && !s; ai = ai->ai_next) {
        if (Clock::now() >= deadline) {
            error = ETIMEDOUT;
            break;
        }
        error = ConnectTo(*ai, deadline, &s);
    }
    ::freeaddrinfo(found);
    if (!s) return Fail(error);
    return s;
}

// The order matters: a stale file makes bind fail, so it is cleared first; bind then creates the
// new file, and only afterwards can its mode be set.
Socket UnixListen(const std::filesystem::path& path) {
    sockaddr_un a{};
    // An empty path is refused here too, with the same error.
    if (!UnixAddress(path, &a)) return Fail(ENAMETOOLONG);
    if (const int error = ClearStaleSocketFile(path, a)) return Fail(error);
    Socket s(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!s) return Fail(errno);
    if (::bind(s.Fd(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return Fail(errno);
    // Before listen, so that no peer connects while the mode is still the umask's.
    if (::chmod(path.c_str(), 0660) != 0 || ::listen(s.Fd(), SOMAXCONN) != 0) {
        // Saved before unlink, which could overwrite it. The file is removed because bind has
        // already created it and no listener will stand behind it.
        const int error = errno;
        ::unlink(path.c_str());
        return Fail(error);
    }
    return s;
}

Socket UnixConnect(const std::filesystem::path& path) {
    sockaddr_un a{};
    if (!UnixAddress(path, &a)) return Fail(ENAMETOOLONG);
    // Non-blocking, so that a listener whose backlog is full is an EAGAIN
    // failure at once rather than a wait without end.
    Socket s;
    // A Unix-domain connect either completes or fails at once, so unlike TcpConnect there is no
    // pending state to poll for.
    if (const int error = UnixConnectNonBlocking(a, &s)) return Fail(error);
    if (!SetBlocking(s.Fd(), true)) return Fail(errno);
    return s;
}

namespace {
// The groups the peer runs with (its supplementary groups at connect or listen).
std::vector<uint32_t> PeerGroups(const Socket& socket) {
    std::vector<gid_t> groups(64);
    for (;;) {
        socklen_t len = socklen_t(groups.size() * sizeof(gid_t));
        if (::getsockopt(socket.Fd(), SOL_SOCKET, SO_PEERGROUPS, groups.data(), &len) == 0) {
            groups.resize(len / sizeof(gid_t));
            return {groups.begin(), groups.end()};
        }
        // ERANGE names the room the list needs.
        if (errno != ERANGE || len / sizeof(gid_t) <= groups.size() || groups.size() >= 65536) return {};
        groups.resize(len / sizeof(gid_t));
    }
}

// The groups the group database gives `uid`: a member added since the peer
// logged in is a member all the same.
std::vector<uint32_t> GroupsOfUser(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
    std::vector<gid_t> groups(64);
    // When the list is too small, getgrouplist returns -1 and puts the needed number in count. The
    // database may change between calls, so it is asked again, but at most eight times.
    for (int tries = 0; tries < 8; ++tries) {
        int count = int(groups.size());
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) >= 0) {
            groups.resize(size_t(count));
            return {groups.begin(), groups.end()};
        }
        if (count <= int(groups.size()) || count > 65536) return {};
        groups.resize(size_t(count));
    }
    return {};
}

// The first call only asks for the number of groups; the second reads them and fails if the list
// has outgrown that number, which gives an empty result.
std::vector<uint32_t> OwnGroups() {
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return {};
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    if (got < 0) return {};
    groups.resize(size_t(got));
    return {groups.begin(), groups.end()};
}

// The kernel recorded these ids at connect or listen, so they do not depend on anything the peer
// sends and do not follow later changes of its ids.
bool PeerCredentials(const Socket& socket, ucred* peer) {
    socklen_t len = sizeof *peer;
    if (::getsockopt(socket.Fd(), SOL_SOCKET, SO_PEERCRED, peer, &len) == 0) return true;
    t_lastError = errno;
    return false;
}
}  // namespace

// Only the server's primary group counts; server.groups is not looked at. With a server of uid
// 1000 and gid 100, a client of uid 1001 and gid 50 is accepted if its groups contain 100.
bool ServerTrustsClient(const LinkCredentials& server, const LinkCredentials& client) {
    if (client.uid == server.uid || client.uid == 0 || client.gid == server.gid) return true;
    return std::find(client.groups.begin(), client.groups.end(), server.gid) != client.groups.end();
}

bool PeerIsTrusted(const Socket& socket) {
    ucred peer{};
    if (!PeerCredentials(socket, &peer)) return false;
    LinkCredentials client{peer.uid, peer.gid, PeerGroups(socket)};
    const LinkCredentials server{::getuid(), ::getgid(), {}};
    // The group database is asked only when the ids and groups from the kernel are not enough,
    // since that lookup can be slow.
    if (ServerTrustsClient(server, client)) return true;
    client.groups = GroupsOfUser(peer.uid);
    return ServerTrustsClient(server, client);
}

bool ListenerIsTrusted(const Socket& socket) {
    ucred peer{};
    if (!PeerCredentials(socket, &peer)) return false;
    // The rule lets a root client in but has no such case for a root server, so it is handled
    // first. Below, the peer takes the server's role and this process the client's.
    if (peer.uid == 0) return true;
    return ServerTrustsClient({peer.uid, peer.gid, {}}, {::getuid(), ::getgid(), OwnGroups()});
}

bool PeerIsOwnUser(const Socket& socket) {
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::getsockopt(socket.Fd(), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0) return FailFalse(errno);
    return peer.uid == ::getuid() || peer.uid == 0;
}

// POSIX lets the two codes differ, so both are tested.
bool IoResult::WouldBlock() const { return bytes < 0 && (error == EAGAIN || error == EWOULDBLOCK); }

// MSG_DONTWAIT keeps the call from blocking even on the blocking sockets that TcpConnect and
// UnixConnect return. Errors go into the result only; LastError() is left alone.
IoResult Recv(const Socket& socket, void* buf, size_t n) {
    ssize_t r;
    do r = ::recv(socket.Fd(), buf, n, MSG_DONTWAIT);
    while (r < 0 && errno == EINTR);
    return IoResult{long(r), r < 0 ? errno : 0};
}

// Sends until the kernel has no room, then polls for the rest of the limit and tries again. If 4
// of 10 bytes are accepted, the next round starts at byte 4 with 6 left. The deadline is looked at
// only when a send finds no room, so even with a limit of 0 whatever fits goes out. Zero bytes
// give Ok without a call to send.
SendStatus SendAll(const Socket& socket, const void* data, size_t n, std::chrono::milliseconds limit,
                   int* error) {
    const Clock::time_point deadline = DeadlineAfter(limit);
    auto failed = [&](SendStatus status, int cause) {
        t_lastError = cause;
        if (error) *error = cause;
        return status;
    };
    const char* next = static_cast<const char*>(data);
    size_t left = n;
    while (left > 0) {
        const ssize_t r = ::send(socket.Fd(), next, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            next += r;
            left -= size_t(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return failed(SendStatus::Error, errno);
        // No room: wait for some, within what is left of the limit.
        if (Clock::now() >= deadline) return failed(SendStatus::Timeout, ETIMEDOUT);
        const int events = PollUntil(socket.Fd(), POLLOUT, deadline);
        if (events == 0) return failed(SendStatus::Timeout, ETIMEDOUT);
        if (events < 0 || (events & POLLNVAL)) return failed(SendStatus::Error, events < 0 ? errno : EBADF);
        // POLLERR and POLLHUP: the next send reports the cause.
    }
    if (error) *error = 0;
    return SendStatus::Ok;
}

// POLLERR and POLLHUP also count as readable, because a Recv then returns at once. A timeout gives
// false without setting LastError(), so that value cannot tell a timeout from a failure.
bool WaitReadable(const Socket& socket, std::chrono::milliseconds limit) {
    const int events = PollUntil(socket.Fd(), POLLIN, DeadlineAfter(limit));
    if (events < 0) return FailFalse(errno);
    if (events & POLLNVAL) return FailFalse(EBADF);
    return events != 0;
}

// The result does not say which descriptor is ready, and a wake gives true as well, so callers
// have to try each socket without blocking. Nothing is read from the wake here. With no
// descriptors at all, poll simply sleeps until the limit.
bool WaitReadable(std::initializer_list<const Socket*> sockets, const PollWake& wake, std::chrono::milliseconds limit) {
    std::vector<pollfd> fds;
    for (const Socket* s : sockets)
        if (s && s->Valid()) fds.push_back({s->Fd(), POLLIN, 0});
    if (wake.Fd() >= 0) fds.push_back({wake.Fd(), POLLIN, 0});
    const Clock::time_point deadline = DeadlineAfter(limit);
    for (;;) {
        const int rc = ::poll(fds.data(), nfds_t(fds.size()), MillisecondsLeft(deadline));
        if (rc > 0) return true;
        if (rc == 0) return false;
        if (errno != EINTR) return FailFalse(errno);
    }
}

// Passes 0 for the bind option, so a port that another socket holds is a failure and is not
// shared.
Socket UdpBind(uint16_t port, const std::string& address) {
    Socket s = BoundIPv4(SOCK_DGRAM, address, port, 0);
    if (s && !SetFlag(s.Fd(), SOL_SOCKET, SO_BROADCAST)) return Fail(errno);
    return s;
}

IoResult RecvFrom(const Socket& socket, void* buf, size_t n, Endpoint* from, std::chrono::milliseconds wait) {
    if (wait.count() > 0) {
        const int events = PollUntil(socket.Fd(), POLLIN, DeadlineAfter(wait));
        // A timed-out wait looks the same as an empty socket without a wait: both satisfy
        // WouldBlock().
        if (events == 0) return IoResult{-1, EAGAIN};
        if (events < 0) return IoResult{-1, errno};
    }
    sockaddr_in a{};
    ssize_t r;
    do {
        socklen_t len = sizeof a;
        // Still non-blocking after a successful poll, because Linux may announce a datagram and
        // then discard it for a bad checksum; a blocking read would hang there.
        r = ::recvfrom(socket.Fd(), buf, n, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), &len);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return IoResult{-1, errno};
    if (from) *from = a.sin_family == AF_INET ? EndpointOf(a) : Endpoint{};
    return IoResult{long(r), 0};
}

// Does not wait for room: a full send buffer gives false with EAGAIN in LastError().
bool SendTo(const Socket& socket, const void* data, size_t n, const Endpoint& to) {
    const sockaddr_in a = IPv4Address(to.ipv4, to.port);
    ssize_t r;
    do r = ::sendto(socket.Fd(), data, n, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&a),
                    sizeof a);
    while (r < 0 && errno == EINTR);
    if (r < 0) return FailFalse(errno);
    return size_t(r) == n;
}

// Addresses come in the system's order, and an interface with several IPv4 addresses adds one
// entry for each. An empty result can also mean failure, with the cause in LastError().
std::vector<uint32_t> LocalIPv4Addresses() {
    std::vector<uint32_t> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        Fail(errno);
        return addresses;
    }
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        // getifaddrs may list an interface without an address, so the pointer is tested before the
        // family is read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        addresses.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr));
    }
    ::freeifaddrs(list);
    return addresses;
}

}  // namespace platform
