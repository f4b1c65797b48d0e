#pragma once

// USB serial converters of FTDI through libftdi1: listing the attached
// devices with their strings, opening one by serial number, reads with a time
// limit and whole writes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Export.h"

struct ftdi_context;

namespace platform {

struct FtdiDeviceInfo {
    uint16_t vendor = 0;
    uint16_t product = 0;
    std::string description;
    std::string serial;
};

class STRIVEL_API FtdiPort {
public:
    FtdiPort() = default;
    ~FtdiPort();
    FtdiPort(const FtdiPort&) = delete;
    FtdiPort& operator=(const FtdiPort&) = delete;

    // Every FTDI device on the bus, in the bus's order; empty with `error` set
    // when the bus cannot be searched.
    static std::vector<FtdiDeviceInfo> List(std::string* error);

    // Opens the device of `info` by its serial number and sets the baud rate.
    bool Open(const FtdiDeviceInfo& info, uint32_t baud, std::string* error);
    void Close();
    bool IsOpen() const { return m_ctx != nullptr; }

    // Bytes read (> 0), 0 when none came within `timeoutMs`, -1 on failure.
    int Read(uint8_t* buffer, size_t capacity, int timeoutMs);
    bool Write(const uint8_t* bytes, size_t count);

private:
    ftdi_context* m_ctx = nullptr;
};

}  // namespace platform
