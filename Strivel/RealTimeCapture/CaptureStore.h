#pragma once

// The real-time capture store shared by the live playback player and the
// real-time mode screen: the captures of up to three channels, each a run of
// 16-bit signed millivolt values with its traces interleaved value by value
// (even indexes the first trace, odd indexes the second), the machine inputs
// as runs, and five marker pairs. Every value index here counts interleaved
// values, not time steps.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Bytes.h"

inline constexpr size_t kRTChannels = 3;
inline constexpr size_t kRTMarkers = 10;
inline constexpr uint8_t kRTCurveFormat = 14;  // the layout the writer produces

// The inputs while a capture ran: this run holds from the previous run's end
// (or 0) up to `m_nEnd`. Bit k is input k+1, stored inverted (0 = active).
struct stRTInputRun {
    uint32_t m_nEnd = 0;
    uint8_t m_nBits = 0;
    bool operator==(const stRTInputRun&) const = default;
};

// One capture.
struct RTCurveData {
    RTCurveData() { m_Markers.fill(-1); }

    uint32_t Count() const { return uint32_t(m_Values.size()); }
    // Maxima to -32768, minima to 32767, then every value by its parity.
    void ComputeExtremes();

    uint32_t m_nCapacity = 0;       // values the capture was made for (at least Count())
    std::vector<int16_t> m_Values;  // interleaved traces in time order
    uint16_t m_nPeak = 0;           // largest first column of a CSV import, else 0
    int16_t m_nMax1 = 0, m_nMin1 = 0;  // first trace (even indexes)
    int16_t m_nMax2 = 0, m_nMin2 = 0;  // second trace (odd indexes)
    std::vector<stRTInputRun> m_InputRuns;
    std::array<int32_t, kRTMarkers> m_Markers;  // five (start, end) pairs, -1 = unset
};

using RTCurveList = std::vector<std::shared_ptr<RTCurveData>>;

// What an operation on the store or its files reports: ok, or why not.
struct RTResult {
    bool ok = true;
    std::string error;
    static RTResult Fail(std::string why) { return {false, std::move(why)}; }
    explicit operator bool() const { return ok; }
};

// The captures of the three channels. The lists are guarded by one lock, so
// a worker that appends captures and a paint that copies a list never meet;
// the contents of a capture belong to whoever fills it.
class CRTCurves {
public:
    CRTCurves() = default;
    CRTCurves(const CRTCurves&) = delete;
    CRTCurves& operator=(const CRTCurves&) = delete;

    // A copy of one channel's list (shared references): captures stay valid
    // while the copy is held, whatever happens to the list.
    RTCurveList Snapshot(size_t channel) const;
    size_t CaptureCount(size_t channel) const;
    // The capture at a 0-based position, or null.
    std::shared_ptr<RTCurveData> Capture(size_t channel, size_t index) const;
    void Append(size_t channel, std::shared_ptr<RTCurveData> capture);
    // Puts `lists` in place of the channel lists in one step.
    void Replace(std::array<RTCurveList, kRTChannels> lists, uint8_t format);
    void Clear();
    bool Empty() const;

    uint8_t Format() const;
    void SetFormat(uint8_t format);

    // The curve block of the capture file (format 14, three channels).
    // Repairs extremes as it goes when the first capture written has all four
    // extremes 0; the repaired values are kept in memory too.
    void Serialize(strivel::ByteWriter& out);
    // Reads a curve block into a fresh set of lists and puts them in place
    // only when the whole block read cleanly; on a refusal nothing changes.
    RTResult Deserialize(strivel::ByteReader& in);

    // A one-capture curve block: values [first, end) of the capture at
    // `index` in channel 0. Out-of-range bounds are clamped to the values;
    // a missing capture writes nothing and reports so.
    RTResult SaveSelection(strivel::ByteWriter& out, uint8_t index, uint32_t first, uint32_t end) const;
    // Appends the file block's values of each channel to the first capture of
    // the same channel here. A block this cannot follow in step (more than one
    // capture in a channel, captures for a channel that is empty here, a total
    // beyond 32 bits) is refused whole, before anything changes.
    RTResult AppendFrom(strivel::ByteReader& in);
    // Rows "first,second[,inputs]" into a new capture of channel 0; `text`
    // starts after the file's header lines.
    RTResult ImportCsv(std::string_view text);
    // Whether `text` can be rows of values at all: text without control or
    // NUL bytes (tab, CR and LF aside) in which some row starts with a number.
    // A field that is no number still reads as 0 in a file that passes.
    static RTResult CheckCsvText(std::string_view text);

private:
    mutable std::mutex m_Lock;
    std::array<RTCurveList, kRTChannels> m_Lists;
    uint8_t m_nFormat = kRTCurveFormat;
};

// The capture record of the file, alone (used by the block writers and the
// project file's readers).
void WriteCaptureRecord(strivel::ByteWriter& out, const RTCurveData& capture);
// Reads one capture record of curve format `format`; every count is checked
// against what remains before anything is allocated.
RTResult ReadCaptureRecord(strivel::ByteReader& in, uint8_t format, RTCurveData& capture);
// Reads a curve block into `lists` (which must be empty) and its format.
RTResult ReadCurveBlock(strivel::ByteReader& in, std::array<RTCurveList, kRTChannels>& lists, uint8_t& format);
