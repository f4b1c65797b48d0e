#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "Platform/Module.h"
#include "Platform/RuntimeFolder.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Platform/SecretMemory.h"
#include "Shared/Contracts/CommServerBase.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "tests/support/CommandClient.h"
#include "tests/support/TestFolders.h"
#include "tests/support/Waits.h"

using namespace std::chrono_literals;
using testsupport::CommandClient;
using testsupport::Hex;

namespace {

// A forked peer's connect, with only async-signal-safe calls. The endpoint's
// file stands from its bind on and it listens a moment later, which a loaded
// machine can stretch: until then a connect is refused and tried again.
int ConnectWhenListening(const char* path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path, sizeof(addr.sun_path) - 1);
    for (int tries = 0; tries < 3000; ++tries) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
        const int error = errno;
        ::close(fd);
        if (error != ECONNREFUSED) return -1;
        const timespec pause{0, 10'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return -1;
}


// The module loaded by name and one server object running, as the logic runs it.
class LocalLink : public ::testing::Test {
protected:
    void Run(uint8_t hostFlag, int kind) {
        m_module = platform::Module::Load("LinkIPC");
        ASSERT_TRUE(m_module);
        auto* factory = m_module->Function<GetCommServerFn>(kGetCommServer);
        ASSERT_TRUE(factory);
        server = factory();
        server->Start(hostFlag, kind);
        m_run = std::thread([this] { server->Run(); });
        m_pump = std::thread([this] { server->PumpRequests(); });
        server->SetQueues(&out, &in, &copy);
    }
    void TearDown() override {
        if (server) {
            server->Stop();
            server->SetQueues(nullptr, nullptr, nullptr);
            m_run.join();
            m_pump.join();
            server.reset();
        }
        m_module.reset();
    }

    testsupport::IsolatedFolders folders;
    std::shared_ptr<CCommServerBase> server;
    CommandQueue out, in, copy;

private:
    std::unique_ptr<platform::Module> m_module;
    std::thread m_run, m_pump;
};

TEST_F(LocalLink, CarriesFramesBothWaysWithTheCopyRule) {
    Run(0, 0);
    CommandClient client = CommandClient::Local(platform::RuntimeFolder() / "IPC_Server");
    ASSERT_TRUE(client.Connected());

    ASSERT_TRUE(client.Send(CCmdRequest(261)));
    ASSERT_TRUE(client.Send(CCmdMode(150, 2)));
    CmdPtr a = testsupport::WaitForCommand(in), b = testsupport::WaitForCommand(in);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Hex(a->Serialize()), "15 05");
    EXPECT_EQ(Hex(b->Serialize()), "14 96 02");
    EXPECT_EQ(testsupport::WaitForCommand(copy).get(), a.get());
    EXPECT_EQ(testsupport::WaitForCommand(copy).get(), b.get());

    auto sample = std::make_shared<CCmdBase>(CMD_SAMPLE_BLOCK, std::string("\x03", 1));
    auto notice = std::make_shared<CCmdMode>(0x60, 0);
    out.enqueue(sample);
    out.enqueue(notice);
    CmdPtr r1 = client.Receive(), r2 = client.Receive();
    ASSERT_TRUE(r1 && r2);
    EXPECT_EQ(Hex(r1->Serialize()), "03 03");
    EXPECT_EQ(Hex(r2->Serialize()), "14 60 00");
    EXPECT_EQ(testsupport::WaitForCommand(copy).get(), notice.get());
    EXPECT_FALSE(testsupport::WaitForCommand(copy, 50ms)) << "sample blocks are not copied";
}

TEST_F(LocalLink, StartArgumentsChooseTheEndpoint) {
    const struct {
        uint8_t hostFlag;
        int kind;
        const char* endpoint;
    } cases[] = {{0, 0, "IPC_Server"}, {1, 0, "IPC_LP_Server"}, {0, 3, "IPC_LVPB_Server"}};
    for (const auto& c : cases) {
        Run(c.hostFlag, c.kind);
        CommandClient client = CommandClient::Local(platform::RuntimeFolder() / c.endpoint);
        ASSERT_TRUE(client.Connected()) << c.endpoint;
        ASSERT_TRUE(client.Send(CCmdBase(55)));
        EXPECT_TRUE(testsupport::WaitForCommand(in)) << c.endpoint;
        TearDown();
    }
}

