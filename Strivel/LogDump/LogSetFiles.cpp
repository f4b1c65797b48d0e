/*
 * Parses the text files that go with a log set: the index, the comments and the per-channel wire
 * data. The index and comment readers load a file whole, cut it with Lines and Field and read
 * numbers with LeadingNumber, skipping malformed entries instead of failing. WireDataReader keeps
 * state between calls: Open loads the lines, then Find walks forward through them, so curve
 * numbers must be asked for in rising order.
 */
#include "Strivel/LogDump/LogSetFiles.h"

#include <cstdlib>
#include <fstream>

#include "Platform/AtomicFile.h"
#include "Platform/Trace.h"

namespace fs = std::filesystem;

namespace logdump {

namespace {

constexpr uint64_t kLargestIndex = 64u << 20;

// The lines are views into text, which must outlive them. "a\r\nb\n" gives "a" and "b": a final
// line end adds no empty line.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Fields count from 0. A field past the last separator comes back empty, which LeadingNumber then
// reads as 0.
std::string_view Field(std::string_view line, size_t index, char separator) {
    for (size_t i = 0; i < index; ++i) {
        const size_t at = line.find(separator);
        if (at == std::string_view::npos) return {};
        line.remove_prefix(at + 1);
    }
    return line.substr(0, line.find(separator));
}

// A data-file name from the index must name a file beside it.
bool IsPlainName(std::string_view name) {
    // RunExport joins the name to the folder of the set, so separators and ".." would lead out of
    // that folder.
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || uint8_t(c) < 0x20) return false;
    return true;
}

bool IsChannel(int32_t c) { return c >= 0 && c < kChannels; }

}  // namespace

// Reads like atoi but clamps: "12abc" gives 12, "x" gives 0, and "-9999999999" gives INT32_MIN.
// The check after each digit keeps the 64-bit value from overflowing.
int32_t LeadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT32_MAX) return negative ? INT32_MIN : INT32_MAX;
    }
    return int32_t(negative ? -value : value);
}

int32_t LogSetIndex::TotalCurves() const {
    // Summed in 64 bits and clamped, because the progress range takes an int.
    int64_t total = 0;
    for (const auto& e : entries)
        for (int32_t n : e.curves) total += n;
    return int32_t(std::min<int64_t>(total, INT32_MAX));
}

LogSetIndex ParseLogSetIndex(std::string_view text) {
    LogSetIndex index;
    const auto lines = Lines(text);
    size_t first = 0;
    // A first line whose first field has no dot is the header; with a dot, as in "a.dat,0-5", it
    // is already a data-file line and the header values keep their defaults.
    if (!lines.empty() && Field(lines[0], 0, ',').find('.') == std::string_view::npos) {
        const std::string_view header = lines[0];
        index.formatVersion = LeadingNumber(Field(header, 0, ','));
        std::string_view server = Field(header, 1, ',');
        while (!server.empty() && server.front() == ' ') server.remove_prefix(1);
        index.serverVersion = std::string(server);
        index.unitType = LeadingNumber(Field(header, 2, ','));
        // The unit name runs from two characters after the third comma to the end of the line.
        size_t comma = 0;
        for (int n = 0; n < 3 && comma != std::string_view::npos; ++n)
            comma = header.find(',', n == 0 ? 0 : comma + 1);
        // The header "3, 1.2, 2, Press" gives version 3, server "1.2", type 2 and unit "Press".
        // With <=, a line that ends right after the skipped character gives an empty name, as
        // substr allows a start equal to the size.
        if (comma != std::string_view::npos && comma + 2 <= header.size()) index.unitName = std::string(header.substr(comma + 2));
        first = 1;
    }
    // Kept across lines, so a counter that ends one data file and starts the next is counted once.
    int32_t lastCounter = -1;
    for (size_t l = first; l < lines.size(); ++l) {
        std::string_view line = lines[l];
        if (line.empty()) continue;
        const size_t comma = line.find(',');
        const std::string_view name = line.substr(0, comma);
        if (!IsPlainName(name)) {
            platform::DebugTrace("LogDump: data-file name passed over: " + std::string(name));
            continue;
        }
        stLogDataFileEntry entry;
        entry.name = std::string(name);
        std::string_view rest = comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1);
        while (!rest.empty()) {
            const size_t end = rest.find(',');
            std::string_view counter = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (counter.empty()) continue;
            // "L0-5,L0-5,L0-6" counts two curves for channel 0: the L is dropped, 5 is counted,
            // its repeat skipped, then 6 is counted.
            if (counter.front() == 'L') counter.remove_prefix(1);
            const size_t dash = counter.find('-');
            if (dash == std::string_view::npos) continue;
            const int32_t channel = LeadingNumber(counter.substr(0, dash));
            const int32_t number = LeadingNumber(counter.substr(dash + 1));
            if (!IsChannel(channel)) continue;  // no such channel: the entry names nothing
            if (number == lastCounter) continue;
            lastCounter = number;
            ++entry.curves[size_t(channel)];
            ++index.curves[size_t(channel)];
        }
        // An entry without valid counters is kept as well, so its data file is still exported.
        index.entries.push_back(std::move(entry));
    }
    // A unit that judges every channel together logs channel 0's counters only.
    if (index.unitType == 10) {
        for (auto& e : index.entries)
            for (int c = 1; c < kChannels; ++c) e.curves[size_t(c)] = e.curves[0];
        for (int c = 1; c < kChannels; ++c) index.curves[size_t(c)] = index.curves[0];
    }
    return index;
}

