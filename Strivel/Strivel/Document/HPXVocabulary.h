#pragma once

// Record codes of the quality-system link, the window messages its worker
// posts and sends, and the language text it names. A record is a byte string
// whose first byte is its code; numbers in records are 32-bit little-endian.

#include <cstddef>
#include <cstdint>

#include "Shared/Contracts/ViewMessages.h"

// Codes of records from the quality system.
enum : uint8_t {
    HPX_BLANK = 0,
    HPX_CONNECTED = 1,
    HPX_SET_MODE = 2,
    HPX_VERSION = 3,                   // both directions
    HPX_SET_BOUNDS = 10,
    HPX_SET_FULL_SCREEN = 11,
    HPX_SET_VISIBLE = 12,
    HPX_PROCESS_DATA = 30,
    HPX_LEARN_ALL = 31,
    HPX_CLEAR_COUNTERS = 32,
    HPX_REQUEST_COUNTERS = 33,
    HPX_LOAD_PART = 34,
    HPX_REQUEST_CURVE_INFO = 35,
    HPX_REQUEST_STATUS = 36,
    HPX_LOAD_PART_SETTINGS = 37,
    HPX_LOAD_PART_IO = 38,
    HPX_LEARN = 39,
    HPX_SET_CHANNEL_CONFIG = 40,
    HPX_SET_PEAK_TOLERANCE = 41,
    HPX_SET_OVERALL_TOLERANCE = 42,
    HPX_SET_OUTPUT = 45,               // both directions
    HPX_LOCK = 46,
    HPX_LOCK_CHANNEL = 47,
    HPX_SET_COUNTERS = 50,
    HPX_SET_STATUS = 51,
    HPX_SET_REFERENCE = 52,
    HPX_SET_SETUP_CYCLES = 53,
    HPX_REQUEST_CHANNEL_NUMBER = 54,   // both directions
    HPX_OPTIONS = 60,
    HPX_LOAD_PART_BY_NAME = 70,
    HPX_WIRE_TOOL_INFO = 200,          // echoed back unchanged
    HPX_WIRE_TOOL_INFO_2 = 201,        // echoed back unchanged
    HPX_BAD_CHECKSUM = 254,
};

// Codes of records to the quality system.
enum : uint8_t {
    HPX_STATUS_100 = 100,
    HPX_COUNTERS = 110,
    HPX_INPUT_STATUS = 111,
    HPX_NEW_CURVE_INFO = 112,
    HPX_DEVICE_STATE = 113,
    HPX_CHANNEL_VALUE = 114,
    HPX_CURVE_SUMMARY = 115,
    HPX_UNIT_READY = 130,
    HPX_PROMPT_SHOWN = 131,
    HPX_ACK = 250,
    HPX_ERROR = 253,
};

// HPX_ERROR numbers.
enum : uint8_t {
    HPX_ERROR_UNKNOWN_CODE = 1,
    HPX_ERROR_BAD_CHECKSUM = 2,
    HPX_ERROR_LOCK_PARAMETERS = 3,
    HPX_ERROR_RELEARN_ALL = 4,
};

namespace hpx {

inline constexpr size_t kRecordSize = 20;          // received records are read as this long
inline constexpr size_t kStatusSize = 20;          // status and error records ...
inline constexpr size_t kStatusSizeVariant3 = 74;  // ... in integration variant 3
inline constexpr size_t kCurveInfoSize = 102;
inline constexpr size_t kCurveTextMax = 100;
inline constexpr size_t kWireToolSlots = 20;
inline constexpr size_t kWireToolMinSize = 90;
inline constexpr size_t kWireToolSlotByte = 89;
inline constexpr uint8_t kVersionMarker = 5;
inline constexpr uint8_t kChannels = 20;
inline constexpr uint8_t kGroups = 3;
// A part arrives in pieces; one that announces more than this is refused.
inline constexpr uint64_t kLoadPartLimit = 1u << 20;
inline constexpr int kTextLoadPartWithoutData = 2008;

}  // namespace hpx

// Window messages of the link: Shared/Contracts/ViewMessages.h.
