#pragma once

// Motorola S-record files, read whole and checked before any byte of them is
// used: one record a line ("S", type digit, count, address, data, checksum in
// hex), every record's count matching its line and its checksum right, count
// records (S5/S6) matching the data records before them, and one termination
// record (S7/S8/S9) ending the file. Anything else refuses the whole file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace srec {

// A firmware file is a few hundred kilobytes; this is far above any.
inline constexpr uint64_t kMaxFileBytes = 16u << 20;

struct Record {
    uint8_t type = 0;            // 0-9 (S0-S9)
    uint32_t address = 0;
    std::vector<uint8_t> data;   // between the address and the checksum
    std::vector<uint8_t> bytes;  // the binary record: type, count, address, data, checksum
};

struct Image {
    std::string header;           // the S0 record's data as text; empty without one
    std::vector<Record> records;  // in file order, the S0 record included
    size_t DataRecords() const;
};

enum class Fault {
    None,
    TooLarge,     // the file is above kMaxFileBytes
    Unreadable,   // the file cannot be read
    NotARecord,   // a line that does not start with "S" and a type digit
    BadType,      // type S4, or a count record that is not the last data before the end
    BadHex,       // a character that is no hex digit
    BadLength,    // the count does not fit the line, or is too small for the address
    BadChecksum,
    BadCount,     // an S5/S6 record whose number differs from the data records before it
    Truncated,    // the file ends inside a record or before a termination record
    AfterEnd,     // a record after the termination record
};

struct Error {
    Fault fault = Fault::None;
    size_t line = 0;  // from 1; 0 for the file as a whole
};

const char* FaultText(Fault fault);

// The image in `text`, or nothing with `error` set.
std::optional<Image> Read(std::string_view text, Error* error = nullptr);
std::optional<Image> ReadFile(const std::filesystem::path& path, Error* error = nullptr);

// The version number that ends the header text ("VEXUM DAQ 3" is 3), 1-255,
// or nothing.
std::optional<uint8_t> HeaderVersion(const Image& image);

}  // namespace srec
