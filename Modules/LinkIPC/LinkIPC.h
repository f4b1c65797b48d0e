#pragma once

// The local link: command frames over a Unix-domain stream socket in the
// runtime folder, named after the endpoint. Only peers of our own user or
// group are served.

#include <cstdint>
#include <filesystem>
#include <string>

#include "Shared/Comm/StreamServer.h"

inline constexpr const char* kEndpointServer = "IPC_Server";
inline constexpr const char* kEndpointLogPlayer = "IPC_LP_Server";
inline constexpr const char* kEndpointDataSource = "IPC_LVPB_Server";

// Which endpoint a server serves, from the arguments of Start.
std::string EndpointName(uint8_t hostFlag, int kind);

class CIpcServer : public CStreamServer {
public:
    void Start(uint8_t hostFlag, int kind) override;
    std::filesystem::path SocketPath() const;

protected:
    platform::Socket Listen() override;
    bool AcceptPeer(const platform::Socket& peer) override;
    void OnListenEnded() override;

private:
    std::string m_strEndpoint = kEndpointServer;
};
