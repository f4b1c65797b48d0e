#pragma once

// The machine's two Ethernet adapters as the network page shows and changes
// them: their addresses, whether they take them by DHCP, their link state.
// The real form reads the kernel's view (/sys/class/net, the interface
// addresses, the routing table, resolv.conf) and changes settings through
// NetworkManager (nmcli, arguments as a vector); tests put the fake form in
// its place so that they never change the machine they run on.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Export.h"

namespace platform {

struct NetworkAdapter {
    static constexpr uint8_t kNone = 0xFF;
    static constexpr uint32_t kOperational = 5;

    std::string description;
    std::string ipAddress;
    std::string subnetMask;
    std::string gateway;
    std::string dnsServer;
    uint8_t dhcpEnabled = 0;
    // 0 non-operational, 1 unreasonable, 2 disconnected, 3 connecting, 4 connected, 5 operational.
    uint32_t operStatus = 0;
    uint8_t index = kNone;  // kNone: the entry holds no adapter
    std::string macAddress;
};

using NetworkAdapters = std::array<NetworkAdapter, 2>;

// A dotted quad of four decimal numbers 0-255 and nothing else.
STRIVEL_API bool IsValidIPv4(const std::string& text);
// The prefix length of a subnet mask of contiguous ones; -1 for anything else.
STRIVEL_API int MaskPrefixLength(const std::string& mask);

class STRIVEL_API INetworkSettings {
public:
    virtual ~INetworkSettings();
    // Fills both entries (an entry without an adapter gets index kNone); false
    // when the adapters cannot be read.
    virtual bool GetAdapters(NetworkAdapters& adapters) = 0;
    virtual bool EnableDHCP(uint8_t index) = 0;
    // Every address is checked first; the gateway and DNS server may be empty.
    virtual bool EnableStatic(uint8_t index, const std::string& ip, const std::string& mask,
                              const std::string& gateway, const std::string& dns) = 0;
    // Makes the last change permanent where the back end needs a step of its own.
    virtual void UpdateRegistry() {}
};

// The settings in force: the machine's own, unless a test installed others.
STRIVEL_API INetworkSettings& NetworkSettings();
// Installs `settings` (not owned); null restores the machine's.
STRIVEL_API void SetNetworkSettings(INetworkSettings* settings);

// The test form: answers from `adapters` and keeps every change it was asked for.
class STRIVEL_API FakeNetworkSettings : public INetworkSettings {
public:
    struct Change {
        uint8_t index;
        bool dhcp;
        std::string ip, mask, gateway, dns;
    };
    bool GetAdapters(NetworkAdapters& adapters) override;
    bool EnableDHCP(uint8_t index) override;
    bool EnableStatic(uint8_t index, const std::string& ip, const std::string& mask, const std::string& gateway,
                      const std::string& dns) override;
    void UpdateRegistry() override;

    std::vector<Change> Changes() const;
    int Commits() const;

    NetworkAdapters adapters;
    bool readable = true;
    bool changeable = true;

private:
    mutable std::mutex m_mutex;
    std::vector<Change> m_changes;
    int m_nCommits = 0;
};

}  // namespace platform
