/*
 * Turns a channel's histories into one record and back, with the record file functions doing the
 * disk work. Nothing in the record labels a list, so encoder and decoder must walk the regions in
 * the same order, second before first.
 */
#include "StrivelLogic/StrivelServer/Storage/ChannelHistory.h"

#include <algorithm>
#include <system_error>

#include "Platform/Trace.h"
#include "Shared/Bytes.h"
#include "Shared/Settings/RecordFile.h"

namespace strivel::storage {

namespace {

constexpr uint8_t kHistoryVersion = 1;

void WriteValues(ByteWriter& out, const std::deque<uint16_t>& values) {
    const size_t count = std::min(values.size(), kHistoryMaxValues);
    out.U16BE(uint16_t(count));
    // Starts count values before the end: of 70000 values the first 4465 are passed over and 65535
    // written.
    for (auto it = values.end() - std::ptrdiff_t(count); it != values.end(); ++it) out.U16BE(*it);
}

// False at the end of the record.
bool ReadValues(ByteReader& in, std::deque<uint16_t>& values) {
    const auto count = in.U16BE();
    if (!count) return false;
    for (uint16_t i = 0; i < *count; ++i) {
        const auto value = in.U16BE();
        // Values read so far stay in the list. A count of 5 followed by three values appends those
        // three and returns false, which ends the decoding and leaves the later lists as they
        // were.
        if (!value) return false;
        values.push_back(*value);
    }
    return true;
}

}  // namespace

std::string EncodeChannelHistory(const ChannelHistory& history) {
    ByteWriter out;
    out.U8(kHistoryVersion);
    for (int r = 0; r < kHistoryRegions; ++r) {
        WriteValues(out, history.second[size_t(r)]);
        WriteValues(out, history.first[size_t(r)]);
    }
    return out.Take();
}

void DecodeChannelHistory(std::string_view record, ChannelHistory& history) {
    ByteReader in(record);
    // Fails only on an empty record, and then no history is touched.
    if (!in.Skip(1)) return;  // the version is not looked at
    for (int r = 0; r < kHistoryRegions; ++r) {
        if (!ReadValues(in, history.second[size_t(r)])) return;
        if (!ReadValues(in, history.first[size_t(r)])) return;
    }
}

std::filesystem::path ChannelHistoryPath(const std::filesystem::path& curSettings, uint8_t channel) {
    return curSettings / ("ChanData." + std::to_string(channel));
}

bool SaveChannelHistory(const std::filesystem::path& curSettings, uint8_t channel, const ChannelHistory& history) {
    std::error_code ec;
    if (WriteRecordFile(ChannelHistoryPath(curSettings, channel), EncodeChannelHistory(history), kRecordWriteAttempts,
                        &ec))
        return true;
    platform::DebugTrace("Storage: cannot write ChanData." + std::to_string(channel) + ": " + ec.message());
    return false;
}

void LoadChannelHistory(const std::filesystem::path& curSettings, uint8_t channel, ChannelHistory& history) {
    std::string file;
    if (!ReadRecordFile(ChannelHistoryPath(curSettings, channel), file)) return;
    DecodeChannelHistory(RecordOf(file), history);
}

}  // namespace strivel::storage
