/*
 * Supplies the listening, admission and clean-up steps that the stream server base calls for a TCP
 * endpoint serving other stations. A peer is checked against the allow-list and put under loss
 * probing, its commands are tagged with its connection number, and the same number goes to the
 * client-gone handler when it leaves. The allow-list and the handler are shared between threads
 * under m_settingsLock.
 */
#include "StrivelLogic/StrivelServer/FASocket.h"

#include <algorithm>

#include "Platform/Trace.h"
#include "StrivelLogic/StrivelServer/CommandOrigin.h"

void CWSocket::GetErrorText(const std::string&) { platform::DebugTrace(platform::ErrorText(platform::LastError())); }

void CWSocket::SetAllowedStations(std::optional<std::vector<uint32_t>> stations) {
    std::lock_guard lock(m_settingsLock);
    m_allowed = std::move(stations);
}

void CWSocket::SetClientGoneHandler(std::function<void(uint32_t)> handler) {
    std::lock_guard lock(m_settingsLock);
    m_fnClientGone = std::move(handler);
}

platform::Socket CWSocket::Listen() {
    platform::Socket listener = platform::TcpListen(m_nPort, 5, m_strBindAddress);
    if (!listener.Valid()) {
        platform::DebugTrace("TCP endpoint cannot listen on " + m_strBindAddress + " port " + std::to_string(m_nPort) +
                             ": " + platform::ErrorText(platform::LastError()));
        // The invalid socket itself reports the failure to the caller; m_nBoundPort is left
        // untouched.
        return listener;
    }
    m_nBoundPort = platform::LocalPort(listener);
    return listener;
}

void CWSocket::OnListenEnded() {
    platform::DebugTrace("Stop Socket");
    m_nBoundPort = 0;
    platform::DebugTrace("Done Stop Socket");
}

bool CWSocket::AcceptPeer(const platform::Socket& peer, const platform::Endpoint& address) {
    {
        std::lock_guard lock(m_settingsLock);
        // No list admits every station, whereas an empty list refuses every one.
        if (m_allowed && std::find(m_allowed->begin(), m_allowed->end(), address.ipv4) == m_allowed->end()) {
            platform::DebugTrace("Endpoint B: station " + platform::IPv4ToString(address.ipv4) +
                                 " refused: not among the allowed stations");
            return false;
        }
    }
    // A served station may stay silent for good, so only the kernel's probes
    // tell a listening station from one that has vanished.
    using std::chrono::duration_cast;
    // The default of 30,000 ms gives 10 s and 5 s for the first two values. The cast to whole
    // seconds drops any fraction.
    const std::chrono::milliseconds limit(m_peerLossLimitMs.load());
    if (!platform::WatchPeer(peer, duration_cast<std::chrono::seconds>(limit / 3),
                             duration_cast<std::chrono::seconds>(limit / 6), limit))
        platform::DebugTrace("Endpoint B: station " + platform::IPv4ToString(address.ipv4) +
                             " cannot be watched for loss: " + platform::ErrorText(platform::LastError()));
    // A peer that cannot be watched is still served; the failure is only traced.
    return true;
}

// Every command carries the connection it came on: what a station asked for
// ends with that station, however late the bridge takes it.
CmdPtr CWSocket::Received(CmdPtr cmd, uint32_t connection, const std::string& peer) {
    // A null command passes through unchanged, because marking dereferences it.
    return cmd ? MarkFromRemote(*cmd, peer, connection) : cmd;
}

void CWSocket::OnClientGone(uint32_t connection) {
    std::function<void(uint32_t)> handler;
    {
        std::lock_guard lock(m_settingsLock);
        // Copied out so that the handler runs without the lock; it may then call the setters here
        // without deadlocking.
        handler = m_fnClientGone;
    }
    if (handler) handler(connection);
}

std::optional<std::vector<uint32_t>> ParseStationList(const std::string& text) {
    // Text of separators alone, or none, means no restriction. Past this point a list is always
    // returned, even if every entry is rejected.
    if (text.find_first_not_of(",; \t") == std::string::npos) return std::nullopt;
    std::vector<uint32_t> stations;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find_first_of(",; \t", pos);
        const std::string entry = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        if (entry.empty()) continue;
        uint32_t ipv4 = 0;
        if (platform::ParseIPv4(entry, &ipv4))
            stations.push_back(ipv4);
        else
            platform::DebugTrace("Endpoint B: allowed station \"" + entry + "\" is no IPv4 address: left out");
    }
    return stations;
}
