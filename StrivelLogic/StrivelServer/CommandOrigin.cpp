/*
 * Origin is held in a command's dynamic type: a CRemoteCommand came from a station, anything else
 * is local. CHandlingScope records the command being handled in a thread-local pointer, and
 * WithHandledOrigin reads it to mark what that thread posts meanwhile. Work done on another thread
 * does not see the mark.
 */
#include "StrivelLogic/StrivelServer/CommandOrigin.h"

#include "Platform/Trace.h"

namespace {

// The station's command that this thread is handling, or null.
thread_local const CRemoteCommand* t_pHandled = nullptr;

}  // namespace

CRemoteCommand::CRemoteCommand(const CCmdBase& received, std::string station, uint32_t connection)
    : CCmdBase(received.m_nCode), m_strStation(std::move(station)), m_nConnection(connection) {
    // The base is built from the code alone, so the payload has to be set here.
    if (received.m_bHasData) SetData(received.Payload().data(), received.m_nLength);
}

CmdPtr MarkFromRemote(const CCmdBase& received, std::string station, uint32_t connection) {
    return std::make_shared<CRemoteCommand>(received, std::move(station), connection);
}

uint32_t ConnectionOf(const CCmdBase& cmd) {
    const auto* remote = dynamic_cast<const CRemoteCommand*>(&cmd);
    return remote ? remote->Connection() : 0;
}

bool IsFromRemote(const CCmdBase& cmd) { return dynamic_cast<const CRemoteCommand*>(&cmd) != nullptr; }

std::string StationOf(const CCmdBase& cmd) {
    const auto* remote = dynamic_cast<const CRemoteCommand*>(&cmd);
    if (!remote) return {};
    return remote->Station().empty() ? std::string("a remote station") : remote->Station();
}

CHandlingScope::CHandlingScope(const CCmdBase& cmd) : m_pPrevious(t_pHandled) {
    // A local command yields null, hiding an outer station's command until the destructor restores
    // it. Only the pointer is kept, so cmd must outlive the scope.
    t_pHandled = dynamic_cast<const CRemoteCommand*>(&cmd);
}

CHandlingScope::~CHandlingScope() { t_pHandled = m_pPrevious; }

CmdPtr WithHandledOrigin(CmdPtr cmd) {
    // A command already marked keeps its own station and connection.
    if (!cmd || !t_pHandled || IsFromRemote(*cmd)) return cmd;
    return MarkFromRemote(*cmd, t_pHandled->Station(), t_pHandled->Connection());
}

void TraceRefusedFromStation(const CCmdBase& cmd, const std::string& what) {
    platform::DebugTrace("Endpoint B: " + what + " from station " + StationOf(cmd) + " refused: local link only");
}
