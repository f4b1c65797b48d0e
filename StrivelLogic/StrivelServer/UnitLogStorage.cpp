/*
 * Joins the log sets, the copy recorder and the disk housekeeping to the unit they serve. Requests
 * from the rest of the logic arrive through the slots of m_Ops, which look up the unit's current
 * storage at every call. In the other direction the log sets ask for unit data through the
 * LogSetHost overrides, which read the channel block afresh and fall back to a neutral value when
 * there is none. The unit's folders must be set before the storage is made, because the
 * constructor already reads them.
 */
#include "StrivelLogic/StrivelServer/UnitLogStorage.h"

#include "Platform/Trace.h"
#include "Shared/Contracts/ChannelBase.h"
#include "Shared/Settings/ConfigBase.h"
#include "Shared/Settings/ConfigFile.h"
#include "Shared/Settings/SettingsKeys.h"
#include "StrivelLogic/StrivelServer/Unit.h"

using namespace strivel::storage;

namespace {

// The stop flag is passed by address, so a running pass can see a stop requested later; the unit
// therefore has to outlive the housekeeping.
CLogHousekeeping::Options DiskOptions(CUnit& unit) {
    CLogHousekeeping::Options options;
    options.dataFolder = unit.m_DataFolder;
    options.stop = &unit.m_bStop;
    return options;
}

}  // namespace

// Members are made in the order the header declares them: the disk, the log sets that use it, then
// the recorder that uses the log sets. The log sets receive this object before m_Unit is bound, so
// their constructor must not call back into the host functions.
CUnitLogStorage::CUnitLogStorage(CUnit& unit)
    : m_Disk(DiskOptions(unit)),
      m_LogSets(*this, m_Disk),
      m_Recorder(m_LogSets),
      m_Unit(unit),
      m_StateFiles(unit.m_CurSettingsFolder) {
    // The first housekeeping pass packs what earlier runs left.
    m_Disk.m_bCompressAutoLogs = true;
    BindOperations();
}

CUnitLogStorage::~CUnitLogStorage() = default;

void CUnitLogStorage::DrainCopyQueue() {
    // The request is cleared before the write, so one that arrives during the write stays set and
    // is served on the next turn.
    if (m_bCurrentPartSave.exchange(false)) WriteCurrentPart();
    m_Recorder.DrainCopyQueue(m_Unit.m_qCopy);
}

void CUnitLogStorage::BindOperations() {
    CUnit& u = m_Unit;
    CUnitOperations& ops = u.m_Ops;
    // Through the unit's pointer, so that a later start's storage takes the calls;
    // a test or another part may have bound its own first.
    auto bind = [&u](auto& slot, auto call) {
        // A filled slot is kept, so binding again at a later start changes nothing.
        if (slot) return;
        slot = [&u, call](auto&&... args) {
            using Result = decltype(call(*u.m_pLogStorage, args...));
            // With no storage the call does nothing and returns an empty result: LoadLogicState
            // then reports false.
            if (u.m_pLogStorage) return call(*u.m_pLogStorage, args...);
            return Result();
        };
    };
    bind(ops.SaveLogicState, [](CUnitLogStorage& s) { s.SaveLogicState(); });
    bind(ops.LoadLogicState, [](CUnitLogStorage& s) { return s.LoadLogicState(); });
    bind(ops.SaveChannelHistory, [](CUnitLogStorage& s, uint8_t c) { s.SaveChannelHistory(c); });
    bind(ops.SaveCalibration,
         [](CUnitLogStorage& s, uint8_t c, double gain, double offset) { s.SaveCalibration(c, gain, offset); });
    bind(ops.SendCalibration, [](CUnitLogStorage& s) { s.SendCalibration(); });
    bind(ops.WireData, [](CUnitLogStorage& s, const CObjCmdGeneric& record) { s.WireDataPoint(record); });
    // The keep byte of a part save has no effect; the flags are the part's.
    bind(ops.SavePart, [](CUnitLogStorage& s, uint8_t isPart, uint8_t, uint8_t flags, const std::string& name) {
        s.SavePart(isPart != 0, flags, name);
    });
    bind(ops.LoadPart, [](CUnitLogStorage& s, uint8_t answer, uint8_t permitted, const std::string& name) {
        s.LoadPart(answer, permitted, name);
    });
    bind(ops.LoadPartIO, [](CUnitLogStorage& s, const std::string& name) { s.LoadPartIO(name); });
    bind(ops.SaveCurrentPart, [](CUnitLogStorage& s, uint8_t keep) { s.SaveCurrentPart(keep); });
    bind(ops.SendDefaultsList, [](CUnitLogStorage& s) { s.SendDefaultsList(); });
    bind(ops.SaveDefaults, [](CUnitLogStorage& s, const std::shared_ptr<CObjDefault>& record) { s.SaveDefaults(record); });
    bind(ops.RestoreDefaults, [](CUnitLogStorage& s, const std::string& name) { s.RestoreDefaults(name); });
}

void CUnitLogStorage::Housekeeping() { m_Disk.Pass(m_LogSets.AutoIndexPath(), m_LogSets.UserIndexPath()); }

