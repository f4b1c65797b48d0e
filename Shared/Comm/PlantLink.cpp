/*
 * Frames records for a byte stream, cuts received bytes back into records, and reads a host and
 * port from a settings file. Encode and FrameCutter share one layout: start byte, 4-byte
 * big-endian length, record, check byte. A reader appends a chunk, then calls Next until it
 * returns NeedMore, since one chunk may hold several frames or part of one.
 */
#include "Shared/Comm/PlantLink.h"

#include <charconv>

#include "Platform/AtomicFile.h"
#include "Platform/Module.h"
#include "Shared/Bytes.h"
#include "Shared/Settings/SettingsKeys.h"

namespace plant {

// Sum modulo 256 over the record alone, without start byte or length: bytes FF and 02 give 01.
uint8_t CheckByte(std::string_view record) {
    uint8_t sum = 0;
    for (char c : record) sum = uint8_t(sum + uint8_t(c));
    return sum;
}

std::string Encode(std::string_view record) {
    if (record.empty() || record.size() > kMaxRecordLength) return {};
    strivel::ByteWriter w;
    w.U8(kStartByte).U32BE(uint32_t(record.size() + kOverhead)).Bytes(record).U8(CheckByte(record));
    return w.Take();
}

void FrameCutter::Append(std::string_view bytes) {
    // Consumed bytes go before the buffer grows, so it holds at most one frame and one chunk.
    if (m_pos > 0) {
        m_buffer.erase(0, m_pos);
        m_pos = 0;
    }
    m_buffer.append(bytes);
}

// BadCheck consumes its frame too and leaves record untouched, so the next call goes on behind it.
FrameCutter::Result FrameCutter::Next(std::string& record) {
    for (;;) {
        const size_t start = m_buffer.find(char(kStartByte), m_pos);
        // Without a start byte nothing buffered can begin a frame, so all of it goes.
        if (start == std::string::npos) {
            m_buffer.clear();
            m_pos = 0;
            return Result::NeedMore;
        }
        m_pos = start;
        if (m_buffer.size() - m_pos < 5) return Result::NeedMore;
        strivel::ByteReader r(std::string_view(m_buffer).substr(m_pos + 1, 4));
        const uint32_t length = *r.U32BE();
        // Checked before waiting for the body, or a false length could hold up the cutter for
        // bytes that never come. The search resumes one byte on, as a real start byte may lie
        // within the four just read.
        if (length < kMinFrameLength || length > kMaxFrameLength) {
            // A length no frame can have: this was no start byte.
            ++m_pos;
            ++m_skippedStarts;
            continue;
        }
        if (m_buffer.size() - m_pos < length) return Result::NeedMore;
        std::string_view body = std::string_view(m_buffer).substr(m_pos + 5, length - kOverhead);
        const uint8_t check = uint8_t(m_buffer[m_pos + length - 1]);
        // Only the position moves here, so body still views valid bytes until it is copied.
        m_pos += length;
        if (check != CheckByte(body)) return Result::BadCheck;
        record.assign(body);
        return Result::Record;
    }
}

namespace {

// The raw text of `key` in a settings file: the settings store would read a
// host address such as 127.0.0.1 as the number 127, so these two keys are
// read from the lines themselves.
std::optional<std::string> RawValue(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Only the first comma splits, and the first matching line wins: key,a,b yields a,b.
        const size_t comma = line.find(',');
        if (comma != std::string_view::npos && line.substr(0, comma) == key) return std::string(line.substr(comma + 1));
    }
    return std::nullopt;
}

}  // namespace

std::optional<PlantConnection> ReadPlantConnection(const std::filesystem::path& settingsFile) {
    std::string text;
    if (!platform::ReadWholeFile(settingsFile, text, 1u << 20)) return std::nullopt;
    const auto host = RawValue(text, kHostKey);
    const auto port = RawValue(text, kPortKey);
    if (!host || host->empty() || !port) return std::nullopt;
    uint32_t number = 0;
    auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), number);
    // The whole text must be the number: 80x fails, and so does 65536.
    if (ec != std::errc() || end != port->data() + port->size() || number < 1 || number > 65535) return std::nullopt;
    return PlantConnection{*host, uint16_t(number)};
}

std::optional<PlantConnection> ReadPlantConnection() {
    return ReadPlantConnection(platform::DataFolder() / strivel::settings::kServerSettingsFile);
}

}  // namespace plant
