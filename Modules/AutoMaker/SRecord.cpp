/*
 * Parses S-record text into an image, all or nothing: the first fault ends the reading and no
 * partial image is returned. ReadFile loads the text for Read, which splits it into lines, has
 * ReadLine check and decode each one, and enforces the order: a header only in first place, data,
 * at most one count record, one termination. HeaderVersion then takes the version from the digits
 * that end the header text.
 */
#include "Modules/AutoMaker/SRecord.h"

#include "Platform/AtomicFile.h"

namespace srec {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Address bytes of each record type; S4 is reserved.
int AddressBytes(uint8_t type) {
    switch (type) {
        case 0: case 1: case 5: case 9: return 2;
        case 2: case 6: case 8: return 3;
        case 3: case 7: return 4;
        default: return -1;
    }
}

bool IsData(uint8_t type) { return type >= 1 && type <= 3; }
bool IsCount(uint8_t type) { return type == 5 || type == 6; }
bool IsEnd(uint8_t type) { return type >= 7 && type <= 9; }

// One line without its line end. `last` says no line end followed it.
std::optional<Record> ReadLine(std::string_view line, bool last, Fault* fault) {
    if (line.size() < 2 || line[0] != 'S' || line[1] < '0' || line[1] > '9') {
        *fault = Fault::NotARecord;
        return std::nullopt;
    }
    Record r;
    r.type = uint8_t(line[1] - '0');
    const int addressBytes = AddressBytes(r.type);
    if (addressBytes < 0) {
        *fault = Fault::BadType;
        return std::nullopt;
    }
    const std::string_view hex = line.substr(2);
    // Checked up front so that byteAt below never shifts the -1 of a bad digit.
    for (char c : hex) {
        if (HexDigit(c) < 0) {
            *fault = Fault::BadHex;
            return std::nullopt;
        }
    }
    if (hex.size() < 2) {
        *fault = last ? Fault::Truncated : Fault::BadLength;
        return std::nullopt;
    }
    const auto byteAt = [&](size_t i) { return uint8_t(HexDigit(hex[2 * i]) << 4 | HexDigit(hex[2 * i + 1])); };
    const size_t count = byteAt(0);
    // The count covers address, data and checksum but not itself. For S1040010AA41 it is 4, so 2 +
    // 8 = 10 digits must follow the type.
    const size_t digits = 2 + 2 * count;
    // A short last line without a line end means the file was cut off; a short line that has its
    // line end is a wrong length.
    if (hex.size() < digits && last) {
        *fault = Fault::Truncated;
        return std::nullopt;
    }
    if (hex.size() != digits || count < size_t(addressBytes) + 1) {
        *fault = Fault::BadLength;
        return std::nullopt;
    }
    // Holds the type as a number, the count byte and the bytes it covers. This is the form in
    // which the firmware exchange sends a record.
    r.bytes.reserve(2 + count);
    r.bytes.push_back(r.type);
    unsigned sum = 0;
    // Index 0 is the count byte, which belongs to the sum; index `count` is the checksum, which
    // does not.
    for (size_t i = 0; i <= count; ++i) {
        const uint8_t b = byteAt(i);
        r.bytes.push_back(b);
        if (i < count) sum += b;
    }
    // For S1040010AA41 the sum is 04 + 00 + 10 + AA = BE, whose complement is 41.
    if (uint8_t(~sum) != r.bytes.back()) {
        *fault = Fault::BadChecksum;
        return std::nullopt;
    }
    // The address starts at index 2, behind type and count, high byte first; the data is what
    // remains before the checksum and may be empty.
    for (int i = 0; i < addressBytes; ++i) r.address = r.address << 8 | r.bytes[2 + size_t(i)];
    r.data.assign(r.bytes.begin() + 2 + addressBytes, r.bytes.end() - 1);
    return r;
}

}  // namespace

size_t Image::DataRecords() const {
    size_t n = 0;
    for (const Record& r : records) n += IsData(r.type) ? 1 : 0;
    return n;
}

