/*
 * Builds a virtual Ethernet pair whose station end sits in a second network namespace and whose
 * unit end sits in the test's own. Lay must succeed first: it stores the descriptor of the
 * station's namespace, which Connect and Unplug enter on short-lived threads, so the calling
 * thread never changes network. A negative descriptor means no cable, and then the other methods
 * do nothing.
 */
#include "tests/support/StationCable.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "Platform/ChildProcess.h"
#include "Platform/Socket.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

constexpr const char* kStationEnd = "strivel-st";
constexpr const char* kUnitEnd = "strivel-sv";

std::string IpProgram() {
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (std::filesystem::exists(path)) return path;
    return "ip";
}

// Returns true only when the program ran and succeeded. Otherwise `why`, which may be null, gets
// the whole command and its error output, such as "ip link set lo up: ...".
bool Ip(const std::vector<std::string>& args, std::string* why) {
    const platform::ChildResult r = platform::RunProgram(IpProgram(), args, {}, 30s);
    if (r.Succeeded()) return true;
    std::string line = "ip";
    for (const std::string& a : args) line += " " + a;
    if (why) *why = line + ": " + (r.started ? r.err : std::string("cannot be run"));
    return false;
}

// Runs `work` on a thread of its own inside the station's network: a
// namespace is a thread's, and what the thread makes there (a socket, a
// program it starts) stays there.
void InStationNetwork(int network, const std::function<void()>& work) {
    // Joining before returning keeps the caller's captured references valid. If setns fails,
    // `work` is skipped and the caller's result keeps its initial value, so Unplug returns false
    // and Connect an unconnected client.
    std::thread([&] {
        if (::setns(network, CLONE_NEWNET) == 0) work();
    }).join();
}

}  // namespace

StationCable::~StationCable() {
    if (m_nStationNetwork < 0) return;
    Ip({"link", "del", kUnitEnd}, nullptr);  // both ends go
    ::close(m_nStationNetwork);
}

bool StationCable::Lay(std::string* why) {
    // The test network of ctest's launcher holds a loopback and nothing else.
    if (platform::LocalIPv4Addresses() != std::vector<uint32_t>{0x7F000001}) {
        *why = "this test's network is not its own: no cable is laid on a machine's network";
        return false;
    }
    bool laid = false;
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            *why = std::string("no network of its own for the station: ") + std::strerror(errno);
            return;
        }
        // The process id names the main thread's namespace, which this thread's unshare left
        // untouched, so the peer end lands in the unit's network.
        const std::string unitNetwork = std::to_string(::getpid());
        laid = Ip({"link", "add", kStationEnd, "type", "veth", "peer", "name", kUnitEnd, "netns", unitNetwork}, why) &&
               Ip({"addr", "add", "10.77.0.2/24", "dev", kStationEnd}, why) &&
               Ip({"link", "set", kStationEnd, "up"}, why) && Ip({"link", "set", "lo", "up"}, why);
        // The open descriptor keeps the namespace alive once this thread ends.
        if (laid) m_nStationNetwork = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (laid && m_nStationNetwork < 0) *why = std::string("the station's network: ") + std::strerror(errno);
    }).join();
    if (m_nStationNetwork < 0) return false;
    // This runs on the calling thread, hence in the unit's network. If it fails, the descriptor is
    // already set, so the destructor still deletes the pair.
    return Ip({"addr", "add", std::string(kUnitAddress) + "/24", "dev", kUnitEnd}, why) &&
           Ip({"link", "set", kUnitEnd, "up"}, why);
}

CommandClient StationCable::Connect(uint16_t port) {
    CommandClient client;
    if (m_nStationNetwork < 0) return client;
    InStationNetwork(m_nStationNetwork, [&] {
        // The cable's carrier comes up a moment after its ends.
        for (int i = 0; i < 500 && !client.Connected(); ++i) {
            client = CommandClient::Tcp(kUnitAddress, port);
            if (!client.Connected()) std::this_thread::sleep_for(20ms);
        }
    });
    return client;
}

bool StationCable::Unplug() {
    bool done = false;
    if (m_nStationNetwork >= 0)
        InStationNetwork(m_nStationNetwork, [&] { done = Ip({"link", "set", kStationEnd, "down"}, nullptr); });
    return done;
}

}  // namespace testsupport
