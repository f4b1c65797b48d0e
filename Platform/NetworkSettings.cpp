/*
 * Reads and changes the IPv4 settings of Ethernet adapters behind one interface, with a form for
 * the real machine and an in-memory fake. NetworkSettings returns the pointer that
 * SetNetworkSettings stored, or g_machine when it is null. The machine form keeps no state: it
 * asks the kernel and nmcli anew on each call, and an adapter's index is its place in the sorted
 * interface names. A change goes from index to interface name to NetworkManager connection, which
 * is then modified and brought up.
 */
#include "Platform/NetworkSettings.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/ChildProcess.h"
#include "Platform/Trace.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// A missing or unreadable file gives an empty line, not an error: an empty type drops the
// interface, an empty operstate becomes status 1.
std::string ReadLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Takes the address as it lies in memory, without ntohl, because inet_ntop expects network order.
std::string Dotted(uint32_t networkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = networkOrder;
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// Translates the kernel's operstate words into the codes of NetworkAdapter::operStatus. Any other
// word, "unknown" included, gives 1.
uint32_t OperStatus(const std::string& state) {
    if (state == "up") return NetworkAdapter::kOperational;
    if (state == "dormant") return 3;
    if (state == "down" || state == "lowerlayerdown") return 2;
    if (state == "notpresent") return 0;
    return 1;
}

// The physical Ethernet interfaces, by name.
std::vector<std::string> EthernetInterfaces() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/sys/class/net", ec)) {
        const fs::path p = e.path();
        if (ReadLine(p / "type") != std::to_string(ARPHRD_ETHER)) continue;
        if (!fs::exists(p / "device", ec)) continue;  // bridges, tunnels, containers' pairs
        names.push_back(p.filename().string());
    }
    // Directory order is not fixed; sorting lets an index shown by GetAdapters mean the same
    // interface in a later change.
    std::sort(names.begin(), names.end());
    return names;
}

std::string DefaultGateway(const std::string& name) {
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line);  // the column line
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string iface, destination, gateway;
        // Destination 00000000 marks the default route; the first one listed for this interface
        // wins.
        if (!(s >> iface >> destination >> gateway) || iface != name || destination != "00000000") continue;
        // The kernel prints the address word in hex as the machine holds it, so no byte swap is
        // needed: on a little-endian machine "0100A8C0" lies in memory as C0 A8 00 01, which is
        // 192.168.0.1.
        return Dotted(uint32_t(std::stoul(gateway, nullptr, 16)));
    }
    return {};
}

std::string FirstNameServer() {
    std::ifstream in("/etc/resolv.conf");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string key, value;
        // Comments, other keys and IPv6 servers are passed over.
        if (s >> key >> value && key == "nameserver" && IsValidIPv4(value)) return value;
    }
    return {};
}

// Arguments stay separate strings, so a connection name with blanks remains one argument, and an
// empty string is passed as a value that clears a property.
ChildResult Nmcli(const std::vector<std::string>& args) {
    return RunProgram("nmcli", args, {}, std::chrono::seconds(20));
}

// NetworkManager's connection on the interface, or empty.
std::string ConnectionOf(const std::string& name) {
    const ChildResult r = Nmcli({"-g", "GENERAL.CONNECTION", "device", "show", name});
    if (!r.Succeeded()) return {};
    // nmcli ends its output with a line feed, which would otherwise become part of the name in
    // later calls.
    std::string c = r.out;
    while (!c.empty() && (c.back() == '\n' || c.back() == '\r')) c.pop_back();
    return c;
}

class MachineNetworkSettings final : public INetworkSettings {
public:
    bool GetAdapters(NetworkAdapters& adapters) override {
        // Cleared first, so that entries without an adapter keep index kNone, also when the call
        // fails.
        adapters = {};
        const std::vector<std::string> names = EthernetInterfaces();
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) return false;
        // Interfaces beyond the array's two entries are not reported.
        for (size_t i = 0; i < names.size() && i < adapters.size(); ++i) {
            NetworkAdapter& a = adapters[i];
            const fs::path p = fs::path("/sys/class/net") / names[i];
            a.description = names[i];
            a.index = uint8_t(i);
            a.macAddress = ReadLine(p / "address");
            a.operStatus = OperStatus(ReadLine(p / "operstate"));
            // The list holds one entry per address and family, and some without an address; the
            // first IPv4 entry of this interface is used.
            for (ifaddrs* f = list; f; f = f->ifa_next) {
                if (!f->ifa_addr || f->ifa_addr->sa_family != AF_INET || names[i] != f->ifa_name) continue;
                a.ipAddress = Dotted(reinterpret_cast<const sockaddr_in*>(f->ifa_addr)->sin_addr.s_addr);
                if (f->ifa_netmask)
                    a.subnetMask = Dotted(reinterpret_cast<const sockaddr_in*>(f->ifa_netmask)->sin_addr.s_addr);
                break;
            }
            a.gateway = DefaultGateway(names[i]);
            // resolv.conf is for the whole machine, so every adapter shows the same server.
            a.dnsServer = FirstNameServer();
            const std::string connection = ConnectionOf(names[i]);
            if (!connection.empty()) {
                const ChildResult m = Nmcli({"-g", "ipv4.method", "connection", "show", connection});
                // The output is the bare value with a line feed, hence the test of its start.
                // Without a connection, or when nmcli fails, the flag stays 0.
                a.dhcpEnabled = m.Succeeded() && m.out.rfind("auto", 0) == 0 ? 1 : 0;
            }
        }
        freeifaddrs(list);
        return true;
    }

    bool EnableDHCP(uint8_t index) override {
        const std::string connection = Connection(index);
        if (connection.empty()) return false;
        // The manual values are cleared along with the method, because NetworkManager would keep a
        // static address beside the leased one.
        return Apply(connection, {"connection", "modify", connection, "ipv4.method", "auto", "ipv4.addresses", "",
                                  "ipv4.gateway", "", "ipv4.dns", ""});
    }

    bool EnableStatic(uint8_t index, const std::string& ip, const std::string& mask, const std::string& gateway,
                      const std::string& dns) override {
        // Everything is checked before nmcli runs, so a refused address changes nothing.
        const int prefix = MaskPrefixLength(mask);
        if (!IsValidIPv4(ip) || prefix < 0 || (!gateway.empty() && !IsValidIPv4(gateway)) ||
            (!dns.empty() && !IsValidIPv4(dns))) {
            DebugTrace("Network: refused an invalid address");
            return false;
        }
        const std::string connection = Connection(index);
        if (connection.empty()) return false;
        return Apply(connection, {"connection", "modify", connection, "ipv4.method", "manual", "ipv4.addresses",
                                  ip + "/" + std::to_string(prefix), "ipv4.gateway", gateway, "ipv4.dns", dns});
    }

