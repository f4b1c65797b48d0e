#pragma once

// Constants of the record byte forms. The record type codes are the command
// codes of Shared/Cmd/Vocabulary.h; the one code that never travels as a
// command lives here.

#include <cstdint>

enum : uint8_t {
    REC_LOG_FILES = 50,  // list of log-set names, only inside the operator program
};

enum : int32_t {
    RECORD_INDEX_ALL = 254,  // a record that belongs to no channel; serialised as 255
};

enum : uint8_t {
    RECORD_SIZE_LOG_FILES = 0x2A,  // a fixed marker, not a length
    RECORD_SIZE_VARIABLE = 0xFF,   // the body states its own length
};

enum : uint8_t {
    RECORD_VERSION_CMD_GENERIC = 3,
    RECORD_VERSION_POST_ANALYSIS = 9,
    RECORD_VERSION_LEARN = 2,
};

// Tables of the channel block and the per-channel records.
inline constexpr int kRecordChannels = 20;
inline constexpr int kRegions = 3;
