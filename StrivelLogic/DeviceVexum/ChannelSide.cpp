// The driver's side of the logic's channel block.

#include "StrivelLogic/DeviceVexum/ChannelSide.h"

#include <algorithm>
#include <iterator>

#include "Shared/Channel/SampleRing.h"
#include "Shared/Contracts/ChannelBase.h"
#include "Shared/Contracts/DeviceBase.h"
#include "StrivelLogic/DeviceVexum/Device.h"

namespace {

constexpr int32_t kMaxReferences = 20;

void ApplyBoxReply(CChannelBase& b, uint8_t firmware, uint16_t sampleRate, uint8_t distanceRange, uint8_t unitMode) {
    b.m_bFixedScale = firmware == 0 ? 1 : 0;
    b.m_nSampleRate = sampleRate;
    const bool twoForce = unitMode == 2 || unitMode == 20;
    for (int c = 0; c < CChannelBase::kChannels; ++c) {
        auto time = b.m_spConfigTime[c].Amend([&](CObjConfigSCTime& t) {
            if (c == 0 || (c == 1 && twoForce)) t.SetByte(8, distanceRange);
            t.SetShort(1, int16_t(sampleRate));
        });
        if (time) b.PostToClients(RecordCommand(*time));
    }
    auto device = b.m_spConfigDevice.Amend([&](CObjConfigDevice& d) {
        d.SetByte(9, firmware);
        d.SetShort(1, int16_t(sampleRate));
    });
    if (device) b.PostToClients(RecordCommand(*device));
}

class BlockSide final : public IChannelSide {
public:
    explicit BlockSide(CDeviceBase& device) : m_device(device) {}

    uint8_t UnitMode() override {
        CChannelBase* b = Block();
        return b && b->m_spConfigDevice ? b->m_spConfigDevice->GetByte(0) : 0;
    }

    // The command loop writes what the box answered into the records.
    void OnBoxReply(uint8_t firmware, uint16_t sampleRate, uint8_t distanceRange, uint8_t unitMode) override {
        CChannelBase* b = Block();
        if (!b) return;
        HandToCommandLoop(m_device.m_pqCommands, *b, [=](CChannelBase& block) {
            ApplyBoxReply(block, firmware, sampleRate, distanceRange, unitMode);
        });
    }

    // Inversion, clamp times and gains from the capture records of channels 0
    // and 1 and the device record; each step only with its record.
    void LoadCaptureSettings(stDaqConfigBlock& block, uint8_t unitMode) override {
        CChannelBase* b = Block();
        if (!b) return;
        const bool twoForce = unitMode == 2 || unitMode == 20;
        const std::shared_ptr<CObjConfigSC> time[2] = {b->m_spConfigTime[0].load(), b->m_spConfigTime[1].load()};
        const std::shared_ptr<CObjConfigSC> distance[2] = {b->m_spConfigDistance[0].load(), b->m_spConfigDistance[1].load()};
        // The inversion bit is set for a signal that is not inverted.
        for (const auto* records : {time, distance}) {
            if (records[0]) block.inverted = records[0]->GetByte(4) == 0 ? 1 : 0;
            if (twoForce && records[1] && records[1]->GetByte(4) == 0) block.inverted |= 2;
        }
        for (int adc = 0; adc < 2; ++adc) {
            const uint8_t bit = uint8_t(1 << adc);
            const bool dc = (time[adc] && (time[adc]->GetByte(7) & bit)) ||
                            (distance[adc] && (distance[adc]->GetByte(7) & bit));
            block.clampTime[adc] = dc ? 10 : 25;
        }
        if (auto device = b->m_spConfigDevice.load()) {
            block.gain[0] = device->GetByte(20);
            block.gain[1] = device->GetByte(21);
        }
    }

    // The record's eight error counters are its shorts of the codes that count;
    // the command loop counts.
    void CountDeviceError(int counter) override {
        CChannelBase* b = Block();
        if (!b) return;
        HandToCommandLoop(m_device.m_pqCommands, *b, [counter](CChannelBase& block) {
            static constexpr uint8_t kCounterShort[] = {10, 11, 12, 13, 20, 21, 22, 30};
            auto device = block.m_spConfigDevice.Amend([counter](CObjConfigDevice& d) {
                if (counter < 1 || counter > int(std::size(kCounterShort))) return;
                const uint8_t id = kCounterShort[counter - 1];
                d.SetShort(id, int16_t(uint16_t(d.GetShort(id)) + 1));
            });
            if (device) block.PostToClients(RecordCommand(*device));
        });
    }

