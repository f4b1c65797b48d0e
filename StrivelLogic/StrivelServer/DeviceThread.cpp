// The device thread: the pump from the acquisition device to the groups'
// point queues. Each pass lets the device decode what the box has sent, tells
// the clients of connection changes, and shares the batch of values among the
// channel groups by the unit mode's sample layout.

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "Platform/Trace.h"
#include "Shared/Channel/SampleRing.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/DeviceBase.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Settings/SettingsKeys.h"
#include "StrivelLogic/StrivelServer/SampleLayout.h"
#include "StrivelLogic/StrivelServer/Unit.h"

using namespace std::chrono_literals;

namespace {

// The device's sensor states that mean "not connected"; other values are only stored.
bool IsDisconnectedState(int32_t s) { return s == 1 || s == 2 || s == 128; }

void Take(SampleLayout& layout, int g, std::initializer_list<uint8_t> offsets) {
    auto& slice = layout.group[size_t(g)];
    slice.count = 0;
    for (uint8_t o : offsets) slice.offset[slice.count++] = o;
}

// The first odd index whose value reaches the level: the stroke's first distance.
int32_t FirstDistanceAtLeast(const stSampleRing& ring, int32_t count, int32_t level) {
    for (int32_t i = 1; i < count; i += 2)
        if (ring.m_pValues[size_t(i)] >= level) return i;
    return 0;
}

}  // namespace

SampleLayout ChooseSampleLayout(const SampleLayoutInputs& in) {
    SampleLayout l;
    const uint8_t m = in.unitMode;
    if ((m == 1 || m == 10 || m == 21) && in.measureMode0 == 2) {
        l.row = LayoutRow::DistancePairs;
        l.frame = 2;
        Take(l, 0, {0, 1});
    } else if (m == 1 || m == 3 || m == 10 || m == 21) {
        l.row = LayoutRow::TimeSingle;
        l.frame = 2;
        Take(l, 0, {uint8_t(in.inputType[0] && in.hardware == 0 ? 1 : 0)});
    } else if (m == 20 || (m == 2 && in.hardware == 2 && in.fastBoxLink)) {
        // At 921,600 baud the box sends ADC 1 and ADC 2 only: the two-value row below.
        l.row = LayoutRow::FourValues;
        l.frame = 4;
        if (in.configDistance[0]) Take(l, 0, {0, 1});
        else Take(l, 0, {uint8_t(in.inputType[0] && in.hardware != 1 ? 1 : 0)});
        if (in.configDistance[1]) Take(l, 1, {2, 3});
        else Take(l, 1, {uint8_t(in.inputType[1] && in.hardware != 1 ? 3 : 2)});
    } else if (m == 2 || m == 12) {
        l.row = LayoutRow::TwoValues;
        l.frame = 2;
        Take(l, 0, {0});
        Take(l, 1, {1});
    } else if (m == 11) {
        l.row = LayoutRow::OneValue;
        // The maker's box samples the distance converter beside the force in
        // this unit mode: its frames are (force, distance) and only the force is the curve's.
        l.frame = in.hardware == 2 ? 2 : 1;
        Take(l, 0, {0});
    } else if (m == 22 && in.distanceActive[0] == in.distanceActive[1]) {
        l.row = LayoutRow::Mode22Two;
        l.frame = 2;
        Take(l, 0, {0});
        Take(l, 1, {1});
    } else if (m == 22) {
        l.row = LayoutRow::Mode22Three;
        l.frame = 3;
        if (in.distanceActive[0]) {
            Take(l, 0, {0, 1});
            Take(l, 1, {2});
        } else {
            Take(l, 0, {0});
            Take(l, 1, {1, 2});
        }
    }
    return l;
}

void CUnit::DeviceThread() {
    // The thread's own place in each group's queue, for the push of every
    // batch; the queues are replaced only once this thread has ended.
    std::optional<moodycamel::ProducerToken> tokens[kGroups];
    for (int g = 0; g < kGroups; ++g) tokens[g].emplace(m_qPoints[g]);
    m_pPointTokens = tokens;
    while (!m_bStop) DevicePass();
    m_pPointTokens = nullptr;
}

void CUnit::DevicePass() {
    CDeviceBase* device = m_pDevice.get();
    if (!device) {
        // Nothing paces the loop without a device; a short sleep keeps it from spinning a core.
        std::this_thread::sleep_for(5ms);
        return;
    }
    if (!m_bStop) device->Process();
    CChannelBase* block = m_pChannel.get();
    if (!block) return;
    ReportConnections(*device, *block);
    if (device->m_bNotStarted) return;

    if (block->m_bLearnAllRequest) {
        block->m_bLearnAllRequest = 0;
        PostRecord(std::make_shared<CObjCmdGeneric>(GEN_RESET_FAULTS));
    }
    WatchDistanceCapture(*device, *block);
    DeliverBatch(*device, *block);
}

void CUnit::ReportConnections(const CDeviceBase& device, CChannelBase& block) {
    const int groups = std::min<int>(block.m_nGroups, kGroups);
    for (int g = 0; g < groups; ++g) {
        const int32_t s = device.m_bSensorMissing[g];
        if (s == block.m_nDeviceState[g]) continue;
        block.m_nDeviceState[g] = s;
        const bool connected = s == 0;
        if (!connected && !IsDisconnectedState(s)) continue;
        PostMode(connected ? MODE_LOGIC_CONNECTED : MODE_LOGIC_DISCONNECTED, uint8_t(g));
        const int32_t unitMode = block.m_nBlockUnitMode;
        if (block.m_ChannelRec[g].learningState != 0 && unitMode != 11 && unitMode != 12)
            PostMode(MODE_LEARNING, uint8_t(g));
        platform::DebugTrace(connected ? "Logic Connected" : "Logic Disconnected");
    }
}