TEST_F(LocalLink, PeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    Run(0, 0);
    const std::string path = (platform::RuntimeFolder() / "IPC_Server").string();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ::access(path.c_str(), F_OK) == 0; })) << "no endpoint file";
    // Open the folder (others may enter it, not write it: the runtime folder
    // is refused then) and the socket file, so that only the credential check
    // stands in the way.
    ::chmod(platform::RuntimeFolder().c_str(), 0755);
    ::chmod(path.c_str(), 0777);
    const std::string frame = frame::Encode(CCmdBase(55));

    pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::alarm(60);  // a served peer would wait here forever
        // In none of our groups: root's supplementary groups go too.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        const int fd = ConnectWhenListening(path.c_str());
        if (fd < 0) ::_exit(11);
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        char b;
        ::_exit(::read(fd, &b, 1) <= 0 ? 0 : 12);  // end of stream or reset: the server closed on us
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the peer was served instead of refused";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(testsupport::WaitForCommand(in, 100ms)) << "nothing from a refused peer reaches the queue";
}

TEST_F(LocalLink, NewPeerOfOurUserTakesOverFromAStaleOne) {
    Run(0, 0);
    CommandClient stale = CommandClient::Local(platform::RuntimeFolder() / "IPC_Server");
    ASSERT_TRUE(stale.Connected());
    ASSERT_TRUE(stale.Send(CCmdBase(55)));
    ASSERT_TRUE(testsupport::WaitForCommand(in)) << "the first peer is served";
    // Half a frame, then nothing: a program that hung or was killed mid-send.
    ASSERT_TRUE(stale.SendRaw(std::string("\x01\x00\x00\x20\x00\x00\x20\x14", 8)));

    CommandClient fresh = CommandClient::Local(platform::RuntimeFolder() / "IPC_Server");
    ASSERT_TRUE(fresh.Connected());
    ASSERT_TRUE(fresh.Send(CCmdMode(150, 2)));
    // Well within the 5 s after which the endpoint drops an unfinished frame
    // anyway: the new peer does not wait for that.
    CmdPtr cmd = testsupport::WaitForCommand(in, 4000ms);
    ASSERT_TRUE(cmd) << "the new peer is served without waiting for the stale one";
    EXPECT_EQ(Hex(cmd->Serialize()), "14 96 02");
    EXPECT_TRUE(stale.WaitClosed(4000ms)) << "the peer taken over from is closed";
    out.enqueue(std::make_shared<CCmdBase>(55));
    CmdPtr reply = fresh.Receive();
    ASSERT_TRUE(reply) << "replies go to the new peer";
    EXPECT_EQ(Hex(reply->Serialize()), "37");
}

// A peer of another user whose supplementary groups hold our group.
TEST_F(LocalLink, PeerInOurGroupBySupplementaryGroupIsServedButTakesNothingOver) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    Run(0, 0);
    const std::string path = (platform::RuntimeFolder() / "IPC_Server").string();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ::access(path.c_str(), F_OK) == 0; })) << "no endpoint file";
    ::chmod(platform::RuntimeFolder().c_str(), 0755);
    ::chmod(path.c_str(), 0777);
    // The peer is forked before our own client connects, so it holds no copy
    // of that connection; it connects when told through the pipe.
    const std::string frame = frame::Encode(CCmdMode(150, 2));
    const gid_t ours = ::getgid();
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::alarm(60);  // the test ends it; this only bounds an orphan
        char b;
        ::close(go[1]);
        if (::read(go[0], &b, 1) != 1) ::_exit(9);
        if (::setgroups(1, &ours) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        const int fd = ConnectWhenListening(path.c_str());
        if (fd < 0) ::_exit(11);
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        while (::read(fd, &b, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(go[0]);
    CommandClient own = CommandClient::Local(path);
    ASSERT_TRUE(own.Connected());
    ASSERT_TRUE(own.Send(CCmdBase(55)));
    ASSERT_TRUE(testsupport::WaitForCommand(in));
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    EXPECT_FALSE(own.WaitClosed(300ms)) << "a peer of another user does not take over";
    {
        int st = 0;
        ASSERT_EQ(::waitpid(child, &st, WNOHANG), 0) << "the peer ended early: " << (WIFEXITED(st) ? WEXITSTATUS(st) : -1);
    }
    EXPECT_FALSE(testsupport::WaitForCommand(in, 50ms)) << "it waits for its turn";
    own.Close();
    CmdPtr cmd = testsupport::WaitForCommand(in);
    ASSERT_TRUE(cmd) << "served once the peer before it went";
    EXPECT_EQ(Hex(cmd->Serialize()), "14 96 02");
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

// ---- secrets passing through ----------------------------------------------------

constexpr uint8_t kMask = 0x5A;

// The regions of this process's writable memory that hold the secret, given
// masked (each byte XOR kMask), so that the search itself holds no copy of it.
std::vector<std::string> RegionsHolding(const std::string& masked) {
    std::vector<std::string> found;
    std::ifstream maps("/proc/self/maps");
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mem < 0) return {"(/proc/self/mem cannot be read)"};
    std::vector<char> piece(1 << 20);
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, name;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields, name);
        if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
        const uint64_t begin = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        const uint64_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        // Pieces overlap by the secret's length, so one that straddles two is seen.
        for (uint64_t at = begin; at < end; at += piece.size() - masked.size()) {
            const ssize_t n = ::pread(mem, piece.data(), size_t(std::min<uint64_t>(piece.size(), end - at)), off_t(at));
            if (n <= 0) break;
            for (size_t i = 0; i + masked.size() <= size_t(n); ++i) {
                size_t k = 0;
                while (k < masked.size() && uint8_t(piece[i + k] ^ kMask) == uint8_t(masked[k])) ++k;
                if (k == masked.size()) found.push_back(range + name);
            }
            if (at + piece.size() >= end) break;
        }
    }
    ::close(mem);
    return found;
}