std::optional<LogSetIndex> ReadLogSetIndex(const fs::path& indexPath, std::string* error) {
    std::string text;
    std::error_code ec;
    if (!platform::ReadWholeFile(indexPath, text, kLargestIndex, &ec)) {
        if (error) *error = "Cannot open the log set index " + indexPath.string() + ": " + ec.message();
        return std::nullopt;
    }
    return ParseLogSetIndex(text);
}

// Entries are split at commas, then at dashes: "0-12-1-re-check" is channel 0, curve 12, flag 1
// and the text "re-check", whose own dashes stay. Below format version 2 only the flag is read. An
// entry with fewer than two dashes is skipped.
LogComments ParseCommentFile(std::string_view text, int32_t formatVersion) {
    LogComments comments;
    for (std::string_view line : Lines(text)) {
        while (!line.empty()) {
            const size_t end = line.find(',');
            const std::string_view entry = line.substr(0, end);
            line = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
            if (entry.empty()) continue;
            const int32_t channel = LeadingNumber(Field(entry, 0, '-'));
            const int32_t number = LeadingNumber(Field(entry, 1, '-'));
            const size_t second = entry.find('-', entry.find('-') + 1);
            if (!IsChannel(channel) || entry.find('-') == std::string_view::npos || second == std::string_view::npos)
                continue;
            const std::string_view afterSecond = entry.substr(second + 1);
            int32_t flag;
            std::string_view textPart;
            if (formatVersion < 2) {
                flag = LeadingNumber(afterSecond);
            } else {
                const size_t third = afterSecond.find('-');
                flag = LeadingNumber(afterSecond.substr(0, third));
                if (third != std::string_view::npos) textPart = afterSecond.substr(third + 1);
            }
            // The first entry for a curve stands.
            if (comments.flags[size_t(channel)].emplace(number, flag).second && !textPart.empty())
                comments.texts[size_t(channel)].emplace(number, std::string(textPart));
        }
    }
    return comments;
}

LogComments ReadCommentFile(const fs::path& path, int32_t formatVersion) {
    std::string text;
    // Comments are optional: an unreadable file gives an empty set and no error.
    if (!platform::ReadWholeFile(path, text, kLargestIndex)) return {};
    return ParseCommentFile(text, formatVersion);
}

