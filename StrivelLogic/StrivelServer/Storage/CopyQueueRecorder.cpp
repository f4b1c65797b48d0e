#include "StrivelLogic/StrivelServer/Storage/CopyQueueRecorder.h"

#include "Shared/Cmd/Vocabulary.h"

namespace strivel::storage {

bool CCopyQueueRecorder::OpenResultLog(const std::string& path, ResultLogContext context) {
    m_pResultLog.reset();
    m_pResultLog = CResultLog::Open(path, std::move(context));
    return m_pResultLog != nullptr;
}

void CCopyQueueRecorder::DrainCopyQueue(CommandQueue& copyQueue) {
    if (m_pResultLog) m_pResultLog->RetryPending();
    CmdPtr cmd;
    while (copyQueue.try_dequeue(cmd)) Record(cmd);
}

namespace {

// The drive unlock carries a passphrase: it never reaches a log file.
bool CarriesSecret(const CCmdBase& cmd) {
    const auto payload = cmd.Payload();
    // index, size byte, version, then the sub-command in every version of the record
    return cmd.Code() == CMD_GENERIC && payload.size() >= 4 && payload[3] == GEN_DRIVE_UNLOCK;
}

}  // namespace

void CCopyQueueRecorder::Record(const CmdPtr& cmd) {
    if (!cmd || CarriesSecret(*cmd)) return;
    if (m_pResultLog) {
        const uint8_t code = cmd->Code();
        if (code == CMD_MODE && cmd->m_nLength > 0 && cmd->m_pData[0] == MODE_REARM) m_pResultLog->m_bHold = false;
        if ((code == CMD_RUN_CURVE || code == CMD_LOG_COMMENT) && !m_pResultLog->m_bHold) m_pResultLog->WriteResult(cmd);
    }
    m_LogSets.Record(cmd);
}

}  // namespace strivel::storage
