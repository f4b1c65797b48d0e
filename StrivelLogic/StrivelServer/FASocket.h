#pragma once

// Endpoint B: the logic's own TCP server, one client at a time, through which
// other units of the line reach this unit.

#include <atomic>
#include <cstdint>
#include <string>

#include "Shared/Comm/StreamServer.h"

class CWSocket : public CStreamServer {
public:
    explicit CWSocket(uint16_t port = 5010) : m_nPort(port) {}

    void SetPort(uint16_t port) override { m_nPort = port; }
    // The port actually listened on (differs from the set one only for port 0).
    uint16_t BoundPort() const { return m_nBoundPort.load(); }
    void SetBindAddress(std::string address) { m_strBindAddress = std::move(address); }
    void GetErrorText(const std::string& text);

protected:
    platform::Socket Listen() override;
    void OnListenEnded() override;

private:
    uint16_t m_nPort;
    std::atomic<uint16_t> m_nBoundPort{0};
    std::string m_strBindAddress = "0.0.0.0";
};

class CFASocket : public CWSocket {
public:
    static constexpr uint16_t kDefaultPort = 2101;
    CFASocket() : CWSocket(kDefaultPort) {}
};
