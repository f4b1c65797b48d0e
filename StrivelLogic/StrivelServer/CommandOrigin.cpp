#include "StrivelLogic/StrivelServer/CommandOrigin.h"

CRemoteCommand::CRemoteCommand(const CCmdBase& received) : CCmdBase(received.m_nCode) {
    if (received.m_bHasData) SetData(received.Payload().data(), received.m_nLength);
}

CmdPtr MarkFromRemote(const CCmdBase& received) { return std::make_shared<CRemoteCommand>(received); }

bool IsFromRemote(const CCmdBase& cmd) { return dynamic_cast<const CRemoteCommand*>(&cmd) != nullptr; }
