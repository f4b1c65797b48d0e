// The contract's own members: the default operations, sending, resets and
// the choice of the region methods.

#include "Shared/Contracts/AnalyzerBase.h"

#include <cmath>

#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/AnalyzerMethod.h"
#include "Shared/Contracts/ChannelBase.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "StrivelLogic/AnalyzerVZK/AnalyzerVZK.h"
#include "StrivelLogic/AnalyzerVZK/PointSearch.h"

CmdPtr CAnalyzerBase::ModeNotice(uint32_t mode, int channel) {
    // Made by the shared library, like every command that leaves here: a
    // queued command must not need this module's code to be released.
    return MakeCommand(CCmdMode(mode, uint8_t(channel)).Serialize());
}

CAnalyzerBase::CAnalyzerBase() {
    for (auto& hold : m_nCdaHold) hold = 3;
}

CAnalyzerBase::~CAnalyzerBase() {
    // Every method object goes before the module that made it.
    for (auto& slot : m_spRegionMethod) slot.reset();
    for (auto& [id, entry] : m_mapMethods) {
        entry.method.reset();
        entry.module.reset();
    }
    for (auto& channel : m_hMethodModule)
        for (auto& handle : channel) handle.reset();
    m_mapMethods.clear();
}

int CAnalyzerBase::FindStartIndex(const double* points, int* count, int channel, int threshold) {
    auto lock = Lock();
    if (!points || !count || !m_pBlock || !CChannelBase::IsChannel(channel)) return 0;
    const ChannelStateRecord& rec = m_pBlock->m_ChannelRec[channel];
    const int32_t mode = rec.startIndexMode;
    if (mode <= 0) return 0;
    if (mode >= 3) return FindPeakCentre(points, count);

    const int32_t stored = rec.startThreshold;
    const double thr = threshold != 0 ? threshold : stored != 0 ? stored : 100;
    const int n = *count;
    auto pick = [&](int i, int j) {
        return std::abs(std::trunc(points[j] - thr)) > points[i] - thr ? i : j;
    };
    auto reaches = [thr](auto v) { return v >= thr; };
    if (mode == 1) {
        // The first point from index 1 on that reaches the threshold, the last two left out.
        const int i = analyzer::FirstWhere(points, 1, n - 2, reaches);
        return i < 0 ? 0 : pick(i, i - 1);
    }
    // The last point that reaches it, the final one and the first two left out.
    const int i = analyzer::LastWhere(points, 2, n - 1, reaches);
    return i < 0 ? 0 : pick(i, i + 1);
}

void CAnalyzerBase::ResetChannel(int channel) {
    auto lock = Lock();
    if (!m_pBlock || channel >= kChannels) return;
    CChannelBase& b = *m_pBlock;
    const int first = channel < 0 ? 0 : channel;
    const int last = channel < 0 ? kChannels - 1 : channel;
    const int32_t unitMode = b.m_nBlockUnitMode;
    for (int c = first; c <= last; ++c) {
        for (int r = 0; r < kRegions; ++r) {
            b.m_dqRegionHistory[3 * c + r].clear();
            b.m_dqRegionHistory2[3 * c + r].clear();
        }
        b._dqLearnCurves[c].clear();
        SetSharedByte(b.m_ChannelRec[c].learningState, 2);
        b.m_bFirstCurve[c] = 1;
        const bool quiet = unitMode == 11 || unitMode == 12 || (unitMode == 1 && b.m_bMultiReference && c > 0);
        // Queue A only: a remote station learns of the reset from the curves that follow.
        if (!quiet && m_pqOutA) EnqueueCommand(*m_pqOutA, ModeNotice(MODE_LEARNING, c));
    }
}

void CAnalyzerBase::SetChannelBlock(CChannelBase* block) {
    auto lock = Lock();
    m_pBlock = block;
}

// The base's own operations change nothing; they still take the lock, as every operation does.
void CAnalyzerBase::ReEvaluate(int) { auto lock = Lock(); }
void CAnalyzerBase::LoadState(const std::string&, unsigned*) { auto lock = Lock(); }
void CAnalyzerBase::SaveState(std::string&) { auto lock = Lock(); }

void CAnalyzerBase::AttachObject(ObjConfigPtr object) {
    auto lock = Lock();
    object.reset();
}

void CAnalyzerBase::NotifyConfigChange(int, const uint8_t*, int) { auto lock = Lock(); }
void CAnalyzerBase::OnClientConnected() { auto lock = Lock(); }
void CAnalyzerBase::RecalcLearnIndexes(uint8_t, int) { auto lock = Lock(); }
void CAnalyzerBase::SendRawCurve(uint8_t, const int16_t*, int) { auto lock = Lock(); }
void CAnalyzerBase::CatchUp() { auto lock = Lock(); }

void CAnalyzerBase::PushCommand(CmdPtr cmd) {
    auto lock = Lock();
    if (!cmd) return;
    // Through the shared library's code: the logic's queues outlive this module.
    if (m_pqOutA) EnqueueCommand(*m_pqOutA, cmd);
    if (m_pbRemoteConnected && m_pbRemoteConnected->load() && m_pqOutB) EnqueueCommand(*m_pqOutB, cmd);
}

void CAnalyzerBase::PushRecord(const CObjConfig& record) { PushCommand(RecordCommand(record)); }

void CAnalyzerBase::PushCurve(const CObjCurveBase& curve) {
    auto lock = Lock();
    // One buffer for every curve: the command takes a copy of its bytes.
    curve.Serialize(m_strCurveBytes);
    if (m_strCurveBytes.empty()) return;
    PushCommand(MakeCommand(m_strCurveBytes));
}

void CAnalyzerBase::SelectAnalyzerMethods(int channel) {
    auto lock = Lock();
    if (!m_pBlock || !CChannelBase::IsChannel(channel)) return;
    const auto post = m_pBlock->m_spConfigPostAnalysis[channel].load();
    if (!post) return;
    for (int r = 0; r < kRegions; ++r) {
        const uint8_t method = post->m_Block.method[r];
        if (!(method == 2 || method == 5 || method >= 100)) continue;
        const uint8_t id = (method == 2 || method == 5) ? post->m_Block.pluginId[r] : method;

        if (auto known = m_mapMethods.find(id); known != m_mapMethods.end()) {
            m_spRegionMethod[r] = known->second.method;
            continue;
        }
        const auto listed = m_pBlock->m_mapMethodModules.find(id);
        if (listed == m_pBlock->m_mapMethodModules.end()) continue;
        std::shared_ptr<platform::Module> module = platform::Module::LoadPath(listed->second.file);
        if (!module) continue;
        m_hMethodModule[channel][r] = module;
        auto* make = module->Function<GetAnalyzerMethodFn>(kGetAnalyzerMethod);
        if (!make) continue;
        std::shared_ptr<CAnalyzerMethodBase> object(make());
        if (!object) continue;
        m_mapMethods[id] = stMethodEntry{module, object};
        m_spRegionMethod[r] = object;
    }
}

CObjConfigPostAnalysis* NewDefaultPostAnalysis(int configId, uint8_t unitType) noexcept {
    try {
        auto* record = new CObjConfigPostAnalysis(configId, unitType);
        record->m_bMadeReady = 1;
        record->Reset();
        return record;
    } catch (...) {
        return nullptr;
    }
}