// A drive passphrase the operator program sends to unlock a drive, received by
// the local link, cut into its command, and used (the command's bytes wiped as
// the logic does): no receive buffer of the endpoint keeps a copy. The sender
// runs in a process of its own, and this process only ever sees the secret
// masked, so every copy in its memory is the endpoint's. The loader binds
// eagerly here (LD_BIND_NOW, set by ctest): its lazy binding saves the vector
// registers, with whatever bytes a copy left in them, below a thread's stack.
TEST_F(LocalLink, APassphraseLeavesNoCopyInTheEndpointsBuffers) {
    if (!std::getenv("LD_BIND_NOW")) GTEST_SKIP() << "run with LD_BIND_NOW=1, as ctest runs it";
    std::random_device random;
    std::string masked;
    for (int i = 0; i < 24; ++i) masked += char(uint8_t('a' + random() % 26) ^ kMask);
    const std::string placeholder(masked.size(), '#');
    // The frame's check character is not looked at: the sender puts the secret in place of the placeholder.
    const std::string frame = frame::Encode(CObjCmdGeneric(GEN_DRIVE_UNLOCK, placeholder).Serialized()) +
                              frame::Encode(CCmdMode(150, 2));
    const size_t at = frame.find(placeholder);
    ASSERT_NE(at, std::string::npos);
    Run(0, 0);
    const std::string path = (platform::RuntimeFolder() / "IPC_Server").string();
    for (int i = 0; i < 2500 && ::access(path.c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(2ms);
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::alarm(30);
        ::close(done[1]);
        char* bytes = const_cast<char*>(frame.data());  // the child's own copy of the page
        for (size_t i = 0; i < masked.size(); ++i) bytes[at + i] = char(uint8_t(masked[i]) ^ kMask);
        const int fd = ConnectWhenListening(path.c_str());
        if (fd < 0) ::_exit(11);
        // In two pieces, the secret split between them: the frame waits for its rest.
        const size_t first = at + masked.size() / 2;
        ::send(fd, bytes, first, MSG_NOSIGNAL);
        ::usleep(100000);
        ::send(fd, bytes + first, frame.size() - first, MSG_NOSIGNAL);
        char b;
        ::_exit(::read(done[0], &b, 1) >= 0 ? 0 : 12);  // stays connected until the search is over
    }
    ::close(done[0]);
    {
        CmdPtr unlock = testsupport::WaitForCommand(in, 10000ms);
        ASSERT_TRUE(unlock);
        ASSERT_EQ(unlock->Code(), uint32_t(CMD_GENERIC));
        ASSERT_TRUE(testsupport::WaitForCommand(in, 10000ms)) << "the frame behind it was cut too";
        std::string body(reinterpret_cast<const char*>(unlock->m_pData.get()), unlock->m_nLength);
        std::string unmasked;  // compared masked, like the search
        for (char c : body) unmasked += char(uint8_t(c) ^ kMask);
        EXPECT_NE(unmasked.find(masked), std::string::npos) << "the passphrase arrived whole";
        platform::WipeString(body);
        platform::WipeBytes(unlock->m_pData.get(), unlock->m_nLength);
        while (testsupport::WaitForCommand(copy, 100ms)) {
        }
    }
    const std::vector<std::string> found = RegionsHolding(masked);
    ::close(done[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(found.empty()) << "the passphrase is still in " << found.size() << " places, the first in "
                               << (found.empty() ? std::string() : found.front());
}

}  // namespace
