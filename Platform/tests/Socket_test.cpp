/*
 * Checks the socket layer over real loopback TCP, UDP and Unix sockets: connecting, waiting,
 * bounded sending, error codes and the trust between local processes. Many tests play both sides
 * in one thread, which works because the kernel completes a connection to a listening socket
 * before it is accepted. Calls that fail leave their reason in LastError(), so it is read right
 * after the failing call. The test with two real users forks children and needs root.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include "Platform/Socket.h"
#include "Platform/tests/PlatformTestUtil.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace platform;

namespace {

using platformtest::TempFolder;

constexpr uint32_t kLoopback = 0x7F000001;

// A connected pair over 127.0.0.1: the client's socket and the server's.
struct TcpPair {
    Socket listener, client, server;
};

// Port 0 lets the system choose a free port, which LocalPort then reads back. A step that fails
// leaves `server` invalid, so callers check that before using the pair.
TcpPair ConnectedPair() {
    TcpPair p;
    p.listener = TcpListen(0, 4, "127.0.0.1");
    if (!p.listener) return p;
    p.client = TcpConnect("127.0.0.1", LocalPort(p.listener), 5s);
    if (WaitReadable(p.listener, 5s)) p.server = Accept(p.listener);
    return p;
}

// Makes a single receive of at most 256 bytes, enough for the short messages here. Failures come
// back as text in angle brackets, so a failed comparison shows what went wrong.
std::string ReceiveSome(const Socket& s) {
    char buf[256];
    if (!WaitReadable(s, 5s)) return "<nothing came>";
    const IoResult r = Recv(s, buf, sizeof buf);
    return r.Ok() ? std::string(buf, size_t(r.bytes)) : "<error " + std::to_string(r.error) + ">";
}

unsigned ModeOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

TEST(Socket, ListenAcceptConnectRecv) {
    Socket listener = TcpListen(0, 4, "127.0.0.1");
    ASSERT_TRUE(listener.Valid()) << ErrorText(LastError());
    const uint16_t port = LocalPort(listener);
    ASSERT_NE(port, 0);

    // The listener doesn't block either: with nobody waiting, Accept comes back at once with
    // EAGAIN.
    EXPECT_FALSE(Accept(listener).Valid()) << "nobody waits yet";
    EXPECT_EQ(LastError(), EAGAIN);

    Socket client = TcpConnect("127.0.0.1", port, 5s);
    ASSERT_TRUE(client.Valid()) << ErrorText(LastError());
    // Accept would not wait by itself, so the wait has to come first.
    ASSERT_TRUE(WaitReadable(listener, 5s));
    Endpoint peer;
    Socket server = Accept(listener, &peer);
    ASSERT_TRUE(server.Valid()) << ErrorText(LastError());
    EXPECT_EQ(peer.ipv4, kLoopback);
    EXPECT_NE(peer.port, 0);

    char buf[16];
    EXPECT_TRUE(Recv(server, buf, sizeof buf).WouldBlock()) << "the accepted socket does not block";
    ASSERT_EQ(SendAll(client, "hello", 5, 1s), SendStatus::Ok);
    EXPECT_EQ(ReceiveSome(server), "hello");
    ASSERT_EQ(SendAll(server, "back", 4, 1s), SendStatus::Ok);
    EXPECT_EQ(ReceiveSome(client), "back");

    client.Close();
    // The end of the stream makes a socket readable too; the receive then reports the close, not
    // an error.
    ASSERT_TRUE(WaitReadable(server, 5s));
    EXPECT_TRUE(Recv(server, buf, sizeof buf).Closed());
}

// A loop that waits on its sockets is woken by another thread, and a wake
// once taken no longer ends the next wait; data still ends it as before.
TEST(Socket, WaitOnSocketsEndsOnTheWakeOrOnData) {
    TcpPair p = ConnectedPair();
    ASSERT_TRUE(p.server);
    PollWake wake;
    const auto began = std::chrono::steady_clock::now();
    // Notifies while the main thread is most likely already waiting. Neither socket has anything
    // to read, so only the wake can end that wait.
    std::thread waker([&] {
        std::this_thread::sleep_for(20ms);
        wake.Notify();
    });
    // Far longer than any wake takes: ending early shows the wake did it.
    EXPECT_TRUE(WaitReadable({&p.server, &p.listener}, wake, 20s));
    waker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);

    // The wake was not cleared after the first wait, so this one ends even with no time to wait. A
    // null entry in the list is passed over.
    EXPECT_TRUE(WaitReadable({&p.server, nullptr}, wake, 0ms)) << "a wake stays until it is taken";
    wake.Clear();
    EXPECT_FALSE(WaitReadable({&p.server, nullptr}, wake, 50ms)) << "a taken wake ends no wait";
    // With the wake cleared, this byte is the only thing that can end the next wait.
    ASSERT_EQ(::send(p.client.Fd(), "x", 1, MSG_NOSIGNAL), 1);
    EXPECT_TRUE(WaitReadable({&p.server}, wake, 30s));
}

TEST(Socket, ConnectByNameAndToClosedPort) {
    Socket listener = TcpListen(0, 4, "127.0.0.1");
    ASSERT_TRUE(listener.Valid());
    const uint16_t port = LocalPort(listener);
    // The address as text goes through the resolver like a name does; a real
    // name would need /etc/hosts or DNS, which a bare root may lack.
    EXPECT_TRUE(TcpConnect("127.0.0.1", port, 5s).Valid()) << "connect through the resolver";
    // The port was in use a moment ago and now has no listener, so the connection is refused at
    // once and doesn't run into its limit.
    listener.Close();
    EXPECT_FALSE(TcpConnect("127.0.0.1", port, 5s).Valid());
    EXPECT_EQ(LastError(), ECONNREFUSED);
}

TEST(Socket, ListenerRefusesBadAddressAndTakenPort) {
    EXPECT_FALSE(TcpListen(0, 4, "not-an-address").Valid());
    EXPECT_EQ(LastError(), EINVAL);
    Socket first = TcpListen(0, 4, "127.0.0.1");
    ASSERT_TRUE(first.Valid());
    // Asks for the very port the system gave to the first listener, which is still open.
    EXPECT_FALSE(TcpListen(LocalPort(first), 4, "127.0.0.1").Valid()) << "SO_REUSEADDR allows no second listener";
    EXPECT_EQ(LastError(), EADDRINUSE);
}

TEST(Socket, BoundedSendToPeerThatNeverReadsTimesOut) {
    TcpPair p = ConnectedPair();
    ASSERT_TRUE(p.server.Valid());
    // Far more than both socket buffers of the loopback can hold.
    const std::vector<char> data(64 << 20, 'x');
    // Nobody reads the 67108864 bytes, so the buffers fill and the send has to give up after its
    // 200 ms.
    int error = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendAll(p.client, data.data(), data.size(), 200ms, &error), SendStatus::Timeout);
    EXPECT_EQ(error, ETIMEDOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the limit bounds the whole send";
}

TEST(Socket, SendToPeerThatWentAwayIsAnErrorNotASignal) {
    TcpPair p = ConnectedPair();
    ASSERT_TRUE(p.server.Valid());
    p.server.Close();
    // The first sends may still be taken; a reset follows, then EPIPE. SIGPIPE
    // would end this test program.
    SendStatus status = SendStatus::Ok;
    int error = 0;
    // At most 100 tries with 5 ms between them leave the reset about half a second to arrive; the
    // first send that fails ends the loop.
    for (int i = 0; i < 100 && status == SendStatus::Ok; ++i) {
        status = SendAll(p.client, "data", 4, 1s, &error);
        if (status == SendStatus::Ok) std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(status, SendStatus::Error);
    // Which of the two comes depends on whether the send meets the reset itself or a connection
    // already marked as broken.
    EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << ErrorText(error);
}

TEST(Socket, MovedSocketKeepsDescriptorAndReleaseGivesItUp) {
    Socket a = UdpBind(0, "127.0.0.1");
    ASSERT_TRUE(a.Valid());
    const int fd = a.Fd();
    Socket b = std::move(a);
    // Reading the moved-from socket is intended: it must have let go, or two owners would close
    // the same descriptor.
    EXPECT_FALSE(a.Valid());
    EXPECT_EQ(b.Fd(), fd);
    // Release hands the descriptor over still open; from here on the caller has to close it.
    const int released = b.Release();
    EXPECT_EQ(released, fd);
    EXPECT_FALSE(b.Valid());
    Socket c(released);  // owned again, closed at the end
}

TEST(Socket, UnixSocketOfOurselvesIsTrusted) {
    TempFolder temp;
    const fs::path path = temp.Path() / "IPC_Server";
    Socket listener = UnixListen(path);
    ASSERT_TRUE(listener.Valid()) << ErrorText(LastError());
    // Only the owner and the group may connect; the file's mode already keeps others out.
    EXPECT_EQ(ModeOf(path), 0660u);

    Socket client = UnixConnect(path);
    ASSERT_TRUE(client.Valid()) << ErrorText(LastError());
    ASSERT_TRUE(WaitReadable(listener, 5s));
    Socket server = Accept(listener);
    ASSERT_TRUE(server.Valid());
    // Both ends are this very process, so each must find its own user on the other side.
    EXPECT_TRUE(PeerIsTrusted(server));
    EXPECT_TRUE(PeerIsTrusted(client));

    ASSERT_EQ(SendAll(client, "frame", 5, 1s), SendStatus::Ok);
    EXPECT_EQ(ReceiveSome(server), "frame");
}

TEST(Socket, LocalLinkTrustRule) {
    // User id, primary group, supplementary groups. A client passes as the same user, as root, or
    // through group 990 in either place: {1001, 1001, {27, 990}} is served, {27, 100} in its stead
    // is not.
    const LinkCredentials service{990, 990, {}};
    struct Case {
        const char* what;
        LinkCredentials client;
        bool served;
    } cases[] = {
        {"the service's own user", {990, 1000, {}}, true},
        {"root", {0, 0, {}}, true},
        {"primary group is the service's", {1001, 990, {}}, true},
        {"supplementary member of the service's group", {1001, 1001, {27, 990}}, true},
        {"in other groups only", {1001, 1001, {27, 100}}, false},
        {"no group at all", {1001, 1001, {}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ServerTrustsClient(service, c.client), c.served) << c.what;
}

// The service and an operator as two real users of other ids than ours: the
// service accepts and judges the operator, the operator judges the service.
TEST(Socket, OperatorInTheServicesGroupAndTheServiceTrustEachOther) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as other users";
    constexpr gid_t kServiceGroup = 46210;
    constexpr uid_t kService = 46211, kOperator = 46212;
    struct Case {
        const char* what;
        gid_t operatorGroup;
        std::vector<gid_t> operatorGroups;
        bool trusted;
    } cases[] = {
        {"supplementary member", kOperator, {kServiceGroup}, true},
        {"primary member", kServiceGroup, {}, true},
        {"not a member", kOperator, {}, false},
    };
    // Only plain system calls in the children, which leave with _exit.
    auto runAs = [](uid_t uid, gid_t gid, const std::vector<gid_t>& groups, auto body) {
        // Both processes come back from the fork here. The parent returns with the child's id; the
        // child goes on, gives up root and leaves through _exit, so it never runs the rest of the
        // test a second time.
        const pid_t child = ::fork();
        if (child != 0) return child;
        ::alarm(20);
        // Groups before user: after setuid the process would lack the right to change them.
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(90);
        ::_exit(body());
    };
    auto exitCode = [](pid_t child) {
        int status = 0;
        // A child killed by its alarm gives -1, so a hang shows up as a failed comparison.
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    };
    for (const Case& c : cases) {
        // Opened to 0777 below, because the service, no longer root, has to create its socket file
        // in it.
        TempFolder temp;
        ::chmod(temp.Path().c_str(), 0777);
        const fs::path path = temp.Path() / "IPC_Server";
        // Over this pipe the service says that it listens and has widened the file's mode; the
        // operator is started only after that.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t service = runAs(kService, kServiceGroup, {}, [&] {
            Socket listener = UnixListen(path);
            if (!listener.Valid()) return 91;
            ::chmod(path.c_str(), 0666);  // only the credential check stands in the way
            if (::write(ready[1], "r", 1) != 1) return 92;
            if (!WaitReadable(listener, 10s)) return 93;
            Socket peer = Accept(listener);
            return peer.Valid() && PeerIsTrusted(peer) ? 0 : 1;
        });
        ::close(ready[1]);
        char b = 0;
        // The parent has closed its own write end, so a service that dies early gives an end of
        // file here and not an endless wait.
        ASSERT_EQ(::read(ready[0], &b, 1), 1) << c.what << ": the service did not listen";
        ::close(ready[0]);
        const pid_t op = runAs(kOperator, c.operatorGroup, c.operatorGroups, [&] {
            Socket s = UnixConnect(path);
            if (!s.Valid()) return 91;
            return ListenerIsTrusted(s) ? 0 : 1;
        });
        // 0 is trust and 1 is distrust; the codes from 90 up mean that a step before the judgement
        // failed, and they match neither.
        EXPECT_EQ(exitCode(op), c.trusted ? 0 : 1) << c.what << ": the operator's judgement of the service";
        EXPECT_EQ(exitCode(service), c.trusted ? 0 : 1) << c.what << ": the service's judgement of the operator";
    }
}

TEST(Socket, UnixListenReplacesStaleSocketFile) {
    TempFolder temp;
    const fs::path path = temp.Path() / "IPC_LP_Server";
    {
        // Leaving the block closes the listener, while its file stays behind as after a program
        // that ended.
        Socket gone = UnixListen(path);
        ASSERT_TRUE(gone.Valid());
    }
    ASSERT_TRUE(fs::is_socket(path)) << "a closed listener leaves its file";
    Socket listener = UnixListen(path);
    ASSERT_TRUE(listener.Valid()) << ErrorText(LastError());
    EXPECT_TRUE(UnixConnect(path).Valid());
}

TEST(Socket, UnixListenRefusesPathInUse) {
    TempFolder temp;
    const fs::path live = temp.Path() / "IPC_WatchDog_Server";
    Socket first = UnixListen(live);
    ASSERT_TRUE(first.Valid());
    EXPECT_FALSE(UnixListen(live).Valid()) << "a live server keeps its endpoint";
    // The same error is expected for a live socket and for an ordinary file, so a caller can't
    // tell the two apart by it.
    EXPECT_EQ(LastError(), EADDRINUSE);
    EXPECT_TRUE(UnixConnect(live).Valid()) << "and still serves";

    const fs::path file = temp.Path() / "notes.txt";
    std::ofstream(file) << "no socket";
    EXPECT_FALSE(UnixListen(file).Valid());
    EXPECT_EQ(LastError(), EADDRINUSE);
    EXPECT_TRUE(fs::is_regular_file(file)) << "a file that is no socket is never removed";
}

TEST(Socket, UnixConnectToMissingOrOverlongPathFails) {
    TempFolder temp;
    EXPECT_FALSE(UnixConnect(temp.Path() / "IPC_Server").Valid());
    EXPECT_EQ(LastError(), ENOENT);
    // Unix socket addresses have a small fixed space for the path, 108 bytes on Linux, so 200
    // characters can't fit. The path has to be refused, not cut short.
    EXPECT_FALSE(UnixListen(temp.Path() / std::string(200, 'x')).Valid());
    EXPECT_EQ(LastError(), ENAMETOOLONG);
}

TEST(Socket, UdpRoundTrip) {
    Socket a = UdpBind(0, "127.0.0.1");
    Socket b = UdpBind(0, "127.0.0.1");
    ASSERT_TRUE(a.Valid() && b.Valid()) << ErrorText(LastError());
    char buf[1024];
    Endpoint from;
    // Also shows that a limit running out is reported as "would block" and not as a failure.
    EXPECT_TRUE(RecvFrom(b, buf, sizeof buf, &from, 10ms).WouldBlock()) << "nothing sent yet";

    ASSERT_TRUE(SendTo(a, "ping", 4, Endpoint{kLoopback, LocalPort(b)}));
    IoResult r = RecvFrom(b, buf, sizeof buf, &from, 5s);
    ASSERT_EQ(r.bytes, 4);
    EXPECT_EQ(std::string(buf, 4), "ping");
    EXPECT_EQ(from.ipv4, kLoopback);
    EXPECT_EQ(from.port, LocalPort(a));

    // Answers to the address just received, which proves that `from` can be used as a destination
    // as it stands.
    ASSERT_TRUE(SendTo(b, "pong!", 5, from));
    // The sender's address is optional; null means the caller doesn't want it.
    r = RecvFrom(a, buf, sizeof buf, nullptr, 5s);
    ASSERT_EQ(r.bytes, 5);
    EXPECT_EQ(std::string(buf, 5), "pong!");
}

TEST(Socket, EndpointTextAndAddressParsing) {
    EXPECT_EQ((Endpoint{kLoopback, 65258}).ToString(), "127.0.0.1:65258");
    // Byte by byte: C0 is 192, A8 is 168, 0A is 10, 05 is 5.
    EXPECT_EQ((Endpoint{0xC0A80A05, 65259}).ToString(), "192.168.10.5:65259");
    struct Case {
        const char* text;
        bool ok;
        uint32_t ipv4;
    };
    const Case cases[] = {
        {"127.0.0.1", true, kLoopback}, {"0.0.0.0", true, 0},     {"255.255.255.255", true, 0xFFFFFFFF},
        {"1.2.3", false, 0},            {"1.2.3.256", false, 0}, {"localhost", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        uint32_t ipv4 = 0;
        EXPECT_EQ(ParseIPv4(c.text, &ipv4), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ipv4, c.ipv4) << c.text;
        }
    }
}

TEST(Socket, LocalAddressesIncludeLoopback) {
    const auto addresses = LocalIPv4Addresses();
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), kLoopback), addresses.end());
}

TEST(Socket, ErrorTextNamesTheError) {
    EXPECT_EQ(ErrorText(ECONNREFUSED), "Connection refused");
    // A number that names no error must still give some text for a message.
    EXPECT_FALSE(ErrorText(99999).empty());
}

TEST(Socket, InvalidSocketFailsCleanly) {
    Socket none;
    char buf[4];
    EXPECT_TRUE(Recv(none, buf, sizeof buf).Failed());
    EXPECT_EQ(SendAll(none, "x", 1, 10ms), SendStatus::Error);
    EXPECT_FALSE(WaitReadable(none, 0ms));
    // 0 is no port a bound socket can have, so it can stand for "none".
    EXPECT_EQ(LocalPort(none), 0);
    EXPECT_FALSE(PeerIsTrusted(none));
}

}  // namespace
