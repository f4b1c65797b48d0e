/*
 * Answers UDP discovery requests with a unit's name, address and version, or with the names of its
 * log sets. RunResponder opens the unit's discovery socket, then takes one datagram at a time,
 * classifies it by its leading bytes and sends what the matching builder returns. The unit's stop
 * flag and the socket's closed flag both end that loop. Closing is split in two: Close may come
 * from another thread and only marks and shuts down the socket, while Release, called by the
 * responder as it leaves, closes the descriptor.
 */
#include "StrivelLogic/StrivelServer/Discovery.h"

#include <algorithm>

#include "Platform/Module.h"
#include "Platform/NetworkInterfaces.h"
#include "Platform/Trace.h"
#include "Shared/Bytes.h"
#include "StrivelLogic/StrivelServer/RemoteBridge.h"
#include "StrivelLogic/StrivelServer/Unit.h"

using namespace std::chrono_literals;
using strivel::ByteWriter;

namespace discovery {

namespace {

// Lead byte, code byte, two length bytes and two count bytes precede the names.
constexpr size_t kLogListHeader = 6;

// At most `limit` bytes, cut back to a whole UTF-8 character.
std::string_view CutText(std::string_view text, size_t limit) {
    size_t n = std::min(text.size(), limit);
    // text[n] is the first byte to be dropped. If it continues a character, the cut moves back to
    // that character's lead byte, which is dropped too: with a limit of 254 and a two-byte
    // character at 253 and 254, n ends at 253.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

// The length byte counts the bytes after the cut, and kFieldLimit keeps it within one byte.
void AppendField(ByteWriter& w, std::string_view text) {
    const std::string_view cut = CutText(text, kFieldLimit);
    w.U8(uint8_t(cut.size())).Bytes(cut);
}

// Overwrites two bytes that must already exist in the string; it never grows it.
void PutBE16(std::string& out, size_t at, size_t value) {
    out[at] = char(uint8_t(value >> 8));
    out[at + 1] = char(uint8_t(value));
}

}  // namespace

Request ClassifyRequest(std::span<const uint8_t> d) {
    // The size test comes first because the next lines read d[1] and d[2]; an empty or short
    // datagram is no request.
    if (d.size() < 3 || d[0] != kLead) return Request::None;
    if (d[1] == 0x01 && d[2] == 0x00) return Request::Identity;
    if (d[1] == 0x03 && d[2] == 0x01) return Request::LogList;
    return Request::None;
}

std::string BuildIdentityReply(std::string_view name, std::string_view address, std::string_view version) {
    ByteWriter w;
    // The length is written as zero to hold its place and patched at offset 2 once the fields are
    // in. Three full fields give 4 + 3 * 255 = 769 bytes, which stays below kReplyLimit.
    w.U8(kLead).U8(kIdentityReply).U16BE(0);
    AppendField(w, name);
    AppendField(w, address);
    AppendField(w, version);
    std::string out = w.Take();
    PutBE16(out, 2, out.size());
    return out;
}

uint16_t ListFolder(const std::filesystem::path& folder, std::string_view pattern, std::string& names,
                    const std::atomic<uint8_t>& stop, bool* cut) {
    uint16_t count = 0;
    for (const auto& file : platform::FindFiles(folder, pattern)) {
        const std::string name = file.filename().string();
        // A name that a station could not ask for again is not offered.
        if (!remote::IsPlainLogSetName(name)) continue;
        // The separator counts only when a name is already there. With 1,010 bytes of names, a
        // 7-byte name gives 6 + 1,010 + 1 + 7 = 1,024 and still fits; an 8-byte one ends the list.
        const size_t grown = names.size() + (names.empty() ? 0 : 1) + name.size();
        if (kLogListHeader + grown > kReplyLimit) {
            if (cut) *cut = true;
            break;
        }
        if (!names.empty()) names += '|';
        names += name;
        ++count;
        // Tested after the append, so the count still matches the names when a stop cuts the
        // listing short.
        if (stop) break;
    }
    return count;
}

std::string BuildLogListReply(bool manual, const std::filesystem::path& dataFolder, const std::atomic<uint8_t>& stop) {
    const std::filesystem::path folder = dataFolder / (manual ? "StrivelLogs" : "StrivelAutoLogs");
    std::string names;
    bool cut = false;
    uint16_t count = ListFolder(folder, "*.set", names, stop, &cut);
    // The second pass appends to the same string, so its size check covers both patterns. It is
    // skipped after a cut, otherwise a short *.sez name could slip in behind omitted *.set names.
    if (!cut) count = uint16_t(count + ListFolder(folder, "*.sez", names, stop, &cut));
    if (cut) platform::DebugTrace("Discovery: log list cut to fit one datagram");

    ByteWriter w;
    w.U8(kLead).U8(manual ? kManualLogList : kAutoLogList).U16BE(uint16_t(kLogListHeader + names.size()));
    w.U16BE(count).Bytes(names);
    return w.Take();
}

// Item 1 of the unit settings record in the channel block; empty before the block exists.
std::string UnitName(const CUnit& unit) {
    if (!unit.m_pChannel) return {};
    const auto device = unit.m_pChannel->m_spConfigDevice.load();  // the handle is copied before use
    return device ? device->GetString(1) : std::string();
}

std::string AddressText(std::optional<uint32_t> ipv4) {
    return ipv4 ? platform::IPv4ToString(*ipv4) : std::string(kAddressNotFound);
}

std::vector<uint32_t> OwnAddresses() {
    std::vector<uint32_t> own = platform::LocalIPv4Addresses();
    // The addresses are in host order, so the top byte is the first octet.
    std::erase_if(own, [](uint32_t a) { return (a >> 24) == 127; });
    return own;
}

void RunResponder(CUnit& unit, const ResponderOptions& options) {
    CDiscoverySocket& socket = unit.m_DiscoverySocket;
    // Without its socket the logic runs on without discovery, silently.
    if (unit.m_bStop || !socket.Open(options.port, options.bindAddress)) {
        socket.Release();
        return;
    }
    uint8_t buffer[kReceiveBuffer];
    while (!unit.m_bStop && !socket.Closed()) {
        platform::Endpoint from;
        const platform::IoResult r = socket.Receive(buffer, sizeof buffer, &from);
        // A wait that ran out is no failure; going round again rechecks the stop flag and the
        // closed flag.
        if (r.WouldBlock()) continue;
        // Only a negative count ends the loop. An empty datagram has zero bytes and falls through
        // to Request::None.
        if (r.bytes < 0 || socket.Closed()) break;
        // Asked each time: the adapters may come up after the logic started.
        const std::vector<uint32_t> own = options.ownAddresses();
        if (std::find(own.begin(), own.end(), from.ipv4) != own.end()) continue;
        switch (ClassifyRequest({buffer, size_t(r.bytes)})) {
        case Request::Identity:
            socket.Send(BuildIdentityReply(UnitName(unit), AddressText(platform::FirstAdapterIPv4()),
                                           CUnit::GetServerVersionText()),
                        from);
            break;
        case Request::LogList:
            // One request gets two datagrams, the manual list first, each with its own count and
            // size limit.
            socket.Send(BuildLogListReply(true, unit.m_DataFolder, unit.m_bStop), from);
            socket.Send(BuildLogListReply(false, unit.m_DataFolder, unit.m_bStop), from);
            break;
        case Request::None:
            break;
        }
    }
    socket.Release();
}

}  // namespace discovery

bool CDiscoverySocket::Open(uint16_t port, const std::string& address) {
    std::lock_guard lock(m_lock);
    m_bClosed = false;
    m_socket = platform::UdpBind(port, address);
    // Read back from the socket, so that binding to port 0 reports the port actually assigned.
    m_nPort = m_socket ? platform::LocalPort(m_socket) : 0;
    return m_socket.Valid();
}

void CDiscoverySocket::Close() {
    std::lock_guard lock(m_lock);
    m_bClosed = true;
    // The descriptor stays until its user releases it, so that no other socket can take its number meanwhile.
    platform::ShutdownBoth(m_socket);
}

bool CDiscoverySocket::Closed() const {
    std::lock_guard lock(m_lock);
    return m_bClosed;
}

// Runs without m_lock: holding it through the wait would block Close, which is what has to wake
// this call.
platform::IoResult CDiscoverySocket::Receive(void* buf, size_t n, platform::Endpoint* from) {
    return platform::RecvFrom(m_socket, buf, n, from, discovery::kReceiveWaitLimit);
}

bool CDiscoverySocket::Send(std::string_view datagram, const platform::Endpoint& to) {
    return platform::SendTo(m_socket, datagram.data(), datagram.size(), to);
}

void CDiscoverySocket::Release() {
    std::lock_guard lock(m_lock);
    m_socket.Close();
    m_nPort = 0;
}

void CUnit::DiscoveryResponder() { discovery::RunResponder(*this, {}); }

void CUnit::CloseDiscoverySocket() { m_DiscoverySocket.Close(); }
