// Part profiles and machine I/O settings sent by a client, and the set-up
// capture ring that the device fills while a channel is being set up.

#include <string>

#include "Platform/Trace.h"
#include "Shared/Channel/SampleRing.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "StrivelLogic/StrivelServer/Storage/PartFiles.h"
#include "StrivelLogic/StrivelServer/Unit.h"

namespace {

constexpr uint8_t kAllCurveFiles = 0xFF;
constexpr uint8_t kAskLoadOption = 3;     // both flag bits: the operator chooses how to load
constexpr uint32_t kSetupSeconds = 30;    // a recording without a firing pulse

// Part data of version 0.0, or too short to hold its version, cannot be used.
bool Unusable(const std::string& data) { return data.size() < 2 || (data[0] == 0 && data[1] == 0); }

// Reads the first two bytes without a length check, so Unusable must have passed first. Version
// 1.1 has no flag byte; 1.2 and 2.0 have one.
bool HasFlagByte(const std::string& data) {
    const uint8_t major = uint8_t(data[0]), minor = uint8_t(data[1]);
    return major > 1 || (major == 1 && minor >= 2);
}

}  // namespace

// True means refused, with the error already posted to the clients, so a caller only has to
// return.
bool CUnit::RefusedPartData(std::string_view data, strivel::storage::PartKind kind, const std::string& what) {
    const auto code = strivel::storage::ForeignRecordInFile(data, kind);
    if (!code) return false;
    platform::DebugTrace("Storage: " + what + " refused: it holds a record of code " + std::to_string(*code) +
                         ", which no part holds");
    PostMode(MODE_PART_ERROR, 0);
    return true;
}

void CUnit::LoadPartProfile(const std::string& name, uint8_t option, const std::string& data) {
    if (!m_pChannel) return;
    CChannelBase& b = *m_pChannel;
    // While the held profile has data, that data is used and the argument is ignored. It is copied
    // because the slot gets a new profile below.
    const std::string kept = b.m_spPartProfile.load() ? b.m_spPartProfile->m_strData : std::string();
    if (RefusedPartData(kept.empty() ? data : kept, strivel::storage::PartKind::Part, "part profile data " + name))
        return;
    // A new profile takes the place of the old one; later changes go to copies (Amend).
    const auto profile = std::make_shared<stPartProfile>();
    // A GEN_PART_LOADED after GEN_PART_PROFILE_DATA works on the data stored by the first.
    profile->m_strData = kept.empty() ? data : kept;
    // Stored before the load option is asked, so that the later call that brings the operator's
    // choice finds the bytes here.
    b.m_spPartProfile.store(profile);
    // Refers to the profile that the local pointer keeps alive; Amend puts a copy in the slot, so
    // this reference stays valid to the end.
    const std::string& bytes = profile->m_strData;
    if (Unusable(bytes)) return PostMode(MODE_PART_ERROR, 0);

    // Bytes 0 and 1 are the version. From 1.2 on, byte 2 holds the flags and the records start at
    // 3; before that they start at 2 and the flags count as 0.
    const bool hasFlags = HasFlagByte(bytes);
    if (hasFlags && bytes.size() < 3) return PostMode(MODE_PART_ERROR, 0);
    const uint8_t flags = hasFlags ? uint8_t(bytes[2]) : 0;
    const size_t recordsAt = hasFlags ? 3 : 2;
    if ((flags & kAskLoadOption) == kAskLoadOption) {
        // Option 0 means that nothing has been chosen yet. The clients are asked, and timers,
        // curve files and histories stay untouched until the next call.
        if (option == 0) return PostRecord(std::make_shared<CObjCmdGeneric>(GEN_PART_LOADED, name));
        b.m_spPartProfile.Amend([option](stPartProfile& part) { part.m_nLoadOption = option; });
    }

    if (m_hTimerQueue)
        for (auto& timer : m_LearnTimer)
            if (timer.timer) {
                // A learn timer left running from the old part would fire during the load and put
                // its channel into the fault state.
                m_hTimerQueue->Cancel(timer.timer);
                timer.timer = 0;
            }
    DeleteCurveFiles(kAllCurveFiles);
    ClearHistories();
    m_bPartLoading = 1;
    PostRecordsFromBuffer(std::string_view(bytes).substr(recordsAt));
    // The name has to be in place before the trigger is queued, because OnLearnTrigger does
    // nothing for a part without a name.
    b.m_spPartProfile.Amend([&](stPartProfile& part) { part.m_strName = name; });
    // Queued after the part's records, so that learning is decided on the new settings.
    PostToInput(std::make_shared<CCmdBase>(CMD_LEARN_TRIGGER));
    ClearCountersOnLearning();
}

