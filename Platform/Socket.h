#pragma once

// BSD sockets: the TCP server and clients, UDP discovery, and the Unix-domain
// stream sockets of the inter-process link.
//
// Errors: a function that fails returns an invalid Socket (or false, or a
// Timeout/Error status) and leaves the cause, an errno value, in LastError() of
// the calling thread (and in errno). I/O results carry their error themselves.
// Every send passes MSG_NOSIGNAL, so a peer that went away is an EPIPE error,
// never a SIGPIPE that ends the process.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "Platform/Export.h"
#include "Platform/PollWake.h"

namespace platform {

// A socket descriptor, closed when its owner goes. All descriptors are
// close-on-exec.
class STRIVEL_API Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() { Close(); }
    Socket(Socket&& other) noexcept : m_fd(other.Release()) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool Valid() const { return m_fd >= 0; }
    explicit operator bool() const { return Valid(); }
    int Fd() const { return m_fd; }
    void Close();
    // Gives the descriptor up to the caller, who closes it.
    int Release();

private:
    int m_fd = -1;
};

// The errno value of the last failed socket call of this thread.
STRIVEL_API int LastError();
// The text of an errno value ("Connection refused").
STRIVEL_API std::string ErrorText(int error);

// An IPv4 endpoint; the address in host order (127.0.0.1 is 0x7F000001).
struct STRIVEL_API Endpoint {
    uint32_t ipv4 = 0;
    uint16_t port = 0;
    std::string ToString() const;  // "127.0.0.1:65258"
};

STRIVEL_API std::string IPv4ToString(uint32_t ipv4);  // host order to "a.b.c.d"
// "a.b.c.d" to host order; false for anything else.
STRIVEL_API bool ParseIPv4(const std::string& text, uint32_t* ipv4);

// ---- TCP ----

// A non-blocking listener (SO_REUSEADDR) on bindAddress:port; port 0 takes an
// ephemeral port, which LocalPort tells.
STRIVEL_API Socket TcpListen(uint16_t port, int backlog, const std::string& bindAddress = "0.0.0.0");
// The local port of a bound socket (TCP or UDP); 0 when it has none.
STRIVEL_API uint16_t LocalPort(const Socket& socket);
// The next waiting connection, non-blocking; invalid with LastError() EAGAIN
// when none waits. `peer` (may be null) receives the IPv4 peer.
STRIVEL_API Socket Accept(const Socket& listener, Endpoint* peer = nullptr);
// Makes the kernel watch a connection's peer, which may vanish without a word
// (a station that loses power): after `idle` without traffic it probes every
// `interval`; a peer that answers no probe and acknowledges no data for
// `limit` ends the connection with an error (ETIMEDOUT, or the unreachable
// network), which the next Recv reports. Times below a second are a second.
STRIVEL_API bool WatchPeer(const Socket& socket, std::chrono::seconds idle, std::chrono::seconds interval,
                           std::chrono::milliseconds limit);
// Connects within `timeout` (host: a name or an address; every address it
// resolves to is tried within the one limit). The socket is blocking after the
// connect; Recv and SendAll never block on it all the same.
STRIVEL_API Socket TcpConnect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout);

// ---- Unix-domain stream sockets ----

// A non-blocking listener on `path`, mode 0660. A socket file left by a server
// that is gone is removed first; one that a live server still listens on, or a
// file that is no socket, is an EADDRINUSE failure. The file stays when the
// listener closes (the next listener removes it).
STRIVEL_API Socket UnixListen(const std::filesystem::path& path);
// Connects to the listener on `path`; blocking, like TcpConnect.
STRIVEL_API Socket UnixConnect(const std::filesystem::path& path);
// Who runs one end of a local link: user, primary group and the further groups
// the user is a member of.
struct STRIVEL_API LinkCredentials {
    uint32_t uid = 0;
    uint32_t gid = 0;
    std::vector<uint32_t> groups;
};
// The trust rule of the local link: a client is served when its user is the
// server's, is root, or is a member (primary or supplementary) of the server's group.
STRIVEL_API bool ServerTrustsClient(const LinkCredentials& server, const LinkCredentials& client);

// Run by a server on an accepted peer: the peer's credentials against ours, its
// groups being those it runs with and those the group database gives its user.
STRIVEL_API bool PeerIsTrusted(const Socket& socket);
// Run by a client on the listener it reached: the listener runs as root, or it
// would serve us by the rule above (our groups being those we run with).
STRIVEL_API bool ListenerIsTrusted(const Socket& socket);
// The peer runs as our own user, or as root (a group is not enough).
STRIVEL_API bool PeerIsOwnUser(const Socket& socket);

// ---- I/O ----

// bytes > 0: received; bytes == 0 (stream): the peer closed in order; bytes < 0:
// `error` holds the cause, EAGAIN when nothing is there yet.
struct STRIVEL_API IoResult {
    long bytes = 0;
    int error = 0;
    bool Ok() const { return bytes > 0; }
    bool WouldBlock() const;
    // The peer ended the stream in order. Meaningless for datagrams, where an
    // empty datagram also gives 0 bytes.
    bool Closed() const { return bytes == 0 && error == 0; }
    // An error other than would-block: drop the peer.
    bool Failed() const { return bytes < 0 && !WouldBlock(); }
};

// What is there now, at most n (> 0) bytes; never blocks.
STRIVEL_API IoResult Recv(const Socket& socket, void* buf, size_t n);

enum class SendStatus { Ok, Timeout, Error };
// Sends all n bytes, across partial sends, waiting for room at most `limit` in
// all: a peer that stops reading can never block the sender for longer. On
// Timeout a part may have gone out, so the stream is no longer in step: drop
// the peer. `error` (may be null) receives the cause of Error (ETIMEDOUT for Timeout).
STRIVEL_API SendStatus SendAll(const Socket& socket, const void* data, size_t n,
                               std::chrono::milliseconds limit, int* error = nullptr);
// True when a Recv (or Accept) would not block within `limit`: data, a
// connection, the peer's close or an error is there.
STRIVEL_API bool WaitReadable(const Socket& socket, std::chrono::milliseconds limit);
// As above for every valid socket of `sockets` (null ones are left out), and
// woken early by `wake`: true when any of them is readable within `limit`.
STRIVEL_API bool WaitReadable(std::initializer_list<const Socket*> sockets, const PollWake& wake,
                              std::chrono::milliseconds limit);

// ---- UDP ----

// A non-blocking datagram socket on address:port (port 0: ephemeral), allowed
// to send broadcasts.
STRIVEL_API Socket UdpBind(uint16_t port, const std::string& address = "0.0.0.0");
// One datagram of at most n bytes (the rest of a longer one is lost), waiting
// up to `wait` for it (0: only what is there); WouldBlock when none came.
// `from` (may be null) receives the sender.
STRIVEL_API IoResult RecvFrom(const Socket& socket, void* buf, size_t n, Endpoint* from,
                              std::chrono::milliseconds wait);
// Sends one datagram; true when all of it went out.
STRIVEL_API bool SendTo(const Socket& socket, const void* data, size_t n, const Endpoint& to);

// Every IPv4 address of every interface, loopback included, in host order.
STRIVEL_API std::vector<uint32_t> LocalIPv4Addresses();

// Ends both directions of a connection without closing the descriptor, so a
// thread blocked on it wakes and its owner closes it.
STRIVEL_API void ShutdownBoth(const Socket& socket);

}  // namespace platform
