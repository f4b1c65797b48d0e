// The good and bad curve counters of the channel records, cleared on MODE_CLEAR_COUNTERS.

#include "Platform/Trace.h"
#include "Shared/Contracts/ChannelBase.h"
#include "StrivelLogic/StrivelServer/Unit.h"

namespace {
constexpr uint8_t kAllChannels = 254;
}

void CUnit::ResetCounters(uint8_t channel, bool alsoLearn) {
    // In this mode a plain reset changes nothing; only a call that also clears the learn counter
    // goes on.
    if (m_nHPXMode == 1 && !alsoLearn) return;
    if (!m_pChannel) return;
    if (channel != kAllChannels && !CChannelBase::IsChannel(channel)) {
        platform::DebugTrace("Counters: channel " + std::to_string(channel) + " refused");
        return;
    }
    // One loop serves both cases: 254 runs from 0 to kChannels - 1, while channel 3 runs from 3 to
    // 3.
    const int first = channel == kAllChannels ? 0 : channel;
    const int last = channel == kAllChannels ? kChannels - 1 : channel;
    for (int c = first; c <= last; ++c) {
        ChannelStateRecord& rec = m_pChannel->m_ChannelRec[c];
        rec.goodCount = 0;
        rec.badCount = 0;
        if (alsoLearn) rec.learnCurveCounter = 0;
    }
}