bool CUnitLogStorage::OpenResultLog(const std::string& path) {
    ResultLogContext context;
    context.dataFolder = m_Unit.m_DataFolder;
    context.programFolder = m_Unit.m_ProgramFolder;
    // Both callbacks read the block when they are called, so a later change of name or settings is
    // seen. This name comes from the settings store, whereas UnitName() takes it from the device
    // configuration.
    context.unitName = [this] {
        const CChannelBase* block = m_Unit.m_pChannel.get();
        if (!block || !block->m_spSettingsStore) return std::string();
        return strivel::settings::Read(*block->m_spSettingsStore, strivel::settings::kUnitName);
    };
    context.channelSettings = [this](uint8_t channel) {
        ResultChannelSettings settings;
        const CChannelBase* block = m_Unit.m_pChannel.get();
        if (!block || !CChannelBase::IsChannel(channel)) return settings;
        if (auto post = block->m_spConfigPostAnalysis[channel].load()) {
            std::string record;
            post->Serialize(record);
            // A record of 10 bytes yields a body of 7; one of 3 bytes or fewer leaves the body
            // unset.
            if (record.size() > 3) settings.postAnalysisBody = record.substr(3);  // the body behind its header
        }
        if (auto display = block->m_spConfigGUI[channel].load()) {
            settings.gain = display->GetDouble(10);
            settings.offset = display->GetDouble(11);
            settings.factor = display->GetDouble(3);
        }
        return settings;
    };
    // A refused log returns before the settings are touched, so the stored path remains the
    // earlier one.
    if (!m_Recorder.OpenResultLog(path, std::move(context))) return false;
    // The path as given, empty for the weekly log: a stored weekly file name
    // would be opened as a record file at the next start.
    CChannelBase* block = m_Unit.m_pChannel.get();
    if (block && block->m_spSettingsStore) {
        // The opened log is asked for its mode, so the stored path is emptied whenever the log is
        // weekly, whatever path was given.
        const bool weekly = m_Recorder.ResultLog()->LogMode() == strivel::storage::CResultLog::kWeeklyCsv;
        block->m_spSettingsStore->SetString(strivel::settings::kSaveCurveDataFile.key, weekly ? std::string() : path);
    }
    return true;
}

uint8_t CUnitLogStorage::SourceMode() const { return m_Unit.m_nSourceMode; }
uint8_t CUnitLogStorage::UnitMode() const { return m_Unit.m_nUnitMode; }
std::string CUnitLogStorage::ServerVersionText() const { return CUnit::GetServerVersionText(); }

std::string CUnitLogStorage::UnitName() const {
    const CChannelBase* block = m_Unit.m_pChannel.get();
    return block && block->m_spConfigDevice ? block->m_spConfigDevice->GetString(1) : std::string();
}

std::optional<LogSetHost::RunCurve> CUnitLogStorage::LastRunCurve(uint8_t channel) const {
    const CChannelBase* block = m_Unit.m_pChannel.get();
    if (!block || !CChannelBase::IsChannel(channel)) return std::nullopt;
    const auto curve = block->m_spRunCurve[channel].load();
    if (!curve) return std::nullopt;
    // Each marker is widened before the addition, so 40000 + 30000 + 10000 gives 80000 and is not
    // cut to 16 bits.
    return RunCurve{uint32_t(curve->GetMarker1()) + uint32_t(curve->GetMarker2()) + uint32_t(curve->GetMarker3()),
                    curve->GetChannelWord()};
}

// The fallback is 1 and not 0: without a block, or for a group out of range, callers see a single
// reference. A stored count is passed on unclamped.
int32_t CUnitLogStorage::RefCount(int group) const {
    const CChannelBase* block = m_Unit.m_pChannel.get();
    return block && CChannelBase::IsGroup(group) ? block->m_nRefCount[group].load() : 1;
}

int CUnitLogStorage::ChannelCount() const { return m_Unit.m_nChannelCount; }

bool CUnitLogStorage::MultiReference() const {
    const CChannelBase* block = m_Unit.m_pChannel.get();
    return block && block->m_bMultiReference;
}

uint16_t CUnitLogStorage::CurveDay(int slot) const {
    const CChannelBase* block = m_Unit.m_pChannel.get();
    return block && CChannelBase::IsChannel(slot) ? block->m_nYearDay[slot].load() : uint16_t(0);
}

void CUnitLogStorage::WriteConfigSnapshot(platform::AppendFile& dataFile, bool withLearnCurves, bool withRunCurves) {
    // Calling an empty std::function would throw, so an unbound snapshot is skipped.
    if (m_fnWriteConfigSnapshot) m_fnWriteConfigSnapshot(dataFile, withLearnCurves, withRunCurves);
}

void CUnitLogStorage::PostMode(uint8_t mode, uint8_t channel) { m_Unit.PostMode(mode, channel); }

void CUnitLogStorage::ResetLoggingSettings() {
    if (!m_Unit.m_spLogicSettings) return;
    // Both values change in memory first and the whole settings object is then saved. If the save
    // fails, logging stays off in memory while the failure is traced.
    m_Unit.m_spLogicSettings->SetInt(0, strivel::settings::kLogging);
    m_Unit.m_spLogicSettings->SetString(strivel::settings::kLogName, "");
    CConfigFile file;
    file.SetPath(m_Unit.m_DataFolder / strivel::settings::kLogicSettingsFile);
    if (!file.Save(m_Unit.m_spLogicSettings.get()))
        platform::DebugTrace("Storage: cannot save the logic settings: " + file.LastError());
}

// The table keeps ownership of the record. Callers must expect null, both for a channel past the
// table's end and for an entry not yet filled.
WireDataRecord* CUnitLogStorage::WireData(uint8_t channel) {
    return channel < m_pWireData.size() ? m_pWireData[channel].get() : nullptr;
}
