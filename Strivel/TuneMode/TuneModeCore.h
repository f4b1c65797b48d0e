#pragma once

// What the real-time mode screen does, without its widgets: the records it
// sends to the unit, how the unit's sample blocks are read and dealt out to
// the live captures of the channels, when a capture is finished, and the
// screen's CSV export and entry-box rounding. The screen (DlgTuneMode) runs
// all of this on its GUI thread; its worker only takes commands off the
// document's held-back queue and hands them over.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Shared/Cmd/CmdBase.h"
#include "Shared/Records/ObjRTGeneric.h"
#include "Strivel/RealTimeCapture/CaptureStore.h"

namespace tunemode {

inline constexpr uint8_t kStartStopKind = 2;
inline constexpr uint8_t kPassOutputKind = 3;
inline constexpr uint8_t kModeNewCurve = 80;  // the unit starts a new curve during a continuous capture

// Plots (and channels) a machine type shows: 2 for types 2, 12, 20, 22; 3 for type 3; else 1.
int PlotCount(uint8_t unitMode);

// The values each channel takes from one frame of a sample block: the first
// channel one, or two (force, distance) for types 1, 10, 20 and type 2 with
// unit setting 2 equal to 2; the second channel likewise for types 10, 20
// and type 2 with setting 2; the third channel one.
std::array<int, kRTChannels> ValuesPerFrame(uint8_t unitMode, uint8_t unitSetting2);

// The 40 data bytes of the "Start" record: u16 sample time in ms, u8
// continuous, u16 sample rate, u16 trigger in tenths of a per cent, u8 the
// first channel's view mode (little-endian).
std::array<uint8_t, CObjRTGeneric::kDataSize> StartPayload(int16_t seconds, bool continuous, uint16_t sampleRate,
                                                            double triggerPercent, uint8_t viewMode);
// A record of `kind` with `payload` for the unit (record index 0).
std::unique_ptr<CObjRTGeneric> MakeRecord(uint8_t kind, const std::array<uint8_t, CObjRTGeneric::kDataSize>& payload = {});

// One block of a sample-block command: the machine inputs and the values.
struct SampleBlock {
    uint8_t inputs = 0;
    std::vector<int16_t> values;
};
// The blocks of a CMD_SAMPLE_BLOCK payload (byte 0 the acquisition mode,
// then blocks of u8 inputs, u16 big-endian count, count little-endian i16).
// A block whose count runs past the data ends the reading; what came before
// it is kept.
std::vector<SampleBlock> ParseSampleBlocks(std::span<const uint8_t> data);

using LiveCaptures = std::array<std::shared_ptr<RTCurveData>, kRTChannels>;

// A new empty live capture for `seconds` at `sampleRate` values per second.
std::shared_ptr<RTCurveData> NewLiveCapture(int16_t seconds, uint16_t sampleRate);
// Deals one block out to the live captures of the first `plots` channels;
// values past a capture's capacity are dropped. Every capture with a
// capacity gets an input run ending at its new count.
void DealBlock(const SampleBlock& block, int plots, const std::array<int, kRTChannels>& perFrame, LiveCaptures& live);
bool IsFull(const RTCurveData* capture);

// "Force, Distance" and one row "\n%.3f,%.3f" per value pair, in volts.
std::string CsvExport(const RTCurveData& capture);

// An entry-box value clamped to [min, max] and written with one decimal
// ("%.1f") or none ("%.0f").
std::string ClampedEntry(double value, double min, double max, bool oneDecimal);

// The screen's state machine over the store and the unit's commands.
class CTuneModeController {
public:
    struct Hooks {
        std::function<void(std::unique_ptr<CObjRTGeneric>)> send;  // to the host view
        std::function<void()> finished;     // a capture ended: buttons back to idle
        std::function<void()> redraw;       // the current plot shows new values
        std::function<void(const std::string&)> trace;
    };

    CTuneModeController(std::shared_ptr<CRTCurves> store, Hooks hooks);

    // Before use: the host's fields.
    void Configure(uint8_t unitMode, uint8_t unitSetting2, bool locked);

    int16_t m_nSampleTime = 3;     // seconds, 1 to 60
    double m_dTriggerPercent = 0;  // 0 to 99.9
    uint16_t m_nSampleRate = 40000;
    std::array<uint8_t, kRTChannels> m_nViewMode{};
    uint8_t m_nCurrentPlot = 0;
    uint8_t m_bContinuous = 0;

    // "Start": new live captures, the start record to the unit.
    void Start();
    // "Stop": the all-zero start record; the screen stays busy until the unit reports the end.
    void Stop();
    // "Clear": a fresh store, no live captures.
    void Clear();
    // Closing: a continuous capture still running is stopped on the unit.
    void Close();
    // A store read from a file takes the place of the shown one.
    void UseStore(std::shared_ptr<CRTCurves> store);
    // A command the unit sent, on the GUI thread.
    void OnCommand(const CCmdBase& cmd);

    bool ContinuousRunning() const { return m_bContinuousRunning != 0; }
    bool Capturing() const { return m_bCapturing; }
    const LiveCaptures& Live() const { return m_Live; }
    std::shared_ptr<CRTCurves> Store() const { return m_spStore; }
    // The store the plots show, replaced on a new continuous capture or Clear.
    std::function<void(std::shared_ptr<CRTCurves>)> m_fnStoreReplaced;

private:
    void NewLiveCaptures();
    void ReplaceStore();
    void OnSamples(const CCmdBase& cmd);
    void OnRealTimeRecord(const CCmdBase& cmd);
    void Finish();

    std::shared_ptr<CRTCurves> m_spStore;
    Hooks m_Hooks;
    LiveCaptures m_Live;
    uint8_t m_nUnitMode = 0;
    uint8_t m_nUnitSetting2 = 0;
    int m_nPlots = 1;
    std::array<int, kRTChannels> m_PerFrame{1, 1, 1};
    bool m_bLocked = false;
    bool m_bCapturing = false;
    uint8_t m_bContinuousRunning = 0;
    // The unit's answer to the opening has not come yet / a capture was started before it came.
    bool m_bOpeningStatusAwaited = true;
    bool m_bStartedBeforeStatus = false;
};

}  // namespace tunemode
