// The channel block's configuration records, one file each, under
// CurSettings/ or, for the operator's defaults, DefaultSettings/.

#include <string>

#include "Shared/Contracts/ChannelBase.h"
#include "Shared/Settings/StoredFiles.h"
#include "StrivelLogic/StrivelServer/Unit.h"
#include "StrivelLogic/StrivelServer/UnitBindings.h"

namespace {

// The block's record of the kind for the channel (or group); null when it holds none.
std::shared_ptr<const CObjConfig> BlockRecord(const CChannelBase& b, uint8_t kind, uint8_t index) {
    // Some kinds are kept per channel and others per group, so the same index is tested against
    // both ranges; one outside the range its kind needs gives null and never reaches the array.
    const bool channel = CChannelBase::IsChannel(index);
    const bool group = CChannelBase::IsGroup(index);
    switch (kind) {
    // The block holds one record of each of these three kinds, so the index plays no part in the
    // choice.
    case CFGFILE_MACHINE_INPUTS: return b.m_spMachineInputs.load();
    case CFGFILE_MACHINE_OUTPUTS: return b.m_spMachineOutputs.load();
    case CFGFILE_DEVICE: return b.m_spConfigDevice.load();
    case CFGFILE_DISTANCE: return channel ? b.m_spConfigDistance[index].load() : nullptr;
    case CFGFILE_TIME: return channel ? b.m_spConfigTime[index].load() : nullptr;
    case CFGFILE_LEARN: return channel ? b.m_spConfigLearn[index].load() : nullptr;
    case CFGFILE_POST_ANALYSIS: return channel ? b.m_spConfigPostAnalysis[index].load() : nullptr;
    case CFGFILE_GUI: return channel ? b.m_spConfigGUI[index].load() : nullptr;
    case CFGFILE_PART_PROFILE_OPTIONS: return group ? b.m_spPartProfileOptions[index].load() : nullptr;
    case CFGFILE_PART_PROFILE_DATA: return group ? b.m_spPartProfileData[index].load() : nullptr;
    default: return nullptr;
    }
}

}  // namespace

// Without a block or a record nothing is written, so a file already in the folder stays as it was.
void SaveBlockConfigFile(CUnit& unit, uint8_t kind, uint8_t index, bool toDefaults) {
    if (!unit.m_pChannel) return;
    // This shared pointer keeps the record alive until its bytes are taken, even if the block is
    // given a new record meanwhile.
    const std::shared_ptr<const CObjConfig> record = BlockRecord(*unit.m_pChannel, kind, index);
    if (!record) return;
    std::string bytes;
    record->Serialize(bytes);
    const auto& folder = toDefaults ? unit.m_DefaultSettingsFolder : unit.m_CurSettingsFolder;
    unit.WriteRecordFile(folder / strivel::ConfigFileName(kind, index), bytes);
}
