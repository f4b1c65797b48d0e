/*
 * Decodes, encodes, joins and imports captures, each a row of 16-bit values in which two traces
 * alternate: even indexes belong to the first trace, odd ones to the second. Readers fill local
 * lists and check claimed sizes before allocating; CRTCurves takes the result under its lock once
 * the whole block has parsed. Writing goes the other way, from lists copied under the lock to
 * records in the current layout. CSV text becomes a capture of the same form in channel 0. Lists
 * hold shared pointers, so copying a list does not copy its captures.
 */
#include "Strivel/RealTimeCapture/CaptureStore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

using strivel::ByteReader;
using strivel::ByteWriter;

namespace {

// The smallest capture record: peak, n, capacity and run count.
constexpr size_t kMinRecordBytes = 2 + 4 + 4 + 4;

// The start values are inverted, so the first value added to a trace replaces both its maximum and
// its minimum. A trace without values keeps -32768 as maximum and 32767 as minimum, which changes
// nothing when merged with other extremes.
struct Extremes {
    int16_t max1 = -32768, min1 = 32767, max2 = -32768, min2 = 32767;
    void Add(size_t index, int16_t v) {
        if (index % 2 == 0) {
            max1 = std::max(max1, v);
            min1 = std::min(min1, v);
        } else {
            max2 = std::max(max2, v);
            min2 = std::min(min2, v);
        }
    }
};

Extremes ExtremesOf(const int16_t* values, size_t n) {
    Extremes e;
    for (size_t i = 0; i < n; ++i) e.Add(i, values[i]);
    return e;
}

void WriteValues(ByteWriter& out, const int16_t* values, size_t n) {
    // Little-endian bytes through one buffer: a capture is up to millions of values.
    std::string bytes(2 * n, '\0');
    for (size_t i = 0; i < n; ++i) {
        const auto v = uint16_t(values[i]);
        bytes[2 * i] = char(v & 0xFF);
        bytes[2 * i + 1] = char(v >> 8);
    }
    out.Bytes(bytes);
}

void WriteTail(ByteWriter& out, const RTCurveData& c) {
    out.U32LE(uint32_t(c.m_InputRuns.size()));
    for (const auto& run : c.m_InputRuns) out.U32LE(run.m_nEnd).U8(run.m_nBits);
    for (int32_t m : c.m_Markers) out.I32LE(m);
}

// The second trace goes out first, unlike the parameter order; ReadCaptureRecord reads in the
// written order.
void WriteExtremes(ByteWriter& out, int16_t max1, int16_t min1, int16_t max2, int16_t min2) {
    out.I16LE(max2).I16LE(min2).I16LE(max1).I16LE(min1);
}

// Cuts the fraction toward zero and limits the result to the 16-bit range: -1.9 gives -1 and
// 40000.7 gives 32767. The checks come before the cast because converting NaN or an out-of-range
// double to an integer is undefined.
int16_t Saturate16(double v) {
    const double t = std::trunc(v);
    // NaN is the one value that differs from itself.
    if (!(t == t)) return 0;
    if (t > 32767.0) return 32767;
    if (t < -32768.0) return -32768;
    return int16_t(t);
}

// A decimal number at the start of `s` as the C library parses it; 0 when
// there is none.
double ParseNumber(std::string_view s) {
    // The view need not end in a zero byte, which strtod relies on, so the text is copied first.
    const std::string text(s);
    return std::strtod(text.c_str(), nullptr);
}

// Reads base 10 up to the first character that does not fit, and gives 0 when no digits are found.
long ParseInteger(std::string_view s) {
    const std::string text(s);
    return std::strtol(text.c_str(), nullptr, 10);
}

}  // namespace

void RTCurveData::ComputeExtremes() {
    const Extremes e = ExtremesOf(m_Values.data(), m_Values.size());
    m_nMax1 = e.max1;
    m_nMin1 = e.min1;
    m_nMax2 = e.max2;
    m_nMin2 = e.min2;
}

void WriteCaptureRecord(ByteWriter& out, const RTCurveData& c) {
    // The fixed part is 62 bytes: 10 for peak, count and capacity, 4 for the run count, 40 for ten
    // markers and 8 for the extremes. Each value adds 2 bytes and each input run 5.
    out.Reserve(62 + 2 * c.m_Values.size() + 5 * c.m_InputRuns.size());
    out.U16LE(c.m_nPeak).U32LE(c.Count()).U32LE(std::max(c.m_nCapacity, c.Count()));
    WriteValues(out, c.m_Values.data(), c.m_Values.size());
    WriteTail(out, c);
    WriteExtremes(out, c.m_nMax1, c.m_nMin1, c.m_nMax2, c.m_nMin2);
}

