#pragma once

// UDP discovery on port 65258: the datagrams of the exchange, and the socket
// that the server's stop closes to end the responder.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Socket.h"

class CUnit;

namespace discovery {

inline constexpr uint16_t kPort = 65258;
inline constexpr size_t kReceiveBuffer = 1024;
// Stations read a reply into 1,024 bytes and drop one that claims more, so no reply is longer.
inline constexpr size_t kReplyLimit = 1024;
inline constexpr size_t kFieldLimit = 254;
inline constexpr std::string_view kAddressNotFound = "Address not found";
// The stop closes the socket, which wakes a waiting receive; this limit is a safety net only.
inline constexpr std::chrono::milliseconds kReceiveWaitLimit{10000};

inline constexpr uint8_t kLead = 0x02;
inline constexpr uint8_t kIdentityReply = 0x65;
inline constexpr uint8_t kAutoLogList = 0x66;
inline constexpr uint8_t kManualLogList = 0x67;

enum class Request { None, Identity, LogList };
// Only the first three bytes count; anything behind them is ignored.
Request ClassifyRequest(std::span<const uint8_t> datagram);

// 02 65, total length (BE16), then name, address and version, each a length
// byte and at most 254 bytes of text.
std::string BuildIdentityReply(std::string_view name, std::string_view address, std::string_view version);

// Appends the names of the folder's files that match `pattern` to `names`,
// joined by "|", while the whole reply stays within kReplyLimit (else sets
// `cut` and stops); stops early on `stop`. Returns the number appended.
uint16_t ListFolder(const std::filesystem::path& folder, std::string_view pattern, std::string& names,
                    const std::atomic<uint8_t>& stop, bool* cut = nullptr);

// 02, code (67 manual, 66 automatic), total length (BE16), count (BE16), then
// the *.set and *.sez names of StrivelLogs or StrivelAutoLogs in the data folder.
std::string BuildLogListReply(bool manual, const std::filesystem::path& dataFolder, const std::atomic<uint8_t>& stop);

// The unit name that the identity reply carries.
std::string UnitName(const CUnit& unit);

// The dotted address, or "Address not found".
std::string AddressText(std::optional<uint32_t> ipv4);

// The machine's addresses whose datagrams are its own: every interface address
// but loopback, which only a station that addresses this unit directly uses.
std::vector<uint32_t> OwnAddresses();

struct ResponderOptions {
    uint16_t port = kPort;
    std::string bindAddress = "0.0.0.0";
    std::function<std::vector<uint32_t>()> ownAddresses = OwnAddresses;
};

// The responder loop for `unit`, until its discovery socket is closed, the
// unit stops, or a socket operation fails.
void RunResponder(CUnit& unit, const ResponderOptions& options);

}  // namespace discovery

// The responder's socket. The server's stop closes it from another thread:
// that wakes a waiting receive, and the responder releases the descriptor.
class CDiscoverySocket {
public:
    // Binds a new socket; false when the bind fails.
    bool Open(uint16_t port, const std::string& address);
    void Close();
    bool Closed() const;
    // The bound port while open, else 0.
    uint16_t Port() const { return m_nPort.load(); }

    // Waits for one datagram a short while; WouldBlock when none came.
    platform::IoResult Receive(void* buf, size_t n, platform::Endpoint* from);
    bool Send(std::string_view datagram, const platform::Endpoint& to);
    // The responder's end: closes the descriptor.
    void Release();

private:
    mutable std::mutex m_lock;
    platform::Socket m_socket;
    bool m_bClosed = false;
    std::atomic<uint16_t> m_nPort{0};
};