private:
    // Empty for an index past the list or an interface without a connection; both callers then
    // return false without changing anything.
    static std::string Connection(uint8_t index) {
        const std::vector<std::string> names = EthernetInterfaces();
        if (index >= names.size()) return {};
        std::string c = ConnectionOf(names[index]);
        if (c.empty()) DebugTrace("Network: NetworkManager does not manage " + names[index] + " on this machine");
        return c;
    }
    static bool Apply(const std::string& connection, const std::vector<std::string>& modify) {
        // "modify" alters only the stored connection; "up" puts it into force. A false result can
        // therefore mean that the new values are stored but not active.
        ChildResult r = Nmcli(modify);
        if (r.Succeeded()) r = Nmcli({"connection", "up", connection});
        if (!r.Succeeded()) DebugTrace("Network: nmcli failed: " + r.err);
        return r.Succeeded();
    }
};

MachineNetworkSettings g_machine;
std::atomic<INetworkSettings*> g_pInstalled{nullptr};

}  // namespace

INetworkSettings::~INetworkSettings() = default;

bool IsValidIPv4(const std::string& text) {
    // inet_pton takes exactly four decimal parts 0-255 without leading signs or blanks.
    in_addr a{};
    if (text.empty() || text.size() > 15 || inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    // It also takes "01.2.3.4" on some libraries: leading zeros read as octal elsewhere.
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('.', start), text.size());
        if (end - start > 1 && text[start] == '0') return false;
        start = end + 1;
    }
    return true;
}

int MaskPrefixLength(const std::string& mask) {
    in_addr a{};
    if (!IsValidIPv4(mask) || inet_pton(AF_INET, mask.c_str(), &a) != 1) return -1;
    const uint32_t m = ntohl(a.s_addr);
    const uint32_t inverted = ~m;
    if ((inverted & (inverted + 1)) != 0) return -1;  // ones not contiguous
    int n = 0;
    for (uint32_t b = m; b & 0x80000000u; b <<= 1) ++n;
    return n;
}

INetworkSettings& NetworkSettings() {
    INetworkSettings* installed = g_pInstalled.load();
    return installed ? *installed : g_machine;
}

// The atomic covers the pointer only: the installed object must outlive every use of the reference
// that NetworkSettings handed out.
void SetNetworkSettings(INetworkSettings* settings) { g_pInstalled.store(settings); }

// When not readable, `out` is left as it was, whereas the machine form clears it first.
bool FakeNetworkSettings::GetAdapters(NetworkAdapters& out) {
    std::lock_guard lock(m_mutex);
    if (!readable) return false;
    out = adapters;
    return true;
}

bool FakeNetworkSettings::EnableDHCP(uint8_t index) {
    std::lock_guard lock(m_mutex);
    // Recorded before the checks, so Changes also shows requests that were then refused.
    m_changes.push_back({index, true, {}, {}, {}, {}});
    if (!changeable || index >= adapters.size()) return false;
    // Only the flag changes; the address fields keep their earlier texts.
    adapters[index].dhcpEnabled = 1;
    return true;
}

bool FakeNetworkSettings::EnableStatic(uint8_t index, const std::string& ip, const std::string& mask,
                                       const std::string& gateway, const std::string& dns) {
    std::lock_guard lock(m_mutex);
    m_changes.push_back({index, false, ip, mask, gateway, dns});
    if (!changeable || index >= adapters.size() || !IsValidIPv4(ip) || MaskPrefixLength(mask) < 0) return false;
    NetworkAdapter& a = adapters[index];
    a.dhcpEnabled = 0;
    a.ipAddress = ip, a.subnetMask = mask, a.gateway = gateway, a.dnsServer = dns;
    return true;
}

// Only counted, for Commits; the machine form inherits the empty default, as its Apply has already
// brought the connection up.
void FakeNetworkSettings::UpdateRegistry() {
    std::lock_guard lock(m_mutex);
    ++m_nCommits;
}

// Returns a copy made under the lock, so the caller can walk it while further changes arrive.
std::vector<FakeNetworkSettings::Change> FakeNetworkSettings::Changes() const {
    std::lock_guard lock(m_mutex);
    return m_changes;
}

int FakeNetworkSettings::Commits() const {
    std::lock_guard lock(m_mutex);
    return m_nCommits;
}

}  // namespace platform