// `format` decides which parts the record has: markers from 11 on, stored extremes from 14 on.
// What an older record lacks is filled in here. On failure `c` may be partly filled, so callers
// pass a fresh capture and drop it.
RTResult ReadCaptureRecord(ByteReader& in, uint8_t format, RTCurveData& c) {
    auto peak = in.U16LE();
    auto n = in.U32LE();
    auto capacity = in.U32LE();
    if (!peak || !n || !capacity) return RTResult::Fail("the file ends inside a capture");
    // Checked before the resize, so a damaged count cannot ask for more memory than the file
    // accounts for. The product is taken in 64 bits because 0x80000000 * 2 would wrap to 0 in 32.
    if (uint64_t(*n) * 2 > in.Remaining()) return RTResult::Fail("a capture holds more values than the file");
    c.m_nPeak = *peak;
    auto bytes = in.Bytes(size_t(*n) * 2);
    c.m_Values.resize(*n);
    const uint8_t* p = bytes->data();
    for (size_t i = 0; i < *n; ++i) c.m_Values[i] = int16_t(uint16_t(p[2 * i] | p[2 * i + 1] << 8));
    // Memory holds at least what was read, whatever the file claims.
    c.m_nCapacity = std::max(*capacity, *n);
    if (format < 14) c.ComputeExtremes();

    auto runs = in.I32LE();
    if (!runs) return RTResult::Fail("the file ends inside a capture");
    // The count is read as signed, and zero or a negative count means no runs.
    if (*runs > 0) {
        if (uint64_t(*runs) * 5 > in.Remaining()) return RTResult::Fail("a capture holds more input runs than the file");
        c.m_InputRuns.reserve(size_t(*runs));
        for (int32_t i = 0; i < *runs; ++i) {
            // The size check above covers 5 bytes per run, so these reads cannot come up empty.
            const uint32_t end = *in.U32LE();
            const uint8_t bits = *in.U8();
            c.m_InputRuns.push_back({end, bits});
        }
    }
    if (format > 10) {
        for (auto& m : c.m_Markers) {
            auto v = in.I32LE();
            if (!v) return RTResult::Fail("the file ends inside a capture's markers");
            m = *v;
        }
    } else {
        // -1 stands for a marker that is not set.
        c.m_Markers.fill(-1);
    }
    if (format < 13) {
        // Before format 13 a marker pair of 0 and 0 also meant unset, so it is turned into -1 and
        // -1. A pair such as 0 and 250 is kept.
        for (size_t k = 0; k < kRTMarkers; k += 2)
            if (c.m_Markers[k] == 0 && c.m_Markers[k + 1] == 0) c.m_Markers[k] = c.m_Markers[k + 1] = -1;
    }
    if (format >= 14) {
        auto max2 = in.I16LE(), min2 = in.I16LE(), max1 = in.I16LE(), min1 = in.I16LE();
        // The four reads run in order, so when the last one succeeded the three before it did too.
        if (!min1) return RTResult::Fail("the file ends inside a capture's extremes");
        c.m_nMax2 = *max2;
        c.m_nMin2 = *min2;
        c.m_nMax1 = *max1;
        c.m_nMin1 = *min1;
    }
    return {};
}

// Two layouts are told apart by the first byte. A 3 is an old block with three channels and is
// read as format 0; a 14 is a format byte, and the channel count follows. On failure `lists` may
// hold the captures read so far, so callers pass local lists.
RTResult ReadCurveBlock(ByteReader& in, std::array<RTCurveList, kRTChannels>& lists, uint8_t& format) {
    auto first = in.U8();
    if (!first) return RTResult::Fail("the file ends before its captures");
    uint8_t channels = *first;
    format = 0;
    // At 10 or below the first byte is the channel count of an old block without a format byte.
    if (*first >= 11) {
        format = *first;
        auto count = in.U8();
        if (!count) return RTResult::Fail("the file ends before its channel count");
        channels = *count;
    }
    if (channels > kRTChannels) return RTResult::Fail("the file holds more than three channels");
    for (size_t ch = 0; ch < channels; ++ch) {
        auto count = in.I32LE();
        if (!count) return RTResult::Fail("the file ends before a channel's capture count");
        if (*count <= 0) continue;
        // The smallest record takes 14 bytes, so a claim of 1000 captures needs at least 14000
        // bytes left. This stops a damaged count before the loop starts.
        if (uint64_t(*count) * kMinRecordBytes > in.Remaining())
            return RTResult::Fail("a channel holds more captures than the file");
        for (int32_t i = 0; i < *count; ++i) {
            auto capture = std::make_shared<RTCurveData>();
            if (auto r = ReadCaptureRecord(in, format, *capture); !r) return r;
            lists[ch].push_back(std::move(capture));
        }
    }
    return {};
}

