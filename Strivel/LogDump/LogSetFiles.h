#pragma once

// What an export reads of a plain log set besides its data files: the index
// (<set>.set), the comment file (<set>.lgc) and the wire-data files
// (<set>.ct<channel>, <set>.cti).

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace logdump {

inline constexpr int kChannels = 20;

// One data-file line of the index: its name and the curves per channel in it.
struct stLogDataFileEntry {
    std::string name;
    std::array<int32_t, kChannels> curves{};
};

struct LogSetIndex {
    std::vector<stLogDataFileEntry> entries;
    int32_t formatVersion = 1;  // 1 without header line
    int32_t unitType = 0;
    std::string serverVersion;
    std::string unitName;
    std::array<int32_t, kChannels> curves{};  // of the whole set

    int32_t TotalCurves() const;
};

// The index; none when it cannot be read, with the reason in `error`. Data-file
// names that are not a plain file name are passed over.
std::optional<LogSetIndex> ReadLogSetIndex(const std::filesystem::path& indexPath, std::string* error);
LogSetIndex ParseLogSetIndex(std::string_view text);

// Comment flags and texts per channel by curve number; texts keep "&newline&".
struct LogComments {
    std::array<std::map<int32_t, int32_t>, kChannels> flags;
    std::array<std::map<int32_t, std::string>, kChannels> texts;
};
LogComments ParseCommentFile(std::string_view text, int32_t formatVersion);
LogComments ReadCommentFile(const std::filesystem::path& path, int32_t formatVersion);

// The lines of one wire-data file, "<channel>-<counter>-<side>-<text>", read
// in step with the exported curves.
class WireDataReader {
public:
    static constexpr int kNoLine = 100;

    // False when the file is missing or holds no line.
    bool Open(const std::filesystem::path& path);
    bool IsOpen() const { return m_bOpen; }
    int Side() const { return m_nSide; }

    struct Match {
        int flags = 0;  // bit 0 first wire, bit 1 second wire; kNoLine: no line for this curve
        std::vector<std::string> fields;  // of the used line's text
    };
    // The line for the curve number, moving on through the file: an earlier
    // counter is passed only once a line matched; a later one gives kNoLine.
    Match Find(int32_t curveNumber);

private:
    std::vector<std::string> m_Lines;
    size_t m_nAt = 0;
    bool m_bOpen = false;
    bool m_bMatched = false;
    int m_nSide = 0;
};

// The comma-separated fields of a wire text; a field opened by a double quote
// runs to the next double quote.
std::vector<std::string> SplitWireFields(std::string_view text);

// The lenient number reading of the set's files: leading blanks, an optional
// sign, digits; anything else ends the number (none reads as 0).
int32_t LeadingNumber(std::string_view text);

}  // namespace logdump
