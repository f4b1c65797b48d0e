#pragma once

// The program's ports in the firewall. The platform's firewall is nftables:
// the system's ports are accepted in a table of the system's own, "inet
// strivel" with an "input" chain on the input hook (policy accept), so the
// site's own rule set stays in charge of everything else. "The firewall is
// on" means that chain exists. Changing it needs the right to administer the
// network; without nft or without that right every helper traces its failure
// and reports false.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Export.h"

namespace platform {

struct FirewallPort {
    long port;
    bool tcp;
    bool open = false;
};

// UDP discovery, the logic's TCP command port and the further TCP port, in that order.
STRIVEL_API std::vector<FirewallPort> DefaultFirewallPorts();

// Runs one command given as its argument vector (no shell); the exit code, or
// -1 when it cannot be started. Tests give a fake.
class STRIVEL_API FirewallCommands {
public:
    virtual ~FirewallCommands();
    virtual int Run(const std::vector<std::string>& argv, std::string* output, std::string* errors) = 0;
};

// The commands of this machine (nft found in the usual system folders).
STRIVEL_API std::unique_ptr<FirewallCommands> SystemFirewallCommands();

class STRIVEL_API Firewall {
public:
    explicit Firewall(FirewallCommands& commands);

    // True once nft answers; a failure prints its message.
    bool WindowsFirewallInitialize();
    // Whether the firewall is on and, when it is, which table ports are open.
    bool FirewallQueryPort(bool* firewallOn, std::vector<FirewallPort>& ports);
    // Accepts `port`; 0 on success, else the failing command's code.
    int32_t FirewallAddOpenPort(long port, bool tcp);
    // Switches the firewall on; 0 on success.
    int32_t FirewallEnable();
    // The start-up check: firewall on, every table port open; `commitRegistry`
    // runs once when anything was changed. True when all is open at the end.
    bool OpenFirewallPorts(const std::function<void()>& commitRegistry);

private:
    int RunNft(const std::vector<std::string>& args, std::string* output = nullptr, std::string* errors = nullptr);

    FirewallCommands& m_commands;
    bool m_bInitialized = false;
};

// The message of a helper, to standard output.
STRIVEL_API void FirewallPrintf(const char* format, long value);

// The start-up check on this machine; the platform has no write filter to commit to.
STRIVEL_API bool OpenFirewallPorts();

}  // namespace platform
