#pragma once

// The command endpoint contract: an object that turns received frames into
// commands on an incoming queue and sends the commands of an outgoing queue.
// The TCP endpoint of the logic and the local-link module both follow it.

#include <cstdint>
#include <memory>
#include <string>

#include "Shared/Cmd/CommandQueue.h"

class CCommBase {
public:
    virtual ~CCommBase() = default;
    // Sends one whole frame; 0, or the socket error code.
    virtual int Send(std::string frame) = 0;
    // (null, null, null) unbinds; after it returns the endpoint touches no queue.
    virtual void SetQueues(CommandQueue* outgoing, CommandQueue* incoming, CommandQueue* copy) = 0;
};

class CCommServerBase : public CCommBase {
public:
    // The connection loop; returns when stopped or when it cannot listen.
    virtual void Run() = 0;
    // The frame pump; returns when stopped.
    virtual void PumpRequests() = 0;
    virtual void Start(uint8_t hostFlag, int kind) = 0;
    virtual void Stop() = 0;
    virtual void SetPort(uint16_t) {}
};

// The local-link module's factory; the module stays loaded until the last copy is gone.
using GetCommServerFn = std::shared_ptr<CCommServerBase>();
inline constexpr const char* kGetCommServer = "GetCommServer";
