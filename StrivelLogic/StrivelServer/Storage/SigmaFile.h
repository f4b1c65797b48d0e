#pragma once

// SV8Sigma.dsv / SV8Sigma.esv: the sigma values of the 20 channels, a plain
// stream: per channel a count byte and that many little-endian doubles,
// oldest first; then the 20 standard deviations and the 20 means.

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>

namespace strivel::storage {

inline constexpr int kSigmaChannels = 20;
inline constexpr size_t kSigmaMaxValues = 255;  // what the count byte can say

struct SigmaTables {
    std::array<std::deque<double>, kSigmaChannels> values;
    std::array<double, kSigmaChannels> stdDev{};
    std::array<double, kSigmaChannels> mean{};
};

// A channel with more values than a count byte can say keeps its newest ones.
std::string EncodeSigma(const SigmaTables& sigma);
// Appends the values to the sequences and sets the tables; what the stream
// does not hold is left as it is.
void DecodeSigma(std::string_view stream, SigmaTables& sigma);

// SV8Sigma.<letter>sv.
bool SaveSigma(const std::filesystem::path& curSettings, char letter, const SigmaTables& sigma);
// The newer of the two files (e only when strictly newer), or the only one.
void LoadSigma(const std::filesystem::path& curSettings, SigmaTables& sigma);

}  // namespace strivel::storage
