/*
 * Converts wire data between its in-memory records, a fixed-size byte field and two files in the
 * settings folder, and prints raw data point records as comma-separated lines. The table file
 * holds only occupied slots, each tagged with its slot number, so loading puts records back where
 * they were and leaves other slots alone. The formatters first pad the raw record with zeros to
 * its full size, which lets the fixed-offset readers work without bounds checks. Those readers
 * therefore rely on the caller having padded the string.
 */
#include "StrivelLogic/StrivelServer/Storage/WireData.h"

#include <cstring>

#include "Platform/AtomicFile.h"
#include "Platform/Trace.h"
#include "Shared/Bytes.h"
#include "Shared/Settings/RecordFile.h"
#include "StrivelLogic/StrivelServer/Storage/StorageNames.h"

namespace strivel::storage {

namespace {

constexpr size_t kDataPointSize = 89;
constexpr size_t kDataPointFileSize = 130;

// The record zero-filled to its size; a longer text is cut, never overrun.
std::string Padded(std::string_view record, size_t size) {
    std::string out(record.substr(0, size));
    out.resize(size, '\0');
    return out;
}

uint16_t U16At(const std::string& r, size_t at) {
    // Low byte first: the bytes 34 12 (hex) give 0x1234. The casts to uint8_t keep a byte above
    // 0x7F from being sign-extended into the high half.
    return uint16_t(uint8_t(r[at]) | uint8_t(r[at + 1]) << 8);
}

uint64_t U64At(const std::string& r, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | uint8_t(r[at + size_t(i)]);
    return v;
}

double F32At(const std::string& r, size_t at) {
    uint32_t bits = uint32_t(U16At(r, at)) | uint32_t(U16At(r, at + 2)) << 16;
    float f;
    // Copying the bits reinterprets them as a float without breaking the aliasing rules.
    std::memcpy(&f, &bits, 4);
    return f;
}

// A fixed text field up to its first zero byte, at most `printed` characters.
std::string TextAt(const std::string& r, size_t at, size_t field, size_t printed) {
    std::string_view text(r.data() + at, field);
    // When there is no zero byte, find gives npos and the minimum falls back to `printed`.
    text = text.substr(0, std::min(text.find('\0'), printed));
    return std::string(text);
}

std::string CutToRecord(std::string text) {
    if (text.size() > WireDataRecord::kMaxText) text.resize(WireDataRecord::kMaxText);
    return text;
}

}  // namespace

// Here the number comes before the flag, while the table file stores the flag first, so the two
// layouts are not interchangeable.
std::string WireDataRecord::ToBytes() const {
    ByteWriter out;
    out.U8(channel).U32LE(number).U8(flag);
    std::string field = text.substr(0, kMaxText);
    field.resize(kTextField, '\0');
    out.Bytes(field);
    return out.Take();
}

WireDataRecord WireDataRecord::FromBytes(std::span<const uint8_t> field) {
    std::string bytes(reinterpret_cast<const char*>(field.data()), std::min(field.size(), kSize));
    // Zero-filling a short field guarantees that the reads below have a value to dereference; an
    // empty field gives a record of zeros and an empty text.
    bytes.resize(kSize, '\0');
    ByteReader in(bytes);
    WireDataRecord record;
    record.channel = *in.U8();
    record.number = *in.U32LE();
    record.flag = *in.U8();
    std::string_view text(bytes.data() + 6, kTextField);
    // A text that fills all 249 bytes ends there.
    record.text = std::string(text.substr(0, std::min(text.find('\0'), kTextField)));
    return record;
}

std::string EncodeWireDataFile(const WireDataTable& table) {
    // The entries are built apart because the count that goes in front of them is known only after
    // the loop.
    ByteWriter entries;
    uint8_t count = 0;
    for (int slot = 0; slot < kWireDataSlots; ++slot) {
        const auto& record = table[size_t(slot)];
        if (!record) continue;
        const std::string text = record->text.substr(0, WireDataRecord::kMaxText);
        // The stored length is one more than the bytes that follow: "abc" is written as length 4
        // and three bytes. The decoder subtracts the one again.
        entries.U8(uint8_t(slot)).U32LE(uint32_t(text.size() + 1)).Bytes(text);
        entries.U8(record->channel).U8(record->flag).U32LE(record->number);
        ++count;
    }
    ByteWriter out;
    out.U32LE(0).U8(count).Bytes(entries.Str());
    return out.Take();
}

void DecodeWireDataFile(std::string_view stream, WireDataTable& table) {
    ByteReader in(stream);
    in.Skip(4);
    // A stream too short to hold the count is treated as having no entries.
    const uint8_t count = in.U8().value_or(0);
    for (uint8_t i = 0; i < count; ++i) {
        const auto slot = in.U8();
        const auto length = in.U32LE();
        // A length of 0 would be a text of -1 bytes; above 249 it would not fit the record.
        if (!slot || !length || *slot >= kWireDataSlots || *length == 0 || *length > WireDataRecord::kTextField)
            return;
        const auto text = in.String(*length - 1);
        const auto channel = in.U8();
        const auto flag = in.U8();
        const auto number = in.U32LE();
        // One check covers the four reads above, before any of them is dereferenced. Entries
        // decoded before a broken one remain in the table.
        if (!in.Ok()) return;
        auto record = std::make_unique<WireDataRecord>();
        // The text ends at its first zero byte, even if the stored length reaches further.
        record->text = CutToRecord(text->substr(0, text->find('\0')));
        record->channel = *channel;
        record->flag = *flag;
        record->number = *number;
        // The slot's former record is released here; if a slot occurs twice in the stream, the
        // later entry stays.
        table[*slot] = std::move(record);
    }
}

bool SaveWireData(const std::filesystem::path& curSettings, const WireDataTable& table) {
    std::error_code ec;
    if (platform::WriteFileAtomic(curSettings / kWireDataFile, EncodeWireDataFile(table), &ec)) return true;
    platform::DebugTrace("Storage: cannot write SData.cti: " + ec.message());
    return false;
}

// The result tells only whether the file could be read: a stream that breaks off still returns
// true, with the entries decoded so far.
bool LoadWireData(const std::filesystem::path& curSettings, WireDataTable& table) {
    std::string stream;
    if (!platform::ReadWholeFile(curSettings / kWireDataFile, stream)) return false;
    DecodeWireDataFile(stream, table);
    return true;
}

bool SaveWireDataLine(const std::filesystem::path& curSettings, std::string_view text) {
    std::error_code ec;
    if (WriteRecordFile(curSettings / kWireDataLineFile, text, kRecordWriteAttempts, &ec)) return true;
    platform::DebugTrace("Storage: cannot write Data.cti: " + ec.message());
    return false;
}

std::optional<std::string> LoadWireDataLine(const std::filesystem::path& curSettings) {
    std::string file;
    if (!ReadRecordFile(curSettings / kWireDataLineFile, file)) return std::nullopt;
    return std::string(RecordOf(file));
}

// Two groups of the same shape lie 42 bytes apart: texts at 4 and 16, a float at 36 and numbers at
// 40 and 42 recur at 46, 58, 78, 82 and 84. The 12-byte texts print at most 10 characters. A short
// record prints zeros and empty texts for what it lacks.
std::string FormatDataPoint(std::string_view text2) {
    const std::string r = Padded(text2, kDataPointSize);
    return CutToRecord(Format("%u,%s,\"%s\",%f,%u,%u,%s,\"%s\",%f,%u,%u,%u\n", U16At(r, 0),
                              TextAt(r, 4, 12, 10).c_str(), TextAt(r, 16, 20, 20).c_str(), F32At(r, 36),
                              U16At(r, 40), U16At(r, 42), TextAt(r, 46, 12, 10).c_str(),
                              TextAt(r, 58, 20, 20).c_str(), F32At(r, 78), U16At(r, 82), U16At(r, 84),
                              U16At(r, 86)));
}

// Byte 88 is the last of the record and is not part of the printed line; a shorter record gives 0.
uint8_t DataPointSelector(std::string_view text2) { return uint8_t(Padded(text2, kDataPointSize)[88]); }

std::string FormatDataPointFile(std::string_view text2) {
    const std::string r = Padded(text2, kDataPointFileSize);
    // The casts make the arguments fit %llu whichever integer type uint64_t stands for. The last
    // field read ends at byte 95, so the rest of the 130 bytes is not printed.
    return CutToRecord(Format("1-%u,%llu,\"%s\",%f,%u,%u,%llu,\"%s\",%f,%u,%llu,%u,%llu\n", U16At(r, 2),
                              (unsigned long long)U64At(r, 4), TextAt(r, 14, 20, 20).c_str(), F32At(r, 34),
                              U16At(r, 38), U16At(r, 40), (unsigned long long)U64At(r, 42),
                              TextAt(r, 52, 20, 20).c_str(), F32At(r, 72), U16At(r, 76),
                              (unsigned long long)U64At(r, 78), U16At(r, 86), (unsigned long long)U64At(r, 88)));
}

}  // namespace strivel::storage
