#pragma once

// The local link: command frames over a Unix-domain stream socket in the
// runtime folder, named after the endpoint. Only peers of our own user or
// group (its primary or a supplementary one) are served; a new peer of our own
// user takes over from the client before it, so a restarted operator program
// is never locked out by a stale connection. The client announces each new connection to the server
// with CMD_CLIENT_CONNECTED (the logic answers with its state) and hands the
// same code to its own owner first.

#include <cstdint>
#include <filesystem>
#include <string>

#include "Shared/Comm/StreamClient.h"
#include "Shared/Comm/StreamServer.h"

inline constexpr const char* kEndpointServer = "IPC_Server";
inline constexpr const char* kEndpointLogPlayer = "IPC_LP_Server";
inline constexpr const char* kEndpointDataSource = "IPC_LVPB_Server";

// Which endpoint a server serves, from the arguments of Start.
std::string EndpointName(uint8_t hostFlag, int kind);

class CIpcServer : public CStreamServer {
public:
    void Start(uint8_t hostFlag, int kind) override;
    // Empty when the runtime folder is refused.
    std::filesystem::path SocketPath() const;

protected:
    platform::Socket Listen() override;
    bool AcceptPeer(const platform::Socket& peer, const platform::Endpoint&) override;
    bool TakesOver(const platform::Socket& peer) override;
    void OnListenEnded() override;

private:
    std::string m_strEndpoint = kEndpointServer;
    std::filesystem::path m_listenPath;  // the socket file of the last listen
};

// The client kind of the watchdog agent's link.
inline constexpr uint8_t kWatchdogClient = 2;

class CIpcClient : public CStreamClient {
public:
    void SetPort(uint16_t) override {}
    // address: the endpoint name, a single path component. Service mode and
    // kind choose nothing here: the socket lies in the runtime folder either way.
    bool Connect(std::string address, uint8_t serviceMode, uint8_t kind) override;
};
