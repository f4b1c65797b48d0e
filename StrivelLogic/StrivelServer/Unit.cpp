#include "StrivelLogic/StrivelServer/Unit.h"

#include <thread>

#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"

using namespace std::chrono_literals;

CUnit::CUnit() = default;

CUnit::~CUnit() { DrainQueues(); }

int CUnit::GroupCount(uint8_t unitMode) {
    switch (unitMode) {
    case 10: case 11: case 21: return 1;
    case 12: case 20: case 22: return 2;
    default: return unitMode >= 1 && unitMode <= kGroups ? unitMode : 1;
    }
}

bool CUnit::Start(uint8_t sourceMode, uint8_t unitMode, uint8_t, uint8_t) {
    m_bStop = 0;
    m_nSourceMode = sourceMode;
    m_nUnitMode = unitMode ? unitMode : 1;
    m_nChannelCount = uint8_t(GroupCount(m_nUnitMode));
    m_ProgramFolder = platform::ProgramFolder();
    m_DataFolder = platform::DataFolder();
    m_CurSettingsFolder = m_DataFolder / "CurSettings";
    m_DefaultSettingsFolder = m_DataFolder / "DefaultSettings";
    m_AutoLogFolder = m_DataFolder / "StrivelAutoLogs";
    return true;
}

void CUnit::Shutdown() { DrainQueues(); }

void CUnit::DrainQueues() {
    // Commands may carry objects of modules that are unloaded after this.
    CmdPtr cmd;
    for (CommandQueue* q : {&m_qOutA, &m_qIn, &m_qCopy, &m_qOutB, &m_qInB})
        while (q->try_dequeue(cmd)) cmd.reset();
    std::shared_ptr<stReadData> batch;
    for (auto& q : m_qPoints)
        while (q.try_dequeue(batch)) batch.reset();
}

int CUnit::CommandLoop(CLogicServer*) {
    while (!m_bStop) {
        CmdPtr cmd;
        if (m_qIn.try_dequeue(cmd))
            HandleCommand(cmd);
        else
            DrainCopyQueue();
        std::this_thread::sleep_for(5ms);
    }
    return 0;
}

void CUnit::HandleCommand(const CmdPtr& cmd) {
    switch (cmd->Code()) {
    case CMD_REQUEST:
        HandleRequest(*cmd);
        break;
    default:
        break;  // a command the unit does not know is ignored without a reply
    }
}

void CUnit::HandleRequest(const CCmdBase& cmd) {
    if (cmd.m_nLength < 1) return;
    switch (cmd.Payload()[0]) {
    case REQ_ECHO: {
        // The empty generic record: index 1, size byte 0xFF, version 3, sub-command, no values.
        strivel::ByteWriter w;
        w.U8(1).U8(0xFF).U8(3).U8(GEN_ECHO).U8(0).U16BE(4);
        PostToClients(std::make_shared<CCmdBase>(CMD_GENERIC, w.Str()));
        break;
    }
    default:
        break;
    }
}

void CUnit::DrainCopyQueue() {
    // Recording into the result log and log sets hooks in here.
    CmdPtr cmd;
    while (m_qCopy.try_dequeue(cmd)) cmd.reset();
}

void CUnit::ProcessRemoteQueue() {
    while (!m_bStop) {
        // Listening ends with the station that asked for it.
        if (m_bRemoteConnected && m_fnRemotePresent && !m_fnRemotePresent()) m_bRemoteConnected = 0;
        CmdPtr cmd;
        if (!m_qInB.try_dequeue(cmd)) {
            std::this_thread::sleep_for(5ms);
            continue;
        }
        if (cmd->Code() == CMD_REMOTE) {
            auto fields = DecodeRemote(*cmd);
            if (fields && fields->subCode == REMOTE_LISTEN) {
                m_bRemoteConnected = fields->value && *fields->value == 1 ? 1 : 0;
                platform::DebugTrace(m_bRemoteConnected ? "Remote station listening" : "Remote station stopped listening");
            }
        } else if (m_bRemoteConnected) {
            m_qIn.enqueue(cmd);
        }
        std::this_thread::sleep_for(5ms);
    }
}

void CUnit::DeviceThread() {
    while (!m_bStop) std::this_thread::sleep_for(5ms);
}

void CUnit::ChannelCycleThread(int group) {
    if (group < 0 || group >= kGroups) return;
    std::shared_ptr<stReadData> batch;
    while (!m_bStop) {
        while (m_qPoints[group].try_dequeue(batch)) batch.reset();
        std::this_thread::sleep_for(5ms);
    }
}

bool CUnit::WaitForDevice() {
    if (m_nHardware < 2) return !m_bStop;
    while (!m_bStop) std::this_thread::sleep_for(100ms);
    return false;
}

void CUnit::Housekeeping() {}

void CUnit::PostToClients(CmdPtr cmd) {
    m_qOutA.enqueue(cmd);
    if (m_bRemoteConnected) m_qOutB.enqueue(std::move(cmd));
}

void CUnit::PostToOne(CmdPtr cmd, bool remote) {
    if (!remote)
        m_qOutA.enqueue(std::move(cmd));
    else if (m_bRemoteConnected)
        m_qOutB.enqueue(std::move(cmd));
}

void CUnit::PostMode(uint32_t mode, uint8_t channel) {
    const uint8_t payload[2] = {uint8_t(mode), channel};
    auto cmd = std::make_shared<CCmdBase>(CMD_MODE);
    cmd->SetData(payload, 2);
    PostToClients(std::move(cmd));
}
