#pragma once

// Runs of stored records, as part files, part data and a client's records
// import carry them: each record is its length (u32 big-endian), then that
// many bytes, the code byte first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Shared/Bytes.h"

namespace storedrecords {

// Calls take(code, body) for each record in order. A length past the end is
// cut to the bytes there; a record without its code byte is skipped.
template <class Take>
void ForEachRecord(std::string_view records, Take&& take) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(records.data());
    const uint64_t size = records.size();
    uint64_t p = 0;
    while (size - p >= 4) {
        strivel::ByteReader in(bytes + p, 4);
        const uint64_t length = *in.U32BE();
        const uint64_t body = std::min(length, size - p - 4);
        if (body >= 1) take(bytes[p + 4], records.substr(size_t(p + 5), size_t(body - 1)));
        p += 4 + body;
    }
}

// GEN_RECORDS_IMPORT's text: a 20-byte header whose u32 little-endian at
// offset 4 is the part name's length, the name, then the records.
inline constexpr size_t kImportHeader = 20;

struct RecordsImport {
    std::string name;
    std::string_view records;  // into the text
};

// Nothing, with the reason in `why`, when the text is shorter than its header or its name.
inline std::optional<RecordsImport> DecodeRecordsImport(std::string_view text, const char** why = nullptr) {
    strivel::ByteReader in(text);
    const auto header = in.Bytes(kImportHeader);
    if (!header) {
        if (why) *why = "records import shorter than its header";
        return std::nullopt;
    }
    strivel::ByteReader headerIn(*header);
    headerIn.Skip(4);
    const uint64_t nameLength = *headerIn.U32LE();
    if (nameLength > in.Remaining()) {
        if (why) *why = "records import shorter than its part name";
        return std::nullopt;
    }
    RecordsImport result;
    result.name = *in.String(size_t(nameLength));
    result.records = text.substr(kImportHeader + size_t(nameLength));
    return result;
}

}  // namespace storedrecords