std::vector<std::string> SplitWireFields(std::string_view text) {
    std::vector<std::string> fields;
    size_t i = 0;
    // The <= lets a trailing comma yield a last empty field: "x," gives "x" and "". Setting i to
    // size + 1 ends the loop.
    while (i <= text.size()) {
        std::string field;
        if (i < text.size() && text[i] == '"') {
            const size_t close = text.find('"', i + 1);
            // A quote that is never closed runs to the end of the text. A comma inside quotes
            // belongs to the field, so "a,b" in quotes stays one field.
            const size_t end = close == std::string_view::npos ? text.size() : close;
            field = std::string(text.substr(i + 1, end - i - 1));
            i = end + 1;
            // Text between the closing quote and the next comma is dropped. The min is needed
            // because i can be size + 1 after an unclosed quote.
            const size_t comma = text.find(',', std::min(i, text.size()));
            i = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        } else {
            const size_t comma = text.find(',', i);
            field = std::string(text.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i));
            i = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        }
        fields.push_back(std::move(field));
    }
    return fields;
}

bool WireDataReader::Open(const fs::path& path) {
    std::string text;
    std::error_code ec;
    *this = WireDataReader();
    if (!fs::is_regular_file(path, ec) || !platform::ReadWholeFile(path, text, kLargestIndex, &ec)) return false;
    for (std::string_view line : Lines(text))
        if (!line.empty()) m_Lines.emplace_back(line);
    // With no lines the reader stays closed; Find relies on this, as it indexes m_Lines[m_nAt]
    // without a check of its own.
    if (m_Lines.empty()) return false;
    m_bOpen = true;
    const std::string_view first = m_Lines.front();
    const size_t a = first.find('-'), b = a == std::string_view::npos ? a : first.find('-', a + 1);
    const size_t c = b == std::string_view::npos ? b : first.find('-', b + 1);
    // The side is the third dash-separated part of the first line: "0-12-1-..." gives 1, and a
    // line with fewer than three dashes gives 0.
    m_nSide = c == std::string_view::npos ? 0 : LeadingNumber(first.substr(b + 1, c - b - 1));
    return true;
}

// The cursor stays on the matched line, so asking for the same number again finds it again. With
// counters 5 and 8, after a match on 5, asking for 6 moves to 8 and returns kNoLine; asking for 8
// then matches.
WireDataReader::Match WireDataReader::Find(int32_t curveNumber) {
    Match m;
    if (!m_bOpen) return m;
    auto counterOf = [](std::string_view line) { return LeadingNumber(Field(line, 1, '-')); };
    if (counterOf(m_Lines[m_nAt]) < curveNumber) {
        // Until a first match the cursor does not move, so a file that starts with a lower counter
        // gives kNoLine instead of being skipped through.
        if (!m_bMatched) {
            m.flags = kNoLine;
            return m;
        }
        while (m_nAt < m_Lines.size() && counterOf(m_Lines[m_nAt]) < curveNumber) ++m_nAt;
        if (m_nAt == m_Lines.size()) {
            m_bOpen = false;  // the file is used up
            return m;
        }
    }
    const std::string_view line = m_Lines[m_nAt];
    const int32_t counter = counterOf(line);
    if (counter > curveNumber) {
        m.flags = kNoLine;
        return m;
    }
    m_bMatched = true;
    size_t at = 0;
    // Finds the third dash, after which the comma-separated fields begin. The special case for n
    // == 0 lets the search start at position 0 rather than 1.
    for (int n = 0; n < 3 && at != std::string_view::npos; ++n) at = line.find('-', at == 0 && n == 0 ? 0 : at + 1);
    m.fields = SplitWireFields(at == std::string_view::npos ? std::string_view() : line.substr(at + 1));
    // Fields are numbered from 1 here, and one that is missing reads as 0, which sets no flag.
    auto number = [&](size_t field) { return field <= m.fields.size() ? LeadingNumber(m.fields[field - 1]) : 0; };
    if (number(2) > 0) m.flags |= 1;
    if (number(7) > 0) m.flags |= 2;
    return m;
}

}  // namespace logdump