// The returned list shares its captures with the store: later additions to the store do not show
// in it, but changes made inside a capture do. A channel out of range gives an empty list.
RTCurveList CRTCurves::Snapshot(size_t channel) const {
    std::lock_guard lock(m_Lock);
    return channel < kRTChannels ? m_Lists[channel] : RTCurveList{};
}

size_t CRTCurves::CaptureCount(size_t channel) const {
    std::lock_guard lock(m_Lock);
    return channel < kRTChannels ? m_Lists[channel].size() : 0;
}

// The shared pointer keeps the capture alive for the caller even if Clear or Replace drops it from
// the store meanwhile.
std::shared_ptr<RTCurveData> CRTCurves::Capture(size_t channel, size_t index) const {
    std::lock_guard lock(m_Lock);
    if (channel >= kRTChannels || index >= m_Lists[channel].size()) return nullptr;
    return m_Lists[channel][index];
}

void CRTCurves::Append(size_t channel, std::shared_ptr<RTCurveData> capture) {
    // Null captures are turned away here because Serialize and AppendFrom dereference list entries
    // without a check.
    if (channel >= kRTChannels || !capture) return;
    std::lock_guard lock(m_Lock);
    m_Lists[channel].push_back(std::move(capture));
}

// Lists and format change under one lock, so no reader sees the new captures with the old format.
void CRTCurves::Replace(std::array<RTCurveList, kRTChannels> lists, uint8_t format) {
    std::lock_guard lock(m_Lock);
    m_Lists = std::move(lists);
    m_nFormat = format;
}

// The format is left as it was.
void CRTCurves::Clear() {
    std::lock_guard lock(m_Lock);
    for (auto& list : m_Lists) list.clear();
}

bool CRTCurves::Empty() const {
    std::lock_guard lock(m_Lock);
    return std::all_of(m_Lists.begin(), m_Lists.end(), [](const RTCurveList& l) { return l.empty(); });
}

uint8_t CRTCurves::Format() const {
    std::lock_guard lock(m_Lock);
    return m_nFormat;
}

void CRTCurves::SetFormat(uint8_t format) {
    std::lock_guard lock(m_Lock);
    m_nFormat = format;
}

void CRTCurves::Serialize(ByteWriter& out) {
    std::array<RTCurveList, kRTChannels> lists;
    {
        std::lock_guard lock(m_Lock);
        // Copying the pointers under the lock lets the slow writing below run without holding it.
        lists = m_Lists;
    }
    // Writes the current format, not m_nFormat, because WriteCaptureRecord lays out records that
    // way whatever format they were loaded from.
    out.U8(kRTCurveFormat).U8(uint8_t(kRTChannels));
    bool repair = false;
    for (const auto& list : lists) {
        out.U32LE(uint32_t(list.size()));
        if (!list.empty()) {
            const RTCurveData& head = *list.front();
            // Four zeros in a channel's first capture are taken as extremes that were never
            // computed. The flag stays set once raised, so the captures after it are recomputed
            // too, in later channels as well.
            if (head.m_nMax1 == 0 && head.m_nMin1 == 0 && head.m_nMax2 == 0 && head.m_nMin2 == 0) repair = true;
        }
        for (const auto& capture : list) {
            if (repair) capture->ComputeExtremes();
            WriteCaptureRecord(out, *capture);
        }
    }
}

RTResult CRTCurves::Deserialize(ByteReader& in) {
    std::array<RTCurveList, kRTChannels> lists;
    uint8_t format = 0;
    // The whole block is parsed into locals first, so a damaged one leaves the store unchanged.
    if (auto r = ReadCurveBlock(in, lists, format); !r) return r;
    // Reading adds to what the store holds; a caller wanting only the file starts empty.
    std::lock_guard lock(m_Lock);
    for (size_t ch = 0; ch < kRTChannels; ++ch)
        m_Lists[ch].insert(m_Lists[ch].end(), lists[ch].begin(), lists[ch].end());
    m_nFormat = format;
    return {};
}