const char* FaultText(Fault fault) {
    switch (fault) {
        case Fault::None: return "no fault";
        case Fault::TooLarge: return "the file is too large";
        case Fault::Unreadable: return "the file cannot be read";
        case Fault::NotARecord: return "a line is no S-record";
        case Fault::BadType: return "a record of a type that does not belong there";
        case Fault::BadHex: return "a character that is no hex digit";
        case Fault::BadLength: return "a record's count does not fit its line";
        case Fault::BadChecksum: return "a record's checksum is wrong";
        case Fault::BadCount: return "a count record does not match the data records";
        case Fault::Truncated: return "the file ends before its termination record";
        case Fault::AfterEnd: return "a record after the termination record";
    }
    return "unknown fault";
}

std::optional<Image> Read(std::string_view text, Error* error) {
    const auto fail = [&](Fault f, size_t line) -> std::optional<Image> {
        if (error) *error = {f, line};
        return std::nullopt;
    };
    if (text.size() > kMaxFileBytes) return fail(Fault::TooLarge, 0);
    Image image;
    bool ended = false;
    bool counted = false;  // a count record came: only the termination may follow
    size_t dataRecords = 0;
    size_t lineNumber = 0;
    size_t at = 0;
    while (at < text.size()) {
        // Counted before empty lines are skipped, so a reported number matches the line in the
        // file.
        ++lineNumber;
        const size_t newline = text.find('\n', at);
        const bool last = newline == std::string_view::npos;
        std::string_view line = text.substr(at, last ? std::string_view::npos : newline - at);
        at = last ? text.size() : newline + 1;
        // Accepts files with CR LF line ends as well.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (ended) return fail(Fault::AfterEnd, lineNumber);
        Fault fault = Fault::None;
        auto record = ReadLine(line, last, &fault);
        if (!record) return fail(fault, lineNumber);
        if (record->type == 0) {
            // Any earlier record rules out a header, so a second one fails here too. A file
            // without a header is accepted at this point and has an empty header text.
            if (!image.records.empty()) return fail(Fault::BadType, lineNumber);
            image.header.assign(record->data.begin(), record->data.end());
        } else if (IsData(record->type)) {
            if (counted) return fail(Fault::BadType, lineNumber);
            ++dataRecords;
        } else if (IsCount(record->type)) {
            if (counted) return fail(Fault::BadType, lineNumber);
            // A count record carries the number of data records in its address field: after three
            // of them it must read 3.
            if (record->address != dataRecords) return fail(Fault::BadCount, lineNumber);
            counted = true;
        } else if (IsEnd(record->type)) {
            ended = true;
        }
        // Header, count and termination records are kept along with the data, so a transfer of the
        // image sends them all.
        image.records.push_back(std::move(*record));
    }
    if (!ended) return fail(Fault::Truncated, lineNumber);
    return image;
}

std::optional<Image> ReadFile(const std::filesystem::path& path, Error* error) {
    std::string text;
    std::error_code ec;
    if (!platform::ReadWholeFile(path, text, kMaxFileBytes, &ec)) {
        if (error) *error = {ec == std::errc::file_too_large ? Fault::TooLarge : Fault::Unreadable, 0};
        return std::nullopt;
    }
    return Read(text, error);
}

std::optional<uint8_t> HeaderVersion(const Image& image) {
    std::string_view h = image.header;
    while (!h.empty() && (h.back() == '\0' || h.back() == ' ')) h.remove_suffix(1);
    size_t digits = 0;
    // Looks at four digits at most; the fourth only shows that the number is too long. A header
    // ending in "V12" gives 12, one ending in "1234" gives nothing.
    while (digits < h.size() && digits < 4 && h[h.size() - 1 - digits] >= '0' && h[h.size() - 1 - digits] <= '9')
        ++digits;
    if (digits == 0 || digits > 3) return std::nullopt;
    unsigned v = 0;
    for (char c : h.substr(h.size() - digits)) v = v * 10 + unsigned(c - '0');
    // Three digits can reach 999, so this keeps the cast to 8 bits exact; 0 is refused as well.
    if (v < 1 || v > 255) return std::nullopt;
    return uint8_t(v);
}

}  // namespace srec
