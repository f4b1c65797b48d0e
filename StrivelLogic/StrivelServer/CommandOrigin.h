#pragma once

// Where a command of the input queue came from. The remote bridge forwards a
// station's command from endpoint B as a CRemoteCommand: the same code and
// bytes, so every handler reads it as it reads any other, while the command
// loop can refuse what only the local link may ask.
//
// The origin travels with everything a command causes: while the command
// loop handles a command, whatever this thread posts into the input queue
// (the records of an import, of part data, of a stored part or defaults, and
// the commands the handlers post to themselves) goes in through
// CUnit::PostToInput, which marks it with that command's origin. A station's
// command stays a station's command however deep it is wrapped.

#include <cstdint>
#include <string>

#include "Shared/Cmd/CmdBase.h"

class CRemoteCommand final : public CCmdBase {
public:
    CRemoteCommand(const CCmdBase& received, std::string station, uint32_t connection = 0);
    // The station's address as endpoint B saw it; empty when unknown.
    const std::string& Station() const { return m_strStation; }
    // Endpoint B's number of the connection it came on; 0 when unknown.
    uint32_t Connection() const { return m_nConnection; }

private:
    std::string m_strStation;
    uint32_t m_nConnection;
};

// A copy of the received command, marked as coming from endpoint B.
CmdPtr MarkFromRemote(const CCmdBase& received, std::string station = {}, uint32_t connection = 0);
// Endpoint B's connection number of a station's command; 0 for any other.
uint32_t ConnectionOf(const CCmdBase& cmd);
bool IsFromRemote(const CCmdBase& cmd);
// The station that sent the command, for traces: its address, "a remote
// station" when endpoint B did not know it; empty for the local link.
std::string StationOf(const CCmdBase& cmd);

// For the life of the scope, this thread handles `cmd`: what it posts into the
// input queue meanwhile carries the origin of `cmd`. Scopes nest.
class CHandlingScope {
public:
    explicit CHandlingScope(const CCmdBase& cmd);
    ~CHandlingScope();
    CHandlingScope(const CHandlingScope&) = delete;
    CHandlingScope& operator=(const CHandlingScope&) = delete;

private:
    const CRemoteCommand* m_pPrevious;
};

// The command as it goes into the input queue: marked as the station's when
// the command this thread handles came from one; unchanged otherwise.
CmdPtr WithHandledOrigin(CmdPtr cmd);

// The trace of a command that endpoint B may not send: the command's name and the station.
void TraceRefusedFromStation(const CCmdBase& cmd, const std::string& what);
