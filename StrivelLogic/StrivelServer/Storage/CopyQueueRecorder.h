#pragma once

// The record pass of the command loop: whenever its input queue is empty,
// every command that the local link sent or received is written into the
// result log, the capability-study set, the automatic set and the manual set,
// whichever are open.

#include <memory>
#include <string>

#include "Shared/Cmd/CommandQueue.h"
#include "StrivelLogic/StrivelServer/Storage/LogSets.h"
#include "StrivelLogic/StrivelServer/Storage/ResultLog.h"

namespace strivel::storage {

class CCopyQueueRecorder {
public:
    explicit CCopyQueueRecorder(CLogSets& logSets) : m_LogSets(logSets) {}

    // Replaces the open result log (closed first); false leaves logging off.
    bool OpenResultLog(const std::string& path, ResultLogContext context);
    void CloseResultLog() { m_pResultLog.reset(); }
    CResultLog* ResultLog() { return m_pResultLog.get(); }

    // Pending result records first, then every command of the queue in order.
    void DrainCopyQueue(CommandQueue& copyQueue);
    // One command: the result log (run curves and comments while not held;
    // MODE_REARM ends the hold), then the log sets. GEN_DRIVE_UNLOCK is never recorded.
    void Record(const CmdPtr& cmd);

private:
    CLogSets& m_LogSets;
    std::unique_ptr<CResultLog> m_pResultLog;
};

}  // namespace strivel::storage
