// The records a client needs to show the unit: a client that connects after
// the start-up load, or after a record last changed, has no other road to
// them. Sent before the state report, on a connect and on a state request.

#include <algorithm>
#include <string>

#include "Shared/Contracts/ChannelBase.h"
#include "StrivelLogic/StrivelServer/Unit.h"

namespace {

// The channels the unit type uses.
int UsedChannels(const CChannelBase& b, uint8_t unitMode) {
    const uint8_t type = b.m_spConfigDevice.load() ? b.m_spConfigDevice->GetByte(0) : unitMode;
    int count = type;
    switch (type) {
    case 4: case 10: case 11: case 21: count = 1; break;
    case 5: case 12: case 20: case 22: count = 2; break;
    default: break;
    }
    return std::clamp(count, 1, CChannelBase::kChannels);
}

}  // namespace

void CUnit::SendRecordReport() {
    if (!m_pChannel) return;
    const CChannelBase& b = *m_pChannel;
    PostRecord(b.m_spConfigDevice.load());
    PostRecord(b.m_spMachineInputs.load());
    PostRecord(b.m_spMachineOutputs.load());
    for (int g = 0; g < CChannelBase::kGroups; ++g) {
        PostRecord(b.m_spPartProfileOptions[g].load());
        PostRecord(b.m_spPartProfileData[g].load());
    }
    const int channels = UsedChannels(b, m_nUnitMode);
    for (int c = 0; c < channels; ++c) {
        // The capture record of the group's measuring mode.
        const bool byDistance = b.m_nMeasureMode[std::min(c, CChannelBase::kGroups - 1)] == 2;
        if (byDistance) PostRecord(b.m_spConfigDistance[c].load());
        else PostRecord(b.m_spConfigTime[c].load());
        PostRecord(b.m_spConfigLearn[c].load());
        PostRecord(b.m_spConfigPostAnalysis[c].load());
        PostRecord(b.m_spConfigGUI[c].load());
        // The reference as it stands whole under the analyzers' locks.
        const std::string reference = CurveRecord(CURVE_FILE_LEARN, uint8_t(c));
        if (!reference.empty()) PostToClients(MakeCommand(reference));
    }
}
