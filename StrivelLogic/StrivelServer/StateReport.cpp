// The state report: what a client that has just connected cannot learn from
// the records and curves that reach it on their own roads. A fixed sequence
// of mode notices and generic records; the output waits go to endpoint A only.

#include <algorithm>
#include <string>

#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/AnalyzerBase.h"
#include "Shared/Contracts/ChannelBase.h"
#include "Shared/Contracts/DeviceBase.h"
#include "Shared/Channel/SampleRing.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "StrivelLogic/StrivelServer/MethodModules.h"
#include "StrivelLogic/StrivelServer/Unit.h"
#include "StrivelLogic/StrivelServer/UnitLogStorage.h"

namespace {

constexpr uint8_t kNone = 0xFF;
constexpr uint8_t kSigmaFailEvent = 7;
constexpr uint8_t kRecordingArmed = 99;   // set-up state: recording armed for a firing pulse
constexpr uint8_t kSetupStateBase = 100;  // above it the ring keeps the state less 100
constexpr int kLatchInputs = 4;

// The channels the report covers, from the unit type; the tables it reads hold one entry per group.
int ReportChannels(const CChannelBase& b, uint8_t unitMode) {
    const uint8_t type = b.m_spConfigDevice.load() ? b.m_spConfigDevice->GetByte(0) : unitMode;
    int count = type;
    switch (type) {
    case 4: case 10: case 11: case 21: count = 1; break;
    case 5: case 12: case 20: case 22: count = 2; break;
    default: break;
    }
    return std::min(count, CChannelBase::kGroups);
}

CmdPtr ModeCommand(uint8_t mode, uint8_t channel) {
    const uint8_t payload[2] = {mode, channel};
    auto cmd = std::make_shared<CCmdBase>(CMD_MODE);
    cmd->SetData(payload, 2);
    return cmd;
}

// At most two notices: the first plain wait (lowest channel, then output) and
// one sigma-fail wait; endpoint B never hears of them.
void PostOutputWaits(const CChannelBase& b, int channels) {
    if (!b.m_pqOutA || CStationAudience::Active()) return;
    uint8_t plain[CChannelBase::kOutputs], sigma[CChannelBase::kOutputs];
    std::fill(std::begin(plain), std::end(plain), kNone);
    std::fill(std::begin(sigma), std::end(sigma), kNone);
    bool sent = false;
    for (int c = 0; c < channels; ++c) {
        const auto& waits = b.m_bInputWait[c];
        if (std::none_of(std::begin(waits), std::end(waits), [](uint8_t w) { return w != 0; })) continue;
        if (b.m_GroupRec[c].prompt == 4) continue;  // the relearn prompt stands for it
        for (int i = 0; i < CChannelBase::kOutputs; ++i) {
            if (!waits[i]) continue;
            if (b.m_GroupRec[c].lastOutputEvent == kSigmaFailEvent) {
                sigma[i] = uint8_t(c);
                continue;
            }
            plain[i] = uint8_t(c);
            if (!sent) b.m_pqOutA->enqueue(ModeCommand(uint8_t(MODE_INPUT_RESET_1 + i), uint8_t(c)));
            sent = true;
        }
    }
    for (int i = 0; i < CChannelBase::kOutputs; ++i) {
        if (sigma[i] == kNone || plain[i] != kNone) continue;
        b.m_pqOutA->enqueue(ModeCommand(uint8_t(MODE_INPUT_RESET_ALT_1 + i), sigma[i]));
        break;
    }
}

}  // namespace

