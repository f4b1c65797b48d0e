/*
 * Turns the fields of an 'F' frame into bytes and back, for both ends of the link. The Make
 * functions write their fields little-endian in wire order and pass them to Frame, which adds the
 * letter and the operation. The Read functions first let Payload match size, letter and operation,
 * then take the fields in the same order. A change to one side therefore needs the same change in
 * its partner. No state is kept between calls; the order of the exchange is up to the callers.
 */
#include "StrivelLogic/DeviceVexum/FirmwareFrames.h"

#include "Shared/Bytes.h"
#include "StrivelLogic/DeviceVexum/BoxFrames.h"

using strivel::ByteReader;
using strivel::ByteWriter;

namespace {

std::string Frame(uint8_t op, const ByteWriter& payload) {
    const std::string& s = payload.Str();
    return MakeDaqFrame(DAQ_CMD_FIRMWARE, op, std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// The payload of an 'F' frame with operation `op`, or nothing.
std::optional<ByteReader> Payload(std::string_view frame, uint8_t op) {
    // Must come first: it guards f[1] and f[2], and keeps the subtraction below from wrapping to a
    // huge length.
    if (frame.size() < DAQ_FRAME_MIN) return std::nullopt;
    const auto* f = reinterpret_cast<const uint8_t*>(frame.data());
    if (f[1] != DAQ_CMD_FIRMWARE || f[2] != op) return std::nullopt;
    // The length comes from the frame's size, not from its length byte.
    return ByteReader(f + DAQ_HEADER_SIZE, frame.size() - DAQ_FRAME_MIN);
}

}  // namespace

uint32_t FirmwareCrc32(std::span<const uint8_t> bytes, uint32_t crc) {
    // Undoes the inversion on return, so the CRC of one record passed in with the next gives the
    // CRC of both in sequence.
    crc = ~crc;
    for (uint8_t b : bytes) {
        crc ^= b;
        // The subtraction gives all ones for a set low bit and zero otherwise, which applies the
        // polynomial without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string MakeFirmwareVersionQuery() { return Frame(DAQ_FW_VERSION, ByteWriter()); }

std::string MakeFirmwareBegin(uint8_t version, uint32_t records, uint32_t bytes) {
    ByteWriter w;
    w.U8(version).U32LE(records).U32LE(bytes);
    return Frame(DAQ_FW_BEGIN, w);
}

std::string MakeFirmwareRecord(uint32_t number, std::span<const uint8_t> record) {
    ByteWriter w;
    w.U32LE(number).Bytes(record.data(), record.size());
    return Frame(DAQ_FW_RECORD, w);
}

std::string MakeFirmwareEnd(uint32_t records, uint32_t crc) {
    ByteWriter w;
    w.U32LE(records).U32LE(crc);
    return Frame(DAQ_FW_END, w);
}

std::string MakeFirmwareVersionReply(uint8_t version, uint32_t imageCrc) {
    ByteWriter w;
    w.U8(version).U32LE(imageCrc);
    return Frame(DAQ_FW_VERSION, w);
}

std::string MakeFirmwareAck(uint8_t op, FirmwareStatus status, uint32_t number) {
    ByteWriter w;
    w.U8(op).U8(uint8_t(status)).U32LE(number);
    return Frame(DAQ_FW_ACK, w);
}

std::optional<uint8_t> FirmwareOp(std::string_view frame) {
    if (frame.size() < DAQ_FRAME_MIN || uint8_t(frame[1]) != DAQ_CMD_FIRMWARE) return std::nullopt;
    return uint8_t(frame[2]);
}

std::optional<FirmwareVersionReply> ReadFirmwareVersionReply(std::string_view frame) {
    auto r = Payload(frame, DAQ_FW_VERSION);
    if (!r) return std::nullopt;
    const auto version = r->U8();
    const auto crc = r->U32LE();
    // Asks whether the fields were present; a version or CRC of zero passes.
    if (!version || !crc) return std::nullopt;
    return FirmwareVersionReply{*version, *crc};
}

std::optional<FirmwareAck> ReadFirmwareAck(std::string_view frame) {
    auto r = Payload(frame, DAQ_FW_ACK);
    if (!r) return std::nullopt;
    const auto op = r->U8();
    const auto status = r->U8();
    const auto number = r->U32LE();
    if (!op || !status || !number) return std::nullopt;
    return FirmwareAck{*op, FirmwareStatus(*status), *number};
}

std::optional<FirmwareBegin> ReadFirmwareBegin(std::string_view frame) {
    auto r = Payload(frame, DAQ_FW_BEGIN);
    if (!r) return std::nullopt;
    const auto version = r->U8();
    const auto records = r->U32LE();
    const auto bytes = r->U32LE();
    if (!version || !records || !bytes) return std::nullopt;
    return FirmwareBegin{*version, *records, *bytes};
}

std::optional<FirmwareRecordFrame> ReadFirmwareRecord(std::string_view frame) {
    auto r = Payload(frame, DAQ_FW_RECORD);
    if (!r) return std::nullopt;
    const auto number = r->U32LE();
    if (!number) return std::nullopt;
    // Takes whatever follows the number; FirmwareRecordIsSound judges its content.
    const auto record = r->Bytes(r->Remaining());
    if (!record) return std::nullopt;
    return FirmwareRecordFrame{*number, *record};
}

std::optional<FirmwareEnd> ReadFirmwareEnd(std::string_view frame) {
    auto r = Payload(frame, DAQ_FW_END);
    if (!r) return std::nullopt;
    const auto records = r->U32LE();
    const auto crc = r->U32LE();
    if (!records || !crc) return std::nullopt;
    return FirmwareEnd{*records, *crc};
}

bool FirmwareRecordIsSound(std::span<const uint8_t> record) {
    // type, count, and at least the checksum
    if (record.size() < 3 || record[0] > 9) return false;
    const size_t count = record[1];
    if (record.size() != 2 + count) return false;
    // The type byte stays out of the sum. For 09 03 00 00 FC the size is 5 = 2 + 3, the sum is 3,
    // and its complement's low byte is FC.
    unsigned sum = 0;
    for (size_t i = 1; i + 1 < record.size(); ++i) sum += record[i];
    return uint8_t(~sum) == record.back();
}