void CUnit::ReportCaptureProgress(const stSampleRing& ring, uint8_t group) {
    if (ring.m_nRate == 0) return;  // a ring without a rate has no progress to tell
    const int32_t p = ring.m_nCount / int32_t(ring.m_nRate);
    if (p != ring.m_nProgress) PostSetupState(uint8_t(p + 100), group);
}

// Group 0's distance recording is evaluated here, between batches, because
// the device takes its values into the ring instead of handing them over.
void CUnit::WatchDistanceCapture(CDeviceBase& device, CChannelBase& block) {
    if (device.m_nSampleCount != 0 || !block.m_spConfigDistance[0]) return;
    const std::shared_ptr<stSampleRing> ring = block.m_spSampleRing[0].load();
    if (!ring || !ring->m_bDistance) return;
    const int32_t count = std::clamp<int32_t>(ring->m_nCount, 0, int32_t(ring->m_nCapacity));
    if (count == ring->m_nLastCount) return;

    if (ring->m_nRemaining == 0) {
        const bool ok = EvaluateSetupCapture(0);
        StopSetupCapture(0, false);
        if (!ok) block.m_bGroupHeld[0] = 1;
    } else {
        ReportCaptureProgress(*ring, 0);
        if (count > 1 && ring->m_pValues) {
            if (ring->m_nStart == 0) ring->m_nStart = FirstDistanceAtLeast(*ring, count, ring->m_pValues[1] + 600);
            if (ring->m_nStart > 0 && EvaluateSetupCapture(0)) {
                StopSetupCapture(0, false);
                device.m_nSampleCount = 0;
            }
        }
    }
    if (const std::shared_ptr<stSampleRing> still = block.m_spSampleRing[0].load()) still->m_nLastCount = still->m_nCount;
}

void CUnit::DeliverBatch(CDeviceBase& device, CChannelBase& block) {
    // Values the device took for a stream or a capture are a gap in every group's values.
    if (std::exchange(device.m_bValuesDiverted, uint8_t(0)))
        for (bool& held : m_bValuesHeldBack) held = true;
    SampleLayoutInputs in;
    in.unitMode = m_nUnitMode;
    in.hardware = m_nHardware;
    in.fastBoxLink = m_nBoxBaud > strivel::settings::kVexumBaudRate.defaultValue;
    in.measureMode0 = block.m_nMeasureMode[0];
    for (int i = 0; i < 2; ++i) {
        in.inputType[i] = m_nInputType[i];
        in.configDistance[i] = bool(block.m_spConfigDistance[i]);
        in.distanceActive[i] = block.m_bDistanceActive[i] != 0;
    }
    const SampleLayout layout = ChooseSampleLayout(in);
    if (layout.row == LayoutRow::None) return;

    // The device never leaves more than its buffer holds; a count beyond it is not read.
    const int n = std::clamp<int>(device.m_nSampleCount, 0, kDeviceSampleCapacity);
    const int frames = n / layout.frame;
    const int clampStep = layout.PerGroupRow() ? layout.ValuesOf(0, n) : frames;
    std::shared_ptr<CObjConfigMachineInputs> inputs;  // read only while a clamp countdown runs

    for (int g = 0; g < kGroups; ++g) {
        const SampleLayout::Slice& slice = layout.group[size_t(g)];
        if (slice.count == 0) continue;
        const bool sensor = device.m_bSensorConnected[g] != 0;
        const bool voltage = g < 2 && device.m_nInputType[g] != 0;

        const bool clampCounts = sensor || (layout.PerGroupRow() && voltage);
        const auto pulseInput = [&] {
            if (!inputs) inputs = block.m_spMachineInputs.load();
            return inputs && inputs->GetByte(uint8_t(20 + g)) != 0 && m_nHardware >= 2;
        };
        if (m_nClampCountdown[g] > 0 && clampCounts && !pulseInput()) {
            if (m_nClampCountdown[g].fetch_sub(clampStep) - clampStep < 1) {
                m_nClampCountdown[g] = -1;
                device.PulseAutoClamp(g, 50);
            }
        }

        bool connected = sensor;
        if (layout.TimeRow() && m_nInputType[0]) connected = true;
        if (layout.PerGroupRow() && voltage) connected = true;
        const bool firingOk = layout.row == LayoutRow::FourValues || block.m_FiringPulseInput[g].input < 0 ||
                              block.m_bFiringPulse2[g] != 0;
        if (n > 0 && connected && !block.m_bGroupHeld[g] && firingOk) {
            const int count = frames * slice.count;
            if (count == 0) continue;
            auto batch = std::make_shared<stReadData>();
            batch->pValues.reset(new double[size_t(count)]);
            batch->nCount = count;
            double* out = batch->pValues.get();
            for (int f = 0; f < frames; ++f)
                for (int k = 0; k < slice.count; ++k) *out++ = device.m_dSamples[f * layout.frame + slice.offset[k]];
            batch->afterGap = std::exchange(m_bValuesHeldBack[g], false);
            if (m_pPointTokens) m_qPoints[g].enqueue(*m_pPointTokens[g], std::move(batch));
            else m_qPoints[g].enqueue(std::move(batch));
            continue;
        }
        // A held group's values go nowhere: a stroke under way when the hold
        // ends must not be taken for one that starts there.
        if (n > 0 && connected && block.m_bGroupHeld[g]) m_bValuesHeldBack[g] = true;
        const std::shared_ptr<stSampleRing> ring = block.m_spSampleRing[g].load();
        if (ring && ((layout.TimeRow() && !sensor) || layout.PerGroupRow())) ReportCaptureProgress(*ring, uint8_t(g));
    }
}
