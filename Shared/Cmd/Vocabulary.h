#pragma once

// Command codes, mode values, request bytes and sub-commands shared by the
// logic, the device driver, the analyzer and the clients.

#include <cstdint>

enum : uint8_t {
    CMD_LEARN_CURVE = 1,
    CMD_RUN_CURVE = 2,
    CMD_SAMPLE_BLOCK = 3,
    CMD_MODE = 20,
    CMD_REQUEST = 21,
    CMD_LOG_COMMENT = 22,
    CMD_MODE2 = 23,
    CMD_REMOTE = 250,
};
