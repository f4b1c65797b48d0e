#pragma once

// ChanData.<n>: the per-region result histories of one channel behind its
// sigma figures, a record file of version 1 holding, for each of the three
// regions, the second history and then the first, each as a 16-bit
// big-endian count followed by that many 16-bit big-endian values, oldest first.

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>

namespace strivel::storage {

inline constexpr int kHistoryRegions = 3;
inline constexpr size_t kHistoryMaxValues = 0xFFFF;  // what a count can say

struct ChannelHistory {
    std::array<std::deque<uint16_t>, kHistoryRegions> first;
    std::array<std::deque<uint16_t>, kHistoryRegions> second;
};

// A history longer than a count can say keeps its newest values, so that each
// count matches the values that follow it.
std::string EncodeChannelHistory(const ChannelHistory& history);
// Appends the stored values to the histories (which are not emptied first),
// stopping at the end of the record.
void DecodeChannelHistory(std::string_view record, ChannelHistory& history);

std::filesystem::path ChannelHistoryPath(const std::filesystem::path& curSettings, uint8_t channel);
bool SaveChannelHistory(const std::filesystem::path& curSettings, uint8_t channel, const ChannelHistory& history);
// Nothing happens when the file is missing or no valid record file.
void LoadChannelHistory(const std::filesystem::path& curSettings, uint8_t channel, ChannelHistory& history);

}  // namespace strivel::storage
