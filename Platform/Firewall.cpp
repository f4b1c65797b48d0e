/*
 * Opens the program's ports in an nftables chain by running nft and judging its exit code and
 * output. OpenFirewallPorts leads the work: it queries the chain, creates it when absent, queries
 * again and adds a rule for a port that lacks one. The nft calls pass through RunNft to a
 * FirewallCommands, which for this machine is SpawnedCommands. FirewallQueryPort checks first that
 * nft answers, while FirewallEnable and FirewallAddOpenPort rely on their caller for that.
 */
#include "Platform/Firewall.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "Platform/Trace.h"

extern char** environ;

namespace platform {

namespace {

const char* const kTable = "strivel";
const char* const kChain = "input";

// FirewallQueryPort searches nft's listing for this text, so it must match the way nft prints a
// rule, such as "tcp dport 2102 accept".
std::string RuleText(long port, bool tcp) {
    return std::string(tcp ? "tcp" : "udp") + " dport " + std::to_string(port) + " accept";
}

// Reads both pipes to their end, so neither side blocks on a full pipe.
void Drain(int outFd, int errFd, std::string* output, std::string* errors) {
    struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {output, errors};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP can come without POLLIN once the child closes its end; the read then returns
            // 0 and finishes the pipe.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                // Bytes without a sink are still read, so that the child does not block on them.
                if (sinks[i]) sinks[i]->append(buffer, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                // poll ignores a negative descriptor, so a finished pipe no longer wakes the loop.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

class SpawnedCommands : public FirewallCommands {
public:
    int Run(const std::vector<std::string>& argv, std::string* output, std::string* errors) override {
        if (argv.empty()) return -1;
        int outPipe[2], errPipe[2];
        // O_CLOEXEC keeps the pipe's own descriptors out of the started program; the copies that
        // dup2 puts on standard output and error lose the flag and stay open.
        if (::pipe2(outPipe, O_CLOEXEC) != 0) return -1;
        if (::pipe2(errPipe, O_CLOEXEC) != 0) {
            ::close(outPipe[0]);
            ::close(outPipe[1]);
            return -1;
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        // The write ends are closed here first, or the reads would never see the end. Draining
        // comes before waitpid because a child stuck on a full pipe would not exit.
        if (rc == 0) Drain(outPipe[0], errPipe[0], output, errors);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        if (rc != 0) return -1;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        // A child ended by a signal has no exit code and counts as -1, like one that never
        // started.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

std::string FindNft() {
    for (const char* candidate : {"/usr/sbin/nft", "/sbin/nft", "/usr/bin/nft"}) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    return "nft";
}

}  // namespace

std::vector<FirewallPort> DefaultFirewallPorts() { return {{65258, false}, {65259, true}, {2102, true}}; }

FirewallCommands::~FirewallCommands() = default;

std::unique_ptr<FirewallCommands> SystemFirewallCommands() { return std::make_unique<SpawnedCommands>(); }

// The format may consume at most one long, which the compiler cannot check here; a text without a
// conversion ignores the value.
void FirewallPrintf(const char* format, long value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::printf(format, value);
#pragma GCC diagnostic pop
    std::fflush(stdout);
}

Firewall::Firewall(FirewallCommands& commands) : m_commands(commands) {}

int Firewall::RunNft(const std::vector<std::string>& args, std::string* output, std::string* errors) {
    static const std::string nft = FindNft();
    std::vector<std::string> argv{nft};
    argv.insert(argv.end(), args.begin(), args.end());
    return m_commands.Run(argv, output, errors);
}

bool Firewall::WindowsFirewallInitialize() {
    // Success alone is remembered, so a failed check runs nft again on the next call.
    if (m_bInitialized) return true;
    std::string errors;
    const int rc = RunNft({"--version"}, nullptr, &errors);
    if (rc != 0) {
        // Through uint32_t, -1 prints as 0xffffffff; a 64-bit long would otherwise show sixteen
        // digits.
        FirewallPrintf("WindowsFirewallInitialize failed: 0x%08lx\n", long(uint32_t(rc)));
        DebugTrace("Firewall: nft is not available; the ports are left as they are");
        return false;
    }
    m_bInitialized = true;
    return true;
}

bool Firewall::FirewallQueryPort(bool* firewallOn, std::vector<FirewallPort>& ports) {
    if (!WindowsFirewallInitialize()) return false;
    std::string output, errors;
    const int rc = RunNft({"list", "chain", "inet", kTable, kChain}, &output, &errors);
    // A missing table or chain is a firewall that is off; anything else is a failure.
    if (rc != 0 && errors.find("No such file or directory") == std::string::npos) {
        FirewallPrintf("get_FirewallEnabled failed: 0x%08lx\n", long(uint32_t(rc)));
        DebugTrace("Firewall: " + errors);
        return false;
    }
    *firewallOn = rc == 0;
    FirewallPrintf(*firewallOn ? "The firewall is on.\n" : "The firewall is off.\n", 0);
    // Cleared first, so that no flag from an earlier query survives when the chain is missing.
    for (FirewallPort& p : ports) p.open = false;
    if (!*firewallOn) return true;
    for (FirewallPort& p : ports) {
        // The closing "accept" keeps port 210 from matching a rule for 2102.
        p.open = output.find(RuleText(p.port, p.tcp)) != std::string::npos;
        if (!p.open) FirewallPrintf("Port %ld is not open in the firewall.\n", p.port);
    }
    return true;
}

int32_t Firewall::FirewallEnable() {
    std::string errors;
    // The table comes first, as the chain lives in it. Adding one that already exists is no error
    // to nft, so this can be repeated.
    int rc = RunNft({"add", "table", "inet", kTable}, nullptr, &errors);
    if (rc == 0)
        rc = RunNft({"add", "chain", "inet", kTable, kChain, "{", "type", "filter", "hook", "input", "priority", "0",
                     ";", "policy", "accept", ";", "}"},
                    nullptr, &errors);
    if (rc != 0) DebugTrace("Firewall: " + errors);
    return rc;
}

int32_t Firewall::FirewallAddOpenPort(long port, bool tcp) {
    std::string errors;
    // nft would append a second, equal rule for a port already accepted, so callers add just those
    // the query found closed. The inner quotes are for nft's own parser, as no shell strips them.
    const int rc = RunNft({"add", "rule", "inet", kTable, kChain, tcp ? "tcp" : "udp", "dport", std::to_string(port),
                           "accept", "comment", "\"Strivel\""},
                          nullptr, &errors);
    if (rc != 0) {
        FirewallPrintf("Add failed: 0x%08lx\n", long(uint32_t(rc)));
        DebugTrace("Firewall: " + errors);
    }
    return rc;
}

bool Firewall::OpenFirewallPorts(const std::function<void()>& commitRegistry) {
    std::vector<FirewallPort> ports = DefaultFirewallPorts();
    bool on = false;
    if (!FirewallQueryPort(&on, ports)) return false;
    bool changed = false;
    if (!on) {
        const int32_t rc = FirewallEnable();
        if (rc != 0) {
            FirewallPrintf("put_FirewallEnabled failed: 0x%08lx\n", long(uint32_t(rc)));
            return false;
        }
        changed = true;
        // The second query confirms that the chain now exists and refreshes the open flags that
        // the loop below reads.
        if (!FirewallQueryPort(&on, ports) || !on) return false;
    }
    bool allOpen = true;
    for (const FirewallPort& p : ports) {
        if (p.open) continue;
        // The first failure ends the loop. If 65258 is added and 65259 fails, 2102 is not tried
        // and the result is false, yet commitRegistry still runs for the rule that was added.
        if (FirewallAddOpenPort(p.port, p.tcp) != 0) {
            allOpen = false;
            break;
        }
        changed = true;
    }
    if (changed && commitRegistry) commitRegistry();
    return allOpen;
}

bool OpenFirewallPorts() {
    // Declared before the Firewall, which keeps a reference to it and so must be destroyed first.
    auto commands = SystemFirewallCommands();
    Firewall firewall(*commands);
    return firewall.OpenFirewallPorts({});
}

}  // namespace platform