// I/O data has no flag byte in any version: the records always follow the two version bytes.
void CUnit::LoadPartIoData(const std::string& name, const std::string& data) {
    if (Unusable(data)) return PostMode(MODE_PART_ERROR, 0);
    if (RefusedPartData(data, strivel::storage::PartKind::MachineIO, "machine I/O data " + name)) return;
    PostRecordsFromBuffer(std::string_view(data).substr(2));
    if (m_pChannel) m_pChannel->m_strText = name;
    PostRecord(std::make_shared<CObjCmdGeneric>(GEN_IO_NAME, name));
    PostToInput(std::make_shared<CCmdBase>(CMD_CHANNEL_199));
}

void CUnit::StartSetupCapture(uint8_t g, uint8_t reference) {
    if (!m_pChannel || !CChannelBase::IsGroup(g)) {
        platform::DebugTrace("StartSetupCapture of group " + std::to_string(g) + " refused");
        return;
    }
    CChannelBase& b = *m_pChannel;
    // A held group starts no capture unless its input wait can be cleared.
    if (b.m_bGroupHeld[g] && !b.ClearInputWait(g)) return;
    if (reference != 0) PostSetupState(100, g);
    if (b.m_spSampleRing[g].load()) StopSetupCapture(g, false);

    // Without a device record the rate is 0 and so is the capacity. The cast keeps rates above
    // 32767 from turning negative.
    uint32_t rate = b.m_spConfigDevice.load() ? uint16_t(b.m_spConfigDevice->GetShort(1)) : 0;
    uint32_t capacity = rate * kSetupSeconds;
    // With a firing pulse the recording lasts for the pulse's value in milliseconds: 500 at a rate
    // of 2000 gives 1000 values, against 60000 for the 30 seconds without one. A negative value
    // gives 0 instead of a huge unsigned number.
    if (b.m_FiringPulseInput[g].input >= 0)
        capacity = uint32_t(std::max(0.0, b.m_FiringPulseInput[g].value / 1000.0 * rate));
    const bool distance = b.m_spConfigDistance[g].load() != nullptr;
    // Distance capture doubles both figures, so the duration stays the same: 2000 and 60000 become
    // 4000 and 120000.
    if (distance) {
        rate *= 2;
        capacity *= 2;
    }
    auto ring = std::make_shared<stSampleRing>();
    ring->m_bDistance = distance ? 1 : 0;
    ring->m_nRate = uint16_t(rate);
    ring->m_nCapacity = capacity;
    ring->m_pValues = std::make_unique<int16_t[]>(capacity);
    ring->m_nRemaining = int32_t(capacity);
    ring->m_nReference = reference;
    // The ring goes into the shared slot only when it is complete, since the device may start
    // filling it at once.
    b.m_spSampleRing[g] = std::move(ring);
}

void CUnit::StopSetupCapture(uint8_t g, bool clearFiring) {
    // A bound operation replaces everything below, including the saving of the logic state.
    if (m_Ops.StopSetupCapture) return m_Ops.StopSetupCapture(g, clearFiring);
    if (!m_pChannel || !CChannelBase::IsGroup(g)) return;
    CChannelBase& b = *m_pChannel;
    b.m_spSampleRing[g].store(nullptr);
    SetSharedByte(b.m_ChannelRec[g].rangeCode, 0);
    if (clearFiring && b.m_FiringPulseInput[g].input >= 0 && b.m_bFiringPulse2[g]) {
        b.m_bFiringPulse2[g] = 0;
        b.m_nCaptureTail[g] = 0;
    }
    SaveLogicState();
}