RTResult CRTCurves::SaveSelection(ByteWriter& out, uint8_t index, uint32_t first, uint32_t end) const {
    auto source = Capture(0, index);
    // The block's opening bytes go out before the capture is checked, so on failure `out` already
    // holds a partial block and must be discarded, as SaveSelectionFile does.
    out.U8(kRTCurveFormat).U8(1).U32LE(1);
    if (!source) return RTResult::Fail("there is no such capture");
    const uint32_t count = source->Count();
    // `end` is limited first, then `first` against it, so the range is never reversed and `end -
    // first` cannot wrap. A range wholly past the end gives an empty capture.
    end = std::min(end, count);
    first = std::min(first, end);
    RTCurveData part;
    part.m_nPeak = source->m_nPeak;
    part.m_Values.assign(source->m_Values.begin() + first, source->m_Values.begin() + end);
    part.m_nCapacity = part.Count();
    part.m_InputRuns = source->m_InputRuns;
    part.m_Markers = source->m_Markers;
    // Extremes by each value's parity in the source capture.
    Extremes e;
    for (uint32_t i = first; i < end; ++i) e.Add(i, source->m_Values[i]);
    part.m_nMax1 = e.max1;
    part.m_nMin1 = e.min1;
    part.m_nMax2 = e.max2;
    part.m_nMin2 = e.min2;
    WriteCaptureRecord(out, part);
    return {};
}

// Joins the values of each incoming capture to the end of the first capture in the same channel.
// The first loop makes every check and the second makes the changes, both under one lock, so a
// refusal for any channel leaves the others untouched.
RTResult CRTCurves::AppendFrom(ByteReader& in) {
    std::array<RTCurveList, kRTChannels> incoming;
    uint8_t format = 0;
    if (auto r = ReadCurveBlock(in, incoming, format); !r) return r;

    std::lock_guard lock(m_Lock);
    for (size_t ch = 0; ch < kRTChannels; ++ch) {
        if (incoming[ch].empty()) continue;
        if (incoming[ch].size() > 1) return RTResult::Fail("the file holds more than one capture in a channel");
        if (m_Lists[ch].empty()) return RTResult::Fail("the file holds captures for a channel that has none here");
        const RTCurveData& add = *incoming[ch].front();
        const RTCurveData& target = *m_Lists[ch].front();
        const uint64_t total = uint64_t(target.Count()) + add.Count();
        if (total > std::numeric_limits<uint32_t>::max()) return RTResult::Fail("the joined capture would be too long");
        // Run ends are shifted by the target's length when joined, so the shifted end must still
        // fit in 32 bits.
        for (const auto& run : add.m_InputRuns)
            if (uint64_t(run.m_nEnd) + target.Count() > std::numeric_limits<uint32_t>::max())
                return RTResult::Fail("an input run of the file ends beyond any capture");
    }
    for (size_t ch = 0; ch < kRTChannels; ++ch) {
        if (incoming[ch].empty()) continue;
        const RTCurveData& add = *incoming[ch].front();
        RTCurveData& target = *m_Lists[ch].front();
        // The old length is taken before the insert because the run ends need it: with 1000 values
        // present, an added run ending at 200 ends at 1200.
        const uint32_t n0 = target.Count();
        const Extremes e = ExtremesOf(add.m_Values.data(), add.m_Values.size());
        if (add.Count() > 0) {
            target.m_nMax1 = std::max(target.m_nMax1, e.max1);
            target.m_nMin1 = std::min(target.m_nMin1, e.min1);
            target.m_nMax2 = std::max(target.m_nMax2, e.max2);
            target.m_nMin2 = std::min(target.m_nMin2, e.min2);
        }
        target.m_Values.insert(target.m_Values.end(), add.m_Values.begin(), add.m_Values.end());
        target.m_nCapacity = target.Count();
        for (const auto& run : add.m_InputRuns) target.m_InputRuns.push_back({run.m_nEnd + n0, run.m_nBits});
    }
    return {};
}

