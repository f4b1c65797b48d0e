// The library's entry points for its host.

#include "Platform/Export.h"
#include "StrivelLogic/StrivelServer/LogicServer.h"

namespace {
// Built while the library loads, destroyed while it unloads.
CLogicServer g_Server;
}  // namespace

STRIVEL_EXPORT void StartServer(int hostFlag, int sourceMode, int unitMode, int optionChar, int flags) {
    g_Server.Start(hostFlag, sourceMode, unitMode, optionChar, flags);
}

STRIVEL_EXPORT int StopServer() { return g_Server.Stop(); }

STRIVEL_EXPORT void ServerSetData(int id, int value) {
    if ((id & 0xFF) == 1) g_Server.SetData(id, value);
}

// For in-process hosts and tests that look inside the running logic.
STRIVEL_EXPORT CLogicServer* GetLogicServer() { return &g_Server; }
