// The box firmware's S-record files: whatever the reader accepts is a
// consistent image (types in their places, counts and checksums right, the
// addresses and data cut from the binary record), and written out again as
// S-record text it reads back to the same records.

#include <cstdio>
#include <string>

#include "Modules/AutoMaker/SRecord.h"
#include "fuzz/FuzzCheck.h"

namespace {
constexpr const char* kTarget = "SRecordFuzz";

// Rebuilds one text line from the binary record. The loop starts at 1 because byte 0 is the type,
// already written as the digit after the S; the rest become two hex digits each. Bytes 09 03 00 00
// FC give S9030000FC.
std::string Text(const srec::Record& r) {
    std::string line = "S" + std::to_string(r.type);
    char hex[3];
    for (size_t i = 1; i < r.bytes.size(); ++i) {
        std::snprintf(hex, sizeof hex, "%02X", r.bytes[i]);
        line += hex;
    }
    return line + "\n";
}

// Expects the bytes in the order type, count, address, data, checksum. The early checks establish
// the minimum size that the later indexing relies on.
void CheckRecord(const srec::Record& r) {
    using fuzzcheck::Require;
    Require(r.type <= 9 && r.type != 4, kTarget, "a reserved record type was accepted");
    Require(r.bytes.size() >= 3 && r.bytes[0] == r.type, kTarget, "the binary record does not start with its type");
    // The count covers what follows it, so the type and count bytes are added: a count of 3 means
    // 5 bytes in all.
    Require(size_t(r.bytes[1]) + 2 == r.bytes.size(), kTarget, "the count does not cover the record");
    unsigned sum = 0;
    for (size_t i = 1; i < r.bytes.size(); ++i) sum += r.bytes[i];
    // The checksum is the ones' complement of the low byte of the sum before it, so adding it in
    // must end in FF: 03 + 00 + 00 + FC = FF. The type byte is left out.
    Require((sum & 0xFF) == 0xFF, kTarget, "a record with a wrong checksum was accepted");
    // Keeps the unsigned subtraction below from wrapping round to a huge address width.
    Require(r.data.size() + 3 <= r.bytes.size(), kTarget, "the data run past the record");
    // The 3 stands for the type, count and checksum bytes; 5 bytes without data leave an address
    // of 2.
    const size_t addressBytes = r.bytes.size() - 3 - r.data.size();
    Require(addressBytes >= 2 && addressBytes <= 4, kTarget, "an address of no record type's width");
    uint32_t address = 0;
    // The address is big-endian and starts after type and count; at most 4 bytes, it fits the
    // 32-bit value.
    for (size_t i = 0; i < addressBytes; ++i) address = address << 8 | r.bytes[2 + i];
    Require(address == r.address, kTarget, "the address is not the record's");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    srec::Error error;
    const auto image = srec::Read(fuzzcheck::AsText(data, size), &error);
    if (!image) {
        fuzzcheck::Require(error.fault != srec::Fault::None, kTarget, "a refused file names no fault");
        (void)srec::FaultText(error.fault);
        return 0;
    }
    fuzzcheck::Require(!image->records.empty(), kTarget, "an accepted image without records");
    const uint8_t last = image->records.back().type;
    fuzzcheck::Require(last >= 7 && last <= 9, kTarget, "an accepted image that does not end with a termination");
    // Strictly fewer, because the termination record is never a data record.
    fuzzcheck::Require(image->DataRecords() < image->records.size(), kTarget, "more data records than records");
    std::string again;
    for (const srec::Record& r : image->records) {
        CheckRecord(r);
        again += Text(r);
    }
    (void)srec::HeaderVersion(*image);
    srec::Error secondError;
    const auto second = srec::Read(again, &secondError);
    fuzzcheck::Require(second.has_value(), kTarget, "an accepted image written out again is refused");
    // Equal sizes are needed before the loop below indexes both lists with one counter.
    fuzzcheck::Require(second->records.size() == image->records.size(), kTarget, "records lost on the trip");
    for (size_t i = 0; i < second->records.size(); ++i)
        fuzzcheck::Require(second->records[i].bytes == image->records[i].bytes, kTarget, "a record changed on the trip");
    fuzzcheck::Require(second->header == image->header, kTarget, "the header changed on the trip");
    return 0;
}
