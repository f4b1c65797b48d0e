#pragma once

// The box's firmware exchange, on the same link and in the same frames as its
// data (02, letter, third byte, length, payload, check character, 0D), with
// the letter 'F' and the operation in the third byte. The host asks, the box
// answers every request with one frame; nothing else changes on the link.
//
//   host -> box                                   box -> host
//   'F' 'V'  (no payload)                         'F' 'V'  version u8, image CRC-32 u32
//   'F' 'B'  version u8, records u32, bytes u32   'F' 'A'  ack: op 'B', status, 0
//   'F' 'R'  number u32, record                   'F' 'A'  ack: op 'R', status, number
//   'F' 'E'  records u32, CRC-32 u32              'F' 'A'  ack: op 'E', status, records
//
// All numbers little-endian. A record travels as its binary S-record bytes:
// type (0-9), count, then `count` bytes of address, data and its own
// checksum, so the box checks each record as it arrives; records are
// numbered from 0 in file order. The CRC-32 of 'E' covers every record's
// bytes in that order. Before 'B' the host switches the converters off with
// an ordinary configuration frame (ADC enable 0) and waits for the box's 'C'
// reply that shows them off; a box that still samples refuses 'B'. After a
// good 'E' the box keeps the new image, restarts with the new version (its
// 'C' replies report it, its converters off) and answers 'V' again.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

inline constexpr uint8_t DAQ_CMD_FIRMWARE = 'F';

// Third byte of an 'F' frame.
inline constexpr uint8_t DAQ_FW_VERSION = 'V';
inline constexpr uint8_t DAQ_FW_BEGIN = 'B';
inline constexpr uint8_t DAQ_FW_RECORD = 'R';
inline constexpr uint8_t DAQ_FW_END = 'E';
inline constexpr uint8_t DAQ_FW_ACK = 'A';

// Status byte of an acknowledgement.
enum class FirmwareStatus : uint8_t {
    Ok = 0,
    BadRecord = 1,    // the record's checksum or count does not fit
    OutOfOrder = 2,   // not the record number the box expects next
    NotLoading = 3,   // a record or end without a begin
    Sampling = 4,     // begin refused: the converters still run
    VerifyFailed = 5, // end: the count or the CRC-32 differs from what arrived
    Refused = 6,      // the box will not take an image now
};

// One binary S-record is at most type, count and 255 bytes.
inline constexpr size_t DAQ_FW_RECORD_MAX = 2 + 255;

// CRC-32 (reflected, polynomial 0xEDB88320), continued from `crc`.
uint32_t FirmwareCrc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

std::string MakeFirmwareVersionQuery();
std::string MakeFirmwareBegin(uint8_t version, uint32_t records, uint32_t bytes);
std::string MakeFirmwareRecord(uint32_t number, std::span<const uint8_t> record);
std::string MakeFirmwareEnd(uint32_t records, uint32_t crc);

// The box's side.
std::string MakeFirmwareVersionReply(uint8_t version, uint32_t imageCrc);
std::string MakeFirmwareAck(uint8_t op, FirmwareStatus status, uint32_t number);

// What the payload of an 'F' frame says. Every reader takes a whole frame
// (as the cutter delivers it) and refuses one of another kind or too short.
struct FirmwareVersionReply {
    uint8_t version = 0;
    uint32_t imageCrc = 0;
};
struct FirmwareAck {
    uint8_t op = 0;
    FirmwareStatus status = FirmwareStatus::Refused;
    uint32_t number = 0;
};
struct FirmwareBegin {
    uint8_t version = 0;
    uint32_t records = 0;
    uint32_t bytes = 0;
};
struct FirmwareRecordFrame {
    uint32_t number = 0;
    std::span<const uint8_t> record;  // into the frame
};
struct FirmwareEnd {
    uint32_t records = 0;
    uint32_t crc = 0;
};

// The operation of an 'F' frame, or nothing for any other frame.
std::optional<uint8_t> FirmwareOp(std::string_view frame);
std::optional<FirmwareVersionReply> ReadFirmwareVersionReply(std::string_view frame);
std::optional<FirmwareAck> ReadFirmwareAck(std::string_view frame);
std::optional<FirmwareBegin> ReadFirmwareBegin(std::string_view frame);
std::optional<FirmwareRecordFrame> ReadFirmwareRecord(std::string_view frame);
std::optional<FirmwareEnd> ReadFirmwareEnd(std::string_view frame);

// A binary S-record whose count matches its length and whose checksum (the
// ones' complement of the low byte of the sum of count, address and data)
// is right.
bool FirmwareRecordIsSound(std::span<const uint8_t> record);
