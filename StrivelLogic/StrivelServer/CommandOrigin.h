#pragma once

// Where a command of the input queue came from. The remote bridge forwards a
// station's command from endpoint B as a CRemoteCommand: the same code and
// bytes, so every handler reads it as it reads any other, while the command
// loop can refuse what only the local link may ask.

#include "Shared/Cmd/CmdBase.h"

class CRemoteCommand final : public CCmdBase {
public:
    explicit CRemoteCommand(const CCmdBase& received);
};

// A copy of the received command, marked as coming from endpoint B.
CmdPtr MarkFromRemote(const CCmdBase& received);
bool IsFromRemote(const CCmdBase& cmd);
