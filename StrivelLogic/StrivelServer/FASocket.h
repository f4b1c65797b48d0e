#pragma once

// Endpoint B: the logic's own TCP server, one client at a time, through which
// other units of the line reach this unit.
//
// A station waits in the listen backlog while another is served, as long as
// that one is served: a station that listens and reads may stay silent for
// good. Only a stuck one is dropped (a frame left unfinished, or what is sent
// to it not read), and one that has vanished: a station that loses power or
// its cable answers nothing, which the kernel's probes of a silent link and
// its acknowledgements of data in flight show within the peer-loss limit. Which address it listens on and which stations it serves
// are settings of the plant (StrivelServer.svs); others are refused.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Comm/StreamServer.h"

class CWSocket : public CStreamServer {
public:
    explicit CWSocket(uint16_t port = 5010) : m_nPort(port) {}

    void SetPort(uint16_t port) override { m_nPort = port; }
    // The port actually listened on (differs from the set one only for port 0).
    uint16_t BoundPort() const { return m_nBoundPort.load(); }
    // Set before Run: the local address to listen on ("0.0.0.0": every one).
    void SetBindAddress(std::string address) { m_strBindAddress = std::move(address); }
    // The stations (IPv4 addresses, host order) that may connect; nullopt: every station.
    void SetAllowedStations(std::optional<std::vector<uint32_t>> stations);
    void GetErrorText(const std::string& text);
    // How long a station may answer nothing (no probe, no data acknowledged)
    // before it counts as gone; for stations accepted after the call.
    void SetPeerLossLimit(std::chrono::milliseconds limit) { m_peerLossLimitMs = limit.count(); }
    // Called on the connection loop when a client has gone, before the next is served.
    void SetClientGoneHandler(std::function<void(uint32_t connection)> handler);

protected:
    platform::Socket Listen() override;
    void OnListenEnded() override;
    bool AcceptPeer(const platform::Socket& peer, const platform::Endpoint& address) override;
    bool DropsSilentClients() const override { return false; }
    CmdPtr Received(CmdPtr cmd, uint32_t connection, const std::string& peer) override;
    void OnClientGone(uint32_t connection) override;

private:
    uint16_t m_nPort;
    std::atomic<uint16_t> m_nBoundPort{0};
    std::atomic<int64_t> m_peerLossLimitMs{30000};
    std::string m_strBindAddress = "0.0.0.0";
    std::mutex m_settingsLock;  // the allow-list and the handler: set by the start, read by the connection loop
    std::optional<std::vector<uint32_t>> m_allowed;
    std::function<void(uint32_t)> m_fnClientGone;
};

class CFASocket : public CWSocket {
public:
    static constexpr uint16_t kDefaultPort = 2101;
    CFASocket() : CWSocket(kDefaultPort) {}
};

// The allow-list setting: IPv4 addresses separated by commas, semicolons or
// blanks; nothing but blanks allows every station. Entries that are no
// address are traced and left out (a list of such entries alone allows none).
std::optional<std::vector<uint32_t>> ParseStationList(const std::string& text);
