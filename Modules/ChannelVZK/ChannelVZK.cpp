// The channel block and the default display settings of a channel.

#include <memory>
#include <string>

#include "Platform/Export.h"
#include "Platform/Trace.h"
#include "Shared/Contracts/ChannelBase.h"

namespace {

// Channel groups that a unit mode runs.
uint8_t GroupsOf(uint8_t unitMode) {
    switch (unitMode) {
    case 10: case 11: case 21: return 1;
    case 12: case 20: case 22: return 2;
    default: return unitMode >= 1 && unitMode <= CChannelBase::kGroups ? unitMode : 1;
    }
}

}  // namespace

// A new block, owned by the caller. Every group starts connected and measuring by time.
STRIVEL_EXPORT CChannelBase* GetChannel(uint8_t* unitMode, uint8_t* hardwareKind) {
    auto* block = new CChannelBase();
    block->m_nBlockUnitMode = unitMode ? *unitMode : 1;
    block->m_nHardwareKind = hardwareKind ? *hardwareKind : 0;
    block->m_nGroups = GroupsOf(uint8_t(block->m_nBlockUnitMode));
    block->ResetState();
    for (int g = 0; g < CChannelBase::kGroups; ++g) {
        block->m_nDeviceState[g] = 0;
        block->m_nMeasureMode[g] = 1;
    }
    block->m_nOutputCount = CChannelBase::kOutputs;
    return block;
}

STRIVEL_EXPORT std::shared_ptr<CObjConfigGUI> GetConfigGUI(int channel) {
    if (!CChannelBase::IsChannel(channel)) {
        platform::DebugTrace("ChannelVZK: no display settings for channel " + std::to_string(channel));
        return nullptr;
    }
    auto gui = std::make_shared<CObjConfigGUI>(channel);
    gui->Reset();
    gui->m_bMadeReady = 1;
    return gui;
}
