/*
 * Moves commands between the unit's queues and its clients, and empties the queues at the end.
 * Outgoing commands go to m_qOutA for the local link and, while a remote station is connected, to
 * m_qOutB; a thread-local flag can leave the local link out. The destructor drains the queues in
 * its body, before the member modules are destroyed.
 */
#include "StrivelLogic/StrivelServer/Unit.h"

#include <thread>

#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"
#include "StrivelLogic/StrivelServer/UnitLogStorage.h"

using namespace std::chrono_literals;

// The channel handlers are the unit's own; a test may rebind any of them.
CUnit::CUnit() {
    BindChannelHandlers();
    // The copy queue is taken by the command loop beside the input queue: both wake it.
    m_qCopy.WakeThrough(&m_qIn.Signal());
}

void CUnit::WakeLoops() {
    m_qIn.Signal().Notify();
    m_qInB.Signal().Notify();
    for (auto& q : m_qPoints) q.Signal().Notify();
    OutputEvents().Notify();
}

CUnit::~CUnit() { DrainQueues(); }

int CUnit::GroupCount(uint8_t unitMode) {
    switch (unitMode) {
    case 10: case 11: case 21: return 1;
    case 12: case 20: case 22: return 2;
    // Modes 1 to 3 run as many groups as their number; any other value, such as 0 or 15, counts as
    // one group.
    default: return unitMode >= 1 && unitMode <= kGroups ? unitMode : 1;
    }
}

void CUnit::DrainQueues() {
    // Commands may carry objects of modules that are unloaded after this.
    CmdPtr cmd;
    for (CommandQueue* q : {&m_qOutA, &m_qIn, &m_qCopy, &m_qOutB, &m_qInB})
        while (q->try_dequeue(cmd)) cmd.reset();
    std::shared_ptr<stReadData> batch;
    for (auto& q : m_qPoints)
        while (q.try_dequeue(batch)) batch.reset();
}

void CUnit::DrainCopyQueue() {
    // Once the log storage exists, draining is left to it; without it the waiting copies are
    // dropped here.
    if (m_pLogStorage) {
        m_pLogStorage->DrainCopyQueue();
        return;
    }
    CmdPtr cmd;
    while (m_qCopy.try_dequeue(cmd)) cmd.reset();
}

void CUnit::Housekeeping() {
    if (m_pLogStorage) m_pLogStorage->Housekeeping();
}

namespace {
thread_local bool t_bStationAudience = false;
}

// Keeping the previous value lets scopes nest: leaving an inner one does not end the outer one.
CStationAudience::CStationAudience() : m_bPrevious(t_bStationAudience) { t_bStationAudience = true; }
CStationAudience::~CStationAudience() { t_bStationAudience = m_bPrevious; }
bool CStationAudience::Active() { return t_bStationAudience; }

void CUnit::PostToClients(CmdPtr cmd) {
    if (!t_bStationAudience) m_qOutA.enqueue(cmd);
    // The move comes last because it leaves cmd empty; both queues share one command object.
    if (m_bRemoteConnected) m_qOutB.enqueue(std::move(cmd));
}

// Ignores the station scope. A remote command without a connected station is dropped.
void CUnit::PostToOne(CmdPtr cmd, bool remote) {
    if (!remote)
        m_qOutA.enqueue(std::move(cmd));
    else if (m_bRemoteConnected)
        m_qOutB.enqueue(std::move(cmd));
}

void CUnit::PostMode(uint32_t mode, uint8_t channel) {
    // The mode is cut to its low byte: 0x102 goes out as 2.
    const uint8_t payload[2] = {uint8_t(mode), channel};
    auto cmd = std::make_shared<CCmdBase>(CMD_MODE);
    cmd->SetData(payload, 2);
    PostToClients(std::move(cmd));
}
