// The unit's default settings: named archives (.fdz) of DefaultSettings/,
// their listing and restore, the factory settings, and the reload of the
// defaults into the command loop at every module (re)load.

#include <algorithm>

#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Records/ObjDefault.h"
#include "Shared/Settings/SettingsKeys.h"
#include "StrivelLogic/StrivelServer/Storage/DefaultsArchive.h"
#include "StrivelLogic/StrivelServer/Unit.h"
#include "StrivelLogic/StrivelServer/UnitLogStorage.h"

using namespace strivel::storage;

namespace {

constexpr uint8_t kAllCurveFiles = 0xFF;
constexpr uint8_t kFactorySettings = 254;
constexpr uint8_t kSaveEverything = 3;  // SaveAllConfigs: every configuration kind

}  // namespace

void CUnitLogStorage::SendDefaultsList() {
    const std::string list = CDefaultsStore(m_Unit.m_DataFolder, m_Disk.PackerModule()).ListArchives();
    m_Unit.PostRecord(std::make_shared<CObjCmdGeneric>(GEN_DEFAULTS_LIST, list));
}

// The record's kind chooses between packing the current settings under its name and going back to
// the factory settings, which needs 254 in both kind and index. Anything else is dropped.
void CUnitLogStorage::SaveDefaults(const std::shared_ptr<CObjDefault>& record) {
    CChannelBase* block = m_Unit.m_pChannel.get();
    if (!record || !block) return;
    // Done ahead of both branches, so that in mode 1 the reset loop below covers channel 0 alone.
    if (m_Unit.m_nUnitMode == 1) block->m_nRefCount[0] = 1;
    const CDefaultsStore store(m_Unit.m_DataFolder, m_Disk.PackerModule());

    if (record->m_nKind == CObjDefault::kKindSave) {
        // The configurations and the unit type are written before the pack, which is handed just
        // the name. A failed pack is traced, not reported to the requester.
        m_Unit.SaveAllConfigs(kSaveEverything, true);
        store.WriteDefaultInfo(m_Unit.m_nUnitMode);
        if (!store.PackDefaults(record->Name()))
            platform::DebugTrace("Storage: the defaults '" + record->Name() + "' were not packed");
        return;
    }
    if (record->m_nKind != kFactorySettings || record->m_nIndex != kFactorySettings) return;

    if (m_Unit.m_nUnitMode == 1) {
        // Starts at 1: channel 0 keeps its enabled state while the others are announced as unused
        // and switched off.
        for (uint8_t c = 1; c < CChannelBase::kChannels; ++c) {
            m_Unit.PostMode(MODE_CHANNEL_UNUSED, c);
            block->m_ChannelRec[c].channelEnabled = 0;
        }
    }
    m_Unit.DeleteCurveFiles(kAllCurveFiles);
    store.DeleteFactoryFiles(m_Unit.m_CurSettingsFolder);
    // Reset copies take the records' places: the threads that judge and drive keep what they took.
    const auto reset = [](auto& record) { record.Reset(); };
    block->m_spMachineInputs.Amend(reset);
    // Byte 100 is set in the same Amend as the reset, so in mode 2 no reader picks up reset
    // outputs without it.
    block->m_spMachineOutputs.Amend([this](CObjConfigMachineOutputs& outputs) {
        outputs.Reset();
        if (m_Unit.m_nUnitMode == 2) outputs.SetByte(100, 2);
    });
    block->m_spConfigDevice.Amend(reset);
    // The clamp makes the count a valid loop bound: 2 resets channels 0 and 1, a negative count
    // resets none, and one above kChannels stops at the last channel.
    for (int c = 0; c < std::clamp<int32_t>(block->m_nRefCount[0], 0, CChannelBase::kChannels); ++c)
        block->ResetChannelConfigs(uint8_t(c));
    if (m_Unit.m_nUnitMode == 20) block->ResetChannelConfigs(1);
    for (int g = 0; g < CChannelBase::kGroups; ++g) {
        block->m_spPartProfileOptions[g].Amend(reset);
        block->m_spPartProfileData[g].Amend(reset);
    }
    m_Unit.PostToInput(std::make_shared<CCmdBase>(CMD_RESTART_LEARN));
}

// True means the defaults went to ReloadDefaultConfigs; the commands it posts may still be waiting
// in the input by then.
bool CUnitLogStorage::RestoreDefaults(const std::string& name) {
    const CDefaultsStore store(m_Unit.m_DataFolder, m_Disk.PackerModule());
    if (name.empty()) {
        // The module (re)load: defaults of another unit type go, those that fit are posted first.
        if (!store.DefaultInfoFits(store.Folder() / strivel::settings::kDefaultInfoFile, m_Unit.m_nUnitMode)) {
            m_Unit.PostRecord(std::make_shared<CObjCmdGeneric>(GEN_DEVICE_FLAG));
            store.DeleteUnfittingDefaults();
            return false;
        }
        // Unlike the restore of a named archive, a reload keeps the curve files and does not
        // restart the learning.
        ReloadDefaultConfigs();
        return true;
    }
    switch (store.RestoreArchive(name, m_Unit.m_nUnitMode)) {
    case RestoreResult::Restored:
        break;
    case RestoreResult::OtherUnitType:
        m_Unit.PostRecord(std::make_shared<CObjCmdGeneric>(GEN_DEVICE_FLAG));
        return false;
    case RestoreResult::RefusedName:
    case RestoreResult::NoPacker:
    case RestoreResult::NotUnpacked:
    case RestoreResult::Foreign:
        // Nothing was changed: the curves, the defaults and the learning stay as they are.
        platform::DebugTrace("Storage: the defaults '" + name + "' were not restored");
        return false;
    }
    // Reached for Restored alone. The learning restart is posted after the configuration commands,
    // so that it follows the restored settings.
    m_Unit.DeleteCurveFiles(kAllCurveFiles);
    ReloadDefaultConfigs();
    m_Unit.PostToInput(std::make_shared<CCmdBase>(CMD_RESTART_LEARN));
    return true;
}

// Gathers the unit's mode and channel state into a plan and posts the commands the store makes
// from it, leaving the block itself unchanged here. Without a block nothing is posted.
void CUnitLogStorage::ReloadDefaultConfigs() {
    const CChannelBase* block = m_Unit.m_pChannel.get();
    if (!block) return;
    DefaultsReloadPlan plan;
    plan.unitMode = m_Unit.m_nUnitMode;
    plan.channelCount = m_Unit.m_nChannelCount;
    for (int c = 0; c < CChannelBase::kChannels; ++c) plan.channelInUse[size_t(c)] = block->m_ChannelRec[c].channelEnabled != 0;
    plan.measureMode = {block->m_nMeasureMode[0], block->m_nMeasureMode[1]};
    const CDefaultsStore store(m_Unit.m_DataFolder, m_Disk.PackerModule());
    for (auto& cmd : store.DefaultConfigCommands(plan)) m_Unit.PostToInput(std::move(cmd));
}
