/*
 * Turns the screen's settings into records for the unit and the unit's commands into curve data.
 * Configure fixes the plot count and frame layout; Start, or a record from the unit, puts fresh
 * captures both in m_Live and in the store. Sample payloads then pass from OnCommand through
 * ParseSampleBlocks to DealBlock, which fills the m_Live captures. A timed capture ends when the
 * shown channel is full or the unit reports it, and both ways lead through Finish. The controller
 * takes no lock, so its calls belong on one thread.
 */
#include "Strivel/TuneMode/TuneModeCore.h"

#include <algorithm>
#include <cstdio>

#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"

namespace tunemode {

int PlotCount(uint8_t unitMode) {
    switch (unitMode) {
    case 2: case 12: case 20: case 22: return 2;
    case 3: return 3;
    default: return 1;
    }
}

std::array<int, kRTChannels> ValuesPerFrame(uint8_t unitMode, uint8_t unitSetting2) {
    const bool pairedType2 = unitMode == 2 && unitSetting2 == 2;
    const bool first = unitMode == 1 || unitMode == 10 || unitMode == 20 || pairedType2;
    const bool second = unitMode == 10 || unitMode == 20 || pairedType2;
    return {first ? 2 : 1, second ? 2 : 1, 1};
}

std::array<uint8_t, CObjRTGeneric::kDataSize> StartPayload(int16_t seconds, bool continuous, uint16_t sampleRate,
                                                            double triggerPercent, uint8_t viewMode) {
    std::array<uint8_t, CObjRTGeneric::kDataSize> p{};
    // Holds up to 65 seconds; a longer time would wrap in 16 bits. 60 s gives 60000, sent as 60
    // EA.
    const auto ms = uint16_t(seconds * 1000);
    // The cast truncates, so the small addend keeps a product just under a whole number from
    // losing a tenth; 12.3 gives 123.
    const auto tenths = uint16_t(int32_t(triggerPercent * 10.0 + 1e-9));
    p[0] = uint8_t(ms);
    p[1] = uint8_t(ms >> 8);
    p[2] = continuous ? 1 : 0;
    p[3] = uint8_t(sampleRate);
    p[4] = uint8_t(sampleRate >> 8);
    p[5] = uint8_t(tenths);
    p[6] = uint8_t(tenths >> 8);
    p[7] = viewMode;
    return p;
}

std::unique_ptr<CObjRTGeneric> MakeRecord(uint8_t kind, const std::array<uint8_t, CObjRTGeneric::kDataSize>& payload) {
    auto r = std::make_unique<CObjRTGeneric>(kind);
    r->m_nIndex = 0;
    r->m_Data = payload;
    return r;
}

// Positions are size_t and every count is checked against what remains, so
// a large block never wraps and a short one never reads past the data.
std::vector<SampleBlock> ParseSampleBlocks(std::span<const uint8_t> data) {
    std::vector<SampleBlock> blocks;
    if (data.size() < 2) return blocks;
    // The size check above keeps subspan(1) inside the data. Payload 00 0F 00 02 01 00 FF FF gives
    // one block with inputs 0x0F and values 1 and -1.
    strivel::ByteReader in(data.subspan(1));
    while (in.Remaining() > 0) {
        const auto inputs = in.U8();
        const auto count = in.U16BE();
        if (!inputs || !count || in.Remaining() < size_t(*count) * 2) break;
        SampleBlock b;
        b.inputs = *inputs;
        b.values.reserve(*count);
        for (uint16_t k = 0; k < *count; ++k) b.values.push_back(*in.I16LE());
        blocks.push_back(std::move(b));
    }
    return blocks;
}

std::shared_ptr<RTCurveData> NewLiveCapture(int16_t seconds, uint16_t sampleRate) {
    auto c = std::make_shared<RTCurveData>();
    // A negative time gives capacity 0, and the largest inputs, 32767 times 65535, still fit 32
    // bits. 3 s at 200 make 600 values.
    c->m_nCapacity = uint32_t(std::max<int32_t>(seconds, 0)) * sampleRate;
    c->m_Values.reserve(c->m_nCapacity);
    return c;
}

bool IsFull(const RTCurveData* capture) { return capture && capture->Count() >= capture->m_nCapacity; }

// perFrame needs a positive entry among the first plots channels, or pos would never advance. With
// two plots and {2, 2}, eight values 0 to 7 give 0, 1, 4, 5 to the first channel and 2, 3, 6, 7 to
// the second.
void DealBlock(const SampleBlock& block, int plots, const std::array<int, kRTChannels>& perFrame, LiveCaptures& live) {
    plots = std::clamp(plots, 1, int(kRTChannels));
    const size_t count = block.values.size();
    const size_t share = count / size_t(plots);
    // What each channel may still take: its share, cut to the free space.
    std::array<size_t, kRTChannels> room{};
    for (int c = 0; c < plots; ++c) {
        if (!live[size_t(c)]) break;
        const RTCurveData& d = *live[size_t(c)];
        const size_t free = d.m_nCapacity > d.Count() ? d.m_nCapacity - d.Count() : 0;
        room[size_t(c)] = std::min(share, free);
    }
    // Frame by frame: each channel takes its values in turn.
    std::array<size_t, kRTChannels> taken{};
    size_t pos = 0;
    while (pos < count) {
        for (int c = 0; c < plots && pos < count; ++c) {
            for (int v = 0; v < perFrame[size_t(c)] && pos < count; ++v, ++pos) {
                RTCurveData* d = live[size_t(c)].get();
                // A value without room is skipped but still counted in pos, which keeps later
                // values on their own channels.
                if (!d || taken[size_t(c)] >= room[size_t(c)]) continue;
                d->m_Values.push_back(block.values[pos]);
                ++taken[size_t(c)];
            }
        }
    }
    for (int c = 0; c < plots; ++c) {
        RTCurveData* d = live[size_t(c)].get();
        // A full capture gets a run too: 200-value blocks into 600 places end runs at 200, 400,
        // 600 and again 600.
        if (d && d->m_nCapacity > 0) d->m_InputRuns.push_back({d->Count(), block.inputs});
    }
}

std::string CsvExport(const RTCurveData& capture) {
    std::string out = "Force, Distance";
    char row[64];
    // Testing i + 1 leaves out an unpaired last value and gives only the heading for an empty
    // capture. The pair 1500, -250 becomes 1.500,-0.250.
    for (uint32_t i = 0; i + 1 < capture.Count(); i += 2) {
        std::snprintf(row, sizeof row, "\n%.3f,%.3f", capture.m_Values[i] / 1000.0, capture.m_Values[i + 1] / 1000.0);
        out += row;
    }
    return out;
}

std::string ClampedEntry(double value, double min, double max, bool oneDecimal) {
    value = std::clamp(value, min, max);
    char text[32];
    std::snprintf(text, sizeof text, oneDecimal ? "%.1f" : "%.0f", value);
    return text;
}

// ---- the controller ---------------------------------------------------------------------

CTuneModeController::CTuneModeController(std::shared_ptr<CRTCurves> store, Hooks hooks)
    : m_spStore(std::move(store)), m_Hooks(std::move(hooks)) {
    if (!m_spStore) m_spStore = std::make_shared<CRTCurves>();
}

void CTuneModeController::Configure(uint8_t unitMode, uint8_t unitSetting2, bool locked) {
    m_nUnitMode = unitMode;
    m_nUnitSetting2 = unitSetting2;
    m_nPlots = PlotCount(unitMode);
    m_PerFrame = ValuesPerFrame(unitMode, unitSetting2);
    m_bLocked = locked;
}

// Leaves m_Live pointing at captures of the old store, so each caller must refill or reset it
// afterwards.
void CTuneModeController::ReplaceStore() {
    m_spStore = std::make_shared<CRTCurves>();
    if (m_fnStoreReplaced) m_fnStoreReplaced(m_spStore);
}

void CTuneModeController::UseStore(std::shared_ptr<CRTCurves> store) {
    if (!store) return;
    m_spStore = std::move(store);
    // With no live captures, late sample blocks cannot write into the loaded curves.
    for (auto& c : m_Live) c.reset();
    if (m_fnStoreReplaced) m_fnStoreReplaced(m_spStore);
}

void CTuneModeController::NewLiveCaptures() {
    for (size_t c = 0; c < kRTChannels; ++c) {
        m_Live[c] = NewLiveCapture(m_nSampleTime, m_nSampleRate);
        m_spStore->Append(c, m_Live[c]);
    }
}

void CTuneModeController::Start() {
    if (m_bContinuous) {
        m_bContinuousRunning = 1;
        // The store is replaced before NewLiveCaptures so the new captures land in it; a timed
        // start keeps the earlier captures.
        ReplaceStore();
        if (m_Hooks.redraw) m_Hooks.redraw();
    }
    NewLiveCaptures();
    m_bCapturing = true;
    if (m_bOpeningStatusAwaited) m_bStartedBeforeStatus = true;
    if (m_Hooks.send)
        m_Hooks.send(MakeRecord(kStartStopKind, StartPayload(m_nSampleTime, m_bContinuous != 0, m_nSampleRate,
                                                             m_dTriggerPercent, m_nViewMode[0])));
}

void CTuneModeController::Stop() {
    if (m_Hooks.send) m_Hooks.send(MakeRecord(kStartStopKind));
    // Keeps Close from sending a second stop record.
    if (m_bContinuous) m_bContinuousRunning = 0;
}

void CTuneModeController::Clear() {
    ReplaceStore();
    for (auto& c : m_Live) c.reset();
}

void CTuneModeController::Close() {
    if (!m_bContinuousRunning) return;
    if (m_Hooks.send) m_Hooks.send(MakeRecord(kStartStopKind));
    m_bContinuousRunning = 0;
}

void CTuneModeController::OnCommand(const CCmdBase& cmd) {
    switch (cmd.Code()) {
    case CMD_SAMPLE_BLOCK: return OnSamples(cmd);
    case CMD_MODE:
        if (cmd.Payload().size() >= 1 && cmd.Payload()[0] == kModeNewCurve) {
            ReplaceStore();
            NewLiveCaptures();
            if (m_Hooks.trace) m_Hooks.trace("New Curve");
        }
        return;
    case CMD_RT_GENERIC: return OnRealTimeRecord(cmd);
    default: return;
    }
}

void CTuneModeController::OnSamples(const CCmdBase& cmd) {
    const std::vector<SampleBlock> blocks = ParseSampleBlocks(cmd.Payload());
    if (blocks.empty()) return;
    for (const SampleBlock& b : blocks) DealBlock(b, m_nPlots, m_PerFrame, m_Live);
    if (m_Hooks.redraw) m_Hooks.redraw();
    const size_t current = std::min<size_t>(m_nCurrentPlot, kRTChannels - 1);
    // Only the shown channel decides the end, and m_bCapturing keeps later blocks from finishing
    // the capture twice.
    if (!m_bContinuous && m_bCapturing && IsFull(m_Live[current].get())) Finish();
}

void CTuneModeController::OnRealTimeRecord(const CCmdBase& cmd) {
    const auto d = cmd.Payload();
    if (d.empty()) return;
    if (d[0] == 1) {
        // The unit answers the screen's opening with one status record. It
        // can arrive after "Start" was pressed; it then tells of the unit as
        // it was before that capture and must not end it.
        const bool status = d.size() >= 3 && d[2] == 1;
        // Read before the flag falls, so only the first status record can count as the opening
        // answer.
        const bool openingAnswer = status && m_bOpeningStatusAwaited;
        if (status) m_bOpeningStatusAwaited = false;
        if (openingAnswer && m_bStartedBeforeStatus) return;
        if (d.size() >= 4 && d[3] == 0) Finish();
        return;
    }
    // From byte 3 on, a started record is laid out as StartPayload writes it, so its continuous
    // flag is byte 5.
    if (d[0] != 2) return;
    if (m_Live[0]) {
        NewLiveCaptures();
        return;
    }
    // A capture another client started.
    m_bContinuous = (d.size() >= 6 && d[5] != 0) ? 1 : 0;
    if (m_bContinuous) {
        m_bContinuousRunning = 1;
        ReplaceStore();
    }
    NewLiveCaptures();
    m_bCapturing = true;
    if (m_bContinuous && m_Hooks.redraw) m_Hooks.redraw();
}

void CTuneModeController::Finish() {
    // Lowered before the hook runs, so the hook already sees Capturing() as false.
    m_bCapturing = false;
    if (m_Live[0]) m_Live[0]->ComputeExtremes();
    if (m_Hooks.finished) m_Hooks.finished();
}

}  // namespace tunemode
