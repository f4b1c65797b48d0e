#pragma once

// The document's own TCP client: the link to the logic when the local-link
// module is missing, and the link to a remote unit. Frames are cut by the
// shared frame cutter on the client's receive thread.

#include <cstdint>
#include <string>

#include "Shared/Comm/StreamClient.h"

class CWSocket : public CStreamClient {
public:
    static constexpr uint16_t kDefaultPort = 2101;

    void SetPort(uint16_t port) override { m_nPort = port; }
    uint16_t Port() const { return m_nPort; }
    // address: dotted IPv4; receiveMode 1 hands commands to OnReceive, any
    // other value to OnReceiveRemote. serviceMode is not used.
    bool Connect(std::string address, uint8_t serviceMode, uint8_t receiveMode) override;

private:
    uint16_t m_nPort = kDefaultPort;
};