    // Group g's set-up capture ring (made by the logic for one recording): it
    // takes values while its free count lasts, never past its buffer.
    bool RingWritable(int g) override {
        const std::shared_ptr<stSampleRing> ring = Ring(g);
        return ring && HasRoom(*ring);
    }
    // Open while the group has no firing input, or once the input's pulse came.
    bool RingRecording(int g) override {
        CChannelBase* b = Block();
        return b && CChannelBase::IsGroup(g) && (b->m_FiringPulseInput[g].input < 0 || b->m_bFiringPulse2[g] != 0);
    }
    bool RingDistance(int g) override {
        const std::shared_ptr<stSampleRing> ring = Ring(g);
        return ring && ring->m_bDistance != 0;
    }
    // Writes at the ring's position, moves it on and lowers the free count.
    void RingPut(int g, int16_t value) override {
        const std::shared_ptr<stSampleRing> ring = Ring(g);
        if (!ring || !HasRoom(*ring)) return;
        const int32_t at = ring->m_nCount.load();
        ring->m_pValues[size_t(at)] = value;
        ring->m_nCount.store(at + 1);
        ring->m_nRemaining.fetch_sub(1);
    }
    bool HasDistanceCapture() override {
        CChannelBase* b = Block();
        return b && bool(b->m_spConfigDistance[0]);
    }

    stPointStreamRequest* PointStream() override {
        CChannelBase* b = Block();
        // Held until the next call, so a release by the logic meanwhile frees nothing in use.
        m_stream = b ? b->m_spAuxObject.load() : nullptr;
        return m_stream.get();
    }

    uint8_t MeasureMode() override {
        CChannelBase* b = Block();
        return b ? uint8_t(b->m_nMeasureMode[0]) : 0;
    }

    bool DisplayScale(double& scale) override {
        CChannelBase* b = Block();
        auto gui = b ? b->m_spConfigGUI[0].load() : nullptr;
        if (!gui) return false;
        scale = gui->GetDouble(0);
        return true;
    }

    bool BothGroupsDistance() override {
        CChannelBase* b = Block();
        return b && b->m_bDistanceActive[0] != 0 && b->m_bDistanceActive[1] != 0;
    }

    // The device hands its inverted input bits: a set bit is a low line.
    bool SelectReference(uint16_t invertedBits) override {
        CChannelBase* b = Block();
        // Only the multi-reference mode with a BCD input selects by the inputs.
        if (!b || !b->m_bMultiReference || b->m_nBcdInput == CChannelBase::kNoInput) return false;
        auto inputs = b->m_spMachineInputs.load();
        if (!inputs) return false;
        uint8_t active = 0;
        for (int k = 0; k < CChannelBase::kInputs; ++k) {
            const bool low = (invertedBits >> k) & 1;
            if (low == (inputs->Logic(k) == 1)) active |= uint8_t(1 << k);
        }
        return SelectBcdReference(*b, active);
    }

    void OnUnitModeServed(uint8_t /*unitMode*/, bool served) override {
        CChannelBase* b = Block();
        if (!b) return;
        if (served) {
            if (b->m_nDeviceStartFault == CChannelBase::kDeviceUnitModeRefused) b->m_nDeviceStartFault = 0;
            return;
        }
        b->m_nDeviceStartFault = CChannelBase::kDeviceUnitModeRefused;
        b->PostToClients(ModeNotice(uint8_t(MODE_DEVICE_START_FAILED - 1 + CChannelBase::kDeviceUnitModeRefused), 0));
    }

    void PushOutA(CmdPtr cmd) override {
        CChannelBase* b = Block();
        if (b && b->m_pqOutA && cmd) b->m_pqOutA->enqueue(std::move(cmd));
    }

    void PostToClients(CmdPtr cmd) override {
        if (CChannelBase* b = Block()) b->PostToClients(std::move(cmd));
    }

private:
    CChannelBase* Block() const { return m_device.m_pChannel; }
    std::shared_ptr<stSampleRing> Ring(int g) const {
        CChannelBase* b = Block();
        return b && CChannelBase::IsGroup(g) ? b->m_spSampleRing[g].load() : nullptr;
    }
    static bool HasRoom(const stSampleRing& ring) {
        const int32_t at = ring.m_nCount.load();
        return ring.m_pValues && ring.m_nRemaining > 0 && at >= 0 && uint32_t(at) < ring.m_nCapacity;
    }

    CDeviceBase& m_device;
    std::shared_ptr<stPointStreamRequest> m_stream;
};

}  // namespace

std::unique_ptr<IChannelSide> MakeBlockSide(CDeviceBase& device) { return std::make_unique<BlockSide>(device); }

bool SelectBcdReference(CChannelBase& b, uint8_t active) {
    auto inputs = b.m_spMachineInputs.load();
    if (!b.m_bMultiReference || b.m_nBcdInput == CChannelBase::kNoInput || !inputs) return false;
    int32_t value = 0;
    for (int k = 0; k < CChannelBase::kInputs; ++k) {
        const uint32_t function = inputs->Function(k);
        if (function >= MI_IN_BCD1 && function <= MI_IN_BCD3 && ((active >> k) & 1))
            value += 1 << (function - MI_IN_BCD1);
    }
    if (value == b.m_nCurReference[0]) return false;
    if (b.m_bSeqLearning[0] && b.m_nRefCount[0] < value + 1) b.m_nRefCount[0] = std::min(value + 1, kMaxReferences);
    if (value >= b.m_nRefCount[0]) return false;
    b.m_nCurReference[0] = value;
    return b.m_FiringPulseInput[0].input < 0;
}