void CUnit::SendState(bool learnTrigger) {
    if (!m_pChannel) {
        platform::DebugTrace("State report: no channel block");
        return;
    }
    CChannelBase& b = *m_pChannel;
    const int channels = ReportChannels(b, m_nUnitMode);
    const int groups = std::min<int>(b.m_nGroups, kGroups);
    const bool learningNotices = b.m_nBlockUnitMode != 11 && b.m_nBlockUnitMode != 12;

    for (int c = 0; c < channels; ++c)
        PostMode(b.m_nDeviceState[c] ? MODE_LOGIC_DISCONNECTED : MODE_LOGIC_CONNECTED, uint8_t(c));

    if (m_pLogStorage && m_pLogStorage->m_LogSets.UserSetActive())
        PostRecord(std::make_shared<CObjCmdGeneric>(GEN_RESTART_WINDOWS, m_pLogStorage->m_LogSets.UserSetName()));

    if (b.m_spPartProfile && !b.m_spPartProfile->m_strName.empty())
        PostRecord(std::make_shared<CObjCmdGeneric>(learnTrigger ? GEN_TIME_CONFIG_ALL : GEN_CALIBRATE,
                                                    b.m_spPartProfile->m_strName));
    // The machine I/O set in force, which a client offers to update with its edits.
    if (!b.m_strText.empty()) PostRecord(std::make_shared<CObjCmdGeneric>(GEN_IO_NAME, b.m_strText));

    for (int g = 0; g < groups; ++g)
        if (b.m_GroupRec[g].prompt == 4) PostMode(MODE_RELEARN_PROMPT, uint8_t(g));

    b.OnCommand(CMD_CLIENT_CONNECTED);
    if (m_pNorvaneAnalyzer) m_pNorvaneAnalyzer->OnClientConnected();

    PostOutputWaits(b, channels);

    if (CDeviceBase* device = m_pDevice.get())
        for (int k = 0; k < kLatchInputs; ++k)
            if (device->IsWaitingForInput(k)) PostMode(uint8_t(MODE_LATCH_STATE_1 + k), b.m_nLatchChannel[k]);

    if (m_nHPXMode == 1) {
        if (m_bGroupSuspended[0]) PostMode(MODE_CHANNEL_ON, 0);
        if (m_bGroupSuspended[1]) PostMode(MODE_CHANNEL_ON, 1);
    }

    for (int g = 0; g < groups; ++g) {
        switch (b.m_GroupRec[g].prompt) {
        case 1: PostMode(MODE_LEARN_COMPLETE, uint8_t(g)); break;
        case 2: PostMode(MODE_LEARN_FAILED, uint8_t(g)); break;
        case 3: PostMode(MODE_PROCESS_DEVIATION, uint8_t(g)); break;
        default: break;
        }
    }

    if (m_nUnitMode == 10 || m_nUnitMode == 20) PostRecord(CAnalyzerMethodScan::ListRecord(b.m_mapMethodModules));

    if (b.m_nDeviceStartFault) PostMode(MODE_DEVICE_START_FAILED - 1 + b.m_nDeviceStartFault, 0);

    for (uint8_t c = 0; c < 2; ++c) {
        const ChannelStateRecord& rec = b.m_ChannelRec[c];
        if (SharedByte(rec.rangeCode) == kRecordingArmed) {
            PostGeneric(GEN_RING_CLEAR, kRecordingArmed, c);
        } else if (const auto ring = b.m_spSampleRing[c].load()) {
            // While a recording runs the ring keeps the state less 100: the record keeps it whole.
            const uint8_t code = SharedByte(rec.rangeCode);
            PostSetupState(code > kSetupStateBase ? code : ring->m_nProgress, c);
            if (b.m_FiringPulseInput[c].input != -1) PostGeneric(GEN_FIRING_PULSE_TIME, b.m_FiringPulseInput[c].value, c);
        }
        if (b.m_bLearnStart[c] && learningNotices) PostMode(MODE_LEARNING, c);
    }

    for (uint8_t c = 0; c < kChannels; ++c) {
        const ChannelStateRecord& rec = b.m_ChannelRec[c];
        if (SharedByte(rec.learningState) != 0 && learningNotices) PostMode(MODE_LEARNING, c);
        if (const uint8_t code = SharedByte(rec.rangeCode); code != 0) PostGeneric(GEN_RING_CLEAR, code, c);
    }
}