// Refuses binary data and text without numbers before anything is imported. One row that starts
// with a number is enough, so heading rows are accepted. Empty text or blank rows pass.
RTResult CRTCurves::CheckCsvText(std::string_view text) {
    size_t line = 1;
    // The unsigned type matters: bytes from 0x80 up, as in accented letters, would be negative as
    // signed char and be refused as control bytes.
    for (unsigned char c : text) {
        if (c == '\n') ++line;
        else if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F)
            return RTResult::Fail("This is not a CSV file of values: line " + std::to_string(line) +
                                  " holds a byte that is not text.");
    }
    bool rows = false;
    for (size_t pos = 0; pos < text.size();) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        const std::string_view row = text.substr(pos, eol - pos);
        pos = eol + 1;
        const size_t start = row.find_first_not_of(" \t\r");
        if (start == std::string_view::npos) continue;
        rows = true;
        const char c = row[start];
        const char next = start + 1 < row.size() ? row[start + 1] : '\0';
        const auto digit = [](char d) { return d >= '0' && d <= '9'; };
        // A sign or a point counts when a digit or a point follows, so "-.5" and ".5" are numbers
        // while "-x" is not.
        if (digit(c) || ((c == '-' || c == '+' || c == '.') && (digit(next) || next == '.'))) return {};
    }
    return rows ? RTResult::Fail("This is not a CSV file of values: no row starts with a number.") : RTResult{};
}

// Reads each row as one value for each trace, with an optional third column for the input bits.
// The capture joins the store as the last step, so a refused text adds nothing.
RTResult CRTCurves::ImportCsv(std::string_view text) {
    if (auto r = CheckCsvText(text); !r) return r;
    auto capture = std::make_shared<RTCurveData>();
    std::vector<double> queued;
    double largest = 0.0;
    bool threeColumns = false;
    bool firstRow = true;
    // 15 is what a third column of 0 becomes after the XOR below, so rows that start with 0 open
    // no extra run.
    uint8_t current = 15;

    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view row = text.substr(pos, eol - pos);
        pos = eol + 1;
        if (!row.empty() && row.back() == '\r') row.remove_suffix(1);

        const size_t comma1 = row.find(',');
        const size_t comma2 = comma1 == std::string_view::npos ? comma1 : row.find(',', comma1 + 1);
        if (firstRow) {
            // The first row settles the layout for the whole file. A later row without a third
            // column then counts as input 0.
            threeColumns = comma2 != std::string_view::npos;
            firstRow = false;
        }
        // A row without a comma: first value 0, second from the whole row.
        const double first = comma1 == std::string_view::npos ? 0.0 : ParseNumber(row.substr(0, comma1));
        std::string_view secondText = comma1 == std::string_view::npos ? row : row.substr(comma1 + 1);
        if (threeColumns && comma2 != std::string_view::npos) secondText = row.substr(comma1 + 1, comma2 - comma1 - 1);
        const double second = ParseNumber(secondText);
        if (threeColumns) {
            const long v = comma2 == std::string_view::npos ? 0 : ParseInteger(row.substr(comma2 + 1));
            const uint8_t bits = uint8_t(v ^ 15);
            if (bits != current) {
                // A run is closed when the bits change, and its end is the index just past its
                // last value. Third columns of 0, 0, 1 give a run ending at 4 with bits 15, then
                // one ending at 6 with bits 14.
                capture->m_InputRuns.push_back({uint32_t(queued.size()), current});
                current = bits;
            }
        }
        // The order puts the first column on even indexes and the second on odd ones, as
        // ComputeExtremes expects.
        queued.push_back(first);
        queued.push_back(second);
        // Only the first column counts toward the peak, and as the start is 0 a wholly negative
        // column gives 0.
        largest = std::max(largest, first);
        if (queued.size() > std::numeric_limits<uint32_t>::max() - 2) return RTResult::Fail("the CSV file holds too many rows");
    }
    if (threeColumns) capture->m_InputRuns.push_back({uint32_t(queued.size()), current});
    // Volts become millivolts.
    if (largest < 100.0) {
        // The first column's largest value decides for both columns: 3.3 is taken as volts and
        // becomes 3300, while 250 stays as it is.
        for (double& v : queued) v *= 1000.0;
        largest *= 1000.0;
    }
    capture->m_Values.reserve(queued.size());
    for (double v : queued) capture->m_Values.push_back(Saturate16(v));
    capture->m_nCapacity = capture->Count();
    // The peak has a wider range than the values: a largest value of 40000 is kept as the peak,
    // while the stored value is limited to 32767.
    capture->m_nPeak = uint16_t(std::clamp(std::trunc(largest), 0.0, 65535.0));
    capture->ComputeExtremes();
    Append(0, std::move(capture));
    return {};
}
